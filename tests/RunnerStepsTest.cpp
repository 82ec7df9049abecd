// The runner's direct path (pre-decoded steps) against the handlers: large generated scripts,
// hundreds of labels, long and nested loops, IF chains, jumps, chains of calls with and without
// arguments and return values (inside loops inside IF blocks), recursion up to and past the call
// limit, routines in a second script, assignments of every operator to plain variables, elements
// (with literal and variable subscripts), a float variable and a variable redeclared as another
// type midway, reads of call arguments and returned values inside expressions, run once with
// the steps and once with every instruction through its handler. The traces (arguments and returned values among them), every
// variable, the last variable reference, the task's position, its IF, call and loop records and
// the error reports must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "script/CommandNumbers.h"
#include "script/Expr.h"
#include "script/Runner.h"
#include "tests/support/VarFlowFixture.h"

namespace {

constexpr uint16_t kInts = 1000;  // 1000..1011: plain integer variables
constexpr int kIntCount = 12;
constexpr uint16_t kArray = 1012;  // int array of 4
constexpr uint16_t kFloat = 1013;  // a float variable
constexpr uint16_t kFlip = 1014;   // an integer variable redeclared as float and back
constexpr uint16_t kDepth = 1015;  // the recursion's remaining depth
constexpr uint16_t kIndex = 1016;  // a subscript of kArray, always inside it

// "G12", "S3": built by appending (GCC 12 warns wrongly about "G" + std::to_string).
std::string LabelName(const char* prefix, int n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

class ScriptGen {
 public:
  explicit ScriptGen(uint32_t seed) : rng_(seed), seed_(seed) {}

  // Script 0 and script 1 (routines that script 0 calls).
  std::vector<ScriptAsm> Make() {
    ScriptAsm a(0, "gen.txt");
    ScriptAsm far(1, "far.txt");
    a.Label("SYSTEM_START");
    for (int k = 0; k < kIntCount; ++k) a.Assign(ExVar(kInts + k), ExInt(Pick(-50, 50)));
    // Top-level groups, each behind a label; jumps go forward to later groups only.
    const int groups = 320;
    for (int g = 0; g < groups; ++g) {
      a.Label(LabelName("G", g));
      group_ = g;
      groups_ = groups;
      const int n = Pick(1, 4);
      for (int i = 0; i < n; ++i) Statement(a, 0, 0);
    }
    a.Label(LabelName("G", groups));
    for (int k = 0; k < kIntCount; ++k) a.Cmd(29).Arg(0, ExVar(kInts + k));
    // A recursion: every third seed past the call limit (the call at depth 63 reports).
    a.Assign(ExVar(kDepth), ExInt(seed_ % 3 == 0 ? 70 : Pick(1, 60)));
    a.Call("R", {.ints = {ExVar(kDepth), ExInt(5)}});
    a.Cmd(29).Arg(0, ExElem(60, {ExInt(1)}));
    a.Label("STOP").Cmd(52);
    a.Jump("STOP");
    // Routine s may call routines above s once (outside its loops): chains up to kSubs deep.
    for (int s = 0; s < kSubs; ++s) {
      a.Label(LabelName("S", s));
      sub_ = s;
      subCalled_ = false;
      for (int i = 0; i < 4; ++i) Statement(a, 1, 0, true);
      a.Return(Values(true));
    }
    // Routines of the other script: statements without calls or jumps.
    for (int f = 0; f < kFars; ++f) {
      far.Label(LabelName("F", f));
      sub_ = kSubs - 1;
      subCalled_ = true;
      for (int i = 0; i < 3; ++i) Statement(far, 1, 0, true);
      far.Return(Values(true));
    }
    sub_ = -1;
    // R(n, k): calls R(n - 1, ...) while n > 0, in a loop of one round inside an IF.
    a.Label("R");
    a.If(ExVar(kDepth) > ExInt(0));
    a.Loop(ExInt(1));
    a.Assign(ExVar(kDepth), ExInt(1), 2);
    a.Call("R", {.ints = {ExVar(kDepth), std::nullopt, ExVar(kInts) + ExInt(1)},
                 .doubles = {ExVar(kDepth), std::nullopt, ExFloat(0.25)}});
    a.Cmd(29).Arg(0, ExElem(60, {ExInt(1)}));
    a.End();
    a.End();
    a.Cmd(29).Arg(0, ExElem(53, {ExInt(1)}));
    a.Cmd(29).Arg(0, ExElem(57, {ExInt(2)}));
    a.Assign(ExVar(kDepth), ExInt(1), 1);
    a.Return({.ints = {ExVar(kDepth), ExVar(kInts + 1) * ExInt(3)},
              .doubles = {ExVar(kFloat), ExVar(kDepth)}});
    return {a, far};
  }

 private:
  static constexpr int kSubs = 6;
  static constexpr int kFars = 3;
  std::mt19937 rng_;
  uint32_t seed_ = 0;
  int group_ = 0, groups_ = 0;
  int sub_ = -1;            // the routine being generated, -1 outside routines
  bool subCalled_ = false;  // whether it calls another already

  int Pick(int lo, int hi) { return lo + int(rng_() % uint32_t(hi - lo + 1)); }
  VtExpr Var() { return ExVar(uint16_t(kInts + Pick(0, kIntCount - 1))); }
  VtExpr Operand() { return Pick(0, 2) == 0 ? ExInt(Pick(-9, 9)) : Var(); }
  VtExpr Binary(const VtExpr& x, const VtExpr& y) {
    static const uint8_t kOps[] = {'+', '-', '*', '/', '%', 'A', 'O', '^',
                                   '&', '|', '=', '!', '>', '<', 'Z', 'S'};
    return ExBinary(x, y, kOps[Pick(0, 15)]);
  }
  // A value: mostly what a pre-decoded form covers, sometimes more.
  VtExpr Value() {
    switch (Pick(0, 10)) {
      case 0: return ExInt(Pick(-1000, 1000));
      case 1: return Var();
      case 2:
      case 3: return Binary(Operand(), Operand());
      case 4: return Binary(Binary(Var(), Operand()), Operand());  // three operands
      case 5: return ExElem(kArray, {Pick(0, 1) ? ExInt(Pick(0, 3)) : ExVar(kIndex)});
      case 6: return Binary(ExVar(kFlip), Operand());  // the redeclared variable
      case 7: return Binary(ExElem(kArray, {ExVar(kIndex)}), Operand());
      case 8: return Binary(Var(), ExElem(kArray, {ExVar(kIndex)}));
      // A call's int or double argument or returned value (entries past the count read 0).
      case 9: return Binary(ExElem(CallValue(), {ExInt(Pick(0, 5))}), Operand());
      default: return ExElem(CallValue(), {ExInt(Pick(0, 5))});
    }
  }
  uint16_t CallValue() {
    static const uint16_t kValues[] = {53, 60, 54, 61};
    return kValues[Pick(0, 3)];
  }
  // A value of the double evaluator: float literals, call doubles and variables of both types.
  VtExpr DoubleExpr() {
    static const uint8_t kOps[] = {'+', '-', '*', '/'};
    const uint8_t op = kOps[Pick(0, 3)];
    const VtExpr call = ExElem(CallValue(), {Pick(0, 1) ? ExInt(Pick(0, 4)) : ExVar(kIndex)});
    switch (Pick(0, 5)) {
      case 0: return ExBinary(call, ExFloat(Pick(-9, 9) * 0.75), op);
      case 1: return ExBinary(ExVar(kFloat), Pick(0, 1) ? call : ExFloat(1e300), op);
      case 2: return ExBinary(Var(), ExFloat(Pick(-3, 3) * 0.1), op);
      case 3: return ExFloat(Pick(0, 1) ? -0.0 : 1.0 / 3);
      case 4: return ExBinary(call, ExVar(kFlip), op);
      default: return ExBinary(ExFloat(2.5), ExInt(Pick(-2, 2)), op);
    }
  }
  // Call arguments or return values: mostly int values that have forms, some missing, some
  // that need the full evaluator; now and then a double or a text (the handler's case).
  VtCallArgs Values(bool returning) {
    VtCallArgs v;
    const int n = Pick(0, 4);
    for (int k = 0; k < n; ++k) {
      if (Pick(0, 4) == 0)
        v.ints.emplace_back(std::nullopt);
      else
        v.ints.emplace_back(Pick(0, 5) == 0 ? Value() : Operand());
    }
    if (Pick(0, 2) == 0) {
      const int doubles = Pick(1, 3);
      for (int k = 0; k < doubles; ++k) v.doubles.emplace_back(DoubleValue());
    }
    if (Pick(0, 9) == 0) v.texts.emplace_back(ExText(returning ? "back" : "arg"));
    return v;
  }
  // A double argument or returned value: mostly a float or integer literal or a plain read of an
  // integer, float or redeclared variable (the steps' shapes), some missing, some computed.
  std::optional<VtExpr> DoubleValue() {
    switch (Pick(0, 7)) {
      case 0: return ExFloat(Pick(-9, 9) * 0.5);
      case 1: return ExFloat(Pick(0, 1) ? 1e300 * Pick(-1, 1) : -0.0);
      case 2: return ExInt(Pick(-1000, 1000));
      case 3: return Var();
      case 4: return ExVar(kFloat);
      case 5: return ExVar(kFlip);
      case 6: return std::nullopt;
      default: return Binary(Var(), ExFloat(1.5));
    }
  }
  // A call to a routine (from routine s: one above s), then a trace of what came back.
  void CallStatement(ScriptAsm& a) {
    const int s = sub_ < 0 ? Pick(0, kSubs - 1) : Pick(sub_ + 1, kSubs - 1);
    if (Pick(0, 2) == 0)
      a.Call(LabelName("F", Pick(0, kFars - 1)), Values(false));
    else
      a.Call(LabelName("S", s), Values(false));
    if (sub_ >= 0) subCalled_ = true;
    switch (Pick(0, 3)) {
      case 0: a.Cmd(29).Arg(0, ExElem(60, {ExInt(Pick(1, 4))})); break;
      case 1: a.Cmd(29).Arg(0, ExElem(63, {ExInt(Pick(1, 4))})); break;
      default: break;
    }
  }
  VtExpr Condition() {
    switch (Pick(0, 4)) {
      case 0: return Var() > ExInt(Pick(-20, 20));
      case 1: return Binary(Var(), Operand());
      case 2: return Var() % ExInt(Pick(2, 5)) == ExInt(0);
      case 3: return Binary(ExVar(kFlip), ExInt(Pick(-3, 3)));  // the redeclared variable
      default: return Binary(Binary(Var(), Operand()), Operand());
    }
  }

  void Statement(ScriptAsm& a, int depth, int loops, bool inSub = false) {
    const int kind = Pick(0, depth >= 3 ? 5 : 9);
    switch (kind) {
      case 0:
      case 1:
      case 2: a.Assign(Var(), Value(), uint8_t(Pick(0, 8))); break;
      case 3: {
        const int t = Pick(0, 3);
        if (t == 0) {
          const VtExpr sub = Pick(0, 1) ? ExInt(Pick(0, 3)) : ExVar(kIndex);
          a.Assign(ExElem(kArray, {sub}), Value(), uint8_t(Pick(0, 8)));
          if (Pick(0, 1)) a.Assign(ExVar(kIndex), ExInt(Pick(0, 3)));
        }
        if (t == 1) {
          a.Assign(ExVar(kFloat), Pick(0, 1) ? Value() : DoubleExpr(), uint8_t(Pick(0, 8)));
        }
        if (t == 2) a.Assign(ExVar(kFlip), Value(), uint8_t(Pick(0, 8)));
        if (t == 3) a.Cmd(Pick(0, 1) ? 26 : 51).Arg(0, ExVar(kFlip)).Arg(1, ExInt(Pick(1, 9)));
        break;
      }
      case 4:
        if (inSub && Pick(0, 1) == 0)
          a.Cmd(29).Arg(0, ExElem(Pick(0, 1) ? 53 : 57, {ExInt(Pick(1, 4))}));
        else
          a.Cmd(29).Arg(0, Var());
        break;
      case 5:
        if (!inSub && Pick(0, 2) == 0) {
          CallStatement(a);
        } else if (inSub && loops == 0 && !subCalled_ && sub_ + 1 < kSubs && Pick(0, 1) == 0) {
          CallStatement(a);
        } else if (!inSub && group_ + 1 < groups_ && Pick(0, 2) == 0) {
          a.Jump(LabelName("G", Pick(group_ + 1, std::min(groups_, group_ + 4))));
        } else if (loops > 0 && Pick(0, 1) == 0) {
          a.If(Condition());
          if (Pick(0, 1))
            a.Break();
          else
            a.Continue();
          a.End();
        } else {
          a.Assign(Var(), Value(), 1);
        }
        break;
      case 6:
      case 7: {
        a.If(Condition());
        Body(a, depth + 1, loops, inSub);
        const int elseIfs = Pick(0, 2);
        for (int e = 0; e < elseIfs; ++e) {
          a.ElseIf(Condition());
          Body(a, depth + 1, loops, inSub);
        }
        if (Pick(0, 1)) {
          a.Else();
          Body(a, depth + 1, loops, inSub);
        }
        a.End();
        break;
      }
      default: {
        // Long outer loops, short inner ones.
        const VtExpr count = depth == 0 ? ExInt(Pick(50, 400)) : ExInt(Pick(0, 12));
        a.Loop(count);
        Body(a, depth + 1, loops + 1, inSub);
        a.End();
        break;
      }
    }
  }
  void Body(ScriptAsm& a, int depth, int loops, bool inSub) {
    const int n = Pick(1, 4);
    for (int i = 0; i < n; ++i) Statement(a, depth, loops, inSub);
  }
};

// What a run leaves behind.
struct Outcome {
  std::vector<int64_t> trace;
  std::vector<int64_t> ints;
  std::vector<double> doubles;
  ExprVarRef lastRef{};
  uint32_t subscriptCount = 0;
  int64_t subscript = 0;  // the first of the last subscript list
  uint32_t pc = 0;
  int ifDepth = 0, loopDepth = 0, callDepth = 0;
  // Every field of every IF record, call frame (return information, arguments and returned
  // values: counts, ints, given-flags, double bits, texts) and loop record the task holds.
  std::vector<int64_t> records;
  std::vector<std::string> texts;
  size_t errors = 0;
  uint32_t lastError = 0;
  // LOOP, call and return instructions of script 0 with a step and without one.
  int stepped = 0, notStepped = 0;
  int conditionsStepped = 0;  // IF and ELSE-IF instructions of script 0 with a step
};

void ValuesDump(const TaskArgs& v, Outcome* o) {
  o->records.insert(o->records.end(), {v.intCount, v.doubleCount, v.textCount});
  for (int k = 1; k <= kTaskArgCount; ++k) {
    int64_t bits;
    std::memcpy(&bits, &v.doubles[k], sizeof bits);
    o->records.insert(o->records.end(),
                      {v.ints[k], bits, v.intGiven[k], v.doubleGiven[k], v.textGiven[k]});
    o->texts.emplace_back(v.texts[k] ? v.texts[k] : "(none)");
  }
}

// The state of the task "SYSTEM" and of the engine after a run.
void OutcomeTake(VarFlowRun& run, Outcome* o) {
  o->trace = run.Values();
  o->lastRef = ExprLastRef;
  o->subscriptCount = ExprSubscriptCount;
  o->subscript = ExprSubscripts[0];
  const TaskContext* t = run.Task("SYSTEM");
  if (t) {
    o->pc = t->pc;
    o->ifDepth = t->ifDepth;
    o->loopDepth = t->loopDepth;
    o->callDepth = t->callDepth;
    for (int k = 0; k < kTaskLevels; ++k) {
      const IfRecord* r = t->ifs[k];
      if (r) o->records.insert(o->records.end(), {k, r->loopDepth, r->ifPc, r->endPc});
      const LoopRecord* l = t->loops[k];
      if (l) {
        o->records.insert(o->records.end(),
                          {k, l->ifDepth, l->startPc, l->endPc, l->counter, l->limit});
      }
      const CallFrame* f = t->calls[k];
      if (f) {
        o->records.insert(o->records.end(), {k, f->ifDepth, f->loopDepth, f->returnPc,
                                             f->callerScript, f->callerLine});
        ValuesDump(f->args, o);
        ValuesDump(f->results, o);
      }
    }
  }
  o->errors = ErrorReportCount();
  o->lastError = run.Error();
  const ScriptRecord* s = ScriptCount > 0 ? ScriptCache[0] : nullptr;
  for (uint32_t i = 0; s && s->steps && i < s->instructionCount; ++i) {
    const uint8_t c = s->commands[i];
    if ((c == kCmdIf || c == kCmdElseIf) && s->steps[i].kind != 0) ++o->conditionsStepped;
    if (c != kCmdLoop && c != kCmdCall && c != kCmdReturn) continue;
    ++(s->steps[i].kind != 0 ? o->stepped : o->notStepped);
  }
}

void OutcomesCompare(const Outcome& steps, const Outcome& full) {
  EXPECT_EQ(steps.trace, full.trace);
  EXPECT_EQ(steps.ints, full.ints);
  ASSERT_EQ(steps.doubles.size(), full.doubles.size());
  for (size_t i = 0; i < steps.doubles.size(); ++i)
    EXPECT_EQ(std::memcmp(&steps.doubles[i], &full.doubles[i], sizeof(double)), 0);
  EXPECT_EQ(steps.lastRef.variable, full.lastRef.variable);
  EXPECT_EQ(steps.lastRef.element, full.lastRef.element);
  EXPECT_EQ(steps.lastRef.prefix, full.lastRef.prefix);
  EXPECT_EQ(steps.lastRef.target, full.lastRef.target);
  EXPECT_EQ(steps.lastRef.through, full.lastRef.through);
  EXPECT_EQ(steps.subscriptCount, full.subscriptCount);
  EXPECT_EQ(steps.subscript, full.subscript);
  EXPECT_EQ(steps.pc, full.pc);
  EXPECT_EQ(steps.ifDepth, full.ifDepth);
  EXPECT_EQ(steps.loopDepth, full.loopDepth);
  EXPECT_EQ(steps.callDepth, full.callDepth);
  EXPECT_EQ(steps.records, full.records);
  EXPECT_EQ(steps.texts, full.texts);
  EXPECT_EQ(steps.errors, full.errors);
  EXPECT_EQ(steps.lastError, full.lastError);
}

Outcome RunGen(const std::vector<ScriptAsm>& scripts, bool direct) {
  std::vector<VtVarDef> vars;
  for (int k = 0; k < kIntCount; ++k) vars.push_back(VarFlowDef(uint16_t(kInts + k), 1));
  vars.push_back(VarFlowDef(kArray, 1, {4}));
  vars.push_back(VarFlowDef(kFloat, 2));
  vars.push_back(VarFlowDef(kFlip, 1));
  vars.push_back(VarFlowDef(kDepth, 1));
  vars.push_back(VarFlowDef(kIndex, 1));
  RunnerDirectPath = direct ? 1 : 0;
  Outcome o;
  {
    VarFlowRun run(VarFlowGame(scripts, vars));
    run.Run(3);
    for (uint16_t v = kInts; v <= kIndex; ++v) {
      const VarRecord& r = VarRecords[v];
      for (int64_t e = 0; e < r.elementCount; ++e) {
        if (r.type == 1) o.ints.push_back(r.ints[e]);
        if (r.type == 2) o.doubles.push_back(r.doubles[e]);
      }
      o.ints.push_back(r.type);
    }
    OutcomeTake(run, &o);
  }
  RunnerDirectPath = 1;
  return o;
}

TEST(RunnerSteps, GeneratedScriptsGiveTheHandlersResults) {
  int pastTheLimit = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const std::vector<ScriptAsm> scripts = ScriptGen(seed).Make();
    const Outcome steps = RunGen(scripts, true);
    const Outcome full = RunGen(scripts, false);
    std::string where = LabelName("seed ", int(seed));
    where += ", instructions ";
    where += std::to_string(scripts[0].code.size());
    SCOPED_TRACE(where);
    EXPECT_GT(steps.trace.size(), 12u);
    // Most loops, calls and returns have steps; those with texts or values that the forms do
    // not cover keep their handlers.
    EXPECT_GT(steps.stepped, 3 * steps.notStepped);
    EXPECT_GT(steps.notStepped, 0);
    OutcomesCompare(steps, full);
    // The seeds whose recursion goes past the limit end there; the others return from it.
    if (seed % 3 == 0) {
      EXPECT_EQ(full.lastError, 101600u);
      EXPECT_EQ(full.callDepth, 63);
      ++pastTheLimit;
    }
  }
  EXPECT_EQ(pastTheLimit, 4);
}

// A text variable with an initial text.
VtVarDef TextDef(uint16_t number, const char* text) {
  VtVarDef d = VarFlowDef(number, 3);
  d.textValue = ExText(text);
  return d;
}

// A case of the tables below: a name and what it adds to the scripts.
struct StepCase {
  const char* name;
  void (*build)(ScriptAsm& a, ScriptAsm& b);
};

// A script of one case and its outcome on one path.
Outcome RunCase(void (*build)(ScriptAsm& a, ScriptAsm& b), bool direct, int frames = 2) {
  ScriptAsm a(0, "edge.txt");
  ScriptAsm b(1, "far.txt");
  a.Label("SYSTEM_START");
  a.Assign(ExVar(1000), ExInt(0));
  build(a, b);
  a.Cmd(29).Arg(0, ExInt(7));
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
  RunnerDirectPath = uint8_t(direct);
  Outcome o;
  {
    VarFlowRun run(VarFlowGame({a, b}, {VarFlowDef(1000, 1), VarFlowDef(1001, 1),
                                        VarFlowDef(1002, 1, {4}), VarFlowDef(1003, 2),
                                        VarFlowDef(1004, 2, {40}), VarFlowDef(1005, 3),
                                        TextDef(1006, "init")}));
    run.Run(frames);
    o.ints = {VarIntAt(1000, 0), VarIntAt(1001, 0)};
    for (int64_t e = 0; e < 4; ++e) o.ints.push_back(VarIntAt(1002, e));
    o.doubles = {VarGetDouble(1003, 0)};
    for (int64_t e = 0; e < 40; ++e) o.doubles.push_back(VarGetDouble(1004, e));
    OutcomeTake(run, &o);
  }
  RunnerDirectPath = 1;
  return o;
}

// The edges where a step gives way to its handler: block commands without their block, calls
// and returns without their level (the handler reports), the nesting limits.
TEST(RunnerSteps, HandlersRunWhereStepsCannot) {
  const StepCase cases[] = {
      {"else without if", [](ScriptAsm& a, ScriptAsm&) { a.Cmd(46); }},
      {"if end without if", [](ScriptAsm& a, ScriptAsm&) { a.Cmd(49); }},
      {"loop end without loop", [](ScriptAsm& a, ScriptAsm&) { a.Cmd(59); }},
      {"else-if without if",
       [](ScriptAsm& a, ScriptAsm&) { a.Cmd(11).Arg(0, ExVar(1000) > ExInt(0)).ArgPos(1, 0); }},
      {"64 nested IFs",
       [](ScriptAsm& a, ScriptAsm&) {
         for (int k = 0; k < 64; ++k) a.If(ExVar(1000) == ExInt(0));
         for (int k = 0; k < 64; ++k) a.End();
       }},
      {"64 nested loops",
       [](ScriptAsm& a, ScriptAsm&) {
         for (int k = 0; k < 64; ++k) a.Loop(ExInt(2));
         for (int k = 0; k < 64; ++k) a.End();
       }},
      {"return at depth 0 in the system task",
       [](ScriptAsm& a, ScriptAsm&) { a.Return({.ints = {ExInt(1)}}); }},
      {"a call whose label is missing",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Loop(ExInt(2)).Call("SUB", {.ints = {ExInt(1)}}).End();
         a.Call("MISSING", {.ints = {ExInt(2)}, .texts = {ExText("t")}});
         a.Label("SUB").Return({.ints = {ExInt(3)}});
       }},
      {"recursion past the call limit",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Label("DEEP");
         a.Assign(ExVar(1000), ExInt(1), 1);
         a.Call("DEEP", {.ints = {ExVar(1000)}});
       }},
      {"recursion past the call limit inside loops inside IFs",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Label("DEEP");
         a.Assign(ExVar(1000), ExInt(1), 1);
         a.If(ExVar(1000) > ExInt(0));
         a.Loop(ExInt(3));
         a.Call("DEEP");
         a.End();
         a.End();
       }},
      {"recursion across scripts past the call limit",
       [](ScriptAsm& a, ScriptAsm& b) {
         a.Label("DEEP");
         a.Assign(ExVar(1000), ExElem(53, {ExInt(1)}) + ExInt(1));
         a.Call("FARDEEP", {.ints = {ExVar(1000)}});
         b.Label("FARDEEP").Call("DEEP", {.ints = {ExElem(53, {ExInt(1)})}});
       }},
      {"element subscript outside the array",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Loop(ExInt(6));
         a.Assign(ExElem(1002, {ExVar(1001)}), ExVar(1001) * ExInt(3));
         a.Assign(ExVar(1000), ExElem(1002, {ExVar(1001)}), 1);
         a.Assign(ExVar(1001), ExInt(1), 1);
         a.End();
       }},
      {"call value subscript outside it",
       [](ScriptAsm& a, ScriptAsm&) { a.Assign(ExVar(1000), ExElem(53, {ExInt(17)}) + ExInt(1)); }},
      {"loop count that fails",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Loop(ExVar(1500) + ExInt(1));  // a variable that does not exist
         a.End();
       }},
      {"call argument that fails",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Call("SUB", {.ints = {ExInt(4), ExVar(1500)}});
         a.Label("SUB").Return();
       }},
  };
  for (const StepCase& c : cases) {
    const Outcome full = RunCase(c.build, false);
    const Outcome steps = RunCase(c.build, true);
    SCOPED_TRACE(c.name);
    OutcomesCompare(steps, full);
    EXPECT_NE(full.lastError, 0u);
  }
}

