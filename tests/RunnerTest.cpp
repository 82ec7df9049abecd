// The runner over assembled scripts: task order and turns, re-run passes, waits, the pause
// handler, the debug escape, commands 93 and 94, and scripts that run off their end.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/test/PlatformTest.h"
#include "script/GameConfig.h"
#include "tests/support/ScriptRunFixture.h"

namespace {

using Trace = std::vector<std::string>;

// A task body: trace `id`, end the turn, again.
void TaskBody(ScriptAsm& a, const std::string& label, int64_t id) {
  a.Label(label).Cmd(29).Arg(0, ExInt(id)).Cmd(52).Jump(label);
}

ScriptAsm& StartTask(ScriptAsm& a, const char* name, const char* label, int64_t order,
                     bool rerun = false) {
  a.Cmd(93).ArgText(0, ExText(name)).ArgText(34, ExText(label)).Arg(3, ExInt(order));
  if (rerun) a.Arg(37, ExInt(1));
  return a;
}

}  // namespace

TEST(Runner, SiblingsRunLastFirstOncePerPassAndNewTasksWaitForTheNextPass) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  StartTask(a, "A", "TA", 10);
  StartTask(a, "B", "TB", 20);
  TaskBody(a, "SYS", 0);
  TaskBody(a, "TA", 1);
  TaskBody(a, "TB", 2);
  ScriptRunFixture f(ScriptGame({a}));
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:0"}));
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:0", "B:2", "A:1"}));
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:0", "B:2", "A:1"}));
}

TEST(Runner, TaskStartedWithRerunRunsInTheSameFrame) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  StartTask(a, "A", "TA", 10, true);
  TaskBody(a, "SYS", 0);
  TaskBody(a, "TA", 1);
  ScriptRunFixture f(ScriptGame({a}));
  f.Frame();
  // The extra pass gives every task another turn.
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:0", "SYSTEM:0", "A:1"}));
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:0", "A:1"}));
}

TEST(Runner, TaskInsertedBeforeTheCurrentKeepsEverySiblingsTurn) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  StartTask(a, "A", "TA", 10);
  StartTask(a, "B", "TB", 20);
  StartTask(a, "C", "TC", 30);
  TaskBody(a, "SYS", 0);
  TaskBody(a, "TA", 1);
  TaskBody(a, "TB", 2);
  a.Label("TC").Cmd(29).Arg(0, ExInt(3));
  StartTask(a, "D", "TD", 5);  // goes to the front of the list
  a.Cmd(94).Cmd(52);           // and C ends itself
  TaskBody(a, "TD", 4);
  ScriptRunFixture f(ScriptGame({a}));
  f.Frame();
  f.Take();
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:0", "C:3", "B:2", "A:1"}));
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:0", "B:2", "A:1", "D:4"}));
}

TEST(Runner, FrameAndTimeWaitsIncludingTheClockWrap) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START").Cmd(29).Arg(0, ExInt(1));
  a.Cmd(102).Arg(0, ExInt(2)).Cmd(29).Arg(0, ExInt(2));
  a.Cmd(102).Arg(0, ExInt(-1)).Cmd(29).Arg(0, ExInt(3));  // a negative count is no wait
  a.Cmd(102).Arg(1, ExInt(100)).Cmd(29).Arg(0, ExInt(4));
  a.Cmd(102).Arg(1, ExInt(100)).Cmd(29).Arg(0, ExInt(5));
  TaskBody(a, "END", 9);
  ScriptRunFixture f(ScriptGame({a}));
  PlatformTestClockSet(0xFFFFFFD0u);
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:1"}));
  f.Frame();  // a frame wait of 2 lets exactly one frame pass
  EXPECT_EQ(f.Take(), Trace{});
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:2"}));
  f.Frame();  // the wait of -1 ended the previous turn only
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:3"}));
  // The deadline lies past the 32-bit wrap: 0xFFFFFFD0 + 100 = 0x34.
  PlatformTestClockAdvance(50);
  f.Frame();
  EXPECT_EQ(f.Take(), Trace{});
  PlatformTestClockAdvance(49);
  f.Frame();
  EXPECT_EQ(f.Take(), Trace{});
  PlatformTestClockAdvance(1);
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:4"}));
  // A deadline already passed at the next turn lets the instructions run in that frame.
  PlatformTestClockAdvance(500);
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:5", "SYSTEM:9"}));
  // A deadline that wraps to 0 would mean no wait: it is kept as 1.
  TaskContext c{};
  TaskTimeWaitSet(&c, 0xFFFFFF9Cu, 100);
  EXPECT_EQ(1u, c.timeWait);
}

namespace {

std::atomic<uint8_t> g_paused{0};
uint8_t g_background = 0;
int g_sleepsUntilActive = 0;
bool g_quitWhilePaused = false;

void PauseSleepHook(uint32_t) {
  if (--g_sleepsUntilActive > 0) return;
  if (g_quitWhilePaused)
    QuitRequestSet();
  else
    g_paused.store(0);
}

struct PausedHost {
  RunnerHostRecord saved = RunnerHost;
  // Paused, background running off; after `sleeps` pause sleeps the window becomes active
  // again (or, with quit, a quit is requested).
  PausedHost(int sleeps, bool quit) {
    g_paused.store(1);
    g_background = 0;
    g_quitWhilePaused = quit;
    g_sleepsUntilActive = sleeps;
    RunnerHost.gamePaused = &g_paused;
    RunnerHost.backgroundPlay = &g_background;
    PlatformTestSetSleepHook(PauseSleepHook);
    PlatformTestSleepsClear();
  }
  ~PausedHost() {
    RunnerHost = saved;
    PlatformTestSetSleepHook(nullptr);
  }
};

ScriptAsm TraceOnce() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START").Cmd(29).Arg(0, ExInt(1));
  TaskBody(a, "END", 2);
  return a;
}

}  // namespace

