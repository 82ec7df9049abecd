// Keys, mouse, wheel and the cursor auto-hide: once per frame InputUpdate turns the focused
// window's keyboard snapshot, the window procedure's mouse bytes and the pads into one table of
// 1024 virtual keys, each with a state, a hold counter and a press count that scripts read.
//
// Key numbers: 0 any keyboard key, 1/2/4 mouse buttons, 3 VK_CANCEL, 5/6 wheel up/down (also the
// X buttons), 7 mouse moved, 8..226 the keyboard list by virtual-key code, 384 + 36·p + 0..35
// pad p (up, down, left, right, buttons 1..32).
//
// KeyHandlerTable is the state machine of a key, indexed by EngineRun.KeyState +
// (EngineRun.KeySnapshot >> 7):
//   0 up, up: hold -= 1   1 up, down: hold = 1, state 2, presses += 1
//   2 down, up: hold = -1, state 0   3 down, down: hold += 1
//
// Threads: EngineRun.KeySnapshot's first 256 bytes are written by InputPollWindows on the main
// thread while the frame thread may read them (atomic bytes); the other tables belong to the frame
// thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/EngineState.h"

// The key tables live in EngineRun, the input switches in EngineGame (core/EngineState.h).
constexpr int32_t kKeyboardListCount = 117;
extern const uint8_t KeyboardList[kKeyboardListCount];

using KeyHandler = void (*)(int32_t key);
extern KeyHandler KeyHandlerTable[4];

// Cursor entries of the cursor module. Until it is built they are CursorForceShowBasic and
// CursorApplyPendingBasic, which show or hide the cursor through the platform.
struct CursorHooks {
  void (*forceShow)();
  void (*applyPending)();
};
extern CursorHooks CursorHookTable;
void CursorHooksDefaults();
void CursorForceShowBasic();
void CursorApplyPendingBasic();

void KeyHandlersInit();
void KeyCountDown(int32_t key);
void KeyPressStart(int32_t key);
void KeyReleaseStart(int32_t key);
void KeyCountUp(int32_t key);
// Runs one key through the handler table.
inline void KeyStep(int32_t key) {
  KeyHandlerTable[EngineRun.KeyState[key] +
                  (EngineRun.KeySnapshot[key].load(std::memory_order_relaxed) >> 7)](key);
}

void InputUpdate();
// Makes the cursor visible now (the cursor module's entry when built) and drops a queued request.
void CursorForceShow();
