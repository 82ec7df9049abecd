// Image effects: identities on odd sizes with and without alpha, the blurs against explicit window
// sums (radius 0, small, beyond the image, sub-rectangles), the scatter keeping each 2x2 block's
// colours, fills and their has-alpha rule, threshold, ImageMagick agreement (negate, flip, flop,
// blur means inside), no unwritten result byte (zero-filled against 0xAA-filled results), and
// the command-level dispatch (rectangles clamped, inverted, outside; results into another object,
// including the object itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/LayerEffect.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"
#include "tests/support/TestSupport.h"

namespace {

struct Pixels {
  int64_t w, h;
  std::vector<uint8_t> p;
  Pixels(int64_t width, int64_t height, uint32_t seed)
      : w(width), h(height), p(size_t(width * height * 4)) {
    std::mt19937 rng(seed);
    // Each byte takes the low eight bits of one generator draw, so a given seed always yields the
    // same image and failures can be reproduced.
    for (auto& b : p) b = static_cast<uint8_t>(rng());
  }
  // The source covers the whole buffer: the first size is the buffer's full extent and the
  // rectangle starts at (0, 0) with the same size. Tests narrow it later by changing x0, y0, w and
  // h only.
  EffectSource Whole(bool alpha) const { return {p.data(), w, h, 0, 0, w, h, alpha}; }
};

class LayerEffect : public ::testing::Test {
 protected:
  // Resetting the engine both before and after keeps engine-wide state set by one test, such as
  // the scatter seed or hooks, from reaching the next.
  void SetUp() override {
    TestEngineReset();
    PixelOpsInit(true, true);
  }
  void TearDown() override { TestEngineReset(); }
};

// The result is packed at the rectangle's size, s.w by s.h with no stride. The prefill value lets
// a caller spot bytes the effect never wrote.
std::vector<uint8_t> RunEffect(EffectFn fn, const EffectSource& s, int64_t p1, int64_t p2,
                               uint8_t fill = 0) {
  std::vector<uint8_t> out(size_t(s.w * s.h * 4), fill);
  fn(out.data(), s, p1, p2);
  return out;
}

// The source rectangle's own bytes.
std::vector<uint8_t> Crop(const EffectSource& s) {
  std::vector<uint8_t> out;
  // At(0, j) is the rectangle's left edge in row j of the full buffer. Copying s.w * 4 bytes per
  // row gives the same packed layout that RunEffect returns.
  for (int64_t j = 0; j < s.h; ++j) out.insert(out.end(), s.At(0, j), s.At(0, j) + s.w * 4);
  return out;
}

// Each case pairs an effect with parameters the test expects to leave pixels unchanged. Running
// them on single rows, single columns and odd sizes, with and without alpha, exercises every edge
// path.
TEST_F(LayerEffect, IdentitiesOnOddSizes) {
  struct Case {
    const char* name;
    EffectFn fn;
    int64_t p1, p2;
  } cases[] = {
      {"brightness 128", EffectBrightness, 128, 0},
      {"tone 0x808080", EffectColourTone, 0x808080, 0},
      {"saturation 128", EffectSaturation, 128, 0},
      {"wave amplitude 0 (h)", EffectOf(kEffectWaveHorizontal), 0, 37},
      {"wave amplitude 0 (v)", EffectOf(kEffectWaveVertical), 0, 37},
      {"wave amplitude 0 (both)", EffectOf(kEffectWaveBoth), 0, -90},
      {"swirl 0", EffectSwirl, 0, 0},
      {"mosaic 1", EffectMosaic, 1, 0},
      {"copy", LayerRowCopy, 0, 0},
  };
  // The seed w * 100 + h gives each size its own image; for example, 7x5 uses seed 705.
  for (auto [w, h] : {std::pair<int64_t, int64_t>{1, 1}, {7, 5}, {13, 1}, {1, 9}, {31, 17}}) {
    const Pixels src(w, h, uint32_t(w * 100 + h));
    for (bool alpha : {false, true}) {
      for (const Case& c : cases) {
        // For w = 1, min(w - 1, 2) is 0, so the "part" pass repeats the whole image. For w = 31
        // the part starts at column 2 and is 29 wide.
        for (int64_t rx : {int64_t{0}, std::min<int64_t>(w - 1, 2)}) {  // whole image, and a part
          EffectSource s = src.Whole(alpha);
          s.x0 = rx;
          s.w = w - rx;
          EXPECT_EQ(RunEffect(c.fn, s, c.p1, c.p2), Crop(s))
              << c.name << " " << w << "x" << h << " alpha " << alpha << " x0 " << rx;
        }
      }
    }
  }
}

// Any box average of equal values is that value. So every blur, at any radius, must return the
// input byte for byte. This includes radius 0 and radius 300, which is far beyond 23x11.
TEST_F(LayerEffect, BlurOfAConstantImageIsTheImage) {
  Pixels src(23, 11, 1);
  for (size_t i = 0; i < src.p.size(); i += 4) {
    src.p[i] = 10, src.p[i + 1] = 200, src.p[i + 2] = 77, src.p[i + 3] = 140;
  }
  for (int number : {2, 3, 4, 5}) {
    for (int64_t r : {0, 1, 5, 300}) {
      for (bool alpha : {false, true}) {
        EXPECT_EQ(RunEffect(EffectOf(number), src.Whole(alpha), r, 0), src.p)
            << number << " r " << r;
      }
    }
  }
}

// The truncated average of channel c over the clipped window of (i, j).
uint8_t WindowMean(const EffectSource& s, int64_t i, int64_t j, int64_t rx, int64_t ry, int c) {
  uint64_t sum = 0, n = 0;
  for (int64_t y = std::max<int64_t>(j - ry, 0); y <= std::min(j + ry, s.h - 1); ++y) {
    for (int64_t x = std::max<int64_t>(i - rx, 0); x <= std::min(i + rx, s.w - 1); ++x) {
      sum += s.At(x, y)[c];
      ++n;
    }
  }
  return uint8_t(sum / n);
}

// The expected output is rebuilt from WindowMean in two passes, rows then columns, in the same
// order as the effect. Byte-level truncation after the first pass therefore matches exactly.
TEST_F(LayerEffect, BlursAreTruncatedWindowAverages) {
  const Pixels src(19, 13, 2);
  struct Case {
    int number;
    bool horizontal, vertical;
  } cases[] = {{2, true, true}, {3, true, false}, {4, false, true}, {5, true, true}};
  for (const Case& c : cases) {
    // The values -3 and 0 exercise the lower limit on the radius. The value 40 exceeds both sides
    // of 19x13, so every window spans a whole row or column.
    for (int64_t p1 : {-3, 0, 1, 2, 7, 40}) {
      for (bool alpha : {false, true}) {
        for (bool part : {false, true}) {
          EffectSource s = src.Whole(alpha);
          // The part is 11x8 at (3, 2). WindowMean reads through s.At and clips to s.w and s.h, so
          // pixels outside the rectangle never enter a window.
          if (part) s.x0 = 3, s.y0 = 2, s.w = 11, s.h = 8;
          // The 0xAA prefill makes any unwritten byte differ from the computed expectation.
          const std::vector<uint8_t> out = RunEffect(EffectOf(c.number), s, p1, 0, 0xAA);
          // The radius is raised to at least 1, so p1 = -3 and p1 = 0 both blur with radius 1.
          const int64_t r = std::max<int64_t>(p1, 1);
          // The 2-D blurs average rows into bytes first, then columns of those bytes.
          std::vector<uint8_t> rows(size_t(s.w * s.h * 4));
          // On an axis the case does not blur, a radius of 0 makes the window one pixel wide, so
          // that pass just copies the bytes.
          for (int64_t j = 0; j < s.h; ++j) {
            for (int64_t i = 0; i < s.w; ++i) {
              for (int ch = 0; ch < 4; ++ch)
                rows[size_t((j * s.w + i) * 4 + ch)] =
                    WindowMean(s, i, j, c.horizontal ? r : 0, 0, ch);
            }
          }
          // The row pass result is packed and starts at (0, 0), so its source uses the packed size
          // for both the buffer and the rectangle.
          const EffectSource rs{rows.data(), s.w, s.h, 0, 0, s.w, s.h, alpha};
          for (int64_t j = 0; j < s.h; ++j) {
            for (int64_t i = 0; i < s.w; ++i) {
              for (int ch = 0; ch < 4; ++ch) {
                // Without alpha, the alpha byte is expected straight from the source pixel. With
                // alpha, all four channels go through both passes.
                const uint8_t expect = (ch == 3 && !alpha)
                                           ? s.At(i, j)[3]
                                           : WindowMean(rs, i, j, 0, c.vertical ? r : 0, ch);
                ASSERT_EQ(out[size_t((j * s.w + i) * 4 + ch)], expect)
                    << c.number << " p1 " << p1 << " alpha " << alpha << " part " << part << " at "
                    << i << "," << j << " ch " << ch;
              }
            }
          }
        }
      }
    }
  }
}

// The radius-2 blur's alpha serves as the reference. The coloured shadow writes p2's low byte as
// the first (blue) byte, giving 0x56, 0x34, 0x12. The plain shadow writes black; both take the
// blurred alpha.
TEST_F(LayerEffect, ShadowsAverageAlphaAndSetTheColour) {
  const Pixels src(9, 7, 3);
  const EffectSource s = src.Whole(true);
  const std::vector<uint8_t> blur = RunEffect(EffectBlur, s, 2, 0);
  const std::vector<uint8_t> shape = RunEffect(EffectColourShadow, s, 2, 0x123456);
  const std::vector<uint8_t> shadow = RunEffect(EffectShadow, s, 2, 0);
  for (size_t i = 0; i < blur.size(); i += 4) {
    EXPECT_EQ((std::array<uint8_t, 4>{shape[i], shape[i + 1], shape[i + 2], shape[i + 3]}),
              (std::array<uint8_t, 4>{0x56, 0x34, 0x12, blur[i + 3]}));
    EXPECT_EQ((std::array<uint8_t, 4>{shadow[i], shadow[i + 1], shadow[i + 2], shadow[i + 3]}),
              (std::array<uint8_t, 4>{0, 0, 0, blur[i + 3]}));
  }
  // Without alpha the shadow blurs the colours and keeps the source alpha.
  EXPECT_EQ(RunEffect(EffectShadow, src.Whole(false), 2, 0),
            RunEffect(EffectBlur, src.Whole(false), 2, 0));
}

// Strength 2 on a 10x8 image. The check is that each aligned 2x2 block holds the same colours
// afterwards, in any order, while alpha bytes stay in place.
TEST_F(LayerEffect, ScatterKeepsEachBlocksColours) {
  const Pixels src(10, 8, 4);
  const EffectSource s = src.Whole(true);
  // A fixed seed makes the scatter repeatable; the same seed is set again below to compare two
  // runs.
  EffectRandomSeed(12345);
  const std::vector<uint8_t> out = RunEffect(EffectNoise, s, 2, 0);
  // This guards against an effect that returns its input, which would pass every per-block check.
  EXPECT_NE(out, src.p);
  for (int64_t by = 0; by < 8; by += 2) {
    for (int64_t bx = 0; bx < 10; bx += 2) {
      std::vector<uint32_t> before, after;
      for (int64_t k = 0; k < 4; ++k) {
        // k walks the block: k / 2 is the row offset and k % 2 the column offset. For the block at
        // (2, 4), k = 3 is pixel (3, 5), at byte ((5 * 10) + 3) * 4 = 212.
        const size_t at = size_t(((by + k / 2) * 10 + bx + k % 2) * 4);
        // Only blue, green and red are packed into 24 bits. Sorting the four values then compares
        // each block's colours as a multiset.
        before.push_back(uint32_t(src.p[at]) | src.p[at + 1] << 8 | src.p[at + 2] << 16);
        after.push_back(uint32_t(out[at]) | out[at + 1] << 8 | out[at + 2] << 16);
        EXPECT_EQ(out[at + 3], src.p[at + 3]);  // alpha stays where it is
      }
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(before, after) << bx << "," << by;
    }
  }
  // The same seed gives the same scatter; any strength keeps the image's colours on odd sizes.
  EffectRandomSeed(12345);
  EXPECT_EQ(RunEffect(EffectNoise, s, 2, 0), out);
  const Pixels odd(11, 9, 5);
  // On 11x9 with strength 9, blocks cannot tile the image. The check widens to the whole image's
  // colour multiset.
  const std::vector<uint8_t> many = RunEffect(EffectNoise, odd.Whole(false), 9, 0);
  std::vector<uint32_t> a, b;
  for (size_t i = 0; i < many.size(); i += 4) {
    a.push_back(uint32_t(odd.p[i]) | odd.p[i + 1] << 8 | odd.p[i + 2] << 16);
    b.push_back(uint32_t(many[i]) | many[i + 1] << 8 | many[i + 2] << 16);
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  // A strength far beyond the image ends as soon as the sweeps are empty.
  RunEffect(EffectNoise, odd.Whole(false), INT64_MAX, 0);
}

// The pixel has no alpha, so every expectation keeps alpha at 77.
TEST_F(LayerEffect, PixelFormulas) {
  uint8_t px[4] = {30, 100, 250, 77};  // blue, green, red, alpha
  const EffectSource s{px, 1, 1, 0, 0, 1, 1, false};
  auto one = [&](EffectFn fn, int64_t p1) {
    const std::vector<uint8_t> o = RunEffect(fn, s, p1, 0);
    return std::array<uint8_t, 4>{o[0], o[1], o[2], o[3]};
  };
  using A = std::array<uint8_t, 4>;
  // The expected values equal each channel plus p1 - 128, clamped to 0..255. With p1 = 200 that
  // adds 72: 30 becomes 102, 100 becomes 172, and 250 + 72 = 322 clamps to 255.
  EXPECT_EQ(one(EffectBrightness, 200), (A{102, 172, 255, 77}));
  // With p1 = 0 the offset is -128: 30 and 100 clamp to 0, and 250 becomes 122.
  EXPECT_EQ(one(EffectBrightness, 0), (A{0, 0, 122, 77}));
  // Even the most negative p1 must give 0 in each colour channel rather than a wrapped value.
  EXPECT_EQ(one(EffectBrightness, INT64_MIN), (A{0, 0, 0, 77}));
  // Each colour becomes 255 minus itself: 225, 155 and 5.
  EXPECT_EQ(one(EffectNegative, 0), (A{225, 155, 5, 77}));
  EXPECT_EQ(one(EffectColourTone, 0x000000), (A{0, 0, 0, 77}));
  // Sepia: Y = (306 x 250 + 601 x 100 + 117 x 30) x 1024 = 143,472,640.
  EXPECT_EQ(one(EffectSepia, 0), (A{92, 136, 154, 77}));
}

TEST_F(LayerEffect, ThresholdAndFills) {
  Pixels img(5, 4, 6);
  const std::vector<uint8_t> before = img.p;
  // The buffer stride is 5 pixels and the rectangle is the whole 5x4 image. With parameter 0,
  // every colour becomes 255 and alpha is kept.
  EffectThreshold(img.p.data(), 5, 0, 0, 5, 4, 0);
  for (size_t i = 0; i < img.p.size(); i += 4) {
    EXPECT_EQ((std::array<uint8_t, 4>{img.p[i], img.p[i + 1], img.p[i + 2], img.p[i + 3]}),
              (std::array<uint8_t, 4>{255, 255, 255, before[i + 3]}));
  }
  // Each case gives the fill mode, the value, and whether the rectangle spans all 5 columns or
  // only the first 3. It also gives the return value, which reports has-alpha afterwards. In the
  // cases, 0 comes only when a whole-image fill sets alpha to 255. A partial fill or a lower alpha
  // gives 1, and modes 1, 0 and 4 give -1.
  struct Case {
    int64_t mode, p1;
    bool whole;
    int flag;  // has-alpha afterwards (-1 unchanged)
  } cases[] = {{1, 0x11223344, true, -1},
               {2, 255, true, 0},
               {2, 255, false, 1},
               {2, 0x180, true, 1},
               {3, int64_t{0xFF010203}, true, 0},
               {3, 0x7F010203, true, 1},
               {3, int64_t{0xFF010203}, false, 1},
               {0, 5, true, -1},
               {4, 5, true, -1}};
  for (const Case& c : cases) {
    Pixels f(5, 4, 7);
    const std::vector<uint8_t> old = f.p;
    // A part is columns 0..2 of every row, so the untouched columns 3 and 4 check that the fill
    // keeps to its rectangle.
    const int64_t w = c.whole ? 5 : 3;
    EXPECT_EQ(EffectFill(f.p.data(), 5, 4, 0, 0, w, 4, c.p1, c.mode), c.flag) << c.mode;
    // Modes outside 1..3 must leave every byte alone.
    if (c.mode < 1 || c.mode > 3) {
      EXPECT_EQ(f.p, old);
      continue;
    }
    // Mode 1 is expected to force opaque alpha over p1's low 24 bits: 0x11223344 becomes
    // 0xFF223344. Modes 2 and 3 use p1 as given.
    const uint32_t v = c.mode == 1 ? 0xFF000000u | uint32_t(c.p1 & 0xFFFFFF) : uint32_t(c.p1);
    for (int64_t i = 0; i < 5 * 4; ++i) {
      uint32_t got;
      std::memcpy(&got, &f.p[size_t(i * 4)], 4);
      uint32_t was;
      std::memcpy(&was, &old[size_t(i * 4)], 4);
      // The image is 5 wide, so i % 5 is the column.
      const bool inside = i % 5 < w;
      // Mode 2 keeps the old colour and replaces only alpha with v's low byte: 0x180 gives alpha
      // 0x80. Mode 3 writes v whole.
      const uint32_t expect = !inside       ? was
                              : c.mode == 2 ? (was & 0xFFFFFFu) | (v & 0xFFu) << 24
                                            : v;
      ASSERT_EQ(got, expect) << c.mode << " pixel " << i;
    }
  }
}

// Every effect number that has a function is run over the 13x9 part at (2, 1). It runs twice, into
// zero-filled and 0xAA-filled outputs, and the results must match. This holds only if every output
// byte is written. The p1 values span zero, small, large, negative and 2^40.
TEST_F(LayerEffect, NoUnwrittenByteReachesAResult) {
  const Pixels src(17, 11, 8);
  for (int n = 0; n < kEffectNumberCount; ++n) {
    const EffectFn fn = EffectOf(n);
    // Numbers without a function are skipped, so gaps in the numbering are allowed.
    if (fn == nullptr) continue;
    for (bool alpha : {false, true}) {
      for (int64_t p1 : {int64_t{0}, int64_t{3}, int64_t{200}, int64_t{-1000}, int64_t{1} << 40}) {
        EffectSource s = src.Whole(alpha);
        s.x0 = 2, s.y0 = 1, s.w = 13, s.h = 9;
        // Each run is reseeded first so that random effects produce the same bytes in both runs.
        EffectRandomSeed(1);
        const std::vector<uint8_t> zero = RunEffect(fn, s, p1, 0x345678, 0x00);
        EffectRandomSeed(1);
        EXPECT_EQ(RunEffect(fn, s, p1, 0x345678, 0xAA), zero)
            << "effect " << n << " p1 " << p1 << " alpha " << alpha;
      }
    }
  }
}

// The header is P6 with maxval 255. Each pixel is then written as red, green, blue, taken from
// BGRA bytes 2, 1, 0, and alpha is dropped.
void WritePpm(const std::string& path, const std::vector<uint8_t>& bgra, int64_t w, int64_t h) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  for (int64_t i = 0; i < w * h; ++i)
    f.put(char(bgra[size_t(i * 4 + 2)]))
        .put(char(bgra[size_t(i * 4 + 1)]))
        .put(char(bgra[size_t(i * 4)]));
}

// After maxval, f.get() skips the single whitespace byte before the raster. The function returns
// empty if the raster is short or the magic is not P6. Swapping bytes 0 and 2 of each triple gives
// blue-first order, matching Bgr. maxval is read but not checked.
std::vector<uint8_t> ReadPpmAsBgr(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int64_t w = 0, h = 0;
  int max = 0;
  f >> magic >> w >> h >> max;
  f.get();
  std::vector<uint8_t> rgb(size_t(w * h * 3));
  f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  if (!f || magic != "P6") return {};
  for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  return rgb;
}

// Dropping every fourth byte removes alpha, leaving the layout ReadPpmAsBgr returns.
std::vector<uint8_t> Bgr(const std::vector<uint8_t>& bgra) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bgra.size(); i += 4)
    out.insert(out.end(), bgra.begin() + long(i), bgra.begin() + long(i + 3));
  return out;
}

