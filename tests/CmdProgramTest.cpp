// Program end, frame rate and wait commands, run from assembled scripts by the real runner.
#include <gtest/gtest.h>

#include "core/EngineState.h"
#include "engine/MainLoop.h"
#include "platform/test/PlatformTest.h"
#include "script/CmdProgram.h"
#include "script/Var.h"
#include "tests/support/ScriptRunFixture.h"

namespace {

// Binds only the variables and the program commands, in that order.
void BindProgramCommands() {
  VarModuleInit();
  CmdProgramBind();
}

// Variable 1000 is declared without dimensions and is read as element 0.
VtGame OneScript(ScriptAsm a) {
  VtGame game;
  VtVarDef v;
  v.number = 1000;
  game.variables.push_back(v);
  game.scripts.push_back(std::move(a));
  return game;
}

TEST(CmdProgram, WaitsCountFramesThenMilliseconds) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Assign(ExTarget(1000), ExInt(1));
  a.Cmd(102).Arg(0, ExInt(3));
  a.Assign(ExTarget(1000), ExInt(2));
  a.Cmd(102).Arg(1, ExInt(100));
  a.Assign(ExTarget(1000), ExInt(3));
  a.Cmd(102).Arg(0, ExInt(0)).Arg(1, ExInt(0));  // no wait: goes on at once
  a.Assign(ExTarget(1000), ExInt(4));
  a.Cmd(102).Arg(0, ExInt(-1));  // a negative frame count is no wait
  a.Loop(ExInt(-1));
  a.Cmd(52);
  a.End();
  PlatformTestClockSet(1000);
  ScriptRunFixture f(OneScript(a), BindProgramCommands);
  ASSERT_TRUE(f.loaded);
  f.Frame();
  EXPECT_EQ(VarIntAt(1000, 0), 1);
  int frames = 0;
  // Capped at 10 frames so a wait that never ends fails the checks instead of hanging; a
  // three-frame wait lets the value change after 3 or 4 frames.
  while (VarIntAt(1000, 0) == 1 && frames < 10) {
    f.Frame();
    ++frames;
  }
  EXPECT_GE(frames, 3);
  EXPECT_LE(frames, 4);
  EXPECT_EQ(VarIntAt(1000, 0), 2);
  for (int i = 0; i < 5; ++i) f.Frame();
  EXPECT_EQ(VarIntAt(1000, 0), 2);  // the clock has not moved
  PlatformTestClockAdvance(100);
  f.Frame();
  // Reaching 4 in one frame shows that the zero wait and the negative wait both go on without
  // yielding.
  EXPECT_EQ(VarIntAt(1000, 0), 4);
  EXPECT_EQ(EngineRun.QuitRequested.load(), 0);
}

TEST(CmdProgram, EndSetsQuitAndRestartAndFrameRateIsStoredAsGiven) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(29).Arg(0, ExInt(30)).Arg(1, ExInt(0));
  a.Cmd(14).Arg(0, ExInt(1));
  a.Loop(ExInt(-1));
  a.Cmd(52);
  a.End();
  // Values that differ from the expected ones, so the writes are visible; they are restored
  // afterwards because this engine state is shared with other tests.
  EngineGame.FrameRate = 60;
  EngineGame.FrameSkipAllowed = 1;
  EngineProcess.RestartRequested = 0;
  ScriptRunFixture f(OneScript(a), BindProgramCommands);
  ASSERT_TRUE(f.loaded);
  f.Frame();
  EXPECT_EQ(EngineGame.FrameRate, 30);
  EXPECT_EQ(EngineGame.FrameSkipAllowed, 0);
  EXPECT_EQ(EngineRun.QuitRequested.load(), 1);
  EXPECT_EQ(EngineProcess.RestartRequested.load(), 1);
  EngineProcess.RestartRequested = 0;
  EngineGame.FrameRate = 60;
  EngineGame.FrameSkipAllowed = 1;
}

}  // namespace
