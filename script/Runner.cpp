// The script runner: runner passes over the task tree, task turns and the instruction loop, the
// pause handler and the debug escape.
#include "script/Runner.h"

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/ObjectTree.h"
#include "platform/PlatformMessage.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"
#include "script/CmdArgs.h"
#include "script/Expr.h"
#include "script/GameConfig.h"
#include "script/ScriptData.h"
#include "script/Task.h"

TaskContext* TaskCurrent = nullptr;
ObjectNode* TaskCurrentNode = nullptr;
uint32_t TaskCurrentInstruction = 0;
uint8_t TaskLastResult = 0;
uint64_t RunnerDebugCount = 0;
uint8_t RunnerDebugCorners = 0;

namespace {

// The runner's own cells, used until the frame and window modules install theirs.
uint64_t gPassCounter = 0;
uint32_t gRerun = 0;
const uint8_t gBackgroundPlay = 0;
const std::atomic<uint8_t> gGamePaused{0};
std::atomic<uint8_t> gMessageLoopRunning{1};
const int32_t gDesktopWidth = 1920;
const int32_t gDesktopHeight = 1080;

// Set while a task runs instructions: the error reporter then names its script and line.
uint32_t gInTurn = 0;

// Array index of the handler to call: 1 unless background running is off and the game is
// paused. The background byte is normalised: any non-zero value means on.
inline int HandlerArray() {
  return (*RunnerHost.backgroundPlay != 0) |
         (RunnerHost.gamePaused->load(std::memory_order_relaxed) == 0);
}

bool ScriptPosition(const char** file, int32_t* line) {
  const TaskContext* t = TaskCurrent;
  if (gInTurn == 0 || t == nullptr) return false;
  *file = ScriptName(t->script);
  *line = t->lines && TaskCurrentInstruction < t->instructionCount
              ? static_cast<int32_t>(t->lines[TaskCurrentInstruction])
              : 0;
  return true;
}

// The debug escape: every 1024 instructions the cursor is checked against the desktop
// corners; once all four were visited (in any order, over any time) the player is asked
// whether to end the program.
void DebugCornerCheck() {
  int32_t x = 0, y = 0;
  PlatformCursorGetPos(&x, &y);
  const int32_t w = *RunnerHost.desktopWidth, h = *RunnerHost.desktopHeight;
  if (x <= 8 && y <= 8) RunnerDebugCorners |= 1;
  if (x <= 8 && y >= h - 9) RunnerDebugCorners |= 2;
  if (x >= w - 9 && y <= 8) RunnerDebugCorners |= 4;
  if (x >= w - 9 && y >= h - 9) RunnerDebugCorners |= 8;
  if (RunnerDebugCorners != 15) return;
  RunnerDebugCorners = 0;
  static const char kTitle[] = "[\x83""f\x83""o\x83""b\x83""O\x8B""@\x94""\x5C""]";
  static const char kText[] =
      "\x83""}\x83""E\x83""X\x82""\xC9""\x82""\xE6""\x82""\xE9""\x89""\xE6""\x96""\xCA""\x8E""l"
      "\x8B""\xF7""\x82""\xD6""\x82""\xCC""\x88""\xDA""\x93""\xAE""\x82""\xF0""\x8C""\x9F""\x8F"
      "o\x82""\xB5""\x82""\xDC""\x82""\xB5""\x82""\xBD""\x81""B\n\n\x8B""\xAD""\x90""\xA7""\x93"
      "I\x82""\xC9""\x8F""I\x97""\xB9""\x82""\xB5""\x82""\xDC""\x82""\xB7""\x81""B\x82""\xE6"
      "\x82""\xEB""\x82""\xB5""\x82""\xA2""\x82""\xC5""\x82""\xB7""\x82""\xA9""\x81""H";
  PlatformWindow* owner = RunnerHost.mainWindow ? RunnerHost.mainWindow() : nullptr;
  if (PlatformMessageBox(owner, kText, kTitle, MB_YESNO | MB_ICONINFORMATION) == IDYES)
    QuitRequestSet();
}

// The instruction loop of one turn.
void TaskInstructions(TaskContext* t) {
  TaskLastResult = 0;
  const bool debug = GameConfig.debugMode != 0;
  const uint8_t* const background = RunnerHost.backgroundPlay;
  const std::atomic<uint8_t>* const paused = RunnerHost.gamePaused;
  ++gInTurn;
  while (!QuitIsRequested()) {
    const uint32_t i = t->pc;
    if (i >= t->instructionCount) {
      // A script that runs off its end (or a task without a script: count 0) stops here.
      TaskCurrentInstruction = i;
      ReportScriptErrorF(kErrRunnerPcOutside, 1, ScriptName(t->script), static_cast<int64_t>(i));
      TaskLastResult = 0xFF;
      break;
    }
    t->pc = i + 1;
    TaskCurrentInstruction = i;
    // Array 1 unless background running is off and the game is paused.
    const int array = (*background != 0) | (paused->load(std::memory_order_relaxed) == 0);
    const int32_t r = t->handlerArrays[array][i]();
    if (debug && (++RunnerDebugCount & 1023) == 0) DebugCornerCheck();
    TaskLastResult = static_cast<uint8_t>(r);
    if (TaskLastResult != 0) break;
  }
  --gInTurn;
}

// One task's turn (steps 3..6): the stamp, the message window, the waits, the instructions.
void TaskTurn(ObjectNode* node, TaskContext* t) {
  TaskCurrent = t;
  TaskCurrentNode = node;
  const uint64_t pass = *RunnerHost.passCounter;
  if (t->lastRunFrame == pass) return;
  t->lastRunFrame = pass;
  if (RunnerHost.messageWindowStep) RunnerHost.messageWindowStep(t);
  if (t->waiting) return;
  if (t->frameWait != 0) {
    // Read as signed: a negative count (a script's -1) is no wait.
    t->frameWait = static_cast<int32_t>(t->frameWait) > 0 ? t->frameWait - 1 : 0;
  }
  if (t->timeWait != 0 &&
      static_cast<int32_t>(PlatformTimeGetTime() - t->timeWait) >= 0) {
    t->timeWait = 0;
  }
  if (t->frameWait != 0 || t->timeWait != 0) return;
  TaskInstructions(t);
}

// Whether node still stands right after prev in folder's list (the walk may go on from prev).
bool StillAfter(const ObjectNode* folder, const ObjectNode* node, const ObjectNode* prev) {
  if (node->parent != folder || node->prevSibling != prev) return false;
  return prev ? prev->nextSibling == node && prev->parent == folder : folder->firstChild == node;
}

}  // namespace

