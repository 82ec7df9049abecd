// Data appended to the executable: the check of program start over files of every shape, the
// engine's size record and the tool that fills it, and a game shipped as one file (the demo
// appended to the engine) run from wherever it is placed; damaged engines and blocks.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/EngineState.h"
#include "core/ExeData.h"
#include "platform/Platform.h"
#include "platform/test/PlatformTest.h"
#include "tests/EngineProcessRun.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/ExeImage.h"
#include "tools/lib/VtBuild.h"
#include "tools/lib/WriterBytes.h"

namespace {

namespace fs = std::filesystem;

const std::string kEngine = VANTIR_BINARY_DIR "/vantir";
const std::string kDemoPack = VANTIR_BINARY_DIR "/demo/demo.vpf";
const std::string kAppend = VANTIR_BINARY_DIR "/tools/vtappend";

// A file of `built` bytes standing for the engine, then what follows.
std::vector<uint8_t> Exe(uint32_t built, const std::vector<uint8_t>& after = {}) {
  std::vector<uint8_t> out(built, 0x5A);
  WriterAppend(&out, after.data(), after.size());
  return out;
}

std::vector<uint8_t> Block(const char* magic, uint32_t a, uint32_t b, size_t tail) {
  std::vector<uint8_t> out(magic, magic + 4);
  WriterAppendU32(&out, a);
  WriterAppendU32(&out, b);
  WriterAppendU32(&out, 0);
  out.resize(out.size() + tail, 0x33);
  return out;
}

class ExeAppendedCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
  }
  void TearDown() override {
    TestEngineReset();
    PlatformShutdown();
  }
};

// The table of start-up: record value, file, result and flags.
TEST_F(ExeAppendedCheck, TheStartCheckReadsTheBlockAfterTheBuiltSize) {
  struct Case {
    const char* what;
    uint32_t record;
    std::vector<uint8_t> file;
    int32_t result;
    uint8_t saver;
    uint64_t base;
  };
  const Case cases[] = {
      {"size equal to the record", 1000, Exe(1000), 0, 0, 0},
      {"longer, no magic", 1000, Exe(1000, Block("VTEX", 16, 0, 100)), 0, 0, 0},
      {"magic, no picture", 1000, Exe(1000, Block("VTER", 16, 0, 100)), 1, 0, 1016},
      {"magic with a picture", 1000, Exe(1000, Block("VTER", 116, 100, 200)), 1, 1, 1116},
      {"record 4: no appended data", 4, Exe(1000, Block("VTER", 16, 0, 100)), 0, 0, 0},
      {"file shorter than the record", 5000, Exe(1000, Block("VTER", 16, 0, 100)), 0, 0, 0},
      {"block cut inside its header", 1000, Exe(1000, {'V', 'T', 'E', 'R', 16, 0}), 0, 0, 0},
      {"data offset past the end", 1000, Exe(1000, Block("VTER", 5000, 0, 100)), 0, 0, 0},
      {"data offset inside the header", 1000, Exe(1000, Block("VTER", 8, 0, 100)), 0, 0, 0},
      {"picture larger than the file", 1000, Exe(1000, Block("VTER", 16, 0xFFFFFFF0u, 100)), 0, 0,
       0},
  };
  TempFolder t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngineReset();
    std::string error;
    ASSERT_TRUE(VtWriteFile(t.Join("exe"), c.file, &error)) << error;
    EXPECT_EQ(ExeAppendedDataCheckFile(t.Join("exe").c_str(), c.record), c.result);
    EXPECT_EQ(EngineProcess.ExeCarriesData, c.result == 1 ? 1 : 0);
    EXPECT_EQ(EngineProcess.ScreenSaverMode, c.saver);
    EXPECT_EQ(ExeAppended.dataBase, c.base);
    EXPECT_TRUE(PlatformTestBoxes().empty());
  }
  // A missing file reads as size 0: no appended data.
  EXPECT_EQ(ExeAppendedDataCheckFile(t.Join("missing").c_str(), 1000), 0);
}

