// The E-mote player bridge over the platform's shared libraries (see Emote.h).
#include "display/Emote.h"

#include <cstring>
#include <string>

#include "graphics/Layer.h"
#include "platform/PlatformSystem.h"

EmoteApi EmoteEntries;
bool EmoteAvailable;
void* EmoteDevice;
EmotePlayerSlot EmotePlayerTable[kEmotePlayerSlots];

namespace {

PlatformLibrary* gLibrary;

template <class F>
bool Take(F*& entry, int number) {
  std::string name = "vtemote_" + std::to_string(number);
  entry = reinterpret_cast<F*>(PlatformLibraryEntry(gLibrary, name.c_str()));
  return entry != nullptr;
}

bool TakeAll(EmoteApi& e) {
  bool ok = true;
  ok &= Take(e.deviceCreate, 2);
  ok &= Take(e.psbPrepare, 3);
  ok &= Take(e.deviceRelease, 102);
  ok &= Take(e.deviceSetValue, 121);
  ok &= Take(e.playerCreate, 119);
  ok &= Take(e.playerDelete, 202);
  ok &= Take(e.playerStart, 205);
  ok &= Take(e.playerSetState, 208);
  ok &= Take(e.playerPlay, 212);
  ok &= Take(e.playerParam1, 214);
  ok &= Take(e.playerParam3, 216);
  ok &= Take(e.playerParam2, 218);
  ok &= Take(e.playerDraw220, 220);
  ok &= Take(e.playerDraw222, 222);
  ok &= Take(e.playerDraw224, 224);
  ok &= Take(e.playerColour, 226);
  ok &= Take(e.variableCount, 228);
  ok &= Take(e.variableName, 229);
  ok &= Take(e.variableSet, 233);
  ok &= Take(e.variableGet, 234);
  ok &= Take(e.playerSet235, 235);
  ok &= Take(e.playerRelease, 236);
  ok &= Take(e.query244, 244);
  ok &= Take(e.timelineStart, 245);
  ok &= Take(e.timelinePlaying, 246);
  ok &= Take(e.timelineEnd, 247);
  ok &= Take(e.timeline248, 248);
  ok &= Take(e.timelineEndTimed, 251);
  ok &= Take(e.query252, 252);
  ok &= Take(e.call253, 253);
  ok &= Take(e.advance, 254);
  ok &= Take(e.animating, 255);
  ok &= Take(e.draw, 256);
  return ok;
}

}  // namespace

bool EmoteDllLoad(const char* folder) {
  EmoteDllFree();
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() != '/') path += '/';
  path += "libvtemote.so";
  gLibrary = PlatformLibraryOpen(path.c_str());
  if (!gLibrary) return false;
  EmoteApi e{};
  if (!TakeAll(e)) {
    PlatformLibraryClose(gLibrary);
    gLibrary = nullptr;
    return false;
  }
  EmoteEntries = e;
  EmoteAvailable = true;
  return true;
}

void EmoteDllFree() {
  // The tracked players are deleted while their library is still there.
  if (EmoteAvailable) {
    for (EmotePlayerSlot& s : EmotePlayerTable)
      if (s.layer) EmoteRelease(static_cast<LayerImage*>(s.layer));
  }
  PlatformLibraryClose(gLibrary);
  gLibrary = nullptr;
  EmoteAvailable = false;
  EmoteEntries = EmoteApi{};
  EmoteDevice = nullptr;
  std::memset(EmotePlayerTable, 0, sizeof EmotePlayerTable);
}

void EmoteLayerAdvance(EmotePlayerSlot* slot, float milliseconds) {
  if (!EmoteAvailable || !slot || !slot->player) return;
  EmoteEntries.advance(slot->player, milliseconds * 0.06f);
}

int32_t EmoteAnyAnimating() {
  if (!EmoteAvailable) return 0;
  for (EmotePlayerSlot& s : EmotePlayerTable) {
    if (!s.layer || !s.player) continue;
    if ((EmoteEntries.animating(s.player) & 0xFF) == 1) return 1;
    if ((EmoteEntries.timelinePlaying(s.player, "") & 0xFF) == 1) return 1;
  }
  return 0;
}

void EmoteReleaseAll() {
  if (!EmoteAvailable) return;
  for (EmotePlayerSlot& s : EmotePlayerTable) {
    if (!s.layer) continue;
    if (s.player) EmoteEntries.playerRelease(s.player);
    s = EmotePlayerSlot{};
  }
  if (EmoteDevice) EmoteEntries.deviceRelease(EmoteDevice);
  EmoteDevice = nullptr;
}

void EmotePlayersAdvance(uint32_t elapsed) {
  if (!EmoteAvailable) return;
  // Each player first takes the time of the frame before, then notes this frame's (a gap of
  // more than ten seconds counts as one 60 Hz frame).
  for (EmotePlayerSlot& slot : EmotePlayerTable) {
    if (!slot.layer) continue;
    if (slot.elapsed != 0.0f) {
      EmoteLayerAdvance(&slot, slot.elapsed);
      slot.elapsed = 0.0f;
    }
  }
  for (EmotePlayerSlot& slot : EmotePlayerTable) {
    if (!slot.layer) continue;
    const float e = static_cast<float>(elapsed);
    slot.elapsed = e > 10000.0f ? 16.666f : e;
  }
}

bool EmoteScenesAnimating() {
  const bool animating = EmoteAvailable && EmoteAnyAnimating() == 1;
  // The GPU drawing draws the players again only when the scene changed.
  if (animating) LayerRenderFlags.sceneChanged = 1;
  return animating;
}

// ---- the players of graphics objects -------------------------------------------------------

VtEmoteDeviceView EmoteTransforms = {sizeof(VtEmoteDeviceView), 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};

void EmoteSetTransforms(float width, float height, float angle, float x, float y) {
  if (width == 0.0f) width = height = 1.0f;
  EmoteTransforms = VtEmoteDeviceView{sizeof(VtEmoteDeviceView), width, height, angle, x, y};
}

void EmoteTransformsInit() { EmoteSetTransforms(1.0f, 1.0f, 0.0f, 0.0f, 0.0f); }

int32_t EmoteDeviceCreate(void* device) {
  if (!EmoteAvailable) return 1;
  if (EmoteDevice) return 0;
  // The library sees the drawing device as the record of transforms (it draws with the GL
  // context current when it is called, into the bound target).
  (void)device;
  void* const info[3] = {&EmoteTransforms, nullptr, nullptr};
  EmoteDevice = EmoteEntries.deviceCreate(info);
  return EmoteDevice ? 0 : 1;
}
