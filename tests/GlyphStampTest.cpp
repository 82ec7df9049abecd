// Glyph stamping on synthetic canvases (no font): the lookup tables, the corner gradients, the
// smooth and plain stamps with their placement and fit rules, the outline and shadow effects,
// and a sweep over sizes, advances and modes for the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/EngineState.h"
#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "tests/support/TestSupport.h"
#include "text/Text.h"

namespace {

// The character's first byte picks the synthetic pattern drawn into the canvas:
//   'F' full ink; 'T' a block of ink fontHeight / 2 wide and fontHeight tall at the top-left;
//   'D' one ink bit at (0, 0); anything else nothing.
void DrawPattern(const char* ch, int32_t, uint8_t* bits, int32_t side, int32_t fontHeight) {
  const int32_t stride = side / 8;
  auto ink = [&](int32_t x, int32_t y) {
    if (x < side && y < side) bits[y * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  };
  switch (ch[0]) {
    case 'F': std::memset(bits, 0, static_cast<size_t>(side) * stride); break;
    case 'T':
      for (int32_t y = 0; y < fontHeight; ++y)
        for (int32_t x = 0; x < fontHeight / 2; ++x) ink(x, y);
      break;
    case 'D': ink(0, 0); break;
    default: break;
  }
}

class GlyphStamp : public ::testing::Test {
 protected:
  void SetUp() override {
    TestEngineReset();
    ASSERT_NE(LayerTreeCreate(640, 480), nullptr);
    root = ObjectTrees[kObjectTreeGraphics].root;
    LookupTablesInit();
    GlyphCanvasDrawHook = DrawPattern;
    node = Leaf("W0/text", 64, 48);
  }
  void TearDown() override { TestEngineReset(); }

  ObjectNode* Leaf(const char* path, uint32_t w, uint32_t h) {
    ObjectNode* n = ObjectNodeCreate(root, path, false, 0);
    LayerImage* m = LayerImageAttach(n);
    m->width = w;
    m->height = h;
    m->pixels = PixelBufferAlloc(w, h);
    return n;
  }
  uint32_t Px(int x, int y) const {
    const LayerImage* m = LayerOf(node);
    return reinterpret_cast<const uint32_t*>(m->pixels)[y * m->width + x];
  }
  // Pixels that are not 0 (something was written).
  int Written() const {
    const LayerImage* m = LayerOf(node);
    int n = 0;
    for (uint32_t i = 0; i < m->width * m->height; ++i)
      n += reinterpret_cast<const uint32_t*>(m->pixels)[i] != 0;
    return n;
  }
  void Clear() {
    const LayerImage* m = LayerOf(node);
    std::memset(m->pixels, 0, size_t{m->width} * 4 * m->height);
  }

  ObjectNode* root = nullptr;
  ObjectNode* node = nullptr;
};

TEST(GlyphTables, Values) {
  TestEngineReset();
  LookupTablesInit();
  EXPECT_EQ(GlyphNibbleCoverage[0xFF], 0u);
  EXPECT_EQ(GlyphNibbleCoverage[0x00], 4u * 256 + 4);
  EXPECT_EQ(GlyphNibbleCoverage[0x7E], 1u * 256 + 1);  // 0111 1110
  EXPECT_EQ(GlyphNibbleCoverage[0xF0], 4u);
  EXPECT_EQ(GlyphCoverageAlpha[0], 0);
  EXPECT_EQ(GlyphCoverageAlpha[1], 18);
  EXPECT_EQ(GlyphCoverageAlpha[14], 252);
  EXPECT_EQ(GlyphCoverageAlpha[15], 255);
  EXPECT_EQ(GlyphCoverageAlpha[16], 255);
  EXPECT_EQ(GlyphCanvasSide[0], 64u);    // (32 rounded) + 32
  EXPECT_EQ(GlyphCanvasSide[20], 128u);  // 112 -> 96, + 32
  EXPECT_EQ(GlyphCanvasSide[256], 1088u);
  TestEngineReset();
}

TEST(GlyphCorners, PatternsByDirectionAndMode) {
  TestEngineReset();
  const uint32_t A = 0x102030, B = 0x705090;
  const uint8_t a[3] = {0x10, 0x20, 0x30}, b[3] = {0x70, 0x50, 0x90}, m[3] = {0x40, 0x38, 0x60};
  // Corners as letters: top-left, top-right, bottom-left, bottom-right.
  struct Case {
    int direction, mode;
    const char* corners;
  };
  const Case cases[] = {
      {0, 0, "AAAA"}, {0, 2, "AAAA"}, {9, 0, "AAAA"},  // none and beyond 8: plain colour
      {1, 0, "AABB"}, {1, 1, "ABAB"}, {1, 2, "BBAA"}, {1, 3, "BABA"},
      {2, 0, "BBAA"}, {3, 0, "ABAB"}, {4, 0, "BABA"}, {5, 0, "AMMB"},
      {6, 0, "MABM"}, {7, 0, "BMMA"}, {8, 0, "MBAM"}, {5, 1, "MBAM"},
      {6, 2, "MBAM"}, {7, 3, "MBAM"}, {8, 3, "AMMB"}, {1, 7, "AABB"},  // modes outside 1..3 as 0
  };
  for (const Case& c : cases) {
    uint8_t k[12];
    GlyphGradientCorners(c.direction, c.mode, A, B, k);
    for (int i = 0; i < 4; ++i) {
      const uint8_t* want = c.corners[i] == 'A' ? a : c.corners[i] == 'B' ? b : m;
      EXPECT_EQ(0, std::memcmp(k + 3 * i, want, 3))
          << "direction " << c.direction << " mode " << c.mode << " corner " << i;
    }
  }
  // A second colour of -1 stands for the colour itself.
  uint8_t k[12];
  GlyphGradientCorners(1, 0, A, 0xFFFFFFFFu, k);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, std::memcmp(k + 3 * i, a, 3));
  // The middle truncates toward zero per channel: 0x10 + (0x05 - 0x10) / 2 = 0x10 - 5.
  GlyphGradientCorners(5, 0, 0x101010, 0x050505, k);
  EXPECT_EQ(k[3], 0x10 - 5);
  TestEngineReset();
}

TEST_F(GlyphStamp, SmoothFullInkIsOpaqueColourAndPlainCopiesBits) {
  int32_t w = 0, t = 0;
  GlyphRasterize("F", 20, 20, 0, 1, &w, &t);
  ASSERT_EQ(1, GlyphStampSmooth(0x336699, 0x336699, 0, 0, 20, 20, 0, 2, 3, 0, node));
  EXPECT_EQ(Px(2, 3), 0xFF336699u);
  EXPECT_EQ(Px(21, 22), 0xFF336699u);
  EXPECT_EQ(Px(22, 22), 0u);
  EXPECT_EQ(Px(21, 23), 0u);
  EXPECT_EQ(Written(), 400);
  EXPECT_EQ(LayerOf(node)->hasAlpha, 1);

  // Plain: an ink block of size / 2 columns; the other bits become opaque black (flag 0) or are
  // left alone (flag 1).
  Clear();
  GlyphRasterize("T", 20, 20, 0, 0, &w, &t);
  ASSERT_EQ(1, GlyphStampPlain(0xABCDEF, 0xABCDEF, 0, 0, 20, 20, 0, 0, 0, 0, node));
  EXPECT_EQ(Px(0, 0), 0xFFABCDEFu);
  EXPECT_EQ(Px(9, 19), 0xFFABCDEFu);
  EXPECT_EQ(Px(10, 0), 0xFF000000u);
  Clear();
  ASSERT_EQ(1, GlyphStampPlain(0xABCDEF, 0xABCDEF, 0, 0, 20, 20, 0, 0, 0, 1, node));
  EXPECT_EQ(Px(9, 0), 0xFFABCDEFu);
  EXPECT_EQ(Px(10, 0), 0u);
  EXPECT_EQ(Written(), 10 * 20);
}

TEST_F(GlyphStamp, SmoothCoverageOfOneBitAndComposeOver) {
  int32_t w = 0, t = 0;
  GlyphRasterize("D", 20, 20, 0, 1, &w, &t);
  GlyphStampSmooth(0xFFFFFF, 0xFFFFFFFF, 1, 0, 20, 20, 0, 0, 0, 0, node);
  EXPECT_EQ(Px(0, 0), (18u << 24) | 0xFFFFFF);  // one bit of 16: alpha 18
  EXPECT_EQ(Px(1, 0), 0x00FFFFFFu);             // replace writes the colour with alpha 0

  // Compose over an opaque grey: w = 19, new alpha = 128 + 19 - (128 * 19 >> 8) - 1 = 137;
  // channel = 128 + (255 - 128) * 19 / 138 = 145.
  uint32_t* px = reinterpret_cast<uint32_t*>(LayerOf(node)->pixels);
  px[0] = 0x80808080;
  GlyphStampSmooth(0xFFFFFF, 0xFFFFFF, 0, 0, 20, 20, 0, 0, 0, 1, node);
  EXPECT_EQ(Px(0, 0), (137u << 24) | 0x919191);
}

TEST_F(GlyphStamp, GradientRunsAcrossTheCell) {
  int32_t w = 0, t = 0;
  GlyphRasterize("F", 20, 20, 0, 1, &w, &t);
  // Direction 3 mode 0 runs left to right: column c takes 0 + 190 c / 19.
  GlyphStampSmooth(0x000000, 0xBE0000, 3, 0, 20, 20, 0, 0, 0, 0, node);
  EXPECT_EQ(Px(0, 5), 0xFF000000u);
  EXPECT_EQ(Px(1, 5), 0xFF0A0000u);
  EXPECT_EQ(Px(19, 5), 0xFFBE0000u);
  // Direction 1 mode 0 runs top to bottom.
  GlyphStampSmooth(0x000000, 0x0000BE, 1, 0, 20, 20, 0, 0, 0, 0, node);
  EXPECT_EQ(Px(7, 0), 0xFF000000u);
  EXPECT_EQ(Px(7, 19), 0xFF0000BEu);
}

TEST_F(GlyphStamp, QuarterTurnsPlaceTheCell) {
  // The 'T' block covers the cell's left half; a tall cell (size 10, advance 20) turned.
  int32_t w = 0, t = 0;
  struct Case {
    int mode;
    int inkX, inkY, emptyX, emptyY;
  };
  // Mode 0: cell (c, r) at (c, r); 1: (advance-1-r, c); 2: (size-1-c, advance-1-r); 3: (r,
  // size-1-c).
  const Case cases[] = {
      {0, 0, 0, 9, 0},    // ink columns 0..4 of 10
      {1, 19, 0, 19, 9},  // ink rows 0..4 at the top, the cell 20 wide and 10 tall
      {2, 9, 19, 0, 19},
      {3, 0, 9, 0, 0},
  };
  for (const Case& c : cases) {
    Clear();
    GlyphRasterize("T", 10, 20, 0, 0, &w, &t);
    ASSERT_EQ(1, GlyphStampPlain(0xFF0000, 0xFF0000, 0, c.mode, 10, 20, 0, 0, 0, 1, node))
        << c.mode;
    EXPECT_EQ(Px(c.inkX, c.inkY), 0xFFFF0000u) << "mode " << c.mode;
    EXPECT_EQ(Px(c.emptyX, c.emptyY), 0u) << "mode " << c.mode;
    EXPECT_EQ(Written(), 5 * 20) << "mode " << c.mode;
  }
}

TEST_F(GlyphStamp, HalfTurnMirrorsTheUnturnedCell) {
  // The unturned one-colour stamp takes a row-at-a-time path, the turned ones the general one:
  // a half turn must give the same pixels mirrored, smooth and plain.
  for (int aa = 0; aa <= 1; ++aa) {
    int32_t w = 0, t = 0;
    GlyphRasterize("T", 13, 17, 0, aa, &w, &t);
    std::vector<uint32_t> straight, turned;
    for (int mode : {0, 2}) {
      Clear();
      GlyphDraw("T", 0x3366CC, 0x3366CC, 1, mode, 13, 17, 0, aa, 0, 5, 6, 0, node);
      std::vector<uint32_t>& out = mode == 0 ? straight : turned;
      for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 13; ++c) out.push_back(Px(5 + c, 6 + r));
    }
    for (int r = 0; r < 17; ++r)
      for (int c = 0; c < 13; ++c)
        ASSERT_EQ(straight[r * 13 + c], turned[(16 - r) * 13 + (12 - c)])
            << "anti-alias " << aa << " at " << c << "," << r;
  }
}

