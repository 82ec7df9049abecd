// Control flow run by the real runner: IF chains, loops, block leave and repeat, calls with
// arguments and return values, returns at depth 0, cross-script jumps, nesting limits and
// unknown labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/VarFlowFixture.h"

namespace {

using Values = std::vector<int64_t>;

ScriptAsm& Trace(ScriptAsm& a, const VtExpr& v) { return a.Cmd(29).Arg(0, v); }
ScriptAsm& Trace(ScriptAsm& a, int64_t v) { return Trace(a, ExInt(v)); }
// Traces a value computed in float arithmetic (truncated when traced).
ScriptAsm& TraceF(ScriptAsm& a, const VtExpr& v) { return a.Cmd(29).Arg(0, v, kOpSet, kValueFloat); }
// Ends the script: a turn that never comes back.
ScriptAsm& Stop(ScriptAsm& a) {
  a.Label("STOP").Cmd(52);
  return a.Jump("STOP");
}

TEST(Flow, IfChainRunsOneBranchAndClosesItsLevel) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Loop(ExInt(4));
  a.If(ExVar(48) == ExInt(1));
  Trace(a, 10);
  a.ElseIf(ExVar(48) == ExInt(2));
  Trace(a, 20);
  a.ElseIf(ExVar(48) == ExInt(3));
  Trace(a, 30);
  a.Else();
  Trace(a, 40);
  a.End();
  a.End();
  a.If(ExInt(0));  // false without ELSE: straight to the end
  Trace(a, 1);
  a.End();
  a.If(ExInt(1)).If(ExInt(1));
  Trace(a, 2);
  a.End().End();
  Trace(a, 3);
  Stop(a);
  VarFlowRun run(VarFlowGame({a}));
  run.Run();
  EXPECT_EQ(run.Values(), (Values{10, 20, 30, 40, 2, 3}));
  EXPECT_EQ(0u, run.Error());
  EXPECT_EQ(0, run.Task("SYSTEM")->ifDepth);
  EXPECT_EQ(0, run.Task("SYSTEM")->loopDepth);
}

// The keywords whose values the loop, call and return commands evaluate themselves, declared
// as the default table has them or with the other kind (numbers raw, raw ones numbers): the
// loop's count, the call's and the return's integers and doubles.
class FlowKinds : public ::testing::TestWithParam<bool> {
 protected:
  VtGame Game(std::vector<ScriptAsm> scripts) const {
    VtGame game = VarFlowGame(std::move(scripts));
    if (!GetParam()) return game;
    std::vector<VtKeywordKind> kinds = {{56, 0, 2}};
    for (int k = 0; k < 16; ++k) {
      kinds.push_back({44, 1 + k, 2});
      kinds.push_back({44, 17 + k, 0});
      kinds.push_back({77, k, 2});
      kinds.push_back({77, 16 + k, 0});
    }
    VtKeywordKindsSet(&game.commands, kinds);
    return game;
  }
};
INSTANTIATE_TEST_SUITE_P(Tables, FlowKinds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Swapped" : "Default"; });

TEST_P(FlowKinds, LoopsCountBreakAndContinue) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Loop(ExInt(0));  // never runs
  Trace(a, -1);
  a.End();
  a.Loop(ExInt(-1));  // endless until BREAK
  a.If(ExVar(48) == ExInt(3)).Break().End();
  Trace(a, ExVar(48));
  a.End();
  Trace(a, 100);
  a.Loop(ExInt(3));  // BREAK 2 leaves both loops
  Trace(a, ExVar(48) * ExInt(10));
  a.Loop(ExInt(5));
  a.If(ExVar(48) == ExInt(2)).Break(2).End();
  Trace(a, ExVar(48) * ExInt(100));
  a.End();
  Trace(a, -2);
  a.End();
  Trace(a, 200);
  a.Loop(ExInt(4));  // CONTINUE skips the rest of the body
  a.If(ExVar(48) % ExInt(2) == ExInt(0)).Continue().End();
  Trace(a, ExVar(48));
  a.End();
  Trace(a, ExVar(48));  // outside every loop
  Stop(a);
  VarFlowRun run(Game({a}));
  run.Run();
  EXPECT_EQ(run.Values(), (Values{1, 2, 100, 10, 100, 200, 1, 3, 0}));
  EXPECT_EQ(0u, run.Error());
  EXPECT_EQ(0, run.Task("SYSTEM")->loopDepth);
  EXPECT_EQ(0, run.Task("SYSTEM")->ifDepth);
}

