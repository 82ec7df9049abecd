// System values: clock, timers, time fields, input counters with bounded indices, element
// references, folders in the engine's shape, and the stores of assignment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "engine/Input.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "core/ObjectTree.h"
#include "core/Settings.h"
#include "base/Sjis.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "platform/test/PlatformTest.h"
#include "script/ScriptData.h"
#include "script/SysValue.h"
#include "script/Var.h"
#include "tools/lib/VtBuild.h"

namespace {

// Fake input tables that SetUp hands to SysValueSources. Their 1024 entries match keyCount, so
// index 1024 is the first out-of-range index the bounds loop uses.
int64_t gHold[1024], gPress[1024];
uint8_t gState[1024];

// Fake play-time source. Timer 3 gives 1000*3+5 = 3005 and timer 1 gives 1005, so each test can
// tell which timer index reached it.
int64_t FakePlayTime(int32_t timer) { return 1000 * timer + 5; }
// Writes eight fixed time fields over the struct. The clock test reads 14 at field 4 and 123 at
// field 7 from these.
void FakeTime(SysValueTime* t) {
  const int64_t f[8] = {2026, 12, 6, 12, 14, 35, 59, 123};
  std::memcpy(t->fields, f, sizeof f);
}
// Fake dropped-file source that only answers indices up to 1. Index 1 writes "c:\\drop1.png";
// index 2 returns false, which the folder test expects to read as empty text with an error report.
bool FakeDropped(int64_t index, char* out, uint32_t capacity) {
  if (index > 1) return false;
  std::snprintf(out, capacity, "c:\\drop%d.png", static_cast<int>(index));
  return true;
}
// A non-ASCII path component lets the folder values show both the separator change and the
// Shift-JIS conversion.
std::string FakeGameFolder() { return "/games/\xe3\x81\x82/demo"; }  // "あ" in UTF-8


// Parent folders are created first because paths such as config/user-dirs.dirs sit below folders a
// fresh TempFolder lacks. Binary mode writes the settings block's NUL bytes unchanged.
void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each test starts with the platform up, script data reset, the fake sources installed, zeroed
// input tables, variable slots loaded and error reports cleared.
class SysValue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, PlatformInit("test"));
    ScriptDataReset();
    // Resetting the whole table first leaves every source not set below empty.
    SysValueSources = SysValueSourceTable{};
    SysValueSources.keyState = gState;
    SysValueSources.keyHold = gHold;
    SysValueSources.keyPress = gPress;
    SysValueSources.keyCount = 1024;
    SysValueSources.playTime = FakePlayTime;
    SysValueSources.localTime = FakeTime;
    SysValueSources.droppedFile = FakeDropped;
    SysValueSources.gameFolder = FakeGameFolder;
    std::memset(gHold, 0, sizeof gHold);
    std::memset(gPress, 0, sizeof gPress);
    std::memset(gState, 0, sizeof gState);
    VarModuleInit();
    // The 4242 given here is what operand 124 reads back in the clock test.
    VtBytes slots = VtVariableSlotsBytes(1100, 4242);
    ASSERT_EQ(0, LoadVariableSlotsBytes(slots.data(), slots.size()));
    // The counter tests rely on this: operands offset by 3 reach gHold[40] and gPress[40].
    CommandTable.inputKeyMap[3] = 40;  // script key 3 is input slot 40
    // Reports are cleared last, so nothing posted during setup counts toward a test's
    // ErrorReportCount checks.
    ErrorReportsReset();
  }
  void TearDown() override {
    ScriptDataReset();
    // Clears the sources so the fake functions and static tables are not left installed after the
    // test.
    SysValueSources = SysValueSourceTable{};
    PlatformShutdown();
  }
};