TEST_F(GlyphStamp, CellsThatDoNotFitAreNotDrawn) {
  int32_t w = 0, t = 0;
  GlyphRasterize("F", 20, 20, 0, 1, &w, &t);
  struct Case {
    int x, y, size, advance, mode, drawn;
  };
  const Case cases[] = {
      {44, 28, 20, 20, 0, 1},  // touches the right and bottom edges
      {45, 28, 20, 20, 0, 0},  // one column out
      {44, 29, 20, 20, 0, 0},  // one row out
      {-1, 0, 20, 20, 0, 0},  {0, -1, 20, 20, 0, 0}, {50, 0, 10, 20, 0, 1},  // unturned: 10 wide
      {50, 0, 10, 20, 1, 0},  // turned: 20 wide, tested as placed
      {0, 0, 1, 20, 0, 0},    // degenerate cells draw nothing
      {0, 0, 20, 1, 0, 0},    {0, 0, 0, 0, 0, 0},    {0, 0, 257, 20, 0, 0},
  };
  for (const Case& c : cases) {
    Clear();
    EXPECT_EQ(c.drawn, GlyphStampSmooth(0xFFFFFF, 0xFFFFFF, 0, c.mode, c.size, c.advance, 0, c.x,
                                        c.y, 0, node))
        << c.x << "," << c.y << " size " << c.size << " advance " << c.advance;
    if (!c.drawn) {
      EXPECT_EQ(Written(), 0);
    }
  }
}

