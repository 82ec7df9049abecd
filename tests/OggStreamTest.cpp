// Ogg Vorbis through the fill path against reference decodes made by oggdec: a whole file played
// once, and loop tables (start, loop start, loop end, passes) on a tone that steps every 100 ms,
// compared with slices of the reference. Fixtures are made at test time with oggenc; without
// vorbis-tools the cases are skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/SoundDecode.h"
#include "sound/SoundStream.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/WriterBytes.h"

namespace {


// 16-bit PCM WAV with a sine whose pitch steps up every 100 ms (so every slice is recognisable).
void WriteStepTone(const std::string& path, int32_t rate, int32_t channels, int32_t ms) {
  // Frames are computed in 64 bits because rate times ms can overflow 32 bits for long tones;
  // 44100 Hz and 2340 ms give 44100 * 2340 / 1000 = 103194 frames.
  int32_t frames = static_cast<int32_t>(int64_t{rate} * ms / 1000);
  std::vector<uint8_t> pcm;
  double phase = 0;
  for (int32_t i = 0; i < frames; ++i) {
    // Index of the 100 ms slice the frame falls in; at 44100 Hz frame 4410 is the first of step 1,
    // so the pitch goes from 220 Hz to 275 Hz there.
    int32_t step = static_cast<int32_t>(int64_t{i} * 10 / rate);
    // The phase is accumulated rather than computed from i, so when the pitch steps the wave
    // carries on from where it was instead of jumping.
    phase += 2 * M_PI * (220.0 + 55.0 * step) / rate;
    // An amplitude of 12000 stays well inside the 16-bit range, so no sample is clipped.
    int16_t s = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
    // Frames are written interleaved, and every channel after the first carries the negated
    // sample, so a swap or mix-up of channels shows in the comparison.
    for (int32_t c = 0; c < channels; ++c) WriterAppendU16(&pcm, static_cast<uint16_t>(c ? -s : s));
  }
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after itself: 4 bytes of "WAVE", 8 of fmt header, 16 of fmt
  // body and 8 of data header make the 36, plus the PCM bytes.
  WriterAppendU32(&f, static_cast<uint32_t>(36 + pcm.size()));
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  WriterAppendU32(&f, 16);
  // Format tag 1 is plain integer PCM.
  WriterAppendU16(&f, 1);
  WriterAppendU16(&f, static_cast<uint16_t>(channels));
  WriterAppendU32(&f, static_cast<uint32_t>(rate));
  // Bytes per second: rate times channels times 2 bytes per sample, so 44100 stereo gives 176400.
  WriterAppendU32(&f, static_cast<uint32_t>(rate * channels * 2));
  WriterAppendU16(&f, static_cast<uint16_t>(channels * 2));
  WriterAppendU16(&f, 16);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  WriterAppendU32(&f, static_cast<uint32_t>(pcm.size()));
  f.insert(f.end(), pcm.begin(), pcm.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

class OggStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestEngineReset();
    if (!ToolPresent("oggenc") || !ToolPresent("oggdec")) GTEST_SKIP() << "vorbis-tools missing";
  }
  void TearDown() override { TestEngineReset(); }

  // Encodes a step tone and decodes it with oggdec: the Ogg image and the raw reference PCM.
  void MakeFixture(int32_t rate, int32_t channels, int32_t ms) {
    std::string wav = dir.Join("tone.wav"), ogg = dir.Join("tone.ogg"), raw = dir.Join("ref.raw");
    WriteStepTone(wav, rate, channels, ms);
    // Paths are single-quoted for the shell the command runs in.
    std::string enc = "oggenc -Q -q 4 -o '" + ogg + "' '" + wav + "'";
    // oggdec writes raw headerless samples, 16-bit, little-endian and signed, so the reference has
    // the same byte layout as the stream's decode buffer.
    std::string dec = "oggdec -Q -R -b 16 -e 0 -s 1 -o '" + raw + "' '" + ogg + "'";
    ASSERT_EQ(std::system(enc.c_str()), 0);
    ASSERT_EQ(std::system(dec.c_str()), 0);
    image = FileBytes(ogg);
    reference = FileBytes(raw);
    ASSERT_FALSE(image.empty());
    ASSERT_FALSE(reference.empty());
  }

  // Plays the stream through the fill path for `bytes` bytes.
  std::vector<uint8_t> Play(SoundStream* s, size_t bytes) {
    std::vector<uint8_t> out;
    while (out.size() < bytes) {
      // Each call fills the decode buffer's next half, and exactly s->half bytes of it are taken
      // per round.
      EXPECT_EQ(SoundStreamDecodeHalf(s), 0);
      out.insert(out.end(), s->decode.begin(), s->decode.begin() + s->half);
    }
    // Whole halves overshoot the request, so the excess is cut off.
    out.resize(bytes);
    return out;
  }

  TempFolder dir;
  std::vector<uint8_t> image, reference;
};

TEST_F(OggStreamTest, OnePassEqualsTheReferenceToTheMillisecond) {
  MakeFixture(44100, 2, 2340);
  SoundStream s;
  ASSERT_EQ(SoundStreamOpen(&s, kSoundFormatOgg, image.data(), image.size()), 0);
  EXPECT_EQ(s.pcm.channels, 2);
  EXPECT_EQ(s.pcm.rate, 44100);
  EXPECT_EQ(s.lengthMs, 2340);
  // One pass only, so playback must turn to silence after the end instead of wrapping.
  s.passesLeft = 1;
  ASSERT_EQ(SoundStreamSeekMs(&s, 0), 0);
  size_t played = static_cast<size_t>(SoundStreamMsToBytes(&s, s.lengthMs));
  // Two extra halves are played past the end to catch anything decoded after the last sample.
  std::vector<uint8_t> out = Play(&s, played + 2 * s.half);
  ASSERT_LE(played, reference.size());
  EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + played, out.begin()));
  // Every byte after the file's length must be zero.
  for (size_t i = played; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(OggStreamTest, LoopsPlaySlicesOfTheReference) {
  MakeFixture(44100, 2, 3000);
  struct Case {
    int32_t start, loopStart, loopEnd, passes;
  };
  const Case cases[] = {
      {0, 1000, 2000, 3},    {500, 0, 1500, 2}, {1200, 300, 2800, 4},
      {0, 2500, 2500, 3},     // loop start at the loop end: each further pass starts at 0
      {-300, 1000, 1700, 2},  // a negative start plays silence first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.start << " " << c.loopStart << " " << c.loopEnd << " " << c.passes);
    SoundStream s;
    ASSERT_EQ(SoundStreamOpen(&s, kSoundFormatOgg, image.data(), image.size()), 0);
    // Loop points and passes are set before the seek.
    s.loopStart = c.loopStart;
    s.loopEnd = c.loopEnd;
    s.passesLeft = c.passes;
    ASSERT_EQ(SoundStreamSeekMs(&s, c.start), 0);
    auto bytes = [&](int64_t ms) { return static_cast<size_t>(SoundStreamMsToBytes(&s, ms)); };
    std::vector<uint8_t> expected;
    // A negative start plays -start ms of silence first; -300 gives bytes(300) zero bytes.
    if (c.start < 0) expected.assign(bytes(-c.start), 0);
    // The first pass runs from the start to the loop end.
    size_t from = c.start < 0 ? 0 : bytes(c.start);
    expected.insert(expected.end(), reference.begin() + from, reference.begin() + bytes(c.loopEnd));
    // When the loop start is not before the loop end, later passes restart at 0, as the {0, 2500,
    // 2500, 3} case expects.
    int32_t again = c.loopStart < c.loopEnd ? c.loopStart : 0;
    for (int32_t p = 1; p < c.passes; ++p)
      expected.insert(expected.end(), reference.begin() + bytes(again),
                      reference.begin() + bytes(c.loopEnd));
    size_t total = expected.size();
    // One half of silence is expected after the last pass.
    expected.resize(total + s.half, 0);
    std::vector<uint8_t> out = Play(&s, expected.size());
    size_t firstDiff = 0;
    while (firstDiff < out.size() && out[firstDiff] == expected[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, out.size()) << "of " << total << " bytes";
  }
}

TEST_F(OggStreamTest, EndlessLoopComesBackToTheLoopStart) {
  MakeFixture(22050, 1, 1000);
  SoundStream s;
  ASSERT_EQ(SoundStreamOpen(&s, kSoundFormatOgg, image.data(), image.size()), 0);
  s.loopStart = 200;
  s.loopEnd = 600;
  ASSERT_EQ(SoundStreamSeekMs(&s, 0), 0);
  auto bytes = [&](int64_t ms) { return static_cast<size_t>(SoundStreamMsToBytes(&s, ms)); };
  // The first 600 ms, then five loops of 400 ms each.
  std::vector<uint8_t> out = Play(&s, bytes(600) + 5 * bytes(400));
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE(p);
    // Pass p starts bytes(600) + p * bytes(400) into the output and must equal the reference from
    // 200 to 600 ms.
    EXPECT_TRUE(std::equal(reference.begin() + bytes(200), reference.begin() + bytes(600),
                           out.begin() + bytes(600) + p * bytes(400)));
  }
  // With passes left at 0 the loop has no end, and the loop points are still held as pending.
  EXPECT_EQ(s.passesLeft, 0);
  EXPECT_EQ(s.pendingLoopStart, 200);
  EXPECT_EQ(s.pendingLoopEnd, 600);
}

}  // namespace
