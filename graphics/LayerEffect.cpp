// Image effects (see LayerEffect.h).
#include "graphics/LayerEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/LayerLocal.h"
#include "graphics/PixelBuffer.h"

namespace {

// The scatter's generator and the swirl's distance table (reset by EffectStateReset).
struct EffectStateRecord {
  // The scatter's generator starts from 1 here and after EffectStateReset; EffectRandomSeed
  // replaces it, and each EffectRandom call advances it.
  uint32_t randomState = 1;
  // Indexed y * w + x over the rectangle, each entry being the distance from (w / 2, h / 2) that
  // EffectSwirl uses to pick its rotation step.
  std::vector<uint32_t> swirlDistance;  // w x h distances from the centre, truncated
  // Zero means no table yet; EffectSwirl rebuilds the table whenever the rectangle's size differs
  // from these.
  int64_t swirlW = 0, swirlH = 0;       // the size the table was built for
};
// One record shared by every call, so the scatter's output depends on how many random numbers
// earlier calls consumed since the last seed or reset.
EffectStateRecord gEffect;

// Saturates to a byte: -20 gives 0, 300 gives 255.
uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Result buffers are packed at w pixels of 4 bytes per row, unlike the source, whose rows are W
// pixels wide; i and j are relative to the rectangle.
uint8_t* OutAt(uint8_t* out, const EffectSource& s, int64_t i, int64_t j) {
  return out + (static_cast<size_t>(j) * static_cast<size_t>(s.w) + static_cast<size_t>(i)) * 4;
}

// A radius as the blurs use it: at least 1, and never so large that x + r could overflow (a
// radius beyond the rectangle averages whole rows or columns anyway).
int64_t BlurRadius(int64_t p1) { return std::clamp<int64_t>(p1, 1, int64_t{1} << 31); }

// floor(sum / count) through a reciprocal (sums stay below 2^40, exact in a double), corrected
// by one step either way so that the quotient is exactly the truncated average.
struct Divider {
  // The count the reciprocal was computed for, so Set with an unchanged count skips the division.
  uint64_t count = 0;
  double inverse = 0;
  void Set(uint64_t c) {
    if (c != count) count = c, inverse = 1.0 / static_cast<double>(c);
  }
  uint8_t operator()(uint64_t sum) const {
    // The double product may land one below or above the true quotient; the two checks below move
    // it onto floor(sum / count). Example: sum 9, count 3 gives 2.999..., so q is 2, and since 3 *
    // 3 <= 9 it becomes 3.
    uint64_t q = static_cast<uint64_t>(static_cast<double>(sum) * inverse);
    if (q * count > sum) --q;
    if ((q + 1) * count <= sum) ++q;
    // An average of bytes, so it is at most 255.
    return static_cast<uint8_t>(q);
  }
};

// Running box average along rows: each output byte of channels [c0, c1) is the truncated
// average of the window [x - r, x + r] of its row, clipped to 0..w-1. in and out are w x h with
// their own strides in bytes; other channels of out are not written.
void BoxRows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride, int64_t w,
             int64_t h, int64_t r, int c0, int c1) {
  for (int64_t j = 0; j < h; ++j) {
    const uint8_t* p = in + static_cast<size_t>(j) * inStride;
    uint8_t* o = out + static_cast<size_t>(j) * outStride;
    // Only entries c0..c1-1 are used; the rest stay zero.
    uint64_t sum[4] = {};
    Divider div;
    // Seeds the window for x = 0 with pixels 0..min(r, w - 1). Example: w 5, r 2 sums pixels 0, 1
    // and 2.
    const int64_t first = std::min(r, w - 1);
    for (int64_t i = 0; i <= first; ++i) {
      for (int c = c0; c < c1; ++c) sum[c] += p[i * 4 + c];
    }
    for (int64_t x = 0; x < w; ++x) {
      // The clipped window width: with w 5 and r 2, 3 at x = 0, 5 at x = 2 and 3 at x = 4.
      div.Set(static_cast<uint64_t>(std::min(x + r, w - 1) - std::max<int64_t>(x - r, 0) + 1));
      for (int c = c0; c < c1; ++c) o[x * 4 + c] = div(sum[c]);
      // Only after writing x does the window slide for x + 1: pixel x + r + 1 enters if it exists
      // and pixel x - r leaves if it was inside. With r 2, x = 0 adds pixel 3 and removes nothing.
      if (x + r + 1 <= w - 1) {
        for (int c = c0; c < c1; ++c) sum[c] += p[(x + r + 1) * 4 + c];
      }
      if (x - r >= 0) {
        for (int c = c0; c < c1; ++c) sum[c] -= p[(x - r) * 4 + c];
      }
    }
  }
}

