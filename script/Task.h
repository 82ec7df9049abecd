// Script tasks: the records a task carries, the task tree's nodes, the task commands (93, 94,
// 95) and the task state text.
//
// Every task is a leaf node of the task tree (ObjectTrees[kObjectTreeTasks]) whose record is a
// TaskContext: where the task stands in its script, its waits, and its three stacks of up to 64
// levels (IF blocks, calls, loops). Level 0 of each stack is allocated with the context, deeper
// levels on first use; records are kept once allocated. The tree's root carries no context and
// is never run itself. "SYSTEM" stands below the root with ordering key 100 and cannot end.
//
// A task that ends (command 94) is unlinked from the tree at once; its node and context stay
// allocated until the next pass over the root begins, so the runner and handlers that still
// hold them never see freed memory. The release function frees each context with its records
// and text buffers.
//
// The task state text is the whole control state as letters: it round-trips through a string
// variable (command 95 keyword 19 writes it, command 93 keyword 35 restores it). Restoring
// parses and checks the whole text before it changes anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/ScriptData.h"

struct ObjectNode;

constexpr int kTaskLevels = 64;    // levels of each of the three stacks
constexpr int kTaskArgCount = 16;  // arguments 1..16 of each kind (entry 0 unused)

// One IF level: loop depth at the IF, position of the IF instruction, position of the block's
// end instruction.
struct IfRecord {
  uint8_t loopDepth;
  uint32_t ifPc;
  uint32_t endPc;
};

// One loop level: IF depth at the LOOP, the instruction after the LOOP, the loop-end
// instruction, the counter and the limit (-1 = endless).
struct LoopRecord {
  uint8_t ifDepth;
  uint32_t startPc;
  uint32_t endPc;
  int64_t counter;
  int64_t limit;
};

// Arguments or return values of one routine: int64, double and text entries 1..16 (entry 0 is
// not used), a count per kind and a given-flag per entry. Texts are owned heap buffers of the
// recorded capacity (null until first use).
struct TaskArgs {
  int64_t ints[kTaskArgCount + 1];
  double doubles[kTaskArgCount + 1];
  char* texts[kTaskArgCount + 1];
  uint32_t textCapacity[kTaskArgCount + 1];
  uint8_t intCount, doubleCount, textCount;
  uint8_t intGiven[kTaskArgCount + 1];
  uint8_t doubleGiven[kTaskArgCount + 1];
  uint8_t textGiven[kTaskArgCount + 1];
};

// One call level k: the return information of the call made at level k, the arguments that the
// routine running at level k received, and the values returned by the call made at level k.
struct CallFrame {
  uint8_t ifDepth;
  uint8_t loopDepth;
  uint32_t returnPc;
  uint16_t callerScript;
  uint32_t callerLine;
  TaskArgs args;
  TaskArgs results;
};

struct TaskContext {
  uint64_t lastRunFrame;  // EngineRun.TaskPassCounter value of the task's last turn
  uint8_t system;         // 1 on "SYSTEM"
  uint8_t waiting;        // waits for its message window; no instruction runs meanwhile
  uint32_t blockValue1;   // set by the message-block end command; the state text keeps it
  uint32_t blockValue2;
  uint8_t active;
  uint8_t enabled;
  uint32_t frameWait;  // frames still to wait (read as signed: <= 0 is none)
  uint32_t timeWait;   // deadline on the millisecond clock; 0 = none
  uint32_t pc;         // next instruction
  // Per-script pointers copied from the current script's ScriptRecord (TaskScriptSet).
  ScriptHandler* const* handlerArrays;  // the record's pair of handler arrays
  uint16_t* extraWords;
  uint8_t* argCounts;
  uint8_t** descriptors;
  const ScriptExprForm* const* exprForms;  // per instruction; null: evaluate every run
  const ScriptStep* steps;                 // per instruction; null: the runner calls every handler
  uint8_t* expressions;
  uint32_t* lines;
  const uint8_t* commands;    // command byte of each instruction
  uint32_t instructionCount;  // the runner stops a task whose pc leaves the script
  uint32_t expressionSize;    // bytes of the expression area
  uint16_t script;
  int8_t ifDepth;
  IfRecord* ifs[kTaskLevels];
  int8_t callDepth;
  CallFrame* calls[kTaskLevels];
  int8_t loopDepth;
  LoopRecord* loops[kTaskLevels];
  TaskArgs taskArgs;  // set by command 93
};

// Creates a zero-filled context with its level-0 records, active and enabled set, and attaches
// it to node (record kind kObjectRecordTask). Null for a null node, or after kErrMemory.
TaskContext* TaskContextAttach(ObjectNode* node);
// The context a node carries, or null.
TaskContext* TaskContextOf(const ObjectNode* node);
// Frees a context with its records and text buffers (the task tree's release function).
void TaskContextFree(TaskContext* ctx);