TEST_F(GlyphStamp, OutlineAndShadowStampPositions) {
  // One ink bit drawn plain with compose-over marks each stamp's origin.
  struct Case {
    int effect;
    std::vector<std::pair<int, int>> origins;
  };
  const Case cases[] = {
      {0, {{20, 20}}},
      {2,
       {{22, 18}, {22, 20}, {22, 22}, {20, 18}, {20, 20}, {20, 22}, {18, 18}, {18, 20}, {18, 22}}},
      {12, {{22, 20}, {20, 22}, {22, 22}}},  // none at (x, y)
  };
  for (const Case& c : cases) {
    Clear();
    GlyphDraw("D", 0x00FF00, 0x00FF00, 0, 0, 8, 8, 0, 0, c.effect, 20, 20, 1, node);
    EXPECT_EQ(Written(), static_cast<int>(c.origins.size())) << "effect " << c.effect;
    for (auto [x, y] : c.origins) EXPECT_EQ(Px(x, y), 0xFF00FF00u) << "effect " << c.effect;
  }
}

TEST_F(GlyphStamp, RasterizedInkOfTheHookIsMeasured) {
  int32_t w = 0, t = 0;
  GlyphRasterize("T", 20, 20, 0, 1, &w, &t);  // block 40 of 80 canvas columns: 39 / 4 + 4
  EXPECT_EQ(w, 13);
  EXPECT_EQ(t, 20);  // first ink row 0: side / 4 + 4, capped at the advance
  GlyphRasterize("x", 20, 20, 0, 1, &w, &t);  // empty canvas
  EXPECT_EQ(w, 4);
  EXPECT_EQ(t, 4);
  GlyphCanvasView v = GlyphCanvasCurrent();
  EXPECT_EQ(v.side, 128);
  EXPECT_EQ(v.inkWidth, 4);
}

