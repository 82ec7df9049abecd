// The save writer under a hostile machine: two engines saving one slot of a shared save folder
// at once, a save the player made read-only, a save that is a symbolic link, a save folder made
// by the first save (its entry flushed, seen with strace) and an old file of 3 GiB (mostly a
// hole) that the merge must not read whole.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "script/CmdProgram.h"
#include "script/SaveData.h"
#include "script/Var.h"
#include "tests/SaveGameFixture.h"
#include "tests/support/ScriptRunFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kElements = 20000;  // about 160 KB of save file

void BindAll() {
  VarModuleInit();
  CmdProgramBind();
  SaveDataModuleInstall();
}

// Frame 1 saves variable 1000 as data number 1 of "shared.sd", frame 2 as number 2; every later
// frame saves number 1 again (merged with the file's number 2).
VtGame ProtectionGame() {
  ScriptAsm a(0, "main.txt");
  auto save = [&](int64_t number) {
    a.Cmd(84).Arg(2, ExInt(number)).Arg(3, ExTarget(1000));
    a.Cmd(84).Arg(0, ExText("shared"), kOpSet, kValueText);
    a.Cmd(102).Arg(0, ExInt(1));
  };
  a.Label("SYSTEM_START");
  save(1);
  save(2);
  a.Label("LOOP");
  save(1);
  a.Jump("LOOP");
  return SaveTestGame(a, kElements);
}

void Fill(uint64_t pattern) { SaveTestFill(pattern, kElements); }

struct SaveRun {
  ScriptRunFixture f{ProtectionGame(), BindAll};
  std::string folder, path;
  SaveRun() {
    ErrorReportsReset();
    folder = f.dir.Join("save");
    path = folder + "/shared.sd";
  }
  // The last report's text, or "".
  static std::string LastReport() { return ErrorReportCount() ? ErrorLastReport().text : ""; }
};

// A complete save file: every record in place (rebuilding it from itself gives it back).
bool Complete(const std::vector<uint8_t>& bytes, uint32_t records) {
  std::vector<uint8_t> again;
  SaveBuffersFreeAll();
  return bytes.size() > kSaveRecordsOffset &&
         SaveFileImageBuild(bytes.data(), bytes.size(), kSaveDataNumbers, &again, 84, "x") == 0 &&
         again == bytes && bytes[8] == records;
}

// Two engines (processes) of two games share one save folder and save the same slot 200 times
// each at once: neither ever fails (one's clean-up never takes the other's temporary file), and
// the file is complete at the end, with no temporary file left.
TEST(SaveProtection, TwoEnginesSaveOneSlotInParallel) {
  SaveRun r;
  Fill(1);
  r.f.Frame();
  r.f.Frame();
  ASSERT_EQ(ErrorReportCount(), 0u) << SaveRun::LastReport();
  pid_t children[2];
  for (int k = 0; k < 2; ++k) {
    children[k] = fork();
    if (children[k] == 0) {
      Fill(10 + k);
      for (int i = 0; i < 200 && ErrorReportCount() == 0; ++i) r.f.Frame();
      if (ErrorReportCount() != 0) std::fprintf(stderr, "%s\n", SaveRun::LastReport().c_str());
      _exit(ErrorReportCount() == 0 ? 0 : 1);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_TRUE(Complete(FileBytes(r.path), 2));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(r.folder)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"shared.sd"});
}

