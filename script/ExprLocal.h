// Inside the script module: the integer arithmetic of the evaluator and the evaluation of a
// pre-decoded run, inline for the evaluator's entry points and the runner's direct path.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "script/Expr.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "script/Var.h"

// True while the operation table holds the run-mode handlers (false at load, where reading a
// variable is refused).
extern bool ExprRunMode;

// Integer arithmetic of the binary operations on two numbers: wrapping, a zero divisor gives 0,
// INT64_MIN / -1 gives INT64_MIN and x % -1 gives 0; comparisons and logic give 1 or 0.
template <int kOp>
inline __attribute__((always_inline)) int64_t IntBinary(int64_t a, int64_t b) {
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
inline __attribute__((always_inline)) bool ShortBinary(uint8_t op, int64_t a, int64_t b,
                                                     int64_t* out) {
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

// Element 0 of variable v of the given records as an integer, or false.
inline __attribute__((always_inline)) bool FormVariable(const VarRecord* records, uint32_t count,
                                                        uint16_t v, int64_t* out) {
  return v < count && IntRecordValue(records[v], out);
}

// Element s of variable v as an element read ('V' v, the subscript, ')') gives it in integer
// arithmetic: v is an integer variable of one dimension and s inside it; a game variable's
// element is read in place, a call value's through its reader. False for every other case (the
// full path then reads it or reports).
// The arguments (false) or returned values (true) of the running task's current call level, or
// null when there is none (the call values' readers then answer 0).
inline __attribute__((always_inline)) const TaskArgs* FormCallValues(bool returns) {
  const TaskContext* t = TaskCurrent;
  if (!t || t->callDepth < 0 || t->callDepth >= kTaskLevels || !t->calls[t->callDepth])
    return nullptr;
  const CallFrame* f = t->calls[t->callDepth];
  return returns ? &f->results : &f->args;
}

// Double entry `index` of a call's arguments (54) or returned values (61) as the reader answers
// it: 0.0 past the count or without a call level.
inline __attribute__((always_inline)) double FormCallDouble(uint16_t v, uint32_t index) {
  const TaskArgs* c = FormCallValues(v == 61);
  return c && index <= static_cast<uint32_t>(kTaskArgCount) && index <= c->doubleCount
             ? c->doubles[index]
             : 0.0;
}

// A call's double argument or returned value (54, 61) read in integer arithmetic (toward zero),
// as FormElement reads it; false for every other variable that is not an integer one.
inline bool FormCallDoubleAsInt(const VarRecord& r, uint16_t v, int64_t s, int64_t* out) {
  if (r.type != 2 || r.dimensionCount != 1 || (v != 54 && v != 61)) return false;
  const uint32_t index = static_cast<uint32_t>(s);
  if (index >= static_cast<uint32_t>(r.dimensions[0])) return false;
  *out = ExprDoubleToInt(FormCallDouble(v, index));
  return true;
}

inline __attribute__((always_inline)) bool FormElement(const VarRecord* records, uint32_t count,
                                                       uint16_t v, int64_t s, int64_t* out) {
  if (v >= count) return false;
  const VarRecord& r = records[v];
  if (r.type != 1 || r.dimensionCount != 1) return FormCallDoubleAsInt(r, v, s, out);
  const uint32_t index = static_cast<uint32_t>(s);
  if (index >= static_cast<uint32_t>(r.dimensions[0])) return false;
  if (v >= 1000) {
    if (!r.ints || static_cast<int64_t>(index) >= r.elementCount) return false;
    *out = r.ints[index];
  } else if (v == 53 || v == 60) {
    // A call's int argument or returned value, read as its reader reads it (0 past the count).
    const TaskArgs* c = FormCallValues(v == 60);
    *out = c && index <= static_cast<uint32_t>(kTaskArgCount) && index <= c->intCount
               ? c->ints[index]
               : 0;
  } else {
    *out = OperandAsInt64(v, index);
  }
  return true;
}

// Element 0 of a game variable as the double evaluator reads it, or false.
inline __attribute__((always_inline)) bool FormVariableDouble(const VarRecord* records,
                                                              uint32_t count, uint16_t v,
                                                              double* out) {
  if (v >= count) return false;
  const VarRecord& r = records[v];
  if (r.elementCount < 1) return false;
  if (r.type == 1 && r.ints) {
    *out = static_cast<double>(r.ints[0]);
    return true;
  }
  if (r.type == 2 && r.doubles) {
    *out = r.doubles[0];
    return true;
  }
  return false;
}

// Element s of variable v as the double evaluator reads it, or false (FormElement's cases, a
// game float array's element and the call doubles read as doubles).
inline __attribute__((always_inline)) bool FormElementDouble(const VarRecord* records,
                                                             uint32_t count, uint16_t v, int64_t s,
                                                             double* out) {
  if (v >= count) return false;
  const VarRecord& r = records[v];
  if (r.type == 2 && r.dimensionCount == 1) {
    const uint32_t index = static_cast<uint32_t>(s);
    if (index >= static_cast<uint32_t>(r.dimensions[0])) return false;
    if (v >= 1000) {
      if (!r.doubles || static_cast<int64_t>(index) >= r.elementCount) return false;
      *out = r.doubles[index];
      return true;
    }
    if (v != 54 && v != 61) return false;
    *out = FormCallDouble(v, index);
    return true;
  }
  int64_t x;
  if (!FormElement(records, count, v, s, &x)) return false;
  *out = static_cast<double>(x);
  return true;
}

// What a form's run leaves in the evaluator's state: the last variable reference and the last
// subscript list (an element read's one subscript).
struct FormEffects {
  uint16_t last = 0;
  bool subscripted = false;
  int64_t element = 0;
  int64_t subscript = 0;
};

// One operand of a form: the literal, a variable's element 0, or an element; T is int64_t for
// a form of the integer evaluator, double for a double form.
template <class T>
inline __attribute__((always_inline)) bool FormOperand(const VarRecord* records, uint32_t count,
                                                       uint16_t var, uint16_t elem,
                                                       uint16_t subVar, int32_t sub, T literal,
                                                       T* out, FormEffects* fx) {
  if (elem != 0) {
    int64_t s = sub;
    if (subVar != 0 && !FormVariable(records, count, subVar, &s)) return false;
    if constexpr (std::is_same_v<T, double>) {
      if (!FormElementDouble(records, count, elem, s, out)) return false;
    } else {
      if (!FormElement(records, count, elem, s, out)) return false;
    }
    fx->last = elem;
    fx->element = static_cast<uint32_t>(s);
    fx->subscripted = true;
    fx->subscript = s;
    return true;
  }
  if (var != 0) {
    if constexpr (std::is_same_v<T, double>) {
      if (!FormVariableDouble(records, count, var, out)) return false;
    } else {
      if (!FormVariable(records, count, var, out)) return false;
    }
    fx->last = var;
    fx->element = 0;
    return true;
  }
  *out = literal;
  return true;
}

// A form's value without touching the evaluator's state; *fx gets the effects its run has.
inline __attribute__((always_inline)) bool FormCompute(const ScriptExprForm& f,
                                                       const VarRecord* records, uint32_t count,
                                                       int64_t* out, FormEffects* fx) {
  int64_t a;
  if (!FormOperand(records, count, f.varA, f.elemA, f.subVarA, f.subA, f.literal, &a, fx))
    return false;
  int64_t r = a;
  if (f.op != 0) {
    int64_t b;
    if (!FormOperand(records, count, f.varB, f.elemB, f.subVarB, f.subB, f.literal, &b, fx))
      return false;
    if (!ShortBinary(f.op, a, b, &r)) return false;
    if (f.op2 != 0 && !ShortBinary(f.op2, r, f.literal2, &r)) return false;
  }
  *out = r;
  return true;
}

// Leaves the effects of a form's run in the evaluator's state (the value stack is left alone:
// every run starts from a fresh one).
inline __attribute__((always_inline)) void FormEffectsApply(const FormEffects& fx) {
  ExprSubscriptCount = fx.subscripted ? 1 : 0;
  if (fx.subscripted) ExprSubscripts[0] = fx.subscript;
  ExprLastRef = ExprVarRef{fx.last, fx.element, 0, 0};
  ExprLastFailed = 0;
}

// A form's value with the effects of running its run, its variables read from the given
// records (false: the form does not stand for the run now, and nothing changed).
inline __attribute__((always_inline)) bool FormValue(const ScriptExprForm& f,
                                                     const VarRecord* records, uint32_t count,
                                                     int64_t* out) {
  FormEffects fx;
  if (!FormCompute(f, records, count, out, &fx)) return false;
  FormEffectsApply(fx);
  return true;
}

// A form's value with the effects of running its run (ExprFormEvalInt).
inline bool FormEval(const ScriptExprForm& f, int64_t* out) {
  if (f.kind == 0 || !ExprRunMode || ExprDeclarationMode || !VarRecords) return false;
  return FormValue(f, VarRecords, VarRecordCount, out);
}

// ---- double forms ------------------------------------------------------------------------------
//
// A double form (kind 2, made by ExprDoubleFormMake) stands for a run that the double evaluator
// computes as one operand, or two and one of + - * /: an operand is a float or integer literal
// (the form's literal, a double's bits), a plain read of a game variable of integer or float type
// (checked at run time), or an element read with one plain subscript of a one-dimensional game
// array of either type or of a call value (the doubles 54 and 61 read as doubles, the others as
// their integers). The value and the effects are the double evaluator's, bit for bit.

// A run of the double evaluator as a double form; false when it is none.
bool ExprDoubleFormMake(const uint8_t* expr, uint32_t length, ScriptExprForm* out);

// The double evaluator's binary operations on two numbers (a zero divisor gives 0.0).
inline __attribute__((always_inline)) double DoubleBinary(uint8_t op, double a, double b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return b == 0.0 ? 0.0 : a / b;  // '/'
  }
}

// A double form's value without touching the evaluator's state; *fx gets its run's effects.
inline __attribute__((always_inline)) bool DoubleFormCompute(const ScriptExprForm& f,
                                                             const VarRecord* records,
                                                             uint32_t count, double* out,
                                                             FormEffects* fx) {
  double literal;
  std::memcpy(&literal, &f.literal, sizeof literal);
  double a;
  if (!FormOperand(records, count, f.varA, f.elemA, f.subVarA, f.subA, literal, &a, fx))
    return false;
  if (f.op == 0) {
    *out = a;
    return true;
  }
  double b;
  if (!FormOperand(records, count, f.varB, f.elemB, f.subVarB, f.subB, literal, &b, fx))
    return false;
  *out = DoubleBinary(f.op, a, b);
  return true;
}
