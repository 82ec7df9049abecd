// Screen settings (91), waits (102), program end (14), frame rate (29), the movie query (73) and
// the script-list query (92), run from assembled scripts by the real runner.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <string>

#include "core/EngineState.h"
#include "platform/test/PlatformTest.h"
#include "script/CmdProgram.h"
#include "script/Var.h"
#include "tests/support/ScriptRunFixture.h"

namespace {

// Binding hook handed to each fixture: the variable module is set up first, then the program
// commands are bound, then CmdInfoReset runs.
void BindAll() {
  VarModuleInit();
  CmdProgramBind();
  CmdInfoReset();
}

// Variable 1000 with 8 elements always comes first, so every test can write its answers into
// 1000[0..7]; any extra definitions are appended after it.
VtGame Game(std::vector<ScriptAsm> scripts, std::vector<VtVarDef> vars = {}) {
  VtGame game;
  VtVarDef v;
  v.number = 1000;
  v.dims = {8};
  game.variables.push_back(v);
  game.variables.insert(game.variables.end(), vars.begin(), vars.end());
  game.scripts = std::move(scripts);
  return game;
}

ScriptAsm Main() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  return a;
}

// Appends an endless loop around command 52, so the script never runs off its end; the tests treat
// each command 52 as the point where one Frame() stops.
ScriptAsm& Stop(ScriptAsm& a) {
  a.Label("STOP").Cmd(52);
  return a.Jump("STOP");
}

// Finds the SYSTEM leaf in the task tree and returns its pending frame wait; it returns 0 when the
// tree, the node or its task context is missing.
uint32_t SystemFrameWait() {
  ObjectNode* root = ObjectTrees[kObjectTreeTasks].root;
  ObjectNode* node = root ? ObjectNodeFind(root, "SYSTEM", kObjectFindLeaf) : nullptr;
  TaskContext* t = node ? TaskContextOf(node) : nullptr;
  return t ? t->frameWait : 0;
}

// Globals, because the hooks below are assigned capture-less lambdas that can only reach state
// through them.
int32_t gSizeW = 0, gSizeH = 0, gSizeCalls = 0;
bool gActive = true;

// Keywords 2 and 3 carry the size, and only sizes with both sides in 1..8192 reach the hook: 0, -1
// and 8193 on either side give no call, while 8192x8192 still gives one.
TEST(CmdInfo, ScreenSettingsSwitchesAndSizes) {
  struct Case {
    int64_t w, h;
    bool active;
    int calls;
  } cases[] = {
      {1024, 768, true, 1}, {0, 768, true, 0},    {1024, 0, false, 0},
      {-1, 5, true, 0},     {8193, 100, true, 0}, {8192, 8192, false, 1},
  };
  for (const Case& c : cases) {
    ScriptAsm a = Main();
    a.Cmd(91).Arg(0, ExInt(0)).Arg(1, ExInt(0)).Arg(2, ExInt64(c.w)).Arg(3, ExInt64(c.h));
    Stop(a);
    ScriptRunFixture f(Game({a}), BindAll);
    gSizeCalls = 0;
    gActive = c.active;
    CmdScreenSizeSet = [](int32_t w, int32_t h) {
      gSizeW = w;
      gSizeH = h;
      ++gSizeCalls;
    };
    CmdMainWindowActive = [] { return gActive; };
    // Both flags start at 1 so the test can see the command write them: suppression always goes to
    // 0, and background play becomes 0 only when the window reports active.
    EngineRun.ScreenSaverSuppress = 1;
    EngineRun.BackgroundPlay = 1;
    f.Frame();
    EXPECT_EQ(0, EngineRun.ScreenSaverSuppress);
    EXPECT_EQ(c.active ? 0 : 1, EngineRun.BackgroundPlay) << c.w;
    EXPECT_EQ(c.calls, gSizeCalls) << c.w << "x" << c.h;
    if (c.calls) {
      EXPECT_EQ(c.w, gSizeW);
      EXPECT_EQ(c.h, gSizeH);
    }
    // The hooks are cleared so no later test calls into this test's lambdas.
    CmdScreenSizeSet = nullptr;
    CmdMainWindowActive = nullptr;
  }
}