TEST_F(LayerEffect, AgreesWithImageMagick) {
  // Without a runnable convert command, the test is skipped rather than failed.
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  TempFolder dir;
  const Pixels src(37, 23, 9);
  const std::string in = dir.Join("in.ppm"), out = dir.Join("out.ppm");
  WritePpm(in, src.p, src.w, src.h);
  // Each call rewrites out.ppm from in.ppm and returns its pixels blue-first; a failed command is
  // reported but still read.
  auto magick = [&](const std::string& op) {
    const std::string cmd = "convert " + in + " " + op + " " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return ReadPpmAsBgr(out);
  };
  EXPECT_EQ(Bgr(RunEffect(EffectNegative, src.Whole(false), 0, 0)), magick("-negate"));
  EXPECT_EQ(Bgr(RunEffect(EffectFlipVertical, src.Whole(false), 0, 0)), magick("-flip"));
  EXPECT_EQ(Bgr(RunEffect(EffectMirror, src.Whole(false), 0, 0)), magick("-flop"));
  // Box blurs against ImageMagick's window mean wherever the window lies wholly inside the image.
  // One axis: within 1 (it rounds, we truncate). Two axes: within 2, since the columns average
  // the rows' truncated averages.
  struct Case {
    // r goes to our effect. rx and ry are the half-sizes of ImageMagick's window, and tolerance is
    // the largest allowed per-channel difference.
    EffectFn fn;
    int64_t r, rx, ry, tolerance;
  } cases[] = {{EffectBlurHorizontal, 3, 3, 0, 1},
               {EffectBlurVertical, 2, 0, 2, 1},
               {EffectBlur, 1, 1, 1, 2},
               {EffectBlurRunning, 3, 3, 3, 2}};
  for (const Case& c : cases) {
    // The geometry is the full window size: rx = 3, ry = 0 gives "7x1".
    const std::string geometry = std::to_string(2 * c.rx + 1) + "x" + std::to_string(2 * c.ry + 1);
    const std::vector<uint8_t> mean = magick("-statistic Mean " + geometry);
    const std::vector<uint8_t> ours = Bgr(RunEffect(c.fn, src.Whole(false), c.r, 0));
    ASSERT_EQ(mean.size(), ours.size());
    // Only pixels whose whole window lies inside the image are compared. For width 37 and rx = 3,
    // that means x = 3..33, which avoids the differing edge rules.
    for (int64_t y = c.ry; y < src.h - c.ry; ++y) {
      for (int64_t x = c.rx; x < src.w - c.rx; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          const size_t at = size_t((y * src.w + x) * 3 + ch);
          ASSERT_LE(std::abs(int(mean[at]) - int(ours[at])), c.tolerance)
              << geometry << " at " << x << "," << y;
        }
      }
    }
  }
}

