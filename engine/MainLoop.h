// The spine of the engine: the program entry WinMain, the message loop, the frame function
// FrameUpdate with its pacing FramePace, the quit request and the optional frame-loop thread.
//
// One pass of the loop drains the window messages, takes the input snapshot of the focused
// window (InputPollWindows) and runs one frame, or only sleeps 1 ms when the frame runs on its own
// thread or a quit is under way. The frame: counter, input, script passes, commit, drawing,
// pacing, E-mote, presentation, dirty reset, pop-up menu. Steps that other subsystems provide are
// reached through FrameStepTable; every entry is a named function (a stand-in that says so in
// its name where a module is not built yet).
//
// Threads: the frame function runs on exactly one thread (main, or GameLoopThread). The frame
// thread never calls the window system itself: window operations it asks for are carried out by
// the main loop's pump (PlatformVideo.h). EngineRun.QuitRequested and EngineLock live in
// core/Engine.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/EngineState.h"

// The frame state (counters, pacing, pop-up menu and movie bytes) lives in EngineRun, the frame
// rate in EngineGame (core/EngineState.h).

// Steps of the frame provided by other subsystems. No entry is ever null.
struct FrameSteps {
  // One pass of the script runner over the task tree's root; the result is ORed into
  // EngineRun.QuitRequested.
  int32_t (*runTasks)();
  // Pending graphics-object properties become current (graphics root's first child).
  void (*layerTreeCommit)();
  // Composition and presentation of window i; non-zero ends the frame with 1.
  int32_t (*windowDraw)(int32_t index);
  int32_t (*windowPresent)(int32_t index);
  void (*layerTreeResetDirty)();
  // Whether MenuSet `set` holds a menu (the menu module).
  bool (*menuSetHasMenu)(int32_t set);
  // Marks a root layer wholly dirty (its three dirty bytes and the whole rectangle).
  void (*layerMarkAllDirty)(void* layer);
  // Shows sub-menu 0 of the first menu of MenuSet `set` at a screen point; returns the chosen
  // command id, 0 when nothing was chosen.
  int32_t (*popupMenuTrack)(uint8_t set, int32_t x, int32_t y);
  // Repaints the whole desktop (full-screen leftovers).
  void (*desktopRedraw)();
  // E-mote players: advanced by the milliseconds of the frame before (frame pacing), and whether
  // any of them is animating (the scene is then redrawn).
  void (*emoteAdvance)(uint32_t elapsed);
  bool (*emoteAnimating)();
};
extern FrameSteps FrameStepTable;
// Puts the table back to its stand-ins and this build's own display and E-mote steps.
void FrameStepsDefaults();

// Waits for a frame-loop thread still running and forgets the quit already posted (EngineReset).
void MainLoopRunReset();

// The program's exit status after a failure: a fatal error report, a start-up that failed, a
// game folder that cannot be entered or read, a lock that cannot be taken. Launchers and scripts
// tell it from a normal end (0: the game ended, a quit signal, a second start that brought the
// running engine forward, the "/vtcfg" and "/info" options).
constexpr int32_t kExitFailure = 1;

// The program entry: the whole run from the start-up guard to shutdown and restart. Returns the
// WM_QUIT exit code, 0 when the run ends early on purpose, or kExitFailure (see above). Uses the
// platform backend already started, or starts the default one (and shuts it down at the end).
int32_t WinMain(int argc, char** argv);

// The message loop (after a successful start-up). Returns the WM_QUIT exit code.
int32_t MainLoopRun();
void InputPollWindows();
uint32_t FrameUpdate();
uint8_t FramePace();
bool RequestQuit();
void GameLoopThreadStart();
// Polls a thread state under EngineLock, sleeping 1 ms between polls, while it reads 0 (running).
void ThreadStateWaitFinished(const std::atomic<int8_t>& state);
// Waits for the frame-loop thread when one was started (shutdown).
void GameLoopThreadJoin();
void GameLoopRun();
// In full screen, shows the menu strip while the cursor is above EngineRun.MenuStripThresholdY.
void FullscreenMenuAutoShow();
