// Control flow: labels, jumps, calls and returns, IF blocks and loops.
//
// Compiled scripts carry no structured statements: IF, ELSE-IF and LOOP instructions hold the
// positions of their matching instructions (filled in by the compiler), and every task keeps
// three stacks of up to 64 levels in its TaskContext: IF records, call frames and loop records.
// Level 0 of each is allocated with the context; deeper levels on first use, and kept.
//
// A call made at depth d writes its return information into frame d and its arguments into
// frame d + 1, then the depth becomes d + 1: frame[depth] always holds the running routine's
// arguments, and after a return frame[depth] holds the values the callee returned. The system
// values 53..66 read them (script/SysValue.cpp).
//
// Positions are instruction indices in the task's current script.
#pragma once

#include <cstdint>

constexpr int kFlowLevels = 64;     // IF, call and loop levels per task
constexpr int kCallValueSlots = 17;  // entries 1..16 used (0 reads as missing)

struct IfRecord {
  uint8_t loopDepth;  // loop depth at the IF
  uint32_t ifPosition;
  uint32_t endPosition;  // the block's end instruction
};

struct LoopRecord {
  uint8_t ifDepth;  // IF depth at the LOOP
  uint32_t startPosition;  // the instruction after the LOOP
  uint32_t endPosition;    // the loop-end instruction
  int64_t counter;
  int64_t limit;  // -1: endless
};

// Arguments or return values of one call: per kind 16 values (indices 1..16), a count and a
// given-flag per entry. Texts are owned buffers that grow as needed (null: empty).
struct CallValues {
  int64_t ints[kCallValueSlots];
  double doubles[kCallValueSlots];
  char* texts[kCallValueSlots];
  uint32_t textCapacities[kCallValueSlots];
  uint8_t intCount, doubleCount, textCount;
  uint8_t intGiven[kCallValueSlots], doubleGiven[kCallValueSlots], textGiven[kCallValueSlots];
};

struct CallFrame {
  // Return information of the call made at this level.
  uint8_t ifDepth;
  uint8_t loopDepth;
  uint32_t returnPosition;  // the instruction after the call
  uint16_t callerScript;
  uint32_t callerLine;
  CallValues args;     // received by the routine that runs at this level
  CallValues returns;  // returned to the call made at this level
};

// Copies a text into a frame's text entry, creating or enlarging its buffer; null empties it.
// 0, or -1 after reporting 100010.
int32_t CallArgStringCopy(CallValues* values, int32_t index, const char* text);
// Frees the text buffers of a frame (the task's release).
void CallFrameFree(CallFrame* frame);

// The running task's state for the system values (null or 0 when no task runs).
CallFrame* FlowCallFrameCurrent();     // frame[call depth]
int64_t FlowLoopCounter();             // counter of the innermost loop, 0 outside loops
int64_t FlowTaskArgInt(int64_t index);  // task arguments 1..16 of command 93
double FlowTaskArgDouble(int64_t index);
const char* FlowTaskArgText(int64_t index);

// Binds the handlers of commands 11, 43..49, 56..59 and 77 (start-up, before the command table
// loads).
void FlowCommandsBind();
