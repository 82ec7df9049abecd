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

// Indexed by KeyState (0 up, 2 down) plus the snapshot's high bit: a key in state 0 whose snapshot
// reads 0x80 runs entry 1, KeyPressStart, which sets state 2, so the next frame lands on entry 2
// or 3. The order must match that index.
KeyHandler KeyHandlerTable[4] = {KeyCountDown, KeyPressStart, KeyReleaseStart, KeyCountUp};

CursorHooks CursorHookTable = {CursorForceShowBasic, CursorApplyPendingBasic};

// Puts back the basic cursor entries that the cursor module may have replaced.
void CursorHooksDefaults() {
  CursorHookTable = CursorHooks{CursorForceShowBasic, CursorApplyPendingBasic};
}

// Counters run in unsigned arithmetic so that a key held (or left) for 2^63 frames wraps
// instead of overflowing.
void KeyCountDown(int32_t key) {
  EngineRun.KeyHoldCounter[key] =
      static_cast<int64_t>(static_cast<uint64_t>(EngineRun.KeyHoldCounter[key]) - 1);
}
// On the first frame down the hold counter restarts at 1, and the press count rises once per press
// rather than once per held frame.
void KeyPressStart(int32_t key) {
  EngineRun.KeyHoldCounter[key] = 1;
  EngineRun.KeyState[key] = 2;
  EngineRun.KeyPressCount[key] =
      static_cast<int64_t>(static_cast<uint64_t>(EngineRun.KeyPressCount[key]) + 1);
}
// On the first frame up the hold counter becomes -1, so Held is false at once; later frames up
// count further down through KeyCountDown.
void KeyReleaseStart(int32_t key) {
  EngineRun.KeyHoldCounter[key] = -1;
  EngineRun.KeyState[key] = 0;
}
void KeyCountUp(int32_t key) {
  EngineRun.KeyHoldCounter[key] =
      static_cast<int64_t>(static_cast<uint64_t>(EngineRun.KeyHoldCounter[key]) + 1);
}

void KeyHandlersInit() {
  KeyHandlerTable[0] = KeyCountDown;
  KeyHandlerTable[1] = KeyPressStart;
  KeyHandlerTable[2] = KeyReleaseStart;
  KeyHandlerTable[3] = KeyCountUp;
}

namespace {

void SnapSet(int32_t key, uint8_t v) {
  EngineRun.KeySnapshot[key].store(v, std::memory_order_relaxed);
}
uint8_t Snap(int32_t key) { return EngineRun.KeySnapshot[key].load(std::memory_order_relaxed); }
// Positive only while the key is down: KeyPressStart sets 1 and KeyCountUp raises it, while a
// release makes it -1 and below.
bool Held(int32_t key) { return EngineRun.KeyHoldCounter[key] > 0; }

void MouseKeys() {
  const int32_t focus = EngineRun.FocusWindowIndex;
  if (focus >= 0 && focus < kGameWindowCount && EngineRun.GameWindowTable[focus]) {
    GameWindow* w = EngineRun.GameWindowTable[focus];
    if (!w->cursorOutsidePicture) {
      // A negative delta presses key 6 and a positive one key 5; a zero delta writes neither
      // snapshot.
      const int16_t delta = EngineRun.WheelDelta;
      if (delta < 0) SnapSet(6, 0x80);
      else if (delta > 0) SnapSet(5, 0x80);
      SnapSet(7, EngineRun.MouseMoveByte);
    } else {
      // Outside the picture a press does not count; a button held from inside goes on.
      for (int32_t key : {1, 2, 4, 5, 6, 7})
        if (!Held(key)) SnapSet(key, 0);
    }
  }
  // Keys 1 to 7 are stepped even without a focused window, so their states still follow whatever
  // the snapshot holds.
  for (int32_t key = 1; key <= 7; ++key) KeyStep(key);
}

void KeyboardKeys() {
  uint8_t any = 0;
  for (uint8_t key : KeyboardList) {
    KeyStep(key);
    any |= Snap(key) & 0x80;
  }
  // Key 0 is stepped after the list, so it is down exactly when any listed key's snapshot has its
  // high bit set this frame.
  SnapSet(0, any);
  KeyStep(0);
}

void CursorSetVisible(bool show) {
  // Repeats the call until the returned count crosses zero: showing stops once it is 0 or more,
  // hiding once it is below 0.
  while (show ? PlatformShowCursor(true) < 0 : PlatformShowCursor(false) >= 0) {
  }
}

}  // namespace

