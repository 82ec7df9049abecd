// The SDL2 joystick backend. SDL numbers its devices 0..n-1 and renumbers them when one is
// unplugged, so pad slots are tied to SDL's instance ids instead: a pad keeps its slot while it is
// plugged in, whatever happens to the others. A slot remembers the kind of pad (its GUID) after
// that pad is unplugged, and a pad of that kind plugged in again gets the slot back; a new pad
// takes the first slot never used, else the first free one. Axes 0 and 1 map from SDL's
// -32768..32767 to 0..65535 with SDL's 0 landing exactly on the centre 32767; buttons 0..31 are
// bits of the button word.
#include <SDL.h>

#include <cstring>

#include "platform/PlatformLocal.h"
#include "platform/sdl/PlatformSdl_c.h"

namespace {

constexpr uint32_t kSlots = 16;

struct PadSlot {
  SDL_JoystickID id = -1;  // instance id of the pad plugged into this slot, -1 none
  SDL_Joystick* pad = nullptr;
  bool used = false;  // a pad had this slot; guid names its kind
  SDL_JoystickGUID guid{};
};

struct SdlJoystick {
  bool ok = false;
  PadSlot slots[kSlots];
};

SdlJoystick& J(PlatformJoystickDevice* dev) { return *static_cast<SdlJoystick*>(dev->driverdata); }

uint32_t AxisToPad(Sint16 v) {
  int32_t x = static_cast<int32_t>(v) + 32767;
  return static_cast<uint32_t>(x < 0 ? 0 : x);
}

bool SameGuid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b) {
  return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

// Frees the slots of unplugged pads and gives every newly plugged pad a slot.
void SlotsRefresh(SdlJoystick& j) {
  for (PadSlot& s : j.slots) {
    if (s.pad && !SDL_JoystickGetAttached(s.pad)) {
      SDL_JoystickClose(s.pad);
      s.pad = nullptr;
      s.id = -1;
    }
  }
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id < 0) continue;
    bool known = false;
    for (const PadSlot& s : j.slots) known = known || s.id == id;
    if (known) continue;
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
    PadSlot* pick = nullptr;
    for (PadSlot& s : j.slots)
      if (!pick && s.id < 0 && s.used && SameGuid(s.guid, guid)) pick = &s;
    for (PadSlot& s : j.slots)
      if (!pick && !s.used) pick = &s;
    for (PadSlot& s : j.slots)
      if (!pick && s.id < 0) pick = &s;
    if (!pick) continue;  // more pads than slots
    SDL_Joystick* pad = SDL_JoystickOpen(i);
    if (!pad) continue;
    *pick = PadSlot{id, pad, true, guid};
  }
}

void SDL_JoystickShutdownEntry(PlatformJoystickDevice* dev) {
  SdlJoystick* j = static_cast<SdlJoystick*>(dev->driverdata);
  if (!j) return;
  for (PadSlot& s : j->slots) {
    if (s.pad) SDL_JoystickClose(s.pad);
    s = PadSlot{};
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
  // Slot 0 is polled first in every frame: the slots are brought up to date once per frame.
  if (index == 0 || !j.slots[index].pad) SlotsRefresh(j);
  SDL_Joystick* pad = j.slots[index].pad;
  if (!pad || !SDL_JoystickGetAttached(pad)) return -1;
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
