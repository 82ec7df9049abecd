// The script runner: runner passes over the task tree, task turns and the instruction loop, the
// pause handler and the debug escape.
#include "script/Runner.h"

#include <algorithm>
#include <iterator>
#include <cstring>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/ObjectTree.h"
#include "platform/PlatformMessage.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"
#include "script/CmdArgs.h"
#include "script/CmdVar.h"
#include "script/CommandNumbers.h"
#include "script/Expr.h"
#include "script/ExprLocal.h"
#include "script/Flow.h"
#include "script/GameConfig.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "script/Var.h"

TaskContext* TaskCurrent = nullptr;
ObjectNode* TaskCurrentNode = nullptr;
uint32_t TaskCurrentInstruction = 0;
uint8_t TaskLastResult = 0;
uint64_t RunnerDebugCount = 0;
uint8_t RunnerDirectPath = 1;
uint8_t RunnerDebugCorners = 0;

namespace {

// The runner's own cells, used until the frame and window modules install theirs.
uint64_t gPassCounter = 0;
uint32_t gRerun = 0;
const uint8_t gBackgroundPlay = 0;
const std::atomic<uint8_t> gGamePaused{0};
std::atomic<uint8_t> gMessageLoopRunning{1};
const int32_t gDesktopWidth = 1920;
const int32_t gDesktopHeight = 1080;

// Set while a task runs instructions: the error reporter then names its script and line.
uint32_t gInTurn = 0;

// Array index of the handler to call: 1 unless background running is off and the game is
// paused. The background byte is normalised: any non-zero value means on.
inline int HandlerArray() {
  return (*RunnerHost.backgroundPlay != 0) |
         (RunnerHost.gamePaused->load(std::memory_order_relaxed) == 0);
}

bool ScriptPosition(const char** file, int32_t* line) {
  const TaskContext* t = TaskCurrent;
  if (gInTurn == 0 || t == nullptr) return false;
  *file = ScriptName(t->script);
  *line = t->lines && TaskCurrentInstruction < t->instructionCount
              ? static_cast<int32_t>(t->lines[TaskCurrentInstruction])
              : 0;
  return true;
}

// The debug escape: every 1024 instructions the cursor is checked against the desktop
// corners; once all four were visited (in any order, over any time) the player is asked
// whether to end the program.
void DebugCornerCheck() {
  int32_t x = 0, y = 0;
  PlatformCursorGetPos(&x, &y);
  const int32_t w = *RunnerHost.desktopWidth, h = *RunnerHost.desktopHeight;
  if (x <= 8 && y <= 8) RunnerDebugCorners |= 1;
  if (x <= 8 && y >= h - 9) RunnerDebugCorners |= 2;
  if (x >= w - 9 && y <= 8) RunnerDebugCorners |= 4;
  if (x >= w - 9 && y >= h - 9) RunnerDebugCorners |= 8;
  if (RunnerDebugCorners != 15) return;
  RunnerDebugCorners = 0;
  static const char kTitle[] = "[\x83""f\x83""o\x83""b\x83""O\x8B""@\x94""\x5C""]";
  static const char kText[] =
      "\x83""}\x83""E\x83""X\x82""\xC9""\x82""\xE6""\x82""\xE9""\x89""\xE6""\x96""\xCA""\x8E""l"
      "\x8B""\xF7""\x82""\xD6""\x82""\xCC""\x88""\xDA""\x93""\xAE""\x82""\xF0""\x8C""\x9F""\x8F"
      "o\x82""\xB5""\x82""\xDC""\x82""\xB5""\x82""\xBD""\x81""B\n\n\x8B""\xAD""\x90""\xA7""\x93"
      "I\x82""\xC9""\x8F""I\x97""\xB9""\x82""\xB5""\x82""\xDC""\x82""\xB7""\x81""B\x82""\xE6"
      "\x82""\xEB""\x82""\xB5""\x82""\xA2""\x82""\xC5""\x82""\xB7""\x82""\xA9""\x81""H";
  PlatformWindow* owner = RunnerHost.mainWindow ? RunnerHost.mainWindow() : nullptr;
  if (PlatformMessageBox(owner, kText, kTitle, MB_YESNO | MB_ICONINFORMATION) == IDYES)
    QuitRequestSet();
}

// ---- the direct path -------------------------------------------------------------------------
//
// At load every instruction whose handler (array 1) is one of those below gets a step: its
// operands decoded once (the assigned variable and operator, the value or condition as a
// pre-decoded form, the block positions, the resolved label). The runner executes a step in
// place of the handler when it would call array 1 (array 0's pause handler always runs) and the
// step's conditions hold: variables of the expected type, forms allowed (run-mode table, no
// declaration under way), block records present, a jump, call or return within the script.
// Otherwise, before it has changed anything, the step gives way to the handler, which then does
// all of it, errors included. A step changes exactly what its handler changes on the same path,
// engine-wide evaluator state included (the last variable reference, the subscript count, the
// failure byte). The LOOP, call and return handlers decode their arguments first; their steps
// stand only for instructions whose decoding cannot fail by the command table (keywords known,
// numbers unchecked, runs inside the area) and leave the decoder's scratch alone (the argument
// slots, keyword map and evaluator stack, which every handler rewrites before it reads them). A
// call or return into another script enters that script only when it is loaded already (the
// handler loads it otherwise).

enum : uint8_t {
  kStepNone,
  kStepIf,
  kStepElseIf,
  kStepElse,
  kStepIfEnd,
  kStepLoopEnd,
  kStepJump,    // a jump to a resolved label
  kStepLoop,    // a LOOP whose count has a form
  kStepCall,    // a call to a resolved label with values StepValuesMake accepts
  kStepReturn,  // a return with values StepValuesMake accepts
  kStepAssignElement,  // an int value assigned to an element of a one-dimensional int array
  kStepIfShort,        // an IF whose condition is a short form (FormIsShort)
  kStepElseIfShort,    // an ELSE-IF, the same
  kStepAssignElementShort,  // kStepAssignElement with a short value form
  kStepAssignDouble,        // a value with a double form assigned to a plain float variable
  // Assignments by the form's shape (0 a literal, 1 a variable, 2 a variable and a literal, 3
  // any form, 4..6 a variable plus, minus or times a literal, 7 an element alone) and the
  // operator (0 =, 1 +=, 2 -=, 3 any): kStepAssign + shape * 4 + operator.
  kStepAssign = 16,
  // IF and ELSE-IF whose condition is a short form of a shape of its own (CondShape):
  // kStepIfCond + shape and kStepElseIfCond + shape.
  kStepIfCond = kStepAssign + 8 * 4,
  kStepElseIfCond = kStepIfCond + 9,
  // IF and ELSE-IF whose condition compares a text with a text literal (StepTextCondMake).
  kStepIfText = kStepElseIfCond + 9,
  kStepElseIfText,
  kStepKinds
};

// Whether a form is short: a variable alone, or a variable and a literal with one or two
// operations (no element, no second variable). Its run reads that variable alone.
bool FormIsShort(const ScriptExprForm& f) {
  return f.kind != 0 && f.varA != 0 && f.elemA == 0 && f.elemB == 0 &&
         (f.op == 0 || f.varB == 0);
}

// The shape of a short condition that has step kinds of its own: 0..5 the variable compared with
// the literal (=, !=, >, <, >=, <=), 6 and 7 the variable modulo the literal equal or unequal to
// the second literal, 8 the variable alone; -1 for every other form.
int CondShape(const ScriptExprForm& f) {
  if (!FormIsShort(f)) return -1;
  if (f.op == 0) return 8;
  if (f.op == '%' && f.op2 != 0) return f.op2 == '=' ? 6 : f.op2 == '!' ? 7 : -1;
  if (f.op2 != 0) return -1;
  static const uint8_t kCompares[] = {'=', '!', '>', '<', 'Z', 'S'};
  for (int k = 0; k < 6; ++k)
    if (f.op == kCompares[k]) return k;
  return -1;
}

// One record of a run: its operation byte, its payload and the payload's size.
struct StepRecord {
  const uint8_t* at;
  uint32_t size;
};

// A plain read of a game variable ('H' without prefix, a number from 1000): the variable, else 0.
uint16_t StepPlainRead(const StepRecord& r) {
  if (r.at[0] != 'H' || r.size < 3 || r.at[3] == 0x60 || r.at[3] == '#') return 0;
  const uint32_t v = static_cast<uint32_t>(r.at[4] | r.at[5] << 8);
  return v >= 1000 ? static_cast<uint16_t>(v) : 0;
}

// Whether a condition's run compares a text with a text literal by == or != (either side
// first), as the evaluator runs it: the text is a plain read of a game variable (a text one,
// checked at run time) or an element of a call's text arguments or returned values (55, 62)
// with one subscript that is an integer literal or a plain read; the literal's value is its own
// bytes (no escape changes them, NUL bytes count). The evaluator compares the two texts byte for
// byte, lengths first. f gets the operation ('=' or '!'), the variable in varA or the element
// in elemA with subVarA or subA, the literal's offset in the expression area in literal and its
// length in literal2.
bool StepTextCondMake(const ScriptRecord& s, const uint8_t* d, ScriptExprForm* f) {
  const uint32_t offset = ArgDescOffset(d), length = ArgDescLength(d);
  if (uint64_t{offset} + length > s.expressionSize) return false;
  const uint8_t* e = s.expressions + offset;
  StepRecord r[5];
  uint32_t count = 0;
  for (uint32_t pos = 0; pos < length; ++count) {
    if (count == 5 || length - pos < 3) return false;
    const uint32_t n = static_cast<uint32_t>(e[pos + 1] | e[pos + 2] << 8);
    if (n > length - pos - 3) return false;
    r[count] = StepRecord{e + pos, n};
    pos += 3 + n;
  }
  if (count != 3 && count != 5) return false;
  const uint8_t op = r[count - 1].at[0];
  if (op != '=' && op != '!') return false;
  // The literal comes first or just before the operation.
  const bool literalFirst = r[0].at[0] == 'M';
  const StepRecord& literal = literalFirst ? r[0] : r[count - 2];
  const StepRecord* text = literalFirst ? r + 1 : r;
  if (literal.at[0] != 'M' || literal.size < 1) return false;
  ScriptExprForm g{};
  g.kind = 3;
  g.op = op;
  if (count == 3) {
    g.varA = StepPlainRead(text[0]);
    if (g.varA == 0) return false;
  } else {
    const StepRecord& open = text[0];
    if (open.at[0] != 'V' || open.size < 3 || open.at[3] == 0x60 || open.at[3] == '#') return false;
    const uint32_t v = static_cast<uint32_t>(open.at[4] | open.at[5] << 8);
    if ((v != 55 && v != 62) || text[2].at[0] != ')') return false;
    const StepRecord& sub = text[1];
    static constexpr struct { uint8_t code; uint32_t bytes; } kLiterals[] = {
        {'B', 1}, {'W', 2}, {'I', 4}};
    g.subVarA = StepPlainRead(sub);
    bool subscript = g.subVarA != 0;
    for (const auto& k : kLiterals) {
      if (sub.at[0] != k.code || sub.size < k.bytes) continue;
      uint32_t u = 0;
      for (uint32_t b = 0; b < k.bytes; ++b) u |= uint32_t{sub.at[3 + b]} << (8 * b);
      const uint32_t shift = 32 - 8 * k.bytes;
      g.subA = static_cast<int32_t>(u << shift) >> shift;  // sign-extended as the run reads it
      subscript = true;
    }
    if (!subscript) return false;
    g.elemA = static_cast<uint16_t>(v);
  }
  // The literal's value: its bytes after the quote character up to the closing one.
  static char value[kExprTextCapacity];
  const uint32_t size = 3 + literal.size;
  const int32_t n = ScriptLabelTextEval(literal.at, size, value, sizeof value);
  if (n < 0 || static_cast<uint32_t>(n) + 4 > size ||
      std::memcmp(value, literal.at + 4, static_cast<size_t>(n)) != 0)
    return false;
  g.literal = static_cast<int64_t>(literal.at + 4 - s.expressions);
  g.literal2 = n;
  *f = g;
  return true;
}

// Whether a descriptor's run is evaluated by the integer evaluator (the one forms stand for).
bool StepIntEvaluated(const uint8_t* d) {
  const ExprIntFn eval = ExprEvaluatorTable.ints[ArgDescValueType(d) % kExprValueTypes];
  return eval == nullptr || eval == ExprEvalInt;
}

// Whether descriptor d of an instruction of `command` decodes (CmdDecodeArgs) without a report:
// its keyword is in the command's list, its run lies inside the area, and a number is one that
// the int64 evaluator computes, that has a form and that no range class checks.
bool StepDecodes(const ScriptRecord& s, int32_t command, const uint8_t* d,
                 const ScriptExprForm& f, bool number) {
  const CommandDef& def = CommandTable.commands[command];
  const uint32_t keyword = d[0], type = ArgDescValueType(d);
  if (keyword >= static_cast<uint32_t>(kCmdKeywordMapSize) || keyword >= def.keywordCount)
    return false;
  if (uint64_t{ArgDescOffset(d)} + ArgDescLength(d) > s.expressionSize) return false;
  if (!number) return true;
  return def.keywords[keyword].kind == kKeywordNumber && def.keywords[keyword].rangeClass == 0 &&
         type < static_cast<uint32_t>(kExprValueTypes) &&
         ExprEvaluatorTable.ints[type] == ExprEvalInt && f.kind != 0;
}

// Whether a double value's run is one a step evaluates as the double evaluator (mode 2) does: a
// single float literal ('F' and its 8 bytes), or a form of one operand that is an integer literal
// or a plain read of a game variable (an integer or a float one, checked at run time).
bool StepDoubleRun(const uint8_t* e, uint32_t length, const ScriptExprForm& f) {
  if (length == 11 && e[0] == 'F' && (e[1] | e[2] << 8) == 8) return true;
  return f.kind != 0 && f.op == 0 && f.elemA == 0 && f.elemB == 0;
}

// Whether descriptor d is a text value a step takes (ScriptStepValues): evaluated to a buffer
// (a call's as value type 3, a return's by its value type) and its run a text literal whose
// value is its bytes (no escapes, no NUL, shorter than a text buffer), or a plain read of a game
// variable (a text one, checked at run time). Fills entry k of the plan.
bool StepTextMake(const ScriptRecord& s, int32_t command, bool call, const uint8_t* d,
                  const ScriptExprForm& f, uint32_t k, ScriptStepValues* plan) {
  if (k >= 4 || !StepDecodes(s, command, d, f, false) ||
      CommandTable.commands[command].keywords[d[0]].kind != kKeywordText)
    return false;
  const uint32_t type = call ? 3 : ArgDescValueType(d);
  if (type >= static_cast<uint32_t>(kExprValueTypes) ||
      ExprEvaluatorTable.texts[type] != ExprEvalToBuffer)
    return false;
  const uint8_t* e = s.expressions + ArgDescOffset(d);
  const uint32_t length = ArgDescLength(d);
  if (length == 6 && e[0] == 'H' && e[1] == 3 && e[2] == 0 && e[3] == 0 &&
      (e[4] | e[5] << 8) >= 1000) {
    plan->textKind[k] = 2;
    plan->textAt[k] = static_cast<uint32_t>(e[4] | e[5] << 8);
    return true;
  }
  if (length < 4 || e[0] != 'M' || 3u + (e[1] | e[2] << 8) != length) return false;
  // The literal's value: its bytes after the quote character up to the closing one.
  static char text[kExprTextCapacity];
  const int32_t n = ScriptLabelTextEval(e, length, text, sizeof text);
  if (n < 0 || static_cast<uint32_t>(n) + 4 > length || std::memchr(text, 0, n) ||
      std::memcmp(text, e + 4, static_cast<size_t>(n)) != 0)
    return false;
  plan->textKind[k] = 1;
  plan->textAt[k] = ArgDescOffset(d) + 4;
  plan->textLength[k] = static_cast<uint16_t>(n);
  return true;
}

// A call's or return's arguments for a step: a call's label (keyword 0) as one text literal,
// evaluated as value type 3, then int values (a call's keywords 1..16, a return's 0..15) and
// double values (a call's keywords 17..32, a return's 16..31: raw keywords whose runs
// StepDoubleRun accepts), and text values (a call's keywords 33..48, a return's 32..47) only in
// order (StepTextMake, at most 4). For a call, *label gets the label index of the last keyword-0
// descriptor (the one decoding maps): the one resolved at compile time, else (a second word of 0,
// which resolves nothing) the one its text names, as the handler looks it up; -1 when there is
// none. *plan gets the counts and whether the descriptors are in order (ScriptStepValues).
bool StepValuesMake(const ScriptRecord& s, uint32_t i, bool call, int32_t* label,
                    ScriptStepValues* plan) {
  const int32_t command = call ? kCmdCall : kCmdReturn;
  if (command >= static_cast<int32_t>(CommandTable.count) || !s.exprForms) return false;
  TaskArgs counts;
  FlowValueCounts(&counts, s.extraWords[i]);
  const uint8_t* d = s.descriptors[i];
  const ScriptExprForm* f = s.exprForms[i];
  const uint32_t n = s.argCounts[i];
  *label = -1;
  *plan = ScriptStepValues{};
  plan->intCount = counts.intCount;
  plan->doubleCount = counts.doubleCount;
  plan->textCount = counts.textCount;
  plan->first = call ? 1 : 0;
  // In order: descriptor k holds the keyword the order gives it.
  const uint32_t ints = plan->first + uint32_t{counts.intCount};
  const uint32_t doubles = ints + counts.doubleCount;
  bool inOrder = n == doubles + counts.textCount;
  const uint32_t intBase = call ? 0 : 1;  // entry = keyword + intBase
  const uint32_t doubleBase = call ? 17 : 16;
  const uint32_t textBase = doubleBase + kTaskArgCount;
  for (uint32_t k = 0; k < n; ++k, d += kArgDescriptorSize) {
    const uint32_t keyword = d[0];
    const uint32_t order = k < plan->first ? 0
                           : k < ints      ? k - plan->first + 1 - intBase
                           : k < doubles   ? doubleBase + (k - ints)
                                           : textBase + (k - doubles);
    if (keyword != order) inOrder = false;
    if (call && keyword == 0) {
      const uint8_t* e = s.expressions + ArgDescOffset(d);
      const uint32_t length = ArgDescLength(d);
      if (!StepDecodes(s, command, d, f[k], false) ||
          CommandTable.commands[command].keywords[0].kind != kKeywordText ||
          ExprEvaluatorTable.texts[3] != ExprEvalToBuffer || length < 4 || e[0] != 'M' ||
          3u + (e[1] | e[2] << 8) != length || length > 259)
        return false;
      *label = ArgDescWord2(d);
      if (*label == 0) {
        char name[260];
        const int32_t m = ScriptLabelTextEval(e, length, name, sizeof name);
        *label = m >= 0 ? LabelFind(name, static_cast<size_t>(m)) : -1;
      }
      continue;
    }
    if (keyword >= doubleBase && keyword < textBase) {
      if (!StepDecodes(s, command, d, f[k], false) ||
          CommandTable.commands[command].keywords[keyword].kind != kKeywordRaw ||
          ExprEvaluatorTable.doubles[2] != ExprEvalDouble ||
          !StepDoubleRun(s.expressions + ArgDescOffset(d), ArgDescLength(d), f[k]))
        return false;
      continue;
    }
    if (keyword >= textBase) {
      if (!inOrder || !StepTextMake(s, command, call, d, f[k], k - doubles, plan)) return false;
      continue;
    }
    if (!StepDecodes(s, command, d, f[k], true)) return false;
  }
  if (counts.textCount != 0 && !inOrder) return false;
  plan->inOrder = inOrder ? 1 : 0;
  // 2: ints alone, each a literal or a plain read (StepValuesTake's shortest path).
  bool plain = inOrder && counts.doubleCount == 0 && counts.textCount == 0;
  for (uint32_t k = 0; plain && k < counts.intCount; ++k) {
    const ScriptExprForm& g = f[plan->first + k];
    plain = g.op == 0 && g.elemA == 0;
  }
  if (plain)
    plan->inOrder = 2;
  else if (inOrder && counts.intCount == 1 && counts.doubleCount == 0 && counts.textCount == 0)
    plan->inOrder = 3;
  else if (inOrder && counts.intCount == 0 && counts.doubleCount != 0 && counts.textCount == 0)
    plan->inOrder = 4;
  else if (inOrder && counts.intCount == 0 && counts.doubleCount == 0 && counts.textCount != 0)
    plan->inOrder = 5;
  return true;
}

// An assignment whose target is a plain game variable (a float one, checked at run time) and
// whose value has a double form (the double evaluator's run: `d = 54[1] * 2.0`): st becomes its
// step when the value has no integer form, or the target is a float variable now (declared by
// the game's definitions).
bool StepAssignDoubleMake(const ScriptRecord& s, const uint8_t* d, const ScriptExprForm* f,
                          ScriptStep* st) {
  if (f[0].varA < 1000 || f[0].elemA != 0) return false;
  const bool isFloat = VarRecords && f[0].varA < VarRecordCount && VarRecords[f[0].varA].type == 2;
  if (f[1].kind != 0 && !isFloat) return false;
  const uint8_t* value = d + kArgDescriptorSize;
  if (uint64_t{ArgDescOffset(value)} + ArgDescLength(value) > s.expressionSize) return false;
  ScriptExprForm form;
  if (!ExprDoubleFormMake(s.expressions + ArgDescOffset(value), ArgDescLength(value), &form))
    return false;
  st->kind = kStepAssignDouble;
  st->assignOp = ArgDescOperator(d);
  st->target = f[0].varA;
  st->form = form;
  return true;
}

// The step kind of an IF's (or, elseIf, an ELSE-IF's) condition, whose first descriptor is d
// and whose pre-decoded form is f: a text compared with a text literal, a shaped condition
// (CondShape), a short form or any form; *form gets what the step evaluates. 0: no step.
uint8_t StepCondKind(const ScriptRecord& s, const uint8_t* d, const ScriptExprForm& f,
                     bool elseIf, ScriptExprForm* form) {
  if (StepTextCondMake(s, d, form)) return elseIf ? kStepElseIfText : kStepIfText;
  if (f.kind == 0) return 0;
  *form = f;
  const int shape = CondShape(f);
  if (shape >= 0) return static_cast<uint8_t>((elseIf ? kStepElseIfCond : kStepIfCond) + shape);
  if (FormIsShort(f)) return elseIf ? kStepElseIfShort : kStepIfShort;
  return elseIf ? kStepElseIf : kStepIf;
}

void StepsMake(const ScriptRecord& s, ScriptStep* out) {
  for (uint32_t i = 0; i < s.instructionCount; ++i) {
    ScriptStep& st = out[i];
    st = ScriptStep{};
    const ScriptHandler h = s.handlerArrays[1][i];
    const uint8_t n = s.argCounts[i];
    const uint8_t* d = s.descriptors[i];
    const ScriptExprForm* f = s.exprForms ? s.exprForms[i] : nullptr;
    if (h == CmdAssign) {
      if (n != 2 || !f || ArgDescOperator(d) >= kVarAssignOps) continue;
      if (f[0].kind == 0 || f[0].op != 0) continue;
      if (StepAssignDoubleMake(s, d, f, &st)) continue;
      if (f[1].kind == 0 || !StepIntEvaluated(d + kArgDescriptorSize)) continue;
      st.assignOp = ArgDescOperator(d);
      if (f[0].elemA >= 1000) {
        // An element target: its run names the element (evaluated as an int, as the handler
        // runs it), the value is an int's.
        if (!StepIntEvaluated(d)) continue;
        st.kind = FormIsShort(f[1]) ? kStepAssignElementShort : kStepAssignElement;
        st.target = f[0].elemA;
        st.pos1 = f[0].subVarA;
        st.pos2 = static_cast<uint32_t>(f[0].subA);
        st.form = f[1];
        continue;
      }
      if (f[0].varA == 0) continue;
      const ScriptExprForm& v = f[1];
      const bool elements = v.elemA != 0 || v.elemB != 0;
      int shape = elements    ? 3
                  : v.op == 0 ? (v.varA == 0 ? 0 : 1)
                              : (v.varA != 0 && v.varB == 0 && v.op2 == 0 ? 2 : 3);
      if (shape == 2) shape = v.op == '+' ? 4 : v.op == '-' ? 5 : v.op == '*' ? 6 : 2;
      if (shape == 3 && v.op == 0 && v.elemA != 0) shape = 7;
      st.kind = static_cast<uint8_t>(kStepAssign + shape * 4 + std::min<int>(st.assignOp, 3));
      st.target = f[0].varA;
      st.form = f[1];
    } else if (h == CmdIf) {
      if (n < 3 || !f || !StepIntEvaluated(d)) continue;
      st.kind = StepCondKind(s, d, f[0], false, &st.form);
      if (st.kind == 0) continue;
      st.pos1 = ArgDescLength(d + kArgDescriptorSize);
      st.pos2 = ArgDescLength(d + 2 * kArgDescriptorSize);
    } else if (h == CmdElseIf) {
      if (n < 1 || !f || !StepIntEvaluated(d)) continue;
      st.kind = StepCondKind(s, d, f[0], true, &st.form);
      if (st.kind == 0) continue;
      st.pos1 = n >= 2 ? ArgDescLength(d + kArgDescriptorSize) : 0;
    } else if (h == CmdElse) {
      st.kind = kStepElse;
    } else if (h == CmdIfEnd) {
      st.kind = kStepIfEnd;
    } else if (h == CmdLoopEnd) {
      st.kind = kStepLoopEnd;
    } else if (h == CmdJump) {
      const uint32_t field = n >= 1 ? ArgDescLength(d) : 0;
      if (field < kJumpLabelResolved) continue;
      st.kind = kStepJump;
      st.pos1 = field & 0x0FFFFFFFu;
    } else if (h == CmdLoop) {
      if (n != 2 || !f || kCmdLoop >= static_cast<int32_t>(CommandTable.count)) continue;
      if (!StepDecodes(s, kCmdLoop, d, f[0], true)) continue;
      if (!StepDecodes(s, kCmdLoop, d + kArgDescriptorSize, f[1], false)) continue;
      st.kind = kStepLoop;
      st.pos2 = ArgDescLength(d + kArgDescriptorSize);
      st.form = f[0];
    } else if (h == CmdCall) {
      int32_t label;
      if (!StepValuesMake(s, i, true, &label, &st.values) || label < 0) continue;
      st.kind = kStepCall;
      st.pos1 = static_cast<uint32_t>(label);
    } else if (h == CmdReturn) {
      int32_t label;
      if (!StepValuesMake(s, i, false, &label, &st.values)) continue;
      st.kind = kStepReturn;
    }
  }
}

// Slots of the steps' cache of plain integer variables (a power of two).
constexpr uint32_t kStepCells = 16;

// What the steps read of engine state that only handlers change: whether forms may be
// evaluated (run-mode table, no declaration under way) and the variable records. Taken when a
// turn starts, after every handler and at every check point of the runner's loop.
struct StepEnv {
  VarRecord* records;
  uint32_t recordCount;  // 0 also when forms may not be evaluated
  // The integer variables the steps found plain since the env was taken (a record of type 1
  // with its values and at least one element): slot v % kStepCells holds element 0 of variable
  // keys[slot] (UINT32_MAX: none). Records change only in handlers, so a variable found plain
  // stays so until the env is taken again; its check then costs a compare instead of four.
  mutable uint32_t keys[kStepCells];
  mutable int64_t* cells[kStepCells];
};

inline void StepEnvTake(StepEnv* env) {
  const bool forms = ExprRunMode && !ExprDeclarationMode && VarRecords;
  env->records = VarRecords;
  env->recordCount = forms ? VarRecordCount : 0;
  std::fill(std::begin(env->keys), std::end(env->keys), UINT32_MAX);
}

// StepCell's search of the records, which fills the variable's slot.
__attribute__((noinline, cold)) int64_t* StepCellFind(const StepEnv& env, uint16_t v) {
  if (v >= env.recordCount) return nullptr;
  const VarRecord& r = env.records[v];
  if (r.type != 1 || !r.ints || r.elementCount < 1) return nullptr;
  env.keys[v % kStepCells] = v;
  env.cells[v % kStepCells] = r.ints;
  return r.ints;
}

// Element 0 of variable v when it is a game integer variable (IntRecordValue's conditions over
// the taken records), else null.
inline __attribute__((always_inline)) int64_t* StepCell(const StepEnv& env, uint16_t v) {
  const uint32_t slot = v % kStepCells;
  if (env.keys[slot] == v) return env.cells[slot];
  return StepCellFind(env, v);
}

// Element 0 of a game integer variable, or false (IntVariable over the taken records).
inline __attribute__((always_inline)) bool StepInt(const StepEnv& env, uint16_t v, int64_t* out) {
  const int64_t* cell = StepCell(env, v);
  if (!cell) return false;
  *out = *cell;
  return true;
}

// A form's value with the effects of running its run (FormEval over the taken state).
inline __attribute__((always_inline)) bool StepForm(const StepEnv& env, const ScriptExprForm& f,
                                                    int64_t* out) {
  return FormValue(f, env.records, env.recordCount, out);
}

// The evaluator state a short run leaves (FormIsShort: no subscript list, its variable as the last
// reference, element 0, no failure) is kept pending while steps run: `pending` holds that
// variable (-1: nothing pending) and StepLastFlush writes it. The runner flushes it before any
// handler runs, before every step that writes that state itself or may read it (runs with
// elements of system values, call values, the generic forms, LOOP, call and return) and when the
// turn ends: nothing else reads the state in between, so the results are those of writing it at
// every step.
inline __attribute__((always_inline)) void StepLastFlush(int32_t& pending) {
  if (pending < 0) return;
  ExprSubscriptCount = 0;
  ExprLastRef = ExprVarRef{pending, 0, 0, 0};
  ExprLastFailed = 0;
  pending = -1;
}

// A short form's value (FormIsShort) with the effects of its run: its variable is the last
// reference, element 0, with no subscript list.
// StepShortCompute leaves the evaluator's state alone; StepShort leaves its effects pending.
inline __attribute__((always_inline)) bool StepShortCompute(const StepEnv& env,
                                                            const ScriptExprForm& f,
                                                            int64_t* out) {
  int64_t x;
  if (!StepInt(env, f.varA, &x)) return false;
  if (f.op != 0) {
    if (!ShortBinary(f.op, x, f.literal, &x)) return false;
    if (f.op2 != 0 && !ShortBinary(f.op2, x, f.literal2, &x)) return false;
  }
  *out = x;
  return true;
}
inline __attribute__((always_inline)) bool StepShort(const StepEnv& env, const ScriptExprForm& f,
                                                     int64_t* out, int32_t& pending) {
  if (!StepShortCompute(env, f, out)) return false;
  pending = f.varA;
  return true;
}

// A condition of shape kShape (CondShape) with the effects of its run left pending.
template <int kShape>
inline __attribute__((always_inline)) bool StepCond(const StepEnv& env, const ScriptExprForm& f,
                                                    int64_t* out, int32_t& pending) {
  int64_t x;
  if (!StepInt(env, f.varA, &x)) return false;
  constexpr uint8_t kCompares[] = {'=', '!', '>', '<', 'Z', 'S'};
  if constexpr (kShape < 6)
    x = IntBinary<kCompares[kShape]>(x, f.literal);
  else if constexpr (kShape < 8)
    x = IntBinary<kShape == 6 ? '=' : '!'>(IntBinary<'%'>(x, f.literal), f.literal2);
  *out = x;
  pending = f.varA;
  return true;
}

// A text condition (StepTextCondMake) as the evaluator computes it, its text read as the run
// reads it: a variable's element 0 (else the array's initial text; "" without texts or
// elements), a call value's element through its reader's rules ("" past the count). A text as
// long as an evaluator buffer or longer gives way (the run would cut it). A variable's read is
// the short state (left pending); an element's read leaves its subscript and element.
inline __attribute__((always_inline)) bool StepTextCond(const TaskContext* t, const StepEnv& env,
                                                        const ScriptExprForm& f, int64_t* out,
                                                        int32_t& pending) {
  const char* text;
  int64_t s = 0;
  if (f.varA != 0) {
    if (f.varA >= env.recordCount) return false;
    const VarRecord& r = env.records[f.varA];
    if (r.type != 3) return false;
    text = !r.texts || r.elementCount < 1 ? "" : r.texts[0] ? r.texts[0] : r.fill ? r.fill : "";
  } else {
    if (f.elemA >= env.recordCount) return false;
    const VarRecord& r = env.records[f.elemA];
    s = f.subA;
    if (f.subVarA != 0 && !StepInt(env, f.subVarA, &s)) return false;
    if (r.type != 3 || r.dimensionCount != 1 ||
        static_cast<uint32_t>(s) >= static_cast<uint32_t>(r.dimensions[0]))
      return false;
    const TaskArgs* c = FormCallValues(f.elemA == 62);
    const int64_t index = static_cast<uint32_t>(s);
    text = c && index <= kTaskArgCount && index <= c->textCount && c->texts[index]
               ? c->texts[index]
               : "";
  }
  const size_t length = std::strlen(text);
  if (length >= kExprTextCapacity) return false;
  const bool same = length == static_cast<uint64_t>(f.literal2) &&
                    std::memcmp(text, t->expressions + f.literal, length) == 0;
  *out = same == (f.op == '=') ? 1 : 0;
  if (f.varA != 0) {
    pending = f.varA;
  } else {
    pending = -1;
    ExprSubscriptCount = 1;
    ExprSubscripts[0] = s;
    ExprLastRef = ExprVarRef{f.elemA, static_cast<uint32_t>(s), 0, 0};
    ExprLastFailed = 0;
  }
  return true;
}

// The element step: the target's element checked as its run names it (no effects kept: the
// value's run comes after it), then the value, then the operator.
// kShort: the value's form is short (FormIsShort).
template <bool kShort>
inline __attribute__((always_inline)) bool StepAssignElement(const StepEnv& env,
                                                             const ScriptStep& st,
                                                             int32_t& pending) {
  if constexpr (!kShort) StepLastFlush(pending);
  int64_t s = static_cast<int32_t>(st.pos2), old;
  if (st.pos1 != 0 && !StepInt(env, static_cast<uint16_t>(st.pos1), &s)) return false;
  if (!FormElement(env.records, env.recordCount, st.target, s, &old)) return false;
  FormEffects fx;
  int64_t x;
  if constexpr (kShort) {
    if (!StepShortCompute(env, st.form, &x)) return false;
  } else {
    if (!FormCompute(st.form, env.records, env.recordCount, &x, &fx)) return false;
  }
  env.records[st.target].ints[static_cast<uint32_t>(s)] = VarOpInt(st.assignOp, old, x);
  if constexpr (kShort)
    pending = st.form.varA;
  else
    FormEffectsApply(fx);
  return true;
}

// The double assignment step (kStepAssignDouble): the target a float variable with an element,
// the value by its double form, then the operator as the float assignment applies it.
inline __attribute__((always_inline)) bool StepAssignDouble(const StepEnv& env,
                                                            const ScriptStep& st) {
  if (st.target >= env.recordCount) return false;
  VarRecord& v = env.records[st.target];
  if (v.type != 2 || v.elementCount < 1 || !v.doubles) return false;
  double x;
  FormEffects fx;
  if (!DoubleFormCompute(st.form, env.records, env.recordCount, &x, &fx)) return false;
  FormEffectsApply(fx);
  v.doubles[0] = st.assignOp == 0 ? x : VarOpFloat(st.assignOp, v.doubles[0], x);
  return true;
}

// The script a call or return moves to, when the step may enter it: the task's own, or another
// that is loaded already.
inline __attribute__((always_inline)) bool StepScriptReady(const TaskContext* t, uint32_t script) {
  return script == t->script || (script < ScriptCount && ScriptCache[script] != nullptr);
}

// Enters another script for a call or return step (StepScriptReady held): 2 when the task's
// script changed, 1 when it stayed.
inline __attribute__((always_inline)) int StepScriptGo(TaskContext* t, uint16_t script) {
  if (script == t->script) return 1;
  TaskScriptSet(t, script);
  return 2;
}

// The values of a call or return step (StepValuesMake), evaluated as the handler evaluates them.
// Int values in descriptor order as the decoding does: ints[k] and given[k] for entry k (a
// call's keyword k, a return's keyword k - 1; a later descriptor of a keyword wins). A call's
// label leaves the evaluator state of a text literal's run. Then the doubles of entries
// 1..doubleCount, each from the last descriptor of its keyword, in entry order: the evaluator
// state is the last one's run (the variable it reads, else none). False when a value does not
// evaluate.
struct StepCallValues {
  int64_t ints[kTaskArgCount + 1];
  double doubles[kTaskArgCount + 1];
  uint8_t given[kTaskArgCount + 1] = {};
  uint8_t doubleGiven[kTaskArgCount + 1] = {};
};

// A double value's run that StepDoubleRun accepted, as the double evaluator gives it: *last gets
// the variable it reads (0 for a literal).
inline bool StepDouble(const StepEnv& env, const uint8_t* e, const ScriptExprForm& f, double* out,
                       uint16_t* last) {
  if (f.kind == 0) {
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = bits << 8 | e[3 + b];
    std::memcpy(out, &bits, sizeof bits);
    *last = 0;
    return true;
  }
  *last = f.varA;
  if (f.varA == 0) {
    *out = static_cast<double>(f.literal);
    return true;
  }
  return FormVariableDouble(env.records, env.recordCount, f.varA, out);
}

inline __attribute__((always_inline)) bool StepValues(const TaskContext* t, const StepEnv& env,
                                                      uint32_t i, bool call, uint32_t doubleCount,
                                                      StepCallValues* v) {
  const uint8_t* d = t->descriptors[i];
  const ScriptExprForm* f = t->exprForms[i];
  const uint32_t n = t->argCounts[i];
  const uint32_t doubleBase = call ? 17 : 16;
  const uint8_t* doubleAt[kTaskArgCount + 1];
  uint32_t doubleTop = 0;  // the highest double entry with a descriptor
  for (uint32_t k = 0; k < n; ++k, d += kArgDescriptorSize) {
    const uint32_t keyword = d[0];
    if (call && keyword == 0) {
      ExprSubscriptCount = 0;
      ExprLastRef = ExprVarRef{0, 0, 0, 0};
      ExprLastFailed = 0;
      continue;
    }
    if (keyword >= doubleBase) {
      // Raw: the decoding leaves it alone; only entries up to the count are evaluated.
      const uint32_t entry = keyword - doubleBase + 1;
      if (entry > doubleCount) continue;
      doubleAt[entry] = d;
      v->doubleGiven[entry] = 1;
      doubleTop = std::max(doubleTop, entry);
      continue;
    }
    const uint32_t entry = call ? keyword : keyword + 1;
    if (!StepForm(env, f[k], &v->ints[entry])) return false;
    v->given[entry] = 1;
  }
  if (doubleTop == 0) return true;
  const uint8_t* const d0 = t->descriptors[i];
  uint16_t last = 0;
  for (uint32_t entry = 1; entry <= doubleTop; ++entry) {
    if (!v->doubleGiven[entry]) continue;
    const uint8_t* e = doubleAt[entry];
    const uint32_t k = static_cast<uint32_t>(e - d0) / kArgDescriptorSize;
    if (!StepDouble(env, t->expressions + ArgDescOffset(e), f[k], &v->doubles[entry], &last))
      return false;
  }
  ExprSubscriptCount = 0;
  ExprLastRef = ExprVarRef{last, 0, 0, 0};
  ExprLastFailed = 0;
  return true;
}

// Double entries 1..doubleCount from a step's values, else 0.0 with flag 0.
inline void StepDoublesSet(TaskArgs* a, const StepCallValues& v) {
  for (int k = 1; k <= a->doubleCount; ++k) {
    a->doubles[k] = v.doubleGiven[k] ? v.doubles[k] : 0.0;
    a->doubleGiven[k] = v.doubleGiven[k];
  }
}

// The values of an in-order plan (ScriptStepValues::inOrder), entry k + 1 at index k.
struct StepPlanValues {
  int64_t ints[kTaskArgCount];
  double doubles[kTaskArgCount];
  const char* texts[4];
  uint32_t textLengths[4];
};

// The text values of an in-order plan (out of line: most calls have none); *last gets the
// variable the last one reads (0 for a literal). False when one does not evaluate as the handler
// evaluates it or would not fit the buffer that a (the frame's values) holds for it.
__attribute__((noinline)) bool StepTextsEval(const TaskContext* t, const StepEnv& env,
                                             const ScriptStepValues& p, const TaskArgs* a,
                                             StepPlanValues* v, uint16_t* last) {
  for (uint32_t k = 0; k < p.textCount; ++k) {
    *last = 0;
    if (p.textKind[k] == 1) {
      v->texts[k] = reinterpret_cast<const char*>(t->expressions) + p.textAt[k];
      v->textLengths[k] = p.textLength[k];
    } else {
      // A plain read of a text variable: its element 0, else the array's initial text (a text
      // as long as a buffer or longer would be cut by the run).
      const uint32_t var = p.textAt[k];
      if (var >= env.recordCount) return false;
      const VarRecord& r = env.records[var];
      if (r.type != 3 || !r.texts || r.elementCount < 1) return false;
      const char* text = r.texts[0] ? r.texts[0] : r.fill ? r.fill : "";
      const size_t length = std::strlen(text);
      if (length >= kExprTextCapacity) return false;
      v->texts[k] = text;
      v->textLengths[k] = static_cast<uint32_t>(length);
      *last = static_cast<uint16_t>(var);
    }
    if (!a->texts[k + 1] || a->textCapacity[k + 1] < v->textLengths[k] + 1) return false;
  }
  return true;
}

// Copies an in-order plan's texts into a's buffers (StepTextsEval found that they fit).
__attribute__((noinline)) void StepTextsStore(TaskArgs* a, const ScriptStepValues& p,
                                              const StepPlanValues& v) {
  for (uint32_t k = 0; k < p.textCount; ++k) {
    std::memcpy(a->texts[k + 1], v.texts[k], v.textLengths[k]);
    a->texts[k + 1][v.textLengths[k]] = 0;
    a->textGiven[k + 1] = 1;
  }
}

// Texts alone (out of line, with their arrays).
__attribute__((noinline)) bool StepTextsTake(const TaskContext* t, const StepEnv& env,
                                             const ScriptStepValues& p, TaskArgs* a) {
  StepPlanValues v;
  uint16_t last = 0;
  if (!StepTextsEval(t, env, p, a, &v, &last)) return false;
  ExprSubscriptCount = 0;
  ExprLastRef = ExprVarRef{last, 0, 0, 0};
  ExprLastFailed = 0;
  a->intCount = 0;
  a->doubleCount = 0;
  a->textCount = p.textCount;
  StepTextsStore(a, p, v);
  return true;
}

// Evaluates an in-order plan's values as the handler does (the ints and texts in descriptor
// order, then the doubles in entry order) and leaves the evaluator state its runs leave (a call's
// label alone: a text literal's; a return without values: unchanged). False, with no effect, when
// a value does not evaluate or a text would not fit the buffer a (the frame's values) holds for
// it (the handler then makes the buffer).
inline __attribute__((always_inline)) bool StepPlanEval(const TaskContext* t, const StepEnv& env,
                                                        uint32_t i, const ScriptStepValues& p,
                                                        const TaskArgs* a, StepPlanValues* v) {
  const ScriptExprForm* f = t->exprForms[i] + p.first;
  FormEffects fx;  // the last run's
  bool subscripted = false;
  int64_t subscript = 0;
  for (uint32_t k = 0; k < p.intCount; ++k) {
    fx = FormEffects{};
    if (!FormCompute(f[k], env.records, env.recordCount, &v->ints[k], &fx)) return false;
    if (fx.subscripted) {
      subscripted = true;
      subscript = fx.subscript;
    }
  }
  if (p.textCount != 0) {
    fx = FormEffects{};
    if (!StepTextsEval(t, env, p, a, v, &fx.last)) return false;
  }
  if (p.doubleCount != 0) {
    const uint8_t* d = t->descriptors[i] + (p.first + p.intCount) * kArgDescriptorSize;
    uint16_t last = 0;
    for (uint32_t k = 0; k < p.doubleCount; ++k, d += kArgDescriptorSize) {
      if (!StepDouble(env, t->expressions + ArgDescOffset(d), f[p.intCount + k], &v->doubles[k],
                      &last))
        return false;
    }
    fx = FormEffects{};
    fx.last = last;
  } else if (p.first == 0 && p.intCount == 0 && p.textCount == 0) {
    return true;
  }
  if (subscripted) ExprSubscripts[0] = subscript;
  ExprSubscriptCount = fx.subscripted ? 1 : 0;
  ExprLastRef = ExprVarRef{fx.last, fx.element, 0, 0};
  ExprLastFailed = 0;
  return true;
}

// Stores an in-order plan's values into a frame's arguments or returned values (each text fits
// its buffer: StepPlanEval).
inline __attribute__((always_inline)) void StepPlanStore(TaskArgs* a, const ScriptStepValues& p,
                                                         const StepPlanValues& v) {
  a->intCount = p.intCount;
  a->doubleCount = p.doubleCount;
  a->textCount = p.textCount;
  for (uint32_t k = 0; k < p.intCount; ++k) {
    a->ints[k + 1] = v.ints[k];
    a->intGiven[k + 1] = 1;
  }
  for (uint32_t k = 0; k < p.doubleCount; ++k) {
    a->doubles[k + 1] = v.doubles[k];
    a->doubleGiven[k + 1] = 1;
  }
  if (p.textCount != 0) StepTextsStore(a, p, v);
}

// A call or return step's values into a (a frame's arguments or returned values): through the
// in-order plan, else by the descriptors. False, with no effect on a, when a value does not
// evaluate.
inline __attribute__((always_inline)) bool StepValuesTake(const TaskContext* t,
                                                          const StepEnv& env, uint32_t i,
                                                          bool call, const ScriptStepValues& p,
                                                          TaskArgs* a) {
  if (p.inOrder == 2) {
    // Ints alone, each a literal or a plain read of a game integer variable.
    const ScriptExprForm* f = t->exprForms[i] + p.first;
    const uint32_t n = p.intCount;
    uint16_t last = 0;
    int64_t x;
    for (uint32_t k = 0; k < n; ++k) {
      last = f[k].varA;
      if (last != 0 && !StepInt(env, last, &x)) return false;
    }
    if (n != 0 || p.first != 0) {
      ExprSubscriptCount = 0;
      ExprLastRef = ExprVarRef{last, 0, 0, 0};
      ExprLastFailed = 0;
    }
    a->intCount = static_cast<uint8_t>(n);
    a->doubleCount = 0;
    a->textCount = 0;
    // The values again, straight into the frame (they read above; nothing changed since).
    for (uint32_t k = 0; k < n; ++k) {
      const uint16_t var = f[k].varA;
      a->ints[k + 1] = var == 0 ? f[k].literal : env.records[var].ints[0];
      a->intGiven[k + 1] = 1;
    }
    return true;
  }
  if (p.inOrder == 3) {
    // One int alone.
    FormEffects fx;
    int64_t x;
    if (!FormCompute(t->exprForms[i][p.first], env.records, env.recordCount, &x, &fx))
      return false;
    FormEffectsApply(fx);
    a->intCount = 1;
    a->doubleCount = 0;
    a->textCount = 0;
    a->ints[1] = x;
    a->intGiven[1] = 1;
    return true;
  }
  if (p.inOrder == 4) {
    // Doubles alone.
    const ScriptExprForm* f = t->exprForms[i] + p.first;
    const uint8_t* d = t->descriptors[i] + p.first * kArgDescriptorSize;
    const uint32_t n = p.doubleCount;
    uint16_t last = 0;
    double x;
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* e = t->expressions + ArgDescOffset(d + k * kArgDescriptorSize);
      if (!StepDouble(env, e, f[k], &x, &last)) return false;
    }
    ExprSubscriptCount = 0;
    ExprLastRef = ExprVarRef{last, 0, 0, 0};
    ExprLastFailed = 0;
    a->intCount = 0;
    a->doubleCount = static_cast<uint8_t>(n);
    a->textCount = 0;
    // The values again, straight into the frame (they evaluated above; nothing changed since).
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* e = t->expressions + ArgDescOffset(d + k * kArgDescriptorSize);
      uint16_t unused;
      StepDouble(env, e, f[k], &a->doubles[k + 1], &unused);
      a->doubleGiven[k + 1] = 1;
    }
    return true;
  }
  if (p.inOrder == 5) return StepTextsTake(t, env, p, a);
  if (p.inOrder) {
    StepPlanValues v;
    if (!StepPlanEval(t, env, i, p, a, &v)) return false;
    StepPlanStore(a, p, v);
    return true;
  }
  StepCallValues v;
  if (!StepValues(t, env, i, call, p.doubleCount, &v)) return false;
  a->intCount = p.intCount;
  a->doubleCount = p.doubleCount;
  a->textCount = p.textCount;
  FlowIntValuesSet(a, v.ints, v.given);
  StepDoublesSet(a, v);
  return true;
}

