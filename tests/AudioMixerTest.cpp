// The mixer of the platform's audio service under the in-process backend: levels by volume and
// pan, frames consumed by frequency, cursors and wrapping writes, formats, and a missing device.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/PlatformAudio.h"
#include "platform/test/PlatformTest.h"
#include "sound/SoundScale.h"
#include "tests/support/TestSupport.h"

namespace {

// Each test gets a fresh engine with the in-process "test" backend and an open device; TearDown
// shuts the platform down before resetting again, so voices and device state never leak into the
// next test.
class AudioMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestEngineReset();
    ASSERT_EQ(PlatformInit("test"), 0);
    ASSERT_EQ(PlatformAudioOpen(), 0);
  }
  void TearDown() override {
    PlatformShutdown();
    TestEngineReset();
  }
};

// A one-second 16-bit voice filled with a constant sample (stereo: both channels).
int32_t ConstantVoice(int32_t channels, int16_t value, int32_t rate = 48000) {
  PlatformAudioFormat f{channels, rate, 16};
  // Bytes for one second of 16-bit audio, e.g. 48000 × 2 channels × 2 bytes = 192000.
  uint32_t bytes = static_cast<uint32_t>(rate * channels * 2);
  int32_t v = PlatformAudioVoiceCreate(f, bytes);
  // Every sample has the same value, so in stereo both channels of each frame carry it.
  std::vector<int16_t> pcm(bytes / 2, value);
  // EXPECT rather than ASSERT, because ASSERT returns from the function and this one must return
  // the id.
  EXPECT_EQ(PlatformAudioVoiceWrite(v, 0, pcm.data(), bytes), 0);
  return v;
}

TEST_F(AudioMixerTest, LevelsFollowVolumeAndPanInCentibels) {
  const int32_t volumes[] = {256, 128, 64};
  const int32_t pans[] = {0, 128, 256, 384, 512};
  for (int32_t vol : volumes) {
    for (int32_t pan : pans) {
      SCOPED_TRACE(testing::Message() << "volume " << vol << " pan " << pan);
      // 16384 / 32768 = 0.5, which is the base level used below.
      int32_t v = ConstantVoice(2, 16384);
      ASSERT_GT(v, 0);
      int32_t cbVol = SoundVolumeToCentibels(vol), cbPan = SoundPanToCentibels(pan);
      PlatformAudioVoiceSetVolume(v, cbVol);
      PlatformAudioVoiceSetPan(v, cbPan);
      PlatformAudioVoicePlay(v, true);
      std::vector<float> out = PlatformTestAudioRender(64);
      // Centibels become linear gain as 10^(cb / 2000); volume 128 gives -1204 cB, so 0.5 ×
      // 10^-0.602 ≈ 0.125.
      double left = 0.5 * std::pow(10.0, cbVol / 2000.0);
      double right = left;
      // Pan only attenuates the opposite channel; the favoured side keeps the full volume level.
      if (cbPan < 0) right *= std::pow(10.0, cbPan / 2000.0);
      if (cbPan > 0) left *= std::pow(10.0, -cbPan / 2000.0);
      // At ±10000 cB the attenuated side counts as silent, e.g. pan 0 gives -10000 and the right
      // channel must be 0.
      if (cbPan <= -10000) right = 0;
      if (cbPan >= 10000) left = 0;
      // Output is interleaved stereo floats, so samples 20 and 21 are the left and right of frame
      // 10.
      EXPECT_NEAR(out[20], left, 1e-4);
      EXPECT_NEAR(out[21], right, 1e-4);
      PlatformAudioVoiceRelease(v);
    }
  }
}

TEST_F(AudioMixerTest, ScalesGiveTheDeviceValues) {
  EXPECT_EQ(SoundVolumeToCentibels(256), 0);
  EXPECT_EQ(SoundVolumeToCentibels(128), -1204);
  EXPECT_EQ(SoundVolumeToCentibels(64), -2408);
  EXPECT_EQ(SoundVolumeToCentibels(0), -10000);
  EXPECT_EQ(SoundVolumeToCentibels(1), -9632);
  EXPECT_EQ(SoundPanToCentibels(0), -10000);
  EXPECT_EQ(SoundPanToCentibels(256), 0);
  EXPECT_EQ(SoundPanToCentibels(512), 10000);
  EXPECT_EQ(SoundPanToCentibels(384), 1204);
  EXPECT_EQ(SoundPanToCentibels(128), -1204);
  // Pans outside 0..512 fall back to centre (0 cB), just as speed 600 below falls back to the base
  // frequency.
  EXPECT_EQ(SoundPanToCentibels(600), 0);
  EXPECT_EQ(SoundPanToCentibels(-1), 0);
  EXPECT_EQ(SoundSpeedToFrequency(44100, 0), 22050);
  EXPECT_EQ(SoundSpeedToFrequency(44100, 512), 66150);
  EXPECT_EQ(SoundSpeedToFrequency(44100, 600), 44100);
  // Speed 384 gives 11025 + 128 × 5512 / 256 = 13781 Hz.
  EXPECT_EQ(SoundSpeedToFrequency(11025, 384), 11025 + 128 * 5512 / 256);
  // Volume 128 is -12.04 dB as a level.
  EXPECT_NEAR(20.0 * std::log10(PlatformAudioGain(SoundVolumeToCentibels(128))), -12.04, 1e-6);
}