// As BoxRows along columns, a row at a time: one running sum per column and channel.
void BoxColumns(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride, int64_t w,
                int64_t h, int64_t r, int c0, int c1) {
  // w * 4 sums, laid out like a row of pixels, so the sum for column x and channel c is at x * 4 +
  // c.
  std::vector<uint64_t> sum(static_cast<size_t>(w) * 4, 0);
  // Adds or subtracts a whole input row (channels c0..c1-1) into the column sums.
  auto addRow = [&](int64_t y, bool add) {
    const uint8_t* p = in + static_cast<size_t>(y) * inStride;
    for (int64_t x = 0; x < w; ++x) {
      for (int c = c0; c < c1; ++c) {
        if (add) {
          sum[static_cast<size_t>(x * 4 + c)] += p[x * 4 + c];
        } else {
          sum[static_cast<size_t>(x * 4 + c)] -= p[x * 4 + c];
        }
      }
    }
  };
  const int64_t first = std::min(r, h - 1);
  // Seeds the sums for y = 0 with rows 0..min(r, h - 1), as BoxRows does along a row.
  for (int64_t y = 0; y <= first; ++y) addRow(y, true);
  for (int64_t y = 0; y < h; ++y) {
    Divider div;
    div.Set(static_cast<uint64_t>(std::min(y + r, h - 1) - std::max<int64_t>(y - r, 0) + 1));
    uint8_t* o = out + static_cast<size_t>(y) * outStride;
    for (int64_t x = 0; x < w; ++x) {
      for (int c = c0; c < c1; ++c) o[x * 4 + c] = div(sum[static_cast<size_t>(x * 4 + c)]);
    }
    // The same order as in BoxRows: row y has already been written before row y + r + 1 enters and
    // row y - r leaves.
    if (y + r + 1 <= h - 1) addRow(y + r + 1, true);
    if (y - r >= 0) addRow(y - r, false);
  }
}

// Source rows span the whole image width W, since s.At points into the full image.
size_t SrcStride(const EffectSource& s) { return static_cast<size_t>(s.W) * 4; }
size_t OutStride(const EffectSource& s) { return static_cast<size_t>(s.w) * 4; }

// Channels [c0, c1) averaged over rows, then over columns (through a temporary image).
void Box2d(uint8_t* out, const EffectSource& s, int64_t r, int c0, int c1) {
  // Zero-filled; the row pass writes only the chosen channels and the column pass reads only
  // those.
  std::vector<uint8_t> tmp(OutStride(s) * static_cast<size_t>(s.h));
  BoxRows(s.At(0, 0), SrcStride(s), tmp.data(), OutStride(s), s.w, s.h, r, c0, c1);
  BoxColumns(tmp.data(), OutStride(s), out, OutStride(s), s.w, s.h, r, c0, c1);
}

// Copies byte c of every rectangle pixel into the result.
void CopyChannel(uint8_t* out, const EffectSource& s, int c) {
  // Used where a blur leaves the alpha byte unwritten, so the result keeps the source alpha.
  for (int64_t j = 0; j < s.h; ++j) {
    const uint8_t* p = s.At(0, j);
    uint8_t* o = OutAt(out, s, 0, j);
    for (int64_t i = 0; i < s.w; ++i) o[i * 4 + c] = p[i * 4 + c];
  }
}

// Per pixel: out = f(source pixel), all four bytes handed over.
template <class F>
void PerPixel(uint8_t* out, const EffectSource& s, F f) {
  for (int64_t j = 0; j < s.h; ++j) {
    const uint8_t* p = s.At(0, j);
    uint8_t* o = OutAt(out, s, 0, j);
    for (int64_t i = 0; i < s.w; ++i) f(o + i * 4, p + i * 4);
  }
}

// For the top-left, top-right, bottom-left and bottom-right outputs of a 2x2 block, which saved
// pixel (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) each takes.
constexpr char kScatterOrders[24][5] = {
    "3210", "2310", "3120", "1320", "2130", "1230", "3201", "2301", "3021", "0321", "2031", "0231",
    "3102", "1302", "3012", "0312", "1032", "0132", "2103", "1203", "2013", "0213", "1023", "0123"};

void ScatterBlock(uint8_t* out, const EffectSource& s, int64_t bx, int64_t by) {
  // The block's four pixels in the order top-left, top-right, bottom-left, bottom-right, matching
  // the digits of kScatterOrders.
  uint8_t* px[4] = {OutAt(out, s, bx, by), OutAt(out, s, bx + 1, by), OutAt(out, s, bx, by + 1),
                    OutAt(out, s, bx + 1, by + 1)};
  uint8_t saved[4][3];
  // Saved first because the permutation writes back into the same four pixels; only the three
  // colour bytes are saved.
  for (int k = 0; k < 4; ++k) std::memcpy(saved[k], px[k], 3);
  // Each block consumes exactly one random number, so a given seed and image size give the same
  // scatter.
  const char* order = kScatterOrders[EffectRandom() % 24];
  // A digit character minus '0' is the saved pixel's index.
  for (int k = 0; k < 4; ++k) std::memcpy(px[k], saved[order[k] - '0'], 3);  // alpha stays
}