// Adds a 640x480 object tree, so effects are applied through graphics objects under root rather
// than raw buffers.
class LayerEffectNodes : public LayerEffect {
 protected:
  void SetUp() override {
    LayerEffect::SetUp();
    ASSERT_NE(LayerTreeCreate(640, 480), nullptr);
    root = ObjectTrees[kObjectTreeGraphics].root;
  }
  ObjectNode* Leaf(const char* path, uint32_t w, uint32_t h, uint32_t seed) {
    ObjectNode* n = ObjectNodeCreate(root, path, false, 0);
    LayerImage* m = LayerImageAttach(n);
    m->width = w;
    m->height = h;
    m->pixels = PixelBufferAlloc(w, h);
    std::mt19937 rng(seed);
    // Pixel bytes come from mt19937 as in Pixels; w * h * 4 is computed in 32 bits, which these
    // small sizes keep in range.
    for (uint32_t i = 0; i < w * h * 4; ++i) m->pixels[i] = static_cast<uint8_t>(rng());
    return n;
  }
  static std::vector<uint8_t> Bytes(const ObjectNode* n) {
    const LayerImage* m = LayerOf(n);
    // The size is widened to size_t before multiplying, so width * height * 4 is not computed in
    // 32 bits.
    return std::vector<uint8_t>(m->pixels, m->pixels + size_t{m->width} * m->height * 4);
  }
  ObjectNode* root = nullptr;
};