TEST(Flow, BlockLeaveAndRepeat) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.If(ExInt(1));
  a.If(ExInt(1));
  a.IfLeave(2);  // leaves both blocks
  Trace(a, -1);
  a.End();
  Trace(a, -2);
  a.End();
  Trace(a, 1);
  // Repeat the block until the variable reaches 3.
  a.If(ExInt(1));
  a.Assign(ExVar(1000), ExInt(1), 1);
  Trace(a, ExVar(1000));
  a.If(ExVar(1000) < ExInt(3)).IfRepeat(2).End();
  a.IfLeave(1);
  Trace(a, -3);
  a.End();
  Trace(a, 2);
  a.IfLeave(0);  // below 1: nothing
  a.IfLeave(1);  // beyond the depth
  Trace(a, -4);
  Stop(a);
  VarFlowRun run(VarFlowGame({a}, {VarFlowDef(1000, 1)}));
  run.Run();
  EXPECT_EQ(run.Values(), (Values{1, 1, 2, 3, 2}));
  EXPECT_EQ(101300u, run.Error());
}

TEST_P(FlowKinds, CallArgumentsAndReturnValues) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Call("SUB", {.ints = {ExInt(7), std::nullopt, ExInt(9)},
                 .doubles = {ExFloat(1.5)},
                 .texts = {ExText("hi")}});
  Trace(a, ExElem(60, {ExInt(1)}));  // return values of the last call
  Trace(a, ExElem(60, {ExInt(2)}));
  Trace(a, ExElem(64, {ExInt(2)}));  // given-flag of int return value 2
  TraceF(a, ExElem(61, {ExInt(1)}) * ExInt(10));
  Trace(a, ExElem(62, {ExInt(1)}) == ExText("back"));
  Trace(a, ExElem(63, {ExInt(3)}));  // not returned
  a.Call("SUB");                      // label only: every argument is missing
  Stop(a);
  a.Label("SUB");
  Trace(a, ExElem(53, {ExInt(1)}));
  Trace(a, ExElem(53, {ExInt(2)}));
  Trace(a, ExElem(57, {ExInt(2)}));  // given-flag of int argument 2
  Trace(a, ExElem(57, {ExInt(3)}));
  Trace(a, ExElem(56, {ExInt(1)}));
  TraceF(a, ExElem(54, {ExInt(1)}) * ExInt(2));
  Trace(a, ExElem(55, {ExInt(1)}) == ExText("hi"));
  a.Assign(ExElem(53, {ExInt(3)}), ExInt(2), 3);  // *= on an argument
  Trace(a, ExElem(53, {ExInt(3)}));
  a.Return({.ints = {ExElem(53, {ExInt(1)}) + ExInt(1), std::nullopt},
            .doubles = {ExFloat(2.5)},
            .texts = {ExText("back")}});
  VarFlowRun run(Game({a}));
  run.Run();
  EXPECT_EQ(run.Values(), (Values{7, 0, 0, 1, 1, 3, 1, 18,  // in the call
                                  8, 0, 0, 25, 1, 0,        // after it
                                  0, 0, 0, 0, 0, 0, 0, 0}));  // the label-only call
  EXPECT_EQ(0u, run.Error());
}

TEST(Flow, ReturnAtDepthZeroEndsATaskAndIsAnErrorInSystem) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(93).ArgText(0, ExText("T")).ArgText(34, ExText("TL"));
  a.Cmd(52);
  Trace(a, 1);
  a.Cmd(52);
  a.Return();
  Trace(a, -1);
  a.Label("TL");
  Trace(a, 2);
  a.Return();
  Trace(a, -2);
  VarFlowRun run(VarFlowGame({a}));
  run.Run(3);
  EXPECT_EQ(run.Values(), (Values{1, 2}));
  EXPECT_EQ(nullptr, run.Task("T"));
  EXPECT_EQ(101300u, run.Error());
}