// sin/cos of degrees in single precision, as the waves compute them; the product is truncated
// and kept within +-2^30 (far beyond any image) so that it converts safely.
int64_t WaveOffset(float trigValue, int64_t amplitude) {
  // Example: 0.5 with amplitude 10 gives 5; -0.55 with amplitude 10 gives -5.5, truncated toward
  // zero to -5.
  const float v = trigValue * static_cast<float>(amplitude);
  const float kLimit = 1073741824.0f;
  return static_cast<int64_t>(std::trunc(std::clamp(v, -kLimit, kLimit)));
}

}  // namespace

void EffectRandomSeed(uint32_t seed) { gEffect.randomState = seed; }

int32_t EffectRandom() {
  // A linear congruential step; unsigned arithmetic wraps modulo 2^32.
  gEffect.randomState = gEffect.randomState * 214013u + 2531011u;
  // Bits 16..30 of the new state, so 0..32767. From state 1 the state becomes 2745024, giving 41.
  return static_cast<int32_t>((gEffect.randomState >> 16) & 0x7FFF);
}

void EffectStateReset() {
  gEffect.randomState = 1;
  // Swapping with an empty vector releases the table's memory, not just its contents.
  std::vector<uint32_t>().swap(gEffect.swirlDistance);
  // Zero sizes force the next swirl to rebuild its table.
  gEffect.swirlW = gEffect.swirlH = 0;
}

void EffectBrightness(uint8_t* out, const EffectSource& s, int64_t p1, int64_t) {
  // 128 is neutral. Example: p1 160 adds 32, so a byte of 240 becomes 255 and one of 10 becomes
  // 42.
  const int64_t d = std::clamp<int64_t>(p1, -1024, 1024) - 128;
  PerPixel(out, s, [d](uint8_t* o, const uint8_t* p) {
    for (int c = 0; c < 3; ++c) o[c] = Clamp255(p[c] + d);
    o[3] = p[3];
  });
}

void EffectBlur(uint8_t* out, const EffectSource& s, int64_t p1, int64_t) {
  // With alpha, all four bytes are averaged; without it, only the colour bytes are, and alpha is
  // copied from the source.
  Box2d(out, s, BlurRadius(p1), 0, s.hasAlpha ? 4 : 3);
  if (!s.hasAlpha) CopyChannel(out, s, 3);
}

void EffectBlurRunning(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2) {
  EffectBlur(out, s, p1, p2);  // the same running sums: the same truncated averages
}

void EffectBlurHorizontal(uint8_t* out, const EffectSource& s, int64_t p1, int64_t) {
  // Rows only: each pixel averages the 2r + 1 pixels around it in its own row, clipped to the
  // rectangle.
  BoxRows(s.At(0, 0), SrcStride(s), out, OutStride(s), s.w, s.h, BlurRadius(p1), 0,
          s.hasAlpha ? 4 : 3);
  if (!s.hasAlpha) CopyChannel(out, s, 3);  // the source alpha, never an unwritten byte
}

void EffectBlurVertical(uint8_t* out, const EffectSource& s, int64_t p1, int64_t) {
  // Columns only, the vertical counterpart of EffectBlurHorizontal.
  BoxColumns(s.At(0, 0), SrcStride(s), out, OutStride(s), s.w, s.h, BlurRadius(p1), 0,
             s.hasAlpha ? 4 : 3);
  if (!s.hasAlpha) CopyChannel(out, s, 3);
}

void EffectColourShadow(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2) {
  // Only the alpha byte is blurred, whether or not the image has alpha; the colour bytes are then
  // overwritten.
  Box2d(out, s, BlurRadius(p1), 3, 4);
  // The low three bytes of p2 go to bytes 0, 1 and 2 in that order: 0x112233 gives 0x33, 0x22,
  // 0x11.
  const uint8_t colour[3] = {static_cast<uint8_t>(p2), static_cast<uint8_t>(p2 >> 8),
                             static_cast<uint8_t>(p2 >> 16)};
  for (int64_t j = 0; j < s.h; ++j) {
    uint8_t* o = OutAt(out, s, 0, j);
    for (int64_t i = 0; i < s.w; ++i) std::memcpy(o + i * 4, colour, 3);
  }
}

