// The script compiler bridge against the tests' compiler (tests/compiler/FakeCompiler.cpp) in each
// of its ways: files with a Shift-JIS name, none, a failed compilation, an early end, lengths and
// texts that do not fit, a tool that hangs; and the demo game run by the engine through the
// bridge with the compiler stand-in `vtcom`. No shared memory object is left behind by any.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/CompilerBridge.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/FileSource.h"
#include "core/Pack.h"
#include "engine/Startup.h"
#include "platform/Platform.h"
#include "platform/PlatformSharedMemory.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformText.h"
#include "tests/EngineProcessRun.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/CompilerTool.h"
#include "tools/lib/PackWriter.h"
#include "tools/lib/VtBuild.h"

namespace {

namespace fs = std::filesystem;

const std::string kFakeCompiler = VANTIR_BINARY_DIR "/tests/compiler/VTCom";
const std::string kStandIn = VANTIR_BINARY_DIR "/tools/vtcom";
const std::string kEngine = VANTIR_BINARY_DIR "/vantir";
// "VANTIRコンパイラとデータ通信が出来ませんでした。" as the headless box writes it.
const std::string kLinkFailedUtf8 = "VANTIRコンパイラとデータ通信が出来ませんでした。";
const char kCp932Name[] =
    "vtbin\\\x83"
    "e\x83X\x83g.vbn";  // "vtbin\テスト.vbn"

std::atomic<int> gInitOnceCalls;
void CountInitOnce() { ++gInitOnceCalls; }

// A tag that keeps this test's shared memory apart from every other test running at once.
std::string UniqueTag() {
  static int n = 0;
  return "bridge-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

bool NothingLeft() {
  return !PlatformSharedMemoryExists(kCompilerControlName) &&
         !PlatformSharedMemoryExists(kCompilerDataName);
}

// A game folder whose system/VTCom/VTCom is the given tool, as the running program's folder.
class CompilerBridge : public ::testing::Test {
 protected:
  TempFolder game;
  std::string cwd;
  std::string exe;
  EnvKeep env{"VANTIR_SHM_TAG", "FAKE_COMPILER_MODE", "FAKE_COMPILER_FILES", "FAKE_COMPILER_LOG",
              "FAKE_COMPILER_FOLDER"};

  void SetUp() override {
    cwd = PlatformCurrentFolder();
    ASSERT_EQ(PlatformInit("sdl"), 0);
    TestEngineReset();
    ErrorReportsReset();
    setenv("VANTIR_SHM_TAG", UniqueTag().c_str(), 1);
    exe = game.Join("vantir");
    ASSERT_EQ(ProgramPathsInit(exe.c_str()), 0);
    gInitOnceCalls = 0;
  }
  void TearDown() override {
    EXPECT_TRUE(NothingLeft());
    MemFileTableFree();
    TestEngineReset();
    PlatformShutdown();
    PlatformSetCurrentFolder(cwd.c_str());
  }
  void Tool(const std::string& program) {
    fs::create_directories(game.Join("system/VTCom"));
    fs::create_symlink(program, game.Join("system/VTCom/VTCom"));
  }
  // Runs the bridge with the fake tool in this mode; the standard error written meanwhile.
  int32_t Run(const char* mode, std::string* err = nullptr) {
    setenv("FAKE_COMPILER_MODE", mode, 1);
    testing::internal::CaptureStderr();
    const int32_t r = RunScriptCompiler(CountInitOnce);
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return r;
  }
  static std::vector<uint8_t> Served(const char* name) {
    FileLocator loc{};
    if (FileReadByName(&loc, name) != 0 || loc.sourceKind != FileSourceMemory)
      return std::vector<uint8_t>{0xEE};
    std::vector<uint8_t> out(loc.data, loc.data + loc.size);
    std::free(loc.data);
    return out;
  }
};

TEST_F(CompilerBridge, FilesWithAShiftJisNameAreServedFromMemory) {
  Tool(kFakeCompiler);
  const std::string log = game.Join("tool.log");
  setenv("FAKE_COMPILER_LOG", log.c_str(), 1);
  std::string err;
  ASSERT_EQ(Run("files", &err), 0) << err;
  EXPECT_EQ(gInitOnceCalls.load(), 1);
  ASSERT_EQ(MemFileTable.count, 3);
  EXPECT_STREQ(MemFileTable.records[0]->name, "vtbin\\file0.vbn");
  EXPECT_STREQ(MemFileTable.records[2]->name, kCp932Name);
  EXPECT_EQ(Served("vtbin\\file1.vbn"), (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(Served(kCp932Name), (std::vector<uint8_t>{2, 2, 2}));
  // The tool saw the engine's version and the game folder; the data folder it named is current.
  const std::vector<uint8_t> seen = FileBytes(log);
  EXPECT_EQ(std::string(seen.begin(), seen.end()),
            "481\n" + std::string(EngineProcess.ExeFolder) + "\n");
  EXPECT_STREQ(EngineRun.DataFolder, EngineProcess.ExeFolder);
  EXPECT_EQ(fs::canonical(PlatformCurrentFolder()), fs::canonical(game.path));
  EXPECT_EQ(err.find(kLinkFailedUtf8), std::string::npos);
}

TEST_F(CompilerBridge, AGameSizedSetOfFilesArrivesWhole) {
  Tool(kFakeCompiler);
  setenv("FAKE_COMPILER_FILES", "3000", 1);
  ASSERT_EQ(Run("files"), 0);
  ASSERT_EQ(MemFileTable.count, 3000);
  EXPECT_EQ(Served("vtbin\\file2500.vbn"), std::vector<uint8_t>(2501, static_cast<uint8_t>(2500)));
}

TEST_F(CompilerBridge, NamesCountedWithoutTheirEndAreEndedByTheEngine) {
  Tool(kFakeCompiler);
  ASSERT_EQ(Run("noterm"), 0);
  ASSERT_EQ(MemFileTable.count, 2);
  EXPECT_STREQ(MemFileTable.records[0]->name, "vtbin\\file0.vbn");
  EXPECT_STREQ(MemFileTable.records[1]->name, kCp932Name);
  EXPECT_EQ(Served(kCp932Name), (std::vector<uint8_t>{1, 1}));
}

TEST_F(CompilerBridge, TheDataFolderTheToolNamesBecomesCurrent) {
  Tool(kFakeCompiler);
  TempFolder other;
  std::string form = PlatformUtf8ToCp932(other.path + "/");
  for (char& c : form)
    if (c == '/') c = '\\';
  setenv("FAKE_COMPILER_FOLDER", form.c_str(), 1);
  ASSERT_EQ(Run("folder"), 0);
  EXPECT_STREQ(EngineRun.DataFolder, form.c_str());
  EXPECT_EQ(fs::canonical(PlatformCurrentFolder()), fs::canonical(other.path));
}

// Every way the exchange can end without data: the result, whether the engine's own message
// box came, and that nothing was handed over.
TEST_F(CompilerBridge, ExchangesThatFailEndCleanly) {
  struct Case {
    const char* mode;
    int32_t result;
    bool linkMessage;
  };
  const Case cases[] = {
      {"zero", 0, false},            // no files: the lookups go on to disk and packs
      {"fail", 1, false},            // success byte 0: the tool reported its own errors
      {"exit", 1, false},            // ended before signalling
      {"badlength", -1, true},       // a data length past the block
      {"badcount", -1, true},        // more files announced than written
      {"longname", -1, true},        // a name length past the block
      {"noterm-folder", -1, true},   // a data folder without its end
      {"huge", -1, true},            // a data block of 4 GiB - 1
      {"shrink", -1, true},          // the block shrunk under the engine
      {"shrink-control", -1, true},  // the control block shrunk while the engine waits on it
  };
  Tool(kFakeCompiler);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    setenv("VANTIR_SHM_TAG", UniqueTag().c_str(), 1);
    ASSERT_EQ(PlatformSetCurrentFolder(game.path.c_str()), 0);
    std::string err;
    EXPECT_EQ(Run(c.mode, &err), c.result) << err;
    EXPECT_EQ(err.find(kLinkFailedUtf8) != std::string::npos, c.linkMessage) << err;
    EXPECT_EQ(MemFileTable.count, 0);
    EXPECT_EQ(ErrorReportCount(), 0u);
    EXPECT_TRUE(NothingLeft());
  }
}

TEST_F(CompilerBridge, AMissingToolShowsTheLibraryNoticesFatally) {
  std::string err;
  EXPECT_EQ(Run("files", &err), 1);
  ASSERT_EQ(ErrorReportCount(), 1u);
  EXPECT_EQ(ErrorLastReport().code, 100000u);
  EXPECT_EQ(EngineRun.QuitRequested.load(), 1);
  EXPECT_EQ(gInitOnceCalls.load(), 0);
}

// An object an engine left behind when it was killed is taken over and cleared (its stale
// "ready" word would otherwise end the wait at once); one a live engine holds is not touched.
TEST_F(CompilerBridge, LeftoverBlocksAreTakenOverAndHeldOnesRefused) {
  Tool(kFakeCompiler);
  const std::string name = PlatformSharedMemoryName(kCompilerControlName);
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> stale(kCompilerControlSize, 0xFF);
  stale[0] = 1, stale[1] = stale[2] = stale[3] = 0;
  ASSERT_EQ(write(fd, stale.data(), stale.size()), static_cast<ssize_t>(stale.size()));
  close(fd);
  ASSERT_EQ(Run("files"), 0);
  EXPECT_EQ(MemFileTable.count, 3);
  EXPECT_TRUE(NothingLeft());

  PlatformSharedMemory* held = PlatformSharedMemoryCreate(kCompilerControlName, 64);
  ASSERT_NE(held, nullptr);
  std::string err;
  EXPECT_EQ(Run("files", &err), -1);
  EXPECT_NE(err.find(kLinkFailedUtf8), std::string::npos) << err;
  EXPECT_NE(err.find("another engine is using"), std::string::npos) << err;
  PlatformSharedMemoryClose(held);
}

// A tool file that is there but cannot be started: the engine's own message, nothing left.
TEST_F(CompilerBridge, AToolThatCannotStartIsReported) {
  fs::create_directories(game.Join("system/VTCom"));
  ASSERT_TRUE(VtWriteFile(game.Join("system/VTCom/VTCom"), VtBytes{'#', '!', '\n'}));
  fs::permissions(game.Join("system/VTCom/VTCom"), fs::perms::owner_read | fs::perms::owner_write);
  std::string err;
  EXPECT_EQ(Run("files", &err), 1);
  EXPECT_NE(err.find("VANTIRコンパイラを起動できませんでした。"), std::string::npos) << err;
  EXPECT_EQ(ErrorReportCount(), 0u);
  EXPECT_EQ(gInitOnceCalls.load(), 0);
}

// A tool that hangs before or after it signals: a quit signal (a real SIGTERM, then the quit flag
// itself) ends the wait, the tool is ended, and start-up ends on purpose.
TEST_F(CompilerBridge, AHangingToolGivesWayToAQuitSignal) {
  Tool(kFakeCompiler);
  PlatformQuitSignalsInstall([] {});
  for (const char* mode : {"hang", "hang-after"}) {
    SCOPED_TRACE(mode);
    setenv("VANTIR_SHM_TAG", UniqueTag().c_str(), 1);
    EngineRun.QuitRequested = 0;
    EngineRun.StartupEndedOnPurpose = 0;
    const bool useSignal = std::strcmp(mode, "hang") == 0;
    std::thread interrupter([useSignal] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (useSignal)
        kill(getpid(), SIGTERM);
      else
        EngineRun.QuitRequested = 1;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(mode), 1);
    interrupter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(EngineRun.StartupEndedOnPurpose, 1);
    EXPECT_TRUE(NothingLeft());
  }
  EngineRun.QuitRequested = 0;
}

// The record walk on its own: every record must fit the block.
TEST(MemFileTableBuild, EveryRecordMustFitTheBlock) {
  std::vector<CompilerToolFile> files = {{"a.vbn", {1, 2, 3}}, {"b.vbn", {}}};
  const std::vector<uint8_t> block = CompilerDataBlock(files);
  struct Case {
    const char* what;
    uint64_t size;
    uint32_t count;
    int32_t result;
  };
  const Case cases[] = {
      {"whole", block.size(), 2, 0},
      {"fewer announced than written", block.size(), 1, 0},
      {"extra bytes after the files", block.size() + 7, 2, 0},
      {"one more announced", block.size(), 3, -1},
      {"last data length cut", block.size() - 1, 2, -1},
      {"cut inside the first name", 7, 1, -1},
      {"cut inside a length", 2, 1, -1},
      {"no files", 0, 0, 0},
      {"a count no block can hold", block.size(), 0xFFFFFFFFu, -1},
  };
  std::vector<uint8_t> padded = block;
  padded.resize(block.size() + 7, 0xCC);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MemFileTableBuild(padded.data(), c.size, c.count), c.result);
    EXPECT_EQ(MemFileTable.count, c.result == 0 ? static_cast<int32_t>(c.count) : 0);
    if (c.result == 0 && c.count == 2) {
      EXPECT_STREQ(MemFileTable.records[1]->name, "b.vbn");
      EXPECT_EQ(MemFileTable.records[1]->size, 0u);
      EXPECT_EQ(MemFileTable.records[0]->data[2], 3);
    }
  }
  MemFileTableFree();
  EXPECT_EQ(MemFileTable.count, 0);
}

// The demo game as an author runs it: its compiled data handed over by the compiler stand-in from
// a folder outside the game folder (so only the bridge can bring it), its images in a pack.
TEST(CompilerBridgeDemo, TheDemoRunsThroughTheBridgeWithTheStandIn) {
  TempFolder t;
  const std::string gameFolder = t.Join("game"), source = t.Join("compiled"), locks = t.Join("run");
  fs::create_directories(gameFolder + "/system/VTCom");
  fs::create_directories(source);
  fs::create_directories(locks);
  {
    // The demo's files, taken out of its pack by the engine's own reader.
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
    ASSERT_EQ(ScrambleTablesInit(), 0);
    FileSourceConfig.gameFolder = VANTIR_BINARY_DIR "/demo";
    ASSERT_EQ(PackMountAll(), 0);
    PackWriter images;
    for (const char* name :
         {"bg.png", "bands.png", "glow.png", "diamond.png", "photo.png", "wipe.png", "panel.png",
          "ball.png", "vtbin\\vtc.vbn", "vtbin\\vtt.vbn", "vtbin\\vtt_list.vbn",
          "vtbin\\vtt00000.vbn", "vtbin\\vtv.vbn", "vtbin\\vtl.vbn", "vtbin\\vtcfg.vbn",
          "vtbin\\vte.vbn"}) {
      FileLocator loc{};
      ASSERT_EQ(FileReadByName(&loc, name), 0) << name;
      const std::string n = name;
      if (n.rfind("vtbin\\", 0) == 0) {
        std::string error;
        ASSERT_TRUE(
            VtWriteFile(source + "/" + n.substr(6), VtBytes(loc.data, loc.data + loc.size), &error))
            << error;
      } else {
        PackWriterAddBytes(&images, n, loc.data, loc.size);
      }
      std::free(loc.data);
    }
    ASSERT_TRUE(PackWriterWrite(&images, gameFolder + "/images.vpf"));
    TestEngineReset();
    PlatformShutdown();
  }
  fs::create_symlink(kEngine, gameFolder + "/vantir");
  fs::create_symlink(kStandIn, gameFolder + "/system/VTCom/VTCom");
  const std::string tag = "VANTIR_SHM_TAG=" + UniqueTag();
  EngineProcessRun r;
  r.Start(gameFolder + "/vantir", {}, t.path, locks, t.Join("engine.err"),
          {tag, "VTCOM_DATA=" + source});
  ASSERT_TRUE(r.WaitForWindow(locks)) << r.Errors();
  // Still running a moment later: the scripts came from the bridge and run.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(r.Running()) << r.Errors();
  kill(r.pid, SIGTERM);
  EXPECT_EQ(r.WaitEnd(), 0) << r.Errors();
  EXPECT_EQ(r.Errors(), "");
  setenv("VANTIR_SHM_TAG", tag.substr(tag.find('=') + 1).c_str(), 1);
  EXPECT_TRUE(NothingLeft());
  unsetenv("VANTIR_SHM_TAG");

  // Without the stand-in's data the same game cannot start: its data lives nowhere else.
  EngineProcessRun bare;
  bare.Start(gameFolder + "/vantir", {}, t.path, locks, t.Join("bare.err"),
             {tag, "VTCOM_DATA=" + t.Join("missing")});
  EXPECT_EQ(bare.WaitEnd(), 1);
  EXPECT_NE(bare.Errors().find("vtcom: cannot read"), std::string::npos) << bare.Errors();
}

}  // namespace
