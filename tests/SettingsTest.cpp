// Settings files (vtcfg.dat, vtsfs.dat): what each entry changes where the engine reads it (pixel
// workers, pixel primitives, scaling, GPU drawing and its device, the window procedure, the frame
// while a movie plays), the files' lengths and defaults, save folders, and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/Cpu.h"
#include "core/CommandLine.h"
#include "core/D3dSetup.h"
#include "core/Error.h"
#include "core/Probe.h"
#include "core/Settings.h"
#include "core/Workers.h"
#include "display/D3d.h"
#include "display/Display.h"
#include "display/Emote.h"
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"
#include "platform/Platform.h"
#include "platform/PlatformGpu.h"
#include "platform/PlatformMessage.h"
#include "platform/test/PlatformGpuTest.h"
#include "platform/test/PlatformTest.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A settings block of `words` little-endian entries, all 0 except the given ones.
Bytes Block(size_t words, std::initializer_list<std::pair<size_t, uint32_t>> set) {
  Bytes b(words * 4, 0);
  for (auto [i, v] : set)
    for (size_t k = 0; k < 4; ++k) b[i * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
  return b;
}

// A whole vtcfg.dat whose entries keep what the engine does without the file (entry 8 = 2: CPU
// drawing with smoothing), with the given entries changed.
Bytes Neutral(std::initializer_list<std::pair<size_t, uint32_t>> changes) {
  Bytes b = Block(32, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {8, 2}, {14, 1}});
  for (auto [i, v] : changes)
    for (size_t k = 0; k < 4; ++k) b[i * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
  return b;
}

// Every test starts and ends with a fresh engine.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
};

TEST_F(Settings, MissingFileKeepsDefaultsAndShortFileReadsZeros) {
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

// Entries that no part of the engine reads yet: the file's value reaches the setting, a value
// outside the entry's list leaves the setting as it was.
TEST_F(Settings, EntriesWithoutAReaderReachTheirSettings) {
  const EngineSettingsRecord& s = EngineSettings;
  struct Case {
    size_t entry;
    uint32_t value;
    std::function<uint32_t()> get;
    uint32_t want;
  } cases[] = {
      {1, 0, [&] { return s.Entry1; }, 0},
      {1, 2, [&] { return s.Entry1; }, 1},
      {5, 1, [&] { return s.Entry5; }, 1},
      {7, 1, [&] { return s.FullScreenScaleMode; }, 2},
      {7, 3, [&] { return s.FullScreenScaleMode; }, 0},
      {7, 4, [&] { return s.FullScreenScaleMode; }, 1},
      {10, 1, [&] { return s.ScriptSwitch; }, 1},
      {13, 1, [&] { return s.TextureFormat * 100 + s.TextureBits; }, 2616},
      {13, 2, [&] { return s.TextureFormat * 100 + s.TextureBits; }, 2132},
      {14, 0, [&] { return s.TextureDither; }, 0},
      {15, 2, [&] { return s.Entry15; }, 2},
      {15, 3, [&] { return s.Entry15; }, 0},
      {22, 1, [&] { return EngineRun.DesktopCompositionOff; }, 1},
      {22, 0x101, [&] { return EngineRun.DesktopCompositionOff; }, 0},  // only the whole word counts
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry << " = " << c.value);
    Bytes b = Block(32, {});
    for (size_t k = 0; k < 4; ++k) b[c.entry * 4 + k] = static_cast<uint8_t>(c.value >> (8 * k));
    WriteFile(dir.Join("vtcfg.dat"), b);
    LoadSettingsFileFrom(dir.Join("vtcfg.dat").c_str());
    EXPECT_EQ(c.get(), c.want);
  }
}