void EffectShadow(uint8_t* out, const EffectSource& s, int64_t p1, int64_t) {
  if (s.hasAlpha) {
    // With alpha: a blurred alpha under black colour bytes.
    Box2d(out, s, BlurRadius(p1), 3, 4);
    for (int64_t j = 0; j < s.h; ++j) {
      uint8_t* o = OutAt(out, s, 0, j);
      for (int64_t i = 0; i < s.w; ++i) std::memset(o + i * 4, 0, 3);
    }
  } else {
    // Without alpha there is no alpha to blur, so the colour is blurred instead and alpha is
    // copied.
    Box2d(out, s, BlurRadius(p1), 0, 3);
    CopyChannel(out, s, 3);
  }
}

void LayerRowCopy(uint8_t* out, const EffectSource& s, int64_t, int64_t) {
  // Copies the rectangle unchanged into the packed result. EffectNoise also starts from this copy.
  for (int64_t j = 0; j < s.h; ++j) std::memcpy(OutAt(out, s, 0, j), s.At(0, j), OutStride(s));
}

void EffectNoise(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2) {
  LayerRowCopy(out, s, p1, p2);
  // Past k = min(w, h) both sweeps are empty: stop there whatever the strength.
  const int64_t rounds = std::min(p1 / 2, std::min(s.w, s.h));
  for (int64_t k = 0; k < rounds; ++k) {
    int64_t perRow = 0;
    // First sweep: 2x2 blocks whose corners sit at (k, k) plus even steps, top to bottom and left
    // to right. A block needs a full 2x2 inside the rectangle.
    for (int64_t by = k; by < s.h - 1; by += 2) {
      perRow = 0;
      for (int64_t bx = k; bx < s.w - 1; bx += 2, ++perRow) ScatterBlock(out, s, bx, by);
    }
    // Second sweep: (w - k) / 2 blocks per row, starting at w - 2 - k and moving left, rows taken
    // bottom up. Example: w 7 and k 1 give blocks at 4, 2 and 0. Because k grows each round, block
    // boundaries shift, so pixels can travel beyond their first 2x2.
    perRow = k < s.w - 1 ? (s.w - k) / 2 : 0;
    for (int64_t by = s.h - 2; by >= k; by -= 2) {
      int64_t bx = s.w - 2 - k;
      for (int64_t n = 0; n < perRow && bx >= 0; ++n, bx -= 2) ScatterBlock(out, s, bx, by);
    }
  }
}

void EffectMirror(uint8_t* out, const EffectSource& s, int64_t, int64_t) {
  for (int64_t j = 0; j < s.h; ++j) {
    // A left-right mirror within the rectangle only; rows stay in place.
    for (int64_t i = 0; i < s.w; ++i) std::memcpy(OutAt(out, s, i, j), s.At(s.w - 1 - i, j), 4);
  }
}

void EffectColourTone(uint8_t* out, const EffectSource& s, int64_t p1, int64_t) {
  int16_t delta[3][256];
  for (int c = 0; c < 3; ++c) {
    // Byte c of p1 is the tone for channel c, with 128 neutral; the unsigned cast keeps the bytes
    // of a negative p1 intact.
    const int32_t t = static_cast<int32_t>((static_cast<uint64_t>(p1) >> (8 * c)) & 0xFF);
    const int32_t up = std::max(t - 128, 0), down = std::max(128 - t, 0);
    for (int32_t i = 0; i < 256; ++i) {
      // Above 128 the byte is pushed up in proportion to its distance from 255; below 128 it is
      // pushed down in proportion to its value. Example: tone 192 adds (255 * 64) >> 7 = 127 to a
      // 0 byte and nothing to 255; tone 64 takes (200 * 64) >> 7 = 100 from a byte of 200.
      delta[c][i] = static_cast<int16_t>((((255 - i) * up) >> 7) - ((i * down) >> 7));
    }
  }
  PerPixel(out, s, [&delta](uint8_t* o, const uint8_t* p) {
    for (int c = 0; c < 3; ++c) o[c] = Clamp255(p[c] + delta[c][p[c]]);
    o[3] = p[3];
  });
}

