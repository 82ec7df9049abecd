// The SDL2 joystick backend. Pad slot p is SDL's joystick device p, opened on first poll and
// closed when it is unplugged. Axes 0 and 1 map from SDL's -32768..32767 to 0..65535 with SDL's
// 0 landing exactly on the centre 32767; buttons 0..31 are bits of the button word.
#include <SDL.h>

#include "platform/PlatformLocal.h"
#include "platform/sdl/PlatformSdl_c.h"

namespace {

constexpr uint32_t kSlots = 16;

struct SdlJoystick {
  bool ok = false;
  SDL_Joystick* pads[kSlots] = {};
};

SdlJoystick& J(PlatformJoystickDevice* dev) { return *static_cast<SdlJoystick*>(dev->driverdata); }

uint32_t AxisToPad(Sint16 v) {
  int32_t x = static_cast<int32_t>(v) + 32767;
  return static_cast<uint32_t>(x < 0 ? 0 : x);
}

void SDL_JoystickShutdownEntry(PlatformJoystickDevice* dev) {
  SdlJoystick* j = static_cast<SdlJoystick*>(dev->driverdata);
  if (!j) return;
  for (SDL_Joystick*& p : j->pads) {
    if (p) SDL_JoystickClose(p);
    p = nullptr;
  }
  if (j->ok) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  delete j;
  dev->driverdata = nullptr;
  PlatformSdlQuitIfUnused();
}

// The system offers 16 pad slots whenever joystick support works, plugged or not, so a pad
// plugged in after start-up is found.
uint32_t SDL_CountEntry(PlatformJoystickDevice* dev) { return J(dev).ok ? kSlots : 0; }

int32_t SDL_PollEntry(PlatformJoystickDevice* dev, uint32_t index, PlatformJoyInfo* info) {
  SdlJoystick& j = J(dev);
  if (!j.ok || index >= kSlots) return -1;
  SDL_Joystick*& pad = j.pads[index];
  if (pad && !SDL_JoystickGetAttached(pad)) {
    SDL_JoystickClose(pad);
    pad = nullptr;
  }
  if (!pad) {
    if (static_cast<int>(index) >= SDL_NumJoysticks()) return -1;
    pad = SDL_JoystickOpen(static_cast<int>(index));
    if (!pad) return -1;
  }
  int axes = SDL_JoystickNumAxes(pad);
  info->x = axes > 0 ? AxisToPad(SDL_JoystickGetAxis(pad, 0)) : PLATFORM_JOY_CENTRE;
  info->y = axes > 1 ? AxisToPad(SDL_JoystickGetAxis(pad, 1)) : PLATFORM_JOY_CENTRE;
  info->buttons = 0;
  int buttons = SDL_JoystickNumButtons(pad);
  for (int b = 0; b < buttons && b < 32; ++b)
    if (SDL_JoystickGetButton(pad, b)) info->buttons |= 1u << b;
  return 0;
}

int32_t SDL_JoystickCreate(PlatformJoystickDevice* dev) {
  auto* j = new SdlJoystick();
  dev->driverdata = j;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  j->ok = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  dev->Shutdown = SDL_JoystickShutdownEntry;
  dev->Count = SDL_CountEntry;
  dev->Poll = SDL_PollEntry;
  return 0;
}

}  // namespace

const PlatformJoystickBootstrap SDL_JoystickBootstrap = {"sdl", "SDL2 game pads", SDL_JoystickCreate};