RunnerHostRecord RunnerHost = {
    &gPassCounter,        &gRerun,        &gBackgroundPlay, &gGamePaused, &gMessageLoopRunning,
    &gDesktopWidth,       &gDesktopHeight, nullptr,         nullptr,      nullptr,
};

ObjectNode* ListNth(ObjectNode* node, int64_t n) {
  if (!node) return nullptr;
  ObjectNode* c = node->firstChild;
  for (int64_t k = 1; c && k < n; ++k) c = c->nextSibling;
  return c;
}

int32_t ScriptRunTasks(ObjectNode* folder) {
  if (!folder) return 0;
  ObjectNode* node = folder->lastChild;
  while (node && !QuitIsRequested()) {
    ObjectNode* prev = node->prevSibling;
    TaskContext* t = TaskContextOf(node);
    if (t && t->active && t->enabled) {
      if (node->kind == 1)
        ScriptRunTasks(node);
      else
        TaskTurn(node, t);
    }
    // A turn that changed the list sends the walk back to the last child; the stamps skip
    // the tasks that had their turn in this pass.
    node = StillAfter(folder, node, prev) ? prev : folder->lastChild;
    if (node != prev) {
      while (node) {
        const TaskContext* c = TaskContextOf(node);
        if (node->kind == 1 || !c || c->lastRunFrame != *RunnerHost.passCounter) break;
        node = node->prevSibling;
      }
    }
  }
  return 0;
}

int32_t ScriptRunTasksRoot() {
  TaskEndedFree();
  return ScriptRunTasks(ObjectTrees[kObjectTreeTasks].root);
}

int32_t ScriptRunFrame() {
  do {
    *RunnerHost.rerun = 0;
    ++*RunnerHost.passCounter;
    if (ScriptRunTasksRoot() != 0) QuitRequestSet();
    if (QuitIsRequested()) return 1;
  } while (*RunnerHost.rerun != 0);
  return 0;
}

int32_t ScriptPauseWhileInactive() {
  while (*RunnerHost.backgroundPlay == 0 &&
         RunnerHost.gamePaused->load(std::memory_order_relaxed) == 1) {
    if (RunnerHost.playTimersUpdate) RunnerHost.playTimersUpdate();
    PlatformMessage m;
    while (PlatformPeekMessage(&m)) {
      if (PlatformGetMessage(&m) == 0) {
        RunnerHost.messageLoopRunning->store(0);
        return 1;
      }
      PlatformDispatchMessage(&m);
    }
    if (RunnerHost.messageLoopRunning->load() == 0 || QuitIsRequested()) return 1;
    PlatformSleep(10);
  }
  const TaskContext* t = TaskCurrent;
  const uint32_t i = TaskCurrentInstruction;
  if (!t || !t->handlerArrays || i >= t->instructionCount) return -1;
  ScriptHandler h = t->handlerArrays[HandlerArray()][i];
  // Still paused only when background running is on, which selects array 1 anyway; never
  // call ourselves again.
  if (h == ScriptPauseWhileInactive) h = t->handlerArrays[1][i];
  return h();
}

void RunnerInit() {
  CmdArgsInit();
  ScriptPauseHandler = ScriptPauseWhileInactive;
  ScriptLabelTextEval = ExprLabelText;
  ErrorSetScriptPositionSource(ScriptPosition);
  ObjectRecordReleaseSet(kObjectRecordTask, [](ObjectNode* node) {
    TaskContextFree(static_cast<TaskContext*>(node->record));
    node->record = nullptr;
  });
  CommandHandlerBind(93, TaskStartCommand);
  CommandHandlerBind(94, TaskEndCommand);
  CommandHandlerBind(95, TaskGetCommand);
}

void RunnerStateReset() {
  TaskCurrent = nullptr;
  TaskCurrentNode = nullptr;
  TaskCurrentInstruction = 0;
  TaskLastResult = 0;
  RunnerDebugCount = 0;
  RunnerDebugCorners = 0;
}