void EffectMosaic(uint8_t* out, const EffectSource& s, int64_t p1, int64_t) {
  // Block size in pixels; values below 1 become 1.
  const int64_t n = std::clamp<int64_t>(p1, 1, int64_t{1} << 31);
  // Grid lines at the rectangle's centre ((x1 + 1) / 2 in image coordinates) and every n pixels
  // from there; the first block starts on the line at or left of x0 (above y0).
  auto firstStart = [n](int64_t lo, int64_t hi) {
    // Example: lo 10 and hi 29 put a grid line at 15; with n 4, off is -5 % 4 = -1, so 3, and the
    // first block starts at 7, giving blocks 7..10, 11..14, 15..18 and so on.
    const int64_t centre = (hi + 1) / 2;
    int64_t off = (lo - centre) % n;
    if (off < 0) off += n;
    return lo - off;
  };
  const int64_t x1 = s.x0 + s.w - 1, y1 = s.y0 + s.h - 1;
  for (int64_t by = firstStart(s.y0, y1); by <= y1; by += n) {
    // Blocks are clipped to the rectangle, so edge blocks can be smaller than n x n; ya and yb are
    // relative to the rectangle.
    const int64_t ya = std::max(by, s.y0) - s.y0, yb = std::min(by + n - 1, y1) - s.y0;
    for (int64_t bx = firstStart(s.x0, x1); bx <= x1; bx += n) {
      const int64_t xa = std::max(bx, s.x0) - s.x0, xb = std::min(bx + n - 1, x1) - s.x0;
      uint64_t sum[3] = {};
      for (int64_t j = ya; j <= yb; ++j) {
        for (int64_t i = xa; i <= xb; ++i) {
          for (int c = 0; c < 3; ++c) sum[c] += s.At(i, j)[c];
        }
      }
      // Never zero: the first block starts less than n before the rectangle, so each clipped block
      // holds at least one pixel.
      const uint64_t count = static_cast<uint64_t>((yb - ya + 1) * (xb - xa + 1));
      for (int64_t j = ya; j <= yb; ++j) {
        for (int64_t i = xa; i <= xb; ++i) {
          uint8_t* o = OutAt(out, s, i, j);
          // The truncated average colour fills the block; alpha stays per pixel.
          for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(sum[c] / count);
          o[3] = s.At(i, j)[3];
        }
      }
    }
  }
}

void EffectWave(uint8_t* out, const EffectSource& s, int64_t amplitude, int64_t phase, int mode) {
  constexpr float kDegree = 0.017453292f;
  // Mode bit 1 shifts rows sideways, and bit 2 shifts columns up and down; mode 3 does both.
  const int64_t ax = (mode & 1) ? amplitude : 0, ay = (mode & 2) ? amplitude : 0;
  std::vector<int64_t> oy(static_cast<size_t>(s.w));
  for (int64_t i = 0; i < s.w; ++i) {
    // Angles use image coordinates plus the phase, in degrees, so the wave lines up across
    // rectangles taken from different places in the image.
    const float angle =
        static_cast<float>(static_cast<double>(s.x0 + i) + static_cast<double>(phase)) * kDegree;
    // The vertical shift depends only on the column, so it is computed once per column.
    oy[static_cast<size_t>(i)] = ay == 0 ? 0 : WaveOffset(std::cos(angle), ay);
  }
  for (int64_t j = 0; j < s.h; ++j) {
    const float angle =
        static_cast<float>(static_cast<double>(s.y0 + j) + static_cast<double>(phase)) * kDegree;
    // The sideways shift depends only on the row.
    const int64_t ox = ax == 0 ? 0 : WaveOffset(std::sin(angle), ax);
    for (int64_t i = 0; i < s.w; ++i) {
      // Past the right edge the column is the last but one, as the wave always took it.
      int64_t sx = i + ox;
      if (sx < 0) sx = 0;
      if (sx > s.w - 1) sx = std::max<int64_t>(s.w - 2, 0);
      // Vertical offsets are clamped to the first or last row.
      const int64_t sy = std::clamp<int64_t>(j + oy[static_cast<size_t>(i)], 0, s.h - 1);
      std::memcpy(OutAt(out, s, i, j), s.At(sx, sy), 4);
    }
  }
}

void EffectNegative(uint8_t* out, const EffectSource& s, int64_t, int64_t) {
  PerPixel(out, s, [](uint8_t* o, const uint8_t* p) {
    for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(255 - p[c]);
    o[3] = p[3];
  });
}

void EffectSaturation(uint8_t* out, const EffectSource& s, int64_t p1, int64_t) {
  // The loader's row routine, with the level it reads set for the call and put back after.
  const int32_t saved = SaturationLevel;
  SaturationLevel = static_cast<int32_t>(std::clamp<int64_t>(p1, 0, 256));
  for (int64_t j = 0; j < s.h; ++j) {
    uint8_t* o = OutAt(out, s, 0, j);
    // The level routine works in place on a row, so each source row is first copied into the
    // output unless they are the same memory.
    if (o != s.At(0, j)) std::memmove(o, s.At(0, j), OutStride(s));
    // The row length is passed in bytes: w pixels of 4 bytes.
    PixelRowSaturation(o, static_cast<int32_t>(OutStride(s)));
  }
  // The saved level is put back so later loader calls see their own setting.
  SaturationLevel = saved;
}