// An assignment step of one shape and operator (see kStepAssign).
template <int kShape, int kOp>
inline __attribute__((always_inline)) bool StepAssign(const StepEnv& env, const ScriptStep& st,
                                                      int32_t& pending) {
  const ScriptExprForm& f = st.form;
  // Element reads of game variables read their records alone; the others may read anything.
  if constexpr (kShape == 3) StepLastFlush(pending);
  if constexpr (kShape == 7)
    if (f.elemA < 1000) StepLastFlush(pending);
  int64_t* const cell = StepCell(env, st.target);
  if (!cell) return false;
  int64_t x;
  if constexpr (kShape == 3) {
    if (!StepForm(env, f, &x)) return false;
  } else if constexpr (kShape == 7) {
    // An element alone: its subscript, the element, then the run's effects (the element is the
    // last reference, its subscript the list).
    int64_t s = f.subA;
    if (f.subVarA != 0 && !StepInt(env, f.subVarA, &s)) return false;
    if (!FormElement(env.records, env.recordCount, f.elemA, s, &x)) return false;
    pending = -1;
    ExprSubscriptCount = 1;
    ExprSubscripts[0] = s;
    ExprLastRef = ExprVarRef{f.elemA, static_cast<uint32_t>(s), 0, 0};
    ExprLastFailed = 0;
  } else {
    uint16_t last = 0;
    if constexpr (kShape == 0) {
      x = f.literal;
    } else if constexpr (kShape == 1) {
      if (!StepInt(env, f.varA, &x)) return false;
      last = f.varA;
    } else if constexpr (kShape >= 4) {
      int64_t a;
      if (!StepInt(env, f.varA, &a)) return false;
      x = IntBinary<kShape == 4 ? '+' : kShape == 5 ? '-' : '*'>(a, f.literal);
      last = f.varA;
    } else {
      int64_t a;
      if (!StepInt(env, f.varA, &a) || !ShortBinary(f.op, a, f.literal, &x)) return false;
      last = f.varA;
    }
    pending = last;
  }
  const uint64_t old = static_cast<uint64_t>(*cell), add = static_cast<uint64_t>(x);
  if constexpr (kOp == 0) {
    *cell = x;
  } else if constexpr (kOp == 1) {
    *cell = static_cast<int64_t>(old + add);
  } else if constexpr (kOp == 2) {
    *cell = static_cast<int64_t>(old - add);
  } else {
    *cell = VarOpInt(st.assignOp, *cell, x);
  }
  return true;
}