TEST(CmdInfo, PlayTimeCountersAddTheirStoppedTime) {
  ScriptAsm a = Main();
  a.Cmd(91).Arg(5, ExInt(0));  // counter 2 off
  a.Cmd(52);
  a.Cmd(91).Arg(5, ExInt(1));  // on again 500 ms later
  a.Cmd(52);
  a.Cmd(91).Arg(5, ExInt(1)).Arg(4, ExInt(1));  // on twice, and a running counter on: nothing
  a.Cmd(52);
  a.Cmd(91).Arg(5, ExInt(7));  // other values do nothing
  Stop(a);
  PlatformTestClockSet(10000);
  ScriptRunFixture f(Game({a}), BindAll);
  // The start of counter index 1 equals the clock, so the shift by the stopped 500 ms shows as
  // 10000 + 500 = 10500.
  EngineGame.PlayTimers[1].start = 10000;
  f.Frame();
  EXPECT_EQ(1, CmdPlayStop.off[1]);
  PlatformTestClockAdvance(500);
  f.Frame();
  EXPECT_EQ(0, CmdPlayStop.off[1]);
  EXPECT_EQ(500u, CmdPlayStop.stoppedTotal);
  EXPECT_EQ(10500u, EngineGame.PlayTimers[1].start);
  PlatformTestClockAdvance(300);
  f.Frame();
  // Two frames: the first runs the doubled switch-on, the second runs value 7 and reaches the stop
  // loop; the 300 ms that passed are never added.
  f.Frame();
  EXPECT_EQ(500u, CmdPlayStop.stoppedTotal);
  EXPECT_EQ(0, CmdPlayStop.off[0]);
  EXPECT_EQ(0, CmdPlayStop.off[1]);
}

TEST(CmdInfo, WaitsOfOneFrameHugeCountsAndPastDeadlines) {
  ScriptAsm a = Main();
  a.Assign(ExElem(1000, {ExInt(0)}), ExInt(1));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Assign(ExElem(1000, {ExInt(0)}), ExInt(2));
  a.Cmd(102).Arg(1, ExInt(-50));  // a deadline already past: the next turn goes on
  a.Assign(ExElem(1000, {ExInt(0)}), ExInt(3));
  // The count 2^32 + 1 is 4294967297; it must not wrap to 1.
  a.Cmd(102).Arg(0, ExInt64((int64_t{1} << 32) + 1));  // not cut to 1 frame
  a.Assign(ExElem(1000, {ExInt(0)}), ExInt(4));
  Stop(a);
  PlatformTestClockSet(1000);
  ScriptRunFixture f(Game({a}), BindAll);
  f.Frame();
  EXPECT_EQ(1, VarIntAt(1000, 0));
  f.Frame();
  EXPECT_EQ(2, VarIntAt(1000, 0));
  f.Frame();
  EXPECT_EQ(3, VarIntAt(1000, 0));
  for (int i = 0; i < 5; ++i) f.Frame();
  EXPECT_EQ(3, VarIntAt(1000, 0));
  // The huge count is held as INT32_MAX and loses one per frame, so after the five frames above it
  // reads INT32_MAX - 5.
  EXPECT_EQ(static_cast<uint32_t>(INT32_MAX) - 5, SystemFrameWait());
}

TEST(CmdInfo, EndWithoutRestartKeepsTheByteAndRateZeroIsStored) {
  ScriptAsm a = Main();
  a.Cmd(29).Arg(0, ExInt(0));
  a.Cmd(14);
  Stop(a);
  ScriptRunFixture f(Game({a}), BindAll);
  // Set beforehand so the test shows that command 14 without an argument leaves the restart byte
  // as it found it; it is cleared after the checks because it is shared state.
  EngineProcess.RestartRequested = 1;
  f.Frame();
  EXPECT_EQ(0, EngineGame.FrameRate);  // the pacing counts it as 1 frame a second
  EXPECT_EQ(1, EngineRun.QuitRequested.load());
  EXPECT_EQ(1, EngineProcess.RestartRequested.load());
  EngineProcess.RestartRequested = 0;
}

// The temporary stream is flushed and closed at the end of this statement, before the fixture
// reads the file.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Answers are written in order into 1000[k]: One.mpg gives 1 and two.mpg gives 2, the four-byte
// file and the file with a different fourth byte give 255, a missing file gives 0, and a name
// starting with .. gives 0.
TEST(CmdInfo, MovieQueriesAndMpegKinds) {
  struct Case {
    const char* name;
    int64_t want;
  } cases[] = {
      {"movie\\one.mpg", 1},     {"movie/TWO.MPG", 2},   {"movie\\short.mpg", 255},
      {"movie\\other.mpg", 255}, {"movie\\none.mpg", 0}, {"..\\movie\\one.mpg", 0},
  };
  ScriptAsm a = Main();
  int k = 0;
  for (const Case& c : cases)
    a.Cmd(73).Arg(6, ExText(c.name), kOpSet, kValueText).Arg(7, ExElem(1000, {ExInt(k++)}));
  a.Cmd(73).Arg(0, ExInt(1)).Arg(7, ExElem(1000, {ExInt(k)}));
  a.Cmd(73).Arg(3, ExInt(1)).Arg(5, ExInt(1)).Arg(7, ExElem(1000, {ExInt(k + 1)}));
  Stop(a);
  ScriptRunFixture f(Game({a}), BindAll);
  // The folder and file names use other letter cases than the queries, and the queries use both
  // slashes, so a match must ignore both differences.
  mkdir((f.dir.path + "/Movie").c_str(), 0755);
  WriteBytes(f.dir.path + "/Movie/One.mpg", std::string("\0\0\1\xBA\x21more", 9));
  WriteBytes(f.dir.path + "/Movie/two.mpg", std::string("\0\0\1\xBA\x44", 5));
  WriteBytes(f.dir.path + "/Movie/short.mpg", std::string("\0\0\1\xBA", 4));
  WriteBytes(f.dir.path + "/Movie/other.mpg", std::string("\0\0\1\xB3\x21", 5));
  // Set only for this frame so that the keyword 0 query answers 1.
  EngineRun.MoviePlaying = 1;
  CmdMovieInfo.rect[2] = 640;
  f.Frame();
  EngineRun.MoviePlaying = 0;
  k = 0;
  for (const Case& c : cases) EXPECT_EQ(c.want, VarIntAt(1000, k++)) << c.name;
  EXPECT_EQ(1, VarIntAt(1000, k));
  EXPECT_EQ(640, VarIntAt(1000, k + 1));  // the rectangle's width before the volume
}

