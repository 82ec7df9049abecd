// The frame loop in-process on the test backend: pacing with the fake clock, the frame's steps,
// close confirmation, quitting, the threaded frame loop and start-up's failure paths.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <filesystem>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Instance.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "platform/test/PlatformTest.h"
#include "tests/support/TestSupport.h"

namespace {

// What the frame's hooks saw.
struct Seen {
  std::atomic<int> runs{0}, draws{0}, presents{0};
  std::atomic<int> quitAtRun{0};  // runTasks returns 1 on this run (0: never)
  std::atomic<bool> offMainThread{false};
} gSeen;

int32_t RunTasks() {
  int n = ++gSeen.runs;
  if (!PlatformIsMainThread()) gSeen.offMainThread = true;
  return n == gSeen.quitAtRun ? 1 : 0;
}
int32_t Draw(int32_t i) {
  if (i == 0) ++gSeen.draws;
  return 0;
}
int32_t Present(int32_t i) {
  if (i == 0) ++gSeen.presents;
  return 0;
}

uint8_t gThreaded;
int32_t Config() {
  GameWindow* w = EngineRun.GameWindowTable[0];
  w->width = 320;
  w->height = 240;
  w->shown = 1;
  EngineRun.ThreadedGameLoop = gThreaded;
  return 0;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
    ErrorReportsReset();
    gSeen.runs = gSeen.draws = gSeen.presents = 0;
    gSeen.quitAtRun = 0;
    gSeen.offMainThread = false;
    gThreaded = 0;
    StartupStepTable.loadGameConfig = Config;
    FrameStepTable.runTasks = RunTasks;
    FrameStepTable.windowDraw = Draw;
    FrameStepTable.windowPresent = Present;
  }
  void TearDown() override {
    EngineShutdown();
    TestEngineReset();
    PlatformShutdown();
  }
  static PlatformWindow* Main() { return EngineRun.GameWindowTable[0] ? EngineRun.GameWindowTable[0]->hwnd.load() : nullptr; }
};

// --- Pacing ----------------------------------------------------------------------------------

std::vector<uint32_t> PeriodsAt(int32_t fps, int frames) {
  EngineGame.FrameRate = fps;
  PlatformTestSleepsClear();
  for (int i = 0; i < frames; ++i) EXPECT_EQ(FramePace(), 0);
  return PlatformTestSleeps();
}

TEST_F(Engine, PacingCarriesTheFractionFromFrameToFrame) {
  EXPECT_EQ(PeriodsAt(60, 9), (std::vector<uint32_t>{16, 17, 16, 17, 17, 16, 17, 17, 16}));
  EngineRun.PaceFraction = 0;
  EXPECT_EQ(PeriodsAt(30, 9), (std::vector<uint32_t>{33, 33, 33, 34, 33, 33, 34, 33, 33}));
  // Rates the command may store that would divide by zero or give no period.
  for (int32_t bad : {0, -5}) {
    EngineRun.PaceFraction = 0;
    EXPECT_EQ(PeriodsAt(bad, 1), std::vector<uint32_t>{1000}) << bad;
  }
  EngineRun.PaceFraction = 0;
  EXPECT_EQ(PeriodsAt(100000, 2), (std::vector<uint32_t>{1, 1}));
}

// Three frames on time from now: the schedule is settled and the next period is 17 ms.
void Settle() {
  EngineRun.PaceFraction = 0;
  EngineRun.PaceLast = PlatformTimeGetTime();
  PeriodsAt(60, 3);
}