TEST_F(GlyphStamp, SweepOfSizesAdvancesAndModes) {
  // Every size 0..256 against a set of advances, and every advance 0..256 against a set of
  // sizes (small, odd, equal, far apart), through modes 0..8, both stamps, both glyph flags and
  // the effects, each cell at the image's bottom-right edge: nothing is written outside the image
  // (the sanitizers watch). The whole grid runs in the glyph fuzz target.
  ObjectNode* big = Leaf("W0/big", 300, 300);
  const int picks[] = {0, 1, 2, 3, 7, 20, 101, 255, 256};
  const char* chars[] = {"F", "T", "D"};
  int n = 0;
  for (int aa = 0; aa <= 1; ++aa) {
    for (int full = 0; full <= 256; ++full) {
      for (int pick : picks) {
        for (int axis = 0; axis <= 1; ++axis, ++n) {
          const int size = axis ? full : pick, advance = axis ? pick : full;
          const int mode = n % 9, effect = n % 5 == 0 ? 1 + n % 12 : 0;
          const int side = (size > advance ? size : advance) + (effect > 10 ? effect - 10 : effect);
          GlyphDraw(chars[n % 3], 0x123456, 0x654321, mode, mode, size, advance, n & 1, aa, effect,
                    300 - side, 300 - side, (n >> 1) & 1, big);
        }
      }
    }
  }
  // Sizes and advances outside 0..256 draw nothing.
  EXPECT_EQ(0, GlyphDraw("F", 0, 0, 0, 0, -5, 20, 0, 1, 0, 0, 0, 0, node));
  EXPECT_EQ(0, GlyphDraw("F", 0, 0, 0, 0, 300, 20, 0, 1, 0, 0, 0, 0, node));
  GlyphDraw("F", 0, 0, 0, 0, 20, -20, 0, 1, 0, 0, 0, 0, node);
  EXPECT_EQ(Written(), 0);
}

}  // namespace