TEST_F(ExeAppendedCheck, ARecordOfZeroEndsTheProgramWithItsBox) {
  TempFolder t;
  ASSERT_TRUE(VtWriteFile(t.Join("exe"), Exe(1000, Block("VTER", 16, 0, 10))));
  EXPECT_EQ(ExeAppendedDataCheckFile(t.Join("exe").c_str(), 0), -1);
  ASSERT_EQ(PlatformTestBoxes().size(), 1u);
  EXPECT_EQ(PlatformTestBoxes()[0].text, "FS");
  EXPECT_EQ(PlatformTestBoxes()[0].title, "");
  EXPECT_EQ(EngineProcess.ExeCarriesData, 0);
}

// Programs that link the engine library without being the engine (this test) have no record.
TEST_F(ExeAppendedCheck, OnlyTheEngineExecutableCarriesASizeRecord) {
  EXPECT_EQ(ExeResourceSize(), kExeSizeNoData);
  EXPECT_EQ(ExeAppendedDataCheck(), 0);
  uint32_t value = 0;
  std::string why;
  ASSERT_TRUE(ExeSizeRecordRead(kEngine, &value, &why)) << why;
  EXPECT_EQ(value, fs::file_size(kEngine));
  EXPECT_FALSE(ExeSizeRecordRead(VANTIR_BINARY_DIR "/tools/vtpack", &value, &why));
}