// clang-format off
#define VT_STEP_ASSIGN_CASE(shape, op) \
  case kStepAssign + (shape) * 4 + (op): return StepAssign<(shape), (op)>(env, st, pending);
#define VT_STEP_ASSIGN_SHAPE(shape) \
  VT_STEP_ASSIGN_CASE(shape, 0)     \
  VT_STEP_ASSIGN_CASE(shape, 1)     \
  VT_STEP_ASSIGN_CASE(shape, 2)     \
  VT_STEP_ASSIGN_CASE(shape, 3)
#define VT_STEP_COND_CASES(shape)                                       \
  case kStepIfCond + (shape): return StepIf<(shape)>(t, env, st, i, pc, pending); \
  case kStepElseIfCond + (shape): return StepElseIf<(shape)>(t, env, st, pc, pending);
// clang-format on

// A condition's value by its step kind's shape (CondShape; -1 a short form, -2 any form, -3 a
// text condition).
template <int kShape>
inline __attribute__((always_inline)) bool StepCondition(const TaskContext* t, const StepEnv& env,
                                                         const ScriptExprForm& f, int64_t* out,
                                                         int32_t& pending) {
  if constexpr (kShape == -3) {
    return StepTextCond(t, env, f, out, pending);
  } else if constexpr (kShape >= 0) {
    return StepCond<kShape>(env, f, out, pending);
  } else if constexpr (kShape == -1) {
    return StepShort(env, f, out, pending);
  } else {
    StepLastFlush(pending);
    return StepForm(env, f, out);
  }
}