// Calls, returns and loops that the steps leave to their handlers without an error, beside those
// they do: other scripts, double and text values, values the forms do not cover, a label found at
// run time, endless and empty loops.
TEST(RunnerSteps, CallsAndLoopsOnBothPathsWithoutErrors) {
  const StepCase cases[] = {
      {"call and return in another script",
       [](ScriptAsm& a, ScriptAsm& b) {
         a.Call("FAR", {.ints = {ExInt(5), ExVar(1000) + ExInt(2)}});
         a.Cmd(29).Arg(0, ExElem(60, {ExInt(1)}));
         a.Call("NEAR", {.ints = {ExInt(6)}});
         a.Cmd(29).Arg(0, ExElem(60, {ExInt(2)}));
         a.Jump("DONE");
         a.Label("NEAR").Call("FAR", {.ints = {ExInt(1)}}).Return({.ints = {ExInt(3), ExInt(4)}});
         a.Label("DONE");
         b.Label("FAR").Cmd(29).Arg(0, ExElem(53, {ExInt(1)}));
         b.Return({.ints = {ExElem(53, {ExInt(1)}) * ExInt(2)}});
       }},
      {"double and text arguments and values",
       [](ScriptAsm& a, ScriptAsm&) {
         for (int k = 0; k < 3; ++k) {
           a.Call("SUB", {.ints = {ExInt(k)}, .doubles = {ExFloat(1.5)}});
           a.Call("SUB", {.ints = {ExInt(k)}, .texts = {ExText("a"), std::nullopt}});
           a.Call("SUB", {.ints = {std::nullopt, ExInt(k)}});
           a.Cmd(29).Arg(0, ExElem(60, {ExInt(1)}));
         }
         a.Jump("DONE");
         a.Label("SUB").Cmd(29).Arg(0, ExElem(58, {ExInt(1)}));
         a.If(ExVar(1000) % ExInt(2) == ExInt(0));
         a.Assign(ExVar(1000), ExInt(1), 1);
         a.Return({.ints = {ExVar(1000)}, .texts = {ExText("t")}});
         a.End();
         a.Assign(ExVar(1000), ExInt(1), 1);
         a.Return({.ints = {ExVar(1000)}, .doubles = {ExFloat(0.25)}});
         a.Label("DONE");
       }},
      {"values the forms do not cover",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Loop(ExElem(53, {ExInt(1)}) + ExInt(3));  // a system value: the full evaluator
         a.Call("SUB", {.ints = {ExVar(1000) * ExVar(1000) + ExVar(1001)}});
         a.Call("SUB", {.ints = {ExInt(2), ExElem(60, {ExInt(1)})}});
         a.End();
         a.Jump("DONE");
         a.Label("SUB").Assign(ExVar(1001), ExInt(3), 1);
         a.Return({.ints = {ExVar(1001) + ExElem(53, {ExInt(2)})}});
         a.Label("DONE");
       }},
      {"a label found at run time",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Loop(ExInt(4));
         a.CallExpr(ExText("SU") + ExText("B"), {.ints = {ExInt(2)}});
         a.End();
         a.Jump("DONE");
         a.Label("SUB").Assign(ExVar(1001), ExElem(53, {ExInt(1)}), 1).Return();
         a.Label("DONE");
       }},
      {"array fill and sum, calls reading arguments and results across scripts",
       [](ScriptAsm& a, ScriptAsm& b) {
         a.Loop(ExInt(4));
         a.Assign(ExElem(1002, {ExVar(1001)}), ExVar(1001) * ExInt(2));
         a.Assign(ExElem(1002, {ExVar(1001)}), ExElem(1002, {ExInt(0)}), 3);
         a.Call("FARMUL", {.ints = {ExElem(1002, {ExVar(1001)}), ExInt(3)}});
         a.Assign(ExVar(1000), ExElem(60, {ExInt(1)}), 1);
         a.Cmd(29).Arg(0, ExVar(1000));
         a.Assign(ExVar(1001), ExInt(1), 1);
         a.End();
         b.Label("FARMUL").Assign(ExElem(53, {ExInt(2)}), ExInt(1), 1);
         b.Return({.ints = {ExElem(53, {ExInt(1)}) * ExElem(53, {ExInt(2)})}});
       }},
      {"double arguments and results read in the routine and after its return",
       [](ScriptAsm& a, ScriptAsm& b) {
         // Each double computed is kept in its own element of 1004 (round * 8 + k).
         const auto keep = [](ScriptAsm& s, int k) {
           s.Assign(ExElem(1004, {ExVar(1001) * ExInt(8) + ExInt(k)}), ExVar(1003));
         };
         a.Loop(ExInt(5));
         a.Call("FARD", {.ints = {ExInt(2)}, .doubles = {ExFloat(0.5)}});
         keep(a, 0);
         a.Call("DSUB", {.ints = {ExVar(1001)},
                         .doubles = {ExVar(1001), ExFloat(0.1), ExVar(1003)}});
         keep(a, 1);
         a.Assign(ExVar(1000), ExElem(61, {ExInt(1)}), 1);  // an int read of a double
         a.Assign(ExVar(1003), ExElem(61, {ExInt(2)}) / ExVar(1001), 1);  // / 0 on round 1
         keep(a, 2);
         a.Assign(ExVar(1003), ExElem(61, {ExInt(5)}) - ExFloat(0.5), 3);  // past the count
         keep(a, 3);
         a.Assign(ExVar(1003), ExFloat(1e300) * ExElem(61, {ExVar(1001)}), 1);  // inf, NaN
         keep(a, 4);
         a.Cmd(29).Arg(0, ExElem(61, {ExInt(1)}) * ExInt(3));
         a.Cmd(29).Arg(0, ExElem(54, {ExInt(1)}));  // no call level: 0
         a.Assign(ExVar(1001), ExInt(1), 1);
         a.End();
         a.Jump("DONE");
         for (ScriptAsm* s : {&a, &b}) {
           s->Label(s == &a ? "DSUB" : "FARD");
           s->Assign(ExVar(1003), ExElem(54, {ExInt(1)}) * ExFloat(2.5));
           keep(*s, 5);
           s->Assign(ExVar(1003), ExElem(54, {ExVar(1001)}) + ExElem(53, {ExInt(1)}), 1);
           keep(*s, 6);
           s->Assign(ExVar(1003), ExVar(1000) / ExElem(54, {ExInt(3)}), 4);
           keep(*s, 7);
           s->Assign(ExVar(1000), ExElem(54, {ExInt(2)}) * ExFloat(30.0));  // an int target
           s->Assign(ExVar(1000), ExElem(54, {ExInt(1)}) * ExInt(10), 1);
           s->Return({.ints = {ExElem(53, {ExInt(1)})}, .doubles = {ExVar(1003), ExFloat(-0.0)}});
         }
         a.Label("DONE");
       }},
      {"text arguments and results: literals, variables, buffers that grow, texts cut",
       [](ScriptAsm& a, ScriptAsm& b) {
         const VtExpr text = ExVar(1005);
         a.Assign(text, ExText("ab\x82\xA0"), kOpSet, kValueText);
         a.Loop(ExInt(8));
         a.Call("TSUB", {.ints = {ExVar(1001)}, .texts = {ExText("lit"), text}});
         a.Call("FART", {.texts = {ExText("f"), ExText("a\\\\b"), ExVar(1006)}});  // an escape
         a.If(ExElem(62, {ExInt(1)}) == text).Cmd(29).Arg(0, ExVar(1001)).End();
         // Longer each round: buffers grow; from round 6 on the variable is cut by its read.
         a.Assign(text, ExText(std::string(700, 'x')), 1, kValueText);
         a.Assign(ExVar(1001), ExInt(1), 1);
         a.End();
         a.Call("TSUB", {.ints = {ExInt(0)}, .texts = {ExText("short"), ExText("s")}});
         a.Jump("DONE");
         a.Label("TSUB");
         a.If(ExElem(55, {ExInt(2)}) == text).Cmd(29).Arg(0, ExElem(53, {ExInt(1)})).End();
         a.Return({.ints = {ExInt(4)}, .texts = {ExElem(55, {ExInt(1)}), text}});
         a.Label("DONE");
         b.Label("FART");
         b.If(ExElem(55, {ExInt(2)}) == ExText("a\\\\b")).Cmd(29).Arg(0, ExInt(55)).End();
         b.If(ExElem(55, {ExInt(3)}) == ExText("init")).Cmd(29).Arg(0, ExInt(56)).End();
         b.Return({.texts = {text, ExText("far")}});
       }},
      {"endless, empty and counted loops",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Loop(ExInt(-1));
         a.Loop(ExVar(1000) % ExInt(3));  // 0 on the first round: skipped
         a.Assign(ExVar(1001), ExInt(1), 1);
         a.End();
         a.Assign(ExVar(1000), ExInt(1), 1);
         a.If(ExVar(1000) > ExInt(20)).Break().End();
         a.End();
       }},
  };
  for (const StepCase& c : cases) {
    const Outcome full = RunCase(c.build, false);
    const Outcome steps = RunCase(c.build, true);
    SCOPED_TRACE(c.name);
    OutcomesCompare(steps, full);
    EXPECT_EQ(full.lastError, 0u);
    EXPECT_FALSE(full.trace.empty());
  }
}