TEST(Flow, JumpAndCallAcrossScripts) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Call("FAR", {.ints = {ExInt(5)}});
  Trace(a, ExElem(60, {ExInt(1)}));
  a.Jump("THERE");
  ScriptAsm b(1, "other.txt");
  b.Label("FAR");
  Trace(b, ExElem(53, {ExInt(1)}));
  b.Return({.ints = {ExInt(6)}});
  b.Label("THERE");
  Trace(b, 7);
  a.Label("BACK");
  Stop(a);
  b.Jump("BACK");
  VarFlowRun run(VarFlowGame({a, b}));
  run.Run();
  EXPECT_EQ(run.Values(), (Values{5, 6, 7}));
  EXPECT_EQ(0u, run.Error());
  EXPECT_EQ(0, run.Task("SYSTEM")->script);
}

TEST(Flow, JumpIntoANestedLabelMakesItsLevels) {
  // A label two IF and two loop levels deep: the jump takes the label's depths, and the block
  // and loop ends there find records even though this task never opened those blocks.
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Jump("INSIDE");
  a.Loop(ExInt(1)).Loop(ExInt(1));
  a.If(ExInt(1)).If(ExInt(0));
  Trace(a, -1);
  a.Else();
  a.Label("INSIDE");
  Trace(a, 1);
  a.End().End();
  a.End().End();
  Trace(a, 2);
  Stop(a);
  VarFlowRun run(VarFlowGame({a}));
  run.Run();
  EXPECT_EQ(run.Values(), (Values{1, 2}));
  EXPECT_EQ(0u, run.Error());
  EXPECT_EQ(0, run.Task("SYSTEM")->ifDepth);
  EXPECT_EQ(0, run.Task("SYSTEM")->loopDepth);
}

TEST(Flow, SixtyFourthLevelIsRefused) {
  struct Case {
    const char* what;
    void (*open)(ScriptAsm&);
    void (*close)(ScriptAsm&);
  } cases[] = {
      {"if", [](ScriptAsm& a) { a.If(ExInt(1)); }, [](ScriptAsm& a) { a.End(); }},
      {"loop", [](ScriptAsm& a) { a.Loop(ExInt(1)); }, [](ScriptAsm& a) { a.End(); }},
  };
  for (const Case& c : cases) {
    for (int levels : {63, 64}) {
      ScriptAsm a(0, "main.txt");
      a.Label("SYSTEM_START");
      for (int i = 0; i < levels; ++i) c.open(a);
      Trace(a, 1);
      for (int i = 0; i < levels; ++i) c.close(a);
      Stop(a);
      VarFlowRun run(VarFlowGame({a}));
      run.Run();
      EXPECT_EQ(run.Values(), levels == 63 ? Values{1} : Values{}) << c.what << levels;
      EXPECT_EQ(levels == 63 ? 0u : 101600u, run.Error()) << c.what << levels;
    }
  }
  // Calls: a routine that calls itself reaches the limit at depth 63.
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Label("DEEP");
  a.Assign(ExVar(1000), ExInt(1), 1);
  a.Call("DEEP");
  VarFlowRun run(VarFlowGame({a}, {VarFlowDef(1000, 1)}));
  run.Run();
  EXPECT_EQ(101600u, run.Error());
  EXPECT_EQ(64, VarIntAt(1000, 0));
  EXPECT_EQ(63, run.Task("SYSTEM")->callDepth);
}

TEST(Flow, UnknownLabelAtRunTime) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Label("L1");
  a.JumpExpr(ExText("L") + ExToText(ExVar(1000)));  // resolved when it runs
  a.Label("L0");
  Trace(a, 1);
  a.Assign(ExVar(1000), ExInt(2));
  a.Jump("L1");
  VarFlowRun run(VarFlowGame({a}, {VarFlowDef(1000, 1)}));
  run.Run();
  EXPECT_EQ(run.Values(), (Values{1}));
  EXPECT_EQ(108180u, run.Error());
}

}  // namespace