TEST_F(Engine, LateFramesSkipTheNextDrawingOrDropTheLag) {
  // 100 ms late: lag 83 >= 3 periods: the next drawing is skipped; the schedule keeps the lag.
  Settle();
  PlatformTestClockAdvance(100);
  uint32_t now = PlatformTimeGetTime();
  EXPECT_EQ(FramePace(), 1);
  EXPECT_EQ(EngineRun.PaceLast, now + 83);
  EXPECT_EQ(EngineRun.PaceNow.load(), now + 83);
  // The next frame, shorter than the lag, wraps its elapsed time: a dropped lag, no skip.
  PlatformTestClockAdvance(10);
  now = PlatformTimeGetTime();
  EXPECT_EQ(FramePace(), 0);
  EXPECT_EQ(EngineRun.PaceLast, now);
  // 300 ms late: the lag (>= 250) is dropped, no skip, the schedule restarts from now.
  Settle();
  PlatformTestClockAdvance(300);
  now = PlatformTimeGetTime();
  EXPECT_EQ(FramePace(), 0);
  EXPECT_EQ(EngineRun.PaceLast, now);
  PlatformTestSleepsClear();
  EXPECT_EQ(FramePace(), 0);
  EXPECT_EQ(PlatformTestSleeps(), std::vector<uint32_t>{17});  // a whole period from now
  // Skipping not allowed (bit 0 of the setting clear): late frames only pace.
  Settle();
  EngineGame.FrameSkipAllowed = 2;
  PlatformTestClockAdvance(100);
  EXPECT_EQ(FramePace(), 0);
}

TEST_F(Engine, PacingAcrossTheClockWrap) {
  PlatformTestClockSet(0xFFFFFFF0u);
  EngineRun.PaceLast = 0xFFFFFFF0u;
  EngineRun.PaceFraction = 0;
  EngineGame.FrameRate = 60;
  PlatformTestClockAdvance(10);  // 10 ms of work
  EXPECT_EQ(FramePace(), 0);
  EXPECT_EQ(PlatformTestSleeps(), std::vector<uint32_t>{6});
  EXPECT_EQ(PlatformTimeGetTime(), 0x00000000u);
  EXPECT_EQ(EngineRun.PaceLast, 0x00000000u);
  PlatformTestClockAdvance(5);
  EXPECT_EQ(FramePace(), 0);
  EXPECT_EQ(PlatformTestSleeps().back(), 12u);
}

TEST_F(Engine, SkippedFrameRunsScriptsButNeitherDrawsNorPresents) {
  ASSERT_EQ(EngineStartup(), 0);
  FrameUpdate();
  ASSERT_EQ(gSeen.draws, 1);
  PlatformTestClockAdvance(100);
  FrameUpdate();  // late: skips the next
  EXPECT_EQ(EngineRun.SkipDraw, 1);
  int draws = gSeen.draws, presents = gSeen.presents, runs = gSeen.runs;
  FrameUpdate();
  EXPECT_EQ(gSeen.runs, runs + 1);
  EXPECT_EQ(gSeen.draws, draws);
  EXPECT_EQ(gSeen.presents, presents);
  FrameUpdate();
  EXPECT_EQ(gSeen.draws, draws + 1);
}

// --- The frame's steps -----------------------------------------------------------------------

int32_t gRerunsLeft;
int32_t RunTasksRerun() {
  ++gSeen.runs;
  if (gRerunsLeft-- > 0) EngineRun.RerunTasks = 1;
  return 0;
}
int32_t gChosen;
int32_t Popup(uint8_t, int32_t, int32_t) { return gChosen; }

TEST_F(Engine, FrameShowsTheHiddenWindowOnceAndRerunsStartedTasks) {
  ASSERT_EQ(EngineStartup(), 0);
  ASSERT_NE(Main(), nullptr);
  EXPECT_FALSE(PlatformWindowIsVisible(Main()));  // created hidden
  gRerunsLeft = 2;
  FrameStepTable.runTasks = RunTasksRerun;
  const uint64_t passes = EngineRun.TaskPassCounter;
  EXPECT_EQ(FrameUpdate(), 0u);
  EXPECT_EQ(gSeen.runs, 3);
  EXPECT_EQ(EngineRun.TaskPassCounter, passes + 3);
  EXPECT_TRUE(PlatformWindowIsVisible(Main()));
  // Only the first frame shows it.
  PlatformWindowShow(Main(), SW_HIDE);
  FrameUpdate();
  EXPECT_FALSE(PlatformWindowIsVisible(Main()));
}

