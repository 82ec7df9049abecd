// The three scalers: nearest neighbour, bilinear, and bilinear with SSE2 on the workers.
//
// Each scaler first builds a column and a row position table for the whole destination, then
// finds the destination rows and columns whose source pixel lies inside the source (everything
// else is written as zero), then fills the valid rectangle. Nearest spreads the source span edge
// to edge in 16.16 steps; the bilinear scalers spread it corner to corner (the first and last
// destination pixels fall on the first and last source pixels) in 1/256 pixel, and pass each
// fraction through a sharpening curve before interpolating. Both bilinear scalers read the pixel
// right of and the row below every sample; pixel buffers keep a zero spare row and 4 spare bytes
// for that, and the weight of those reads is 0.
//
// Arithmetic: every interpolation step is (a * (256 - f) + b * f) >> 8 per byte, which never
// exceeds 65280, so the vector code does it in unsigned 16-bit lanes and gives the same bytes.
// Positions are computed in 128 bits and limited to +-2^40 (far beyond any image), so hostile
// corners cannot overflow; sizes outside what a buffer can hold draw nothing.
//
// State: the position tables and weight tables are shared by the scalers (one scaler runs at a
// time, on the frame thread); the curves are built once by ScaleInit.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Workers.h"
#include "display/Display.h"
#include "display/DisplayLocal.h"

namespace {

constexpr int64_t kPosLimit = int64_t{1} << 40;
constexpr int64_t kMaxSide = int64_t{1} << 24;  // no destination or source side beyond this

uint8_t gCurve[256];  // columns and rows use the same curve
bool gScaleReady = false;

// Shared tables: positions (nearest: source offsets; smooth: 1/256 positions after the curve)
// and the per-column weights of the vector scaler.
std::vector<int64_t> gCols, gRows;
std::vector<uint64_t> gWeightLeft, gWeightRight;

struct ValidRange {
  int64_t begin, end;  // [begin, end)
};

// Valid entries: after the last one whose source index is negative, up to the first one whose
// index reaches the size.
ValidRange FindValid(const int64_t* pos, int64_t n, int64_t origin, int shift, int64_t size) {
  ValidRange r{0, n};
  for (int64_t i = 0; i < n; ++i) {
    const int64_t idx = origin + (pos[i] >> shift);
    if (idx >= size) {
      r.end = i;
      break;
    }
    if (idx < 0) r.begin = i + 1;
  }
  if (r.begin > r.end) r.begin = r.end;
  return r;
}

bool SizesUsable(const uint8_t* dst, int64_t dstW, int64_t dstH) {
  return dst != nullptr && dstW > 0 && dstH > 0 && dstW <= kMaxSide && dstH <= kMaxSide &&
         dstW * dstH <= (int64_t{1} << 34);
}

inline size_t Off(int64_t row, int64_t rowPixels, int64_t x) {
  return static_cast<size_t>((row * rowPixels + x) * 4);
}

void ZeroRows(uint8_t* dst, int64_t dstW, int64_t from, int64_t to) {
  if (to > from) DisplayZero(dst + Off(from, dstW, 0), static_cast<size_t>((to - from) * dstW * 4));
}

void ZeroColumnsOutside(uint8_t* row, int64_t dstW, ValidRange c) {
  DisplayZero(row, static_cast<size_t>(c.begin * 4));
  DisplayZero(row + c.end * 4, static_cast<size_t>((dstW - c.end) * 4));
}

// --- nearest -------------------------------------------------------------------------------------

struct NearestParams {
  uint8_t* dst;
  const uint8_t* src;
  int64_t srcW, dstW, sx0, sy0;
  ValidRange cols;
};

void StretchNearestBand(const WorkerJob* j) {
  const NearestParams& p = *static_cast<const NearestParams*>(j->params);
  for (int64_t y = j->rowBegin; y < j->rowEnd; ++y) {
    uint8_t* row = p.dst + Off(y, p.dstW, 0);
    ZeroColumnsOutside(row, p.dstW, p.cols);
    const uint8_t* srow = p.src + Off(p.sy0 + gRows[static_cast<size_t>(y)], p.srcW, 0);
    for (int64_t x = p.cols.begin; x < p.cols.end; ++x)
      std::memcpy(row + x * 4, srow + (p.sx0 + gCols[static_cast<size_t>(x)]) * 4, 4);
  }
}

// --- bilinear ------------------------------------------------------------------------------------

struct SmoothParams {
  uint8_t* dst;
  const uint8_t* src;
  int64_t srcW, dstW, ix0, iy0;
  ValidRange cols;
};

inline void SmoothPixel(uint8_t* out, const uint8_t* p, const uint8_t* q, uint32_t fx,
                        uint32_t fy) {
  for (int c = 0; c < 4; ++c) {
    const uint32_t top = (p[c] * (256 - fx) + p[4 + c] * fx) >> 8;
    const uint32_t bottom = (q[c] * (256 - fx) + q[4 + c] * fx) >> 8;
    out[c] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy) >> 8);
  }
}