// With the clock fixed at 123456, operand 1 reads the clock at sub-index 0 and play timer 3 at
// sub-index 3 (3005). Time fields 16 and -1 are out of range and read 0.
TEST_F(SysValue, ClockTimersTimeFieldsAndConstants) {
  PlatformTestClockSet(123456);
  EXPECT_EQ(123456, OperandAsInt64(1, 0));
  EXPECT_EQ(3005, OperandAsInt64(1, 3));
  EXPECT_EQ(0, OperandAsInt64(1, 5));
  EXPECT_EQ(1005, OperandAsInt64(111, 0));
  EXPECT_EQ(14, OperandAsInt64(0, 4));
  EXPECT_EQ(123, OperandAsInt64(0, 7));
  EXPECT_EQ(2026, OperandAsInt64(0, 8));  // the start time, taken at init
  EXPECT_EQ(0, OperandAsInt64(0, 16));
  EXPECT_EQ(0, OperandAsInt64(0, -1));
  EXPECT_EQ(999, OperandAsInt64(49, 0));
  EXPECT_EQ(481, OperandAsInt64(108, 0));
  EXPECT_EQ(4242, OperandAsInt64(124, 0));
  EXPECT_DOUBLE_EQ(3.141592653589793, OperandAsDouble(10, 0));
  // Operand 127 with index 65 yields the one-character text for character code 65.
  EXPECT_STREQ("A", OperandAsText(127, 65));
}

TEST_F(SysValue, InputCountersReadAndStoreWithinTheTable) {
  gHold[40] = 7;
  gPress[40] = 3;
  gHold[5] = 11;
  gHold[384 + 36 * 2 + 1] = 21;   // pad 2, axis 1
  gHold[388 + 36 * 1 + 3] = 31;   // device button 35 = pad 1, button 3
  gPress[388 + 36 * 1 + 3] = 32;
  EXPECT_EQ(7, OperandAsInt64(147 + 3, 0));
  EXPECT_EQ(3, OperandAsInt64(281 + 3, 0));
  EXPECT_EQ(40, OperandAsInt64(415 + 3, 0));
  EXPECT_EQ(11, OperandAsInt64(144, 5));
  EXPECT_EQ(21, OperandAsInt64(277, 2));
  EXPECT_EQ(31, OperandAsInt64(280, 35));
  EXPECT_EQ(32, OperandAsInt64(414, 35));
  // Operand 547 yields a table position rather than a count: 388 + 36*1 + 3 = 427 for device
  // button 35. Likewise, 415+3 gave slot 40 for script key 3.
  EXPECT_EQ(388 + 36 + 3, OperandAsInt64(547, 35));
  // Out-of-range indices read 0 and ignore writes.
  for (int64_t i : {int64_t{-1}, int64_t{1024}, int64_t{1} << 40, INT64_MIN}) {
    // The indices cover just below zero, one past the 1024-entry end, a value beyond 32 bits, and
    // INT64_MIN.
    EXPECT_EQ(0, OperandAsInt64(144, i));
    EXPECT_EQ(0, OperandAsInt64(276, i));
    EXPECT_EQ(0, OperandAsInt64(280, i));
    // Refused writes still return 0 rather than -1, and they post no error report, which the end
    // of the test checks.
    EXPECT_EQ(0, SysValueAssignInt(144, i, 0, 5));
    EXPECT_EQ(0, SysValueAssignInt(276, i, 0, 5));
    EXPECT_EQ(0, SysValueAssignInt(414, i, 0, 5));
  }
  EXPECT_EQ(0, OperandAsInt64(144, 0));
  // Summing the whole hold table shows that no out-of-range write of 5 landed anywhere. The total
  // is just the four values set above.
  int64_t sum = 0;
  for (int64_t v : gHold) sum += v;
  EXPECT_EQ(7 + 11 + 21 + 31, sum);

  // A hold counter takes only values that agree with the key.
  gState[40] = 2;  // down
  // With the key down, a negative count is refused and the counter stays 0, while a positive one
  // is stored. With the key up the reverse holds. Press counters take any value.
  ASSERT_EQ(0, SysValueAssignInt(147 + 3, 0, 0, -5));
  EXPECT_EQ(0, gHold[40]);
  ASSERT_EQ(0, SysValueAssignInt(147 + 3, 0, 0, 9));
  EXPECT_EQ(9, gHold[40]);
  gState[40] = 0;  // up
  ASSERT_EQ(0, SysValueAssignInt(147 + 3, 0, 0, 9));
  EXPECT_EQ(0, gHold[40]);
  ASSERT_EQ(0, SysValueAssignInt(147 + 3, 0, 0, -4));
  EXPECT_EQ(-4, gHold[40]);
  ASSERT_EQ(0, SysValueAssignInt(281 + 3, 0, 0, 77));
  EXPECT_EQ(77, gPress[40]);
  EXPECT_EQ(0u, ErrorReportCount());
}

