// System probes, random numbers, resampling kernels, the Direct3D set-up chain, the system
// report and the timer resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/Cpu.h"
#include "core/D3dSetup.h"
#include "graphics/Lanczos.h"
#include "core/Error.h"
#include "core/Probe.h"
#include "base/Random.h"
#include "core/Settings.h"
#include "engine/Startup.h"
#include "core/SysInfo.h"
#include "core/Timer.h"
#include "engine/Window.h"
#include "graphics/Lanczos.h"
#include "tests/support/TestSupport.h"

namespace {

// Each draw from the engine's generator is compared with std::mt19937 seeded alike. The first
// check pins 3499211612, the well-known first output of std::mt19937 for its default seed 5489, so
// a mismatch there points at seeding rather than at later draws.
TEST(Random, MatchesTheReferenceGenerator) {
  RandomSeed(5489);
  EXPECT_EQ(MtGenrandInt32(), 3499211612u);
  // Seeds 0 and 0xFFFFFFFF cover both ends of the 32-bit range. 2000 draws pass the 624-word state
  // more than three times (2000 / 624 ≈ 3.2), so the regeneration of the state is compared as
  // well.
  for (uint32_t seed : {5489u, 0u, 0xFFFFFFFFu, 19650218u}) {
    RandomSeed(seed);
    std::mt19937 ref(seed);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(MtGenrandInt32(), ref()) << seed << " draw " << i;
  }
  // A draw before any seed uses the default seed.
  RandomGenerator.index = 625;
  // With index at 625, one past the 624-word state, the next draw must behave as an unseeded
  // generator and match a default-constructed std::mt19937.
  std::mt19937 ref;
  EXPECT_EQ(MtGenrandInt32(), ref());
}

TEST(Probe, KernelsAndVersions) {
  // The expected values use pi rounded to float and then widened, and the comparisons are exact,
  // so Sinc must use that same rounded constant to pass.
  const double pi = static_cast<double>(3.1415927f);
  EXPECT_EQ(Sinc(0.0), 1.0);
  EXPECT_EQ(Sinc(0.5), std::sin(pi * 0.5) / (pi * 0.5));
  // Lanczos2 is zero at |x| = 2 and beyond it (-2.5), and 1 at the centre.
  EXPECT_EQ(Lanczos2(2.0), 0.0);
  EXPECT_EQ(Lanczos2(-2.5), 0.0);
  EXPECT_EQ(Lanczos2(0.0), 1.0);

  // Each of the four parts takes 16 bits, from high to low: 9 becomes 0x0009, 0 becomes 0x0000,
  // 904 becomes 0x0388 and the last 0 becomes 0x0000.
  EXPECT_EQ(VersionPack64(9, 0, 904, 0), 0x0009000003880000ull);
  struct Case {
    uint64_t a, b;
    int32_t want;
  } cases[] = {
      {VersionPack64(4, 9, 0, 904), VersionPack64(4, 9, 0, 904), 0},
      {VersionPack64(4, 8, 0, 0), VersionPack64(4, 9, 0, 0), -1},
      {VersionPack64(5, 0, 0, 0), VersionPack64(4, 65535, 65535, 65535), 1},
      {VersionPack64(4, 9, 1, 0), VersionPack64(4, 9, 0, 65535), 1},
      {VersionPack64(65535, 0, 0, 0), VersionPack64(1, 0, 0, 0), 1},  // unsigned halves
  };
  // The comparison gives -1, 0 or 1, and the higher part decides first. In the last case, major
  // 65535 sets the top bit, so the comparison must treat the packed values as unsigned.
  for (const Case& c : cases) EXPECT_EQ(Version64Compare(c.a, c.b), c.want);

  uint64_t v = 1;
  // A null path or a null output is an invalid argument. A file without version data, /bin/sh,
  // gives the general failure code.
  EXPECT_EQ(FileVersionGet(nullptr, &v), kResultInvalidArg);
  EXPECT_EQ(FileVersionGet("/bin/sh", nullptr), kResultInvalidArg);
  EXPECT_EQ(FileVersionGet("/bin/sh", &v), kResultFail);
  uint32_t major = 9, minor = 9;
  char letter = 'x';
  // Here the probe fails with a negative result and sets the major version, which started at 9, to
  // 0.
  EXPECT_LT(DxVersionProbe(&major, &minor, &letter), 0);
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(IsWindowsNt(), 1);
}

// Collects each line the debug log sink receives, so tests can check how many lines there are and
// what they say.
std::vector<std::string> gLog;
void RecordLog(const char* line) { gLog.push_back(line); }
std::vector<uint32_t> gAttempts;
uint32_t gSucceedWith = 0;
// Records the flags of each attempt and succeeds only when they equal gSucceedWith, so a
// gSucceedWith that matches no attempt makes every attempt fail.
int32_t FakeCreate(uint32_t adapter, uint32_t flags, const D3dPresentParamsRecord& p) {
  gAttempts.push_back(flags);
  EXPECT_EQ(p.backBufferWidth, 800u);
  return flags == gSucceedWith ? 0 : -1;
}

// "[DX]ハードウェアの２番目に理想の状態で初期化成功しました。"
const std::string kMixedOk =
    "[DX]\x83n\x81[\x83h\x83"
    "E\x83"
    "F\x83"
    "A\x82\xcc\x82Q\x94\xd4\x96\xda\x82\xc9\x97\x9d\x91z\x82\xcc\x8f\xf3\x91\xd4\x82\xc5\x8f\x89"
    "\x8a\xfa\x89\xbb\x90\xac\x8c\xf7\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";
// "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。"
const std::string kFailedBox =
    "[Direct3D\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[]Direct3D\x82\xcc\x8f\x89\x8a\xfa\x89\xbb"
    "\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";

TEST(D3dSetup, PresentParametersAndFallbackChain) {
  D3dPresentParamsInit(800, 600);
  EXPECT_EQ(D3dPresentParams.backBufferHeight, 600u);
  EXPECT_EQ(D3dPresentParams.backBufferFormat, 21u);
  EXPECT_EQ(D3dPresentParams.swapEffect, 3u);
  EXPECT_EQ(D3dPresentParams.windowed, 1);
  EXPECT_EQ(D3dPresentParams.presentationInterval, 0x80000000u);

  DebugLogSetSink(RecordLog);
  D3dSetDeviceCreator(FakeCreate);
  // Each row expects the exact attempts in order. The chain stops at the first success, and
  // skipping hardware drops only the first attempt.
  struct Case {
    uint8_t skipHardware;
    uint32_t succeed;
    std::vector<uint32_t> attempts;
    int32_t result;
  } cases[] = {
      {0, kD3dCreateHardware, {0x46}, 0},
      {0, kD3dCreateMixed, {0x46, 0x86}, 0},
      {1, kD3dCreateMixed, {0x86}, 0},
      {0, kD3dCreateSoftware, {0x46, 0x86, 0x26}, 0},
      {1, 0, {0x86, 0x26}, -1},
  };
  for (const Case& c : cases) {
    gAttempts.clear();
    gLog.clear();
    ErrorReportsReset();
    EngineSettings.D3dSkipHardwareVertex = c.skipHardware;
    gSucceedWith = c.succeed;
    // Set again each round because a failed chain clears it, as the last check of the loop shows.
    D3dObjectPresent = 1;
    // Captured so the chain's failure output stays out of the test log; the text is discarded.
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3dCreateDeviceWithFallback(0), c.result);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gAttempts, c.attempts);
    // One line per outcome; a skipped hardware attempt is logged as failed.
    EXPECT_EQ(gLog.size(), c.attempts.size() + c.skipHardware);
    // Reports are reset each round, so only a failed chain shows an error box, and only one.
    EXPECT_EQ(ErrorBoxCount(), c.result ? 1u : 0u);
    EXPECT_EQ(D3dObjectPresent, c.result ? 0 : 1);
  }
  // The last row failed, so the last box holds the failure message.
  EXPECT_EQ(ErrorLastBox().text, kFailedBox);
  gLog.clear();
  EngineSettings.D3dSkipHardwareVertex = 1;
  gSucceedWith = kD3dCreateMixed;
  D3dCreateDeviceWithFallback(0);
  // The first of the two lines is the skipped hardware attempt, logged as failed; the second is
  // the success line.
  ASSERT_EQ(gLog.size(), 2u);
  EXPECT_EQ(gLog[1], kMixedOk);
  // Without the stand-in device every attempt fails.
  D3dSetDeviceCreator(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(D3dCreateDeviceWithFallback(0), -1);
  testing::internal::GetCapturedStderr();
  DebugLogSetSink(nullptr);
  // Restores the default settings so that the skip flag does not carry over into later tests.
  EngineSettings = EngineSettingsRecord{};
}