TEST_F(Engine, PopupMenuWithNothingChosenStillPostsCommandZero) {
  ASSERT_EQ(EngineStartup(), 0);
  FrameStepTable.popupMenuTrack = Popup;
  FrameUpdate();  // the first frame shows the window, which hears its placement
  PlatformMessage m;
  while (PlatformPeekMessage(&m) && PlatformGetMessage(&m)) PlatformDispatchMessage(&m);
  for (int32_t chosen : {0, 40001}) {
    gChosen = chosen;
    EngineRun.LastMenuCommand = -1;
    EngineRun.PopupMenuRequest = 2;
    FrameUpdate();
    EXPECT_EQ(EngineRun.PopupMenuRequest, 0);
    ASSERT_TRUE(PlatformPeekMessage(&m));
    ASSERT_EQ(PlatformGetMessage(&m), 1);
    EXPECT_EQ(m.message, WM_COMMAND);
    EXPECT_EQ(m.wParam, static_cast<uintptr_t>(chosen));
    PlatformDispatchMessage(&m);
    EXPECT_EQ(EngineRun.LastMenuCommand, chosen & 0xFFFF);
  }
}

// --- Close confirmation ----------------------------------------------------------------------

uint64_t gCounterInBox;
int gRunsInBox;
void DuringBox(const PlatformTestBox&) {
  // While the box is open, frames (the threaded loop's) only count.
  const uint64_t before = EngineRun.FrameCounter;
  const size_t sleeps = PlatformTestSleeps().size();
  EXPECT_EQ(FrameUpdate(), 0u);
  EXPECT_EQ(EngineRun.FrameCounter, before + 1);
  EXPECT_EQ(PlatformTestSleeps().size(), sleeps);
  gCounterInBox = EngineRun.FrameCounter;
  gRunsInBox = gSeen.runs;
}

TEST_F(Engine, CloseConfirmationFreezesFramesAndNoKeepsRunning) {
  ASSERT_EQ(EngineStartup(), 0);
  PlatformTestSetBoxHook(DuringBox);
  PlatformTestBoxAnswer(1);  // No
  int runs = gSeen.runs;
  PlatformTestCloseButton(Main());
  PlatformMessage m;
  while (PlatformPeekMessage(&m) && PlatformGetMessage(&m)) PlatformDispatchMessage(&m);
  ASSERT_EQ(PlatformTestBoxes().size(), 1u);
  EXPECT_EQ(PlatformTestBoxes()[0].text,
            "\x8F" "I\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81" "B\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82"
            "\xC5\x82\xB7\x82\xA9\x81" "H");  // "終了します。よろしいですか？"
  EXPECT_EQ(PlatformTestBoxes()[0].title, "VANTIR");
  EXPECT_EQ(gRunsInBox, runs);
  EXPECT_EQ(EngineRun.CloseConfirmOpen, 0);
  EXPECT_EQ(EngineRun.QuitRequested, 0);
  EXPECT_TRUE(PlatformWindowIsAlive(Main()));
  EXPECT_EQ(FrameUpdate(), 0u);
  EXPECT_EQ(gSeen.runs, runs + 1);
  // Yes: quit requested, the window goes, WM_QUIT ends the loop with 0.
  PlatformTestSetBoxHook(nullptr);
  PlatformTestCloseButton(EngineRun.GameWindowTable[0]->hwnd);
  EXPECT_EQ(MainLoopRun(), 0);
  EXPECT_EQ(EngineRun.QuitRequested, 1);
  EXPECT_EQ(EngineRun.GameWindowTable[0]->hwnd, nullptr);
  EXPECT_EQ(EngineRun.GameWindowSlot[0], -1);
}

TEST_F(Engine, CloseModesZeroAndThree) {
  ASSERT_EQ(EngineStartup(), 0);
  PlatformWindow* h = Main();
  EngineRun.GameWindowTable[0]->closeMode = 0;
  PlatformSendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(EngineRun.CloseRequestByte, 1);
  EXPECT_TRUE(PlatformWindowIsAlive(h));
  EXPECT_EQ(EngineRun.QuitRequested, 0);
  // Mode 3: the window goes, the engine goes on (no WM_QUIT).
  EngineRun.GameWindowTable[0]->closeMode = 3;
  PlatformSendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(PlatformWindowIsAlive(h));
  EXPECT_EQ(EngineRun.QuitRequested, 0);
  PlatformMessage m;
  while (PlatformPeekMessage(&m)) ASSERT_EQ(PlatformGetMessage(&m), 1) << "no WM_QUIT";
  EXPECT_TRUE(PlatformTestBoxes().empty());
  // A later quit without a main window still ends the loop.
  gSeen.quitAtRun = gSeen.runs + 2;
  EXPECT_EQ(MainLoopRun(), 0);
}

