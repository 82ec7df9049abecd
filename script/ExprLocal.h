// Inside the script module: the integer arithmetic of the evaluator and the evaluation of a
// pre-decoded run, inline for the evaluator's entry points and the runner's direct path.
#pragma once

#include <cstdint>

#include "script/Expr.h"
#include "script/ScriptData.h"

// True while the operation table holds the run-mode handlers (false at load, where reading a
// variable is refused).
extern bool ExprRunMode;

// Integer arithmetic of the binary operations on two numbers: wrapping, a zero divisor gives 0,
// INT64_MIN / -1 gives INT64_MIN and x % -1 gives 0; comparisons and logic give 1 or 0.
template <int kOp>
inline int64_t IntBinary(int64_t a, int64_t b) {
  const auto u = [](int64_t v) { return static_cast<uint64_t>(v); };
  switch (kOp) {
    case '+': return static_cast<int64_t>(u(a) + u(b));
    case '-': return static_cast<int64_t>(u(a) - u(b));
    case '*': return static_cast<int64_t>(u(a) * u(b));
    case '/': return b == 0 ? 0 : b == -1 ? static_cast<int64_t>(0 - u(a)) : a / b;
    case '%': return b == 0 || b == -1 ? 0 : a % b;
    case 'A': return a & b;
    case 'O': return a | b;
    case '^': return a ^ b;
    case '&': return a != 0 && b != 0;
    case '|': return a != 0 || b != 0;
    case '=': return a == b;
    case '!': return a != b;
    case '>': return a > b;
    case '<': return a < b;
    case 'Z': return a >= b;
    default: return a <= b;  // 'S'
  }
}

// The integer operation of an operation byte; false for bytes that are not binary operations.
inline bool ShortBinary(uint8_t op, int64_t a, int64_t b, int64_t* out) {
  switch (op) {
    case '+': *out = IntBinary<'+'>(a, b); return true;
    case '-': *out = IntBinary<'-'>(a, b); return true;
    case '*': *out = IntBinary<'*'>(a, b); return true;
    case '/': *out = IntBinary<'/'>(a, b); return true;
    case '%': *out = IntBinary<'%'>(a, b); return true;
    case 'A': *out = IntBinary<'A'>(a, b); return true;
    case 'O': *out = IntBinary<'O'>(a, b); return true;
    case '^': *out = IntBinary<'^'>(a, b); return true;
    case '&': *out = IntBinary<'&'>(a, b); return true;
    case '|': *out = IntBinary<'|'>(a, b); return true;
    case '=': *out = IntBinary<'='>(a, b); return true;
    case '!': *out = IntBinary<'!'>(a, b); return true;
    case '>': *out = IntBinary<'>'>(a, b); return true;
    case '<': *out = IntBinary<'<'>(a, b); return true;
    case 'Z': *out = IntBinary<'Z'>(a, b); return true;
    case 'S': *out = IntBinary<'S'>(a, b); return true;
    default: return false;
  }
}

// Element 0 of an integer variable record, or false.
inline __attribute__((always_inline)) bool IntRecordValue(const VarRecord& r, int64_t* out) {
  if (r.type != 1 || !r.ints || r.elementCount < 1) return false;
  *out = r.ints[0];
  return true;
}

// Element 0 of a game integer variable, or false.
inline bool IntVariable(uint16_t v, int64_t* out) {
  if (!VarRecords || v >= VarRecordCount) return false;
  return IntRecordValue(VarRecords[v], out);
}

// A form's value with the effects of running its run, its variables read through
// read(v, &value) (false: the form does not stand for the run now).
template <class Read>
inline __attribute__((always_inline)) bool FormValue(const ScriptExprForm& f, Read read,
                                                     int64_t* out) {
  int64_t a = f.literal;
  if (f.varA != 0 && !read(f.varA, &a)) return false;
  uint16_t last = f.varA;
  int64_t r = a;
  if (f.op != 0) {
    int64_t b = f.literal;
    if (f.varB != 0) {
      if (!read(f.varB, &b)) return false;
      last = f.varB;
    }
    if (!ShortBinary(f.op, a, b, &r)) return false;
    if (f.op2 != 0 && !ShortBinary(f.op2, r, f.literal2, &r)) return false;
  }
  // The value stack is left alone: every run starts from a fresh one.
  ExprSubscriptCount = 0;
  ExprLastRef = ExprVarRef{last, 0, 0, 0};
  ExprLastFailed = 0;
  *out = r;
  return true;
}

// A form's value with the effects of running its run (ExprFormEvalInt).
inline bool FormEval(const ScriptExprForm& f, int64_t* out) {
  if (f.kind == 0 || !ExprRunMode || ExprDeclarationMode) return false;
  return FormValue(f, IntVariable, out);
}
