// WAV files: PCM used as stored and compressed encodings decoded to 16-bit PCM, against sox's
// decodes of the same files (made at test time; skipped without sox); malformed WAV and Ogg
// images get a defined code or a bounded result, never a crash or an overread.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/SoundDecode.h"
#include "sound/SoundStream.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/WriterBytes.h"

namespace {


// A WAV image from its parts; sizes may be given to lie (-1: the true size).
std::vector<uint8_t> Wave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                          const std::vector<uint8_t>& data, int64_t riffSize = -1,
                          int64_t dataSize = -1, uint32_t fmtSize = 16) {
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
  WriterAppendU32(&f, static_cast<uint32_t>(riffSize >= 0 ? riffSize : 20 + fmtSize + 8 + data.size()));
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  WriterAppendU32(&f, fmtSize);
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  WriterAppendU16(&f, tag);
  WriterAppendU16(&f, channels);
  WriterAppendU32(&f, rate);
  WriterAppendU32(&f, rate * align);
  WriterAppendU16(&f, align);
  WriterAppendU16(&f, bits);
  for (uint32_t i = 16; i < fmtSize; ++i) f.push_back(0);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  WriterAppendU32(&f, static_cast<uint32_t>(dataSize >= 0 ? dataSize : static_cast<int64_t>(data.size())));
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

std::vector<uint8_t> StepTonePcm(int32_t rate, int32_t channels, int32_t ms) {
  std::vector<uint8_t> pcm;
  int32_t frames = static_cast<int32_t>(int64_t{rate} * ms / 1000);
  double phase = 0;
  for (int32_t i = 0; i < frames; ++i) {
    phase += 2 * M_PI * (220.0 + 55.0 * (int64_t{i} * 10 / rate)) / rate;
    int16_t s = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
    for (int32_t c = 0; c < channels; ++c) WriterAppendU16(&pcm, static_cast<uint16_t>(c ? -s : s));
  }
  return pcm;
}

class WavDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
  TempFolder dir;
};