// The cells commands 9 and 10 set from their handlers: 9 pauses the game (background running
// off) for two rounds of the pause handler's wait, 10 requests the quit.
std::atomic<uint8_t> gPaused{0};
const uint8_t gBackground = 0;
int gSleepsLeft = 0;
size_t gPauseRounds = 0;
void PauseRound() {
  ++gPauseRounds;
  if (--gSleepsLeft <= 0) gPaused.store(0);
}
int32_t PauseCommand() {
  gPaused.store(1);
  gSleepsLeft = 2;
  return 0;
}
int32_t QuitCommand() {
  QuitRequestSet();
  return 0;
}

// A condition on variable 1001 with operation op and a literal.
VtExpr On1001(uint8_t op, int64_t literal) { return ExBinary(ExVar(1001), ExInt(literal), op); }

// IF blocks and loops on both paths with the cells the runner reads between instructions set by
// handlers: IF/ELSE-IF chains on every condition shape, nested blocks left by BREAK, CONTINUE
// and a jump, conditions on a variable redeclared midway, the pause and the quit requested by a
// handler in the middle of a run of steps.
TEST(RunnerSteps, BlocksAndHandlerSetCellsOnBothPaths) {
  struct Case {
    const char* name;
    void (*build)(ScriptAsm&, ScriptAsm&);
    size_t pauseRounds;  // rounds of the pause handler's wait
  };
  const Case cases[] = {
      {"IF and ELSE-IF chains on every condition shape",
       [](ScriptAsm& a, ScriptAsm&) {
         const VtExpr x = ExVar(1000);
         a.Assign(ExVar(1001), ExInt(-7));
         a.Loop(ExInt(16));
         const VtExpr conditions[] = {
             On1001('=', 2),  On1001('!', -5), On1001('>', 0),  On1001('<', 3),
             On1001('Z', 1),  On1001('S', -2), On1001('%', 3) == ExInt(0),
             On1001('%', 4) != ExInt(-1), ExVar(1001), On1001('+', 1),
             On1001('%', 3) - ExInt(1), ExVar(1001) * ExVar(1000) > ExInt(4),
         };
         int k = 1;
         for (const VtExpr& c : conditions) {
           a.If(c).Assign(x, ExInt(k), 1);
           a.ElseIf(On1001('%', k % 4 + 2) == ExInt(1)).Assign(x, ExInt(k * 3), 2);
           a.ElseIf(On1001('<', -k)).Assign(x, ExInt(2), 3);
           a.Else().Assign(x, ExInt(1), 1).End();
           ++k;
         }
         a.Cmd(29).Arg(0, x);
         a.Assign(ExVar(1001), ExInt(1), 1);
         a.End();
       },
       0},
      {"nested IFs in loops left by BREAK, CONTINUE and a jump",
       [](ScriptAsm& a, ScriptAsm&) {
         const VtExpr x = ExVar(1000), v = ExVar(1001);
         a.Loop(ExInt(6));
         a.Loop(ExInt(7));
         a.If(v % ExInt(2) == ExInt(0));
         a.If(v % ExInt(9) > ExInt(6)).Break().End();
         a.Assign(x, v, 1);
         a.ElseIf(v % ExInt(5) == ExInt(3)).Assign(v, ExInt(1), 1).Continue();
         a.Else().Assign(x, ExInt(1), 2).End();
         a.Assign(v, ExInt(1), 1);
         a.End();
         a.Cmd(29).Arg(0, x);
         a.If(v > ExInt(25)).If(x != ExInt(0)).Jump("OUT").End().End();
         a.End();
         a.Label("OUT");
         a.Cmd(29).Arg(0, v);
       },
       0},
      {"conditions on a variable redeclared midway",
       [](ScriptAsm& a, ScriptAsm&) {
         const VtExpr v = ExVar(1001);
         a.Loop(ExInt(12));
         a.If(v % ExInt(2) == ExInt(0)).Cmd(29).Arg(0, v).ElseIf(v > ExInt(3));
         a.Assign(ExVar(1000), ExInt(1), 1).End();
         a.If(v == ExInt(3)).Cmd(26).Arg(0, v).Arg(1, ExInt(1)).End();
         a.If(ExVar(1000) == ExInt(2)).Cmd(51).Arg(0, v).Arg(1, ExInt(1)).End();
         a.Assign(v, ExInt(1), 1);
         a.Assign(ExVar(1000), ExInt(1), 1);
         a.End();
       },
       0},
      {"the pause set by a handler between steps",
       [](ScriptAsm& a, ScriptAsm&) {
         const VtExpr x = ExVar(1000);
         a.Loop(ExInt(3));
         a.Assign(x, ExInt(1), 1).Cmd(9).Assign(x, ExInt(2), 1);
         a.If(x % ExInt(2) == ExInt(1)).Assign(ExVar(1001), x, 1).End();
         a.End();
       },
       6},
      {"the quit requested by a handler inside a loop",
       [](ScriptAsm& a, ScriptAsm&) {
         const VtExpr x = ExVar(1000);
         a.Loop(ExInt(8));
         a.Assign(x, ExInt(1), 1);
         a.If(x == ExInt(3)).Cmd(10).End();
         a.Assign(ExVar(1001), x, 1);
         a.End();
       },
       0},
  };
  const RunnerHostRecord saved = RunnerHost;
  CommandHandlerBind(9, PauseCommand);  // bound before the command table loads
  CommandHandlerBind(10, QuitCommand);
  RunnerHost.gamePaused = &gPaused;
  RunnerHost.backgroundPlay = &gBackground;
  RunnerHost.playTimersUpdate = PauseRound;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gPauseRounds = 0;
    const Outcome full = RunCase(c.build, false);
    EXPECT_EQ(gPauseRounds, c.pauseRounds);
    gPauseRounds = 0;
    const Outcome steps = RunCase(c.build, true);
    EXPECT_EQ(gPauseRounds, c.pauseRounds);
    OutcomesCompare(steps, full);
    EXPECT_EQ(full.lastError, 0u);
    EXPECT_NE(full.ints[0], 0);
  }
  CommandHandlerBind(9, nullptr);
  CommandHandlerBind(10, nullptr);
  RunnerHost = saved;
}