// --- Quitting --------------------------------------------------------------------------------

TEST_F(Engine, ScriptQuitEndsTheLoopWithoutFurtherFrames) {
  ASSERT_EQ(EngineStartup(), 0);
  gSeen.quitAtRun = 5;
  EXPECT_EQ(MainLoopRun(), 0);
  EXPECT_EQ(gSeen.runs, 5);
  EXPECT_EQ(EngineRun.FrameCounter, 5u);
  EXPECT_EQ(Main(), nullptr);
  EXPECT_EQ(EngineRun.GameWindowTable[0]->closeMode, 2);
}

int gSleepsAfterQuit;
void CountQuitSleeps(uint32_t ms) {
  if (EngineRun.QuitRequested && ms == 1) ++gSleepsAfterQuit;
  if (gSleepsAfterQuit > 1000) PlatformPostQuitMessage(99);  // the loop would never end
}
int32_t PostFatalWindowMessage() {
  // A fatal report from a window message: the flag is set between frames.
  if (++gSeen.runs == 3) PlatformPostMessage(EngineRun.GameWindowTable[0]->hwnd, WM_APP + 1, 0, 0);
  return 0;
}

TEST_F(Engine, QuitFlagSetOutsideAFrameClosesTheWindowOnce) {
  ASSERT_EQ(EngineStartup(), 0);
  gSleepsAfterQuit = 0;
  FrameStepTable.runTasks = PostFatalWindowMessage;
  WindowHookTable.movieDrainEvents = [] { QuitRequestSet(); };
  PlatformTestSetSleepHook(CountQuitSleeps);
  EXPECT_EQ(MainLoopRun(), 0);
  PlatformTestSetSleepHook(nullptr);
  EXPECT_EQ(EngineRun.FrameCounter, 3u);
  EXPECT_EQ(Main(), nullptr);
  EXPECT_EQ(gSleepsAfterQuit, 1);
}

// --- Threaded frame loop ---------------------------------------------------------------------

TEST_F(Engine, ThreadedFrameLoopRunsFramesOffTheMainThreadAndStopsCleanly) {
  gThreaded = 1;
  gSeen.quitAtRun = 30;
  ASSERT_EQ(EngineStartup(), 0);
  // Marked started by its creator; the thread may already have run its frames and finished.
  EXPECT_NE(EngineRun.GameLoopThreadState, -1);
  EXPECT_EQ(MainLoopRun(), 0);
  EngineShutdown();
  EXPECT_EQ(EngineRun.GameLoopThreadState, 1);
  EXPECT_EQ(gSeen.runs, 30);
  EXPECT_TRUE(gSeen.offMainThread);
  // The first show, asked for by the frame thread, was carried out by the main thread.
  bool shown = false;
  for (const std::string& op : PlatformTestWindowLog()) shown = shown || op == "show 1 5";
  EXPECT_TRUE(shown);
  EXPECT_EQ(Main(), nullptr);
}

std::atomic<int32_t> gBoxAnswer;
int32_t FatalReportWithBox() {
  // A fatal report on the frame thread: the quit flag first, then the dialog.
  if (++gSeen.runs == 10) {
    QuitRequestSet();
    gBoxAnswer = PlatformMessageBox(nullptr, "fatal", "E", MB_OK);
  }
  return 0;
}

TEST_F(Engine, BoxFromTheFrameThreadDuringQuitNeverDeadlocks) {
  gThreaded = 1;
  gBoxAnswer = 0;
  FrameStepTable.runTasks = FatalReportWithBox;
  ASSERT_EQ(EngineStartup(), 0);
  EXPECT_EQ(MainLoopRun(), 0);
  EngineShutdown();  // serves the box if the loop ended first
  EXPECT_EQ(EngineRun.GameLoopThreadState, 1);
  EXPECT_EQ(gBoxAnswer, IDOK);
  EXPECT_EQ(PlatformTestBoxes().size(), 1u);
}

TEST_F(Engine, ShutdownAfterAFailedStartWaitsForNothing) {
  PlatformTestFailWindowCreate(1);
  EXPECT_EQ(EngineStartup(), -1);
  EngineShutdown();
  EXPECT_EQ(EngineRun.GameLoopThreadState, -1);
  EXPECT_EQ(EngineRun.QuitRequested, 1);
}

