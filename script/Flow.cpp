// Control flow: jumps, calls and returns, IF blocks and loops over the task's three stacks.
#include "script/Flow.h"

#include <cstring>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/ObjectTree.h"
#include "script/CmdArgs.h"
#include "script/CommandNumbers.h"
#include "script/Expr.h"
#include "script/Runner.h"
#include "script/ScriptData.h"

namespace {

// The label text of a jump whose name is computed at run time.
char gLabelText[kExprTextCapacity];

// Descriptor k (0-based) of the current instruction, or null when it has fewer.
const uint8_t* Descriptor(const TaskContext* t, uint32_t k) {
  uint32_t i = TaskCurrentInstruction;
  if (k >= t->argCounts[i]) return nullptr;
  return t->descriptors[i] + k * kArgDescriptorSize;
}

// Evaluates descriptor k (0-based, present) of the current instruction with the int64
// evaluator of its value type, through its pre-decoded form when it has one.
int64_t DescriptorInt(const TaskContext* t, uint32_t k) {
  const uint8_t* d = t->descriptors[TaskCurrentInstruction] + k * kArgDescriptorSize;
  ExprIntFn eval = ExprEvaluatorTable.ints[ArgDescValueType(d) % kExprValueTypes];
  if (!eval) eval = ExprEvalInt;
  int64_t value;
  const ScriptExprForm* form = t->exprForms ? &t->exprForms[TaskCurrentInstruction][k] : nullptr;
  if (ExprFormTry(eval, form, &value)) return value;
  return eval(t->expressions + ArgDescOffset(d), ArgDescLength(d));
}

// kErrFlowNestTooDeep: the nesting of 64 is reached (with the name of the command that nests).
int32_t NestingError(int32_t command) {
  ReportScriptErrorF(kErrFlowNestTooDeep, 1, CommandName(command));
  return -1;
}

// kErrFlowLevelMissing: the block or call level a command needs is missing.
int32_t LevelError(int32_t command, int32_t opener) {
  ReportScriptErrorF(kErrFlowLevelMissing, 1, CommandName(command), CommandName(command),
                     CommandName(opener));
  return -1;
}

int32_t LabelMissing(const char* name) {
  ReportScriptErrorF(kErrLabelMissing, 1, name);
  return -1;
}

// Moves the task to a position of a script, loading and entering the script when it changes.
int32_t GoTo(TaskContext* t, uint16_t script, uint32_t position, const char* label) {
  if (script != t->script && !TaskScriptEnter(t, script)) return LabelMissing(label);
  t->pc = position;
  return 0;
}

// The levels count of the block commands (keyword 0, default 1).
int64_t Levels(int32_t command, bool* ok) {
  *ok = (CmdDecodeArgs(command) & 0xFF) == 0;
  return CmdArgInt(0, 1);
}

// Argument values of a call or return from keywords: ints from intBase + k - 1, doubles (raw,
// evaluated as doubles) from doubleBase + k - 1, texts from textBase + k - 1. Missing ones are
// 0, 0.0 or the empty text with their flag 0.
int32_t ValuesFromKeywords(const TaskContext* t, TaskArgs* v, int32_t intBase,
                           int32_t doubleBase, int32_t textBase) {
  // The loader caps the counts at 16; FlowValueCounts keeps inside the entries whatever they hold.
  FlowValueCounts(v, t->extraWords[TaskCurrentInstruction]);
  int64_t ints[kTaskArgCount + 1];
  uint8_t given[kTaskArgCount + 1];
  // Each value by its own evaluator, whether the table declares the keyword a number or raw.
  for (int k = 1; k <= v->intCount; ++k) {
    uint32_t s = CmdArgSlotOf(intBase + k - 1);
    ints[k] = CmdSlotInt(s);
    if (s && CmdArgSlots[s].raw && ExprLastFailed) return -1;
    given[k] = s != 0;
  }
  FlowIntValuesSet(v, ints, given);
  for (int k = 1; k <= v->doubleCount; ++k) {
    uint32_t s = CmdArgSlotOf(doubleBase + k - 1);
    // Float arithmetic (value type 2's evaluator) whatever the descriptor's value type.
    v->doubles[k] = CmdSlotDouble(s, 2);
    if (s && ExprLastFailed) return -1;
    v->doubleGiven[k] = s != 0;
  }
  for (int k = 1; k <= v->textCount; ++k) {
    uint32_t s = CmdArgSlotOf(textBase + k - 1);
    if (CallArgStringCopy(v, k, s ? CmdArgSlots[s].text : nullptr) != 0) return -1;
    v->textGiven[k] = s != 0;
  }
  return 0;
}

}  // namespace

