// The variable commands: declarations, assignment, input switches and the label test.
#include "script/CmdVar.h"

#include <cstring>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/Layer.h"
#include "script/CmdArgs.h"
#include "script/CommandNumbers.h"
#include "script/Expr.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/SysValue.h"
#include "script/Task.h"
#include "script/Var.h"

namespace {

enum : uint8_t { kTypeInt = 1, kTypeFloat = 2, kTypeText = 3 };

// The text an assignment or declaration evaluates (kept by the commands).
char gText[kExprTextCapacity];

// One expression of the current instruction: its run and value type.
struct ExprRef {
  const uint8_t* code;
  uint32_t length;
  uint8_t valueType;
};

ExprRef FromDescriptor(const uint8_t* d) {
  return ExprRef{TaskCurrent->expressions + ArgDescOffset(d), ArgDescLength(d),
                 static_cast<uint8_t>(ArgDescValueType(d) % kExprValueTypes)};
}

int64_t EvalInt(const ExprRef& e) {
  ExprIntFn f = ExprEvaluatorTable.ints[e.valueType];
  return (f ? f : ExprEvalInt)(e.code, e.length);
}
double EvalDouble(const ExprRef& e) {
  ExprDoubleFn f = ExprEvaluatorTable.doubles[e.valueType];
  return (f ? f : ExprEvalDouble)(e.code, e.length);
}
const char* EvalText(const ExprRef& e) {
  ExprTextFn f = ExprEvaluatorTable.texts[e.valueType];
  gText[0] = '\0';
  (f ? f : ExprEvalToBuffer)(gText, e.code, e.length);
  return gText;
}

int32_t Refuse(uint32_t code) {
  ReportScriptError(code, 1);
  return -1;
}

// Declarations: the variable and its dimensions from the first argument, the initial value from
// the second (without one: 0, 0.0 or the empty text), then the allocation of the declared type.
// Both are read from the instruction's descriptors in their order, not decoded: a table that
// declares the variable a number would otherwise read the not yet declared variable.
int32_t Declare(int32_t, uint8_t type) {
  TaskContext* t = TaskCurrent;
  const uint32_t i = TaskCurrentInstruction;
  const uint32_t count = t->argCounts[i];
  if (count < 1) return Refuse(kErrArgVarMismatch);
  const uint8_t* d = t->descriptors[i];
  for (uint32_t k = 0; k < count && k < 2; ++k) {
    const uint8_t* dk = d + k * kArgDescriptorSize;
    if (static_cast<uint64_t>(ArgDescOffset(dk)) + ArgDescLength(dk) > t->expressionSize)
      return Refuse(kErrExprMalformed);
  }
  ExprDeclarationMode = 1;
  ExprSubscriptCount = 0;
  EvalInt(FromDescriptor(d));
  ExprDeclarationMode = 0;
  if (ExprLastFailed) return -1;
  int64_t variable = ExprLastRef.variable;
  VarRecord* v = VarRecordFind(variable);
  if (!v) return Refuse(kErrVarUndeclared);
  if (ExprSubscriptCount > 8) return Refuse(kErrVarSubscriptCount);
  // The value's evaluation overwrites the subscript list: keep the dimensions first.
  const uint32_t dimCount = ExprSubscriptCount;
  int32_t dims[8] = {};
  for (uint32_t i = 0; i < dimCount; ++i) {
    int64_t s = ExprSubscripts[i];
    // Sizes beyond 32 bits stay beyond the element limit (or below 1) instead of wrapping.
    dims[i] = s > INT32_MAX ? INT32_MAX : s < 0 ? -1 : static_cast<int32_t>(s);
  }
  int64_t intValue = 0;
  double doubleValue = 0.0;
  const char* text = "";
  if (count >= 2) {
    ExprRef value = FromDescriptor(d + kArgDescriptorSize);
    if (type == kTypeInt) intValue = EvalInt(value);
    if (type == kTypeFloat) doubleValue = EvalDouble(value);
    if (type == kTypeText) text = EvalText(value);
    if (ExprLastFailed) return -1;
  }
  v->dimensionCount = static_cast<int8_t>(dimCount);
  std::memcpy(v->dimensions, dims, sizeof dims);
  if (type == kTypeInt) return VarAllocInt(variable, intValue);
  if (type == kTypeFloat) return VarAllocFloat(variable, doubleValue);
  return VarAllocString(variable, text, 0);
}

// An element of a game variable: the operator applied by the variable's type.
int32_t AssignElement(const VarRecord* v, int64_t variable, int64_t element, uint8_t op,
                      const ExprRef& value) {
  switch (v->type) {
    case kTypeInt: {
      int64_t x = EvalInt(value);
      if (ExprLastFailed) return -1;
      VarAssignOpTable.ints[op](variable, element, x);
      return 0;
    }
    case kTypeFloat: {
      double x = ExprEvalDouble(value.code, value.length);
      if (ExprLastFailed) return -1;
      VarAssignOpTable.doubles[op](variable, element, x);
      return 0;
    }
    case kTypeText: {
      if (op > 1) return Refuse(kErrArgVarMismatch);
      const char* x = EvalText(value);
      if (ExprLastFailed) return -1;
      if (element < 0 || element >= v->elementCount) return 0;
      int32_t r = op == 0 ? VarSetString(variable, element, x) : VarAppendString(variable, element, x);
      return r == 0 ? 0 : -1;
    }
    default: return Refuse(kErrArgVarMismatch);
  }
}

// A whole game variable filled with the value.
int32_t AssignWhole(const VarRecord* v, int64_t variable, const ExprRef& value) {
  switch (v->type) {
    case kTypeInt: {
      int64_t x = EvalInt(value);
      return ExprLastFailed ? -1 : VarAllocInt(variable, x);
    }
    case kTypeFloat: {
      double x = EvalDouble(value);
      return ExprLastFailed ? -1 : VarAllocFloat(variable, x);
    }
    case kTypeText: {
      const char* x = EvalText(value);
      return ExprLastFailed ? -1 : VarAllocString(variable, x, 0);
    }
    default: return Refuse(kErrArgVarMismatch);
  }
}

// A system value, stored as its declared type asks.
int32_t AssignSystem(const VarRecord* v, int64_t number, int64_t index, uint8_t op,
                     const ExprRef& value) {
  switch (v ? v->type : 0) {
    case kTypeInt: {
      int64_t x = EvalInt(value);
      return ExprLastFailed ? -1 : SysValueAssignInt(number, index, op, x);
    }
    case kTypeFloat: {
      double x = EvalDouble(value);
      return ExprLastFailed ? -1 : SysValueAssignFloat(number, index, op, x);
    }
    case kTypeText: {
      const char* x = EvalText(value);
      return ExprLastFailed ? -1 : SysValueAssignText(number, index, x);
    }
    default: return Refuse(kErrArgSysValueReadOnly);
  }
}

// The graphics query command's answer into the element that keyword 30 names.
}  // namespace