// --- Start-up failures -----------------------------------------------------------------------

TEST_F(Engine, FailedWindowCreationShowsTheBoxAndFails) {
  PlatformTestFailWindowCreate(1);
  EXPECT_EQ(EngineStartup(), -1);
  ASSERT_EQ(PlatformTestBoxes().size(), 1u);
  // "ウィンドウが生成できませんでした。" titled "エラー"
  EXPECT_EQ(PlatformTestBoxes()[0].text,
            "\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x82\xAA\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC"
            "\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B");
  EXPECT_EQ(PlatformTestBoxes()[0].title, "\x83G\x83\x89\x81[");
}

int32_t HugeConfig() {
  EngineRun.GameWindowTable[0]->width = 9000;
  EngineRun.GameWindowTable[0]->height = 100;
  return 0;
}

TEST_F(Engine, ScreenBufferWiderThan8192StopsStartUp) {
  PlatformTestDesktopSet(PlatformDesktop{20000, 20000, 32, 60});
  StartupStepTable.loadGameConfig = HugeConfig;
  EXPECT_EQ(EngineStartup(), -1);
  EXPECT_EQ(ErrorLastReport().code, 100010u);
  EXPECT_EQ(EngineRun.QuitRequested, 1);
  EXPECT_EQ(Main(), nullptr);
}

TEST_F(Engine, LogicalSizeOverTheDesktopPresentsAtHalfTheDesktop) {
  PlatformTestDesktopSet(PlatformDesktop{1024, 768, 32, 60});
  StartupStepTable.loadGameConfig = [] {
    EngineRun.GameWindowTable[0]->width = 1280;
    EngineRun.GameWindowTable[0]->height = 960;
    return 0;
  };
  ASSERT_EQ(EngineStartup(), 0);
  EXPECT_EQ(EngineRun.PresentedWidth, 512);
  EXPECT_EQ(EngineRun.PresentedHeight, 384);
  EXPECT_EQ(EngineRun.ScreenBufferSize, 4u * 512 + 4 + 4u * 512 * 384);
}

int gToolStarts;
TEST_F(Engine, CommandLineOptionsEndStartUp) {
  StartupStepTable.settingsToolStart = [] { return ++gToolStarts; };
  char a0[] = "vantir", a1[] = "/VtCfg";
  char* argv[] = {a0, a1, nullptr};
  EngineProcess.EngineArgc = 2;
  EngineProcess.EngineArgv = argv;
  EXPECT_EQ(EngineStartup(), -1);
  EXPECT_EQ(gToolStarts, 1);
  char info[] = "/info";
  argv[1] = info;
  EXPECT_EQ(EngineStartup(), -1);
  EXPECT_EQ(ErrorLastReport().code, 100000u);
  EXPECT_EQ(Main(), nullptr);
}

TEST_F(Engine, SecondEngineOnTheSameFolderActivatesTheFirst) {
  char a0[] = "/games/demo/vantir";
  ASSERT_EQ(ProgramPathsInit(a0), 0);
  PlatformTestMutexHeldElsewhere(EngineProcess.FolderMutexName, true);
  PlatformTestRemoteWindow(EngineProcess.InstanceMutexName, true);
  EXPECT_EQ(EngineStartup(), -1);
  EXPECT_EQ(PlatformTestRemoteRaises(), std::vector<std::string>{EngineProcess.InstanceMutexName});
  EXPECT_TRUE(PlatformTestMutexesHeld().empty());
  EXPECT_EQ(Main(), nullptr);
}

TEST_F(Engine, RequiredSoundThatFailsStopsStartUpOptionalGoesOnSilently) {
  for (uint8_t byte : {1, 2}) {
    TestEngineReset();
    static uint8_t sByte;
    sByte = byte;
    StartupStepTable.loadGameConfig = [] {
      Config();
      EngineRun.ConfigSoundByte = sByte;
      return 0;
    };
    StartupStepTable.soundInit = [] { return -1; };
    EXPECT_EQ(EngineStartup(), byte == 2 ? -1 : 0) << int(byte);
    EXPECT_EQ(EngineRun.ConfigSoundByte, 0);
    EngineShutdown();
  }
}

