// The script runner: one pass over the task tree gives every active task one turn, in which the
// task runs instructions until a handler ends the turn.
//
// ScriptRunTasks visits a folder's children from the last to the first and descends into
// folders. A task takes a turn at most once per value of the pass counter (its last-run stamp),
// so when a turn changes the sibling list (a task created before the current one, a task that
// ends itself or moves) the walk starts again from the last child and the stamps skip the tasks
// that had their turn: every sibling keeps its turn. In a turn the message-window step runs,
// then the waits: a frame wait counts down one frame per turn, a time wait ends once the clock
// reaches its deadline (compared as (int32)(now - deadline) >= 0, so the 32-bit wrap is
// harmless). Then instructions run: each calls its handler from array 1, or from array 0 (the
// pause handler) while background running is off and the game is paused; a non-zero low byte
// of the result, or a quit request, ends the turn. A pc outside the script is reported (fatal)
// instead of run. In debug mode, every 1024 instructions the cursor is checked against the
// desktop corners; after all four corners a question box offers a forced exit.
//
// Engine-wide state (runner only writes it; handlers read it): the current task context and
// node, the current instruction index and the last handler result. The frame function owns the
// pass counter and the re-run flag; the runner reaches them, and the window state it reads,
// through RunnerHost, which defaults to the runner's own cells until the frame and window
// modules install theirs.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ErrorCodes.h"

struct ObjectNode;
struct PlatformWindow;
struct TaskContext;

extern TaskContext* TaskCurrent;
extern ObjectNode* TaskCurrentNode;
extern uint32_t TaskCurrentInstruction;
extern uint8_t TaskLastResult;

// What the runner reads from the frame function and the window module. Every pointer is
// non-null (the defaults point at cells of the runner); the functions may be null.
struct RunnerHostRecord {
  uint64_t* passCounter;                   // EngineRun.TaskPassCounter of the frame function
  uint32_t* rerun;                         // EngineRun.RerunTasks: another pass within the frame
  const uint8_t* backgroundPlay;           // EngineRun.BackgroundPlay: keep running while inactive
  const std::atomic<uint8_t>* gamePaused;  // EngineGame.GamePaused: the main window is inactive
  std::atomic<uint8_t>* messageLoopRunning;  // EngineRun.MessageLoopRunning
  const int32_t* desktopWidth;              // desktop size taken at start-up
  const int32_t* desktopHeight;
  void (*playTimersUpdate)();                // play timers while paused
  PlatformWindow* (*mainWindow)();           // owner of the debug question box
  void (*messageWindowStep)(TaskContext* ctx);  // the message window's per-turn step
};
extern RunnerHostRecord RunnerHost;

// Start-up of the script engine's run-time part: the operation and evaluator tables, the
// option bytes, the pause handler (ScriptPauseHandler) and the label text evaluator, the error
// reporter's position source, the task tree's release function and the handlers of the
// decode-only, option and task commands. Call before the command table loads.
void RunnerInit();

// One pass over the tasks below a folder node; returns 0.
int32_t ScriptRunTasks(ObjectNode* folder);
// The frame function's script step: one pass over the task tree's root (0 when there is none).
int32_t ScriptRunTasksRoot();
// The frame function's whole script phase, for hosts without one (tests, tools): repeat
// { clear re-run; advance the pass counter; ScriptRunTasksRoot } while re-run is set and no quit
// is requested. Returns 1 when a quit is requested.
int32_t ScriptRunFrame();

// The n-th child (from 1) of a node; n below 2 gives the first; null when the list is shorter.
ObjectNode* ListNth(ObjectNode* node, int64_t n);

// The handler of array 0: while the game is paused (and background running is off) keeps the
// window messages flowing and sleeps 10 ms at a time; then runs the current instruction's
// handler. Returns 1 when the loop ends or a quit is requested while paused.
int32_t ScriptPauseWhileInactive();

// The runner's former name of kErrRunnerPcOutside (core/ErrorCodes.h), kept for the tests that
// still name it.
constexpr uint32_t kRunnerErrorPcOutside = kErrRunnerPcOutside;

// Whether the runner executes the pre-decoded steps of the instructions that have one (1, the
// default) or calls every handler (0: the differential tests compare both).
extern uint8_t RunnerDirectPath;

// The debug escape's counters (tests): executed instructions and the corner bits.
extern uint64_t RunnerDebugCount;
extern uint8_t RunnerDebugCorners;
// No current task and the debug escape's counters at 0 (EngineReset).
void RunnerStateReset();