// IF: the record of the next level gets the loop depth, the IF's position and the block's end;
// a false condition goes to the false target (else the end).
template <int kShape>
inline __attribute__((always_inline)) bool StepIf(TaskContext* t, const StepEnv& env,
                                                  const ScriptStep& st, uint32_t i, uint32_t* pc,
                                                  int32_t& pending) {
  const int32_t depth = t->ifDepth;
  if (static_cast<uint32_t>(depth) >= kTaskLevels - 1u) return false;
  IfRecord* r = t->ifs[depth];
  if (!r) return false;
  int64_t value;
  if (!StepCondition<kShape>(t, env, st.form, &value, pending)) return false;
  r->loopDepth = static_cast<uint8_t>(t->loopDepth);
  r->ifPc = i;
  r->endPc = st.pos2;
  t->ifDepth = static_cast<int8_t>(depth + 1);
  if (value == 0) *pc = st.pos1 != 0 ? st.pos1 : st.pos2;
  return true;
}

// ELSE-IF: a false condition goes to the false target, else to the block's end.
template <int kShape>
inline __attribute__((always_inline)) bool StepElseIf(TaskContext* t, const StepEnv& env,
                                                      const ScriptStep& st, uint32_t* pc,
                                                      int32_t& pending) {
  const int32_t depth = t->ifDepth;
  if (static_cast<uint32_t>(depth - 1) >= kTaskLevels) return false;
  const IfRecord* r = t->ifs[depth - 1];
  if (!r) return false;
  int64_t value;
  if (!StepCondition<kShape>(t, env, st.form, &value, pending)) return false;
  if (value == 0) *pc = st.pos1 != 0 ? st.pos1 : r->endPc;
  return true;
}