void EffectFlipVertical(uint8_t* out, const EffectSource& s, int64_t, int64_t) {
  // Rows are reversed within the rectangle; columns stay in place.
  for (int64_t j = 0; j < s.h; ++j)
    std::memcpy(OutAt(out, s, 0, j), s.At(0, s.h - 1 - j), OutStride(s));
}

void EffectSepia(uint8_t* out, const EffectSource& s, int64_t, int64_t) {
  PerPixel(out, s, [](uint8_t* o, const uint8_t* p) {
    // Luma with weights 306, 601 and 117 (summing to 1024), scaled by a further 1024, so y / kOne
    // is a byte-range luma.
    const int64_t y = (306 * int64_t{p[2]} + 601 * int64_t{p[1]} + 117 * int64_t{p[0]}) * 1024;
    constexpr int64_t kOne = int64_t{1} << 20;
    // Integer division truncates toward zero before the clamp. White gives (267386880 - 46347025)
    // / 2^20 = 210 here, and byte 2 gives 272, capped to 255; black gives 0, 0 and 17.
    o[0] = static_cast<uint8_t>(std::max<int64_t>((y - 46347025) / kOne, 0));
    o[1] = static_cast<uint8_t>(std::max<int64_t>((y - 287585) / kOne, 0));
    o[2] = static_cast<uint8_t>(std::min<int64_t>((y + 18748416) / kOne, 255));
    o[3] = p[3];
  });
}

void EffectSwirl(uint8_t* out, const EffectSource& s, int64_t p1, int64_t) {
  constexpr double kRadian = 0.017453292519444445;
  // The rotation centre is the middle of the rectangle, rounded down.
  const int64_t cx = s.w / 2, cy = s.h / 2;
  // One step per unit of distance from the centre, with steps to spare; farther distances use the
  // last step.
  const int64_t steps = static_cast<int64_t>(1 + (std::hypot(double(s.w), double(s.h)) + 1) / 2);
  // p1 is in tenths of a degree.
  const double total = static_cast<double>(p1) / 10.0;
  std::vector<int64_t> cosT(static_cast<size_t>(steps)), sinT(static_cast<size_t>(steps));
  for (int64_t k = 0; k < steps; ++k) {
    // Step k rotates by total * (1 - k / steps): the full angle at the centre, fading toward total
    // / steps at the farthest step.
    const double a =
        (total - static_cast<double>(k) * total / static_cast<double>(steps)) * kRadian;
    // Cosine and sine in 8.8 fixed point, truncated toward zero.
    cosT[static_cast<size_t>(k)] = static_cast<int64_t>(std::cos(a) * 256);
    sinT[static_cast<size_t>(k)] = static_cast<int64_t>(std::sin(a) * 256);
  }
  // The table depends only on the rectangle's size, so it is kept across calls until the size
  // changes or EffectStateReset runs.
  if (gEffect.swirlW != s.w || gEffect.swirlH != s.h) {
    gEffect.swirlDistance.assign(static_cast<size_t>(s.w) * static_cast<size_t>(s.h), 0);
    for (int64_t y = 0; y < s.h; ++y) {
      for (int64_t x = 0; x < s.w; ++x) {
        // Distances are truncated to whole pixels.
        gEffect.swirlDistance[static_cast<size_t>(y * s.w + x)] = static_cast<uint32_t>(
            std::hypot(double(std::llabs(x - cx)), double(std::llabs(y - cy))));
      }
    }
    gEffect.swirlW = s.w;
    gEffect.swirlH = s.h;
  }
  for (int64_t y = 0; y < s.h; ++y) {
    for (int64_t x = 0; x < s.w; ++x) {
      // Distances beyond the table of angles use its last step.
      const size_t k = std::min<size_t>(gEffect.swirlDistance[static_cast<size_t>(y * s.w + x)],
                                        static_cast<size_t>(steps - 1));
      const int64_t dx = x - cx, dy = y - cy;
      // The shift by 8 removes the fixed-point scale; source coordinates that rotate outside the
      // rectangle take its nearest edge pixel.
      const int64_t sx = std::clamp<int64_t>(((dx * cosT[k] - dy * sinT[k]) >> 8) + cx, 0, s.w - 1);
      const int64_t sy = std::clamp<int64_t>(((dx * sinT[k] + dy * cosT[k]) >> 8) + cy, 0, s.h - 1);
      std::memcpy(OutAt(out, s, x, y), s.At(sx, sy), 4);
    }
  }
}

