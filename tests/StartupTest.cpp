// Start-up and shutdown of the whole engine, run through the program entry on the test backend:
// the order of the steps (a recorded trace against the engine's list), every decision between
// them, each failure with its message and result injected through the test backends (or, where
// no backend reaches a step, through the step table, as the module that owns it would fail), and
// a shutdown after each that leaves nothing behind: no lock held, no thread running, no shared
// memory object, and (under the leak checker) no allocation.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/D3dSetup.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/Instance.h"
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformText.h"
#include "platform/test/PlatformGpuTest.h"
#include "platform/test/PlatformTest.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/VtBuild.h"

// Allocation failure of the window objects (start-up step 15): while armed, the nothrow
// allocation of a window record fails after `gGameWindowAllocsLeft` more succeed. Every other
// allocation goes to the usual operator new (so the leak checker pairs it with its delete).
std::atomic<int32_t> gGameWindowAllocsLeft{-1};  // -1: not armed

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size == sizeof(GameWindow) && gGameWindowAllocsLeft.load() >= 0 &&
      gGameWindowAllocsLeft.fetch_sub(1) == 0) {
    gGameWindowAllocsLeft = -1;
    return nullptr;
  }
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

// "エラー"
const char kErrorTitle[] = "\x83G\x83\x89\x81[";
// "Windows95/NT3.5/NT4 では起動できません。"
const char kOldWindowsText[] =
    "Windows95/NT3.5/NT4 \x82\xC5\x82\xCD\x8B"
    "N\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"
    "\x81"
    "B";
// "ウィンドウが生成できませんでした。"
const char kWindowFailedText[] =
    "\x83"
    "E\x83"
    "B\x83\x93\x83h\x83"
    "E\x82\xAA\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
    "\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// "GPU描画が出来ませんでした。CPU描画に移行します。"