// Executes step st (of the given kind) of instruction i: non-zero when done, with the next
// position in *pc (i + 1 unless the step moves): 2 when the task entered another script, else 1;
// 0 when the handler must run instead (nothing was changed). The runner keeps the position in a
// register while steps run and stores it into the task before any handler runs.
inline __attribute__((always_inline)) int StepRun(TaskContext* t, const StepEnv& env,
                                                  const ScriptStep& st, uint8_t kind, uint32_t i,
                                                  uint32_t* pc, int32_t& pending) {
  switch (kind) {
    case kStepAssignElement: return StepAssignElement<false>(env, st, pending);
    case kStepAssignElementShort: return StepAssignElement<true>(env, st, pending);
    case kStepAssignDouble:
      StepLastFlush(pending);
      return StepAssignDouble(env, st);
    VT_STEP_ASSIGN_SHAPE(0)
    VT_STEP_ASSIGN_SHAPE(1)
    VT_STEP_ASSIGN_SHAPE(2)
    VT_STEP_ASSIGN_SHAPE(3)
    VT_STEP_ASSIGN_SHAPE(4)
    VT_STEP_ASSIGN_SHAPE(5)
    VT_STEP_ASSIGN_SHAPE(6)
    VT_STEP_ASSIGN_SHAPE(7)
    VT_STEP_COND_CASES(0)
    VT_STEP_COND_CASES(1)
    VT_STEP_COND_CASES(2)
    VT_STEP_COND_CASES(3)
    VT_STEP_COND_CASES(4)
    VT_STEP_COND_CASES(5)
    VT_STEP_COND_CASES(6)
    VT_STEP_COND_CASES(7)
    VT_STEP_COND_CASES(8)
    case kStepIfShort: return StepIf<-1>(t, env, st, i, pc, pending);
    case kStepIf: return StepIf<-2>(t, env, st, i, pc, pending);
    case kStepElseIfShort: return StepElseIf<-1>(t, env, st, pc, pending);
    case kStepElseIf: return StepElseIf<-2>(t, env, st, pc, pending);
    case kStepIfText: return StepIf<-3>(t, env, st, i, pc, pending);
    case kStepElseIfText: return StepElseIf<-3>(t, env, st, pc, pending);
    case kStepElse: {
      const int32_t depth = t->ifDepth;
      if (depth <= 0 || depth > kTaskLevels || !t->ifs[depth - 1]) return false;
      *pc = t->ifs[depth - 1]->endPc;
      return true;
    }
    case kStepIfEnd: {
      const int32_t depth = t->ifDepth;
      if (depth <= 0 || depth > kTaskLevels || !t->ifs[depth - 1]) return false;
      t->ifDepth = static_cast<int8_t>(depth - 1);
      t->ifs[depth - 1]->endPc = 0;
      return true;
    }
    case kStepLoopEnd: {
      const int32_t depth = t->loopDepth;
      if (depth <= 0 || depth > kTaskLevels || !t->loops[depth - 1]) return false;
      LoopRecord* r = t->loops[depth - 1];
      if (r->limit != -1 && r->counter >= r->limit) {
        t->loopDepth = static_cast<int8_t>(depth - 1);
        r->counter = 0;
        r->limit = 0;
        r->startPc = 0;
        return true;
      }
      r->counter = static_cast<int64_t>(static_cast<uint64_t>(r->counter) + 1);
      *pc = r->startPc;
      t->ifDepth = static_cast<int8_t>(r->ifDepth);
      return true;
    }
    case kStepJump: {
      if (st.pos1 >= LabelTable.count) return false;
      const LabelRecord& l = LabelTable.labels[st.pos1];
      if (l.script != t->script) return false;
      int32_t ifDepth = l.ifDepth, loopDepth = l.loopDepth;
      if (t->callDepth > 0) {
        if (t->callDepth > kTaskLevels) return false;
        const CallFrame* base = t->calls[t->callDepth - 1];
        if (!base) return false;
        ifDepth += base->ifDepth;
        loopDepth += base->loopDepth;
      }
      if (ifDepth >= kTaskLevels || loopDepth >= kTaskLevels) return false;
      for (int32_t k = 0; k < ifDepth; ++k)
        if (!t->ifs[k]) return false;
      for (int32_t k = 0; k < loopDepth; ++k)
        if (!t->loops[k]) return false;
      t->ifDepth = static_cast<int8_t>(ifDepth);
      t->loopDepth = static_cast<int8_t>(loopDepth);
      *pc = l.position;
      return true;
    }
    case kStepLoop: {
      const int32_t depth = t->loopDepth;
      if (depth < 0 || depth + 1 >= kTaskLevels || !t->loops[depth]) return false;
      int64_t limit;
      StepLastFlush(pending);
      if (!StepForm(env, st.form, &limit)) return false;
      if (FlowLoopEnter(t, i, st.pos2, limit)) *pc = st.pos2;
      return true;
    }
    case kStepCall: {
      StepLastFlush(pending);
      const int32_t depth = t->callDepth;
      if (depth < 0 || depth + 1 >= kTaskLevels || !t->calls[depth] || !t->calls[depth + 1])
        return false;
      if (st.pos1 >= LabelTable.count) return false;
      const LabelRecord& l = LabelTable.labels[st.pos1];
      if (!StepScriptReady(t, l.script)) return false;
      if (!StepValuesTake(t, env, i, true, st.values, &t->calls[depth + 1]->args)) return false;
      FlowCallEnter(t, i);
      *pc = l.position;
      return StepScriptGo(t, l.script);
    }
    case kStepReturn: {
      StepLastFlush(pending);
      const int32_t depth = t->callDepth;
      if (depth <= 0 || depth > kTaskLevels) return false;
      CallFrame* f = t->calls[depth - 1];
      if (!f || !StepScriptReady(t, f->callerScript)) return false;
      if (!StepValuesTake(t, env, i, false, st.values, &f->results)) return false;
      t->callDepth = static_cast<int8_t>(depth - 1);
      *pc = f->returnPc;
      return StepScriptGo(t, f->callerScript);
    }
    default: return false;
  }
}