TEST_F(SysValue, StoredValuesAndRefusedStores) {
  // Stores are narrowed per value. 0x1234567890 in 15 reads back its low 32 bits, 0x34567890, and
  // 0x1FF in 118 reads back 0xFF. Value 132 keeps the full INT64_MIN.
  ASSERT_EQ(0, SysValueAssignInt(15, 0, 0, 0x1234567890));
  ASSERT_EQ(0, SysValueAssignInt(118, 0, 0, 0x1FF));
  ASSERT_EQ(0, SysValueAssignInt(132, 0, 0, INT64_MIN));
  EXPECT_EQ(0x34567890, OperandAsInt64(15, 0));
  EXPECT_EQ(0xFF, OperandAsInt64(118, 0));
  EXPECT_EQ(INT64_MIN, OperandAsInt64(132, 0));
  // Refused stores return -1 with code 101150, for integer and text stores alike. Clearing reports
  // between them makes ErrorLastReport show each one on its own.
  EXPECT_EQ(-1, SysValueAssignInt(49, 0, 0, 1));
  EXPECT_EQ(101150u, ErrorLastReport().code);
  ErrorReportsReset();
  EXPECT_EQ(-1, SysValueAssignText(103, 0, "x"));
  EXPECT_EQ(101150u, ErrorLastReport().code);
  ErrorReportsReset();
  EXPECT_EQ(0, SysValueAssignFloat(10, 0, 0, 1.0));  // other double values are left alone
  ASSERT_EQ(0, SysValueAssignText(128, 0, "W0/menu"));
  EXPECT_STREQ("W0/menu", OperandAsText(128, 0));
  EXPECT_EQ(0u, ErrorReportCount());
  // Value 128 set the graphics tree's current path, so it is cleared here before the next test.
  ObjectTrees[kObjectTreeGraphics].currentPath.clear();
}

TEST_F(SysValue, ElementReferencesReadStoreAndCheckTypes) {
  VarRecord* ints = VarRecordFind(1000);
  ints->dimensionCount = 1;
  ints->dimensions[0] = 4;
  ASSERT_EQ(0, VarAllocInt(1000, 0));
  ASSERT_EQ(0, VarAllocFloat(1001, 2.5));
  ASSERT_EQ(0, VarAllocString(1002, "t", 0));
  // Packs the variable number into the high 32 bits and the element into the low bits. For
  // example, ref(1000, 2) = 1000*4294967296 + 2 = 4294967296002.
  auto ref = [](int64_t v, int64_t e) { return (v << 32) + e; };

  ASSERT_EQ(0, SysValueAssignInt(50, ref(1000, 2), 0, 40));
  // The third argument picks the operation: 0 stored 40, then 1 adds 2, giving 42.
  ASSERT_EQ(0, SysValueAssignInt(50, ref(1000, 2), 1, 2));  // +=
  EXPECT_EQ(42, VarIntAt(1000, 2));
  EXPECT_EQ(42, OperandAsInt64(50, ref(1000, 2)));
  EXPECT_EQ(3, OperandAsInt64(50, ref(1001, 0)));  // doubles rounded
  EXPECT_DOUBLE_EQ(2.5, OperandAsDouble(51, ref(1001, 0)));
  EXPECT_STREQ("t", OperandAsText(52, ref(1002, 0)));
  EXPECT_EQ(3, OperandAsInt64(70, ref(1002, 0)));
  ASSERT_EQ(0, SysValueAssignFloat(51, ref(1001, 0), 0, -1.5));
  EXPECT_DOUBLE_EQ(-1.5, VarGetDouble(1001, 0));
  ASSERT_EQ(0, SysValueAssignText(52, ref(1002, 0), "new"));
  EXPECT_STREQ("new", VarStringAt(1002, 0));
  // Missing variables and elements read 0 and ignore writes.
  for (int64_t r : {ref(1000, 9), ref(5, 0), ref(70000, 0), int64_t{-1}}) {
    // The cases are element 9 of a 4-element array, variables 5 and 70000 with no record, and -1.
    // All fail silently, with no report, as the next check confirms.
    EXPECT_EQ(0, OperandAsInt64(50, r));
    EXPECT_EQ(0, SysValueAssignInt(50, r, 0, 1));
  }
  EXPECT_EQ(0u, ErrorReportCount());
  // A type mismatch is an error rather than a silent skip. An integer store into float 1001, or a
  // text store into integer 1000, returns -1 with code 108230.
  EXPECT_EQ(-1, SysValueAssignInt(50, ref(1001, 0), 0, 1));
  EXPECT_EQ(108230u, ErrorLastReport().code);
  ErrorReportsReset();
  EXPECT_EQ(-1, SysValueAssignText(52, ref(1000, 0), "x"));
  EXPECT_EQ(108230u, ErrorLastReport().code);
}

