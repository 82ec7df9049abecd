// The spine of the engine: the program entry WinMain, the message loop, the frame function
// FrameUpdate with its pacing FramePace, the quit request and the optional frame-loop thread.
//
// One pass of the loop drains the window messages, takes the input snapshot of the focused
// window (InputPollWindows) and runs one frame, or only sleeps 1 ms when the frame runs on its own
// thread or a quit is under way. The frame: counter, input, script passes, commit, drawing,
// pacing, E-mote, presentation, dirty reset, pop-up menu. Steps that other subsystems provide are
// reached through FrameStepTable; a null entry is a module not built yet, and its step does
// nothing.
//
// Threads: the frame function runs on exactly one thread (main, or GameLoopThread). The frame
// thread never calls the window system itself: window operations it asks for are carried out by
// the main loop's pump (PlatformVideo.h). QuitRequested and EngineLock live in core/Engine.h.
#pragma once

#include <atomic>
#include <cstdint>

// --- Engine-wide frame state (reset by MainLoopStateReset) --------------------------------------
extern std::atomic<uint8_t> MessageLoopRunning;   // 1 at start; 0 after WM_QUIT
extern std::atomic<uint8_t> RestartRequested;     // end-program command with restart
extern std::atomic<int8_t> GameLoopThreadState;   // -1 never started, 0 running, 1 finished
extern std::atomic<int8_t> SoundThreadState;      // likewise, for the sound thread
extern uint8_t ThreadedGameLoop;                  // game configuration: frame on its own thread
extern std::atomic<uint64_t> FrameCounter;
extern uint64_t TaskPassCounter;
extern uint32_t RerunTasks;
extern uint8_t SkipDraw, NextSkipDraw;
extern uint8_t FirstShowDone;
extern std::atomic<uint8_t> CloseConfirmOpen;
extern std::atomic<int8_t> DesktopRedrawCountdown;
extern std::atomic<uint8_t> PopupMenuRequest;     // 0 none, 1 script menu, 2 the window's own
extern std::atomic<int32_t> PopupMenuPosX, PopupMenuPosY;
extern std::atomic<uint8_t> SceneDirty;
// Pacing: FrameRate (frames per second) and FrameSkipAllowed are set by the frame-rate command.
extern int32_t FrameRate, FrameSkipAllowed;
extern uint32_t PaceFraction, PaceLast;
extern std::atomic<uint32_t> PaceNow;
extern std::atomic<int32_t> FocusWindowIndex;
// Movie state the draw condition reads (the movie module writes it).
extern uint8_t MovieBackend;                      // 0 MCI, 1 DirectShow
extern std::atomic<uint8_t> MovieMciOpen, MoviePlaying;

// Steps of the frame provided by other subsystems (null: not built yet).
struct FrameSteps {
  // One pass of the script runner over the task tree's root; the result is ORed into
  // QuitRequested.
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
};
extern FrameSteps FrameStepTable;

void MainLoopStateReset();

// The program entry: the whole run from the start-up guard to shutdown and restart. Returns the
// WM_QUIT exit code, or 0 when the run ends early. Uses the platform backend already started, or
// starts the default one (and shuts it down at the end).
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
// In full screen, shows the menu strip while the cursor is above MenuStripThresholdY.
void FullscreenMenuAutoShow();
extern int32_t MenuStripThresholdY;  // the menu module sets it; default: the strip's height
