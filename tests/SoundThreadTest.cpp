// The sound thread's duties under deterministic stepping: the command ring, fades, loops,
// positions, refills, muting while inactive, stops, the full ring and the error exit. The
// platform's test backend renders the mix on demand and its clock moves only when told.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "core/ObjectTree.h"
#include "platform/Platform.h"
#include "platform/PlatformAudio.h"
#include "platform/test/PlatformTest.h"
#include "sound/Sound.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/WriterBytes.h"

namespace {


// 8000 Hz 16-bit mono WAV of `ms` milliseconds at one sample value.
std::vector<uint8_t> ConstantWave(int32_t ms, int16_t value) {
  // 8 frames per millisecond at 2 bytes each, so 1000 ms gives 16000 bytes; multiplying before
  // dividing keeps any whole `ms` exact.
  uint32_t bytes = static_cast<uint32_t>(8000 * ms / 1000 * 2);
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
  // The RIFF size counts all that follows this field: "WAVE" (4), the fmt chunk with its header
  // (24), the data header (8) and the samples, hence 36 + bytes.
  WriterAppendU32(&f, 36 + bytes);
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // fmt chunk: 16 bytes of PCM (format 1), one channel, 8000 Hz, 16000 bytes per second (8000 ×
  // 2), 2-byte blocks, 16 bits.
  WriterAppendU32(&f, 16);
  WriterAppendU16(&f, 1);
  WriterAppendU16(&f, 1);
  WriterAppendU32(&f, 8000);
  WriterAppendU32(&f, 16000);
  WriterAppendU16(&f, 2);
  WriterAppendU16(&f, 16);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  WriterAppendU32(&f, bytes);
  // Each sample is stored as the value's 16-bit pattern; 16384 is half of full scale, so a
  // full-volume mix renders 0.5.
  for (uint32_t i = 0; i < bytes / 2; ++i) WriterAppendU16(&f, static_cast<uint16_t>(value));
  return f;
}

class SoundThreadTest : public ::testing::Test {
 protected:
  // The platform must be up with its rate set before the sound module installs and initialises.
  void SetUp() override {
    TestEngineReset();
    ASSERT_EQ(PlatformInit("test"), 0);
    PlatformTestAudioSetRate(8000);  // the voices' own rate: one device frame per file frame
    SoundModuleInstall();
    ASSERT_EQ(SoundInit(), 1);
    // Builds the tree without the ROOT object, which RootPlaysSilenceAtVolumeTwo makes with true.
    ASSERT_EQ(SoundTreeCreateRoot(false), 0);
    wave = ConstantWave(1000, 16384);
    // The record points into `wave`, so the table must be emptied before the fixture and its
    // vector go; TearDown does that first.
    fileRecord = MemFileRecord{"tone.wav", static_cast<uint32_t>(wave.size()), wave.data()};
    fileList[0] = &fileRecord;
    MemFileTable.count = 1;
    MemFileTable.records = fileList;
  }
  void TearDown() override {
    MemFileTable.count = 0;
    MemFileTable.records = nullptr;
    SoundModuleReset();
    PlatformShutdown();
    TestEngineReset();
  }

  ObjectNode* NewObject(const char* name) {
    // Each object is a child of the sound tree's root with a fresh sound record, the shape
    // SoundRecordOf reads.
    ObjectNode* node = ObjectNodeCreate(ObjectTrees[kObjectTreeSound].root, name, false, 1);
    node->recordKind = kObjectRecordSound;
    node->record = SoundRecordNew();
    return node;
  }

  // The tree holds nothing but the group "S0" that it starts with.
  static bool OnlySystemGroupLeft() {
    ObjectNode* first = ObjectTrees[kObjectTreeSound].root->firstChild;
    return first && std::strcmp(first->name, "S0") == 0 && !first->nextSibling &&
           !first->firstChild;
  }