TEST(CmdInfo, ScriptListQueries) {
  ScriptAsm a = Main();
  ScriptAsm b(1, "second.txt", 1);
  b.Label("B").Cmd(52);
  VtVarDef text;
  text.number = 1001;
  text.type = 3;
  text.dims = {4};
  // The text variable gets the value x, so an empty answer shows the query wrote it.
  text.textValue = ExText("x");
  // Keyword 1 gives the number of scripts (2); keyword 2 gives the number of the entry at position
  // keyword 4, with 0 for positions 0 and 3; keyword 3 answers 1 while the hook reports true;
  // keyword 0 gives the entry's name, with an empty text when no position matches.
  a.Cmd(92).Arg(1, ExInt(1)).Arg(5, ExElem(1000, {ExInt(0)}));
  a.Cmd(92).Arg(2, ExInt(1)).Arg(4, ExInt(2)).Arg(5, ExElem(1000, {ExInt(1)}));
  a.Cmd(92).Arg(2, ExInt(1)).Arg(4, ExInt(0)).Arg(5, ExElem(1000, {ExInt(2)}));
  a.Cmd(92).Arg(2, ExInt(1)).Arg(4, ExInt(3)).Arg(5, ExElem(1000, {ExInt(3)}));
  a.Cmd(92).Arg(3, ExInt(1)).Arg(5, ExElem(1000, {ExInt(4)}));
  a.Cmd(92).Arg(5, ExElem(1000, {ExInt(5)}));
  a.Cmd(92).Arg(0, ExInt(1)).Arg(4, ExInt(2)).Arg(5, ExElem(1001, {ExInt(0)}));
  a.Cmd(92).Arg(0, ExInt(1)).Arg(4, ExInt(0)).Arg(5, ExElem(1001, {ExInt(1)}));
  a.Cmd(92).Arg(0, ExInt(1)).Arg(5, ExElem(1001, {ExInt(2)}));
  Stop(a);
  ScriptRunFixture f(Game({a, b}, {text}), BindAll);
  // Every answer slot is preset to -9, so an answer of 0 proves the query wrote it.
  for (int i = 0; i < 8; ++i) VarSetNumber(1000, i, -9);
  CmdEmoteLoaded = [] { return true; };
  f.Frame();
  CmdEmoteLoaded = nullptr;
  EXPECT_EQ(2, VarIntAt(1000, 0));
  EXPECT_EQ(1, VarIntAt(1000, 1));
  EXPECT_EQ(0, VarIntAt(1000, 2));
  EXPECT_EQ(0, VarIntAt(1000, 3));
  EXPECT_EQ(1, VarIntAt(1000, 4));
  EXPECT_EQ(0, VarIntAt(1000, 5));
  EXPECT_STREQ("second.txt", VarStringAt(1001, 0));
  EXPECT_STREQ("", VarStringAt(1001, 1));
  EXPECT_STREQ("", VarStringAt(1001, 2));
}

// Script numbers come from the list as it is, not from the entries' positions: a list that
// holds (1, a.txt), (2, b.txt), (0, main.txt) in this order answers 1, 2, 0.
TEST(CmdInfo, ScriptNumbersAreTheListsOwn) {
  ScriptAsm a(1, "a.txt", 1), b(2, "b.txt", 2), m(0, "main.txt", 0);
  a.Label("A").Cmd(52);
  b.Label("B").Cmd(52);
  m.Label("SYSTEM_START");
  // Positions 1 to 3 are queried and each answer goes to 1000[n].
  for (int n = 1; n <= 3; ++n)
    m.Cmd(92).Arg(2, ExInt(1)).Arg(4, ExInt(n)).Arg(5, ExElem(1000, {ExInt(n)}));
  Stop(m);
  ScriptRunFixture f(Game({a, b, m}), BindAll);
  f.Frame();
  EXPECT_EQ(0u, ErrorReportCount());
  EXPECT_EQ(1, VarIntAt(1000, 1));
  EXPECT_EQ(2, VarIntAt(1000, 2));
  EXPECT_EQ(0, VarIntAt(1000, 3));
}

}  // namespace
