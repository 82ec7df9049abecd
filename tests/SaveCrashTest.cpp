// Crash safety of the save writer: the save command run in a child process that is killed at
// random points of its write, that hits the file-size limit, or that fills its disk, leaves the
// player's old save byte for byte as it was, or the complete new one.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "platform/PlatformSystem.h"
#include "script/CmdProgram.h"
#include "script/SaveData.h"
#include "script/Var.h"
#include "tests/SaveGameFixture.h"
#include "tests/support/ScriptRunFixture.h"

namespace {

constexpr int32_t kElements = 500000;  // about 4 MB of save file

void BindAll() {
  VarModuleInit();
  CmdProgramBind();
  SaveDataModuleInstall();
}

// Frame 1 saves variable 1000 into "crash.sd"; frame 2 does it again (the write under test).
VtGame CrashGame() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  for (int k = 0; k < 2; ++k) {
    a.Cmd(84).Arg(2, ExInt(1)).Arg(3, ExTarget(1000));
    a.Cmd(84).Arg(0, ExText("crash"), kOpSet, kValueText);
    a.Cmd(102).Arg(0, ExInt(1));
  }
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
  return SaveTestGame(a, kElements);
}

void Fill(uint64_t pattern) { SaveTestFill(pattern, kElements); }

void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct CrashRun {
  ScriptRunFixture f{CrashGame(), BindAll};
  std::string path;
  std::vector<uint8_t> oldBytes;
  CrashRun() {
    ErrorReportsReset();
    Fill(1);
    f.Frame();
    path = f.dir.path + "/save/crash.sd";
    oldBytes = FileBytes(path);
    Fill(2);  // the next write-out saves these
  }
  // Runs the second write in a child; `child` may prepare it. Answers the wait status.
  template <class Prepare, class Parent>
  int Child(Prepare prepare, Parent parent) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int code = prepare();
      if (code != 0) _exit(code);
      f.Frame();
      _exit(LastCheck());
    }
    parent(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  // In the child: 0 when the write-out succeeded, else 10 + the error code's last two digits.
  static int LastCheck() { return ErrorReportCount() ? 10 + ErrorLastReport().code % 100 : 0; }
};

TEST(SaveCrash, KilledAtRandomPointsOfTheWrite) {
  CrashRun r;
  ASSERT_GT(r.oldBytes.size(), 4112u);
  // The uninterrupted write gives the new file and the time it takes.
  const auto start = std::chrono::steady_clock::now();
  int status = r.Child([] { return 0; }, [](pid_t) {});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<uint8_t> newBytes = FileBytes(r.path);
  ASSERT_NE(r.oldBytes, newBytes);
  ASSERT_EQ(r.oldBytes.size(), newBytes.size());
  const int64_t span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  std::mt19937 g(7);
  int oldSeen = 0, newSeen = 0;
  for (int trial = 0; trial < 12; ++trial) {
    WriteBytes(r.path, r.oldBytes);
    const int64_t delay = std::uniform_int_distribution<int64_t>(0, span + span / 4)(g);
    r.Child([] { return 0; },
            [delay](pid_t pid) {
              std::this_thread::sleep_for(std::chrono::microseconds(delay));
              kill(pid, SIGKILL);
            });
    const std::vector<uint8_t> now = FileBytes(r.path);
    const bool isOld = now == r.oldBytes, isNew = now == newBytes;
    EXPECT_TRUE(isOld || isNew) << "trial " << trial << " after " << delay << " us";
    oldSeen += isOld;
    newSeen += isNew;
  }
  RecordProperty("old", oldSeen);
  RecordProperty("new", newSeen);
  // Killed writers leave their temporary files; the next finished write removes them.
  status = r.Child([] { return 0; }, [](pid_t) {});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(r.f.dir.Join("save")))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"crash.sd"}, names);
}

// With the engine's own signal set-up the write fails with EFBIG and is reported; with the
// signal's default action the process dies. Either way the old file stays and no temporary file
// is left by the failed write.
TEST(SaveCrash, TheFileSizeLimitLeavesTheOldFile) {
  CrashRun r;
  for (bool engineSetUp : {true, false}) {
    SCOPED_TRACE(engineSetUp ? "the engine's signal set-up" : "SIGXFSZ kills");
    WriteBytes(r.path, r.oldBytes);
    const rlim_t limit = r.oldBytes.size() / 2;
    const int status = r.Child(
        [limit, engineSetUp] {
          if (engineSetUp) PlatformQuitSignalsInstall(+[] {});
          rlimit l{limit, limit};
          return setrlimit(RLIMIT_FSIZE, &l) == 0 ? 0 : 3;
        },
        [](pid_t) {});
    if (engineSetUp) {
      // The write failed with EFBIG and was reported as 102140 naming errno 27.
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(10 + 40, WEXITSTATUS(status));
      size_t entries = 0;
      for (const auto& e : std::filesystem::directory_iterator(r.f.dir.Join("save")))
        entries += e.exists();
      EXPECT_EQ(entries, 1u);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    }
    EXPECT_EQ(r.oldBytes, FileBytes(r.path));
  }
}

TEST(SaveCrash, AFullDiskReports102140AndKeepsTheOldFile) {
  CrashRun r;
  const std::string mount = r.f.dir.Join("small");
  std::filesystem::create_directories(mount);
  const std::vector<uint8_t> oldBytes = r.oldBytes;
  const pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(77);
    const std::string options = "size=" + std::to_string(oldBytes.size() + (1 << 20));
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, options.c_str()) != 0) _exit(77);
    WriteBytes(mount + "/crash.sd", oldBytes);
    EngineRun.SaveFolder = mount + "/";
    r.f.Frame();
    const bool reported = ErrorReportCount() && ErrorLastReport().code == kErrSaveWrite &&
                          ErrorLastReport().text.find("error 28 (") != std::string::npos;
    const bool kept = FileBytes(mount + "/crash.sd") == oldBytes;
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(mount)) entries += e.exists();
    _exit(reported && kept && entries == 1 ? 0 : 1 + reported * 2 + kept * 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private tmpfs here";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
