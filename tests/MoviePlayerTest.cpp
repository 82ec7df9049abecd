// The FFmpeg movie player on the SDL backend, headless: the dummy video driver and SDL's disk
// audio driver, which writes what the mixer plays into a file. Movies are made by ffmpeg at test
// time; the frames the player shows are compared with ffprobe's count, its wall time with the
// movie's length, and the disk file with the sound the movie holds. Damaged, truncated, empty and
// one-stream files end cleanly.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/PlatformAudio.h"
#include "platform/PlatformMovie.h"
#include "tests/MovieFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// The wall time a one-second movie may be off by: 10 %, more under the sanitizers' slowdown.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kTimeSlack = 0.3;
#else
constexpr double kTimeSlack = 0.1;
#endif
// How far a frame may be shown after the sound reached its time: two frames of the test movies
// (25 a second), more under the sanitizers. A loaded machine delays the presenting thread by
// some milliseconds; a player that kept its own clock would drift by all the device lags.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kDriftLimitMs = 160.0;
#else
constexpr double kDriftLimitMs = 80.0;
#endif

class MoviePlayerTest : public ::testing::Test {
 protected:
  EnvKeep env{"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_VIDEODRIVER"};
  TempFolder dir;
  std::string audioFile;

  void SetUp() override {
    if (!MovieToolsPresent()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    audioFile = dir.Join("audio.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(PlatformInit("sdl"), 0);
    ASSERT_EQ(PlatformMovieSelect("ffmpeg"), 0);
  }
  void TearDown() override {
    PlatformMovieClose();
    PlatformMovieSelect(nullptr);
    PlatformShutdown();
  }

  // Plays the open movie to its end; the seconds it took, or -1 when it did not end within
  // `limit` seconds.
  static double PlayToEnd(double limit = 10.0, PlatformRect rect = {0, 0, 64, 48}) {
    PlatformMovieOutput o;
    o.movie = rect;
    PlatformMovieSetOutput(o);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(PlatformMoviePlay(), 0);
    while (!PlatformMovieTakeEnd()) {
      const double s = std::chrono::duration<double>(Clock::now() - start).count();
      if (s > limit) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Seconds of sound in the disk driver's file (float stereo at the device's rate): frames with
  // a sample away from silence.
  double SoundSeconds() const {
    const std::vector<uint8_t> bytes = FileBytes(audioFile);
    const size_t frames = bytes.size() / 8;
    size_t loud = 0;
    for (size_t i = 0; i < frames; ++i) {
      float l = 0;
      std::memcpy(&l, bytes.data() + i * 8, 4);
      if (std::fabs(l) > 1e-3f) ++loud;
    }
    return static_cast<double>(loud) / 48000.0;
  }
};

struct PlayCase {
  const char* file;
  const char* codecs;
  bool video, audio;
};

// The two kinds a game ships (MPEG-1 with MP2 sound, H.264 with AAC) and each without one of
// its streams: every frame shown, on time, the sound played out (the disk file holds about a
// second of it). The sound device is opened afresh for each play, so its file holds that play's
// sound alone.
// On time means on the clock that drives the movie. With sound that is the sound device's: the
// frames must meet it, and the play cannot end before the movie's length. The disk driver's clock
// falls behind the wall on a loaded machine (its thread sleeps a fixed time per buffer) and the
// player rightly follows it, so the wall time only has to stay short of a hang. With picture
// alone the wall clock drives: a play that ends late is tried again, up to three times, and the
// best time must lie within the limit.
TEST_F(MoviePlayerTest, PlaysEveryFrameOnTimeWithItsSound) {
  const PlayCase cases[] = {
      {"clip.mpg", "-c:v mpeg1video -c:a mp2", true, true},
      {"clip.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac", true, true},
      {"silent.mpg", "-c:v mpeg1video -an", true, false},
      {"sound.mp2", "-vn -c:a mp2", false, true},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.Join(c.file);
    ASSERT_TRUE(MovieMake(path, c.codecs)) << c.codecs;
    const long expected = c.video ? MovieProbeFrames(path) : 0;
    double best = 1e9;
    const int attempts = c.audio ? 1 : 3;
    for (int attempt = 0; attempt < attempts && std::fabs(best - 1.0) > kTimeSlack; ++attempt) {
      PlatformShutdown();
      std::remove(audioFile.c_str());
      ASSERT_EQ(PlatformInit("sdl"), 0);
      ASSERT_EQ(PlatformMovieOpen(path.c_str()), 0);
      const PlatformMovieStats before = PlatformMovieStatsGet();
      EXPECT_EQ(before.hasVideo, c.video);
      EXPECT_EQ(before.hasAudio, c.audio);
      const double took = PlayToEnd();
      ASSERT_GT(took, 0) << "the movie did not end";
      const PlatformMovieStats st = PlatformMovieStatsGet();
      EXPECT_TRUE(st.ended);
      // Every frame is shown; frames half a second late may be left out, which happens only
      // when the machine held the player or its decoder back that long.
      EXPECT_EQ(st.framesShown + st.framesDropped, expected);
      const double heldBackMs = st.longestWakeLateMs + st.longestDrawMs + st.longestDecodeLateMs;
      if (heldBackMs < 500.0) {
        EXPECT_LE(st.framesDropped, 2);
      }
      if (c.audio) {
        EXPECT_TRUE(st.audioClock);
        EXPECT_NEAR(static_cast<double>(st.audioFrames) / 44100.0, 1.0, 0.1);
        // Each frame met the sound, but for the time the machine held the player or its
        // decoder back (nothing on a quiet machine).
        if (c.video) {
          EXPECT_LE(st.maxDriftMs, kDriftLimitMs + heldBackMs)
              << "came back up to " << st.longestWakeLateMs << " ms late, decoded up to "
              << st.longestDecodeLateMs << " ms late";
        }
        EXPECT_GT(took, 1.0 - kTimeSlack);
      }
      PlatformMovieClose();
      PlatformShutdown();  // the disk file is complete once the device has closed
      EXPECT_NEAR(SoundSeconds(), c.audio ? 1.0 : 0.0, 0.1);
      if (std::fabs(took - 1.0) < std::fabs(best - 1.0)) best = took;
    }
    if (!c.audio) {
      EXPECT_NEAR(best, 1.0, kTimeSlack);
    }
  }
  ASSERT_EQ(PlatformInit("sdl"), 0);
}

// Sound that ends before the picture: the voice stops at its end, so the ring's older sound is
// never heard again while the picture goes on.
TEST_F(MoviePlayerTest, SoundShorterThanThePictureEndsInSilence) {
  const std::string path = dir.Join("short.mp4");
  ASSERT_TRUE(MovieMake(path, "-c:v libx264 -pix_fmt yuv420p -c:a aac", 2.0, "64x48", 25, 0.5));
  ASSERT_EQ(PlatformMovieOpen(path.c_str()), 0);
  const double took = PlayToEnd();
  EXPECT_GT(took, 1.9);
  EXPECT_LT(took, 4.0);
  const PlatformMovieStats st = PlatformMovieStatsGet();
  EXPECT_EQ(st.framesShown + st.framesDropped, MovieProbeFrames(path));
  PlatformMovieClose();
  PlatformShutdown();
  EXPECT_NEAR(SoundSeconds(), 0.5, 0.1);
  ASSERT_EQ(PlatformInit("sdl"), 0);
}

// Files that are not movies do not open; a truncated one plays what it holds and ends.
TEST_F(MoviePlayerTest, BadFilesFailToOpenOrEndCleanly) {
  const std::string good = dir.Join("good.mpg");
  ASSERT_TRUE(MovieMake(good, "-c:v mpeg1video -c:a mp2"));
  const std::vector<uint8_t> bytes = FileBytes(good);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& b) {
    std::ofstream(dir.Join(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return dir.Join(name);
  };
  EXPECT_EQ(PlatformMovieOpen(write("empty.mpg", {}).c_str()), -1);
  EXPECT_EQ(PlatformMovieOpen(write("text.mpg", {'n', 'o', 't', ' ', 'a', ' ', 'm'}).c_str()), -1);
  EXPECT_EQ(PlatformMovieOpen(dir.Join("missing.mpg").c_str()), -1);
  EXPECT_FALSE(PlatformMovieIsOpen());

  // Cut in the middle, and with the middle overwritten by noise: the player shows what decodes.
  std::vector<uint8_t> half(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
  std::vector<uint8_t> noisy = bytes;
  for (size_t i = noisy.size() / 3; i < noisy.size() / 2; ++i)
    noisy[i] = static_cast<uint8_t>(i * 31);
  for (const std::string& path : {write("half.mpg", half), write("noisy.mpg", noisy)}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(PlatformMovieOpen(path.c_str()), 0);
    EXPECT_GT(PlayToEnd(), 0) << "a damaged movie hung";
    EXPECT_LE(PlatformMovieStatsGet().framesShown, 25);
    PlatformMovieClose();
  }

  // Rectangles without area, or too large to scale into, show no picture; the movie still runs
  // to its end on time.
  const long frames = MovieProbeFrames(good);
  for (const PlatformRect r :
       {PlatformRect{10, 10, 10, 40}, PlatformRect{0, 0, -64, 48}, PlatformRect{0, 0, 8192, 8192},
        PlatformRect{INT32_MAX - 5, 0, INT32_MIN, 9}}) {
    SCOPED_TRACE(r.right);
    ASSERT_EQ(PlatformMovieOpen(good.c_str()), 0);
    const double took = PlayToEnd(10.0, r);
    EXPECT_GT(took, 0.9);
    EXPECT_LT(took, 3.0);
    const PlatformMovieStats st = PlatformMovieStatsGet();
    EXPECT_EQ(st.framesShown + st.framesDropped, frames);
    PlatformMovieClose();
  }
}

// The peak resident size of this process so far, in MiB.
long PeakMiB() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// Damaged movies as fuzzing found them, made by ffmpeg: each plays to its end in about its
// picture's length, without a crash and without a large allocation.
//  - two MPEG-1 files joined end to end, stereo 44.1 kHz sound then mono 22.05 kHz: the sound
//    changes layout and rate in the middle, and the second file's stamps start again at 0;
//  - sound that declares 1 Hz (64 KiB of it: four and a half hours), which would be upsampled
//    48,000 times: it is not played, the picture is;
//  - a last frame stamped 10 hours in: the movie still ends after its second of picture.
TEST_F(MoviePlayerTest, DamagedMoviesPlayToTheirEndInBoundedMemory) {
  const std::string stereo = dir.Join("stereo.mpg"), mono = dir.Join("mono.mpg");
  ASSERT_TRUE(MovieMake(stereo, "-c:v mpeg1video -c:a mp2 -ac 2"));
  ASSERT_TRUE(MovieShell("ffmpeg -nostdin -v error -y -f lavfi -i "
                         "testsrc=size=64x48:rate=25:duration=1 -f lavfi -i "
                         "sine=frequency=330:sample_rate=22050:duration=1 -c:v mpeg1video -c:a "
                         "mp2 -ac 1 '" +
                         mono + "' && cat '" + stereo + "' '" + mono + "' > '" +
                         dir.Join("joined.mpg") + "' && echo ok") == "ok");
  std::vector<uint8_t> noise(65536);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 7919) >> 3);
  std::ofstream(dir.Join("noise.raw"), std::ios::binary)
      .write(reinterpret_cast<const char*>(noise.data()),
             static_cast<std::streamsize>(noise.size()));
  ASSERT_TRUE(MovieShell("ffmpeg -nostdin -v error -y -f lavfi -i "
                         "testsrc=size=64x48:rate=25:duration=1 -f s16le -ar 1 -ac 2 -i '" +
                         dir.Join("noise.raw") + "' -c:v mpeg1video -c:a pcm_s16le '" +
                         dir.Join("onehertz.avi") + "' && echo ok") == "ok");
  ASSERT_TRUE(MovieShell("ffmpeg -nostdin -v error -y -f lavfi -i "
                         "testsrc=size=64x48:rate=25:duration=1 -vf "
                         "\"setpts='if(eq(N,24),36000/TB,PTS)'\" -c:v libx264 -pix_fmt yuv420p '" +
                         dir.Join("late.mkv") + "' && echo ok") == "ok");
  struct Case {
    const char* file;
    double minSeconds, maxSeconds;
    bool audio;
  };
  const Case cases[] = {
      {"joined.mpg", 1.5, 6.0, true},
      {"onehertz.avi", 0.9, 4.0, false},
      {"late.mkv", 0.9, 4.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PlatformShutdown();
    std::remove(audioFile.c_str());
    ASSERT_EQ(PlatformInit("sdl"), 0);
    const long peak = PeakMiB();
    ASSERT_EQ(PlatformMovieOpen(dir.Join(c.file).c_str()), 0);
    EXPECT_EQ(PlatformMovieStatsGet().hasAudio, c.audio);
    const double took = PlayToEnd(30.0);
    EXPECT_GT(took, c.minSeconds);
    EXPECT_LT(took, c.maxSeconds);
    const PlatformMovieStats st = PlatformMovieStatsGet();
    EXPECT_GE(st.framesShown + st.framesDropped, 25);
    EXPECT_TRUE(st.ended);
    PlatformMovieClose();
    EXPECT_LT(PeakMiB() - peak, 256);
    PlatformShutdown();  // the disk file is complete once the device has closed
    EXPECT_NEAR(SoundSeconds(), c.audio ? 2.0 : 0.0, 0.2);
  }
  ASSERT_EQ(PlatformInit("sdl"), 0);
}

// Frames that take longer to draw than the movie gives them (120 per second, each scaled to
// 4096 x 4096): late ones are left out, so the picture stays within half a second of the sound
// (and a draw or two, slow on a loaded machine) instead of falling ever further behind; drawing
// every frame would put the last one seconds late.
TEST_F(MoviePlayerTest, FramesTooSlowToDrawAreLeftOutAndTheMovieKeepsTime) {
  const std::string path = dir.Join("fast.mp4");
  ASSERT_TRUE(MovieMake(path, "-c:v libx264 -pix_fmt yuv420p -c:a aac", 3.0, "64x48", 120));
  ASSERT_EQ(PlatformMovieOpen(path.c_str()), 0);
  const double took = PlayToEnd(20.0, PlatformRect{0, 0, 4096, 4096});
  const PlatformMovieStats st = PlatformMovieStatsGet();
  EXPECT_EQ(st.framesShown + st.framesDropped, MovieProbeFrames(path));
  EXPECT_GT(st.framesDropped, 0);
  EXPECT_TRUE(st.audioClock);
  // A frame shown is at most half a second late, or it is the one left when a draw ends (the
  // last of the movie): late by that and the draw, and by the time the machine kept the player
  // from running. Both are this machine's at this moment, so the bound holds under load and
  // stays tight on a quiet machine.
  EXPECT_GT(st.longestDrawMs, 0.0);
  EXPECT_LE(st.maxDriftMs, 500.0 + st.longestDrawMs + st.longestWakeLateMs + kDriftLimitMs)
      << "longest draw " << st.longestDrawMs << " ms, came back up to " << st.longestWakeLateMs
      << " ms late";
  EXPECT_GT(took, 2.9);
}

// Stop pauses (no frame while stopped), play goes on, and close in the middle returns at once.
TEST_F(MoviePlayerTest, StopPausesAndCloseInTheMiddleReturns) {
  const std::string path = dir.Join("two.mpg");
  ASSERT_TRUE(MovieMake(path, "-c:v mpeg1video -c:a mp2", 2.0));
  ASSERT_EQ(PlatformMovieOpen(path.c_str()), 0);
  PlatformMovieOutput o;
  o.movie = PlatformRect{0, 0, 32, 24};
  PlatformMovieSetOutput(o);
  PlatformMovieSetVolume(-2000);
  ASSERT_EQ(PlatformMoviePlay(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(PlatformMovieStop(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int64_t stopped = PlatformMovieStatsGet().framesShown;
  EXPECT_GT(stopped, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(PlatformMovieStatsGet().framesShown, stopped);
  EXPECT_FALSE(PlatformMovieTakeEnd());
  ASSERT_EQ(PlatformMoviePlay(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GT(PlatformMovieStatsGet().framesShown, stopped);
  const Clock::time_point t = Clock::now();
  PlatformMovieClose();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t).count(), 0.5);
  EXPECT_FALSE(PlatformMovieIsOpen());
}

}  // namespace
