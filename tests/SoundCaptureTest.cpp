// Sound objects played by scripts through the real sound thread into SDL's disk audio driver,
// which writes every sample the device plays into a file. The signals never repeat (chirps and
// seeded noise, made by sox and oggenc at test time), so audio from any other time shows; each
// capture is compared sample by sample with the decode of oggdec or sox. Sounds of 48 kHz play
// at the device's rate, where the mixer passes every sample through unchanged; one object is
// panned hard left and another hard right, so each channel of the capture holds one object.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "platform/Platform.h"
#include "platform/PlatformAudio.h"
#include "sound/Sound.h"
#include "tests/support/ScriptRunFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kRate = 48000;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// 16-bit little-endian samples of a raw file.
std::vector<int16_t> RawSamples(const std::string& path) {
  std::vector<uint8_t> bytes = FileBytes(path);
  std::vector<int16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

// One channel of interleaved stereo samples, from frame `from` to frame `to`.
std::vector<int16_t> Channel(const std::vector<int16_t>& stereo, int channel, size_t from,
                             size_t to) {
  std::vector<int16_t> out;
  for (size_t f = from; f < to && 2 * f + 1 < stereo.size(); ++f)
    out.push_back(stereo[2 * f + static_cast<size_t>(channel)]);
  return out;
}

// The sound thread running on SDL's disk driver; the device's file is read when it stops.
struct DiskCapture {
  EnvKeep env{"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY", "SDL_VIDEODRIVER"};
  std::string file;

  explicit DiskCapture(const std::string& path) : file(path) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");  // the device plays in real time
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EQ(PlatformInit("sdl"), 0);
    EXPECT_EQ(SoundInit(), 1);
    EXPECT_EQ(PlatformAudioDeviceRate(), kRate);
    EXPECT_EQ(SoundTreeCreateRoot(false), 0);
    EngineRun.QuitRequested.store(0);
    SoundThreadStart();
  }
  ~DiskCapture() { Stop(); }

  size_t FramesWritten() const {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) / 8 : 0;
  }
  // Waits until `frames` more frames than now are in the file (a minute at most).
  void Await(size_t frames) {
    const size_t target = FramesWritten() + frames;
    const Clock::time_point start = Clock::now();
    while (FramesWritten() < target && Clock::now() - start < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(FramesWritten(), target);
  }
  // Ends the thread (its objects are released) and closes the device.
  void Stop() {
    if (!PlatformBackendName()[0]) return;
    SoundDeviceRelease();
    PlatformShutdown();
  }
  // One channel of the capture, as the device played it.
  std::vector<float> Played(int channel) const {
    std::vector<uint8_t> bytes = FileBytes(file);
    std::vector<float> out(bytes.size() / 8);
    for (size_t i = 0; i < out.size(); ++i)
      std::memcpy(&out[i], bytes.data() + i * 8 + static_cast<size_t>(channel) * 4, 4);
    return out;
  }
};

// The played channel holds silence, then exactly `expected` for at least `least` samples, then
// silence again (the object was released) or the end of the capture. Any sample out of place
// fails, with where it lies.
void ExpectPlayedExactly(const std::vector<float>& played, const std::vector<int16_t>& expected,
                         size_t least) {
  ASSERT_GE(expected.size(), least);
  // Where the sound starts: the first place that holds its first 256 samples.
  auto at = [&](size_t o, size_t i) { return played[o + i] == expected[i] / 32768.0f; };
  size_t start = played.size();
  for (size_t o = 0; o + 256 <= played.size() && start == played.size(); ++o) {
    size_t i = 0;
    while (i < 256 && at(o, i)) ++i;
    if (i == 256) start = o;
  }
  ASSERT_LT(start, played.size()) << "the sound's beginning is nowhere in the capture";
  for (size_t o = 0; o < start; ++o) ASSERT_EQ(played[o], 0.0f) << "before the start, at " << o;
  size_t n = 0;
  while (start + n < played.size() && n < expected.size() && at(start, n)) ++n;
  EXPECT_GE(n, least) << "a sample out of place " << n << " samples (" << n * 1000.0 / kRate
                      << " ms) into the sound: played " << played[start + n] * 32768.0f
                      << ", expected " << expected[n];
  for (size_t o = start + n; o < played.size(); ++o)
    ASSERT_EQ(played[o], 0.0f) << "after the sound's " << n << " exact samples, at " << o - start;
}

