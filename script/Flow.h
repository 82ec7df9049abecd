// Control flow: labels, jumps, calls and returns, IF blocks and loops.
//
// Compiled scripts carry no structured statements: IF, ELSE-IF and LOOP instructions hold the
// positions of their matching instructions (filled in by the compiler, checked at load), and
// every task keeps three stacks of up to 64 levels in its TaskContext (script/Task.h): IF
// records, call frames and loop records. Level 0 of each is allocated with the context; deeper
// levels on first use, and kept. A jump to a label nested d levels deep allocates the records
// below d, so the block commands that follow always find their record.
//
// A call made at depth d writes its return information into frame d and its arguments into
// frame d + 1, then the depth becomes d + 1: frame[depth] always holds the running routine's
// arguments, and after a return frame[depth] holds the values the callee returned. Arguments
// the call does not give (also every argument of a call that names only its label) are 0, 0.0
// or the empty text with their given-flag 0. The system values 53..66 read them
// (script/SysValue.cpp).
//
// Positions are instruction indices in the task's current script. Nesting beyond 63 levels
// reports kErrFlowNestTooDeep, a missing block or call level kErrFlowLevelMissing, a loop end
// without a loop kErrLoopEndUnmatched, an unknown label kErrLabelMissing; all fatal, the handler
// returns -1.
#pragma once

#include <cstdint>

#include "script/Task.h"

// The running task's state for the system values (null or 0 when no task runs).
CallFrame* FlowCallFrameCurrent();      // frame[call depth]
int64_t FlowLoopCounter();              // counter of the innermost loop, 0 outside loops
const TaskArgs* FlowTaskArgs();         // the task arguments of command 93

// Copies a text into argument or return entry k (1..16) of a frame's values, creating or
// enlarging its buffer; null empties it. 0, or -1 after kErrMemory.
int32_t CallArgStringCopy(TaskArgs* values, int32_t k, const char* text);

// ---- the record changes shared by the handlers and the runner's steps --------------------------

// The double count of an extra word, capped as FlowValueCounts caps it.
inline int FlowDoubleCount(uint16_t b) {
  const int n = (b & 7) * 4 + (b >> 14);
  return n > kTaskArgCount ? kTaskArgCount : n;
}

// The counts of a call's arguments or a return's values from the instruction's extra word b:
// ints (b & 255) >> 3, doubles (b & 7) * 4 + (b >> 14), texts (b >> 9) & 31, each capped at 16.
inline __attribute__((always_inline)) void FlowValueCounts(TaskArgs* v, uint16_t b) {
  const auto cap = [](int n) {
    return static_cast<uint8_t>(n > kTaskArgCount ? kTaskArgCount : n);
  };
  v->intCount = cap((b & 255) >> 3);
  v->doubleCount = static_cast<uint8_t>(FlowDoubleCount(b));
  v->textCount = cap((b >> 9) & 31);
}

// Int entries 1..intCount from values[k] where given[k] is non-zero, else 0 with flag 0.
inline __attribute__((always_inline)) void FlowIntValuesSet(TaskArgs* v, const int64_t* values, const uint8_t* given) {
  for (int k = 1; k <= v->intCount; ++k) {
    v->ints[k] = given[k] ? values[k] : 0;
    v->intGiven[k] = given[k] != 0;
  }
}

// A call made by instruction `at` at call depth d (frame d present): frame d gets the return
// information (the instruction after the call, the caller's script and line, the IF and loop
// depths) and the depth becomes d + 1. The caller then goes to the label.
inline __attribute__((always_inline)) void FlowCallEnter(TaskContext* t, uint32_t at) {
  const int32_t depth = t->callDepth;
  CallFrame* f = t->calls[depth];
  f->returnPc = at + 1;
  f->callerScript = t->script;
  f->callerLine = t->lines ? t->lines[at] : 0;
  f->ifDepth = static_cast<uint8_t>(t->ifDepth);
  f->loopDepth = static_cast<uint8_t>(t->loopDepth);
  t->callDepth = static_cast<int8_t>(depth + 1);
}

// A LOOP at instruction `at` whose end is `end` (loop record d present, d + 1 below the limit):
// record d gets the start (at + 1), the IF depth, the end, counter 1 and the limit, and the loop
// depth becomes d + 1. True when the limit is 0: the body is skipped (counter 0; the caller goes
// to the end, where the loop end closes the level).
inline bool FlowLoopEnter(TaskContext* t, uint32_t at, uint32_t end, int64_t limit) {
  const int32_t depth = t->loopDepth;
  LoopRecord* r = t->loops[depth];
  r->startPc = at + 1;
  r->ifDepth = static_cast<uint8_t>(t->ifDepth);
  r->endPc = end;
  r->counter = 1;
  r->limit = limit;
  t->loopDepth = static_cast<int8_t>(depth + 1);
  if (limit != 0) return false;
  r->counter = 0;
  return true;
}

// Handlers (no arguments; 0 goes on, -1 after an error or when the task ended).
int32_t CmdJump();      // 43
int32_t CmdCall();      // 44
int32_t CmdReturn();    // 77
int32_t CmdIf();        // 45
int32_t CmdElseIf();    // 11
int32_t CmdElse();      // 46
int32_t CmdIfLeave();   // 47
int32_t CmdIfRepeat();  // 48
int32_t CmdIfEnd();     // 49
int32_t CmdLoop();      // 56
int32_t CmdBreak();     // 57
int32_t CmdContinue();  // 58
int32_t CmdLoopEnd();   // 59

// Binds the handlers above (start-up, before the command table loads).
void FlowCommandsBind();