#undef VT_STEP_COND_CASES
#undef VT_STEP_ASSIGN_SHAPE
#undef VT_STEP_ASSIGN_CASE

// How a step kind may move: 0 always to the next instruction, 1 anywhere in its script, 2 also
// into another script (StepRun's 2).
constexpr int StepMoves(int kind) {
  return kind == kStepCall || kind == kStepReturn                          ? 2
         : kind >= kStepAssign && kind < kStepIfCond                         ? 0
         : kind == kStepAssignElement || kind == kStepAssignElementShort ||
                 kind == kStepIfEnd                                          ? 0
                                                                             : 1;
}

// Back edges between two reads of the quit and pause cells while steps run (see
// TaskInstructionsLoop).
constexpr uint32_t kStepBackEdges = 64;

// What ended a run of steps (StepsRun).
enum : int {
  kStepsHandler,  // the instruction at the position needs its handler (or lies outside)
  kStepsCheck,    // a check point
  kStepsEntered,  // a step entered another script without steps or at a check point
};

// A step of a kind known to the caller. Optimised, each block of the step runner gets its kind's
// case alone; unoptimised builds keep one copy of the switch instead of one per block.
#if defined(__OPTIMIZE__)
#define VT_STEP_KIND_INLINE inline __attribute__((always_inline))
#define VT_STEP_RUNNER_FLATTEN __attribute__((noinline, flatten))
#else
#define VT_STEP_KIND_INLINE __attribute__((noinline))
#define VT_STEP_RUNNER_FLATTEN __attribute__((noinline))
#endif
VT_STEP_KIND_INLINE int StepRunKind(TaskContext* t, const StepEnv& env, const ScriptStep& st,
                                    uint8_t kind, uint32_t i, uint32_t* pc, int32_t& pending) {
  return StepRun(t, env, st, kind, i, pc, pending);
}