int32_t CmdVarDeclareInt() { return Declare(kCmdDeclareInt, kTypeInt); }
int32_t CmdVarDeclareFloat() { return Declare(kCmdDeclareFloat, kTypeFloat); }
int32_t VarDeclareCommand() { return Declare(kCmdDeclareText, kTypeText); }

namespace {

// An assignment whose target is not a plain game variable: the target is run for the variable
// and element it names (a whole variable for a 'v' target; system values below 1000).
__attribute__((noinline)) int32_t AssignNamed(const ExprRef& named, uint8_t op,
                                              const ExprRef& value) {
  EvalInt(named);
  if (ExprLastFailed) return -1;
  int64_t variable = ExprLastRef.variable, element = ExprLastRef.element;
  bool whole = ExprLastRef.target != 0;
  if (ExprLastRef.through != 0 && !whole) {
    // An element named through system value 50 or 52: the store is that system value's, with
    // the reference it was read with (so a variable of another type is refused as such).
    const int64_t number = ExprLastRef.through;
    const int64_t reference = static_cast<int64_t>((static_cast<uint64_t>(variable) << 32) +
                                                   static_cast<uint64_t>(element));
    return AssignSystem(VarRecordFind(number), number, reference, op, value);
  }
  const VarRecord* v = VarRecordFind(variable);
  if (variable < 1000) {
    if (whole) return 0;
    return AssignSystem(v, variable, element, op, value);
  }
  if (!v) return Refuse(kErrVarUndeclared);
  return whole ? AssignWhole(v, variable, value) : AssignElement(v, variable, element, op, value);
}

}  // namespace