void SmoothRowScalar(const SmoothParams& p, int64_t y, uint8_t* row) {
  const int64_t ry = gRows[static_cast<size_t>(y)];
  const uint32_t fy = static_cast<uint32_t>(ry & 0xFF);
  const uint8_t* srow = p.src + Off(p.iy0 + (ry >> 8), p.srcW, 0);
  const size_t stride = static_cast<size_t>(p.srcW) * 4;
  for (int64_t x = p.cols.begin; x < p.cols.end; ++x) {
    const int64_t cx = gCols[static_cast<size_t>(x)];
    const uint8_t* s = srow + (p.ix0 + (cx >> 8)) * 4;
    SmoothPixel(row + x * 4, s, s + stride, static_cast<uint32_t>(cx & 0xFF), fy);
  }
}

// The vector scaler works in two passes per destination row. The horizontal pass interpolates a
// source row at every destination column into 16-bit lanes (the "top" and "bottom" values of the
// plain scaler); neighbouring destination rows share source rows, so each band keeps the last
// two such rows. The vertical pass blends the two rows. The arithmetic is the plain scaler's.
struct SseRowCache {
  std::vector<uint16_t> rows[2];
  int64_t keys[2];
};
thread_local SseRowCache gSseCache;

// Two destination pixels per step: one register holds the left samples of both, another the
// right samples, as unsigned 16-bit lanes.
void SseHorizontal(const SmoothParams& p, int64_t sy, uint16_t* out) {
  const uint8_t* srow = p.src + Off(sy, p.srcW, 0);
  const __m128i zero = _mm_setzero_si128();
  int64_t x = p.cols.begin;
  for (; x + 2 <= p.cols.end; x += 2) {
    const uint8_t* s0 = srow + (p.ix0 + (gCols[static_cast<size_t>(x)] >> 8)) * 4;
    const uint8_t* s1 = srow + (p.ix0 + (gCols[static_cast<size_t>(x) + 1] >> 8)) * 4;
    // [s0, s0 right] and [s1, s1 right] -> [s0, s1, s0 right, s1 right].
    const __m128i a = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s0)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s1)));
    const __m128i wl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&gWeightLeft[static_cast<size_t>(x)]));
    const __m128i wr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&gWeightRight[static_cast<size_t>(x)]));
    const __m128i h = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wl),
                                                   _mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wr)),
                                     8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), h);
  }
  for (; x < p.cols.end; ++x) {
    const int64_t cx = gCols[static_cast<size_t>(x)];
    const uint8_t* s = srow + (p.ix0 + (cx >> 8)) * 4;
    const uint32_t fx = static_cast<uint32_t>(cx & 0xFF);
    for (int c = 0; c < 4; ++c) out[x * 4 + c] = static_cast<uint16_t>((s[c] * (256 - fx) + s[4 + c] * fx) >> 8);
  }
}

// The horizontal pass of source row sy, from the cache when it holds it; the row `keep` is not
// evicted.
const uint16_t* SseRow(const SmoothParams& p, int64_t sy, int64_t keep) {
  SseRowCache& c = gSseCache;
  for (int i = 0; i < 2; ++i)
    if (c.keys[i] == sy) return c.rows[i].data();
  const int slot = c.keys[0] == keep ? 1 : 0;
  c.rows[slot].resize(static_cast<size_t>(p.dstW) * 4);
  SseHorizontal(p, sy, c.rows[slot].data());
  c.keys[slot] = sy;
  return c.rows[slot].data();
}

void SseVertical(const SmoothParams& p, const uint16_t* top, const uint16_t* bottom, uint32_t fy,
                 uint8_t* row) {
  const __m128i wTop = _mm_set1_epi16(static_cast<int16_t>(256 - fy));
  const __m128i wBottom = _mm_set1_epi16(static_cast<int16_t>(fy));
  int64_t x = p.cols.begin;
  auto blend = [&](int64_t at) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at * 4));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at * 4));
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, wTop), _mm_mullo_epi16(b, wBottom)), 8);
  };
  for (; x + 4 <= p.cols.end; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x * 4), _mm_packus_epi16(blend(x), blend(x + 2)));
  for (; x < p.cols.end; ++x)
    for (int c = 0; c < 4; ++c)
      row[x * 4 + c] = static_cast<uint8_t>((top[x * 4 + c] * (256 - fy) + bottom[x * 4 + c] * fy) >> 8);
}

