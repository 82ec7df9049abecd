// The runner's direct path (pre-decoded steps) against the handlers: large generated scripts,
// hundreds of labels, long and nested loops, IF chains, jumps, calls, assignments of every
// operator to plain variables, elements, a float variable and a variable redeclared as another
// type midway, run once with the steps and once with every instruction through its handler.
// The traces, every variable, the last variable reference, the task's position and block
// depths and the error reports must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "script/Expr.h"
#include "script/Runner.h"
#include "tests/support/VarFlowFixture.h"

namespace {

constexpr uint16_t kInts = 1000;  // 1000..1011: plain integer variables
constexpr int kIntCount = 12;
constexpr uint16_t kArray = 1012;  // int array of 4
constexpr uint16_t kFloat = 1013;  // a float variable
constexpr uint16_t kFlip = 1014;   // an integer variable redeclared as float and back

// "G12", "S3": built by appending (GCC 12 warns wrongly about "G" + std::to_string).
std::string LabelName(const char* prefix, int n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

class ScriptGen {
 public:
  explicit ScriptGen(uint32_t seed) : rng_(seed) {}

  ScriptAsm Make() {
    ScriptAsm a(0, "gen.txt");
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
    a.Label("STOP").Cmd(52);
    a.Jump("STOP");
    for (int s = 0; s < kSubs; ++s) {
      a.Label(LabelName("S", s));
      for (int i = 0; i < 4; ++i) Statement(a, 1, 1, true);
      a.Return();
    }
    return a;
  }

 private:
  static constexpr int kSubs = 6;
  std::mt19937 rng_;
  int group_ = 0, groups_ = 0;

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
    switch (Pick(0, 6)) {
      case 0: return ExInt(Pick(-1000, 1000));
      case 1: return Var();
      case 2:
      case 3: return Binary(Operand(), Operand());
      case 4: return Binary(Binary(Var(), Operand()), Operand());  // three operands
      case 5: return ExElem(kArray, {ExInt(Pick(0, 3))});
      default: return Binary(ExVar(kFlip), Operand());  // the redeclared variable
    }
  }
  VtExpr Condition() {
    switch (Pick(0, 3)) {
      case 0: return Var() > ExInt(Pick(-20, 20));
      case 1: return Binary(Var(), Operand());
      case 2: return Var() % ExInt(Pick(2, 5)) == ExInt(0);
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
        if (t == 0) a.Assign(ExElem(kArray, {ExInt(Pick(0, 3))}), Value(), uint8_t(Pick(0, 8)));
        if (t == 1) a.Assign(ExVar(kFloat), Value(), uint8_t(Pick(0, 4)));
        if (t == 2) a.Assign(ExVar(kFlip), Value(), uint8_t(Pick(0, 8)));
        if (t == 3) a.Cmd(Pick(0, 1) ? 26 : 51).Arg(0, ExVar(kFlip)).Arg(1, ExInt(Pick(1, 9)));
        break;
      }
      case 4: a.Cmd(29).Arg(0, Var()); break;
      case 5:
        if (!inSub && Pick(0, 3) == 0) {
          a.Call(LabelName("S", Pick(0, kSubs - 1)));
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
  uint32_t pc = 0;
  int ifDepth = 0, loopDepth = 0, callDepth = 0;
  size_t errors = 0;
  uint32_t lastError = 0;
};

Outcome RunGen(const ScriptAsm& script, bool direct) {
  std::vector<VtVarDef> vars;
  for (int k = 0; k < kIntCount; ++k) vars.push_back(VarFlowDef(uint16_t(kInts + k), 1));
  vars.push_back(VarFlowDef(kArray, 1, {4}));
  vars.push_back(VarFlowDef(kFloat, 2));
  vars.push_back(VarFlowDef(kFlip, 1));
  RunnerDirectPath = direct ? 1 : 0;
  Outcome o;
  {
    VarFlowRun run(VarFlowGame({script}, vars));
    run.Run(3);
    o.trace = run.Values();
    for (uint16_t v = kInts; v <= kFlip; ++v) {
      const VarRecord& r = VarRecords[v];
      for (int64_t e = 0; e < r.elementCount; ++e) {
        if (r.type == 1) o.ints.push_back(r.ints[e]);
        if (r.type == 2) o.doubles.push_back(r.doubles[e]);
      }
      o.ints.push_back(r.type);
    }
    o.lastRef = ExprLastRef;
    const TaskContext* t = run.Task("SYSTEM");
    if (t) {
      o.pc = t->pc;
      o.ifDepth = t->ifDepth;
      o.loopDepth = t->loopDepth;
      o.callDepth = t->callDepth;
    }
    o.errors = ErrorReportCount();
    o.lastError = run.Error();
  }
  RunnerDirectPath = 1;
  return o;
}

TEST(RunnerSteps, GeneratedScriptsGiveTheHandlersResults) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const ScriptAsm script = ScriptGen(seed).Make();
    const Outcome steps = RunGen(script, true);
    const Outcome full = RunGen(script, false);
    std::string where = LabelName("seed ", int(seed));
    where += ", instructions ";
    where += std::to_string(script.code.size());
    SCOPED_TRACE(where);
    EXPECT_GT(steps.trace.size(), 12u);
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
    EXPECT_EQ(steps.pc, full.pc);
    EXPECT_EQ(steps.ifDepth, full.ifDepth);
    EXPECT_EQ(steps.loopDepth, full.loopDepth);
    EXPECT_EQ(steps.callDepth, full.callDepth);
    EXPECT_EQ(steps.errors, full.errors);
    EXPECT_EQ(steps.lastError, full.lastError);
  }
}

// The edges where a step gives way to its handler: block commands without their block (the
// handler reports) and the nesting limit.
TEST(RunnerSteps, HandlersRunWhereStepsCannot) {
  struct Case {
    const char* name;
    void (*build)(ScriptAsm&);
  };
  const Case cases[] = {
      {"else without if", [](ScriptAsm& a) { a.Cmd(46); }},
      {"if end without if", [](ScriptAsm& a) { a.Cmd(49); }},
      {"loop end without loop", [](ScriptAsm& a) { a.Cmd(59); }},
      {"else-if without if",
       [](ScriptAsm& a) { a.Cmd(11).Arg(0, ExVar(1000) > ExInt(0)).ArgPos(1, 0); }},
      {"64 nested IFs",
       [](ScriptAsm& a) {
         for (int k = 0; k < 64; ++k) a.If(ExVar(1000) == ExInt(0));
         for (int k = 0; k < 64; ++k) a.End();
       }},
  };
  for (const Case& c : cases) {
    ScriptAsm a(0, "edge.txt");
    a.Label("SYSTEM_START");
    a.Assign(ExVar(1000), ExInt(0));
    c.build(a);
    a.Cmd(29).Arg(0, ExInt(7));
    a.Label("STOP").Cmd(52);
    a.Jump("STOP");
    Outcome o[2];
    for (int direct = 0; direct < 2; ++direct) {
      RunnerDirectPath = uint8_t(direct);
      VarFlowRun run(VarFlowGame({a}, {VarFlowDef(1000, 1)}));
      run.Run(1);
      o[direct].trace = run.Values();
      o[direct].errors = ErrorReportCount();
      o[direct].lastError = run.Error();
      const TaskContext* t = run.Task("SYSTEM");
      o[direct].ifDepth = t ? t->ifDepth : -1;
    }
    RunnerDirectPath = 1;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(o[0].trace, o[1].trace);
    EXPECT_EQ(o[0].errors, o[1].errors);
    EXPECT_NE(o[1].lastError, 0u);
    EXPECT_EQ(o[0].lastError, o[1].lastError);
    EXPECT_EQ(o[0].ifDepth, o[1].ifDepth);
  }
}

}  // namespace