int32_t CmdAssign() {
  TaskContext* t = TaskCurrent;
  uint32_t i = TaskCurrentInstruction;
  if (t->argCounts[i] != 2) return Refuse(kErrArgVarMismatch);
  const uint8_t* target = t->descriptors[i];
  uint8_t op = ArgDescOperator(target);
  if (op >= kVarAssignOps) return Refuse(kErrArgVarMismatch);
  const ExprRef value = FromDescriptor(target + kArgDescriptorSize);
  // A target that is a plain declared game variable names element 0 of it without running its
  // read: found through its pre-decoded form, else through its run's bytes. Anything else runs.
  const ScriptExprForm* forms = t->exprForms ? t->exprForms[i] : nullptr;
  int64_t variable = forms && forms[0].op == 0 ? forms[0].varA : 0;
  const VarRecord* v = variable != 0 ? VarRecordFind(variable) : nullptr;
  if (!v || v->type == 0) {
    const ExprRef named = FromDescriptor(target);
    if (!ExprPlainGameVariable(named.code, named.length)) return AssignNamed(named, op, value);
    variable = ExprLastRef.variable;
    v = &VarRecords[variable];
  }
  if (v->type != kTypeInt) return AssignElement(v, variable, 0, op, value);
  // The value through its form when it has one and is evaluated by the integer evaluator.
  const ExprIntFn eval = ExprEvaluatorTable.ints[value.valueType];
  int64_t x = 0;
  if (!ExprFormTry(eval ? eval : ExprEvalInt, forms ? &forms[1] : nullptr, &x)) {
    x = EvalInt(value);
    if (ExprLastFailed) return -1;
  }
  VarAssignOpTable.ints[op](variable, 0, x);
  return 0;
}

int32_t CmdInputSet() {
  if ((CmdDecodeArgs(kCmdInputSet) & 0xFF) != 0) return -1;
  if (CmdArgGiven(0) && SysValueSources.keyboardPolling)
    *SysValueSources.keyboardPolling = static_cast<uint8_t>(CmdArgInt(0, 0));
  if (CmdArgGiven(1) && SysValueSources.joystickPolling)
    *SysValueSources.joystickPolling = static_cast<uint8_t>(CmdArgInt(1, 0));
  if (CmdArgGiven(2) && SysValueSources.cursorVisibleSet)
    SysValueSources.cursorVisibleSet(static_cast<uint8_t>(CmdArgInt(2, 0)));
  return 0;
}

int32_t CmdLabelExists() {
  if ((CmdDecodeArgs(kCmdLabelExists) & 0xFF) != 0) return -1;
  uint32_t s = CmdArgSlotOf(1);
  if (!CmdArgGiven(2) || !s) return 0;
  const char* name = CmdArgText(0);
  int64_t found = name && LabelFind(name) >= 0 ? 1 : 0;
  int64_t variable = CmdArgSlots[s].refVariable, element = CmdArgSlots[s].refElement;
  const VarRecord* v = VarRecordFind(variable);
  // Text variables and elements outside the variable are left alone.
  if (v && (v->type == kTypeInt || v->type == kTypeFloat)) VarSetNumber(variable, element, found);
  return 0;
}

void CmdVarCommandsBind() {
  CommandHandlerBind(kCmdDeclareInt, CmdVarDeclareInt);
  CommandHandlerBind(kCmdDeclareFloat, CmdVarDeclareFloat);
  CommandHandlerBind(kCmdDeclareText, VarDeclareCommand);
  CommandHandlerBind(kCmdAssign, CmdAssign);
  CommandHandlerBind(kCmdInputSet, CmdInputSet);
  CommandHandlerBind(kCmdLabelExists, CmdLabelExists);
  // Commands that answer into a variable element (task queries, graphics queries) store
  // through these.
  CmdVarSetters = CmdVarSetterTable{VarSetNumber, VarSetFloat, VarSetStringN};
}