  // Plays `ms` milliseconds: the mix rendered in 10 ms steps, the clock moved, one cycle each.
  float Run(int32_t ms) {
    float last = 0;
    // A duration that is not a multiple of 10 rounds up to the next step; the returned level is
    // the first sample rendered before the last cycle.
    for (int32_t t = 0; t < ms; t += 10) {
      // 80 frames at 8000 Hz is exactly one 10 ms step.
      std::vector<float> out = PlatformTestAudioRender(80);
      last = out[0];
      PlatformTestClockAdvance(10);
      EXPECT_EQ(SoundCycle(), 0);
    }
    return last;
  }

  std::vector<uint8_t> wave;
  MemFileRecord fileRecord{};
  MemFileRecord* fileList[1] = {};
};

TEST_F(SoundThreadTest, LoadPlayFadeInAndStop) {
  ObjectNode* node = NewObject("a");
  SoundRecord* r = SoundRecordOf(node);
  // Nothing happens until a cycle drains the ring, which takes both commands in one go.
  SoundQueuePush(node, 1, "tone.wav", 0, false);
  SoundQueuePush(node, 2, nullptr, 100, false);
  EXPECT_EQ(SoundQueuePending(), 2);
  ASSERT_EQ(SoundCycle(), 0);
  EXPECT_EQ(SoundQueuePending(), 0);
  EXPECT_EQ(r->state, kSoundStarting);
  EXPECT_EQ(r->stream.lengthMs, 1000);
  // With no loop end set, it defaults to the full length.
  EXPECT_EQ(r->stream.loopEnd, 1000);
  // Fade of 100 ms to 256: rate 2621 per 1024 per ms.
  struct Step {
    uint32_t advance;
    int32_t volume;
  };
  // Worked: 25×2621/1024 = 63.99 → 63; 50 ms → 127.98 → 127; 100 ms → 255.96 → 255; one more ms
  // passes 256 and is clamped there, which also ends the start.
  const Step steps[] = {{25, 63}, {25, 127}, {50, 255}, {1, 256}};
  for (const Step& s : steps) {
    PlatformTestClockAdvance(s.advance);
    ASSERT_EQ(SoundCycle(), 0);
    EXPECT_EQ(r->volume, s.volume);
  }
  EXPECT_EQ(r->state, kSoundPlaying);
  std::vector<float> out = PlatformTestAudioRender(8);
  EXPECT_NEAR(out[4], 0.5f, 1e-4);
  // Command 14 stops at once: no fade, and the voice is released in the same cycle.
  SoundQueuePush(node, 14, nullptr, 0, false);
  ASSERT_EQ(SoundCycle(), 0);
  EXPECT_EQ(r->state, kSoundIdle);
  EXPECT_EQ(r->voice, 0);
  out = PlatformTestAudioRender(8);
  EXPECT_EQ(out[4], 0.0f);
}

TEST_F(SoundThreadTest, FadeOutStopsAndResetsTheVolume) {
  ObjectNode* node = NewObject("a");
  SoundRecord* r = SoundRecordOf(node);
  SoundQueuePush(node, 1, "tone.wav", 0, false);
  SoundQueuePush(node, 2, nullptr, 0, false);
  Run(20);
  EXPECT_EQ(r->state, kSoundPlaying);
  EXPECT_EQ(r->volume, 256);
  SoundQueuePush(node, 4, nullptr, 200, false);
  // The first of the ten cycles takes the command and starts the fade, so nine steps of it pass:
  // 1310 is 256×1024/200 truncated, and 256 − 117900/1024 = 256 − 115 = 141.
  Run(100);
  EXPECT_EQ(r->state, kSoundStopping);
  EXPECT_EQ(r->volume, 256 - 90 * 1310 / 1024);  // 90 ms into the fade
  Run(120);
  EXPECT_EQ(r->state, kSoundIdle);
  // Once stopped, the volume returns to full, ready for the next play.
  EXPECT_EQ(r->volume, 256);
  EXPECT_EQ(r->voice, 0);
}

TEST_F(SoundThreadTest, LoopCountEndsThePlayAndPositionsFollowTheCursor) {
  ObjectNode* node = NewObject("a");
  SoundRecord* r = SoundRecordOf(node);
  SoundQueuePush(node, 1, "tone.wav", 0, false);
  ASSERT_EQ(SoundCycle(), 0);
  {
    // The loop count is written under the engine lock, as any other writer of a record must.
    std::lock_guard<EngineLockType> lock(EngineLock);
    r->loopCount = 2;
  }
  SoundQueuePush(node, 10, nullptr, 200, false);  // loop start 200 ms
  SoundQueuePush(node, 2, nullptr, 0, false);
  // The first cycle starts play, so 49 steps have advanced the cursor: 0.49 s × 16000 bytes; the
  // tolerance of 400 bytes is 25 ms.
  float level = Run(500);
  EXPECT_NEAR(level, 0.5f, 1e-3);
  EXPECT_EQ(r->loopsDone, 0);
  EXPECT_NEAR(static_cast<double>(r->bytesPlayed), 16000 * 0.49, 400);
  // 1090 ms played: 1000 to the loop end, then 90 from 200 ms, so the cursor is at 290 ms.
  Run(600);  // past the loop end: back at 200 ms
  EXPECT_EQ(r->loopsDone, 1);
  EXPECT_EQ(r->state, kSoundPlaying);
  EXPECT_NEAR(static_cast<double>(r->bytesPlayed), 16000 * 0.29, 400);
  // The second pass, 200 to 1000 ms, ends within these 800 ms; the count and cursor are cleared
  // with the stop.
  Run(800);  // the second pass ends: loop count reached
  EXPECT_EQ(r->state, kSoundIdle);
  EXPECT_EQ(r->loopCount, 0);
  EXPECT_EQ(r->bytesPlayed, 0);
}

TEST_F(SoundThreadTest, RefillsKeepAnEndlessSoundPlaying) {
  ObjectNode* node = NewObject("a");
  SoundRecord* r = SoundRecordOf(node);
  SoundQueuePush(node, 1, "tone.wav", 0, false);
  SoundQueuePush(node, 2, nullptr, 0, false);
  for (int i = 0; i < 5; ++i) {
    // The level is checked after every 700 ms across 3500 ms of a 1000 ms file, so a gap at any
    // wrap would show.
    float level = Run(700);
    EXPECT_NEAR(level, 0.5f, 1e-3) << i;
  }
  EXPECT_EQ(r->state, kSoundPlaying);
  EXPECT_GE(r->loopsDone, 2);
}

TEST_F(SoundThreadTest, InactiveWindowMutesAndResumesWhereItWas) {
  ObjectNode* node = NewObject("a");
  SoundRecord* r = SoundRecordOf(node);
  SoundQueuePush(node, 1, "tone.wav", 0, false);
  SoundQueuePush(node, 2, nullptr, 0, false);
  Run(300);
  // With background play off and no focused window, the next cycle suspends: it notes the time and
  // releases the voice.
  EngineRun.BackgroundPlay = 0;
  EngineRun.FocusWindowIndex.store(-1);
  Run(10);
  EXPECT_NE(r->suspendTime, 0u);
  EXPECT_EQ(r->voice, 0);
  int64_t at = r->bytesPlayed;
  Run(500);
  // While suspended the cursor does not move.
  EXPECT_EQ(r->bytesPlayed, at);
  // Focus back: the next cycle restores the voice; of the 50 ms, the last 40 are played on from
  // `at`.
  EngineRun.FocusWindowIndex.store(0);
  float level = Run(50);
  EXPECT_EQ(r->suspendTime, 0u);
  EXPECT_NE(r->voice, 0);
  EXPECT_NEAR(level, 0.5f, 1e-3);
  EXPECT_NEAR(static_cast<double>(r->bytesPlayed), static_cast<double>(at) + 16000 * 0.04, 400);
}

TEST_F(SoundThreadTest, SetupOnAPlayingObjectTakesTwoCycles) {
  ObjectNode* node = NewObject("a");
  SoundRecord* r = SoundRecordOf(node);
  SoundQueuePush(node, 1, "tone.wav", 0, false);
  SoundQueuePush(node, 2, nullptr, 0, false);
  Run(20);
  // A load on a playing object: the first cycle only stops and releases it, leaving the command in
  // the ring for the next cycle.
  SoundQueuePush(node, 1, "tone.wav", 0, false);
  ASSERT_EQ(SoundCycle(), 0);
  EXPECT_EQ(r->state, kSoundIdle);
  EXPECT_EQ(SoundQueuePending(), 1);
  ASSERT_EQ(SoundCycle(), 0);
  EXPECT_EQ(r->state, kSoundLoaded);
  EXPECT_EQ(SoundQueuePending(), 0);
}

TEST_F(SoundThreadTest, AFullRingDropsTheCommand) {
  ObjectNode* node = NewObject("a");
  // The ring takes kSoundQueueSize − 1 commands; the next push finds it full.
  for (int i = 0; i < kSoundQueueSize - 1; ++i)
    ASSERT_EQ(SoundQueuePush(node, 13, nullptr, 0, false), 0);
  uint64_t before = ErrorReportCount();
  // A waiting producer returns at once too.
  EXPECT_EQ(SoundQueuePush(node, 13, nullptr, 0, true), -1);
  // A dropped command is reported once, with kErrSoundQueueFull.
  EXPECT_EQ(ErrorReportCount(), before + 1);
  EXPECT_EQ(ErrorLastReport().code, kErrSoundQueueFull);
  ASSERT_EQ(SoundCycle(), 0);
  EXPECT_EQ(SoundQueuePending(), 0);
}

TEST_F(SoundThreadTest, RootPlaysSilenceAtVolumeTwo) {
  EngineRun.ConfigSoundByte = 1;
  // The call with true adds the leaf "ROOT", ordered by kSoundRootKey.
  ASSERT_EQ(SoundTreeCreateRoot(true), 0);
  ObjectNode* root = ObjectNodeFind(ObjectTrees[kObjectTreeSound].root, "ROOT", kObjectFindLeaf);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->orderKey, kSoundRootKey);
  Run(30);
  SoundRecord* r = SoundRecordOf(root);
  EXPECT_EQ(r->state, kSoundPlaying);
  EXPECT_EQ(r->volume, 2);
  EXPECT_EQ(r->stream.pcm.rate, 8000);
  EXPECT_EQ(r->stream.pcm.bits, 8);
  EXPECT_EQ(r->stream.lengthMs, 500);
  std::vector<float> out = PlatformTestAudioRender(16);
  // The root's stream is 500 ms of 8-bit silence, so the mix stays at zero.
  for (float s : out) EXPECT_EQ(s, 0.0f);
}