// ---- state for the system values --------------------------------------------------------------

CallFrame* FlowCallFrameCurrent() {
  TaskContext* t = TaskCurrent;
  if (!t || t->callDepth < 0 || t->callDepth >= kTaskLevels) return nullptr;
  return t->calls[t->callDepth];
}

int64_t FlowLoopCounter() {
  TaskContext* t = TaskCurrent;
  if (!t || t->loopDepth <= 0 || t->loopDepth > kTaskLevels || !t->loops[t->loopDepth - 1])
    return 0;
  return t->loops[t->loopDepth - 1]->counter;
}

const TaskArgs* FlowTaskArgs() { return TaskCurrent ? &TaskCurrent->taskArgs : nullptr; }

int32_t CallArgStringCopy(TaskArgs* values, int32_t k, const char* text) {
  if (k < 0 || k > kTaskArgCount) return -1;
  if (!text && !values->texts[k]) return 0;  // already empty
  return TaskArgTextSet(&values->texts[k], &values->textCapacity[k], text,
                        text ? std::strlen(text) : 0)
             ? 0
             : -1;
}

// ---- jump, call, return ------------------------------------------------------------------------

int32_t CmdJump() {
  TaskContext* t = TaskCurrent;
  const uint8_t* d = Descriptor(t, 0);
  if (!d) return LabelMissing("");
  uint32_t field = ArgDescLength(d);
  int32_t index;
  const char* name = gLabelText;
  if (field >= kJumpLabelResolved) {
    index = static_cast<int32_t>(field & 0x0FFFFFFFu);
    if (static_cast<uint32_t>(index) >= LabelTable.count) return LabelMissing("");
    name = LabelTable.labels[index].name;
  } else {
    ExprTextFn eval = ExprEvaluatorTable.texts[ArgDescValueType(d) % kExprValueTypes];
    if (!eval) eval = ExprEvalToBuffer;
    gLabelText[0] = '\0';
    eval(gLabelText, t->expressions + ArgDescOffset(d), field);
    if (ExprLastFailed) return -1;
    index = LabelFind(gLabelText);
    if (index < 0) return LabelMissing(gLabelText);
  }
  const LabelRecord& l = LabelTable.labels[index];
  int32_t ifDepth = l.ifDepth, loopDepth = l.loopDepth;
  if (t->callDepth > 0) {
    const CallFrame* base = t->calls[t->callDepth - 1];
    ifDepth += base->ifDepth;
    loopDepth += base->loopDepth;
  }
  if (ifDepth >= kTaskLevels) return NestingError(kCmdIf);
  if (loopDepth >= kTaskLevels) return NestingError(kCmdLoop);
  // The records of the levels the label stands in may never have been used.
  for (int32_t k = 0; k < ifDepth; ++k)
    if (!TaskIfLevelEnsure(t, k)) return -1;
  for (int32_t k = 0; k < loopDepth; ++k)
    if (!TaskLoopLevelEnsure(t, k)) return -1;
  t->ifDepth = static_cast<int8_t>(ifDepth);
  t->loopDepth = static_cast<int8_t>(loopDepth);
  return GoTo(t, l.script, l.position, name);
}

int32_t CmdCall() {
  TaskContext* t = TaskCurrent;
  if ((CmdDecodeCallArgs(kCmdCall) & 0xFF) != 0) return -1;
  int32_t depth = t->callDepth;
  if (depth + 1 >= kTaskLevels) return NestingError(kCmdCall);
  if (!TaskCallLevelEnsure(t, depth) || !TaskCallLevelEnsure(t, depth + 1)) return -1;
  if (ValuesFromKeywords(t, &t->calls[depth + 1]->args, 1, 17, 33) != 0) return -1;

  // The label: pre-resolved at load (index in the keyword-0 descriptor's second word), else
  // the decoded text.
  int32_t index = -1;
  const char* name = CmdArgText(0);
  uint32_t s = CmdArgSlotOf(0);
  if (s) {
    uint16_t resolved = ArgDescWord2(t->descriptors[TaskCurrentInstruction] +
                                     (s - 1) * kArgDescriptorSize);
    if (resolved != 0 && resolved < LabelTable.count)
      index = resolved;
    else if (name)
      index = LabelFind(name);
  }
  if (index < 0) return LabelMissing(name ? name : "");
  const LabelRecord& l = LabelTable.labels[index];

  FlowCallEnter(t, TaskCurrentInstruction);
  return GoTo(t, l.script, l.position, l.name);
}