TEST_F(SysValue, FoldersAndDroppedFilesInTheEngineShape) {
  // The game folder comes back with '\' separators, "あ" as Shift-JIS 0x82 0xA0 and a trailing '\'.
  // Value 105 adds "save\" to it.
  EXPECT_STREQ("\\games\\\x82\xa0\\demo\\", OperandAsText(104, 0));
  EXPECT_STREQ("\\games\\\x82\xa0\\demo\\save\\", OperandAsText(105, 0));
  {
    EnvKeep keep({"XDG_DATA_HOME", "XDG_CONFIG_HOME"});
    TempFolder config;
    WriteText(config.Join("user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"/docs/\"\n");
    setenv("XDG_DATA_HOME", "/data/home", 1);
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    // Value 106 follows XDG_DATA_HOME; value 107 follows the XDG_DOCUMENTS_DIR line in
    // user-dirs.dirs under XDG_CONFIG_HOME.
    EXPECT_STREQ("\\data\\home\\", OperandAsText(106, 0));
    EXPECT_STREQ("\\docs\\", OperandAsText(107, 0));
  }
  EXPECT_STREQ("c:\\drop1.png", OperandAsText(14, 1));
  EXPECT_EQ(0u, ErrorReportCount());
  // Index 2 is past what FakeDropped offers, so the read gives "" and reports 107010. Index 1
  // above reported nothing.
  EXPECT_STREQ("", OperandAsText(14, 2));
  EXPECT_EQ(107010u, ErrorLastReport().code);
}

TEST_F(SysValue, CoreTablesAnswerByDefault) {
  // Once the defaults are installed, the values read the engine's own tables instead of the fakes.
  SysValueSources = SysValueSourceTable{};
  SysValueSourcesDefault();
  TestEngineReset();
  EngineRun.KeyHoldCounter[5] = 9;
  EngineRun.KeyState[6] = 2;
  // A KeyState of 2 means down, so the negative count -3 is refused and the counter stays 0.
  ASSERT_EQ(0, SysValueAssignInt(144, 6, 0, -3));  // down: refused
  EXPECT_EQ(0, EngineRun.KeyHoldCounter[6]);
  EXPECT_EQ(9, OperandAsInt64(144, 5));
  EngineProcess.DesktopWidth = 1920;
  EXPECT_EQ(1920, OperandAsInt64(115, 0));
  PlatformTestClockSet(5000);
  EngineGame.PlayTimers[1].start = 4000;
  // Sub-index 2 reads timer 1 as clock minus start, 5000-4000 = 1000. While paused, the end point
  // becomes the pause start, 4500-4000 = 500.
  EXPECT_EQ(1000, OperandAsInt64(1, 2));
  EngineGame.GamePaused = 1;
  EngineGame.PlayPauseStart = 4500;  // frozen while paused
  EXPECT_EQ(500, OperandAsInt64(1, 2));
  EngineGame.GamePaused = 0;
  char name[] = "c:\\x.png";
  char* names[1] = {name};
  {
    // The dropped-file fields are written under EngineLock. They are cleared the same way before
    // the local array goes out of scope.
    std::lock_guard<EngineLockType> lock(EngineLock);
    EngineRun.DroppedFiles = names;
    EngineRun.DroppedFileCount = 1;
  }
  EXPECT_STREQ(name, OperandAsText(14, 0));
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    EngineRun.DroppedFiles = nullptr;
    EngineRun.DroppedFileCount = 0;
  }
  // Restores the fields set above and resets the engine so later tests see defaults.
  EngineProcess.DesktopWidth = 0;
  EngineGame.PlayTimers[1].start = 0;
  TestEngineReset();
}