TEST_F(SoundThreadTest, AFailureEndsTheThreadAndReleasesWaitingProducers) {
  ObjectNode* node = NewObject("a");
  EngineRun.QuitRequested.store(0);
  SoundThreadStart();
  // Waits until the thread reports state 0, or has already asked to quit.
  while (EngineRun.SoundThreadState.load() != 0 && EngineRun.QuitRequested.load() == 0)
    std::this_thread::yield();
  uint64_t boxes = ErrorBoxCount();
  // The push still succeeds; the file is not in the memory table, so the load fails on the thread,
  // which requests quit, shows one box naming code 1020 and ends with state 1.
  ASSERT_EQ(SoundQueuePush(node, 1, "missing.wav", 0, true), 0);
  SoundDeviceRelease();
  EXPECT_EQ(EngineRun.SoundThreadState.load(), 1);
  EXPECT_EQ(EngineRun.QuitRequested.load(), 1);
  ASSERT_EQ(ErrorBoxCount(), boxes + 1);
  EXPECT_EQ(ErrorLastBox().title, "DEBUG Message");
  EXPECT_NE(ErrorLastBox().text.find("1020"), std::string::npos);
}

TEST_F(SoundThreadTest, ErrorTextsByCode) {
  EXPECT_STREQ(SoundErrorText(-1045),
               "\x95\xa1\x90\x94\x8b\xc8\x98"
               "A\x8c\x8b"
               "OGG\x82\xc9\x82\xcd\x91\xce\x89\x9e"
               "\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81"
               "B");
  // Each of these pairs must give the same text.
  EXPECT_EQ(SoundErrorText(-310), SoundErrorText(-1));
  EXPECT_EQ(SoundErrorText(-90002), SoundErrorText(-90001));
  EXPECT_EQ(SoundErrorText(-10060), SoundErrorText(-12345));
  EXPECT_NE(SoundErrorText(-1020), SoundErrorText(-1030));
}

