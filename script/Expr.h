// Expression evaluator: runs a compiled expression (a byte run of postfix records) on the value
// stack and yields an int64, a double or a text.
//
// A record is an operation byte, a u16 payload length and the payload. ExprOpTable holds one
// handler per operation byte; ExprOpTableInit(1) fills it for running scripts, ExprOpTableInit(0)
// for label pre-resolution at load, where reading a variable is refused.
//
// Modes: 1 integer, 2 float, 3 text with integer arithmetic, 4 text with float arithmetic.
// Arithmetic is float when the mode is even and no subscript list is open, so subscripts are
// always integers. Integer arithmetic wraps (no signed overflow); a zero divisor gives 0;
// INT64_MIN / -1 gives INT64_MIN and x % -1 gives 0; a double that does not fit an int64 becomes
// INT64_MIN.
//
// Engine-wide state, written by every evaluation and reused (nothing is allocated after the
// first use of each string buffer): the stack of 1024 entries (entry 0 unused), 1023 string
// buffers of 4096 bytes numbered from 1 (allocated on first use, kept for the run), the subscript
// levels, the last subscript list and the last variable reference. Texts stay within 4095 bytes:
// a literal is cut at a character boundary, a longer join is a fatal error. Every record is
// checked against the run it sits in, so a hostile run never reads outside it. Main thread (or
// the frame-loop thread) only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ErrorCodes.h"
#include "script/ScriptData.h"

constexpr int kExprStackSize = 1024;       // entries 0..1023, entry 0 unused
constexpr int kExprStringBuffers = 1024;   // buffers 1..1023
constexpr uint32_t kExprTextCapacity = 4096;  // bytes of every text buffer, NUL included

// The evaluator's former names of its two internal codes (kErrExprMalformed and
// kErrExprTextTooLong of core/ErrorCodes.h), kept for the tests that still name them.
constexpr uint32_t kExprErrorMalformed = kErrExprMalformed;
constexpr uint32_t kExprErrorTextTooLong = kErrExprTextTooLong;

// The variable that the last evaluation named last: number, element index, prefix kind (0 none,
// 1 '`', 2 '#') and whether it was named as an assignment target ('v'). Reading system value 50
// or 52 with a reference to a game variable's element names that element: variable and element
// are the referenced ones and `through` keeps the system value (0 otherwise), so commands that
// answer into the last reference write into the referenced element, while an assignment still
// stores as the system value does.
struct ExprVarRef {
  int64_t variable;
  int64_t element;
  uint8_t prefix;
  uint8_t target;
  uint16_t through;
};
extern ExprVarRef ExprLastRef;

// The subscripts of the last closed subscript list (declarations read them as dimensions).
extern int64_t ExprSubscripts[kExprStackSize];
extern uint32_t ExprSubscriptCount;

// Set by the declaration commands while they evaluate: at subscript level 0 a variable is not
// read (and need not exist yet) and its subscript list is kept as dimensions.
extern uint8_t ExprDeclarationMode;
// Set by the load-mode handlers when an expression reads a variable.
extern uint8_t ExprVarSeen;

// Fills the operation table: mode 1 for running scripts, mode 0 for load time (variables are
// refused).
void ExprOpTableInit(int mode);

// Runs the records of a run in the given mode (text modes copy the resulting text to dest, a
// buffer of kExprTextCapacity bytes). 0, or -1 once a handler failed (after its report).
int32_t ExprRun(const uint8_t* expr, uint32_t length, int mode, char* dest);

// Entry points: the value the stack holds after the run, even when the run failed.
int64_t ExprEvalInt(const uint8_t* expr, uint32_t length);           // mode 1
int64_t ExprEvalIntFromFloat(const uint8_t* expr, uint32_t length);  // mode 2, truncated
double ExprEvalAsDouble(const uint8_t* expr, uint32_t length);       // mode 1, as double
double ExprEvalDouble(const uint8_t* expr, uint32_t length);         // mode 2
// Modes 3 and 4: the text (NUL-terminated) goes to dest (kExprTextCapacity bytes); returns its
// length. A numeric result leaves the empty text.
int32_t ExprEvalToBuffer(char* dest, const uint8_t* expr, uint32_t length);
int32_t ExprEvalToBufferFloat(char* dest, const uint8_t* expr, uint32_t length);

// Whether the last run failed (a handler reported an error).
extern uint8_t ExprLastFailed;
// The last reference, the subscripts and the mode bytes back to their start values
// (EngineReset).
void ExprStateReset();

// Pre-decoded integer runs (ScriptExprForm, made at load beside each descriptor).
// ExprFormMake decodes a run into its form (false, with kind 0, when it has none);
// ExprEvaluatorTableInit installs it as the loader's maker. ExprFormEvalInt computes a form as
// ExprEvalInt computes its run, with the same effects; false when the form is none or its
// variables are not game integer variables now (nothing changed: the caller runs the run).
bool ExprFormMake(const uint8_t* expr, uint32_t length, ScriptExprForm* out);
bool ExprFormEvalInt(const ScriptExprForm& form, int64_t* out);

// A run that is one plain variable record naming a declared game variable (1000 or above) only
// reads that variable, so a caller that wants just the variable it names need not run it. For
// such a run this sets ExprLastRef, ExprSubscriptCount and ExprLastFailed as running it would
// and returns true; for any other run it changes nothing and returns false.
bool ExprPlainGameVariable(const uint8_t* expr, uint32_t length);

// The evaluators by descriptor value type (0..15; null where a type has none), filled by
// ExprEvaluatorTableInit at start-up.
using ExprIntFn = int64_t (*)(const uint8_t* expr, uint32_t length);
using ExprDoubleFn = double (*)(const uint8_t* expr, uint32_t length);
using ExprTextFn = int32_t (*)(char* dest, const uint8_t* expr, uint32_t length);
constexpr int kExprValueTypes = 16;
struct ExprEvaluatorTableRecord {
  ExprIntFn ints[kExprValueTypes];
  ExprDoubleFn doubles[kExprValueTypes];
  ExprTextFn texts[kExprValueTypes];
};
extern ExprEvaluatorTableRecord ExprEvaluatorTable;
void ExprEvaluatorTableInit();

// A run's value through its pre-decoded form (null: none) when eval, the evaluator the caller
// would run it with, is ExprEvalInt and the form evaluates; false otherwise (the caller runs it).
inline bool ExprFormTry(ExprIntFn eval, const ScriptExprForm* form, int64_t* out) {
  return form && eval == ExprEvalInt && ExprFormEvalInt(*form, out);
}

// Label pre-resolution's text evaluator (installed into ScriptLabelTextEval): evaluates a run
// with the load-mode table; the text's length, or -1 when it reads a variable or fails.
int32_t ExprLabelText(const uint8_t* expr, uint32_t length, char* out, uint32_t capacity);

// Converts a double to int64 toward zero; NaN and values outside the range give INT64_MIN.
inline int64_t ExprDoubleToInt(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(d);
}
