// Direct3D device set-up with its fallbacks: see D3dSetup.h.
#include "core/D3dSetup.h"

#include <atomic>
#include <cstring>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "core/SysInfo.h"

// Zero until D3dPresentParamsInit fills it; TryCreate hands this same record to the installed
// creator, so it must be filled before any creation attempt.
D3dPresentParamsRecord D3dPresentParams = {};
uint8_t D3dObjectPresent = 0;

namespace {

// Null until D3dSetDeviceCreator installs a creator; each attempt does its own atomic load, so a
// creator installed between attempts is used by the next one.
std::atomic<D3dDeviceCreateFn> gCreator{nullptr};

// "[DX]ハードウェアの理想の状態で初期化成功しました。"
const char kLogHardwareOk[] =
    "[DX]\x83n\x81[\x83h\x83"
    "E\x83"
    "F\x83"
    "A\x82\xcc\x97\x9d\x91z\x82\xcc\x8f\xf3\x91\xd4\x82\xc5\x8f\x89\x8a\xfa\x89\xbb\x90\xac\x8c"
    "\xf7\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";
// "[DX]ハードウェアの理想の状態で初期化できませんでした。"
const char kLogHardwareFailed[] =
    "[DX]\x83n\x81[\x83h\x83"
    "E\x83"
    "F\x83"
    "A\x82\xcc\x97\x9d\x91z\x82\xcc\x8f\xf3\x91\xd4\x82\xc5\x8f\x89\x8a\xfa\x89\xbb\x82\xc5\x82"
    "\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// "[DX]ハードウェアの２番目に理想の状態で初期化成功しました。"
const char kLogMixedOk[] =
    "[DX]\x83n\x81[\x83h\x83"
    "E\x83"
    "F\x83"
    "A\x82\xcc\x82Q\x94\xd4\x96\xda\x82\xc9\x97\x9d\x91z\x82\xcc\x8f\xf3\x91\xd4\x82\xc5\x8f\x89"
    "\x8a\xfa\x89\xbb\x90\xac\x8c\xf7\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";
// "[DX]ハードウェアの２番目に理想の状態で初期化できませんでした。"
const char kLogMixedFailed[] =
    "[DX]\x83n\x81[\x83h\x83"
    "E\x83"
    "F\x83"
    "A\x82\xcc\x82Q\x94\xd4\x96\xda\x82\xc9\x97\x9d\x91z\x82\xcc\x8f\xf3\x91\xd4\x82\xc5\x8f\x89"
    "\x8a\xfa\x89\xbb\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// "[DX]頂点処理だけソフトウェアエミュレーションで成功しました。"
const char kLogSoftwareOk[] =
    "[DX]\x92\xb8\x93_\x8f\x88\x97\x9d\x82\xbe\x82\xaf\x83\\\x83t\x83g\x83"
    "E\x83"
    "F\x83"
    "A\x83G\x83~\x83\x85\x83\x8c\x81[\x83V\x83\x87\x83\x93\x82\xc5\x90\xac\x8c\xf7\x82\xb5\x82\xdc"
    "\x82\xb5\x82\xbd\x81"
    "B";
// "[DX]頂点処理ソフトウェアエミュレーションに失敗しました。"
const char kLogSoftwareFailed[] =
    "[DX]\x92\xb8\x93_\x8f\x88\x97\x9d\x83\\\x83t\x83g\x83"
    "E\x83"
    "F\x83"
    "A\x83G\x83~\x83\x85\x83\x8c\x81[\x83V\x83\x87\x83\x93\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82"
    "\xb5\x82\xbd\x81"
    "B";
// "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。"
const char kBoxFailed[] =
    "[Direct3D\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[]Direct3D\x82\xcc\x8f\x89\x8a\xfa\x89\xbb"
    "\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";

// With no creator installed the attempt counts as failed, and only a return of 0 from the creator
// counts as success.
bool TryCreate(uint32_t adapter, uint32_t flags) {
  D3dDeviceCreateFn fn = gCreator.load();
  return fn && fn(adapter, flags, D3dPresentParams) == 0;
}

}  // namespace

// Clears every field first, so multisampling, depth-stencil, flags and refresh rate stay 0; a
// width or height of zero or below becomes 0 (for example, -5 gives 0 and 640 stays 640).
void D3dPresentParamsInit(int32_t width, int32_t height) {
  std::memset(&D3dPresentParams, 0, sizeof D3dPresentParams);
  D3dPresentParams.backBufferWidth = width > 0 ? static_cast<uint32_t>(width) : 0;
  D3dPresentParams.backBufferHeight = height > 0 ? static_cast<uint32_t>(height) : 0;
  D3dPresentParams.backBufferFormat = 21;
  D3dPresentParams.backBufferCount = 0;
  D3dPresentParams.swapEffect = 3;
  D3dPresentParams.deviceWindow = nullptr;
  D3dPresentParams.windowed = 1;
  D3dPresentParams.presentationInterval = 0x80000000u;
}

void D3dSetDeviceCreator(D3dDeviceCreateFn fn) { gCreator.store(fn); }

D3dDeviceCreateFn D3dGetDeviceCreator() { return gCreator.load(); }

// Tries hardware, then mixed, then software flags, stopping at the first success. When the
// settings skip hardware, the hardware-failed line is still logged before the mixed attempt. Only
// after all three fail does it show the box, clear D3dObjectPresent and return -1.
int32_t D3dCreateDeviceWithFallback(uint32_t adapter) {
  if (!EngineSettings.D3dSkipHardwareVertex) {
    if (TryCreate(adapter, kD3dCreateHardware)) {
      DebugLog(kLogHardwareOk);
      return 0;
    }
  }
  DebugLog(kLogHardwareFailed);
  if (TryCreate(adapter, kD3dCreateMixed)) {
    DebugLog(kLogMixedOk);
    return 0;
  }
  DebugLog(kLogMixedFailed);
  if (TryCreate(adapter, kD3dCreateSoftware)) {
    DebugLog(kLogSoftwareOk);
    return 0;
  }
  DebugLog(kLogSoftwareFailed);
  ErrorBox("", kBoxFailed);
  D3dObjectPresent = 0;
  return -1;
}

// Without a window 0 record the parameters get a 0 x 0 size; the chain's -1 becomes 1 here, so
// callers see only 0 or 1, and the device is always asked of adapter 0.
int32_t D3dDeviceSetUp() {
  const GameWindow* main = EngineRun.GameWindowTable[0];
  D3dPresentParamsInit(main ? main->width : 0, main ? main->height : 0);
  return D3dCreateDeviceWithFallback(0) == 0 ? 0 : 1;
}

// Value-initialisation zeroes the whole record, the same start state as its static definition; the
// installed creator is left in place.
void D3dSetupReset() {
  D3dPresentParams = D3dPresentParamsRecord{};
  D3dObjectPresent = 0;
}
