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
  bool restart = false;          // the run ends with the end-program command's restart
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
  if (gRun->frameHashes.size() == kFramesPerRun) {
    if (gRun->restart) EngineProcess.RestartRequested = 1;
    RequestQuit();
  }
}

RunRecord RunDemoOnce(const std::string& exe, bool restart = false) {
  RunRecord record;
  record.restart = restart;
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

// The restart command ends the demo and starts the same executable path again once every lock is
// released; the new start (a fresh process: the engine reset whole) runs the demo again from its
// beginning.
TEST(EngineLifetime, RestartStartsTheDemoAgain) {
  const std::string cwd = PlatformCurrentFolder();
  ASSERT_EQ(PlatformInit("test"), 0);
  PlatformTestSetSleepHook(RecordFrameOnSleep);
  const std::string exe = std::string(VANTIR_BINARY_DIR) + "/demo/vantir";

  TestEngineReset();
  PlatformTestSpawnsClear();
  const RunRecord first = RunDemoOnce(exe, true);
  ASSERT_EQ(PlatformTestSpawns().size(), 1u);
  const PlatformTestSpawn spawn = PlatformTestSpawns()[0];
  EXPECT_TRUE(spawn.exec);
  EXPECT_EQ(spawn.argv, std::vector<std::string>{exe});
  EXPECT_EQ(spawn.mutexesHeld, 0u);
  EXPECT_TRUE(PlatformTestMutexesHeld().empty());

  TestEngineReset();
  const RunRecord second = RunDemoOnce(spawn.argv[0]);
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().text;
  EXPECT_EQ(PlatformTestSpawns().size(), 1u);  // no further restart
  ASSERT_EQ(second.frameHashes.size(), kFramesPerRun);
  EXPECT_EQ(first.frameHashes, second.frameHashes);

  PlatformTestSetSleepHook(nullptr);
  TestEngineReset();
  PlatformShutdown();
  PlatformSetCurrentFolder(cwd.c_str());
}

}  // namespace
