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