// A call's double arguments and returned values read in integer arithmetic: toward zero, a value
// outside the integers (or NaN) as the least integer, an entry past the count as 0; on both paths.
TEST(RunnerSteps, CallDoublesReadAsIntegers) {
  const auto build = [](ScriptAsm& a, ScriptAsm&) {
    a.Call("D", {.doubles = {ExFloat(2.75), ExFloat(-2.75), ExFloat(1e300), ExFloat(-0.5)}});
    for (int k = 1; k <= 5; ++k) a.Cmd(29).Arg(0, ExElem(61, {ExInt(k)}));
    a.Jump("DONE");
    a.Label("D");
    for (int k = 1; k <= 5; ++k) a.Cmd(29).Arg(0, ExElem(54, {ExInt(k)}));
    a.Assign(ExVar(1000), ExElem(54, {ExInt(2)}), 1);
    a.Cmd(29).Arg(0, ExVar(1000));
    a.Return({.doubles = {ExElem(54, {ExInt(1)}) * ExFloat(-2.0), ExFloat(0.0 / 0.0),
                          ExFloat(9.999)}});
    a.Label("DONE");
  };
  const std::vector<int64_t> expected = {2, -2, INT64_MIN, 0, 0, -2, -5, INT64_MIN, 9, 0, 0, 7};
  for (bool direct : {true, false}) {
    const Outcome o = RunCase(build, direct);
    SCOPED_TRACE(direct ? "steps" : "handlers");
    EXPECT_EQ(o.trace, expected);
    EXPECT_EQ(o.lastError, 0u);
  }
}