TEST(D3dSetup, DeviceSetUpUsesWindowZeroAndReportsFailureAsFallback) {
  // D3dDeviceSetUp takes the back buffer size from window 0, so the window objects must exist
  // before it runs.
  ASSERT_EQ(WindowObjectsCreate(), 0);
  EngineRun.GameWindowTable[0]->width = 800;
  EngineRun.GameWindowTable[0]->height = 600;
  D3dSetDeviceCreator(FakeCreate);
  gSucceedWith = kD3dCreateSoftware;
  EXPECT_EQ(D3dDeviceSetUp(), 0);
  EXPECT_EQ(D3dPresentParams.backBufferHeight, 600u);
  // Until the stand-in device exists, creation fails and start-up falls back to CPU drawing.
  D3dSetDeviceCreator(nullptr);
  ErrorReportsReset();
  testing::internal::CaptureStderr();
  // A failed set-up returns 1, not a negative code.
  EXPECT_EQ(D3dDeviceSetUp(), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ErrorLastBox().text, kFailedBox);
  TestEngineReset();
}

// Runs in a temporary folder that already holds an info.txt, and checks that the report goes to
// the log sink and that the file stays.
TEST(SysInfo, ReportGoesToTheLogAndKeepsInfoTxt) {
  TempFolder dir;
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  std::FILE* f = std::fopen("info.txt", "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  gLog.clear();
  DebugLogSetSink(RecordLog);
  // Fills CpuFeatures before the report, so the SSE2 line can be compared with the detected value.
  CpuFeaturesDetect();
  TestEngineReset();
  EngineProcess.DesktopWidth = 1920;
  EngineProcess.DesktopHeight = 1080;
  EngineProcess.DesktopBits = 32;
  EngineProcess.DesktopRefresh = 60;
  EngineProcess.OsCode = 255;
  WriteSystemReport();
  DebugLogSetSink(nullptr);
  EXPECT_TRUE(std::filesystem::exists("info.txt"));
  std::filesystem::current_path(before);
  ASSERT_GE(gLog.size(), 13u);
  EXPECT_EQ(gLog[0], "OS_VER = 255");
  EXPECT_EQ(gLog[4], "CPU_SSE2 = " + std::to_string(CpuFeatures.sse2));
  EXPECT_EQ(gLog[7], "DirectX_VER = 0");
  EXPECT_EQ(gLog[10], "SCREEN = 1920 x 1080 x 32 bit (60Hz)");
  EXPECT_EQ(gLog.back(), "\x83" "f\x83" "B\x83X\x83v\x83\x8c\x83" "C\x83\x82\x81[\x83h\x8e\xe6\x93\xbe\x8a\xae\x97\xb9");
  // Without a sink the log discards its lines.
  WriteSystemReport();
  TestEngineReset();

  struct Case {
    uint32_t mask;
    const char* want;
  } cases[] = {{0xFFF, "44.1kHz(16-bit)"}, {0x100, "44.1kHz(8-bit)"}, {0x80, "22.05kHz(16-bit)"},
               {0x10, "22.05kHz,(8-bit)"}, {0x4, "11.025kHz(16-bit)"}, {0x1, "11.025kHz(8-bit)"},
               {0, "Disable"},             {0xFFFFF000u, "Disable"}};
  // As the rows show, 0xFFF gives the highest format, while a mask with no bit in the low twelve
  // (0 or 0xFFFFF000) gives Disable.
  for (const Case& c : cases) EXPECT_STREQ(SoundFormatName(c.mask), c.want);
}

// Init begins the minimum period, 1. Each end sets the active period to 0, and a second end leaves
// it at 0.
TEST(Timer, ResolutionIsBegunAndEndedInPairs) {
  TimerResolutionInit();
  EXPECT_EQ(TimerCaps.periodMin, 1u);
  EXPECT_GE(TimerCaps.periodMax, TimerCaps.periodMin);
  EXPECT_EQ(TimerCaps.periodActive, TimerCaps.periodMin);
  TimerPeriodEnd();
  EXPECT_EQ(TimerCaps.periodActive, 0u);
  TimerPeriodEnd();
  EXPECT_EQ(TimerCaps.periodActive, 0u);
}

}  // namespace