void StretchSseBand(const WorkerJob* j) {
  const SmoothParams& p = *static_cast<const SmoothParams*>(j->params);
  gSseCache.keys[0] = gSseCache.keys[1] = INT64_MIN;  // rows of an earlier picture are not reused
  for (int64_t y = j->rowBegin; y < j->rowEnd; ++y) {
    uint8_t* row = p.dst + Off(y, p.dstW, 0);
    ZeroColumnsOutside(row, p.dstW, p.cols);
    const int64_t ry = gRows[static_cast<size_t>(y)];
    const int64_t sy = p.iy0 + (ry >> 8);
    const uint32_t fy = static_cast<uint32_t>(ry & 0xFF);
    const uint16_t* top = SseRow(p, sy, sy + 1);
    // With a fraction of 0 the row below has no weight: the top row serves for both.
    const uint16_t* bottom = fy == 0 ? top : SseRow(p, sy + 1, sy);
    SseVertical(p, top, bottom, fy, row);
  }
}

// Origin split into whole pixels and a fraction in 1/256 (both truncated toward zero).
void SplitOrigin(int64_t s0, int64_t* whole, int64_t* frac) {
  *whole = s0 / 100;
  *frac = (s0 % 100) * 256 / 100;
}

// Fills the smooth tables and parameters and zeroes the destination rows outside the valid
// ones (all rows when nothing is valid). True when the valid rows remain to be drawn.
bool SmoothSetUp(uint8_t* dst, const uint8_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                 int64_t sy1, int64_t srcW, int64_t srcH, int64_t dstW100, int64_t dstH100,
                 SmoothParams* p, ValidRange* rows) {
  const int64_t dstW = dstW100 / 100, dstH = dstH100 / 100;
  if (!SizesUsable(dst, dstW, dstH)) return false;
  if (src == nullptr || srcW <= 0 || srcH <= 0 || srcW > kMaxSide || srcH > kMaxSide) {
    ZeroRows(dst, dstW, 0, dstH);
    return false;
  }
  ScaleInit();
  gCols.resize(static_cast<size_t>(dstW));
  gRows.resize(static_cast<size_t>(dstH));
  ScalePositionsSmooth(sx0, sx1, dstW100, true, gCols.data());
  ScalePositionsSmooth(sy0, sy1, dstH100, true, gRows.data());
  int64_t fx0, fy0;
  SplitOrigin(sx0, &p->ix0, &fx0);
  SplitOrigin(sy0, &p->iy0, &fy0);
  p->dst = dst;
  p->src = src;
  p->srcW = srcW;
  p->dstW = dstW;
  p->cols = FindValid(gCols.data(), dstW, p->ix0, 8, srcW);
  *rows = FindValid(gRows.data(), dstH, p->iy0, 8, srcH);
  if (p->cols.begin >= p->cols.end || rows->begin >= rows->end) {
    ZeroRows(dst, dstW, 0, dstH);
    return false;
  }
  ZeroRows(dst, dstW, 0, rows->begin);
  ZeroRows(dst, dstW, rows->end, dstH);
  return true;
}

}  // namespace