// A call that makes the first call level's records (the handler does it, the steps then find
// them); its routine is "WARM".
void Warm(ScriptAsm& a) {
  a.Call("WARM", {.ints = {ExInt(0)}, .texts = {ExText("wwww"), ExText("wwww")}});
}

// Warm, then a call of "SUB" with the arguments; "SUB" yields at once.
void CallThenYield(ScriptAsm& a, const VtCallArgs& args) {
  Warm(a);
  a.Call("SUB", args);
  a.Label("WARM").Return().Label("SUB").Cmd(52);
}

// The evaluator state that calls, returns and double assignments leave, seen where the task
// yields right after them (the routine's first instruction, the caller's next one).
TEST(RunnerSteps, CallsAndReturnsLeaveTheRunsState) {
  const StepCase cases[] = {
      {"plain int arguments",
       [](ScriptAsm& a, ScriptAsm&) { CallThenYield(a, {.ints = {ExInt(4), ExVar(1000)}}); }},
      {"an element argument before a plain one",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Assign(ExVar(1001), ExInt(2));
         CallThenYield(a, {.ints = {ExElem(1002, {ExVar(1001)}), ExVar(1000) + ExInt(1)}});
       }},
      {"text arguments",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Assign(ExVar(1005), ExText("t"), kOpSet, kValueText);
         CallThenYield(a, {.ints = {ExElem(1002, {ExInt(3)})}, .texts = {ExVar(1005)}});
       }},
      {"texts alone",
       [](ScriptAsm& a, ScriptAsm&) {
         CallThenYield(a, {.texts = {ExText("q"), ExVar(1005)}});
       }},
      {"double arguments after texts",
       [](ScriptAsm& a, ScriptAsm&) {
         CallThenYield(a, {.ints = {ExInt(1)}, .doubles = {ExVar(1003)}, .texts = {ExText("x")}});
       }},
      {"double arguments alone",
       [](ScriptAsm& a, ScriptAsm&) { CallThenYield(a, {.doubles = {ExInt(2), ExVar(1003)}}); }},
      {"one returned value",
       [](ScriptAsm& a, ScriptAsm&) {
         Warm(a);
         a.Call("SUB").Cmd(52);
         a.Label("WARM").Return();
         a.Label("SUB").Return({.ints = {ExVar(1000) * ExElem(1002, {ExInt(3)})}});
       }},
      {"returned values",
       [](ScriptAsm& a, ScriptAsm&) {
         Warm(a);
         a.Call("SUB").Cmd(52);
         a.Label("WARM").Return();
         a.Label("SUB").Return({.ints = {ExElem(1002, {ExInt(1)}), ExInt(2)}});
       }},
      {"a return without values",
       [](ScriptAsm& a, ScriptAsm&) {
         Warm(a);
         a.Call("SUB").Cmd(52);
         a.Label("WARM").Return();
         a.Label("SUB").Assign(ExVar(1000), ExElem(1002, {ExInt(2)}) * ExInt(3)).Return();
       }},
      {"a double assignment",
       [](ScriptAsm& a, ScriptAsm&) {
         Warm(a);
         a.Call("SUB", {.doubles = {ExFloat(1.5)}});
         a.Label("WARM").Return();
         a.Label("SUB").Assign(ExVar(1003), ExElem(54, {ExInt(1)}) * ExFloat(2.5)).Cmd(52);
       }},
  };
  for (const StepCase& c : cases) {
    const Outcome full = RunCase(c.build, false, 1);
    const Outcome steps = RunCase(c.build, true, 1);
    SCOPED_TRACE(c.name);
    OutcomesCompare(steps, full);
    EXPECT_EQ(full.lastError, 0u);
    EXPECT_GT(steps.stepped, 0);
  }
}