// A save the player made read-only is not written (102140 with errno 13), whoever runs the
// engine; a save that is a symbolic link is written where the link points, and stays a link.
TEST(SaveProtection, ReadOnlyAndLinkedSavesKeepTheirProtections) {
  {
    SaveRun r;
    Fill(1);
    r.f.Frame();
    ASSERT_EQ(chmod(r.path.c_str(), 0444), 0);
    const std::vector<uint8_t> before = FileBytes(r.path);
    r.f.Frame();
    ASSERT_EQ(ErrorReportCount(), 1u);
    EXPECT_EQ(ErrorLastReport().code, kErrSaveWrite);
    EXPECT_NE(SaveRun::LastReport().find("error 13 ("), std::string::npos) << SaveRun::LastReport();
    EXPECT_EQ(FileBytes(r.path), before);
    struct stat st;
    ASSERT_EQ(stat(r.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
  }
  {
    SaveRun r;
    Fill(1);
    r.f.Frame();
    const std::string real = r.f.dir.Join("elsewhere/real.sd");
    fs::create_directories(r.f.dir.Join("elsewhere"));
    fs::rename(r.path, real);
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    fs::create_symlink("../elsewhere/real.sd", r.path);
    r.f.Frame();
    EXPECT_EQ(ErrorReportCount(), 0u) << SaveRun::LastReport();
    EXPECT_TRUE(fs::is_symlink(r.path));
    EXPECT_TRUE(Complete(FileBytes(real), 2));
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the file keeps its permissions
  }
}

// Run under strace by the next test: the first save, which makes the save folder.
TEST(SaveProtection, FirstSaveChild) {
  if (!std::getenv("SAVE_PROTECTION_CHILD")) GTEST_SKIP() << "run by FirstSaveFlushesTheNewFolder";
  SaveRun r;
  std::ofstream(std::getenv("SAVE_PROTECTION_CHILD")) << r.f.dir.path << "\n";
  Fill(1);
  r.f.Frame();
  EXPECT_EQ(ErrorReportCount(), 0u);
}

// The save folder made by the first save is flushed into its parent (the parent is opened and
// fsynced after the mkdir) before the save is renamed into it, so a power loss cannot take the
// folder with the save.
TEST(SaveProtection, FirstSaveFlushesTheNewFolder) {
  if (!ToolPresent("strace")) GTEST_SKIP() << "strace is not installed";
  TempFolder t;
  const std::string log = t.Join("strace.log"), game = t.Join("game.txt");
  const std::string self = fs::read_symlink("/proc/self/exe");
  const std::string cmd =
      "ASAN_OPTIONS=detect_leaks=0 SAVE_PROTECTION_CHILD='" + game + "' strace -f -qq -e " +
      "trace=mkdir,mkdirat,openat,fsync,rename,renameat,renameat2 -o '" + log + "' '" + self +
      "' --gtest_filter=SaveProtection.FirstSaveChild >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "strace cannot trace here";
  std::string gameFolder;
  std::getline(std::ifstream(game), gameFolder);
  ASSERT_FALSE(gameFolder.empty());
  // The calls in order: the mkdir of the save folder, then an open of the game folder whose
  // descriptor is fsynced, then the rename of the save.
  std::ifstream in(log);
  std::string line;
  int stage = 0;
  std::string parentFd;
  while (std::getline(in, line) && stage < 3) {
    if (stage == 0 && line.find("mkdir") != std::string::npos &&
        line.find("\"" + gameFolder + "/save\"") != std::string::npos &&
        line.find(") = 0") != std::string::npos) {
      stage = 1;
    } else if (stage == 1 && line.find("openat(") != std::string::npos &&
               line.find("\"" + gameFolder + "\"") != std::string::npos &&
               line.find("O_DIRECTORY") != std::string::npos) {
      parentFd = line.substr(line.rfind("= ") + 2);
      stage = 2;
    } else if (stage == 2 && line.find("fsync(" + parentFd + ")") != std::string::npos) {
      stage = 3;
    } else if (line.find("rename") != std::string::npos &&
               line.find("shared.sd\"") != std::string::npos) {
      break;
    }
  }
  EXPECT_EQ(stage, 3) << "the new save folder was not flushed before the save's rename";
}

// An old save of 3 GiB (its records, then a hole) merged with a new record: only the records
// kept are read, so the writer's memory stays small, and the new file holds both records.
TEST(SaveProtection, AHugeOldFileIsNotReadWhole) {
  SaveRun r;
  Fill(1);
  r.f.Frame();
  ASSERT_EQ(truncate(r.path.c_str(), off_t{3} << 30), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    r.f.Frame();
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    const long grewMiB = (after.ru_maxrss - before.ru_maxrss) / 1024;
    if (ErrorReportCount() != 0) _exit(2);
    _exit(grewMiB < 256 ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<uint8_t> bytes = FileBytes(r.path);
  EXPECT_LT(bytes.size(), 1u << 20);
  EXPECT_TRUE(Complete(bytes, 2));
}

}  // namespace