TEST_F(Engine, ScriptDataFailureRequestsQuitAndReturnsOne) {
  StartupStepTable.loadScriptData = [] { return -1; };
  EXPECT_EQ(EngineStartup(), 1);
  EXPECT_EQ(EngineRun.QuitRequested, 1);
  EXPECT_EQ(EngineRun.GameWindowTable[0]->closeMode, 2);
}

// --- Program entry ---------------------------------------------------------------------------

TEST_F(Engine, SecondStartOfTheSamePathRaisesTheFirstAndEndsWithoutAWindow) {
  char a0[] = "/games/demo/vantir";
  ASSERT_EQ(ProgramPathsInit(a0), 0);
  const std::string name = EngineProcess.InstanceMutexName;
  EXPECT_EQ(name, ":games:demo:vantir");
  PlatformTestMutexHeldElsewhere(name, true);
  PlatformTestRemoteWindow(name, true);
  char* argv[] = {a0, nullptr};
  EXPECT_EQ(WinMain(1, argv), 0);
  EXPECT_EQ(PlatformTestRemoteRaises(), std::vector<std::string>{name});
  for (const std::string& op : PlatformTestWindowLog()) EXPECT_NE(op.rfind("create", 0), 0u) << op;
  EXPECT_TRUE(PlatformTestMutexesHeld().empty());
}

// The start ends with success, and says why on standard error.
TEST_F(Engine, StartupGuardHeldElsewhereEndsAtOnce) {
  PlatformTestMutexHeldElsewhere("vantir1", true);
  char a0[] = "/games/demo/vantir";
  char* argv[] = {a0, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(WinMain(1, argv), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "vantir: another engine of this user is starting at this moment"),
            std::string::npos);
  EXPECT_TRUE(PlatformTestWindowLog().empty());
  EXPECT_TRUE(PlatformTestRemoteRaises().empty());
}

}  // namespace

namespace {

int32_t RestartFromScript() {
  EngineProcess.RestartRequested = 1;
  return 1;
}

TEST_F(Engine, RestartStartsTheSameExecutableAfterTheMutexesAreReleased) {
  TempFolder t;
  const std::string cwd = PlatformCurrentFolder();
  const std::string exe = t.Join("vantir");
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  FrameStepTable.runTasks = RestartFromScript;
  EXPECT_EQ(WinMain(1, argv), 0);
  PlatformSetCurrentFolder(cwd.c_str());
  ASSERT_EQ(PlatformTestSpawns().size(), 1u);
  const PlatformTestSpawn& s = PlatformTestSpawns()[0];
  EXPECT_TRUE(s.exec);
  EXPECT_EQ(s.argv, std::vector<std::string>{exe});
  EXPECT_EQ(s.mutexesHeld, 0u);
  EXPECT_EQ(EngineRun.FrameCounter, 1u);
}

}  // namespace