void EffectThreshold(uint8_t* pixels, int64_t W, int64_t x0, int64_t y0, int64_t w, int64_t h,
                     int64_t threshold) {
  // The sum of the three colour bytes is compared with three times the threshold. Example:
  // threshold 100 gives 300, so (100, 100, 99) turns black and (100, 100, 100) white; a threshold
  // of 0 or less turns every pixel white.
  const int64_t limit = 3 * std::clamp<int64_t>(threshold, -1024, 1024);
  for (int64_t j = 0; j < h; ++j) {
    // Works on the full image layout (W pixels per row) in place; alpha is not touched.
    uint8_t* p =
        pixels +
        (static_cast<size_t>(y0 + j) * static_cast<size_t>(W) + static_cast<size_t>(x0)) * 4;
    for (int64_t i = 0; i < w; ++i, p += 4) {
      const uint8_t v = int64_t{p[0]} + p[1] + p[2] >= limit ? 255 : 0;
      p[0] = p[1] = p[2] = v;
    }
  }
}

int EffectFill(uint8_t* pixels, int64_t W, int64_t H, int64_t x0, int64_t y0, int64_t w, int64_t h,
               int64_t p1, int64_t fillMode) {
  // An unknown mode returns -1 before writing anything.
  if (fillMode < 1 || fillMode > 3) return -1;
  // Mode 1 is an opaque colour from the low 24 bits, mode 2 sets only alpha, and mode 3 writes all
  // 32 bits of p1.
  const uint32_t value = fillMode == 1 ? 0xFF000000u | (static_cast<uint32_t>(p1) & 0xFFFFFFu)
                                       : static_cast<uint32_t>(p1);
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);  // little-endian: blue first
  // Mode 2 takes the low byte of p1 as alpha. Example: mode 3 with 0x80FF0000 writes 00 00 FF 80,
  // so alpha is 0x80.
  const uint8_t alpha = fillMode == 2 ? static_cast<uint8_t>(p1) : bytes[3];
  for (int64_t j = 0; j < h; ++j) {
    uint8_t* p =
        pixels +
        (static_cast<size_t>(y0 + j) * static_cast<size_t>(W) + static_cast<size_t>(x0)) * 4;
    for (int64_t i = 0; i < w; ++i, p += 4) {
      if (fillMode == 2) {
        p[3] = alpha;
      } else {
        std::memcpy(p, bytes, 4);
      }
    }
  }
  // -1 tells the caller to leave the alpha flag as it was.
  if (fillMode == 1) return -1;
  const bool whole = x0 == 0 && y0 == 0 && w == W && h == H;
  // The image stays without alpha only when the fill was opaque over the whole image; otherwise
  // the flag becomes 1.
  return alpha == 255 && whole ? 0 : 1;
}

namespace {

void EffectWaveHorizontal(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2) {
  // Horizontal only: mode 1.
  EffectWave(out, s, p1, p2, 1);
}
void EffectWaveVertical(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2) {
  // Vertical only: mode 2.
  EffectWave(out, s, p1, p2, 2);
}
void EffectWaveBoth(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2) {
  // Both directions: mode 3.
  EffectWave(out, s, p1, p2, 3);
}

// The effects that write a result buffer, by number.
constexpr EffectFn kEffectTable[kEffectNumberCount] = {
    nullptr,
    EffectBrightness,
    EffectBlur,
    EffectBlurHorizontal,
    EffectBlurVertical,
    EffectBlurRunning,
    EffectColourShadow,
    EffectShadow,
    LayerRowCopy,
    LayerRowCopy,
    EffectNoise,
    EffectMirror,
    EffectColourTone,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    EffectMosaic,
    EffectWaveHorizontal,
    EffectWaveVertical,
    EffectWaveBoth,
    nullptr,
    nullptr,
    nullptr,
    EffectNegative,
    nullptr,
    EffectSaturation,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    EffectFlipVertical,
    EffectSepia,
    EffectSwirl,
};

bool EffectInPlace(int64_t n) {
  // These effects are handled on the image's own layout by EffectThreshold and EffectFill, not
  // through a function from the table.
  return n == kEffectThreshold || (n >= kEffectFill && n <= kEffectFill3);
}

// Replaces the pixels of the node's record, marking the old area and the new one.
void EffectInstall(ObjectNode* node, LayerImage* image, uint8_t* buffer, int64_t w, int64_t h) {
  // Marked before and after the swap, so both the old area and the new, possibly smaller one are
  // redrawn.
  LayerMarkDirty(node);
  // The record takes ownership of buffer; its old pixels are released here.
  std::free(image->pixels);
  image->pixels = buffer;
  // Sizes are stored through LayerSideStored.
  image->width = LayerSideStored(w);
  image->height = LayerSideStored(h);
  LayerMarkDirty(node);
}

// Effect 8: the other object takes the source's display properties.
void EffectCopyProperties(LayerImage* to, const LayerImage* from) {
  to->shown = from->shown;
  to->opacity = from->opacity;
  to->userA = from->userA;
  to->userB = from->userB;
  to->x = from->x;
  to->y = from->y;
  to->ruleProgress = from->ruleProgress;
  to->ruleSoftness = from->ruleSoftness;
  to->blendMode = from->blendMode;
  to->hasAlpha = from->hasAlpha;
  to->ruleMaskPath = from->ruleMaskPath;
  to->crossFadePath = from->crossFadePath;
  to->xHundredths = from->xHundredths;
  to->yHundredths = from->yHundredths;
  to->scaleX = from->scaleX;
  to->scaleY = from->scaleY;
  to->centreX = from->centreX;
  to->centreY = from->centreY;
  std::copy(std::begin(from->emoteValues), std::end(from->emoteValues), to->emoteValues);
  std::copy(std::begin(from->rotation), std::end(from->rotation), to->rotation);
  to->saturation = from->saturation;
  to->emoteColour = from->emoteColour;
  to->byteValue = from->byteValue;
  to->crossFadeLevel = from->crossFadeLevel;
  // The frame table belonged to the other object's old image: released, not left dangling.
  if (to->gifFrames != nullptr && LayerHooks.gifFramesFree != nullptr) LayerHooks.gifFramesFree(to);
  to->gifFrames = nullptr;
}

}  // namespace