TEST(Runner, InactiveWindowHoldsEveryInstructionUntilActiveAgain) {
  ScriptRunFixture f(ScriptGame({TraceOnce()}));
  PausedHost host(3, false);
  f.Frame();
  EXPECT_EQ(PlatformTestSleeps(), (std::vector<uint32_t>{10, 10, 10}));
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:1", "SYSTEM:2"}));

  // With background running on, nothing pauses.
  g_paused.store(1);
  g_background = 7;
  PlatformTestSleepsClear();
  f.Frame();
  EXPECT_TRUE(PlatformTestSleeps().empty());
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:2"}));
}

TEST(Runner, QuitWhilePausedEndsTheTurn) {
  ScriptRunFixture f(ScriptGame({TraceOnce()}));
  PausedHost host(2, true);
  f.Frame();
  EXPECT_TRUE(QuitIsRequested());
  EXPECT_EQ(f.Take(), Trace{});
}

namespace {

int g_moves = 0;
// Moves the cursor through the four desktop corners, one corner per 1024 instructions.
int32_t CornerWalk() {
  static const int32_t kCorners[4][2] = {{0, 0}, {799, 599}, {4, 595}, {795, 3}};
  const int32_t* c = kCorners[(g_moves++ / 512) % 4];
  PlatformTestCursorSet(c[0], c[1]);
  if (g_moves > 100000) QuitRequestSet();  // the escape never came
  return 0;
}

}  // namespace

TEST(Runner, DebugEscapeAsksAfterAllFourCornersAndQuitsOnYes) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START").Label("L").Cmd(9).Jump("L");
  CommandHandlerBind(9, CornerWalk);  // bound before the command table loads
  ScriptRunFixture f(ScriptGame({a}));
  CommandHandlerBind(9, nullptr);
  RunnerHostRecord saved = RunnerHost;
  const int32_t w = 800, h = 600;
  RunnerHost.desktopWidth = &w;
  RunnerHost.desktopHeight = &h;
  GameConfig.debugMode = 1;
  PlatformTestBoxesClear();
  PlatformTestBoxAnswer(0);  // Yes
  g_moves = 0;
  RunnerDebugCorners = 0;
  f.Frame();
  GameConfig.debugMode = 0;
  RunnerHost = saved;
  ASSERT_EQ(1u, PlatformTestBoxes().size());
  EXPECT_EQ("[\x83\x66\x83o\x83\x62\x83O\x8B@\x94\x5C]", PlatformTestBoxes()[0].title);
  EXPECT_LT(g_moves, 100000);
  EXPECT_TRUE(QuitIsRequested());
  EXPECT_EQ(0, RunnerDebugCorners);
}

TEST(Runner, EndingSystemIsRefusedByNameAndFromItself) {
  for (bool byName : {true, false}) {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START").Cmd(94);
    if (byName) a.ArgText(0, ExText("SYSTEM"));
    TaskBody(a, "L", 1);
    ScriptRunFixture f(ScriptGame({a}));
    f.Frame();
    EXPECT_EQ(101420u, ErrorLastReport().code);
    EXPECT_TRUE(QuitIsRequested());
    EXPECT_EQ(f.Take(), Trace{});
  }
}

TEST(Runner, EndingAnotherTaskUnlinksItAndGoesOn) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  StartTask(a, "A", "TA", 10);
  a.Cmd(52).Cmd(94).ArgText(0, ExText("A")).Cmd(29).Arg(0, ExInt(7));
  a.Cmd(94).ArgText(0, ExText("A"));  // no longer there
  TaskBody(a, "TA", 1);
  ScriptRunFixture f(ScriptGame({a}));
  f.Frame();
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:7"}));
  EXPECT_EQ(101400u, ErrorLastReport().code);
  EXPECT_EQ(1u, ObjectTrees[kObjectTreeTasks].root->childCount);
}

TEST(Runner, ScriptRunningOffItsEndIsReportedNotRun) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START").Cmd(29).Arg(0, ExInt(1));
  ScriptRunFixture f(ScriptGame({a}));
  f.Frame();
  EXPECT_EQ(f.Take(), (Trace{"SYSTEM:1"}));
  EXPECT_EQ(kRunnerErrorPcOutside, ErrorLastReport().code);
  EXPECT_TRUE(QuitIsRequested());
}

TEST(Runner, TaskStartChecksPathLabelAndTaskState) {
  struct Case {
    const char* path;
    const char* label;
    uint32_t error;
  };
  const Case cases[] = {
      {"F/", "TA", 101293},       // a folder path
      {"NEW", nullptr, 101400},   // a new task needs a label
      {"NEW", "NOPE", 108180},    // an unknown label
  };
  for (const Case& c : cases) {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START").Cmd(93).ArgText(0, ExText(c.path));
    if (c.label) a.ArgText(34, ExText(c.label));
    TaskBody(a, "TA", 1);
    ScriptRunFixture f(ScriptGame({a}));
    f.Frame();
    EXPECT_EQ(c.error, ErrorLastReport().code) << c.path;
    EXPECT_EQ(1u, ObjectTrees[kObjectTreeTasks].root->childCount);
  }
}