TEST_F(ExeAppendedCheck, TheSizeRecordIsFoundOnlyInAWellFormedFile) {
  const std::vector<uint8_t> engine = FileBytes(kEngine);
  uint64_t offset = 0;
  std::string why;
  ASSERT_TRUE(ExeSizeRecordFind(engine, &offset, &why)) << why;
  struct Case {
    const char* what;
    size_t at;  // byte changed (or, for "cut", the new length)
    uint8_t value;
    bool cut;
  };
  const uint64_t shoff = engine[0x28] | uint64_t{engine[0x29]} << 8 | uint64_t{engine[0x2A]} << 16 |
                         uint64_t{engine[0x2B]} << 24;
  const Case cases[] = {
      {"not ELF", 1, 'X', false},
      {"32-bit class", 4, 1, false},
      {"big-endian", 5, 2, false},
      {"section table past the end", 0x2F, 0x7F, false},
      {"marker damaged", static_cast<size_t>(offset + 3), '?', false},
      {"cut before the section table", static_cast<size_t>(shoff + 10), 0, true},
      {"cut to its header", 40, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = engine;
    if (c.cut)
      bad.resize(c.at);
    else
      bad[c.at] = c.value;
    uint64_t found = 0;
    EXPECT_FALSE(ExeSizeRecordFind(bad, &found, &why));
  }
}

// The demo shipped as one file: a copy of the engine with the demo's pack appended, alone in a
// folder, runs the game from itself.
TEST(ExeAppendedProgram, TheDemoRunsFromOneFile) {
  TempFolder t;
  const std::string game = t.Join("game"), locks = t.Join("run");
  fs::create_directories(game);
  fs::create_directories(locks);
  const std::string one = game + "/demo";
  std::string why;
  ASSERT_TRUE(ExeAppendWrite(kEngine, kDemoPack, "", one, &why)) << why;
  EXPECT_EQ(fs::file_size(one), fs::file_size(kEngine) + 16 + fs::file_size(kDemoPack));
  EngineProcessRun r;
  r.Start(one, {}, t.path, locks, t.Join("one.err"));
  ASSERT_TRUE(r.WaitForWindow(locks)) << r.Errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(r.Running()) << r.Errors();
  kill(r.pid, SIGTERM);
  EXPECT_EQ(r.WaitEnd(), 0) << r.Errors();
  EXPECT_EQ(r.Errors(), "");
  // Nothing but the program lies in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(game), fs::directory_iterator()), 1);
}

// Engines that are not what they claim: the append tool refuses them, and a damaged one ends
// with a message instead of running from broken data.
// An output that is one of the inputs (by its name, or through a link) is refused by the
// program with a message, and every input stays as it was.
TEST(ExeAppendedProgram, AnOutputThatIsAnInputIsRefused) {
  TempFolder t;
  const std::string engine = t.Join("vantir"), pack = t.Join("game.vpf");
  ASSERT_TRUE(VtWriteFile(engine, FileBytes(kEngine)));
  ASSERT_TRUE(VtWriteFile(pack, FileBytes(kDemoPack)));
  fs::create_symlink(engine, t.Join("link"));
  const std::vector<uint8_t> engineBytes = FileBytes(engine), packBytes = FileBytes(pack);
  for (const std::string& out : {engine, pack, t.Join("link")}) {
    SCOPED_TRACE(out);
    const std::string err = t.Join("err");
    const int status = std::system(("'" + kAppend + "' '" + engine + "' '" + pack + "' '" + out +
                                    "' >/dev/null 2>'" + err + "'")
                                       .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::vector<uint8_t> said = FileBytes(err);
    EXPECT_NE(std::string(said.begin(), said.end()).find("is one of the inputs"),
              std::string::npos);
    EXPECT_EQ(FileBytes(engine), engineBytes);
    EXPECT_EQ(FileBytes(pack), packBytes);
  }
}

TEST(ExeAppendedProgram, DamagedEnginesAndBlocksEndWithAMessage) {
  TempFolder t;
  const std::string locks = t.Join("run");
  fs::create_directories(locks);
  const std::string one = t.Join("one");
  std::string why;
  ASSERT_TRUE(ExeAppendWrite(kEngine, kDemoPack, "", one, &why)) << why;
  // A base that already carries data, or that is not the engine, is refused.
  EXPECT_FALSE(ExeAppendWrite(one, kDemoPack, "", t.Join("twice"), &why));
  EXPECT_NE(why.find("not a clean engine build"), std::string::npos) << why;
  EXPECT_FALSE(ExeAppendWrite(kDemoPack, kDemoPack, "", t.Join("pack"), &why));
  EXPECT_FALSE(ExeAppendWrite(kEngine, kEngine, "", t.Join("nopack"), &why));
  EXPECT_FALSE(fs::exists(t.Join("twice")) || fs::exists(t.Join("pack")) ||
               fs::exists(t.Join("nopack")));

  std::vector<uint8_t> engine = FileBytes(kEngine);
  uint64_t offset = 0;
  ASSERT_TRUE(ExeSizeRecordFind(engine, &offset, &why)) << why;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;  // part of what standard error must say
  };
  std::vector<uint8_t> zero = engine;
  std::memset(zero.data() + offset + 12, 0, 4);
  std::vector<uint8_t> cut = FileBytes(one);
  cut.resize(engine.size() + 16 + (cut.size() - engine.size() - 16) / 2);
  std::vector<uint8_t> lying = FileBytes(one);
  WriterPutU32(&lying, engine.size() + 4, 0x7FFFFFF0u);
  const Case cases[] = {
      {"size record 0", zero, ": FS"},
      {"pack cut in half", cut, ""},
      {"data offset past the end", lying, "is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = t.Join(std::string("case-") + std::to_string(&c - cases));
    fs::create_directories(folder);
    ASSERT_TRUE(VtWriteFile(folder + "/vantir", c.bytes));
    fs::permissions(folder + "/vantir", fs::perms::owner_all);
    EngineProcessRun r;
    r.Start(folder + "/vantir", {}, folder, locks, folder + ".err");
    EXPECT_EQ(r.WaitEnd(), 1) << r.Errors();
    EXPECT_NE(r.Errors().find(c.message), std::string::npos) << r.Errors();
  }
}

}  // namespace
