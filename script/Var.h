// Variables: allocation of the element arrays, the assignment operators, the variable
// definitions, the element setters and the readers.
//
// Variable numbers below 1000 are system values (time, input counters, folders, call arguments,
// ...), answered by the Operand* readers of script/SysValue.cpp; numbers from 1000 are the
// game's own variables. Every variable is a VarRecord (script/ScriptData.h): an array of 0..8
// dimensions, row-major, whose elements are all int64, all doubles or all Shift-JIS texts. An
// element index outside a variable reads as 0, 0.0 or the empty text and makes a write do
// nothing.
//
// Element storage: ints and doubles are arrays of elementCount values; texts are elementCount
// pointers, each to a buffer of textCapacities[i] bytes holding a NUL-terminated text, or null
// for an element that still reads as the array's initial text (VarRecord::fill, one copy per
// array; null fill is the empty text). So a fresh text array allocates no buffer per element,
// whatever its initial text; an element gets its own buffer when it is first written. A text
// buffer grows to exactly length + 1 when a longer text is stored; capacities are 32-bit, so a
// text stays below 4 GiB.
//
// Memory budget: everything the module allocates for elements (arrays, text buffers, initial
// texts) counts against one total of kVarMemoryLimit bytes. An allocation that would pass it is
// refused before anything is allocated, with kErrMemory (fatal) and the old elements kept, so a
// definitions file or a script that asks for many arrays at the element limit ends with a report
// instead of exhausting the machine.
//
// Engine-wide state: VarAssignOpTable, filled once by VarModuleInit at start-up. The element
// arrays hang off VarRecords (written by the loaders' slots file, the definitions, the
// declaration and assignment commands and every command that answers into a variable); they
// are freed by VarRecordsRelease, which the loaders call before they drop the records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/ScriptData.h"

constexpr int64_t kVarElementLimit = 4000000;
constexpr uint32_t kVarWorkTextSize = 4096;  // work buffer of evaluated initial texts
// The most the variables' elements may hold together: 1 GiB (a 4,000,000-element array of
// numbers takes 32 MB, of texts 48 MB before its elements are written).
constexpr uint64_t kVarMemoryLimit = uint64_t{1} << 30;

// The budget in force (0: back to kVarMemoryLimit; harnesses that run many games lower it), and
// the bytes held now.
void VarMemoryLimitSet(uint64_t bytes);
uint64_t VarMemoryHeld();

// Start-up (after RunnerInit, before the command table loads): fills VarAssignOpTable, installs
// VarDefsApply and VarRecordsRelease into the loaders' seams (script/ScriptData.h), the setters
// into the task commands' and the graphics query's answer seams, clears the stored system values
// and binds the variable (script/CmdVar.h) and control-flow (script/Flow.h) commands. Safe to
// call again.
void VarModuleInit();

// The record of a variable number, or null outside 0..VarRecordCount-1.
inline VarRecord* VarRecordFind(int64_t variable) {
  if (!VarRecords || variable < 0 || variable >= static_cast<int64_t>(VarRecordCount))
    return nullptr;
  return &VarRecords[variable];
}

// Element count of a record's dimensions (1 without dimensions): each dimension must be at least
// 1 (else kErrArgArrayEmpty) and the product may not pass kVarElementLimit (else
// kErrArgArrayTooLarge); both are reported fatally and give -1.
int64_t VarElementCountCheck(const VarRecord* v);

// Give a variable its type, (re)allocate its elements for its current dimensions and fill every
// element with the value (texts: every element reads as the text). 0, or -1 after a report
// (kErrArgArrayTooLarge, kErrArgArrayEmpty, or kErrMemory for a failed allocation or one past
// the memory budget, all fatal); on failure the variable keeps its old elements.
int32_t VarAllocInt(int64_t variable, int64_t value);
int32_t VarAllocFloat(int64_t variable, double value);
// capacity: kept for callers; elements get buffers of their own when first written.
int32_t VarAllocString(int64_t variable, const char* text, uint32_t capacity);

// Frees the element arrays of every record and clears them (the loaders' release seam).
void VarRecordsRelease();

// The assignment operators = += -= *= /= %= &= |= ^= (codes 0..8) for int64 and double
// elements. An operator does nothing for an element index outside the variable or a variable of
// the other type. Integers wrap; /= and %= skip a zero divisor (INT64_MIN / -1 stays INT64_MIN,
// % -1 gives 0). Doubles: /= skips 0.0; %=, &=, |=, ^= truncate both operands to int64 (a value
// outside int64 becomes INT64_MIN), compute in integers and store the result as a double; %= is
// skipped when the truncated divisor is 0.
constexpr int kVarAssignOps = 9;
using VarAssignIntFn = void (*)(int64_t variable, int64_t element, int64_t value);
using VarAssignFloatFn = void (*)(int64_t variable, int64_t element, double value);
struct VarAssignOpTableRecord {
  VarAssignIntFn ints[kVarAssignOps];        // operator k on an int64 element
  VarAssignFloatFn doubles[kVarAssignOps];   // operator k + 9 on a double element
};
extern VarAssignOpTableRecord VarAssignOpTable;
void VarAssignOpTableInit();