TEST_F(WavDecodeTest, EncodingsMatchSoxDecodes) {
  if (!ToolPresent("sox")) GTEST_SKIP() << "sox missing";
  std::vector<uint8_t> source = Wave(1, 2, 44100, 16, StepTonePcm(44100, 2, 1000));
  std::string src = dir.Join("src.wav");
  std::ofstream(src, std::ios::binary)
      .write(reinterpret_cast<const char*>(source.data()),
             static_cast<std::streamsize>(source.size()));
  struct Case {
    const char* name;
    const char* soxOut;  // output options of sox
    int32_t channels, rate, bits;
    int32_t tolerance;  // in 16-bit steps
  };
  const Case cases[] = {
      {"pcm8 mono", "-b 8 -e unsigned-integer -c 1", 1, 44100, 8, 0},
      {"pcm8 stereo", "-b 8 -e unsigned-integer -c 2", 2, 44100, 8, 0},
      {"pcm16 mono", "-b 16 -e signed-integer -c 1", 1, 44100, 16, 0},
      {"pcm16 stereo", "-b 16 -e signed-integer -c 2", 2, 44100, 16, 0},
      {"11025 16 mono", "-b 16 -e signed-integer -c 1 -r 11025", 1, 11025, 16, 0},
      // MS ADPCM decoders round the prediction differently (division or shift); the two
      // decodes stay within a small band of each other.
      {"ms adpcm", "-e ms-adpcm -c 2", 2, 44100, 16, 128},
      {"ima adpcm", "-e ima-adpcm -c 1", 1, 44100, 16, 0},
      {"a-law", "-e a-law -c 2", 2, 44100, 16, 0},
      {"mu-law", "-e mu-law -c 1", 1, 44100, 16, 0},
      {"float", "-e floating-point -b 32 -c 2", 2, 44100, 16, 1},
      {"24-bit", "-e signed-integer -b 24 -c 2", 2, 44100, 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.Join("case.wav"), raw = dir.Join("ref.raw");
    std::string make = "sox -D '" + src + "' " + c.soxOut + " '" + file + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::string rawOpts = c.bits == 8 ? "-e unsigned-integer -b 8" : "-e signed-integer -b 16 -L";
    std::string ref = "sox -D '" + file + "' -t raw " + rawOpts + " '" + raw + "'";
    ASSERT_EQ(std::system(ref.c_str()), 0);
    std::vector<uint8_t> image = FileBytes(file), reference = FileBytes(raw);
    SoundWave wave;
    ASSERT_EQ(SoundWaveOpen(image.data(), image.size(), &wave), 0);
    EXPECT_EQ(wave.format.channels, c.channels);
    EXPECT_EQ(wave.format.rate, c.rate);
    EXPECT_EQ(wave.format.bits, c.bits);
    EXPECT_EQ(wave.format.bytesPerSecond, int64_t{c.channels} * c.bits / 8 * c.rate);
    EXPECT_EQ(wave.lengthMs, int64_t{wave.dataSize} * 1000 / wave.format.bytesPerSecond);
    // ADPCM blocks may carry a few frames of padding past the samples sox reports.
    size_t n = std::min<size_t>(wave.dataSize, reference.size());
    EXPECT_GE(n + 2048, reference.size());
    int32_t worst = 0;
    if (c.bits == 8) {
      for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(wave.data[i] - reference[i]));
    } else {
      for (size_t i = 0; i + 1 < n; i += 2) {
        int16_t a = static_cast<int16_t>(wave.data[i] | (wave.data[i + 1] << 8));
        int16_t b = static_cast<int16_t>(reference[i] | (reference[i + 1] << 8));
        worst = std::max(worst, std::abs(a - b));
      }
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST_F(WavDecodeTest, ChunkWalkIsBoundedAndFindsChunksAfterOthers) {
  std::vector<uint8_t> pcm = StepTonePcm(8000, 1, 100);
  std::vector<uint8_t> image = Wave(1, 1, 8000, 16, pcm);
  // A "LIST" chunk of odd size (padded) between "fmt " and "data".
  std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  image.insert(image.begin() + 36, list.begin(), list.end());
  uint32_t riff = static_cast<uint32_t>(image.size() - 8);
  std::memcpy(image.data() + 4, &riff, 4);
  SoundWave wave;
  ASSERT_EQ(SoundWaveOpen(image.data(), image.size(), &wave), 0);
  EXPECT_EQ(wave.dataSize, pcm.size());
  EXPECT_EQ(std::memcmp(wave.data, pcm.data(), pcm.size()), 0);
  EXPECT_EQ(wave.lengthMs, 100);
}

TEST_F(WavDecodeTest, MalformedWavesGetTheirCodes) {
  std::vector<uint8_t> pcm(400, 7);
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    int32_t code;
    uint32_t dataSize;  // when the code is 0
  };
  std::vector<uint8_t> noWave = Wave(1, 1, 8000, 16, pcm);
  noWave[8] = 'X';
  std::vector<uint8_t> noRiff = Wave(1, 1, 8000, 16, pcm);
  noRiff[0] = 'X';
  std::vector<uint8_t> good = Wave(1, 1, 8000, 16, pcm);
  std::vector<uint8_t> truncated = Wave(1, 2, 8000, 16, pcm);
  truncated.resize(truncated.size() - 101);
  // MS ADPCM whose "fact" chunk announces 2^30 frames for 400 bytes of data.
  std::vector<uint8_t> lyingFact = Wave(2, 1, 8000, 4, pcm, -1, -1, 20);
  const uint8_t fact[12] = {'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0x40};
  lyingFact.insert(lyingFact.begin() + 40, fact, fact + 12);
  const Case cases[] = {
      {"empty", {}, kSoundErrWaveRiff, 0},
      {"riff only", {'R', 'I', 'F', 'F'}, kSoundErrWaveRiff, 0},
      {"not riff", noRiff, kSoundErrWaveRiff, 0},
      {"not wave", noWave, kSoundErrWaveWave, 0},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12), kSoundErrWaveFmt, 0},
      {"short fmt", Wave(1, 1, 8000, 16, pcm, -1, -1, 14), kSoundErrWaveFmt, 0},
      {"fmt past the end", std::vector<uint8_t>(good.begin(), good.begin() + 30), kSoundErrWaveFmt,
       0},
      {"zero channels", Wave(1, 0, 8000, 16, pcm), kSoundErrWaveFmt, 0},
      {"zero rate", Wave(1, 1, 0, 16, pcm), kSoundErrWaveFmt, 0},
      {"absurd rate", Wave(1, 1, 2000000000, 16, pcm), kSoundErrWaveFmt, 0},
      {"no data", Wave(1, 1, 8000, 16, {}, 36 - 8), kSoundErrWaveData, 0},
      {"data size past the end", Wave(1, 2, 8000, 16, pcm, -1, 0x7FFFFFF0), 0, 400},
      {"riff size past the end", Wave(1, 2, 8000, 16, pcm, 0xFFFFFFF0), 0, 400},
      {"truncated data", truncated, 0, 296},
      {"odd data", Wave(1, 2, 8000, 16, std::vector<uint8_t>(7, 1)), 0, 4},
      {"garbage adpcm", Wave(2, 2, 8000, 4, pcm), kSoundErrWaveConvert, 0},
      {"unknown tag", Wave(0x1234, 2, 8000, 16, pcm), kSoundErrWaveConvert, 0},
      {"fact past any decoding", lyingFact, kSoundErrWaveConvert, 0},
      // Three channels go through the decoder, with the data size it is told cut to the image.
      {"decoded data size past the end", Wave(1, 3, 8000, 16, pcm, -1, 0xFFFFFF00), 0, 264},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of exactly the image's size, so that ASan sees any read past its end.
    std::vector<uint8_t> image(c.image);
    SoundWave wave;
    int32_t r = SoundWaveOpen(image.empty() ? nullptr : image.data(), image.size(), &wave);
    EXPECT_EQ(r, c.code);
    if (r == 0) {
      EXPECT_EQ(wave.dataSize, c.dataSize);
    }
  }
}

TEST_F(WavDecodeTest, MalformedOggStreamsGetTheirCodes) {
  std::vector<uint8_t> ogg, second;
  if (ToolPresent("oggenc")) {
    std::string src = dir.Join("a.wav"), out = dir.Join("a.ogg"), out2 = dir.Join("b.ogg");
    std::vector<uint8_t> w = Wave(1, 1, 22050, 16, StepTonePcm(22050, 1, 500));
    std::ofstream(src, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
    ASSERT_EQ(std::system(("oggenc -Q -s 1 -o '" + out + "' '" + src + "'").c_str()), 0);
    ASSERT_EQ(std::system(("oggenc -Q -s 2 -o '" + out2 + "' '" + src + "'").c_str()), 0);
    ogg = FileBytes(out);
    second = FileBytes(out2);
  }
  SoundOggInfo info;
  std::vector<uint8_t> clean;
  std::vector<uint8_t> junk(5000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
  EXPECT_EQ(SoundOggProbe(nullptr, 0, &info, &clean), kSoundErrOggNotOgg);
  EXPECT_EQ(SoundOggProbe(junk.data(), junk.size(), &info, &clean), kSoundErrOggNotOgg);
  if (ogg.empty()) GTEST_SKIP() << "vorbis-tools missing";
  ASSERT_EQ(SoundOggProbe(ogg.data(), ogg.size(), &info, &clean), 0);
  EXPECT_TRUE(clean.empty());  // a sound file as encoders write it is decoded in place
  EXPECT_EQ(info.lengthMs, 500);
  // Two streams one after the other: chained, refused.
  std::vector<uint8_t> chained(ogg);
  chained.insert(chained.end(), second.begin(), second.end());
  EXPECT_EQ(SoundOggProbe(chained.data(), chained.size(), &info, &clean), kSoundErrOggChained);
  // Cut at many places: the probe refuses or the stream plays to a bounded end.
  for (size_t cut = 1; cut < ogg.size(); cut += ogg.size() / 23 + 1) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> part(ogg.begin(), ogg.begin() + cut);
    SoundStream s;
    int32_t r = SoundStreamOpen(&s, kSoundFormatOgg, part.data(), part.size());
    if (r != 0) continue;
    s.passesLeft = 1;
    r = SoundStreamSeekMs(&s, 0);
    for (int i = 0; i < 4 && r == 0; ++i) r = SoundStreamDecodeHalf(&s);
    EXPECT_TRUE(r == 0 || r == kSoundErrOggSeek || r == kSoundErrOggFillSeek ||
                r == kSoundErrOggHole || r == kSoundErrOggBadLink)
        << r;
  }
  // Damaged pages in the middle: a decoding code or PCM, never a crash.
  std::vector<uint8_t> damaged(ogg);
  for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 200; ++i) damaged[i] ^= 0x5A;
  SoundStream s;
  if (SoundStreamOpen(&s, kSoundFormatOgg, damaged.data(), damaged.size()) == 0) {
    s.passesLeft = 1;
    SoundStreamSeekMs(&s, 0);
    for (int i = 0; i < 4; ++i)
      if (SoundStreamDecodeHalf(&s) != 0) break;
  }
}

// Seeded noise: many pages of Ogg for a few seconds of sound.
std::vector<uint8_t> NoisePcm(int32_t rate, int32_t channels, int32_t ms) {
  std::vector<uint8_t> pcm;
  uint32_t x = 12345;
  for (int64_t i = 0; i < int64_t{rate} * ms / 1000 * channels; ++i) {
    x = x * 1664525u + 1013904223u;
    WriterAppendU16(&pcm, static_cast<uint16_t>(static_cast<int16_t>(x >> 16) / 4));
  }
  return pcm;
}

// The pages of an Ogg file, as the file holds them.
std::vector<std::vector<uint8_t>> OggPages(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> pages;
  for (size_t pos = 0; pos + 27 <= file.size();) {
    size_t length = 27 + file[pos + 26];
    for (size_t i = 0; i < file[pos + 26]; ++i) length += file[pos + 27 + i];
    pages.emplace_back(file.begin() + static_cast<long>(pos),
                       file.begin() + static_cast<long>(pos + length));
    pos += length;
  }
  return pages;
}

// A page whose header was changed gets its checksum made right again.
void PageChecksumSet(std::vector<uint8_t>* page) {
  const long header = 27 + (*page)[26];
  ogg_page og{page->data(), header, page->data() + header,
              static_cast<long>(page->size()) - header};
  ogg_page_checksum_set(&og);
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& pages) {
  std::vector<uint8_t> out;
  for (const auto& p : pages) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The whole sound decoded once through the stream, halves joined.
std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& file, int64_t* lengthMs) {
  SoundStream s;
  std::vector<uint8_t> pcm;
  if (SoundStreamOpen(&s, kSoundFormatOgg, file.data(), file.size()) != 0) return pcm;
  *lengthMs = s.lengthMs;
  s.passesLeft = 1;
  if (SoundStreamSeekMs(&s, 0) != 0) return pcm;
  while (!s.ended && SoundStreamDecodeHalf(&s) == 0)
    pcm.insert(pcm.end(), s.decode.begin(), s.decode.begin() + s.half);
  return pcm;
}

// vorbisfile is handed only pages that follow on from their stream. Bytes between pages are left
// out and the sound plays whole; a page out of order (repeated, missing, its granule going back)
// cuts the stream there; a damaged body with a right checksum decodes or fails with a code. Each
// is also looped and resumed elsewhere, the paths that seek, and never crashes.
TEST_F(WavDecodeTest, DamagedOggPagesAreLeftOutOrCutOff) {
  if (!ToolPresent("oggenc")) GTEST_SKIP() << "vorbis-tools missing";
  std::string src = dir.Join("a.wav"), out = dir.Join("a.ogg");
  std::vector<uint8_t> w = Wave(1, 2, 22050, 16, NoisePcm(22050, 2, 3000));
  std::ofstream(src, std::ios::binary)
      .write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
  ASSERT_EQ(std::system(("oggenc -Q -o '" + out + "' '" + src + "'").c_str()), 0);
  const std::vector<uint8_t> ogg = FileBytes(out);
  const std::vector<std::vector<uint8_t>> pages = OggPages(ogg);
  ASSERT_GE(pages.size(), 8u);
  ASSERT_EQ(Joined(pages), ogg);
  int64_t fullMs = 0;
  const std::vector<uint8_t> whole = DecodeAll(ogg, &fullMs);
  ASSERT_EQ(fullMs, 3000);
  const size_t mid = pages.size() / 2;

  std::vector<uint8_t> junk(300);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 37 + 11);
  junk[100] = 'O', junk[101] = 'g', junk[102] = 'g', junk[103] = 'S';  // a false start
  auto with = [&](auto change) {
    std::vector<std::vector<uint8_t>> p = pages;
    change(&p);
    return Joined(p);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool whole;  // plays exactly as the sound file does
    bool cut;    // shorter than the sound
  };
  const Case cases[] = {
      {"junk between pages",
       with([&](auto* p) { (*p)[mid].insert((*p)[mid].begin(), junk.begin(), junk.end()); }), true,
       false},
      {"junk after the end",
       with([&](auto* p) { p->back().insert(p->back().end(), junk.begin(), junk.end()); }), true,
       false},
      {"a page twice",
       with([&](auto* p) { p->insert(p->begin() + static_cast<long>(mid), (*p)[mid]); }), false,
       true},
      {"a page missing", with([&](auto* p) { p->erase(p->begin() + static_cast<long>(mid)); }),
       false, true},
      {"a granule going back", with([&](auto* p) {
         std::fill((*p)[mid].begin() + 6, (*p)[mid].begin() + 14, uint8_t{0});
         (*p)[mid][6] = 1;
         PageChecksumSet(&(*p)[mid]);
       }),
       false, true},
      {"a body damaged, checksum right", with([&](auto* p) {
         std::vector<uint8_t>& page = (*p)[mid];
         for (size_t i = 27 + page[26]; i < page.size(); i += 7) page[i] ^= 0xA5;
         PageChecksumSet(&page);
       }),
       false, false},
      {"a checksum wrong", with([&](auto* p) { (*p)[mid].back() ^= 1; }), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t ms = 0;
    const std::vector<uint8_t> pcm = DecodeAll(c.file, &ms);
    if (c.whole) {
      EXPECT_EQ(ms, fullMs);
      EXPECT_EQ(pcm, whole);
    }
    if (c.cut) {
      EXPECT_GT(ms, 0);
      EXPECT_LT(ms, fullMs);
    }
    SoundStream s;
    if (SoundStreamOpen(&s, kSoundFormatOgg, c.file.data(), c.file.size()) != 0) continue;
    s.passesLeft = 3;
    s.loopStart = static_cast<int32_t>(s.lengthMs / 3);
    int32_t r = SoundStreamSeekMs(&s, 0);
    for (int i = 0; i < 12 && r == 0; ++i) r = SoundStreamDecodeHalf(&s);
    SoundStreamPlaybackEnd(&s);
    s.ended = false;
    if (r == 0) r = SoundStreamSeekMs(&s, s.lengthMs / 2);
    for (int i = 0; i < 4 && r == 0; ++i) r = SoundStreamDecodeHalf(&s);
    EXPECT_TRUE(r == 0 || r == kSoundErrOggHole || r == kSoundErrOggBadLink ||
                r == kSoundErrOggSeek || r == kSoundErrOggFillSeek)
        << r;
  }
}

TEST_F(WavDecodeTest, EmptyLoopRegionEndsInSilence) {
  // A loop end of 0 ms: every pass gives nothing, and the stream ends instead of seeking back
  // for ever.
  std::vector<uint8_t> image = Wave(1, 1, 8000, 16, StepTonePcm(8000, 1, 1000));
  SoundStream s;
  ASSERT_EQ(SoundStreamOpen(&s, kSoundFormatWave, image.data(), image.size()), 0);
  s.loopEnd = 0;
  s.passesLeft = 0;
  ASSERT_EQ(SoundStreamSeekMs(&s, 0), 0);
  ASSERT_EQ(SoundStreamDecodeHalf(&s), 0);
  for (uint32_t i = 0; i < s.half; ++i) ASSERT_EQ(s.decode[i], 0);
  EXPECT_TRUE(s.ended);
}

TEST_F(WavDecodeTest, WaveLoopsAndHalvesStayWholeFrames) {
  // 11025 Hz 16-bit mono: a second is 22050 bytes, half 11025 rounded down to 11024.
  std::vector<uint8_t> pcm = StepTonePcm(11025, 1, 1000);
  std::vector<uint8_t> image = Wave(1, 1, 11025, 16, pcm);
  SoundStream s;
  ASSERT_EQ(SoundStreamOpen(&s, kSoundFormatWave, image.data(), image.size()), 0);
  EXPECT_EQ(s.half, 11024u);
  s.loopStart = 100;
  s.loopEnd = 900;
  s.passesLeft = 3;
  ASSERT_EQ(SoundStreamSeekMs(&s, 0), 0);
  std::vector<uint8_t> out;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(SoundStreamDecodeHalf(&s), 0);
    out.insert(out.end(), s.decode.begin(), s.decode.begin() + s.half);
  }
  auto bytes = [&](int64_t ms) { return static_cast<size_t>(SoundStreamMsToBytes(&s, ms)); };
  std::vector<uint8_t> expected(pcm.begin(), pcm.begin() + bytes(900));
  for (int p = 0; p < 2; ++p)
    expected.insert(expected.end(), pcm.begin() + bytes(100), pcm.begin() + bytes(900));
  expected.resize(out.size(), 0);
  EXPECT_TRUE(out == expected);
}

}  // namespace