// clang-format off
#define VT_STEP_KINDS(X)                                                                   \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15)    \
  X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29)      \
  X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43)      \
  X(44) X(45) X(46) X(47) X(48) X(49) X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57)      \
  X(58) X(59) X(60) X(61) X(62) X(63) X(64) X(65) X(66) X(67)
#define VT_STEP_TARGET(k) &&step##k,
// One kind's block: the step, then straight to the next step's block (each block has a dispatch
// of its own), the checks only those its kind needs. A step that goes on to the next instruction
// needs no check of the count: after the last instruction stands a step of kind 0, which gives
// way (the handler path then reports the position).
#define VT_STEP_BLOCK(k)                                                                   \
  step##k : {                                                                              \
    pc = i + 1;                                                                            \
    done = StepRunKind(t, env, steps[i], (k), i, &pc, pending);                            \
    if (done == 0) goto giveWay;                                                           \
    if (debug && (++RunnerDebugCount & 1023) == 0) goto debugCheck;                        \
    if constexpr (StepMoves(k) == 2)                                                       \
      if (done == 2) goto entered;                                                         \
    if constexpr (StepMoves(k) != 0) {                                                     \
      if (pc <= i && --backEdges == 0) goto checkPoint;                                    \
      if (pc >= t->instructionCount) goto offEnd;                                          \
    }                                                                                      \
    i = pc;                                                                                \
    goto *kTargets[steps[i].kind];                                                         \
  }
// clang-format on

const ScriptStep* StepsOf(const TaskContext* t);

// Runs steps from *pcIo (array 1 chosen) until an instruction needs its handler, a check point
// comes or a step enters another script that has no steps (the return value says which; a step
// that enters a script with steps goes on there, counted as a back edge). *pcIo gets the position,
// *stepped the last instruction run as a step (unchanged when none ran), *pendingIo the evaluator
// state left pending (StepLastFlush).
// Not inlined: a label table in a static can only live in one copy of the function. Flattened
// when optimised: the calls' helpers are inlined into their blocks.
template <bool debug>
VT_STEP_RUNNER_FLATTEN int StepsRun(TaskContext* t, const StepEnv& env,
                              const ScriptStep* stepsIn, uint32_t* pcIo, uint32_t* stepped,
                              int32_t* pendingIo) {
  static_assert(kStepKinds == 68, "VT_STEP_KINDS lists every kind");
  static const void* const kTargets[kStepKinds] = {VT_STEP_KINDS(VT_STEP_TARGET)};
  // The position and the steps are on every step's path from one block to the next: GCC, left
  // to itself, keeps them on the stack between blocks (the blocks' calls leave too few
  // registers), and then every step waits for their reload. Named registers, they stay there.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
  register uint32_t i asm("ebx") = *pcIo;
  register const ScriptStep* steps asm("r12") = stepsIn;
#else
  uint32_t i = *pcIo;
  const ScriptStep* steps = stepsIn;
#endif
  uint32_t pc = i;
  int32_t pending = *pendingIo;
  uint32_t backEdges = kStepBackEdges;
  int done = 0, result = kStepsCheck;
  if (i >= t->instructionCount) {
    result = kStepsHandler;
    goto out;
  }
  goto *kTargets[steps[i].kind];
  VT_STEP_KINDS(VT_STEP_BLOCK)
giveWay:
  // The step after the last instruction is reached from the last one, run as a step.
  if (i == t->instructionCount) *stepped = i - 1;
  pc = i;
  result = kStepsHandler;
  goto out;
offEnd:
  *stepped = i;
  result = kStepsHandler;
  goto out;
debugCheck:
  // The question box of the debug escape keeps window messages flowing: the task shows its
  // position meanwhile.
  StepLastFlush(pending);
  t->pc = pc;
  TaskCurrentInstruction = i;
  DebugCornerCheck();
  *stepped = i;
  result = done == 2 ? kStepsEntered : kStepsCheck;
  goto out;
entered:
  // Another script's steps, when it has them, go on as a back edge does.
  {
    const ScriptStep* const next = StepsOf(t);
    if (next && --backEdges != 0) {
      steps = next;
      if (pc >= t->instructionCount) goto offEnd;
      i = pc;
      goto *kTargets[steps[i].kind];
    }
  }
  *stepped = i;
  result = kStepsEntered;
  goto out;
checkPoint:
  *stepped = i;
out:
  *pcIo = pc;
  *pendingIo = pending;
  return result;
}