// The operators on plain values (also used for call arguments): the result of a op= b.
inline int64_t VarOpInt(uint8_t op, int64_t a, int64_t b) {
  const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  switch (op) {
    case 0: return b;
    case 1: return static_cast<int64_t>(ua + ub);
    case 2: return static_cast<int64_t>(ua - ub);
    case 3: return static_cast<int64_t>(ua * ub);
    case 4:
      if (b == 0) return a;
      if (b == -1) return static_cast<int64_t>(0 - ua);
      return a / b;
    case 5:
      if (b == 0) return a;
      if (b == -1) return 0;
      return a % b;
    case 6: return a & b;
    case 7: return a | b;
    case 8: return a ^ b;
    default: return a;
  }
}
double VarOpFloat(uint8_t op, double a, double b);

// Applies the definitions of one script (scope 2 whose script number matches), or with -1 the
// global ones (scope 1 and 3). Text initial values are evaluated into a 4096-byte work buffer.
// 0, or -1 after a fatal report (kErrVarDefSlot, or an allocation error).
int32_t VarDefsApply(int32_t script);

// Re-creates, with their defined initial values, the variables whose definitions have the given
// scope byte (1: global) and whose class 1..4 has its bit (bit 0 = class 1) set in the mask of
// their type. 0, or -1 after a fatal report (kErrVarDefSlot, or an allocation error).
int32_t VarDefsReset(uint8_t scope, uint8_t intMask, uint8_t floatMask, uint8_t textMask);

// One-dimensional arrays (dimension count 1). VarResize1D gives the array `size` elements: kept
// elements keep their values, new ones read 0, 0.0 or the empty text; a size below 1 is
// kErrArgArrayEmpty and one above kVarElementLimit kErrArgArrayTooLarge, both checked before
// anything is allocated (the array is left as it was). VarInsert1D moves the elements from
// `index` up by one (the last is lost) and empties element `index`; VarDelete1D moves the
// elements above `index` down by one and empties the last. An index outside the array changes
// nothing. Each returns 0, or -1 for a variable that is not a one-dimensional array or after a
// report.
int32_t VarResize1D(int64_t variable, int64_t size);
int32_t VarInsert1D(int64_t variable, int64_t index);
int32_t VarDelete1D(int64_t variable, int64_t index);

// Evaluates a text expression into out (capacity bytes, NUL-terminated); returns the length or
// -1. VarDefsApply evaluates initial texts through it. Until the expression evaluator installs
// its text evaluator, the loaders' constant folder answers (literals and their joins).
using VarTextEvalFn = int32_t (*)(const uint8_t* expr, uint32_t length, char* out,
                                  uint32_t capacity);
extern VarTextEvalFn VarTextEvaluator;

// Element setters for command answers. Each returns 0, or -1 without effect for an element index
// outside the variable (no report) and after reporting kErrArgVarMismatch (fatal) for a variable of
// the wrong type: VarSetNumber and VarSetFloat need an int64 or double variable (a double stored
// into an int64 element is truncated toward zero), VarSetString and VarSetStringN a text variable.
int32_t VarSetNumber(int64_t variable, int64_t element, int64_t value);
int32_t VarSetFloat(int64_t variable, int64_t element, double value);
int32_t VarSetString(int64_t variable, int64_t element, const char* text);
int32_t VarSetStringN(int64_t variable, int64_t element, const char* text, size_t length);
// Appends a text to a text element (the += of texts). Same results as VarSetString.
int32_t VarAppendString(int64_t variable, int64_t element, const char* text);

// Readers. Numbers below 1000 go to the system values: the declared type of the number's record
// chooses the int64 or double reader (without a record, the reader of the call's own kind).
int64_t VarIntAt(int64_t variable, int64_t element);
double VarGetDouble(int64_t variable, int64_t element);
// A pointer to one text element (never null; the empty text when there is none). A system value
// below 1000 is regenerated first into a buffer that the next call may reuse.
const char* VarStringAt(int64_t variable, int64_t element);

// System-value readers (numbers below 1000; script/SysValue.cpp). I is the subscript.
int64_t OperandAsInt64(int64_t number, int64_t index);
double OperandAsDouble(int64_t number, int64_t index);
const char* OperandAsText(int64_t number, int64_t index);

// A double converted to int64 toward zero; NaN and values outside int64 give INT64_MIN.
int64_t VarDoubleToInt(double d);
