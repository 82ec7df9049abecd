// Settings files (vtcfg.dat, vtsfs.dat), save folders and the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/Error.h"
#include "core/Probe.h"
#include "core/Settings.h"
#include "engine/Startup.h"
#include "tests/support/TestSupport.h"

namespace {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A settings block of `words` little-endian entries, all 0 except the given ones.
std::vector<uint8_t> Block(size_t words, std::initializer_list<std::pair<size_t, uint32_t>> set) {
  std::vector<uint8_t> b(words * 4, 0);
  for (auto [i, v] : set)
    for (size_t k = 0; k < 4; ++k) b[i * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
  return b;
}

// Every entry set to a value no entry accepts: the settings stay as they were.
std::vector<uint8_t> AllOutOfRange(size_t words) {
  std::vector<uint8_t> b(words * 4);
  for (size_t i = 0; i < b.size(); i += 4) b[i] = 7;
  return b;
}

TEST(Settings, MissingFileKeepsDefaultsAndShortFileReadsZeros) {
  TempFolder dir;
  SettingsDefaultsApply();
  EXPECT_EQ(LoadSettingsFileFrom(dir.Join("vtcfg.dat").c_str()), 0);
  EXPECT_EQ(EngineSettings.MovieBackend, 1);
  EXPECT_EQ(EngineSettings.AllowSse, 1);
  EXPECT_EQ(EngineSettings.AllowSse2, 1);
  EXPECT_EQ(EngineRun.WorkerLimit, 4);
  EXPECT_EQ(EngineRun.RenderMode, 0);
  EXPECT_EQ(EngineRun.SmoothScaling, 1);
  EXPECT_EQ(EngineRun.D3dPresentMode, 0);

  // Start-up reads the files of the game folder.
  WriteFile(dir.Join("vtcfg.dat"), Block(32, {{8, 2}, {2, 0}}));
  WriteFile(dir.Join("vtsfs.dat"), Block(32, {{21, 0}}));
  EngineProcess.ExeFolderReal = dir.path + "/";
  EngineRun.SaveFolderMode = 2;
  SettingsLoadStep();
  EngineProcess.ExeFolderReal.clear();
  EXPECT_EQ(EngineRun.RenderMode, 1);
  EXPECT_EQ(EngineSettings.AllowSse, 0);
  EXPECT_EQ(EngineRun.SaveFolderMode, 0);
  EXPECT_EQ(EngineRun.SaveFolder, "save/");

  // A 40-byte file: entry 8 = 3 (CPU, no smoothing); entries 10..31 read as 0.
  WriteFile(dir.Join("vtcfg.dat"), Block(10, {{0, 1}, {4, 9}, {8, 3}}));
  EXPECT_EQ(LoadSettingsFileFrom(dir.Join("vtcfg.dat").c_str()), 0);
  EXPECT_EQ(EngineRun.RenderMode, 0);
  EXPECT_EQ(EngineRun.SmoothScaling, 0);
  EXPECT_EQ(EngineRun.WorkerLimit, 4);     // 9 keeps the limit
  EXPECT_EQ(EngineSettings.TextureBits, 32);    // entry 13 read as 0
  EXPECT_EQ(EngineRun.FullscreenResolutionChange, 1);  // entry 6 read as 0, inverted
  EXPECT_EQ(EngineSettings.FullScreenScaleMode, 1);         // entry 7 read as 0
}

TEST(Settings, EveryEntryTakesItsValuesAndIgnoresOthers) {
  using Get = std::function<uint32_t()>;
  const EngineSettingsRecord& s = EngineSettings;
  struct Case {
    size_t entry;
    uint32_t value;
    Get get;
    uint32_t want;
  } cases[] = {
      {0, 0, [&] { return s.MovieBackend; }, 0},
      {1, 0, [&] { return s.Entry1; }, 0},
      {2, 0, [&] { return s.AllowSse; }, 0},
      {3, 0, [&] { return s.AllowSse2; }, 0},
      {4, 0, [&] { return EngineRun.WorkerLimit; }, 1},
      {5, 1, [&] { return s.Entry5; }, 1},
      {6, 1, [&] { return EngineRun.FullscreenResolutionChange; }, 0},
      {7, 1, [&] { return s.FullScreenScaleMode; }, 2},
      {7, 2, [&] { return s.FullScreenScaleMode; }, 3},
      {7, 3, [&] { return s.FullScreenScaleMode; }, 0},
      {8, 0, [&] { return uint32_t(EngineRun.RenderMode * 100 + EngineRun.SmoothScaling * 10 + EngineRun.D3dPresentMode); }, 311},
      {8, 1, [&] { return uint32_t(EngineRun.RenderMode * 100 + EngineRun.SmoothScaling * 10 + EngineRun.D3dPresentMode); }, 211},
      {8, 2, [&] { return uint32_t(EngineRun.RenderMode * 100 + EngineRun.SmoothScaling * 10 + EngineRun.D3dPresentMode); }, 110},
      {8, 3, [&] { return uint32_t(EngineRun.RenderMode * 100 + EngineRun.SmoothScaling * 10 + EngineRun.D3dPresentMode); }, 0},
      {9, 1, [&] { return s.CaptionDoubleClickMaximize; }, 1},
      {10, 1, [&] { return s.ScriptSwitch; }, 1},
      {12, 1, [&] { return s.D3dSkipHardwareVertex; }, 1},
      {13, 1, [&] { return s.TextureFormat * 100 + s.TextureBits; }, 2616},
      {14, 0, [&] { return s.TextureDither; }, 0},
      {15, 2, [&] { return s.Entry15; }, 2},
      {22, 1, [&] { return EngineRun.DesktopCompositionOff; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry << " = " << c.value);
    SettingsDefaultsApply();
    std::vector<uint8_t> b = AllOutOfRange(32);
    for (size_t k = 0; k < 4; ++k) b[c.entry * 4 + k] = static_cast<uint8_t>(c.value >> (8 * k));
    SettingsApplyConfig(b.data(), b.size());
    EXPECT_EQ(c.get(), c.want);
  }
  // Out-of-range values (7, and a value whose low byte is in range) change nothing.
  SettingsDefaultsApply();
  std::vector<uint8_t> b = AllOutOfRange(32);
  b[8 * 4 + 1] = 1;  // entry 8 = 0x107
  SettingsApplyConfig(b.data(), b.size());
  EXPECT_EQ(EngineRun.RenderMode, 0);
  EXPECT_EQ(EngineRun.SmoothScaling, 1);
  EXPECT_EQ(EngineSettings.MovieBackend, 1);
  EXPECT_EQ(EngineSettings.FullScreenScaleMode, 1);
  EXPECT_EQ(EngineSettings.TextureFormat, 21u);
  EXPECT_EQ(EngineSettings.D3dMaxTextureWidth, 512);
  EXPECT_EQ(EngineSettings.D3dMaxTextureHeight, 256);
}

TEST(Settings, FilesOfAnyLengthAreSafe) {
  TempFolder dir;
  std::mt19937 rng(1234);
  for (size_t len = 0; len <= 260; len += 1) {
    std::vector<uint8_t> bytes(len);
    for (uint8_t& x : bytes) x = static_cast<uint8_t>(rng());
    WriteFile(dir.Join("vtcfg.dat"), bytes);
    WriteFile(dir.Join("vtsfs.dat"), bytes);
    SettingsDefaultsApply();
    LoadSettingsFileFrom(dir.Join("vtcfg.dat").c_str());
    LoadSaveFolderSettingsFrom(dir.Join("vtsfs.dat").c_str());
    EXPECT_LE(EngineRun.RenderMode, 3);
    EXPECT_LE(EngineRun.SaveFolderMode, 3);
  }
  // Bytes past the 32 entries are never read: entry 8 = 2 at the end of a 200-byte file.
  std::vector<uint8_t> longer = Block(50, {{8, 3}, {40, 2}});
  SettingsDefaultsApply();
  SettingsApplyConfig(longer.data(), 128);
  EXPECT_EQ(EngineRun.RenderMode, 0);
  EXPECT_EQ(EngineRun.SmoothScaling, 0);
}

TEST(Settings, SaveFolderModes) {
  struct Case {
    uint8_t mode;
    std::string want;
  } cases[] = {
      {0, "save/"},
      {1, "/home/a/.local/share/HALVERN_SaveData/toskald/save/"},
      {2, "/home/a/Documents/HALVERN_SaveData/toskald/save/"},
      {3, "/home/a/Documents/My Games/HALVERN_SaveData/toskald/save/"},
      {4, "save/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SaveFolderBuild(c.mode, "/home/a/.local/share", "/home/a/Documents/"), c.want);
  EXPECT_EQ(SaveFolderBuild(2, "", ""), "save/");  // no home folder
  // A UTF-8 folder name becomes Shift-JIS inside the engine.
  EXPECT_EQ(SaveFolderBuild(2, "", "/home/a/\xE6\x96\x87\xE6\x9B\xB8"),
            "/home/a/\x95\xb6\x8f\x91/HALVERN_SaveData/toskald/save/");

  struct FileCase {
    std::vector<uint8_t> bytes;
    uint8_t before, want;
  } files[] = {
      {Block(32, {{21, 3}}), 0, 3},
      {Block(32, {{21, 9}}), 2, 2},   // out of range keeps the mode
      {Block(21, {{20, 3}}), 2, 0},   // entry 21 missing from a short file reads 0
      {{}, 1, 0},                     // an empty file too
  };
  for (const FileCase& f : files)
    EXPECT_EQ(SettingsSaveFolderMode(f.bytes.data(), f.bytes.size(), f.before), f.want);
}

TEST(Settings, XdgFoldersComeFromTheEnvironment) {
  TempFolder dir;
  std::string saved[3];
  const char* names[3] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
  for (int i = 0; i < 3; ++i) saved[i] = std::getenv(names[i]) ? std::getenv(names[i]) : "";
  setenv("HOME", dir.path.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsXdgDataHome(), dir.path + "/.local/share");
  EXPECT_EQ(SettingsXdgDocuments(), dir.path + "/Documents");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(SettingsXdgDataHome(), "/data");
  std::filesystem::create_directories(dir.Join(".config"));
  std::FILE* f = std::fopen(dir.Join(".config/user-dirs.dirs").c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", f);
  std::fclose(f);
  EXPECT_EQ(SettingsXdgDocuments(), dir.path + "/Docs");
  // vtsfs.dat with mode 3 gives the documents folder's "My Games".
  WriteFile(dir.Join("vtsfs.dat"), Block(32, {{21, 3}}));
  LoadSaveFolderSettingsFrom(dir.Join("vtsfs.dat").c_str());
  EXPECT_EQ(EngineRun.SaveFolder, dir.path + "/Docs/My Games/HALVERN_SaveData/toskald/save/");
  for (int i = 0; i < 3; ++i) {
    if (saved[i].empty()) unsetenv(names[i]);
    else setenv(names[i], saved[i].c_str(), 1);
  }
  EngineRun.SaveFolderMode = 0;
}

TEST(CommandLine, KeepsEightArgumentsAsShiftJis) {
  const char* eleven[] = {"/g/vantir", "1", "2", "3", "4", "5", "6", "7", "\xE8\xA1\xA8", "9", "10", "11"};
  CopyCommandLineArgs(12, eleven);
  EXPECT_EQ(EngineArgs.count, 8);
  EXPECT_EQ(EngineArgs.slots[0], "/g/vantir");
  EXPECT_EQ(EngineArgs.slots[7], "7");
  EXPECT_EQ(EngineArgs.slots[8], "\x95\x5C");  // 表 in Shift-JIS
  const char* none[] = {"vantir"};
  CopyCommandLineArgs(1, none);
  EXPECT_EQ(EngineArgs.count, 0);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(EngineArgs.slots[i], "");
  CopyCommandLineArgs(0, nullptr);
  EXPECT_EQ(EngineArgs.count, 0);
}

std::vector<std::vector<std::string>> gStarted;
int RecordStart(const std::vector<std::string>& argv) {
  gStarted.push_back(argv);
  return 0;
}

TEST(CommandLine, SettingsToolStartsFromTheGameFolderOrIsReported) {
  TempFolder dir;
  ErrorReportsReset();
  ProgramStartSetHook(RecordStart);
  // Absent: a message box says so, and start-up still ends.
  testing::internal::CaptureStderr();
  EXPECT_EQ(SettingsToolStartIn(dir.path), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ErrorBoxCount(), 1u);
  EXPECT_TRUE(gStarted.empty());
  // Present: started with "/vtcfg".
  std::string tool = dir.Join("VTSetup");
  std::FILE* f = std::fopen(tool.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("#!/bin/sh\n", f);
  std::fclose(f);
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  EXPECT_EQ(SettingsToolStartIn(dir.path), 0);
  EXPECT_EQ(ErrorBoxCount(), 1u);
  ASSERT_EQ(gStarted.size(), 1u);
  EXPECT_EQ(gStarted[0], (std::vector<std::string>{tool, "/vtcfg"}));
  ProgramStartSetHook(nullptr);
}

}  // namespace
