// Per-frame input update: key state machine, mouse keys, keyboard list, pads, cursor auto-hide,
// minimised windows, play timers and the caption drag (see Input.h).
#include "engine/Input.h"

#include <cstring>

#include "engine/Joystick.h"
#include "engine/MainLoop.h"
#include "engine/Window.h"
#include "platform/PlatformVideo.h"

const uint8_t KeyboardList[kKeyboardListCount] = {
    8,   9,   13,  16,  17,  18,  19,  27,  32,  33,  34,  35,  36,  37,  38,  39,  40,  44,
    45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  65,  66,  67,  68,  69,
    70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,
    88,  89,  90,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
    111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
    129, 130, 131, 132, 133, 134, 135, 144, 145, 160, 161, 162, 163, 164, 165, 186, 187, 188,
    189, 190, 191, 192, 219, 220, 221, 222, 226};

std::atomic<uint8_t> KeySnapshot[kKeyCount];
uint8_t KeyState[kKeyCount];
int64_t KeyHoldCounter[kKeyCount];
int64_t KeyPressCount[kKeyCount];
KeyHandler KeyHandlerTable[4];

uint8_t KeyboardInputOn = 1, MouseInputOn = 1, CursorAutoHideOn = 1;
uint32_t CursorAutoHideDelay = 2500;
std::atomic<uint8_t> CursorShown{1};
std::atomic<uint8_t> CursorPendingRequest;
CursorHooks CursorHookTable;

void InputStateReset() {
  for (auto& k : KeySnapshot) k.store(0, std::memory_order_relaxed);
  std::memset(KeyState, 0, sizeof KeyState);
  std::memset(KeyHoldCounter, 0, sizeof KeyHoldCounter);
  std::memset(KeyPressCount, 0, sizeof KeyPressCount);
  KeyboardInputOn = 1;
  MouseInputOn = 1;
  CursorAutoHideOn = 1;
  CursorAutoHideDelay = 2500;
  CursorShown = 1;
  CursorPendingRequest = 0;
  CursorHookTable = CursorHooks{};
  KeyHandlersInit();
}

// Counters run in unsigned arithmetic so that a key held (or left) for 2^63 frames wraps
// instead of overflowing.
void KeyCountDown(int32_t key) {
  KeyHoldCounter[key] = static_cast<int64_t>(static_cast<uint64_t>(KeyHoldCounter[key]) - 1);
}
void KeyPressStart(int32_t key) {
  KeyHoldCounter[key] = 1;
  KeyState[key] = 2;
  KeyPressCount[key] = static_cast<int64_t>(static_cast<uint64_t>(KeyPressCount[key]) + 1);
}
void KeyReleaseStart(int32_t key) {
  KeyHoldCounter[key] = -1;
  KeyState[key] = 0;
}
void KeyCountUp(int32_t key) {
  KeyHoldCounter[key] = static_cast<int64_t>(static_cast<uint64_t>(KeyHoldCounter[key]) + 1);
}

void KeyHandlersInit() {
  KeyHandlerTable[0] = KeyCountDown;
  KeyHandlerTable[1] = KeyPressStart;
  KeyHandlerTable[2] = KeyReleaseStart;
  KeyHandlerTable[3] = KeyCountUp;
}

namespace {

void SnapSet(int32_t key, uint8_t v) { KeySnapshot[key].store(v, std::memory_order_relaxed); }
uint8_t Snap(int32_t key) { return KeySnapshot[key].load(std::memory_order_relaxed); }
bool Held(int32_t key) { return KeyHoldCounter[key] > 0; }

void MouseKeys() {
  const int32_t focus = FocusWindowIndex;
  if (focus >= 0 && focus < kGameWindowCount && GameWindowTable[focus]) {
    GameWindow* w = GameWindowTable[focus];
    if (!w->cursorOutsidePicture) {
      const int16_t delta = WheelDelta;
      if (delta < 0) SnapSet(6, 0x80);
      else if (delta > 0) SnapSet(5, 0x80);
      SnapSet(7, MouseMoveByte);
    } else {
      // Outside the picture a press does not count; a button held from inside goes on.
      for (int32_t key : {1, 2, 4, 5, 6, 7})
        if (!Held(key)) SnapSet(key, 0);
    }
  }
  for (int32_t key = 1; key <= 7; ++key) KeyStep(key);
}

void KeyboardKeys() {
  uint8_t any = 0;
  for (uint8_t key : KeyboardList) {
    KeyStep(key);
    any |= Snap(key) & 0x80;
  }
  SnapSet(0, any);
  KeyStep(0);
}

void CursorSetVisible(bool show) {
  while (show ? PlatformShowCursor(true) < 0 : PlatformShowCursor(false) >= 0) {
  }
}

}  // namespace

void CursorForceShow() {
  if (CursorHookTable.forceShow) {
    CursorHookTable.forceShow();
    return;
  }
  CursorPendingRequest = 0;
  if (!CursorShown) {
    CursorSetVisible(true);
    CursorShown = 1;
  }
}

namespace {

void CursorApplyPending() {
  if (CursorHookTable.applyPending) {
    CursorHookTable.applyPending();
    return;
  }
  uint8_t request = CursorPendingRequest.exchange(0);
  if (request == 1) CursorSetVisible(true);
  if (request == 2) CursorSetVisible(false);
}

void CursorAutoHide() {
  GameWindow* w = GameWindowTable[0];
  if (!w || !CursorAutoHideOn) return;
  const uint32_t now = PaceNow;
  if (!w->autoHideArmed && Held(0)) {
    w->autoHideArmed = 1;
    w->autoHideTime = now;
  }
  if (!w->autoHideArmed) return;
  // "Earlier than now" on the wrapping millisecond clock.
  if (static_cast<int32_t>(now - (w->autoHideTime + CursorAutoHideDelay)) > 0 && CursorShown) {
    CursorPendingRequest = 2;
    CursorShown = 0;
  }
  if (w->cursorOutsidePicture || MenuStripShown || (Held(7) && w->showCursorOnMove) ||
      ((Held(1) || Held(2) || Held(4)) && w->showCursorOnButton) ||
      ((Held(5) || Held(6)) && w->showCursorOnWheel)) {
    w->autoHideArmed = 0;
    CursorForceShow();
  }
}

}  // namespace

void InputUpdate() {
  if (MouseInputOn) MouseKeys();
  MouseMoveByte = 0;
  WheelDelta = 0;
  if (KeyboardInputOn) KeyboardKeys();
  if (JoystickPresent && JoystickOn) JoystickPoll();
  CursorAutoHide();
  CursorApplyPending();
  for (GameWindow* w : GameWindowTable)
    if (w && w->hwnd && PlatformWindowIsIconic(w->hwnd)) w->active = 0;
  PlayTimersUpdate();
  const uint8_t drag = CaptionDragRequest.exchange(0);
  if (drag >= 1 && drag <= kGameWindowCount) {
    GameWindow* w = GameWindowTable[drag - 1];
    if (w && w->hwnd) PlatformPostMessage(w->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, CaptionDragLParam);
  }
}