// Four seconds of seeded stereo noise as "noise.wav" in the folder; sox's samples of it.
std::vector<int16_t> NoiseWave(const TempFolder& dir) {
  const std::string d = "'" + dir.path + "/";
  if (!Shell("sox -R -n -r 48000 -c 2 -b 16 " + d + "noise.wav' synth 4 whitenoise vol 0.5") ||
      !Shell("sox " + d + "noise.wav' -t raw -e signed -b 16 -L " + d + "noise.raw'"))
    return {};
  return RawSamples(dir.Join("noise.raw"));
}

class SoundCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"sox", "oggenc", "oggdec"})
      if (!ToolPresent(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  void TearDown() override {
    SoundModuleReset();
    PlatformShutdown();
  }
};

VtGame Game(ScriptAsm script) {
  VtGame game;
  game.scripts.push_back(std::move(script));
  return game;
}

void Bind() { SoundModuleInstall(); }

// A chirp WAV looped whole and three minutes of noise in Ogg Vorbis started near its end, whose
// loop start falls inside a Vorbis block: over many half-buffer refills, the wrap of the ring and
// the loops of both sounds, the device plays exactly the reference decode.
TEST_F(SoundCaptureTest, RefillsAndLoopsPlayEverySampleInItsPlace) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(87)
      .ArgText(0, ExText("chirp"))
      .ArgText(2, ExText("chirp"))
      .Arg(11, ExInt(0))
      .Arg(3, ExInt(1));
  a.Cmd(87)
      .ArgText(0, ExText("noise"))
      .ArgText(2, ExText("noise"))
      .Arg(6, ExInt(178700))  // 1.3 s before the end
      .Arg(7, ExInt(61237))   // 2,939,376 frames: inside a block of 2,048
      .Arg(11, ExInt(512))
      .Arg(3, ExInt(1));
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_TRUE(run.loaded);
  const std::string d = "'" + run.dir.path + "/";
  // Left: 200 Hz up to 9 kHz; right: 9.5 kHz down to 300 Hz; 2.3 s, so the loop falls anywhere.
  ASSERT_TRUE(Shell("sox -n -r 48000 -c 2 -b 16 " + d +
                    "chirp.wav' synth 2.3 sine 200:9000 sine "
                    "9500:300 vol 0.7"));
  ASSERT_TRUE(Shell("sox " + d + "chirp.wav' -t raw -e signed -b 16 -L " + d + "chirp.raw'"));
  ASSERT_TRUE(
      Shell("sox -R -n -r 48000 -c 2 -b 16 " + d + "noise.wav' synth 180 whitenoise vol 0.5"));
  ASSERT_TRUE(Shell("oggenc -Q -q 2 -o " + d + "noise.ogg' " + d + "noise.wav'"));
  ASSERT_TRUE(Shell("oggdec -Q -R -o " + d + "noise.raw' " + d + "noise.ogg'"));
  const std::vector<int16_t> chirp = RawSamples(run.dir.Join("chirp.raw"));
  const std::vector<int16_t> noise = RawSamples(run.dir.Join("noise.raw"));
  ASSERT_EQ(chirp.size(), size_t{2} * 110400);
  ASSERT_EQ(noise.size(), size_t{2} * 180 * kRate);

  DiskCapture capture(run.dir.Join("capture.raw"));
  run.Frame();
  capture.Await(5 * kRate);
  capture.Stop();

  std::vector<int16_t> left;  // the chirp's left channel, looped
  const std::vector<int16_t> chirpLeft = Channel(chirp, 0, 0, 110400);
  for (int i = 0; i < 4; ++i) left.insert(left.end(), chirpLeft.begin(), chirpLeft.end());
  std::vector<int16_t> right = Channel(noise, 1, 178700 * 48, 180 * kRate);
  const std::vector<int16_t> loop = Channel(noise, 1, 61237 * 48, 61237 * 48 + 6 * kRate);
  right.insert(right.end(), loop.begin(), loop.end());
  {
    SCOPED_TRACE("chirp WAV, left");
    ExpectPlayedExactly(capture.Played(0), left, 4 * kRate);
  }
  {
    SCOPED_TRACE("noise Ogg, right");
    ExpectPlayedExactly(capture.Played(1), right, 4 * kRate);
  }
}