const char kGpuFailedText[] =
    "GPU\x95`\x89\xE6\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "BCPU\x95`\x89\xE6\x82\xC9\x88\xDA\x8Ds\x82\xB5\x82\xDC\x82\xB7\x81"
    "B";

// The start-up steps in their order, as the trace names them.
const std::vector<std::string> kStartSteps = {
    "start 1 CopyCommandLineArgs",
    "start 2 LoadSettingsFile",
    "start 3 PixelOpsInit",
    "start 4 QuerySystemCaps",
    "start 5 OsCodeCheck",
    "start 6 ScrambleTablesInit",
    "start 7 SettingsToolOption",
    "start 8 LicenseOption",
    "start 9 CompanionLibrariesLoad",
    "start 10 PackMountAll",
    "start 11 FolderMutex",
    "start 12 DataFolder",
    "start 13 EngineInitOnce",
    "start 14 InitCommonControls",
    "start 15 WindowObjectsCreate",
    "start 16 LoadGameConfig",
    "start 17 DesktopComposition",
    "start 18 ScreenBuffer",
    "start 19 GameWindowCreate",
    "start 20 ShowCursor",
    "start 21 TimerResolutionInit",
    "start 22 ScreenSaverDisplayMode",
    "start 23 CreateSystemNodes",
    "start 24 SoundInit",
    "start 25 JoystickProbe",
    "start 26 StartTime",
    "start 27 EmoteDllLoad",
    "start 28 AuxLibrariesLoad",
    "start 29 WriteSystemReport",
    "start 30 LoadScriptData",
    "start 31 PixelWorkersStart",
    "start 32 SoundSystemStart",
    "start 33 GameLoopThreadStart",
    "start 34 ScreenModeSet",
    "start 35 PlayTimersStart",
    "start 36 D3dInit",
    "start 37 Return",
};
const std::vector<std::string> kShutdownSteps = {
    "shutdown 1 QuitRequested",       "shutdown 2 ThreadsWait",
    "shutdown 3 PixelWorkersStop",    "shutdown 4 EmoteRelease",
    "shutdown 5 D3dRelease",          "shutdown 6 MoviesRelease",
    "shutdown 7 SoundDeviceRelease",  "shutdown 8 MenusDestroy",
    "shutdown 9 FullscreenLeave",     "shutdown 10 ShowCursor",
    "shutdown 11 TimerPeriodEnd",     "shutdown 12 WindowDibsFree",
    "shutdown 13 SaveBufferFree",     "shutdown 14 ComSharedRelease",
    "shutdown 15 FlashWindowDestroy", "shutdown 16 LibrariesFree",
};

std::vector<std::string> gTrace;
// The presented size as the screen buffer step left it (the window system may change it later).
int32_t gPresentedAtWindowStep[2];
// The sleeps recorded when shutdown began and ended waiting for the threads.
size_t gSleepsAtThreadWait[2];
void TraceRecord(const char* step) {
  gTrace.emplace_back(step);
  if (gTrace.back() == "shutdown 2 ThreadsWait")
    gSleepsAtThreadWait[0] = PlatformTestSleeps().size();
  if (gTrace.back() == "shutdown 3 PixelWorkersStop")
    gSleepsAtThreadWait[1] = PlatformTestSleeps().size();
  if (gTrace.back() == "start 19 GameWindowCreate") {
    gPresentedAtWindowStep[0] = EngineRun.PresentedWidth;
    gPresentedAtWindowStep[1] = EngineRun.PresentedHeight;
  }
}

// The trace a run gives when start-up stops after step `last` with `result`, then shuts down.
std::vector<std::string> ExpectedTrace(size_t last, int32_t result) {
  std::vector<std::string> t(kStartSteps.begin(),
                             kStartSteps.begin() + static_cast<ptrdiff_t>(last));
  t.push_back("start result " + std::to_string(result));
  t.insert(t.end(), kShutdownSteps.begin(), kShutdownSteps.end());
  return t;
}

std::string FileText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

std::string ThreadNames() {
  std::string names;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string comm = FileText(std::string("/proc/self/task/") + e->d_name + "/comm");
      names += comm;
    }
    closedir(d);
  }
  return names;
}

size_t ThreadCount() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Shared memory objects this process still maps or holds open (other tests running in parallel
// may make their own in /dev/shm: only this process's count).
// The thread count once threads that have been joined (or are ending by themselves) are gone
// from the system's list, which can take a moment on a busy machine: waits up to 5 s for
// `expected`, so that only a thread that keeps running counts.
size_t ThreadCountSettled(size_t expected) {
  for (int i = 0; i < 5000 && ThreadCount() != expected; ++i) usleep(1000);
  return ThreadCount();
}

std::vector<std::string> SharedMemoryHeld() {
  std::vector<std::string> held;
  if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, maps))
      if (std::strstr(line, "/dev/shm/")) held.push_back(line);
    std::fclose(maps);
  }
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (std::strncmp(target, "/dev/shm/", 9) == 0) held.push_back(target);
    }
    closedir(d);
  }
  return held;
}

// A game that ends itself in its first frame (command 14), so a start-up that succeeds runs the
// message loop once and shuts down.
VtGame EndingGame() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(14);
  VtGame game;
  game.config.sound = 0;
  game.scripts.push_back(a);
  return game;
}

// One run of the program entry on a game folder. `layout` writes the folder; `prepare` injects
// what the case needs once the engine is wired (argv[0] is known by then).
struct GameRun {
  TempFolder dir;
  std::string exe;
  int32_t exitCode = -1;
  std::vector<std::string> trace;
  std::vector<PlatformTestBox> boxes;
  ErrorReportRecord report;
  uint64_t reports = 0;
};

struct Case {
  const char* what;
  std::function<void(const std::string& folder)> layout;
  std::function<void(GameRun& run)> prepare;
  std::vector<std::string> args;  // after argv[0]
};

void WriteGameLoose(const VtGame& game, const std::string& folder) {
  std::string error;
  ASSERT_TRUE(VtGameWriteFolder(game, folder, &error)) << error;
}

// A game whose settings file (all entries 0) asks for GPU drawing.
void GpuGame(const std::string& folder) {
  WriteGameLoose(EndingGame(), folder);
  std::string error;
  ASSERT_TRUE(VtWriteFile(folder + "/vtcfg.dat", VtBytes(36, 0), &error)) << error;
}

int32_t BridgeFromGameFolder() {
  std::memcpy(EngineRun.DataFolder, EngineProcess.ExeFolder, sizeof EngineRun.DataFolder);
  return 0;
}

// An executable that carries a screen saver's picture: screen-saver mode (run with "/s").
int32_t SaverExecutable() {
  EngineProcess.ScreenSaverMode = 1;
  return 0;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_ = PlatformCurrentFolder();
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
    ErrorReportsReset();
    threadsBefore_ = ThreadCount();
  }
  void TearDown() override {
    StartupTraceHook = nullptr;
    TestEngineReset();
    ErrorReportsReset();
    PlatformShutdown();
    PlatformSetCurrentFolder(cwd_.c_str());
  }

  // Runs the whole program entry once and checks that its end left nothing behind.
  void RunCase(const Case& c, GameRun* run) {
    if (c.layout) c.layout(run->dir.path);
    run->exe = run->dir.Join("vantir");
    TestEngineReset();
    ErrorReportsReset();
    PlatformTestBoxesClear();
    PlatformTestSpawnsClear();
    EngineModulesInstall();
    // Loose compiled data is read from the game folder (the compiler bridge is not under test
    // here; the cases that need it put their own in).
    StartupStepTable.runScriptCompiler = BridgeFromGameFolder;
    if (c.prepare) c.prepare(*run);
    std::vector<std::string> args{run->exe};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gTrace.clear();
    StartupTraceHook = TraceRecord;
    run->exitCode = WinMain(static_cast<int>(args.size()), argv.data());
    StartupTraceHook = nullptr;
    run->trace = gTrace;
    run->boxes = PlatformTestBoxes();
    run->reports = ErrorReportCount();
    run->report = ErrorLastReport();
    PlatformSetCurrentFolder(cwd_.c_str());
    // Nothing is left: no named lock, no thread, no shared memory object.
    EXPECT_TRUE(PlatformTestMutexesHeld().empty())
        << c.what << ": " << PlatformTestMutexesHeld().front();
    EXPECT_EQ(ThreadCountSettled(threadsBefore_), threadsBefore_)
        << c.what << ": " << ThreadNames();
    EXPECT_EQ(SharedMemoryHeld(), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(EngineRun.SoundThreadState.load() == 0, false) << c.what;
    EXPECT_EQ(EngineRun.GameLoopThreadState.load() == 0, false) << c.what;
  }

  std::string cwd_;
  size_t threadsBefore_ = 0;
};

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasBox(const GameRun& r, const std::string& title, const std::string& text) {
  for (const PlatformTestBox& b : r.boxes)
    if (b.title == title && b.text == text) return true;
  return false;
}

// The instance and folder lock names of a game folder's engine, as the engine makes them.
void LockNames(const std::string& exe, std::string* instance, std::string* folder) {
  ASSERT_EQ(ProgramPathsInit(exe.c_str()), 0);
  *instance = EngineProcess.InstanceMutexName;
  *folder = EngineProcess.FolderMutexName;
}

int32_t StepFails() { return -1; }
int32_t StepFailsWithOne() { return 1; }
int32_t gBridgeCalls = 0;
int32_t BridgeCounted() {
  ++gBridgeCalls;
  std::memcpy(EngineRun.DataFolder, EngineProcess.ExeFolder, sizeof EngineRun.DataFolder);
  return 0;
}

int32_t gEmoteLoads = 0;
bool EmoteLoadCounted(const char*) {
  ++gEmoteLoads;
  return false;
}

TEST_F(Startup, AGameStartsThroughEveryStepInOrderAndShutsDownInOrder) {
  GameRun r;
  RunCase({"plain", [](const std::string& f) { WriteGameLoose(EndingGame(), f); }, nullptr, {}},
          &r);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.trace, ExpectedTrace(kStartSteps.size(), 0));
  EXPECT_EQ(r.reports, 0u) << r.report.text;
  EXPECT_TRUE(r.boxes.empty());
  // No Windows build: code 255, a recent system. The data lies in the game folder.
  EXPECT_EQ(EngineProcess.OsCode, 255);
  EXPECT_STREQ(EngineRun.DataFolder, EngineProcess.ExeFolder);
}

// Each failure of the start-up's table: the step it stops at, the result, the exit status, and
// the message the player sees.
TEST_F(Startup, EveryFailureGivesItsMessageAndResultAndShutdownReleasesEverything) {
  const auto loose = [](const std::string& f) { WriteGameLoose(EndingGame(), f); };
  struct Expect {
    Case c;
    size_t lastStep;  // the step start-up stops at
    int32_t result;
    int32_t exitCode;
    std::function<void(const GameRun&)> check;
  };
  const std::vector<Expect> cases = {
      {{"Windows NT 4", loose, [](GameRun&) { PlatformTestOsBuildSet(1381); }, {}},
       5,
       -1,
       kExitFailure,
       [](const GameRun& r) {
         EXPECT_EQ(EngineProcess.OsCode, 13);
         EXPECT_TRUE(HasBox(r, kErrorTitle, kOldWindowsText));
       }},
      {{"scramble tables",
        loose,
        [](GameRun&) { StartupStepTable.scrambleTablesInit = StepFails; },
        {}},
       6,
       -1,
       kExitFailure,
       nullptr},
      // "/vtcfg" in any letter case starts the settings tool beside the game (when present).
      {{"settings tool option",
        [&](const std::string& f) {
          loose(f);
          std::string error;
          ASSERT_TRUE(VtWriteFile(
              f + "/VTSetup", VtBytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, &error))
              << error;
          chmod((f + "/VTSetup").c_str(), 0755);
        },
        nullptr,
        {"/VtCfg"}},
       7,
       -1,
       0,
       [](const GameRun& r) {
         ASSERT_EQ(PlatformTestSpawns().size(), 1u);
         EXPECT_EQ(PlatformTestSpawns()[0].argv,
                   std::vector<std::string>({r.dir.Join("VTSetup"), "/vtcfg"}));
       }},
      {{"settings tool option without the tool", loose, nullptr, {"/VTCFG"}},
       7,
       -1,
       0,
       [](const GameRun& r) {
         EXPECT_TRUE(PlatformTestSpawns().empty());
         EXPECT_FALSE(r.boxes.empty());
       }},
      {{"notices option", loose, nullptr, {"/info", "/vtcfg"}},
       8,
       -1,
       0,
       [](const GameRun& r) {
         EXPECT_EQ(r.report.code, kErrLibraryNotices);
         EXPECT_EQ(r.report.fatal, 1);
       }},
      {{"damaged pack",
        [&](const std::string& f) {
          loose(f);
          std::string error;
          // A pack's magic with a directory that lies past the file's end.
          const uint8_t head[] = {'V',  'P', 'F', 0, 0xFF, 0xFF, 0, 0,
                                  0xE8, 3,   0,   0, 0xFF, 0xFF, 0, 0};
          VtBytes pack(64, 0);
          for (size_t i = 0; i < sizeof head; ++i) pack[i] = head[i];
          ASSERT_TRUE(VtWriteFile(f + "/data.vpf", pack, &error)) << error;
        },
        nullptr,
        {}},
       10,
       -1,
       kExitFailure,
       [](const GameRun& r) { EXPECT_GT(r.reports, 0u); }},
      {{"snappy library required but missing",
        loose,
        [](GameRun&) { StartupStepTable.snappyRequiredMissing = [] { return true; }; },
        {}},
       10,
       -1,
       kExitFailure,
       nullptr},
      {{"folder lock held by another engine",
        loose,
        [](GameRun& r) {
          std::string instance, folder;
          LockNames(r.exe, &instance, &folder);
          PlatformTestMutexHeldElsewhere(folder, true);
          PlatformTestRemoteWindow(instance, true);
        },
        {}},
       11,
       -1,
       0,
       [](const GameRun&) {
         ASSERT_EQ(PlatformTestRemoteRaises().size(), 1u);
         EXPECT_EQ(PlatformTestRemoteRaises()[0], EngineProcess.InstanceMutexName);
       }},
      {{"folder lock that cannot be taken",
        loose,
        [](GameRun& r) {
          std::string instance, folder;
          LockNames(r.exe, &instance, &folder);
          PlatformTestMutexFails(folder, "no lock today");
        },
        {}},
       11,
       -1,
       kExitFailure,
       [](const GameRun&) {
         // No engine to bring forward: the raise of the case before is the last one.
         EXPECT_EQ(PlatformTestRemoteRaises().size(), 1u);
       }},
      {{"compiler bridge",
        loose,
        [](GameRun&) { StartupStepTable.runScriptCompiler = StepFailsWithOne; },
        {}},
       12,
       -1,
       kExitFailure,
       nullptr},
      {{"game folder without data", nullptr, nullptr, {}},
       16,
       -1,
       kExitFailure,
       [](const GameRun& r) { EXPECT_EQ(r.report.fatal, 1); }},
      // The second window record cannot be allocated; the first is released with the rest.
      {{"window objects", loose, [](GameRun&) { gGameWindowAllocsLeft = 1; }, {}},
       15,
       -1,
       kExitFailure,
       [](const GameRun&) { EXPECT_EQ(gGameWindowAllocsLeft.load(), -1); }},
      {{"damaged configuration",
        [&](const std::string& f) {
          loose(f);
          std::string error;
          ASSERT_TRUE(VtWriteFile(f + "/vtbin/vtcfg.vbn", VtBytes(7, 1), &error)) << error;
        },
        nullptr,
        {}},
       16,
       -1,
       kExitFailure,
       [](const GameRun& r) { EXPECT_EQ(r.report.fatal, 1); }},
      // A screen saver takes the desktop's size: wider than 8192 it cannot be drawn.
      {{"screen buffer too wide",
        loose,
        [](GameRun&) {
          StartupStepTable.exeAppendedDataCheck = SaverExecutable;
          PlatformTestDesktopSet(PlatformDesktop{9000, 600, 32, 60});
        },
        {"/s"}},
       18,
       -1,
       kExitFailure,
       [](const GameRun& r) {
         // "ＣＧサイズが大きすぎます。X=9000, Y=600", no title; then error 100010.
         EXPECT_TRUE(HasBox(r, "",
                            "\x82\x62\x82\x66\x83T\x83"
                            "C\x83Y\x82\xAA\x91\xE5\x82\xAB\x82\xB7"
                            "\x82\xAC\x82\xDC\x82\xB7\x81"
                            "BX=9000, Y=600"))
             << (r.boxes.empty() ? std::string() : r.boxes[0].text);
         EXPECT_EQ(r.report.code, kErrMemory);
       }},
      {{"screen buffer that cannot be allocated",
        loose,
        [](GameRun&) {
          StartupStepTable.exeAppendedDataCheck = SaverExecutable;
          PlatformTestDesktopSet(PlatformDesktop{8000, 80000, 32, 60});
        },
        {"/s"}},
       18,
       -1,
       kExitFailure,
       [](const GameRun& r) { EXPECT_EQ(r.report.code, kErrFileMemory); }},
      {{"window system fails", loose, [](GameRun&) { PlatformTestFailWindowCreate(1); }, {}},
       19,
       -1,
       kExitFailure,
       [](const GameRun& r) { EXPECT_TRUE(HasBox(r, kErrorTitle, kWindowFailedText)); }},
      {{"tree roots", loose, [](GameRun&) { StartupStepTable.createSystemNodes = StepFails; }, {}},
       23,
       -1,
       kExitFailure,
       nullptr},
      {{"main window's root layer",
        loose,
        [](GameRun&) { StartupStepTable.displayMainRootCreate = StepFails; },
        {}},
       23,
       -1,
       kExitFailure,
       [](const GameRun& r) {
         EXPECT_EQ(r.report.code, kErrMemory);
         EXPECT_EQ(r.report.fatal, 1);
       }},
      {{"sound required without a device",
        [](const std::string& f) {
          VtGame g = EndingGame();
          g.config.sound = 2;
          WriteGameLoose(g, f);
        },
        [](GameRun&) { PlatformTestAudioFailOpen(true); },
        {}},
       24,
       -1,
       kExitFailure,
       [](const GameRun& r) {
         EXPECT_FALSE(r.boxes.empty());
         EXPECT_EQ(EngineRun.ConfigSoundByte, 0);
       }},
      {{"damaged script data",
        [&](const std::string& f) {
          loose(f);
          std::string error;
          ASSERT_TRUE(VtWriteFile(f + "/vtbin/vtl.vbn", VtBytes(5, 0xEE), &error)) << error;
        },
        nullptr,
        {}},
       30,
       1,
       kExitFailure,
       [](const GameRun& r) { EXPECT_EQ(r.report.fatal, 1); }},
      {{"sound thread", loose, [](GameRun&) { StartupStepTable.soundSystemStart = StepFails; }, {}},
       32,
       -1,
       kExitFailure,
       nullptr},
      {{"GPU device fatal", GpuGame, [](GameRun&) { StartupStepTable.d3dInit = StepFails; }, {}},
       36,
       -1,
       kExitFailure,
       [](const GameRun&) {
         EXPECT_EQ(EngineRun.D3dPresentMode, 0);
         EXPECT_EQ(EngineRun.RenderMode, 0);
       }},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.c.what);
    GameRun r;
    RunCase(e.c, &r);
    EXPECT_EQ(r.exitCode, e.exitCode);
    EXPECT_EQ(r.trace, ExpectedTrace(e.lastStep, e.result));
    // Before the threads started, shutdown does not wait for any.
    if (e.lastStep < 31) {
      EXPECT_EQ(gSleepsAtThreadWait[0], gSleepsAtThreadWait[1]);
    }
    if (e.check) e.check(r);
    PlatformTestOsBuildSet(0);
    PlatformTestAudioFailOpen(false);
    PlatformTestDesktopSet(PlatformDesktop{1920, 1080, 32, 60});
  }
}

// Decisions that let start-up go on.
TEST_F(Startup, DecisionsThatLetStartUpGoOn) {
  const auto loose = [](const std::string& f) { WriteGameLoose(EndingGame(), f); };
  struct Expect {
    Case c;
    std::function<void(const GameRun&)> check;
  };
  const std::vector<Expect> cases = {
      // Windows XP starts; E-mote is tried there only with d3dx9_43.dll among the game's files,
      // on a recent system always.
      {{"Windows XP",
        loose,
        [](GameRun&) {
          PlatformTestOsBuildSet(2600);
          StartupStepTable.emoteLibraryLoad = EmoteLoadCounted;
        },
        {}},
       [](const GameRun&) {
         EXPECT_EQ(EngineProcess.OsCode, 50);
         EXPECT_EQ(gEmoteLoads, 0);
         EXPECT_EQ(EngineRun.D3dLayerMode, 0);
       }},
      {{"Windows XP with d3dx9_43.dll",
        [&](const std::string& f) {
          loose(f);
          std::string error;
          ASSERT_TRUE(VtWriteFile(f + "/D3DX9_43.DLL", VtBytes(4, 0), &error)) << error;
        },
        [](GameRun&) {
          PlatformTestOsBuildSet(2600);
          StartupStepTable.emoteLibraryLoad = EmoteLoadCounted;
        },
        {}},
       [](const GameRun&) { EXPECT_EQ(gEmoteLoads, 1); }},
      {{"recent system",
        loose,
        [](GameRun&) { StartupStepTable.emoteLibraryLoad = EmoteLoadCounted; },
        {}},
       [](const GameRun&) { EXPECT_EQ(gEmoteLoads, 1); }},
      // Only the first argument is an option.
      {{"option as the second argument", loose, nullptr, {"game", "/vtcfg"}},
       [](const GameRun& r) { EXPECT_TRUE(PlatformTestSpawns().empty()) << r.exitCode; }},
      // Sound wanted but no device: start-up goes on silently (the sound module says why).
      {{"sound wanted without a device",
        [](const std::string& f) {
          VtGame g = EndingGame();
          g.config.sound = 1;
          WriteGameLoose(g, f);
        },
        [](GameRun&) { PlatformTestAudioFailOpen(true); },
        {}},
       [](const GameRun&) { EXPECT_EQ(EngineRun.ConfigSoundByte, 0); }},
      // A GPU device that cannot be made: CPU drawing, a box, and the game runs.
      {{"GPU device missing", GpuGame,
        [](GameRun&) {
          for (int32_t step : {kGpuStepOpenDevice, kGpuStepOpenSurfaceless, kGpuStepOpenPbuffer})
            PlatformTestGpuFail(step, 0, -1);
        },
        {}},
       [](const GameRun& r) {
         PlatformTestGpuReset();
         EXPECT_TRUE(HasBox(r, "", kGpuFailedText));
         EXPECT_EQ(EngineRun.D3dPresentMode, 0);
         EXPECT_EQ(EngineRun.SmoothScaling, 1);
       }},
      // A logical size larger than the desktop is presented at half the desktop.
      {{"logical size above the desktop",
        [](const std::string& f) {
          VtGame g = EndingGame();
          g.config.width = 1280;
          g.config.height = 960;
          WriteGameLoose(g, f);
        },
        [](GameRun&) {
          PlatformTestDesktopSet(PlatformDesktop{1024, 768, 32, 60});
        },
        {}},
       [](const GameRun&) {
         EXPECT_EQ(gPresentedAtWindowStep[0], 512);
         EXPECT_EQ(gPresentedAtWindowStep[1], 384);
       }},
      // The frame function on a thread of its own: shutdown waits for it (and for the sound
      // thread and the pixel workers) before anything is released.
      {{"frame loop on its own thread",
        [](const std::string& f) {
          VtGame g = EndingGame();
          g.config.threaded = 1;
          WriteGameLoose(g, f);
        },
        nullptr,
        {}},
       [](const GameRun&) { EXPECT_EQ(EngineRun.GameLoopThreadState.load(), 1); }},
      // Packed data is the executable's own: no folder lock, no compiler bridge, the instance
      // lock kept.
      {{"packed data",
        [](const std::string& f) {
          std::string error;
          ASSERT_TRUE(VtGameWritePack(EndingGame(), f + "/data.vpf", &error)) << error;
        },
        [](GameRun&) {
          gBridgeCalls = 0;
          StartupStepTable.runScriptCompiler = BridgeCounted;
        },
        {}},
       [](const GameRun&) {
         EXPECT_EQ(gBridgeCalls, 0);
         EXPECT_EQ(EngineProcess.ExeCarriesData, 1);
         EXPECT_STREQ(EngineRun.DataFolder, EngineProcess.ExeFolder);
       }},
      {{"loose data",
        loose,
        [](GameRun&) {
          gBridgeCalls = 0;
          StartupStepTable.runScriptCompiler = BridgeCounted;
        },
        {}},
       [](const GameRun&) { EXPECT_EQ(gBridgeCalls, 1); }},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.c.what);
    gEmoteLoads = 0;
    GameRun r;
    RunCase(e.c, &r);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.trace, ExpectedTrace(kStartSteps.size(), 0));
    if (e.check) e.check(r);
    PlatformTestOsBuildSet(0);
    PlatformTestAudioFailOpen(false);
    PlatformTestDesktopSet(PlatformDesktop{1920, 1080, 32, 60});
  }
}

// A data folder the engine cannot write to is noted for the scripts (a system value); the game
// still starts. The compiler bridge names a data folder below a file (no one writes there), or
// the game folder itself is read-only (only for a user other than the superuser).
int32_t BridgeReportsAFile() {
  const std::string folder = std::string(EngineProcess.ExeFolder) + "file\\";
  if (folder.size() >= sizeof EngineRun.DataFolder) return -1;
  std::memcpy(EngineRun.DataFolder, folder.c_str(), folder.size() + 1);
  return 0;
}

TEST_F(Startup, UnwritableDataFolderIsNotedAndTheGameStarts) {
  {
    GameRun r;
    RunCase({"data folder below a file",
             [](const std::string& f) {
               WriteGameLoose(EndingGame(), f);
               std::string error;
               ASSERT_TRUE(VtWriteFile(f + "/file", VtBytes(1, 1), &error)) << error;
             },
             [](GameRun&) { StartupStepTable.runScriptCompiler = BridgeReportsAFile; },
             {}},
            &r);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.trace, ExpectedTrace(kStartSteps.size(), 0));
    EXPECT_EQ(EngineProcess.FolderNotWritable, 1);
  }
  {
    GameRun r;
    RunCase(
        {"writable", [](const std::string& f) { WriteGameLoose(EndingGame(), f); }, nullptr, {}},
        &r);
    EXPECT_EQ(EngineProcess.FolderNotWritable, 0);
    EXPECT_EQ(FolderEntries(r.dir.path), std::vector<std::string>({"vtbin"}));  // the probe is gone
  }
  if (geteuid() == 0) return;  // the superuser writes into every folder
  GameRun r;
  RunCase({"read-only game folder",
           [](const std::string& f) {
             WriteGameLoose(EndingGame(), f);
             chmod(f.c_str(), 0555);
           },
           nullptr,
           {}},
          &r);
  chmod(r.dir.path.c_str(), 0755);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(EngineProcess.FolderNotWritable, 1);
}

// A save folder that cannot be made (its parent is a file) does not stop start-up: the engine
// only names it then; nothing is created.
TEST_F(Startup, UnwritableSaveFolderDoesNotStopStartUp) {
  EnvKeep env({"XDG_DATA_HOME"});
  GameRun r;
  std::string home;
  RunCase({"save folder below a file",
           [&](const std::string& f) {
             WriteGameLoose(EndingGame(), f);
             VtBytes modes(22 * 4, 0);
             modes[21 * 4] = 1;  // below the user's data folder
             std::string error;
             ASSERT_TRUE(VtWriteFile(f + "/vtsfs.dat", modes, &error)) << error;
             home = f + "/data-home";
             ASSERT_TRUE(VtWriteFile(home, VtBytes(1, 1), &error)) << error;
             setenv("XDG_DATA_HOME", home.c_str(), 1);
           },
           nullptr,
           {}},
          &r);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.trace, ExpectedTrace(kStartSteps.size(), 0));
  EXPECT_EQ(EngineRun.SaveFolder.rfind(home, 0), 0u) << EngineRun.SaveFolder;
  EXPECT_EQ(FolderEntries(r.dir.path),
            std::vector<std::string>({"data-home", "vtbin", "vtsfs.dat"}));
}

TEST(StartupOsCode, BuildNumbersGiveTheirCodes) {
  const std::pair<uint32_t, uint8_t> rows[] = {
      {950, 1},   {1381, 13}, {1998, 20}, {2195, 40}, {2257, 45}, {2600, 50}, {3790, 60},
      {5743, 65}, {6002, 70}, {7600, 80}, {9200, 90}, {9600, 91}, {0, 255},   {10240, 255},
  };
  for (const auto& [build, code] : rows) EXPECT_EQ(OsVersionCode(build), code) << build;
}

}  // namespace