int32_t CmdReturn() {
  TaskContext* t = TaskCurrent;
  if ((CmdDecodeArgs(kCmdReturn) & 0xFF) != 0) return -1;
  int32_t depth = t->callDepth;
  if (depth <= 0) {
    if (t->system) return LevelError(kCmdReturn, kCmdCall);
    // Returning from a task's outermost level ends the task (freed when the next pass begins).
    if (TaskCurrentNode) {
      NodeUnlink(TaskCurrentNode);
      TaskEndedAdd(TaskCurrentNode);
    }
    return -1;
  }
  CallFrame* f = t->calls[depth - 1];
  if (ValuesFromKeywords(t, &f->results, 0, 16, 32) != 0) return -1;
  t->callDepth = static_cast<int8_t>(depth - 1);
  if (f->callerScript != t->script && !TaskScriptEnter(t, f->callerScript)) {
    ReportScriptErrorF(kErrLabelMissing, 1, ScriptName(f->callerScript));
    return -1;
  }
  t->pc = f->returnPc;
  return 0;
}

// ---- IF blocks ---------------------------------------------------------------------------------

int32_t CmdIf() {
  TaskContext* t = TaskCurrent;
  int32_t depth = t->ifDepth;
  if (depth + 1 >= kTaskLevels) return NestingError(kCmdIf);
  if (!TaskIfLevelEnsure(t, depth)) return -1;
  const uint8_t* condition = Descriptor(t, 0);
  const uint8_t* falseAt = Descriptor(t, 1);
  const uint8_t* endAt = Descriptor(t, 2);
  if (!condition || !falseAt || !endAt) return LevelError(kCmdIf, kCmdIf);
  IfRecord* r = t->ifs[depth];
  r->loopDepth = static_cast<uint8_t>(t->loopDepth);
  r->ifPc = TaskCurrentInstruction;
  r->endPc = ArgDescLength(endAt);
  t->ifDepth = static_cast<int8_t>(depth + 1);
  int64_t value = DescriptorInt(t, 0);
  if (ExprLastFailed) return -1;
  if (value == 0) t->pc = ArgDescLength(falseAt) != 0 ? ArgDescLength(falseAt) : r->endPc;
  return 0;
}

int32_t CmdElseIf() {
  TaskContext* t = TaskCurrent;
  if (t->ifDepth <= 0) return LevelError(kCmdElseIf, kCmdIf);
  const uint8_t* condition = Descriptor(t, 0);
  if (!condition) return 0;
  const uint8_t* falseAt = Descriptor(t, 1);
  int64_t value = DescriptorInt(t, 0);
  if (ExprLastFailed) return -1;
  if (value == 0) {
    uint32_t target = falseAt ? ArgDescLength(falseAt) : 0;
    t->pc = target != 0 ? target : t->ifs[t->ifDepth - 1]->endPc;
  }
  return 0;
}

int32_t CmdElse() {
  TaskContext* t = TaskCurrent;
  if (t->ifDepth <= 0) return LevelError(kCmdElse, kCmdIf);
  t->pc = t->ifs[t->ifDepth - 1]->endPc;
  return 0;
}

int32_t CmdIfLeave() {
  TaskContext* t = TaskCurrent;
  bool ok;
  int64_t n = Levels(kCmdIfLeave, &ok);
  if (!ok) return -1;
  if (n < 1) return 0;
  if (n > t->ifDepth) return LevelError(kCmdIfLeave, kCmdIf);
  int32_t d = static_cast<int32_t>(t->ifDepth - n + 1);
  const IfRecord* r = t->ifs[d - 1];
  t->ifDepth = static_cast<int8_t>(d);
  t->pc = r->endPc;
  t->loopDepth = static_cast<int8_t>(r->loopDepth);
  return 0;
}

