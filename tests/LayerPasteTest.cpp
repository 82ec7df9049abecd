// Paste, cross-fade and rule transitions between images: the clip against a brute-force
// intersection far outside the image, pastes at negative positions, zero opacity, cross-fade and
// rule-transition end points, hard and uniform edges, smaller second sources and masks, sources
// that are the destination, and images without pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/LayerPaste.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"
#include "tests/support/TestSupport.h"

namespace {

// A free-standing record with a w x h buffer of seeded random bytes (alpha included).
struct Img {
  // Img owns m.pixels: the constructor allocates it and the destructor releases it with std::free.
  LayerImage m;
  // The same size and seed always give the same bytes, so a second Img with the dst seed serves as
  // an untouched reference copy, as in ScaledPasteUsesBothOpacities and the self-paste tests.
  Img(int64_t w, int64_t h, uint32_t seed) {
    m.width = static_cast<uint32_t>(w);
    m.height = static_cast<uint32_t>(h);
    m.pixels = PixelBufferAlloc(w, h);
    std::mt19937 rng(seed);
    // Each generator output is cut to its low byte, so alpha bytes are random too.
    for (int64_t i = 0; i < w * h * 4; ++i) m.pixels[i] = static_cast<uint8_t>(rng());
  }
  ~Img() { std::free(m.pixels); }
  // Copying is deleted because two copies would share one buffer and free it twice.
  Img(const Img&) = delete;
  Img& operator=(const Img&) = delete;
  // Pixels are row-major, four bytes each, with a stride of width * 4 and no bounds check; in a
  // 10-wide image At(2, 1) is byte (10 + 2) * 4 = 48.
  uint8_t* At(int64_t x, int64_t y) { return m.pixels + (y * m.width + x) * 4; }
  std::vector<uint8_t> Bytes() const {
    return std::vector<uint8_t>(m.pixels, m.pixels + size_t{m.width} * m.height * 4);
  }
  // Copies the four bytes of bgra, as they lie in memory, into every pixel.
  void Fill(uint32_t bgra) {
    for (size_t i = 0; i < size_t{m.width} * m.height; ++i) std::memcpy(m.pixels + i * 4, &bgra, 4);
  }
};

class LayerPaste : public ::testing::Test {
 protected:
  // The engine is reset before PixelOpTable and the blend tables are initialised, because the
  // tests call the PixelOpTable primitives directly to build their expected bytes.
  void SetUp() override {
    TestEngineReset();
    PixelOpsInit(true, true);
    BlendTablesInit();
  }
  void TearDown() override { TestEngineReset(); }
};

// The overlap of [p, p + n) with [0, N) as (first source index, first destination index, size).
struct Span {
  int64_t src, dst, size;
};
// For p = -3, n = 7, N = 13: lo = 0 and hi = 4, giving {3, 0, 4}. With no overlap the size is zero
// or negative; p = 20 gives hi - lo = 13 - 20 = -7.
Span BruteSpan(int64_t p, int64_t n, int64_t N) {
  const int64_t lo = std::max<int64_t>(p, 0), hi = std::min<int64_t>(p + n, N);
  return {lo - p, lo, hi - lo};
}

TEST_F(LayerPaste, ClipAgreesWithBruteForceFarOutside) {
  LayerImage dst, src;
  dst.width = 37;
  dst.height = 23;
  std::mt19937_64 rng(7);
  // rng() % (2 * kFar + 1) - kFar lands in [-2^40, 2^40], far enough out that the clip must not
  // wrap, and small enough that BruteSpan's p + n cannot overflow.
  const int64_t kFar = int64_t{1} << 40;
  for (int i = 0; i < 20000; ++i) {
    src.width = 1 + static_cast<uint32_t>(rng() % 80);
    src.height = 1 + static_cast<uint32_t>(rng() % 80);
    // Half the positions near the image, half anywhere within +-2^40.
    const bool near = (i & 1) != 0;
    const int64_t x = near ? static_cast<int64_t>(rng() % 200) - 100
                           : static_cast<int64_t>(rng() % (2 * kFar + 1)) - kFar;
    const int64_t y = near ? static_cast<int64_t>(rng() % 200) - 100
                           : static_cast<int64_t>(rng() % (2 * kFar + 1)) - kFar;
    ClipResult c;
    ClipRect(&dst, &src, ClipCaseOf(x, y, src.width, src.height, dst.width, dst.height), x, y, &c);
    const Span sx = BruteSpan(x, src.width, dst.width), sy = BruteSpan(y, src.height, dst.height);
    // When the brute-force overlap is empty, only an empty clip is required, not particular field
    // values.
    if (sx.size <= 0 || sy.size <= 0) {
      EXPECT_TRUE(c.width <= 0 || c.height <= 0) << x << "," << y;
      continue;
    }
    ASSERT_EQ((std::vector<int64_t>{c.srcX, c.dstX, c.width, c.srcY, c.dstY, c.height}),
              (std::vector<int64_t>{sx.src, sx.dst, sx.size, sy.src, sy.dst, sy.size}))
        << x << "," << y << " " << src.width << "x" << src.height;
  }
  // The ends of the 64-bit range clip to nothing instead of wrapping into the image.
  for (int64_t p : {INT64_MIN, INT64_MAX, INT64_MIN + 1, INT64_MAX - 10}) {
    ClipResult c;
    ClipRect(&dst, &src, ClipCaseOf(p, 0, src.width, src.height, dst.width, dst.height), p, 0, &c);
    EXPECT_LE(c.width, 0) << p;
  }
  // A case of 16 or more leaves the result alone.
  ClipResult c{1, 2, 3, 4, 5, 6};
  ClipRect(&dst, &src, 16, 0, 0, &c);
  EXPECT_EQ((std::vector<int64_t>{c.srcX, c.srcY, c.dstX, c.dstY, c.width, c.height}),
            (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(LayerPaste, PasteAtNegativePositionCopiesTheVisiblePart) {
  for (bool opaque : {true, false}) {
    Img dst(13, 9, 1), src(7, 5, 2);
    if (opaque) src.Fill(0xFF102030u);
    const std::vector<uint8_t> before = dst.Bytes();
    // Opacity 256 takes the plain PixOver path; 100 takes PixOverOpacity.
    src.m.opacity = opaque ? 256 : 100;
    EXPECT_EQ(LayerPasteOver(&src.m, &dst.m, -3, -2), 0);
    EXPECT_EQ(dst.m.hasAlpha, 1);
    for (int64_t y = 0; y < 9; ++y) {
      for (int64_t x = 0; x < 13; ++x) {
        std::vector<uint8_t> expect(before.begin() + (y * 13 + x) * 4,
                                    before.begin() + (y * 13 + x) * 4 + 4);
        // Pasting a 7 x 5 source at (-3, -2) leaves 7 - 3 = 4 columns and 5 - 2 = 3 rows, and
        // destination (x, y) takes source (x + 3, y + 2).
        if (x < 4 && y < 3) {  // source pixel (x + 3, y + 2)
          if (opaque) {
            // The last argument is a byte count: 4 here is one pixel, and 12 in the scaled test is
            // three.
            PixelOpTable.PixOver(expect.data(), src.At(x + 3, y + 2), 4);
          } else {
            PixelOpTable.PixOverOpacity(expect.data(), src.At(x + 3, y + 2), 100, 4);
          }
        }
        ASSERT_EQ(std::vector<uint8_t>(dst.At(x, y), dst.At(x, y) + 4), expect) << x << "," << y;
      }
    }
  }
}

TEST_F(LayerPaste, ZeroOpacityAndWhollyOutsideLeaveTheDestination) {
  Img dst(11, 7, 3), src(5, 5, 4);
  const std::vector<uint8_t> before = dst.Bytes();
  for (int16_t o : {int16_t{0}, int16_t{-5}}) {
    src.m.opacity = o;
    LayerPasteOver(&src.m, &dst.m, 2, 2);
    EXPECT_EQ(dst.Bytes(), before);
    // Img never sets hasAlpha, so it keeps the record's initial value unless a draw sets it to 1.
    EXPECT_EQ(dst.m.hasAlpha, 0);  // nothing drawn, nothing changed
  }
  src.m.opacity = 256;
  for (auto [x, y] :
       {std::pair<int64_t, int64_t>{11, 0}, {-5, 0}, {0, 7}, {0, -5}, {INT64_MAX, INT64_MIN}}) {
    LayerPasteOver(&src.m, &dst.m, x, y);
    LayerPasteOverScaled(&src.m, &dst.m, x, y);
    LayerCrossFade(&src.m, &src.m, &dst.m, x, y, 100);
    RuleTransition(&src.m, &src.m, &src.m, &dst.m, x, y, 100, 128);
    EXPECT_EQ(dst.Bytes(), before) << x << "," << y;
  }
}

TEST_F(LayerPaste, ScaledPasteUsesBothOpacities) {
  for (int16_t so : {int16_t{256}, int16_t{77}, int16_t{300}}) {
    Img dst(9, 6, 5), src(4, 3, 6);
    Img ref(9, 6, 5);
    dst.m.opacity = 180;
    src.m.opacity = so;
    // At (6, 4) in a 9 x 6 image only 3 columns and 2 rows remain, 12 bytes per row.
    LayerPasteOverScaled(&src.m, &dst.m, 6, 4);  // a 3 x 2 block in the corner
    for (int64_t y = 0; y < 2; ++y) {
      // An opacity of 256 or above, including 300, takes the path that scales only by the
      // destination's 180.
      if (so >= 256) {
        PixelOpTable.PixOverDstScale(ref.At(6, 4 + y), src.At(0, y), 180, 12);
      } else {
        PixelOpTable.PixOverBoth(ref.At(6, 4 + y), src.At(0, y), 180, so, 12);
      }
    }
    EXPECT_EQ(dst.Bytes(), ref.Bytes()) << so;
    EXPECT_EQ(dst.m.hasAlpha, 1);
  }
}

TEST_F(LayerPaste, CrossFadeEnds) {
  struct Case {
    int64_t weight;
    // The effective weight is the weight clamped to 0..255, plus one: 255 and 1000 give 256, 0 and
    // -40 give 1, and 127 gives 128.
    int32_t w;  // effective weight
  } cases[] = {{255, 256}, {1000, 256}, {0, 1}, {-40, 1}, {127, 128}};
  for (const Case& k : cases) {
    Img dst(10, 5, 7), a(10, 5, 8), b(10, 5, 9);
    LayerCrossFade(&a.m, &b.m, &dst.m, 0, 0, k.weight);
    for (size_t i = 0; i < 10 * 5 * 4; ++i) {
      const int32_t av = a.m.pixels[i], bv = b.m.pixels[i];
      int32_t expect = av + (((bv - av) * k.w) >> 8);
      // Halving each byte differs from the general formula: with a = 11 and b = 201 the formula
      // gives 11 + (190 * 128 >> 8) = 106, but the half-way rule gives 5 + 100 = 105.
      if (k.w == 128) expect = (av >> 1) + (bv >> 1);  // the primitive's half-way rule
      ASSERT_EQ(dst.m.pixels[i], expect) << k.weight << " byte " << i;
    }
    if (k.w == 256) {
      // At 256, av + (bv - av) is exactly bv, so the result must be B byte for byte.
      EXPECT_EQ(dst.Bytes(), b.Bytes());
    }
  }
}

TEST_F(LayerPaste, CrossFadeSecondSourceSmallerShrinksTheBlock) {
  Img dst(10, 8, 10), a(10, 8, 11), b(4, 3, 12);
  Img ref(10, 8, 10);
  // Weight 255 copies B, and the 4 x 3 B at (2, 1) limits the block to 16 bytes per row, leaving
  // the rest of dst as it was.
  LayerCrossFade(&a.m, &b.m, &dst.m, 2, 1, 255);
  for (int64_t y = 0; y < 3; ++y) std::memcpy(ref.At(2, 1 + y), b.At(0, y), 16);
  EXPECT_EQ(dst.Bytes(), ref.Bytes());
}

TEST_F(LayerPaste, RuleTransitionEndsAndEdges) {
  const int64_t W = 17, H = 5;
  Img a(W, H, 20), b(W, H, 21), mask(W, H, 22);
  // Mask grey levels 0..255 along the pixels.
  for (int64_t i = 0; i < W * H; ++i) {
    // Pixel i gets grey 3i; with 85 pixels this runs from 0 to 252.
    const uint8_t g = static_cast<uint8_t>(i * 3);
    std::memset(mask.m.pixels + i * 4, g, 4);
  }
  // Progress 0 (and below) copies A, 255 (and above) copies B, whatever the mask and softness.
  for (auto [progress, expectA] :
       {std::pair<int64_t, bool>{0, true}, {-9, true}, {255, false}, {4000, false}}) {
    Img dst(W, H, 23);
    RuleTransition(&a.m, &b.m, &mask.m, &dst.m, 0, 0, progress, 77);
    EXPECT_EQ(dst.Bytes(), expectA ? a.Bytes() : b.Bytes()) << progress;
    EXPECT_EQ(dst.m.hasAlpha, 1);
  }
  // A hard edge shows A where grey >= progress and B elsewhere.
  for (int64_t progress : {1, 100, 200, 254}) {
    Img dst(W, H, 24);
    // With softness 256 and progress 100, pixel 34 (grey 102) shows A and pixel 33 (grey 99) shows
    // B.
    RuleTransition(&a.m, &b.m, &mask.m, &dst.m, 0, 0, progress, 256);
    for (int64_t i = 0; i < W * H; ++i) {
      const bool showA = mask.m.pixels[i * 4] >= progress;
      ASSERT_EQ(0, std::memcmp(dst.m.pixels + i * 4, (showA ? a : b).m.pixels + i * 4, 4))
          << progress << " pixel " << i;
    }
  }
  // Softness 0: one weight q + 1 everywhere (q = 256 - progress), whatever the mask.
  for (int64_t progress : {1, 64, 128, 254}) {
    Img dst(W, H, 25);
    RuleTransition(&a.m, &b.m, &mask.m, &dst.m, 0, 0, progress, 0);
    // Progress 128 gives t = 129, and every byte becomes bv - ((bv - av) * 129 >> 8), whatever the
    // mask.
    const int32_t t = static_cast<int32_t>(256 - progress) + 1;
    for (int64_t i = 0; i < W * H * 4; ++i) {
      const int32_t av = a.m.pixels[i], bv = b.m.pixels[i];
      const int32_t expect = t < 2 ? bv : bv - (((bv - av) * std::min(t, 256)) >> 8);
      ASSERT_EQ(dst.m.pixels[i], expect) << progress << " byte " << i;
    }
  }
}

TEST_F(LayerPaste, RuleRowWeights) {
  const uint8_t a[8] = {0, 100, 200, 255, 10, 20, 30, 40};
  const uint8_t b[8] = {255, 0, 50, 0, 50, 60, 70, 80};
  const uint8_t m[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  int32_t table[256] = {};
  uint8_t out[8];
  // Weight 1 and below give B; 256 gives A; 128 halfway, the shift rounding toward B.
  for (auto [t, expect] :
       {std::pair<int32_t, std::vector<uint8_t>>{1, {255, 0, 50, 0, 50, 60, 70, 80}},
        {-7, {255, 0, 50, 0, 50, 60, 70, 80}},
        {256, {0, 100, 200, 255, 10, 20, 30, 40}},
        {128, {128, 50, 125, 128, 30, 40, 50, 60}}}) {
    // The mask bytes are only 0 and 1, so only these two table entries are read.
    table[0] = table[1] = t;
    RuleTransitionRow(a, b, m, out, 8, table);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), expect) << t;
  }
}

TEST_F(LayerPaste, SmallerSecondSourceAndMaskAreNotOverread) {
  // B and M hold less than the block of A: only what all of them hold is mixed.
  Img a(12, 9, 30), b(5, 9, 31), mask(12, 4, 32), dst(12, 9, 33);
  Img ref(12, 9, 33);
  RuleTransition(&a.m, &b.m, &mask.m, &dst.m, 0, 0, 128, 256);
  // The reference rows are mixed after RuleTableBuild with the transition's progress and softness;
  // 5 * 4 is one row of five pixels in bytes.
  RuleTableBuild(128, 256);
  for (int64_t y = 0; y < 4; ++y) {
    RuleTransitionRow(a.At(0, y), b.At(0, y), mask.At(0, y), ref.At(0, y), 5 * 4);
  }
  EXPECT_EQ(dst.Bytes(), ref.Bytes());
  // Progress 255 copies only what B holds.
  Img dst2(12, 9, 34), ref2(12, 9, 34);
  // At progress 255 the mask's 4 rows do not limit the copy, and all 9 rows of B's 20 bytes are
  // copied.
  RuleTransition(&a.m, &b.m, &mask.m, &dst2.m, 0, 0, 255, 256);
  for (int64_t y = 0; y < 9; ++y) std::memcpy(ref2.At(0, y), b.At(0, y), 20);
  EXPECT_EQ(dst2.Bytes(), ref2.Bytes());
}

TEST_F(LayerPaste, SourceThatIsTheDestinationReadsItsOldPixels) {
  for (auto [x, y] : {std::pair<int64_t, int64_t>{2, 1}, {-2, -1}, {0, 3}, {3, 0}}) {
    // img and copy share a seed, so pasting img onto itself must give what pasting an untouched
    // twin onto ref gives, with the shift running in each direction.
    Img img(9, 7, 40), copy(9, 7, 40), ref(9, 7, 40);
    img.m.opacity = 256;
    copy.m.opacity = 256;
    LayerPasteOver(&img.m, &img.m, x, y);
    LayerPasteOver(&copy.m, &ref.m, x, y);
    EXPECT_EQ(img.Bytes(), ref.Bytes()) << x << "," << y;

    Img img2(9, 7, 41), other(9, 7, 42), ref2(9, 7, 41), copy2(9, 7, 41);
    // Here img2 is both source A and the destination.
    RuleTransition(&img2.m, &other.m, &other.m, &img2.m, x, y, 100, 128);
    RuleTransition(&copy2.m, &other.m, &other.m, &ref2.m, x, y, 100, 128);
    EXPECT_EQ(img2.Bytes(), ref2.Bytes()) << x << "," << y;

    Img img3(9, 7, 43), ref3(9, 7, 43), copy3(9, 7, 43);
    // Here img3 is both source B and the destination.
    LayerCrossFade(&other.m, &img3.m, &img3.m, x, y, 50);
    LayerCrossFade(&other.m, &copy3.m, &ref3.m, x, y, 50);
    EXPECT_EQ(img3.Bytes(), ref3.Bytes()) << x << "," << y;
  }
}

TEST_F(LayerPaste, ImagesWithoutPixelsDrawNothing) {
  Img dst(6, 6, 50), src(3, 3, 51);
  const std::vector<uint8_t> before = dst.Bytes();
  // Per its comment, empty is 1 x 1 without a buffer; zero has no area.
  LayerImage empty;  // 1 x 1 without a buffer, as a new record
  LayerImage zero;
  zero.width = 0;
  zero.height = 0;
  for (LayerImage* e : {&empty, &zero}) {
    LayerPasteOver(e, &dst.m, 0, 0);
    LayerPasteOverScaled(e, &dst.m, 0, 0);
    LayerCrossFade(&src.m, e, &dst.m, 0, 0, 100);
    LayerCrossFade(e, &src.m, &dst.m, 0, 0, 100);
    RuleTransition(&src.m, e, &src.m, &dst.m, 0, 0, 100, 100);
    RuleTransition(&src.m, &src.m, e, &dst.m, 0, 0, 100, 100);
    RuleTransition(&src.m, e, e, &dst.m, 0, 0, 255, 100);
    EXPECT_EQ(dst.Bytes(), before);
    // With the pixel-less record as destination, only a return without a crash is required;
    // nothing is checked.
    LayerPasteOver(&src.m, e, 0, 0);
    RuleTransition(&src.m, &src.m, &src.m, e, 0, 0, 0, 0);
  }
}

}  // namespace