#undef VT_STEP_BLOCK
#undef VT_STEP_TARGET
#undef VT_STEP_KINDS
#undef VT_STEP_RUNNER_FLATTEN
#undef VT_STEP_KIND_INLINE

// The steps the runner may execute for a task: its script's own, while the task's handler arrays
// are that script's too (a context pointed elsewhere by hand keeps no stale steps), and the
// direct path is on.
const ScriptStep* StepsOf(const TaskContext* t) {
  if (!RunnerDirectPath || !t->steps || t->script >= ScriptCount) return nullptr;
  const ScriptRecord* s = ScriptCache[t->script];
  if (!s || s->steps != t->steps || t->handlerArrays != s->handlerArrays ||
      t->instructionCount != s->instructionCount)
    return nullptr;
  return t->steps;
}

// The instruction loop of one turn.
//
// The quit flag and the pause and background cells are read at check points, not before every
// instruction: when the turn starts, after every handler, at every kStepBackEdges-th step that
// moved backwards or into another script, and after the debug escape's check. Those cells are
// set by other threads, a signal handler or handlers, never by a step; between two check points
// only steps run, at most kStepBackEdges + 1 forward runs of them (a run that never moves
// backwards nor leaves its script goes through that script once at most). A cell read at the
// next check point is indistinguishable from one set a little later, and the loop stays
// responsive.
template <bool debug>
void TaskInstructionsLoop(TaskContext* t) {
  const uint8_t* const background = RunnerHost.backgroundPlay;
  const std::atomic<uint8_t>* const paused = RunnerHost.gamePaused;
  // The script's arrays, read again after every handler and after a step entered another
  // script. The position stays in pc while steps run and is stored into the task before a
  // handler runs and when the turn ends.
  const ScriptStep* steps = StepsOf(t);
  ScriptHandler* const* arrays = t->handlerArrays;
  uint32_t count = t->instructionCount;
  uint32_t pc = t->pc;
  StepEnv env;
  StepEnvTake(&env);
  // The current instruction is stored for handlers (and the error reporter) alone: while steps
  // run it stays in a register, stored when a handler runs and when the turn ends.
  uint32_t stepped = UINT32_MAX;  // the last instruction run as a step, UINT32_MAX after a handler
  int32_t pending = -1;           // the evaluator state steps left to write (StepLastFlush)
  while (!QuitIsRequested()) {
    // Array 1 unless background running is off and the game is paused (the pause is read
    // first: it is the rarer of the two).
    const int array = paused->load(std::memory_order_relaxed) == 0 || *background != 0;
    // Array 0 holds the pause handler alone; a step stands for its instruction's handler of
    // array 1, which the loader put there with the step and nothing changes afterwards.
    if (steps && array == 1) {
      const int stop = StepsRun<debug>(t, env, steps, &pc, &stepped, &pending);
      // The steps may have entered another script.
      steps = StepsOf(t);
      arrays = t->handlerArrays;
      count = t->instructionCount;
      if (stop != kStepsHandler) {
        StepEnvTake(&env);
        continue;
      }
    }
    StepLastFlush(pending);
    const uint32_t i = pc;
    if (i >= count) {
      // A script that runs off its end (or a task without a script: count 0) stops here.
      t->pc = i;
      TaskCurrentInstruction = i;
      ReportScriptErrorF(kErrRunnerPcOutside, 1, ScriptName(t->script), static_cast<int64_t>(i));
      TaskLastResult = 0xFF;
      break;
    }
    pc = i + 1;
    t->pc = pc;
    TaskCurrentInstruction = i;
    stepped = UINT32_MAX;
    const int32_t r = arrays[array][i]();
    pc = t->pc;
    steps = StepsOf(t);
    arrays = t->handlerArrays;
    count = t->instructionCount;
    StepEnvTake(&env);
    if (debug && (++RunnerDebugCount & 1023) == 0) DebugCornerCheck();
    TaskLastResult = static_cast<uint8_t>(r);
    if (TaskLastResult != 0) break;
  }
  StepLastFlush(pending);
  if (stepped != UINT32_MAX) TaskCurrentInstruction = stepped;
  t->pc = pc;
}

void TaskInstructions(TaskContext* t) {
  TaskLastResult = 0;
  ++gInTurn;
  if (GameConfig.debugMode != 0)
    TaskInstructionsLoop<true>(t);
  else
    TaskInstructionsLoop<false>(t);
  --gInTurn;
}

// One task's turn (steps 3..6): the stamp, the message window, the waits, the instructions.
void TaskTurn(ObjectNode* node, TaskContext* t) {
  TaskCurrent = t;
  TaskCurrentNode = node;
  const uint64_t pass = *RunnerHost.passCounter;
  if (t->lastRunFrame == pass) return;
  t->lastRunFrame = pass;
  if (RunnerHost.messageWindowStep) RunnerHost.messageWindowStep(t);
  if (t->waiting) return;
  if (t->frameWait != 0) {
    // Read as signed: a negative count (a script's -1) is no wait.
    t->frameWait = static_cast<int32_t>(t->frameWait) > 0 ? t->frameWait - 1 : 0;
  }
  if (t->timeWait != 0 &&
      static_cast<int32_t>(PlatformTimeGetTime() - t->timeWait) >= 0) {
    t->timeWait = 0;
  }
  if (t->frameWait != 0 || t->timeWait != 0) return;
  TaskInstructions(t);
}

// Whether node still stands right after prev in folder's list (the walk may go on from prev).
bool StillAfter(const ObjectNode* folder, const ObjectNode* node, const ObjectNode* prev) {
  if (node->parent != folder || node->prevSibling != prev) return false;
  return prev ? prev->nextSibling == node && prev->parent == folder : folder->firstChild == node;
}

}  // namespace

RunnerHostRecord RunnerHost = {
    &gPassCounter,        &gRerun,        &gBackgroundPlay, &gGamePaused, &gMessageLoopRunning,
    &gDesktopWidth,       &gDesktopHeight, nullptr,         nullptr,      nullptr,
};

ObjectNode* ListNth(ObjectNode* node, int64_t n) {
  if (!node) return nullptr;
  ObjectNode* c = node->firstChild;
  for (int64_t k = 1; c && k < n; ++k) c = c->nextSibling;
  return c;
}

int32_t ScriptRunTasks(ObjectNode* folder) {
  if (!folder) return 0;
  ObjectNode* node = folder->lastChild;
  while (node && !QuitIsRequested()) {
    ObjectNode* prev = node->prevSibling;
    TaskContext* t = TaskContextOf(node);
    if (t && t->active && t->enabled) {
      if (node->kind == 1)
        ScriptRunTasks(node);
      else
        TaskTurn(node, t);
    }
    // A turn that changed the list sends the walk back to the last child; the stamps skip
    // the tasks that had their turn in this pass.
    node = StillAfter(folder, node, prev) ? prev : folder->lastChild;
    if (node != prev) {
      while (node) {
        const TaskContext* c = TaskContextOf(node);
        if (node->kind == 1 || !c || c->lastRunFrame != *RunnerHost.passCounter) break;
        node = node->prevSibling;
      }
    }
  }
  return 0;
}

int32_t ScriptRunTasksRoot() {
  TaskEndedFree();
  return ScriptRunTasks(ObjectTrees[kObjectTreeTasks].root);
}

int32_t ScriptRunFrame() {
  do {
    *RunnerHost.rerun = 0;
    ++*RunnerHost.passCounter;
    if (ScriptRunTasksRoot() != 0) QuitRequestSet();
    if (QuitIsRequested()) return 1;
  } while (*RunnerHost.rerun != 0);
  return 0;
}

int32_t ScriptPauseWhileInactive() {
  while (*RunnerHost.backgroundPlay == 0 &&
         RunnerHost.gamePaused->load(std::memory_order_relaxed) == 1) {
    if (RunnerHost.playTimersUpdate) RunnerHost.playTimersUpdate();
    PlatformMessage m;
    while (PlatformPeekMessage(&m)) {
      if (PlatformGetMessage(&m) == 0) {
        RunnerHost.messageLoopRunning->store(0);
        return 1;
      }
      PlatformDispatchMessage(&m);
    }
    if (RunnerHost.messageLoopRunning->load() == 0 || QuitIsRequested()) return 1;
    PlatformSleep(10);
  }
  const TaskContext* t = TaskCurrent;
  const uint32_t i = TaskCurrentInstruction;
  if (!t || !t->handlerArrays || i >= t->instructionCount) return -1;
  ScriptHandler h = t->handlerArrays[HandlerArray()][i];
  // Still paused only when background running is on, which selects array 1 anyway; never
  // call ourselves again.
  if (h == ScriptPauseWhileInactive) h = t->handlerArrays[1][i];
  return h();
}

void RunnerInit() {
  CmdArgsInit();
  ScriptPauseHandler = ScriptPauseWhileInactive;
  ScriptStepsMake = StepsMake;
  ScriptLabelTextEval = ExprLabelText;
  ErrorSetScriptPositionSource(ScriptPosition);
  ObjectRecordReleaseSet(kObjectRecordTask, [](ObjectNode* node) {
    TaskContextFree(static_cast<TaskContext*>(node->record));
    node->record = nullptr;
  });
  CommandHandlerBind(93, TaskStartCommand);
  CommandHandlerBind(94, TaskEndCommand);
  CommandHandlerBind(95, TaskGetCommand);
}

void RunnerStateReset() {
  TaskCurrent = nullptr;
  TaskCurrentNode = nullptr;
  TaskCurrentInstruction = 0;
  TaskLastResult = 0;
  RunnerDebugCount = 0;
  RunnerDebugCorners = 0;
}