TEST_F(SoundThreadTest, DeletionWhileQueuedLeavesNoSlotBehind) {
  ObjectNode* node = NewObject("a");
  SoundQueuePush(node, 1, "tone.wav", 0, false);
  SoundQueuePush(node, 2, nullptr, 0, false);
  ASSERT_EQ(SoundCycle(), 0);
  SoundQueuePush(node, 12, nullptr, 400, false);
  SoundQueuePush(node, 5, nullptr, 30, false);
  SoundObjectDelete(node);  // no thread: the stop stays queued, the node goes now
  EXPECT_TRUE(OnlySystemGroupLeft());
  // Three remain: commands 12 and 5 and the stop that deletion queued.
  EXPECT_EQ(SoundQueuePending(), 3);
  ASSERT_EQ(SoundCycle(), 0);  // the slots that named it are skipped
  EXPECT_EQ(SoundQueuePending(), 0);
  std::vector<float> out = PlatformTestAudioRender(8);
  EXPECT_EQ(out[0], 0.0f);  // its voice went with it
}

// Clears the recorded sleeps so the list does not grow over the run, and sleeps for real so the
// other threads get time.
void SlowSleep(uint32_t) {
  PlatformTestSleepsClear();
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST_F(SoundThreadTest, StressCreatePlayDeleteWithTheThreadRunning) {
  PlatformTestSetSleepHook(SlowSleep);
  EngineRun.QuitRequested.store(0);
  SoundThreadStart();
  while (EngineRun.SoundThreadState.load() != 0) std::this_thread::yield();
  std::atomic<bool> stop{false};
  // Renders without pause, so the mix runs against the sound thread's changes.
  std::thread mixer([&] {
    while (!stop.load()) PlatformTestAudioRender(256);
  });
  // Each round creates an object under the lock, pushes three commands with mixed waiting flags
  // and fades, and deletes it at once, so commands name objects already gone.
  auto producer = [&](int id) {
    for (int i = 0; i < 40; ++i) {
      ObjectNode* node;
      {
        std::lock_guard<EngineLockType> lock(EngineLock);
        char name[32];
        std::snprintf(name, sizeof name, "p%d_%d", id, i);
        node = ObjectNodeCreate(ObjectTrees[kObjectTreeSound].root, name, false, 1);
        node->recordKind = kObjectRecordSound;
        node->record = SoundRecordNew();
      }
      SoundQueuePush(node, 1, "tone.wav", 0, i % 2 == 0);
      SoundQueuePush(node, 2, nullptr, i % 3 * 10, i % 2 == 1);
      // i×13 mod 513 spreads the values over 0 to 512.
      SoundQueuePush(node, 11, nullptr, i * 13 % 513, false);
      SoundObjectDelete(node);
    }
  };
  std::thread a(producer, 1), b(producer, 2);
  a.join();
  b.join();
  stop.store(true);
  mixer.join();
  // Release comes only after the producers and the mixer have finished.
  SoundDeviceRelease();
  PlatformTestSetSleepHook(nullptr);
  EXPECT_EQ(EngineRun.SoundThreadState.load(), 1);
  EXPECT_TRUE(OnlySystemGroupLeft());
  EXPECT_EQ(ErrorBoxCount(), 0u);
}

TEST(SoundInitStep, AMissingDeviceIsReportedAndLeavesSoundOff) {
  TestEngineReset();
  ASSERT_EQ(PlatformInit("test"), 0);
  // With the device failing to open, the step returns -1, leaves sound off and shows one box; once
  // the device opens, a retry succeeds.
  PlatformTestAudioFailOpen(true);
  uint64_t boxes = ErrorBoxCount();
  EXPECT_EQ(SoundInitStep(), -1);
  EXPECT_FALSE(SoundIsOn());
  ASSERT_EQ(ErrorBoxCount(), boxes + 1);
  EXPECT_EQ(ErrorLastBox().title,
            "\x83T\x83"
            "E\x83\x93\x83h\x8f\x89\x8a\xfa\x89\xbb\x83G\x83\x89\x81[");
  PlatformTestAudioFailOpen(false);
  EXPECT_EQ(SoundInitStep(), 0);
  EXPECT_TRUE(SoundIsOn());
  // Not a fixture test, so it undoes its own set-up.
  SoundModuleReset();
  PlatformShutdown();
  TestEngineReset();
}

TEST_F(SoundThreadTest, PlayWhileFadingOutRestartsTowardsTheOldVolume) {
  ObjectNode* node = NewObject("a");
  SoundRecord* r = SoundRecordOf(node);
  SoundQueuePush(node, 1, "tone.wav", 0, false);
  SoundQueuePush(node, 2, nullptr, 0, false);
  Run(300);
  // The fade-out starts at full volume after 300 ms of play.
  SoundQueuePush(node, 4, nullptr, 200, false);
  Run(50);
  EXPECT_EQ(r->state, kSoundStopping);
  SoundQueuePush(node, 2, nullptr, 100, false);
  Run(10);  // stopped and released; the command waits for the next cycle
  EXPECT_EQ(r->state, kSoundIdle);
  EXPECT_EQ(SoundQueuePending(), 1);
  Run(10);
  EXPECT_EQ(r->state, kSoundStarting);
  EXPECT_EQ(r->bytesPlayed, 0);  // from the start position again
  float level = Run(150);
  EXPECT_EQ(r->state, kSoundPlaying);
  // The new 100 ms fade-in, started from a fresh voice, reaches 256 well within 150 ms.
  EXPECT_EQ(r->volume, 256);
  EXPECT_NEAR(level, 0.5f, 1e-3);
}

TEST_F(SoundThreadTest, PauseHaltsTheObjectAndItsFade) {
  ObjectNode* node = NewObject("a");
  SoundRecord* r = SoundRecordOf(node);
  SoundQueuePush(node, 1, "tone.wav", 0, false);
  SoundQueuePush(node, 2, nullptr, 200, false);
  Run(100);
  int32_t volume = r->volume;
  // Command 3 with 1 pauses: the voice goes, and neither cursor nor fade moves.
  SoundQueuePush(node, 3, nullptr, 1, false);
  Run(10);
  int64_t at = r->bytesPlayed;
  EXPECT_EQ(r->voice, 0);
  Run(500);
  EXPECT_EQ(r->bytesPlayed, at);
  // Still starting, since the fade-in is not finished.
  EXPECT_EQ(r->state, kSoundStarting);
  // Command 3 with 0 resumes the object.
  SoundQueuePush(node, 3, nullptr, 0, false);
  Run(10);
  EXPECT_NE(r->voice, 0);
  // The fade stood still while paused: 100 ms into it at the pause, 110 ms one cycle after.
  EXPECT_EQ(volume, 90 * 1310 / 1024);
  EXPECT_EQ(r->volume, 110 * 1310 / 1024);
  Run(200);
  EXPECT_EQ(r->state, kSoundPlaying);
  // The 200 ms after resuming add more than 150 ms of audio, 2400 bytes.
  EXPECT_GT(r->bytesPlayed, at + 16000 * 0.15);
}

}  // namespace
