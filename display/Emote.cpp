// The E-mote player bridge over the platform's shared libraries (see Emote.h).
#include "display/Emote.h"

#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

#include "graphics/Layer.h"
#include "platform/PlatformGpu.h"
#include "platform/PlatformSystem.h"

EmoteApi EmoteEntries;
bool EmoteAvailable;
void* EmoteDevice;
EmotePlayerSlot EmotePlayerTable[kEmotePlayerSlots];

namespace {

PlatformLibrary* gLibrary;
// The library's own entries; EmoteEntries holds the calls that reach them on the device's thread.
EmoteApi gRaw;

// Every call into the library is made on the GPU device's thread, where the device's context is
// current (platform/PlatformGpu.h), and the caller waits for it; without a device it is made on
// the calling thread. The library may so create, draw and delete GL objects in any entry.
template <auto Member>
struct OnDevice;
template <class R, class... A, R (*EmoteApi::*Member)(A...)>
struct OnDevice<Member> {
  struct Call {
    std::tuple<A...> args;
    std::conditional_t<std::is_void_v<R>, int, R> result;
  };
  static void Run(void* p) {
    Call* c = static_cast<Call*>(p);
    if constexpr (std::is_void_v<R>)
      std::apply(gRaw.*Member, c->args);
    else
      c->result = std::apply(gRaw.*Member, c->args);
  }
  static R Entry(A... args) {
    Call c{std::tuple<A...>(args...), {}};
    PlatformGpuRun(Run, &c);
    if constexpr (!std::is_void_v<R>) return c.result;
  }
};

template <auto Member>
bool Take(EmoteApi& e, int number) {
  std::string name = "vtemote_" + std::to_string(number);
  using F = std::remove_reference_t<decltype(gRaw.*Member)>;
  gRaw.*Member = reinterpret_cast<F>(PlatformLibraryEntry(gLibrary, name.c_str()));
  e.*Member = gRaw.*Member ? &OnDevice<Member>::Entry : nullptr;
  return e.*Member != nullptr;
}

bool TakeAll(EmoteApi& e) {
  bool ok = true;
  ok &= Take<&EmoteApi::deviceCreate>(e, 2);
  ok &= Take<&EmoteApi::psbPrepare>(e, 3);
  ok &= Take<&EmoteApi::deviceRelease>(e, 102);
  ok &= Take<&EmoteApi::deviceSetValue>(e, 121);
  ok &= Take<&EmoteApi::playerCreate>(e, 119);
  ok &= Take<&EmoteApi::playerDelete>(e, 202);
  ok &= Take<&EmoteApi::playerStart>(e, 205);
  ok &= Take<&EmoteApi::playerSetState>(e, 208);
  ok &= Take<&EmoteApi::playerPlay>(e, 212);
  ok &= Take<&EmoteApi::playerParam1>(e, 214);
  ok &= Take<&EmoteApi::playerParam3>(e, 216);
  ok &= Take<&EmoteApi::playerParam2>(e, 218);
  ok &= Take<&EmoteApi::playerDraw220>(e, 220);
  ok &= Take<&EmoteApi::playerDraw222>(e, 222);
  ok &= Take<&EmoteApi::playerDraw224>(e, 224);
  ok &= Take<&EmoteApi::playerColour>(e, 226);
  ok &= Take<&EmoteApi::variableCount>(e, 228);
  ok &= Take<&EmoteApi::variableName>(e, 229);
  ok &= Take<&EmoteApi::variableSet>(e, 233);
  ok &= Take<&EmoteApi::variableGet>(e, 234);
  ok &= Take<&EmoteApi::playerSet235>(e, 235);
  ok &= Take<&EmoteApi::playerRelease>(e, 236);
  ok &= Take<&EmoteApi::query244>(e, 244);
  ok &= Take<&EmoteApi::timelineStart>(e, 245);
  ok &= Take<&EmoteApi::timelinePlaying>(e, 246);
  ok &= Take<&EmoteApi::timelineEnd>(e, 247);
  ok &= Take<&EmoteApi::timeline248>(e, 248);
  ok &= Take<&EmoteApi::timelineEndTimed>(e, 251);
  ok &= Take<&EmoteApi::query252>(e, 252);
  ok &= Take<&EmoteApi::call253>(e, 253);
  ok &= Take<&EmoteApi::advance>(e, 254);
  ok &= Take<&EmoteApi::animating>(e, 255);
  ok &= Take<&EmoteApi::draw>(e, 256);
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
    gRaw = EmoteApi{};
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
  gRaw = EmoteApi{};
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