// Losing the focus with background play off halts every sound; regaining it resumes each where
// it was: the capture holds the sound, silence, then the rest of the sound from the very sample
// where it stopped (nothing played twice, nothing left out).
TEST_F(SoundCaptureTest, ResumingAfterFocusLossGoesOnFromTheSampleReached) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(87).ArgText(0, ExText("noise")).ArgText(2, ExText("noise")).Arg(3, ExInt(1));
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_TRUE(run.loaded);
  const std::vector<int16_t> noise = NoiseWave(run.dir);
  ASSERT_EQ(noise.size(), size_t{2} * 4 * kRate);

  DiskCapture capture(run.dir.Join("capture.raw"));
  EngineRun.BackgroundPlay = 0;
  EngineRun.FocusWindowIndex.store(0);
  run.Frame();
  // Three halts: the device's periods (1,024 frames) meet the sound's milliseconds (48 frames)
  // at every third period only, so a resume rounded to whole milliseconds shows in almost every
  // run.
  for (int halt = 0; halt < 3; ++halt) {
    capture.Await(kRate / 2);
    EngineRun.FocusWindowIndex.store(-1);
    capture.Await(kRate / 4);
    EngineRun.FocusWindowIndex.store(0);
  }
  capture.Await(kRate);
  capture.Stop();
  EngineRun.BackgroundPlay = 1;

  const std::vector<int16_t> left = Channel(noise, 0, 0, 4 * kRate);
  const std::vector<float> played = capture.Played(0);
  // The capture without its silent stretches (noise holds no run of 64 zeros).
  std::vector<float> sound;
  size_t gaps = 0;
  for (size_t i = 0; i < played.size();) {
    size_t j = i;
    while (j < played.size() && played[j] == 0.0f) ++j;
    if (j - i >= 64) {
      if (i > 0 && j < played.size()) ++gaps;
      i = j;
      continue;
    }
    for (; i < j + 1 && i < played.size(); ++i) sound.push_back(played[i]);
  }
  EXPECT_EQ(gaps, 3u);  // the halts
  std::vector<float> padded(1, 0.0f);
  padded.insert(padded.end(), sound.begin(), sound.end());
  ExpectPlayedExactly(padded, left, kRate * 22 / 10);
}

// A sound file that takes a second to read (a pipe whose writer comes late stands in for a
// large file on a slow disk) is read beside the sound thread: the sound that plays meanwhile goes
// on sample by sample. The pipe then holds no sound file, and that failure ends the program.
TEST_F(SoundCaptureTest, ASlowFileHoldsUpNoPlayingSound) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(87).ArgText(0, ExText("noise")).ArgText(2, ExText("noise")).Arg(3, ExInt(1));
  a.Cmd(52);
  a.Cmd(87).ArgText(0, ExText("slow")).ArgText(2, ExText("slow.wav"));
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_TRUE(run.loaded);
  const std::vector<int16_t> noise = NoiseWave(run.dir);
  ASSERT_EQ(noise.size(), size_t{2} * 4 * kRate);
  const std::string pipe = run.dir.Join("slow.wav");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

  DiskCapture capture(run.dir.Join("capture.raw"));
  const uint64_t boxes = ErrorBoxCount();
  run.Frame();
  capture.Await(kRate * 3 / 10);
  // The reader waits in open() until a writer comes: a second later.
  std::thread writer([&] {
    capture.Await(kRate);
    const int fd = open(pipe.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
  });
  run.Frame();
  writer.join();
  capture.Stop();
  ASSERT_EQ(ErrorBoxCount(), boxes + 1);
  EXPECT_NE(ErrorLastBox().text.find("10040"), std::string::npos);  // not a RIFF file
  ExpectPlayedExactly(capture.Played(0), Channel(noise, 0, 0, 4 * kRate), kRate * 13 / 10);
}

}  // namespace