TEST_F(AudioMixerTest, SpeedConsumesFramesByFrequency) {
  struct Case {
    int32_t speed;
    uint32_t consumed;  // frames of a 48 kHz voice after 4800 device frames
  };
  // Speed 0 halves and 512 multiplies by 1.5 the 48 kHz base, so 4800 device frames consume 4800 ×
  // frequency / 48000 voice frames.
  const Case cases[] = {{0, 2400}, {256, 4800}, {512, 7200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    int32_t v = ConstantVoice(1, 1000);
    PlatformAudioVoiceSetFrequency(v, SoundSpeedToFrequency(48000, c.speed));
    PlatformAudioVoicePlay(v, true);
    PlatformTestAudioRender(4800);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(PlatformAudioVoiceGetPosition(v, &play, &write), 0);
    // Positions are in bytes; a mono 16-bit frame is 2 bytes.
    EXPECT_EQ(play, c.consumed * 2);
    EXPECT_EQ(write, play);  // the mixer holds no frames ahead of its cursor
    PlatformAudioVoiceRelease(v);
  }
}

TEST_F(AudioMixerTest, LoopingWrapsAndOneShotStops) {
  // 100-frame ring holding a ramp: after 150 frames the looping voice is back at 50.
  PlatformAudioFormat f{1, 48000, 16};
  std::vector<int16_t> ramp(100);
  // Sample i holds i × 100, so a read value shows which ring frame was played.
  for (int i = 0; i < 100; ++i) ramp[i] = static_cast<int16_t>(i * 100);
  // 200 bytes hold 100 mono 16-bit frames.
  int32_t v = PlatformAudioVoiceCreate(f, 200);
  ASSERT_EQ(PlatformAudioVoiceWrite(v, 0, ramp.data(), 200), 0);
  PlatformAudioVoicePlay(v, true);
  std::vector<float> out = PlatformTestAudioRender(150);
  // Output frame 120 comes from ring frame 20 after one wrap, i.e. 2000 / 32768; index 2 × 120 is
  // that frame's left channel.
  EXPECT_NEAR(out[2 * 120], 20 * 100 / 32768.0, 1e-6);
  uint32_t play = 0;
  PlatformAudioVoiceGetPosition(v, &play, nullptr);
  // 150 frames mod 100 leaves frame 50, which is 100 bytes.
  EXPECT_EQ(play, 100u);
  PlatformAudioVoiceStop(v);
  PlatformAudioVoiceSetPosition(v, 0);
  // One-shot from frame 0: after 100 frames the voice stops, so frame 120 of this render is
  // silence.
  PlatformAudioVoicePlay(v, false);
  out = PlatformTestAudioRender(150);
  EXPECT_FALSE(PlatformAudioVoicePlaying(v));
  EXPECT_EQ(out[2 * 120], 0.0f);
}

TEST_F(AudioMixerTest, WriteWrapsAtTheEndOfTheRing) {
  PlatformAudioFormat f{1, 48000, 8};
  int32_t v = PlatformAudioVoiceCreate(f, 10);
  const uint8_t data[4] = {1, 2, 3, 4};
  // Writing 4 bytes at offset 8 of a 10-byte ring wraps: bytes 8 and 9 get 1 and 2, bytes 0 and 1
  // get 3 and 4.
  ASSERT_EQ(PlatformAudioVoiceWrite(v, 8, data, 4), 0);
  uint8_t b = 0;
  PlatformAudioVoiceSetPosition(v, 9);
  // Peek reads at the play position, so position 9 yields 2 and position 1 yields 4.
  PlatformAudioVoicePeek(v, &b, 1);
  EXPECT_EQ(b, 2);
  PlatformAudioVoiceSetPosition(v, 1);
  PlatformAudioVoicePeek(v, &b, 1);
  EXPECT_EQ(b, 4);
  // An offset equal to the ring size and a length larger than the ring are both refused.
  EXPECT_EQ(PlatformAudioVoiceWrite(v, 10, data, 1), -1);
  EXPECT_EQ(PlatformAudioVoiceWrite(v, 0, data, 11), -1);
  // 8-bit samples are unsigned around 128: 255 plays as 127/128.
  const uint8_t loud[10] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  PlatformAudioVoiceWrite(v, 0, loud, 10);
  PlatformAudioVoiceSetPosition(v, 0);
  PlatformAudioVoicePlay(v, true);
  std::vector<float> out = PlatformTestAudioRender(4);
  // The mono voice fills both channels of the second output frame.
  EXPECT_NEAR(out[2], 127 / 128.0, 1e-6);
  EXPECT_NEAR(out[3], 127 / 128.0, 1e-6);
}

TEST_F(AudioMixerTest, BadFormatsAndMissingDeviceAreRefused) {
  EXPECT_EQ(PlatformAudioVoiceCreate({0, 48000, 16}, 4800), -1);
  EXPECT_EQ(PlatformAudioVoiceCreate({3, 48000, 16}, 4800), -1);
  EXPECT_EQ(PlatformAudioVoiceCreate({2, 0, 16}, 4800), -1);
  EXPECT_EQ(PlatformAudioVoiceCreate({2, 48000, 24}, 4800), -1);
  // 3 bytes is not one whole 4-byte stereo 16-bit frame.
  EXPECT_EQ(PlatformAudioVoiceCreate({2, 48000, 16}, 3), -1);
  EXPECT_EQ(PlatformAudioVoiceWrite(999, 0, "x", 1), -1);
  EXPECT_EQ(PlatformAudioVoiceSetVolume(-5, 0), -1);
  PlatformAudioClose();
  // Close first so the next open goes through the forced failure; afterwards voices are refused
  // and rendering yields only silence.
  PlatformTestAudioFailOpen(true);
  EXPECT_EQ(PlatformAudioOpen(), -1);
  EXPECT_EQ(PlatformAudioVoiceCreate({2, 48000, 16}, 4800), -1);
  std::vector<float> out = PlatformTestAudioRender(8);
  for (float s : out) EXPECT_EQ(s, 0.0f);
}

TEST_F(AudioMixerTest, VoicesSumAndAreLimitedOnlyByMemory) {
  int32_t a = ConstantVoice(1, 4096), b = ConstantVoice(1, 8192);
  PlatformAudioVoicePlay(a, true);
  PlatformAudioVoicePlay(b, true);
  std::vector<float> out = PlatformTestAudioRender(2);
  // Two playing voices add: (4096 + 8192) / 32768.
  EXPECT_NEAR(out[0], 12288 / 32768.0, 1e-6);
  PlatformAudioVoiceRelease(a);
  PlatformAudioVoiceRelease(b);
  std::vector<int32_t> ids;
  // 2000 small voices; after sorting, the ids must all be positive and pairwise distinct.
  for (int i = 0; i < 2000; ++i) ids.push_back(PlatformAudioVoiceCreate({1, 8000, 8}, 8));
  std::sort(ids.begin(), ids.end());
  EXPECT_GT(ids.front(), 0);
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  // A released id is given again, and the voice it names is a fresh one.
  PlatformAudioVoiceRelease(ids[700]);
  EXPECT_EQ(PlatformAudioVoiceCreate({1, 8000, 16}, 8), ids[700]);
  EXPECT_FALSE(PlatformAudioVoicePlaying(ids[700]));
}

// SDL's disk driver writes what the device plays into a file; sox measures its peak level (the
// silence before the voice starts does not count).
TEST(AudioDiskCapture, VolumeHalfIsMinus12dB) {
  TestEngineReset();
  // Skips when sox is not found by the shell.
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox missing";
  TempFolder dir;
  auto capture = [&](int32_t volume, const std::string& name) {
    std::string path = dir.Join(name);
    // The SDL environment must be set before PlatformInit("sdl") so the disk driver writes to this
    // capture's file.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    EXPECT_EQ(PlatformInit("sdl"), 0);
    EXPECT_EQ(PlatformAudioOpen(), 0);
    int32_t rate = PlatformAudioDeviceRate();
    PlatformAudioFormat f{1, rate, 16};
    std::vector<int16_t> sine(static_cast<size_t>(rate));
    // One second of a 1 kHz sine at amplitude 16000, at the device's own rate.
    for (int32_t i = 0; i < rate; ++i)
      sine[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * i / rate)));
    int32_t v = PlatformAudioVoiceCreate(f, static_cast<uint32_t>(rate * 2));
    PlatformAudioVoiceWrite(v, 0, sine.data(), static_cast<uint32_t>(rate * 2));
    PlatformAudioVoiceSetVolume(v, SoundVolumeToCentibels(volume));
    PlatformAudioVoicePlay(v, true);
    // Plays for 400 ms; shutdown then closes the device before sox reads the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    PlatformShutdown();
    // The file is read as raw 32-bit float stereo at the device rate; awk prints only the Maximum
    // amplitude value.
    std::string cmd = "sox -t raw -e floating-point -b 32 -c 2 -r " + std::to_string(rate) + " '" +
                      path + "' -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}'";
    FILE* p = popen(cmd.c_str(), "r");
    char line[64] = {};
    if (p) {
      // With no output the line stays empty, atof gives 0, and the ASSERT_GT checks below fail.
      if (!std::fgets(line, sizeof line, p)) line[0] = 0;
      pclose(p);
    }
    return std::atof(line);
  };
  double full = capture(256, "full.raw"), half = capture(128, "half.raw");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
  // Restores the environment so later tests see SDL's dummy driver and no capture file.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_GT(full, 0.05);
  ASSERT_GT(half, 0.0);
  // Halving the volume is -1204 cB, which is 20 × log10(0.25) ≈ -12.04 dB between the two peaks.
  EXPECT_NEAR(20.0 * std::log10(half / full), -12.04, 0.01);
  TestEngineReset();
}

}  // namespace