int32_t CmdIfRepeat() {
  TaskContext* t = TaskCurrent;
  bool ok;
  int64_t n = Levels(kCmdIfRepeat, &ok);
  if (!ok) return -1;
  if (n < 1) return 0;
  if (n > t->ifDepth) return LevelError(kCmdIfRepeat, kCmdIf);
  int32_t d = static_cast<int32_t>(t->ifDepth - n + 1);
  const IfRecord* r = t->ifs[d - 1];
  t->pc = r->ifPc;
  t->loopDepth = static_cast<int8_t>(r->loopDepth);
  t->ifDepth = static_cast<int8_t>(d - 1);
  return 0;
}

int32_t CmdIfEnd() {
  TaskContext* t = TaskCurrent;
  if (t->ifDepth <= 0) return LevelError(kCmdIfEnd, kCmdIf);
  t->ifDepth = static_cast<int8_t>(t->ifDepth - 1);
  t->ifs[t->ifDepth]->endPc = 0;
  return 0;
}

// ---- loops -------------------------------------------------------------------------------------

int32_t CmdLoop() {
  TaskContext* t = TaskCurrent;
  if ((CmdDecodeArgs(kCmdLoop) & 0xFF) != 0) return -1;
  int32_t depth = t->loopDepth;
  if (depth + 1 >= kTaskLevels) return NestingError(kCmdLoop);
  if (!TaskLoopLevelEnsure(t, depth)) return -1;
  const uint8_t* endAt = Descriptor(t, 1);
  if (CmdArgCount < 1 || !endAt) return LevelError(kCmdLoop, kCmdLoop);
  const uint32_t end = ArgDescLength(endAt);
  // The limit by the int64 evaluator of its value type, declared a number or raw.
  const int64_t limit = CmdSlotInt(1);
  if (CmdArgSlots[1].raw && ExprLastFailed) return -1;
  if (FlowLoopEnter(t, TaskCurrentInstruction, end, limit)) t->pc = end;
  return 0;
}

int32_t CmdLoopEnd() {
  TaskContext* t = TaskCurrent;
  if (t->loopDepth <= 0) {
    ReportScriptError(kErrLoopEndUnmatched, 1);
    return -1;
  }
  LoopRecord* r = t->loops[t->loopDepth - 1];
  if (r->limit != -1 && r->counter >= r->limit) {
    t->loopDepth = static_cast<int8_t>(t->loopDepth - 1);
    r->counter = 0;
    r->limit = 0;
    r->startPc = 0;
    return 0;
  }
  r->counter = static_cast<int64_t>(static_cast<uint64_t>(r->counter) + 1);
  t->pc = r->startPc;
  t->ifDepth = static_cast<int8_t>(r->ifDepth);
  return 0;
}

namespace {

// BREAK and CONTINUE: go to the loop end of the level n up; BREAK also closes that level.
int32_t LoopExit(int32_t command, bool close) {
  TaskContext* t = TaskCurrent;
  bool ok;
  int64_t n = Levels(command, &ok);
  if (!ok) return -1;
  if (n < 1) return 0;
  if (n > t->loopDepth) return LevelError(command, kCmdLoop);
  int32_t d = static_cast<int32_t>(t->loopDepth - n + 1);
  LoopRecord* r = t->loops[d - 1];
  t->loopDepth = static_cast<int8_t>(d);
  t->pc = r->endPc;
  t->ifDepth = static_cast<int8_t>(r->ifDepth);
  if (close) {
    r->counter = 0;
    r->limit = 0;
  }
  return 0;
}

}  // namespace

int32_t CmdBreak() { return LoopExit(kCmdBreak, true); }
int32_t CmdContinue() { return LoopExit(kCmdContinue, false); }

void FlowCommandsBind() {
  CommandHandlerBind(kCmdJump, CmdJump);
  CommandHandlerBind(kCmdCall, CmdCall);
  CommandHandlerBind(kCmdReturn, CmdReturn);
  CommandHandlerBind(kCmdIf, CmdIf);
  CommandHandlerBind(kCmdElseIf, CmdElseIf);
  CommandHandlerBind(kCmdElse, CmdElse);
  CommandHandlerBind(kCmdIfLeave, CmdIfLeave);
  CommandHandlerBind(kCmdIfRepeat, CmdIfRepeat);
  CommandHandlerBind(kCmdIfEnd, CmdIfEnd);
  CommandHandlerBind(kCmdLoop, CmdLoop);
  CommandHandlerBind(kCmdBreak, CmdBreak);
  CommandHandlerBind(kCmdContinue, CmdContinue);
  CommandHandlerBind(kCmdLoopEnd, CmdLoopEnd);
}