// Records 1 or 2 in the trace as the condition holds or not.
void TextCheck(ScriptAsm& a, const VtExpr& condition) {
  a.If(condition).Cmd(29).Arg(0, ExInt(1)).Else().Cmd(29).Arg(0, ExInt(2)).End();
}

// Yields right after the condition's run in either branch (the outcome then shows the state
// the run left), then records the branch.
void TextCheckThenYield(ScriptAsm& a, const VtExpr& condition) {
  a.If(condition).Cmd(52).Cmd(29).Arg(0, ExInt(1)).Else().Cmd(52).Cmd(29).Arg(0, ExInt(2));
  a.End();
}

const std::string kSjis = "\x95\x5C\x82\xA0";  // two double-byte characters, a 0x5C trail byte

// Conditions comparing a text with a text literal: the branches taken, the evaluator state left
// and the reports, with and without steps.
TEST(RunnerSteps, TextConditionsOnBothPaths) {
  const StepCase cases[] = {
      {"equal and unequal texts, either side first",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Assign(ExVar(1005), ExText("item3"), kOpSet, kValueText);
         for (const char* t : {"item3", "item", "item33", "Item3", ""}) {
           TextCheck(a, ExVar(1005) == ExText(t));
           TextCheck(a, ExVar(1005) != ExText(t));
           TextCheck(a, ExText(t) == ExVar(1005));
         }
         TextCheckThenYield(a, ExVar(1005) != ExText("x"));
       }},
      {"double-byte characters",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Assign(ExVar(1005), ExText(kSjis), kOpSet, kValueText);
         for (const char* t : {"\x95\x5C\x82\xA0", "\x95\x5C", "\x95\x5C\x82\xA1"})
           TextCheck(a, ExVar(1005) == ExText(t));
         TextCheckThenYield(a, ExText(kSjis) == ExVar(1005));
       }},
      {"empty texts and an array's initial text",
       [](ScriptAsm& a, ScriptAsm&) {
         TextCheck(a, ExVar(1005) == ExText(""));  // never assigned
         TextCheck(a, ExVar(1005) != ExText("a"));
         TextCheck(a, ExVar(1006) == ExText("init"));
         TextCheck(a, ExVar(1006) == ExText("ini"));
         a.Assign(ExVar(1006), ExText(""), kOpSet, kValueText);
         TextCheck(a, ExVar(1006) == ExText(""));
         TextCheckThenYield(a, ExVar(1006) == ExText("init"));
       }},
      {"texts that differ after a NUL byte or by escapes",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Assign(ExVar(1005), ExText("ab"), kOpSet, kValueText);
         TextCheck(a, ExVar(1005) == ExText(std::string("ab\0c", 4)));
         TextCheck(a, ExVar(1005) != ExText(std::string("ab\0", 3)));
         TextCheck(a, ExVar(1005) == ExText("a\\b"));
         a.Assign(ExVar(1005), ExText("a\tb\\"), kOpSet, kValueText);
         TextCheck(a, ExVar(1005) == ExText("a\tb\\"));
         TextCheckThenYield(a, ExVar(1005) == ExText("a\tb"));
       }},
      {"ELSE-IF chains in a loop",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Loop(ExInt(10));
         a.Assign(ExVar(1005), ExText("item") + ExToText(ExVar(1000) % ExInt(4)), kOpSet,
                  kValueText);
         a.If(ExVar(1005) == ExText("item0")).Cmd(29).Arg(0, ExInt(10));
         a.ElseIf(ExVar(1005) == ExText("item1")).Cmd(29).Arg(0, ExInt(11));
         a.ElseIf(ExVar(1005) != ExText("item2")).Cmd(29).Arg(0, ExInt(13));
         a.Else().Cmd(29).Arg(0, ExInt(12)).End();
         a.Assign(ExVar(1000), ExInt(1), kOpAdd);
         a.End();
         a.If(ExVar(1000) == ExInt(3)).ElseIf(ExVar(1005) == ExText("item1")).Cmd(52).End();
         a.Cmd(52);
       }},
      {"a call's text arguments and returned values",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Assign(ExVar(1001), ExInt(2));
         a.Call("SUB", {.texts = {ExText("done"), ExText(kSjis)}});
         TextCheck(a, ExElem(62, {ExInt(1)}) == ExText("ok"));
         TextCheck(a, ExElem(62, {ExInt(2)}) != ExText(""));
         TextCheckThenYield(a, ExElem(62, {ExVar(1001)}) == ExText(""));
         a.Label("SUB");
         TextCheck(a, ExElem(55, {ExInt(1)}) == ExText("done"));
         TextCheck(a, ExText(kSjis) == ExElem(55, {ExVar(1001)}));
         TextCheck(a, ExElem(55, {ExInt(3)}) == ExText(""));  // past the count
         TextCheck(a, ExElem(55, {ExInt(0)}) != ExText("done"));
         TextCheckThenYield(a, ExElem(55, {ExInt(1)}) == ExText("done"));
         a.Return({.texts = {ExText("ok")}});
       }},
  };
  for (const StepCase& c : cases) {
    const Outcome full = RunCase(c.build, false, 1);
    const Outcome steps = RunCase(c.build, true, 1);
    SCOPED_TRACE(c.name);
    OutcomesCompare(steps, full);
    EXPECT_EQ(full.lastError, 0u);
    EXPECT_GT(steps.trace.size(), 1u);
    EXPECT_GT(steps.conditionsStepped, 0);
  }
  // Texts the steps give way on, reported by the handler alike.
  const StepCase faults[] = {
      {"a text variable redeclared as an integer",
       [](ScriptAsm& a, ScriptAsm&) {
         a.Assign(ExVar(1005), ExText("x"), kOpSet, kValueText);
         TextCheck(a, ExVar(1005) == ExText("x"));
         a.Cmd(kCmdDeclareInt).Arg(0, ExVar(1005)).Arg(1, ExInt(1));
         TextCheck(a, ExVar(1005) == ExText("x"));
       }},
      {"an integer variable compared with a text",
       [](ScriptAsm& a, ScriptAsm&) { TextCheck(a, ExVar(1001) != ExText("1")); }},
      {"a call value's subscript outside it",
       [](ScriptAsm& a, ScriptAsm&) { TextCheck(a, ExElem(55, {ExInt(17)}) == ExText("")); }},
  };
  for (const StepCase& c : faults) {
    const Outcome full = RunCase(c.build, false);
    const Outcome steps = RunCase(c.build, true);
    SCOPED_TRACE(c.name);
    OutcomesCompare(steps, full);
    EXPECT_NE(full.lastError, 0u);
  }
}

}  // namespace