EffectFn EffectOf(int64_t number) {
  // Numbers out of range give nullptr, just like the table's empty entries.
  return number >= 0 && number < kEffectNumberCount ? kEffectTable[number] : nullptr;
}

int LayerApplyEffect(int64_t effect, ObjectNode* node, ObjectNode* other, int64_t x0, int64_t y0,
                     int64_t x1, int64_t y1, int64_t p1, int64_t p2, bool toOther,
                     int64_t fillMode) {
  LayerImage* image = LayerOf(node);
  // Returns 0 (no change) when there is no image to read.
  if (image == nullptr || image->pixels == nullptr || image->width == 0 || image->height == 0)
    return 0;
  const EffectFn fn = EffectOf(effect);
  if (fn == nullptr && !EffectInPlace(effect)) return 0;  // not an effect: the image stays
  LayerImage* target = toOther ? LayerOf(other) : image;
  if (target == nullptr) return 0;
  const int64_t W = image->width, H = image->height;
  // The rectangle is clipped to the image. Example: x0 -5 and x1 1000 on a 640-wide image become 0
  // and 639.
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, W - 1);
  y1 = std::min<int64_t>(y1, H - 1);
  if (x1 < x0 || y1 < y0) return 0;  // an inverted or outside rectangle does nothing
  const int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
  // The effects read through this view, with rectangle-relative coordinates over the full image.
  const EffectSource src{image->pixels, W, H, x0, y0, w, h, image->hasAlpha != 0};

  if (EffectInPlace(effect)) {
    uint8_t* pixels = image->pixels;
    uint8_t* buffer = nullptr;
    if (toOther) {  // a copy of the whole image, changed in its rectangle
      buffer = LayerEditBufferAlloc(W, H);
      if (buffer == nullptr) return -1;
      std::memcpy(buffer, image->pixels, static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
      pixels = buffer;
    }
    // -1 means keep the current alpha flag, which is what threshold and fill mode 1 give.
    int alphaFlag = -1;
    if (effect == kEffectThreshold) {
      EffectThreshold(pixels, W, x0, y0, w, h, p1);
    } else {
      alphaFlag = EffectFill(pixels, W, H, x0, y0, w, h, p1, fillMode);
    }
    if (!toOther) {
      if (alphaFlag >= 0) image->hasAlpha = static_cast<uint8_t>(alphaFlag);
      LayerMarkDirty(node);
      return 0;
    }
    const uint8_t hasAlpha = alphaFlag >= 0 ? static_cast<uint8_t>(alphaFlag) : image->hasAlpha;
    EffectInstall(other, target, buffer, W, H);
    // Set after EffectInstall, which does not touch the alpha flag.
    target->hasAlpha = hasAlpha;
    return 0;
  }

  // The result is only w x h, so installing it replaces the image with the rectangle: a smaller
  // rectangle crops the image.
  uint8_t* buffer = LayerEditBufferAlloc(w, h);
  if (buffer == nullptr) return -1;
  // The effect reads the old pixels, which the image still owns, and writes only the new buffer.
  fn(buffer, src, p1, p2);
  if (!toOther) {
    EffectInstall(node, image, buffer, w, h);
    return 0;
  }
  EffectInstall(other, target, buffer, w, h);
  // The copy-with-properties effect passes over all display properties; any other effect passes
  // over only the alpha flag.
  if (effect == kEffectCopyWithProperties) {
    if (target != image) EffectCopyProperties(target, image);
  } else {
    target->hasAlpha = image->hasAlpha;
  }
  return 0;
}