// A real start-up on the test backend with the wiring's own steps for the settings files, the
// pixel primitives, the pixel workers and the GPU device; every other step keeps its stand-in,
// so no game data is needed. The game folder is a fresh temporary folder.
class SettingsStartUp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(PlatformInit("test"), 0); }
  void TearDown() override {
    Stop();
    D3dSetDeviceCreator(nullptr);
    PlatformShutdown();
  }

  // Starts the engine with this vtcfg.dat in the game folder (none: no file).
  void Start(const std::optional<Bytes>& settings) {
    Stop();
    const StartupSteps standIns = StartupStepTable;
    const FrameSteps frameStandIns = FrameStepTable;
    EngineModulesInstall();
    const StartupSteps wired = StartupStepTable;
    StartupStepTable = standIns;
    FrameStepTable = frameStandIns;
    StartupStepTable.loadSettings = wired.loadSettings;
    StartupStepTable.pixelOpsInit = wired.pixelOpsInit;
    StartupStepTable.pixelWorkersStart = wired.pixelWorkersStart;
    StartupStepTable.pixelWorkersStop = wired.pixelWorkersStop;
    StartupStepTable.d3dInit = wired.d3dInit;
    std::filesystem::remove(game.Join("vtcfg.dat"));
    if (settings) WriteFile(game.Join("vtcfg.dat"), *settings);
    EngineProcess.ExeFolderReal = game.path + "/";
    PlatformTestBoxesClear();
    ASSERT_EQ(EngineStartup(), 0);
    started = true;
    main = EngineRun.GameWindowTable[0];
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->hwnd.load(), nullptr);
  }
  // Shuts a started engine down; the engine is fresh afterwards either way.
  void Stop() {
    if (started) EngineShutdown();
    started = false;
    TestEngineReset();
  }
  // A message to the main window, as the system would send it.
  void Send(uint32_t message, uintptr_t wParam, intptr_t lParam = 0) {
    PlatformSendMessage(main->hwnd, message, wParam, lParam);
  }
  // Whether a message box with this text has been shown since the start.
  static bool BoxShown(const std::string& text) {
    for (const PlatformTestBox& b : PlatformTestBoxes())
      if (b.text == text) return true;
    return false;
  }
  // A leaf covering the main window's root: pixels alternating black and white.
  void Checkerboard() {
    ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/pic", false, 0);
    LayerImage* p = LayerImageAttach(n);
    p->width = static_cast<uint32_t>(main->width);
    p->height = static_cast<uint32_t>(main->height);
    p->pixels = PixelBufferAlloc(p->width, p->height);
    for (uint32_t y = 0; y < p->height; ++y)
      for (uint32_t x = 0; x < p->width; ++x) {
        const uint32_t v = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
        std::memcpy(p->pixels + (size_t(y) * p->width + x) * 4, &v, 4);
      }
    LayerDirtyRectPropagate(n);
  }
  static uint64_t FramesPresented() { return PlatformTestLastFrame().count; }

  TempFolder game;
  bool started = false;
  GameWindow* main = nullptr;
};

