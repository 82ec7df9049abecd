// The lifetime records: two whole runs of the bundled demo game in one process, from the program
// entry to shutdown, with the engine reset through its lifetime records in between, present the
// same frames. Anything a run leaves behind that the resets miss (a table built once with the
// game's values, a cache, a counter, a window record) shows as a different frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "platform/test/PlatformTest.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr size_t kFramesPerRun = 90;  // a second and a half: the ball crosses, the photo reveals

struct RunRecord {
  uint64_t presentedBefore = 0;  // frames the platform had presented before this run
  std::vector<uint64_t> frameHashes;
  std::vector<int32_t> frameSizes;
};
RunRecord* gRun = nullptr;

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

// Frame pacing sleeps once per frame: each sleep takes the frame presented last, and the run
// asks to quit once it has enough of them.
void RecordFrameOnSleep(uint32_t) {
  if (gRun == nullptr || gRun->frameHashes.size() >= kFramesPerRun) return;
  const PlatformTestFrame& f = PlatformTestLastFrame();
  if (f.count <= gRun->presentedBefore) return;
  gRun->frameHashes.push_back(Fnv1a(f.pixels));
  gRun->frameSizes.push_back(f.width * 10000 + f.height);
  if (gRun->frameHashes.size() == kFramesPerRun) RequestQuit();
}

RunRecord RunDemoOnce(const std::string& exe) {
  RunRecord record;
  record.presentedBefore = PlatformTestLastFrame().count;
  gRun = &record;
  PlatformTestClockSet(100000);
  EngineModulesInstall();
  std::vector<char> a0(exe.begin(), exe.end());
  a0.push_back('\0');
  char* argv[] = {a0.data(), nullptr};
  EXPECT_EQ(WinMain(1, argv), 0);
  gRun = nullptr;
  return record;
}

TEST(EngineLifetime, TwoDemoRunsInOneProcessPresentTheSameFrames) {
  const std::string cwd = PlatformCurrentFolder();
  ASSERT_EQ(PlatformInit("test"), 0);
  PlatformTestSetSleepHook(RecordFrameOnSleep);
  const std::string exe = std::string(VANTIR_BINARY_DIR) + "/demo/vantir";

  TestEngineReset();
  const RunRecord first = RunDemoOnce(exe);
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().text;
  TestEngineReset();
  const RunRecord second = RunDemoOnce(exe);
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().text;

  ASSERT_EQ(first.frameHashes.size(), kFramesPerRun);
  EXPECT_EQ(first.frameSizes.front(), 800 * 10000 + 600);
  // The scene moves: the frames are not all alike.
  EXPECT_NE(first.frameHashes.front(), first.frameHashes.back());
  EXPECT_EQ(first.frameSizes, second.frameSizes);
  for (size_t i = 0; i < kFramesPerRun && i < second.frameHashes.size(); ++i)
    ASSERT_EQ(first.frameHashes[i], second.frameHashes[i]) << "frame " << i;
  EXPECT_EQ(second.frameHashes.size(), kFramesPerRun);

  PlatformTestSetSleepHook(nullptr);
  TestEngineReset();
  PlatformShutdown();
  PlatformSetCurrentFolder(cwd.c_str());
}

}  // namespace