void CursorForceShow() { CursorHookTable.forceShow(); }

void CursorForceShowBasic() {
  EngineRun.CursorPendingRequest = 0;
  if (!EngineRun.CursorShown) {
    CursorSetVisible(true);
    EngineRun.CursorShown = 1;
  }
}

namespace {

void CursorApplyPending() { CursorHookTable.applyPending(); }

}  // namespace

void CursorApplyPendingBasic() {
  // Taken and cleared in one step so that a request stored by another thread is not lost; 1 shows,
  // 2 hides, any other value is dropped.
  uint8_t request = EngineRun.CursorPendingRequest.exchange(0);
  if (request == 1) CursorSetVisible(true);
  if (request == 2) CursorSetVisible(false);
}

namespace {

void CursorAutoHide() {
  GameWindow* w = EngineRun.GameWindowTable[0];
  if (!w || !EngineGame.CursorAutoHideOn) return;
  const uint32_t now = EngineRun.PaceNow;
  // The first frame any keyboard key is held arms the timer with the pace clock.
  if (!w->autoHideArmed && Held(0)) {
    w->autoHideArmed = 1;
    w->autoHideTime = now;
  }
  if (!w->autoHideArmed) return;
  // "Earlier than now" on the wrapping millisecond clock.
  if (static_cast<int32_t>(now - (w->autoHideTime + EngineGame.CursorAutoHideDelay)) > 0 &&
      EngineRun.CursorShown) {
    EngineRun.CursorPendingRequest = 2;
    EngineRun.CursorShown = 0;
  }
  // Any of these disarms the timer and shows the cursor, so the next keyboard press arms it again.
  if (w->cursorOutsidePicture || EngineRun.MenuStripShown || (Held(7) && w->showCursorOnMove) ||
      ((Held(1) || Held(2) || Held(4)) && w->showCursorOnButton) ||
      ((Held(5) || Held(6)) && w->showCursorOnWheel)) {
    w->autoHideArmed = 0;
    CursorForceShow();
  }
}

}  // namespace

void InputUpdate() {
  if (EngineGame.MouseInputOn) MouseKeys();
  // The mouse bytes are consumed each frame, even with mouse input off, so stale values never
  // carry into a later frame.
  EngineRun.MouseMoveByte = 0;
  EngineRun.WheelDelta = 0;
  if (EngineGame.KeyboardInputOn) KeyboardKeys();
  if (EngineRun.JoystickPresent && EngineGame.JoystickOn) JoystickPoll();
  // Runs before CursorApplyPending, so a hide queued this frame takes effect in the same frame.
  CursorAutoHide();
  CursorApplyPending();
  // A minimised window loses active, so InputPollWindows will not choose it as the focus.
  for (GameWindow* w : EngineRun.GameWindowTable)
    if (w && w->hwnd && PlatformWindowIsIconic(w->hwnd)) w->active = 0;
  PlayTimersUpdate();
  ScreenSaverHoldUpdate();
  const uint8_t drag = EngineRun.CaptionDragRequest.exchange(0);
  // The request holds the window index plus 1 (0 means none); the posted caption press lets the
  // system move that window.
  if (drag >= 1 && drag <= kGameWindowCount) {
    GameWindow* w = EngineRun.GameWindowTable[drag - 1];
    if (w && w->hwnd)
      PlatformPostMessage(w->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, EngineRun.CaptionDragLParam);
  }
}