// Points a context at a loaded script: copies its per-script pointers and sets the script
// number. False when the script is not loaded (the context is left unchanged). Inline: the
// runner's call and return steps enter other scripts through it.
inline bool TaskScriptSet(TaskContext* t, int32_t script) {
  if (!t || script < 0 || static_cast<uint32_t>(script) >= ScriptCount || !ScriptCache[script])
    return false;
  const ScriptRecord* s = ScriptCache[script];
  t->handlerArrays = s->handlerArrays;
  t->extraWords = s->extraWords;
  t->argCounts = s->argCounts;
  t->descriptors = s->descriptors;
  t->exprForms = s->exprForms;
  t->steps = s->steps;
  t->expressions = s->expressions;
  t->lines = s->lines;
  t->commands = s->commands;
  t->instructionCount = s->instructionCount;
  t->expressionSize = s->expressionSize;
  t->script = static_cast<uint16_t>(script);
  return true;
}
// Loads a script when needed (ScriptFileLoad) and points the context at it; false when it
// cannot be loaded.
bool TaskScriptEnter(TaskContext* ctx, int32_t script);

// Sets a time wait of ms milliseconds from now: the deadline wraps with the 32-bit clock and a
// deadline of 0 (which means no wait) is stored as 1.
inline void TaskTimeWaitSet(TaskContext* ctx, uint32_t now, uint32_t ms) {
  const uint32_t deadline = now + ms;
  ctx->timeWait = deadline ? deadline : 1;
}

// Allocates the record of a level when missing; false after kErrMemory (or a level out of range).
bool TaskIfLevelEnsure(TaskContext* ctx, int level);
bool TaskCallLevelEnsure(TaskContext* ctx, int level);
bool TaskLoopLevelEnsure(TaskContext* ctx, int level);

// Copies text (null: empty) into an owned argument buffer, growing it when needed. False after
// kErrMemory (the buffer keeps its old text).
bool TaskArgTextSet(char** buffer, uint32_t* capacity, const char* text, size_t length);

// Tasks that command 94 ended are unlinked at once and freed by TaskEndedFree, which the
// runner calls at the start of every pass over the root (no handler runs then, and no walk
// holds them). TaskEndedFree also clears TaskCurrent and TaskCurrentNode when they name a freed
// task.
void TaskEndedAdd(ObjectNode* node);
void TaskEndedFree();
// Whether a node stands in its parent's child list (an ended task does not).
bool TaskIsLinked(const ObjectNode* node);

// Creates the task tree's root when missing and the "SYSTEM" task (ordering key 100, system
// byte 1) below it, and points "SYSTEM" at ScriptSystemStart (script, pc, IF and loop depth)
// when it was found. Returns the "SYSTEM" node, or null after a report.
ObjectNode* TaskSystemStart();

// ---- the task state text -----------------------------------------------------------------

// The longest text TaskStateEncode writes: the 8 marker bytes, 64 levels of each stack, the
// tail and a script name of at most kTaskStateNameMax bytes, plus the NUL.
constexpr size_t kTaskStateNameMax = 262;
constexpr size_t kTaskStateTextMax =
    8 + 2 + 64 * 18 + 2 + 64 * 20 + 2 + 64 * 34 + 24 + kTaskStateNameMax + 1;

// Writes the state text of ctx (NUL-terminated) into buffer of the given capacity; its length,
// or -1 for a null argument or a buffer that is too small.
int32_t TaskStateEncode(char* buffer, size_t capacity, const TaskContext* ctx);
// Reads a state text into ctx. The whole text is checked first (marker, letters, depths below
// 64, the depth byte inside every IF record, call frame and loop record no deeper than the
// matching depth of the text, call frames' scripts in the script list, the script name in the
// script list, records allocatable); on any fault the error is reported
// (kErrTaskStateMalformed, kErrSaveScriptUnknown for an unknown script, kErrMemory), ctx is
// unchanged and the result is -1. Returns 1 when restored (the script is loaded and ctx points
// at it), -1 for a null argument.
int32_t TaskStateRestore(const char* text, TaskContext* ctx);

// ---- the task commands ---------------------------------------------------------------------

// Command 93. With a label the task starts afresh there: call depth 0, the label's IF and loop
// depths, its task arguments cleared. A state text (keyword 35) is checked before the command
// changes anything and applied last.
int32_t TaskStartCommand();
int32_t TaskEndCommand();    // command 94
int32_t TaskGetCommand();    // command 95