namespace {

int32_t FatalReportInAFrame() {
  ReportError(kErrMemory, 1);
  return 0;
}
int32_t QuitFromScript() { return 1; }
int32_t ConfigFails() { return -1; }

// The program's exit status tells a failure from a normal end: a fatal report at any time, a
// failed start-up and a lock that cannot be taken give kExitFailure; the game's own end, an
// option that ends start-up on purpose and a second start give 0.
TEST_F(Engine, ExitStatusTellsFailuresFromNormalEnds) {
  struct Case {
    const char* what;
    const char* argument;  // the first command-line argument, or null
    void (*prepare)(const std::string& instanceName);
    int32_t status;
    const char* stderrText;  // part of what standard error says
  } cases[] = {
      {"the game ends", nullptr, [](const std::string&) { FrameStepTable.runTasks = QuitFromScript; }, 0, ""},
      {"fatal report in a frame", nullptr,
       [](const std::string&) { FrameStepTable.runTasks = FatalReportInAFrame; }, kExitFailure, ""},
      {"start-up fails", nullptr,
       [](const std::string&) { StartupStepTable.loadGameConfig = ConfigFails; }, kExitFailure, ""},
      {"settings tool option", "/vtcfg", [](const std::string&) {}, 0, ""},
      {"notices option", "/info", [](const std::string&) {}, 0, ""},
      {"lock cannot be taken", nullptr,
       [](const std::string&) { PlatformTestMutexFails("vantir1", "the lock folder is gone"); },
       kExitFailure, "vantir: the engine ends: the lock folder is gone\n"},
      {"second start", nullptr,
       [](const std::string& name) {
         PlatformTestMutexHeldElsewhere(name, true);
         PlatformTestRemoteWindow(name, true);
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ErrorSetDialogPresenter([](const ErrorDialogRequest&) { return kErrorDialogExit; });
    TempFolder t;
    std::string exe = t.Join("vantir");
    ASSERT_EQ(ProgramPathsInit(exe.c_str()), 0);
    c.prepare(EngineProcess.InstanceMutexName);
    const std::string cwd = PlatformCurrentFolder();
    std::string arg = c.argument ? c.argument : "";
    char* argv[] = {exe.data(), arg.data(), nullptr};
    testing::internal::CaptureStderr();
    const int32_t status = WinMain(c.argument ? 2 : 1, argv);
    const std::string err = testing::internal::GetCapturedStderr();
    PlatformSetCurrentFolder(cwd.c_str());
    ErrorSetDialogPresenter(nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(err.find(c.stderrText), std::string::npos) << err;
  }
}

// The folder probe of start-up makes a file of a fresh name and removes it: files already in the
// folder are never truncated or removed, and a folder where no file can be made reads as not
// writable.
TEST_F(Engine, FolderProbeLeavesExistingFilesAlone) {
  TempFolder t;
  const std::vector<std::string> names = {"ini1.tmp", "a.txt", ".vantir-write-XXXXXX", "save.dat"};
  for (const std::string& n : names) std::ofstream(t.Join(n)) << "keep " << n;
  std::snprintf(EngineRun.DataFolder, sizeof EngineRun.DataFolder, "%s/", t.path.c_str());
  for (int i = 0; i < 64; ++i) MakeTempFileName();
  EXPECT_EQ(EngineProcess.FolderNotWritable, 0);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(t.path)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> want = names;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  for (const std::string& n : names) {
    std::ifstream f(t.Join(n));
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep " + n);
  }
  // A folder that does not exist holds no file.
  std::snprintf(EngineRun.DataFolder, sizeof EngineRun.DataFolder, "%s/missing/", t.path.c_str());
  MakeTempFileName();
  EXPECT_EQ(EngineProcess.FolderNotWritable, 1);
}

int32_t gGameW, gGameH;
int32_t SizedConfig() {
  GameWindow* w = EngineRun.GameWindowTable[0];
  w->width = gGameW;
  w->height = gGameH;
  w->shown = 1;
  return 0;
}

// Start-up on desktops of several sizes: once the window system has told the window its size
// (at creation and at its first show) the client area is exactly the presented picture; a game
// larger than the desktop gets the largest window of its aspect that fits.
TEST_F(Engine, ClientAreaEqualsThePresentedSizeAfterStartUp) {
  struct Case {
    int32_t gameW, gameH, deskW, deskH;
    int32_t clientW, clientH;
  } cases[] = {
      {640, 480, 1920, 1080, 640, 480},
      {800, 600, 800, 600, 800, 600},
      {1280, 960, 1024, 768, 1024, 768},
      {1600, 900, 1280, 1024, 1280, 720},
      {1024, 2048, 1920, 1080, 540, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gameW << "x" << c.gameH << " on " << c.deskW << "x" << c.deskH);
    TearDown();
    SetUp();
    PlatformTestDesktopSet(PlatformDesktop{c.deskW, c.deskH, 32, 60});
    gGameW = c.gameW;
    gGameH = c.gameH;
    StartupStepTable.loadGameConfig = SizedConfig;
    ASSERT_EQ(EngineStartup(), 0);
    // A few frames with their message pumps: creation, the first show, and the moves that follow.
    for (int i = 0; i < 4; ++i) {
      PlatformMessage m;
      while (PlatformPeekMessage(&m) && PlatformGetMessage(&m)) PlatformDispatchMessage(&m);
      FrameUpdate();
    }
    PlatformWindow* h = Main();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->width.load(), c.clientW);
    EXPECT_EQ(h->height.load(), c.clientH);
    EXPECT_EQ(EngineRun.PresentedWidth.load(), h->width.load());
    EXPECT_EQ(EngineRun.PresentedHeight.load(), h->height.load());
  }
}

}  // namespace