TEST_F(LayerEffectNodes, RectanglesAreClampedAndEmptyOnesDoNothing) {
  ObjectNode* a = Leaf("W0/a", 9, 7, 1);
  const std::vector<uint8_t> before = Bytes(a);
  // Inverted, wholly outside, and numbers that are no effects: nothing changes.
  EXPECT_EQ(LayerApplyEffect(27, a, nullptr, 5, 0, 4, 6, 0, 0, false, 0), 0);
  // Column 9 is one past the last column, so the rectangle lies wholly outside.
  EXPECT_EQ(LayerApplyEffect(27, a, nullptr, 9, 0, 20, 6, 0, 0, false, 0), 0);
  EXPECT_EQ(LayerApplyEffect(27, a, nullptr, INT64_MIN, INT64_MIN, -1, -1, 0, 0, false, 0), 0);
  for (int64_t n : {int64_t{0}, int64_t{13}, int64_t{28}, int64_t{36}, int64_t{40}, int64_t{-1},
                    int64_t{1} << 40})
    EXPECT_EQ(LayerApplyEffect(n, a, nullptr, 0, 0, 8, 6, 0, 0, false, 0), 0);
  EXPECT_EQ(Bytes(a), before);
  EXPECT_EQ(LayerOf(a)->width, 9u);
  // A work-buffer effect on a part leaves an image of the part's size; the rectangle is clamped.
  EXPECT_EQ(LayerApplyEffect(27, a, nullptr, -5, 2, 3, 100, 0, 0, false, 0), 0);
  EXPECT_EQ(LayerOf(a)->width, 4u);
  EXPECT_EQ(LayerOf(a)->height, 5u);
  EXPECT_EQ(Bytes(a)[0], uint8_t(255 - before[size_t((2 * 9) * 4)]));
}