// "GPU描画が出来ませんでした。CPU描画に移行します。"
const std::string kGpuFailedText =
    "GPU\x95`\x89\xE6\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "BCPU\x95`\x89\xE6\x82\xC9\x88\xDA\x8Ds\x82\xB5\x82\xDC\x82\xB7\x81"
    "B";

// The behaviour flags of each device creation attempt; every attempt makes the device.
std::vector<uint32_t> gDeviceAttempts;
int32_t DeviceCreated(uint32_t adapter, uint32_t flags, const D3dPresentParamsRecord& p) {
  gDeviceAttempts.push_back(flags);
  return D3dDeviceCreate(adapter, flags, p);
}

int gDeviceRebuilds;
void CountDeviceRebuild() { ++gDeviceRebuilds; }

TEST_F(SettingsStartUp, WorkerLimitCapsThePixelWorkers) {
  const int cpus = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 255);
  struct Case {
    const char* what;
    std::optional<Bytes> file;
    int workers;
  } cases[] = {
      {"no file", std::nullopt, std::min(cpus, 4)},
      {"entry 4 = 0: one worker", Neutral({{4, 0}}), 1},
      {"entry 4 = 1 keeps the limit", Neutral({}), std::min(cpus, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.file));
    EXPECT_EQ(PixelWorkerCount(), c.workers);
  }
}

TEST_F(SettingsStartUp, SseSwitchesChooseThePixelPrimitives) {
  CpuFeaturesDetect();
  const uint8_t best = CpuFeatures.sse2 ? 3 : CpuFeatures.sse ? 2 : 1;
  struct Case {
    const char* what;
    std::optional<Bytes> file;
    uint8_t mode;
  } cases[] = {
      {"no file", std::nullopt, best},
      {"both allowed", Neutral({}), best},
      {"neither allowed", Neutral({{2, 0}, {3, 0}}), 1},
      {"SSE only", Neutral({{3, 0}}), uint8_t(CpuFeatures.sse ? 2 : 1)},
      {"SSE2 only", Neutral({{2, 0}}), uint8_t(CpuFeatures.sse2 ? 3 : 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.file));
    EXPECT_EQ(int{PixelOpsMode}, int{c.mode});
    if (c.mode == 1) {
      EXPECT_EQ(PixelOpsIsa, kPixelOpIsaPlain);
    }
  }
}

// The main window shown at 1.5 times its size: smoothing mixes neighbouring pixels, the nearest
// scaler only repeats them.
TEST_F(SettingsStartUp, SmoothScalingSwitchChoosesTheScaler) {
  struct Case {
    const char* what;
    std::optional<Bytes> file;
    bool mixed;
  } cases[] = {
      {"no file", std::nullopt, true},
      {"entry 8 = 2: CPU with smoothing", Neutral({{8, 2}}), true},
      {"entry 8 = 3: CPU without smoothing", Neutral({{8, 3}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.file));
    Checkerboard();
    ASSERT_EQ(PresentedSizeSet(main->width * 3 / 2, main->height * 3 / 2), 0);
    const uint64_t before = FramesPresented();
    FrameUpdate();
    ASSERT_EQ(FramesPresented(), before + 1);
    const PlatformTestFrame& f = PlatformTestLastFrame();
    ASSERT_EQ(f.width, main->width * 3 / 2);
    size_t greys = 0;
    for (size_t i = 0; i < f.pixels.size(); i += 4) greys += f.pixels[i] != 0 && f.pixels[i] != 255;
    EXPECT_EQ(greys > 0, c.mixed) << greys << " mixed pixels";
  }
}

// Entry 7 is the full-screen scaling mode (0 -> 1, 1 -> 2, 2 -> 3, 3 -> 0; 1 without the file). In
// full screen, mode 0 hands the root to the window system to stretch; any other mode scales it
// into the screen buffer first. Entry 2 reaches the same presentation (the vector scaler may
// run) and gives the same bytes either way, so only the scaled size is compared.
TEST_F(SettingsStartUp, ScalingModeDecidesWhoStretchesTheFullScreenPicture) {
  struct Case {
    const char* what;
    std::optional<Bytes> file;
    bool engineScales;
  } cases[] = {
      {"no file", std::nullopt, true},
      {"entry 7 = 0", Neutral({{7, 0}}), true},
      {"entry 7 = 2", Neutral({{7, 2}}), true},
      {"entry 7 = 3: mode 0", Neutral({{7, 3}}), false},
      {"entry 7 = 3, entry 2 = 0", Neutral({{7, 3}, {2, 0}}), false},
      {"entry 7 = 0, entry 2 = 0", Neutral({{7, 0}, {2, 0}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.file));
    Checkerboard();
    EngineRun.FullscreenActive = 1;
    DisplayMode.screenAreaWidth = main->width * 2;
    DisplayMode.screenAreaHeight = main->height * 2;
    ASSERT_EQ(PresentedSizeSet(main->width * 3 / 2, main->height * 3 / 2), 0);
    const uint64_t before = FramesPresented();
    FrameUpdate();
    ASSERT_EQ(FramesPresented(), before + 1);
    const PlatformTestFrame& f = PlatformTestLastFrame();
    EXPECT_EQ(f.width, c.engineScales ? main->width * 3 / 2 : main->width);
    EXPECT_EQ(f.dst.right - f.dst.left, main->width * 3 / 2);  // shown at the presented size
    EngineRun.FullscreenActive = 0;
  }
}

// Entries 8 = 0 and 1 ask for GPU drawing. Without a device the engine says so once and draws
// with the CPU.
// A GPU drawing method gets its device; one that cannot be made falls back to CPU drawing and
// says so. The CPU compositor presents every frame either way.
TEST_F(SettingsStartUp, GpuDrawingGetsADeviceOrFallsBackToTheCpuAndSaysSo) {
  struct Case {
    const char* what;
    std::optional<Bytes> file;
    bool gpu;
    bool deviceFails;
  } cases[] = {
      {"no file", std::nullopt, false, false},
      {"entry 8 = 0", Neutral({{8, 0}}), true, false},
      {"entry 8 = 1", Neutral({{8, 1}}), true, false},
      {"entry 8 = 0, no device", Neutral({{8, 0}}), true, true},
      {"entry 8 = 2", Neutral({{8, 2}}), false, false},
      {"entry 8 = 3", Neutral({{8, 3}}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformTestGpuReset();
    if (c.deviceFails) PlatformTestGpuFail(kGpuStepProbe, 0, -1);
    ASSERT_NO_FATAL_FAILURE(Start(c.file));
    EXPECT_EQ(BoxShown(kGpuFailedText), c.gpu && c.deviceFails);
    EXPECT_EQ(EngineRun.D3dPresentMode, c.gpu && !c.deviceFails ? 1 : 0);
    EXPECT_EQ(PlatformGpuIsOpen(), c.gpu && !c.deviceFails);
    Checkerboard();
    const uint64_t before = FramesPresented();
    FrameUpdate();
    EXPECT_EQ(FramesPresented(), before + 1);  // the CPU compositor draws the frame
  }
}

// A GPU drawing method with the E-mote player library beside the engine: the layer mode's
// device is made without a box, the library gets its device, and the CPU compositor still
// presents the frames.
TEST_F(SettingsStartUp, GpuDrawingWithTheEmoteLibraryGetsTheLayerModeDevice) {
  std::filesystem::copy_file(std::string(VANTIR_BINARY_DIR) + "/tests/emote/full/libvtemote.so",
                             game.Join("libvtemote.so"));
  PlatformTestGpuReset();
  ASSERT_NO_FATAL_FAILURE(Start(Neutral({{8, 0}})));
  EXPECT_TRUE(PlatformTestBoxes().empty());
  EXPECT_EQ(EngineRun.D3dLayerMode, 1);
  EXPECT_EQ(LayerRenderFlags.d3dLayerMode, 1);
  EXPECT_TRUE(PlatformGpuIsOpen());
  EXPECT_NE(EmoteDevice, nullptr);
  Checkerboard();
  const uint64_t before = FramesPresented();
  FrameUpdate();
  EXPECT_EQ(FramesPresented(), before + 1);
}

// Entry 12 skips the device's first attempt, hardware vertex processing.
TEST_F(SettingsStartUp, DeviceCreationSkipsHardwareVertexProcessingWhenAsked) {
  D3dSetDeviceCreator(DeviceCreated);
  struct Case {
    const char* what;
    Bytes file;
    uint32_t firstAttempt;
  } cases[] = {
      {"entry 12 = 0", Neutral({{8, 0}}), kD3dCreateHardware},
      {"entry 12 = 1", Neutral({{8, 0}, {12, 1}}), kD3dCreateMixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gDeviceAttempts.clear();
    ASSERT_NO_FATAL_FAILURE(Start(c.file));
    ASSERT_EQ(gDeviceAttempts.size(), 1u);
    EXPECT_EQ(gDeviceAttempts[0], c.firstAttempt);
    EXPECT_FALSE(BoxShown(kGpuFailedText));
  }
}

// Entry 6 = 0 lets the GPU device follow screen changes: maximising the main window asks for a
// rebuild of the device. With entry 6 = 1, or with CPU drawing, nothing is rebuilt.
TEST_F(SettingsStartUp, ResolutionChangeSwitchRebuildsTheDeviceOnMaximise) {
  D3dSetDeviceCreator(DeviceCreated);
  struct Case {
    const char* what;
    Bytes file;
    int rebuilds;
  } cases[] = {
      {"GPU, entry 6 = 0", Neutral({{8, 0}, {6, 0}}), 1},
      {"GPU, entry 6 = 1", Neutral({{8, 0}, {6, 1}}), 0},
      {"CPU, entry 6 = 0", Neutral({{8, 2}, {6, 0}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.file));
    gDeviceRebuilds = 0;
    WindowHookTable.d3dRebuildRequest = CountDeviceRebuild;
    main->maximizeAllowed = 1;
    Send(WM_SYSCOMMAND, SC_MAXIMIZE);
    EXPECT_EQ(gDeviceRebuilds, c.rebuilds);
  }
}

// Entry 9: a double click on the main window's caption maximises it instead of going to the
// system.
TEST_F(SettingsStartUp, CaptionDoubleClickMaximisesWhenEntry9IsSet) {
  struct Case {
    const char* what;
    std::optional<Bytes> file;
    int maximizeRequest;  // window index + 1, 0 none
  } cases[] = {
      {"no file", std::nullopt, 0},
      {"entry 9 = 0", Neutral({{9, 0}}), 0},
      {"entry 9 = 1", Neutral({{9, 1}}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.file));
    Send(WM_NCLBUTTONDBLCLK, HTCAPTION);
    EXPECT_EQ(int{EngineRun.MaximizeRequest.load()}, c.maximizeRequest);
  }
}

// Entry 0 names the movie player: with the DirectShow-style player (1, also without the file) a
// playing movie holds the screen, with the MCI-style player (0) an open MCI movie does. While a
// movie holds the screen the frame presents nothing.
TEST_F(SettingsStartUp, MovieBackendDecidesWhichMovieHoldsTheScreen) {
  struct Case {
    const char* what;
    std::optional<Bytes> file;
    uint8_t mciOpen, playing;
    bool presented;
  } cases[] = {
      {"no file, playing", std::nullopt, 0, 1, false},
      {"entry 0 = 1, playing", Neutral({{0, 1}}), 0, 1, false},
      {"entry 0 = 1, MCI open", Neutral({{0, 1}}), 1, 0, true},
      {"entry 0 = 0, MCI open", Neutral({{0, 0}}), 1, 0, false},
      {"entry 0 = 0, playing", Neutral({{0, 0}}), 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.file));
    Checkerboard();
    EngineRun.MovieMciOpen = c.mciOpen;
    EngineRun.MoviePlaying = c.playing;
    const uint64_t before = FramesPresented();
    FrameUpdate();
    EXPECT_EQ(FramesPresented() > before, c.presented);
  }
}

TEST_F(Settings, FilesOfAnyLengthAreSafe) {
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

TEST_F(Settings, SaveFolderModes) {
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

TEST_F(Settings, XdgFoldersComeFromTheEnvironment) {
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

class CommandLine : public Settings {};

TEST_F(CommandLine, KeepsEightArgumentsAsShiftJis) {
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

TEST_F(CommandLine, SettingsToolStartsFromTheGameFolderOrIsReported) {
  TempFolder dir;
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