uint8_t ScaleCurve(int f) {
  const double v = std::trunc(1.25 * (f - 128) + 128);
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

void ScaleInit() {
  if (gScaleReady) return;
  for (int f = 0; f < 256; ++f) gCurve[f] = ScaleCurve(f);
  WorkerJobRegister(kWorkerJobStretchNearest, StretchNearestBand);
  WorkerJobRegister(kWorkerJobStretchSse, StretchSseBand);
  gScaleReady = true;
}

void ScalePositionsNearest(int64_t s0, int64_t s1, int64_t count, int64_t* out) {
  if (count <= 0) return;
  const int64_t span = std::clamp<int64_t>(
      static_cast<int64_t>(static_cast<uint64_t>(s1) - static_cast<uint64_t>(s0) + 1), -kPosLimit,
      kPosLimit);
  const int64_t step = span * 65536 / count;
  // The running sum is kept in 32 bits, as the step tables always were.
  uint32_t sum = 0;
  for (int64_t i = 0; i < count; ++i) {
    out[i] = sum >> 16;
    sum += static_cast<uint32_t>(static_cast<uint64_t>(step));
  }
}

void ScalePositionsSmooth(int64_t s0, int64_t s1, int64_t dst100, bool curve, int64_t* out) {
  const int64_t n = dst100 / 100;
  if (n <= 0) return;
  int64_t whole, f0;
  SplitOrigin(s0, &whole, &f0);
  const __int128 span = static_cast<__int128>(s1) - s0;
  const int64_t d = dst100 == 100 ? 100 : dst100 - 100;
  const bool reduce = dst100 < span;
  const int64_t a = reduce ? f0 : 0, b = reduce ? 0 : f0;
  const uint8_t* table = curve ? (ScaleInit(), gCurve) : nullptr;
  for (int64_t i = 0; i < n; ++i) {
    const __int128 q = span * (static_cast<__int128>(256) * i + a) / d + b;
    int64_t pos = q > kPosLimit ? kPosLimit : q < -kPosLimit ? -kPosLimit : static_cast<int64_t>(q);
    if (table) pos = static_cast<int64_t>((static_cast<uint64_t>(pos) & ~uint64_t{0xFF}) | table[pos & 0xFF]);
    out[i] = pos;
  }
}

void ImageStretchNearest(uint8_t* dst, const uint8_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                         int64_t sy1, int64_t srcW, int64_t srcH, int64_t dstW, int64_t dstH) {
  if (!SizesUsable(dst, dstW, dstH)) return;
  if (src == nullptr || srcW <= 0 || srcH <= 0 || srcW > kMaxSide || srcH > kMaxSide) {
    ZeroRows(dst, dstW, 0, dstH);
    return;
  }
  ScaleInit();
  gCols.resize(static_cast<size_t>(dstW));
  gRows.resize(static_cast<size_t>(dstH));
  ScalePositionsNearest(sx0, sx1, dstW, gCols.data());
  ScalePositionsNearest(sy0, sy1, dstH, gRows.data());
  // Origins far outside the source leave nothing valid; keep them from overflowing the sums.
  sx0 = std::clamp<int64_t>(sx0, -kPosLimit, kPosLimit);
  sy0 = std::clamp<int64_t>(sy0, -kPosLimit, kPosLimit);
  NearestParams p{dst, src, srcW, dstW, sx0, sy0, FindValid(gCols.data(), dstW, sx0, 0, srcW)};
  const ValidRange rows = FindValid(gRows.data(), dstH, sy0, 0, srcH);
  ZeroRows(dst, dstW, 0, rows.begin);
  ZeroRows(dst, dstW, rows.end, dstH);
  if (rows.begin >= rows.end) return;
  WorkerJob job{};
  job.type = kWorkerJobStretchNearest;
  job.params = &p;
  WorkerRunBands(&job, static_cast<int32_t>(rows.begin), static_cast<int32_t>(rows.end - rows.begin));
}

void ImageStretchSmooth(uint8_t* dst, const uint8_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                        int64_t sy1, int64_t srcW, int64_t srcH, int64_t dstW100,
                        int64_t dstH100) {
  SmoothParams p;
  ValidRange rows;
  if (!SmoothSetUp(dst, src, sx0, sy0, sx1, sy1, srcW, srcH, dstW100, dstH100, &p, &rows)) return;
  for (int64_t y = rows.begin; y < rows.end; ++y) {
    uint8_t* row = dst + Off(y, p.dstW, 0);
    ZeroColumnsOutside(row, p.dstW, p.cols);
    SmoothRowScalar(p, y, row);
  }
}

void ImageStretchSse(uint8_t* dst, const uint8_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                     int64_t sy1, int64_t srcW, int64_t srcH, int64_t dstW100, int64_t dstH100) {
  SmoothParams p;
  ValidRange rows;
  if (!SmoothSetUp(dst, src, sx0, sy0, sx1, sy1, srcW, srcH, dstW100, dstH100, &p, &rows)) return;
  // Per-column weights as four 16-bit lanes each: 256 - f for the left sample, f for the right.
  gWeightLeft.resize(static_cast<size_t>(p.dstW));
  gWeightRight.resize(static_cast<size_t>(p.dstW));
  for (int64_t x = 0; x < p.dstW; ++x) {
    const uint64_t f = static_cast<uint64_t>(gCols[static_cast<size_t>(x)] & 0xFF);
    gWeightLeft[static_cast<size_t>(x)] = (256 - f) * 0x0001000100010001ull;
    gWeightRight[static_cast<size_t>(x)] = f * 0x0001000100010001ull;
  }
  WorkerJob job{};
  job.type = kWorkerJobStretchSse;
  job.params = &p;
  WorkerRunBands(&job, static_cast<int32_t>(rows.begin), static_cast<int32_t>(rows.end - rows.begin));
}