TEST_F(LayerEffectNodes, ResultsIntoAnotherObject) {
  ObjectNode* a = Leaf("W0/a", 9, 7, 2);
  ObjectNode* b = Leaf("W0/b", 3, 3, 3);
  LayerOf(a)->hasAlpha = 1;
  LayerOf(a)->opacity = 99;
  LayerOf(a)->x = 42;
  const std::vector<uint8_t> before = Bytes(a);
  // 9: the rectangle into b; a keeps its image; b takes only has-alpha.
  EXPECT_EQ(LayerApplyEffect(9, a, b, 1, 1, 4, 3, 0, 0, true, 0), 0);
  EXPECT_EQ(Bytes(a), before);
  EXPECT_EQ(LayerOf(b)->width, 4u);
  EXPECT_EQ(LayerOf(b)->height, 3u);
  // Rectangle (1, 1)-(4, 3) is 4 pixels wide. Its first row is the 16 bytes starting at pixel (1,
  // 1), byte (9 + 1) * 4 = 40 of a.
  EXPECT_EQ(0, std::memcmp(LayerOf(b)->pixels, before.data() + (9 + 1) * 4, 16));
  EXPECT_EQ(LayerOf(b)->hasAlpha, 1);
  // b keeps its own opacity of 256 although a has 99, which shows that only has-alpha was carried
  // over.
  EXPECT_EQ(LayerOf(b)->opacity, 256);
  // 8: the display properties as well.
  EXPECT_EQ(LayerApplyEffect(8, a, b, 0, 0, 8, 6, 0, 0, true, 0), 0);
  EXPECT_EQ(Bytes(b), before);
  EXPECT_EQ(LayerOf(b)->opacity, 99);
  EXPECT_EQ(LayerOf(b)->x, 42);
  // Fill into another object: a copy of the whole image filled in its rectangle.
  EXPECT_EQ(LayerApplyEffect(24, a, b, 0, 0, 0, 0, 0x0000FF, 0, true, 1), 0);
  EXPECT_EQ(LayerOf(b)->width, 9u);
  EXPECT_EQ((std::array<uint8_t, 4>{Bytes(b)[0], Bytes(b)[1], Bytes(b)[2], Bytes(b)[3]}),
            (std::array<uint8_t, 4>{0xFF, 0, 0, 0xFF}));
  EXPECT_EQ(0, std::memcmp(Bytes(b).data() + 4, before.data() + 4, before.size() - 4));
  // The object as its own other object: read whole before it is replaced.
  EXPECT_EQ(LayerApplyEffect(11, a, a, 0, 0, 8, 6, 0, 0, true, 0), 0);
  // The new (0, 0) must equal a's original pixel (8, 0), at byte 8 * 4 = 32. This can only hold if
  // a was read whole before its buffer was replaced.
  EXPECT_EQ(0, std::memcmp(Bytes(a).data(), before.data() + 8 * 4, 4));
  // An object without pixels is left alone.
  ObjectNode* e = ObjectNodeCreate(root, "W0/e", false, 0);
  LayerImageAttach(e);
  EXPECT_EQ(LayerApplyEffect(27, e, nullptr, 0, 0, 0, 0, 0, 0, false, 0), 0);
  EXPECT_EQ(LayerOf(e)->pixels, nullptr);
}

}  // namespace
