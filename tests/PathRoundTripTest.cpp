// Names without a Shift-JIS spelling in the paths the engine builds: the game folder, the home
// and save folders, the folders scripts read, dropped files. Such parts keep their UTF-8 bytes
// inside the engine and come back to the system unchanged; parts with a Shift-JIS spelling are
// converted as always.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "core/Settings.h"
#include "engine/Startup.h"
#include "platform/Platform.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformText.h"
#include "platform/PlatformUser.h"
#include "platform/PlatformVideo.h"
#include "platform/test/PlatformTest.h"
#include "script/SysValue.h"
#include "tests/support/TestSupport.h"

namespace {


TEST(PathText, EveryPathSurvivesTheRoundTripThroughTheEngine) {
  const char* paths[] = {
      "/tmp/caf\xC3\xA9 game/vantir",                                     // café game
      "/home/Ren\xC3\xA9/.local/share/",                                   // René
      "/home/Ren\xC3\x96/game/",                                           // RenÖ: 0x96 ends a part
      "\xC3\x80\xC3\x89\xC3\x8E/x\\y",                                     // ÀÉÎ, both separators
      "/home/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/Ren\xC3\xA9/save",       // ゲーム/René/save
      "/srv/\xE8\xA1\xA8/data",                                            // 表 (trail byte 0x5C)
      "/opt/\xF0\x9F\x8E\xAE play/",                                       // a character beyond the BMP
      "plain/ascii/path.txt",
  };
  for (const char* p : paths) {
    const std::string engine = PlatformUtf8ToCp932(p);
    EXPECT_EQ(engine.find('?'), std::string::npos) << p;
    EXPECT_EQ(PlatformCp932ToUtf8(engine), p) << p;
  }
  // Parts with a Shift-JIS spelling still get it; the rest keeps its bytes.
  EXPECT_EQ(PlatformUtf8ToCp932("\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/Ren\xC3\xA9"),
            "\x83\x51\x81\x5B\x83\x80/Ren\xC3\xA9");
  // Shift-JIS texts read as before: 表 ends in 0x5C, which is no separator there.
  EXPECT_EQ(PlatformCp932ToUtf8("\x95\x5C\\x"), "\xE8\xA1\xA8\\x");
  // Bytes that are neither Shift-JIS nor UTF-8 still reach the person as '?'.
  EXPECT_EQ(PlatformCp932ToUtf8("a\x80z"), "a?z");
}

class PathFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
    cwd = PlatformCurrentFolder();
  }
  void TearDown() override {
    PlatformSetCurrentFolder(cwd.c_str());
    TestEngineReset();
    PlatformShutdown();
  }
  std::string cwd;
};

// A game in "café game", a home folder "René": the game folder is found and writable, the save
// folder and the folders scripts read lead back to the real folders, and a file written through
// an engine name lands in the right folder.
TEST_F(PathFolders, FoldersWithoutAShiftJisSpellingAreFoundAgain) {
  EnvKeep env({"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"});
  TempFolder t;
  const std::string game = t.Join("caf\xC3\xA9 game");
  const std::string home = t.Join("Ren\xC3\xA9");
  std::filesystem::create_directories(game);
  std::filesystem::create_directories(home + "/.local/share/HALVERN_SaveData/toskald/save");
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");

  // The game folder: the engine's own form resolves to the real folder, which is writable.
  const std::string exe = game + "/vantir";
  ASSERT_EQ(ProgramPathsInit(exe.c_str()), 0);
  std::string real;
  ASSERT_EQ(PlatformFileResolve(nullptr, EngineProcess.ExeFolder, &real), 0) << EngineProcess.ExeFolder;
  EXPECT_EQ(real, game);
  std::memcpy(EngineRun.DataFolder, EngineProcess.ExeFolder, sizeof EngineRun.DataFolder);
  MakeTempFileName();
  EXPECT_EQ(EngineProcess.FolderNotWritable, 0);

  // The save folder of mode 1 converts back to the folder below the home folder.
  const std::string save = SaveFolderBuild(1, SettingsXdgDataHome(), SettingsXdgDocuments());
  EXPECT_EQ(PlatformCp932ToUtf8(save), home + "/.local/share/HALVERN_SaveData/toskald/save/");
  // A save written through its engine name lands there.
  std::string target;
  ASSERT_EQ(PlatformFileResolve(nullptr, (save + "data01.sav").c_str(), &target, true), 0);
  std::ofstream(target) << "save";
  EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/HALVERN_SaveData/toskald/save/data01.sav"));

  // The folders scripts read ('\' separators, a final '\') lead back to the real folders.
  for (const std::string& folder : {game, home + "/.local/share", home}) {
    const std::string value = SysValueFolderText(folder);
    std::string back;
    ASSERT_EQ(PlatformFileResolve(nullptr, value.c_str(), &back), 0) << folder;
    EXPECT_EQ(back, folder);
  }

  // A dropped file keeps its name: the engine's form converts back to the file.
  std::ofstream(game + "/\xC3\xA9t\xC3\xA9.txt") << "x";  // été.txt
  const std::string dropped = PlatformUtf8ToCp932(game + "/\xC3\xA9t\xC3\xA9.txt");
  EXPECT_EQ(PlatformCp932ToUtf8(dropped), game + "/\xC3\xA9t\xC3\xA9.txt");
}

}  // namespace
