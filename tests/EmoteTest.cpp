// The E-mote bridge: all entries or none, and the calls of one frame in their order, against the
// test double library built from tests/emote/.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "tests/support/TestSupport.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "display/Emote.h"
#include "platform/Platform.h"
#include "platform/test/PlatformTest.h"

namespace {

const std::string kFull = std::string(VANTIR_BINARY_DIR) + "/tests/emote/full";
const std::string kPartial = std::string(VANTIR_BINARY_DIR) + "/tests/emote/partial";

// The double's own controls, reached through the same loaded library.
struct Double {
  const char* (*log)();
  void (*reset)();
  void (*answers)(uint32_t animating, uint32_t playing);
};

Double Controls() {
  void* lib = dlopen((kFull + "/libvtemote.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  Double d{};
  if (!lib) return d;
  d.log = reinterpret_cast<const char* (*)()>(dlsym(lib, "vtemote_test_log"));
  d.reset = reinterpret_cast<void (*)()>(dlsym(lib, "vtemote_test_reset"));
  d.answers = reinterpret_cast<void (*)(uint32_t, uint32_t)>(dlsym(lib, "vtemote_test_answers"));
  dlclose(lib);  // drops the extra reference only
  return d;
}

class Emote : public ::testing::Test {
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

TEST_F(Emote, MissingOrIncompleteLibraryLeavesEmoteOff) {
  EXPECT_FALSE(EmoteDllLoad("/nonexistent"));
  EXPECT_FALSE(EmoteAvailable);
  EXPECT_FALSE(EmoteDllLoad(kPartial.c_str()));  // lacks the advance entry
  EXPECT_FALSE(EmoteAvailable);
  EXPECT_EQ(EmoteEntries.deviceCreate, nullptr);
  EXPECT_EQ(EmoteAnyAnimating(), 0);
  EXPECT_EQ(FramePace(), 0);  // the pacing's E-mote steps are skipped
}

TEST_F(Emote, OneFrameCallsTheLibraryInOrder) {
  ASSERT_TRUE(EmoteDllLoad(kFull.c_str()));
  Double d = Controls();
  ASSERT_NE(d.log, nullptr);
  d.reset();
  // Device, then one player: 3, 119, 205.
  void* const info[3] = {nullptr, nullptr, nullptr};
  EmoteDevice = EmoteEntries.deviceCreate(info);
  const uint8_t psb[4] = {'P', 'S', 'B', 0};
  EmoteEntries.psbPrepare(psb, 4, nullptr);
  void* player = nullptr;
  EmoteEntries.playerCreate(EmoteDevice, psb, 4, &player);
  ASSERT_NE(player, nullptr);
  EmoteEntries.playerStart(player);
  static int layer;
  EmotePlayerTable[5] = EmotePlayerSlot{&layer, player, 0.0f};
  EXPECT_STREQ(d.log(), "2,3,119,205");
  // Frame 1 (50 ms after the last): nothing to advance yet, the animation queries; frame 2
  // advances by the time frame 1 measured (50 ms = 3 frames at 60 per second).
  d.reset();
  d.answers(0, 0);
  PlatformTestClockAdvance(50);
  FrameUpdate();
  EXPECT_STREQ(d.log(), "255,246:");
  EXPECT_EQ(EngineRun.SceneDirty, 0);
  d.reset();
  d.answers(1, 0);
  FrameUpdate();
  EXPECT_STREQ(d.log(), "254:3.00,255");
  EXPECT_EQ(EngineRun.SceneDirty, 1);
  // A wild elapsed time advances by one frame's 16.666 ms instead.
  PlatformTestClockAdvance(20000);
  FrameUpdate();
  d.reset();
  FrameUpdate();
  EXPECT_EQ(std::string(d.log()).substr(0, 9), "254:1.00,");
  // Shutdown: the player, then the device.
  d.reset();
  EmoteReleaseAll();
  EXPECT_STREQ(d.log(), "236,102");
  EXPECT_EQ(EmotePlayerTable[5].layer, nullptr);
}

}  // namespace