// Save-folder mode 2 and value 107 both name the documents folder; whatever the user's set-up,
// they must name the same one (the save folder with '/', the value with '\' and Shift-JIS).
TEST_F(SysValue, DocumentsValueNamesTheFolderOfSaveModeTwo) {
  EnvKeep keep({"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"});
  const std::string kSaveTail = "/HALVERN_SaveData/toskald/save/";
  struct Case {
    bool homeSet;
    const char* userDirs;  // null: no user-dirs.dirs
    const char* belowHome;  // value 107 after HOME's own folder text; null: not checked
  } cases[] = {
      // "表" (Shift-JIS 0x95 0x5C): its trail byte must not become a separator in either form.
      {true, "XDG_DOCUMENTS_DIR=\"$HOME/\xE8\xA1\xA8\"\n", "\x95\x5C\\"},
      {true, nullptr, "Documents\\"},
      {false, "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", nullptr},  // home from the password database
  };
  // Each case builds a fresh home, config folder and settings file. Only the environment carries
  // over between cases, and EnvKeep covers it.
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string home = dir.Join("home");
    std::filesystem::create_directories(home);
    if (c.homeSet) setenv("HOME", home.c_str(), 1);
    else unsetenv("HOME");
    setenv("XDG_CONFIG_HOME", dir.Join("config").c_str(), 1);
    if (c.userDirs) WriteText(dir.Join("config/user-dirs.dirs"), c.userDirs);
    std::string block(128, '\0');
    // 128 zero bytes with byte 84 (entry 21 at 4 bytes each) set to 2. When loaded, this selects
    // save-folder mode 2.
    block[21 * 4] = 2;  // entry 21: save-folder mode 2
    WriteText(dir.Join("vtsfs.dat"), block);
    LoadSaveFolderSettingsFrom(dir.Join("vtsfs.dat").c_str());
    ASSERT_EQ(EngineRun.SaveFolderMode, 2);
    std::string save = EngineRun.SaveFolder;
    ASSERT_GT(save.size(), kSaveTail.size());
    ASSERT_EQ(save.substr(save.size() - kSaveTail.size()), kSaveTail);
    // The tail starts with '/', so keeping one extra character leaves the documents folder ending
    // in '/'. The conversion that follows turns it into the form value 107 uses.
    save.resize(save.size() - kSaveTail.size() + 1);  // the documents folder and its '/'
    SjisSlashToBackslash(save.data());
    const std::string value = OperandAsText(107, 0);
    EXPECT_EQ(value, save) << (c.userDirs ? c.userDirs : "no user-dirs.dirs");
    if (c.belowHome) {
      // Where HOME is set, value 107 must also equal HOME's folder text plus the expected rest.
      // This shows the trail byte 0x5C after 0x95 stays a character and does not become a
      // separator.
      EXPECT_EQ(value, SysValueFolderText(home) + c.belowHome);
    }
  }
  // Restores the save-folder globals that LoadSaveFolderSettingsFrom changed.
  EngineRun.SaveFolderMode = 0;
  EngineRun.SaveFolder = "save/";
}

}  // namespace
