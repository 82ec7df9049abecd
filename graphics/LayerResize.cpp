// Resize, zoom and rotation of graphics objects (see LayerResize.h).
#include "graphics/LayerResize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Cpu.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/Settings.h"
#include "core/Workers.h"
#include "graphics/Lanczos.h"
#include "graphics/Layer.h"
#include "graphics/LayerLocal.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"

// The table starts zero-initialised, so each scaler is null until it is set. LayerResize clears
// its output when the nearest or smooth entry it needs is null.
LayerResizeScalerTable LayerResizeScalers = {};

namespace {

// Coordinates beyond this (hundredths or pixels) mean nothing for an image of at most 2^31 bytes;
// limiting them keeps every product below in 64 bits.
constexpr int64_t kCoordLimit = int64_t{1} << 40;
// Clamps to plus or minus 2^40, so differences of coordinates and their products with small
// factors stay inside int64.
int64_t Coord(int64_t v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

const uint8_t* SrcAt(const uint8_t* src, int64_t srcW, int64_t x, int64_t y) {
  // Pixels are 4 bytes each, in rows of srcW pixels. There is no bounds check, so callers must
  // keep 0 <= x < srcW and 0 <= y < srcH.
  return src + (static_cast<size_t>(y) * static_cast<size_t>(srcW) + static_cast<size_t>(x)) * 4;
}

// The sharpening curve of the zoom's fractions: clamp(trunc(1.25 (f - 128) + 128), 0, 255).
uint8_t ZoomCurve(int64_t f) {
  // Fractions are pushed away from the middle: 64 gives 48, 128 stays 128, 0 gives 0, and 255
  // gives 255 after the clamp (286 before it).
  const double v = std::trunc(1.25 * static_cast<double>(f - 128) + 128.0);
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Cubic convolution kernel (a = -1) at t = i / 256, 0 <= t <= 2, times 256, truncated.
struct BicubicTables {
  int32_t w[513];
  // Index i is the distance t in units of 1/256, giving w[0] = 256, w[256] = 0, w[384] = -32 and
  // w[512] = 0. Taps one or two pixels away therefore carry nothing at a whole position, and the
  // outer lobe is negative.
  BicubicTables() {
    for (int i = 0; i <= 512; ++i) {
      const double t = i / 256.0;
      const double v = t <= 1.0 ? t * t * t - 2 * t * t + 1 : -t * t * t + 5 * t * t - 8 * t + 4;
      w[i] = static_cast<int32_t>(v * 256.0);
    }
  }
};
const BicubicTables& Bicubic() {
  static const BicubicTables tables;
  return tables;
}

// The zoom's parameters for its worker bands.
struct ZoomJob {
  uint8_t* out;
  const uint8_t* src;
  int64_t srcW, srcH, sx0, sy0, nw;
  const int64_t* rows;  // 8.8 source rows relative to sy0, curve applied
  const int64_t* cols;  // 8.8 source columns relative to sx0, curve applied
};

uint8_t Lerp8(int32_t a, int32_t b, int32_t f) {
  // f is a fraction in 1/256 and the shift is arithmetic. For example, a 0, b 255 and f 128 give
  // 127.
  return static_cast<uint8_t>(a + (((b - a) * f) >> 8));
}

// Rows rowBegin..rowEnd of the zoom: bilinear between the source pixel and its right and lower
// neighbours (the last row and column stand in for themselves); rows and columns whose source
// lies outside the image are 0.
void ZoomBand(const WorkerJob* job) {
  // Each call fills only rows rowBegin to rowEnd - 1, so separate bands never write the same
  // output rows.
  const ZoomJob& z = *static_cast<const ZoomJob*>(job->params);
  for (int64_t r = job->rowBegin; r < job->rowEnd; ++r) {
    uint8_t* o = z.out + static_cast<size_t>(r) * static_cast<size_t>(z.nw) * 4;
    // Each table entry is an 8.8 offset. Its high part, added to sy0, picks the source row, and
    // its low byte is the curved blend fraction.
    const int64_t sy = (z.rows[r] >> 8) + z.sy0, fy = z.rows[r] & 255;
    if (sy < 0 || sy >= z.srcH) {
      PixelOpTable.MemZero(o, static_cast<size_t>(z.nw) * 4);
      continue;
    }
    // The lower neighbour is clamped, so the last row blends with itself; the right neighbour
    // below is clamped the same way.
    const int64_t sy1 = std::min(sy + 1, z.srcH - 1);
    for (int64_t c = 0; c < z.nw; ++c, o += 4) {
      const int64_t sx = (z.cols[c] >> 8) + z.sx0, fx = z.cols[c] & 255;
      if (sx < 0 || sx >= z.srcW) {
        std::memset(o, 0, 4);
        continue;
      }
      const int64_t sx1 = std::min(sx + 1, z.srcW - 1);
      const uint8_t* p00 = SrcAt(z.src, z.srcW, sx, sy);
      const uint8_t* p01 = SrcAt(z.src, z.srcW, sx1, sy);
      const uint8_t* p10 = SrcAt(z.src, z.srcW, sx, sy1);
      const uint8_t* p11 = SrcAt(z.src, z.srcW, sx1, sy1);
      for (int k = 0; k < 4; ++k) {
        const uint8_t top = Lerp8(p00[k], p01[k], static_cast<int32_t>(fx));
        const uint8_t bottom = Lerp8(p10[k], p11[k], static_cast<int32_t>(fx));
        o[k] = Lerp8(top, bottom, static_cast<int32_t>(fy));
      }
    }
  }
}

// One axis of the zoom's tables: count entries from the start fraction f (1/256) over a span of
// span hundredths, curve applied.
void ZoomTable(int64_t count, int64_t span, int64_t f, std::vector<int64_t>* out) {
  out->resize(static_cast<size_t>(count));
  // The table is shrinking when the output has fewer pixels than the span covers in hundredths.
  // Only then is the start fraction scaled along with the steps; otherwise it is added, unscaled,
  // to every entry.
  const bool shrinking = count * 100 < span;
  // Dividing by count - 1 steps puts the last entry at the end of the span. A single entry divides
  // by 100 and stays at the start.
  const int64_t d = count == 1 ? 100 : count * 100 - 100;
  int64_t acc = shrinking ? f : 0;
  const int64_t offset = shrinking ? 0 : f;
  for (int64_t i = 0; i < count; ++i, acc += 256) {
    // Entries are 8.8 source offsets: 3 entries over a span of 200 with f 0 give 0, 256 and 512,
    // the starts of pixels 0, 1 and 2. The 128-bit product keeps acc * span from overflowing, and
    // the low byte is then replaced by its curved value.
    const int64_t e = static_cast<int64_t>(static_cast<__int128>(acc) * span / d) + offset;
    (*out)[static_cast<size_t>(i)] = (e & ~int64_t{255}) | ZoomCurve(e & 255);
  }
}

// One Lanczos pass along rows: out (nw x rows) from in (the columns x0..x0 + len - 1 of each row).
void LanczosRows(uint8_t* out, size_t outStride, const uint8_t* in, size_t inStride, size_t inStep,
                 int64_t x0, int64_t len, int64_t inLimit, int64_t count, int64_t lines,
                 size_t lineOutStep, size_t lineInStep) {
  // Works along one axis for any layout. inStep separates taps within a line, lineInStep and
  // lineOutStep separate lines, and outStride separates outputs. Weights come from the last
  // LanczosWeightsBuild and are indexed by tap j and output i.
  const LanczosWeightsState& L = LanczosWeights;
  for (int64_t line = 0; line < lines; ++line) {
    const uint8_t* row = in + static_cast<size_t>(line) * lineInStep;
    uint8_t* o = out + static_cast<size_t>(line) * lineOutStep;
    for (int64_t i = 0; i < count; ++i) {
      const double c = static_cast<double>(i) / L.scale;
      // The taps cover the kernel's support around output i's position in source units, and their
      // count is capped at the table's row count.
      const int64_t first = static_cast<int64_t>(std::floor(c - L.support));
      const int64_t last = static_cast<int64_t>(std::ceil(c + L.support));
      int64_t sum[4] = {}, weightSum = 0;
      for (int64_t j = 0; j <= last - first && j < L.rows; ++j) {
        const int64_t t = first + j;  // tap within the rectangle
        const int64_t x = x0 + t;     // tap within the source line
        // A tap counts only when it lies inside both the rectangle (t) and the source line (x).
        if (t < 0 || t >= len || x < 0 || x >= inLimit) continue;
        const int64_t wgt = L.weights[static_cast<size_t>(j) * static_cast<size_t>(L.width) +
                                      static_cast<size_t>(i)];
        const uint8_t* p = row + static_cast<size_t>(x) * inStep;
        for (int k = 0; k < 4; ++k) sum[k] += wgt * p[k];
        weightSum += wgt;
      }
      uint8_t* px = o + static_cast<size_t>(i) * outStride;
      if (weightSum <= 0) {
        // No tap carries weight (a single source pixel spread at whole-pixel distances, where
        // the kernel is 0): the nearest source pixel inside stands in, rather than black.
        const int64_t t =
            std::clamp<int64_t>(static_cast<int64_t>(std::floor(c + 0.5)), 0, len - 1);
        const int64_t x = x0 + t;
        if (x < 0 || x >= inLimit) {
          std::memset(px, 0, 4);
        } else {
          std::memcpy(px, row + static_cast<size_t>(x) * inStep, 4);
        }
        continue;
      }
      // Divides by one more than the weight sum. The result is clamped because negative lobes can
      // push a channel outside 0..255.
      const int64_t div = 1 + weightSum;
      for (int k = 0; k < 4; ++k)
        px[k] = static_cast<uint8_t>(std::clamp<int64_t>(sum[k] / div, 0, 255));
    }
  }
  (void)inStride;
}

}  // namespace

// Ties the worker job type that LayerResizeZoom submits to ZoomBand.
void LayerResizeInstall() { WorkerJobRegister(kWorkerJobResizeZoom, ZoomBand); }

void LayerResizeSmooth(uint8_t* out, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                       int64_t y1, int64_t srcW, int64_t srcH, int64_t nw, int64_t nh) {
  const BicubicTables& b = Bicubic();
  std::vector<int64_t> rows(static_cast<size_t>(nh)), cols(static_cast<size_t>(nw));
  // Row and column positions are 8.8 offsets into the rectangle. The output index is taken in
  // 1/65536 of the output size, multiplied by the rectangle's side, then shifted down to 1/256.
  // For example, nh 2 over 4 rows gives 0 and 512, which are rows 0 and 2.
  for (int64_t i = 0; i < nh; ++i)
    rows[static_cast<size_t>(i)] = ((i * 65536) / nh * (y1 - y0 + 1)) >> 8;
  for (int64_t i = 0; i < nw; ++i)
    cols[static_cast<size_t>(i)] = ((i * 65536) / nw * (x1 - x0 + 1)) >> 8;
  for (int64_t r = 0; r < nh; ++r) {
    uint8_t* o = out + static_cast<size_t>(r) * static_cast<size_t>(nw) * 4;
    const int64_t sy = y0 + (rows[static_cast<size_t>(r)] >> 8),
                  fy = rows[static_cast<size_t>(r)] & 255;
    if (sy < 0 || sy >= srcH) {
      std::memset(o, 0, static_cast<size_t>(nw) * 4);
      continue;
    }
    // These are distances in 1/256 from the sample point to the four taps sy - 1 through sy + 2.
    // They index the kernel table and always fall between 0 and 512.
    const int64_t dy[4] = {256 + fy, fy, 256 - fy, 512 - fy};
    for (int64_t c = 0; c < nw; ++c, o += 4) {
      const int64_t sx = x0 + (cols[static_cast<size_t>(c)] >> 8),
                    fx = cols[static_cast<size_t>(c)] & 255;
      if (sx < 0 || sx >= srcW) {
        std::memset(o, 0, 4);
        continue;
      }
      const int64_t dx[4] = {256 + fx, fx, 256 - fx, 512 - fx};
      int64_t sum[4] = {}, weightSum = 0;
      for (int64_t ty = 0; ty < 4; ++ty) {
        const int64_t y = sy - 1 + ty;
        if (y < 0 || y >= srcH) continue;  // taps outside the image are skipped
        for (int64_t tx = 0; tx < 4; ++tx) {
          const int64_t x = sx - 1 + tx;
          if (x < 0 || x >= srcW) continue;
          // The product of two 256-scaled weights is brought back to 256 scale. Skipped taps drop
          // their weight, so each pixel is normalised by its own sum.
          const int64_t wgt = (int64_t{b.w[dy[ty]]} * b.w[dx[tx]]) / 256;
          const uint8_t* p = SrcAt(src, srcW, x, y);
          for (int k = 0; k < 4; ++k) sum[k] += wgt * p[k];
          weightSum += wgt;
        }
      }
      // A zero sum, from all taps being skipped or the weights cancelling, divides by 1 instead.
      if (weightSum == 0) weightSum = 1;
      for (int k = 0; k < 4; ++k)
        o[k] = static_cast<uint8_t>(std::clamp<int64_t>(sum[k] / weightSum, 0, 255));
    }
  }
}

void LayerResizeZoom(uint8_t* out, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                     int64_t y1, int64_t srcW, int64_t srcH, int64_t nw100, int64_t nh100) {
  // Sizes and coordinates arrive in hundredths. The whole start pixel is split from its fraction
  // in 1/256, so x0 = 150 gives pixel 1 and fraction 128.
  const int64_t nw = nw100 / 100, nh = nh100 / 100;
  if (nw < 1 || nh < 1) return;
  const int64_t sx0 = x0 / 100, sy0 = y0 / 100;
  const int64_t fx = (x0 % 100) * 256 / 100, fy = (y0 % 100) * 256 / 100;
  std::vector<int64_t> rows, cols;
  // The spans passed here are x1 - x0 and y1 - y0, in hundredths.
  ZoomTable(nh, y1 - y0, fy, &rows);
  ZoomTable(nw, x1 - x0, fx, &cols);
  const ZoomJob z{out, src, srcW, srcH, sx0, sy0, nw, rows.data(), cols.data()};
  WorkerJob proto = {};
  proto.type = kWorkerJobResizeZoom;
  proto.params = &z;
  // Output rows 0 to nh are handed out in bands of the ZoomBand job, all sharing z and its tables.
  WorkerRunBands(&proto, 0, static_cast<int32_t>(nh));
}

int LayerResizeReduce(uint8_t* out, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                      int64_t y1, int64_t srcW, int64_t srcH, int64_t nw, int64_t nh) {
  // The rectangle's corners are inclusive, so x0 = 0 and x1 = 9 give a width of 10.
  const int64_t rw = x1 - x0 + 1, rh = y1 - y0 + 1;
  // A rectangle far larger than the image (more than twice its side plus 65536 pixels) would
  // only spread the image over a few output pixels at a cost without bound: it gives a cleared
  // result, like a rectangle with nothing inside.
  const int64_t limit = 2 * std::max(srcW, srcH) + 65536;
  // For a 100 x 50 image, the limit is 65736.
  if (rw < 1 || rh < 1 || rw > limit || rh > limit) {
    std::memset(out, 0, static_cast<size_t>(nw) * static_cast<size_t>(nh) * 4);
    return 0;
  }
  // Horizontal pass: every source row of the rectangle (rows outside the image stay 0).
  uint8_t* mid = LayerEditBufferAlloc(nw, rh);
  if (mid == nullptr) return -1;
  // Weights are built for the row pass (first argument 1), mapping the rectangle's width to nw.
  // They are rebuilt for the column pass, mapping rh to nh. A failed build frees mid and returns
  // -1.
  if (LanczosWeightsBuild(1, static_cast<int32_t>(rw), static_cast<int32_t>(rh),
                          static_cast<int32_t>(nw), static_cast<int32_t>(nh)) != 0) {
    std::free(mid);
    return -1;
  }
  for (int64_t r = 0; r < rh; ++r) {
    const int64_t y = y0 + r;
    if (y < 0 || y >= srcH) continue;
    // Each call handles one line. Taps step 4 bytes along the source row starting at column x0 and
    // stop at srcW; outputs step 4 bytes.
    LanczosRows(mid + static_cast<size_t>(r) * static_cast<size_t>(nw) * 4, 4,
                SrcAt(src, srcW, 0, y), 0, 4, x0, rw, srcW, nw, 1, 0, 0);
  }
  // Vertical pass: every column of the intermediate image.
  if (LanczosWeightsBuild(0, static_cast<int32_t>(nw), static_cast<int32_t>(rh),
                          static_cast<int32_t>(nw), static_cast<int32_t>(nh)) != 0) {
    std::free(mid);
    return -1;
  }
  // Columns of mid are treated as lines. Taps step one mid row (nw * 4 bytes), each following line
  // starts 4 bytes on, and outputs step one out row.
  LanczosRows(out, static_cast<size_t>(nw) * 4, mid, 0, static_cast<size_t>(nw) * 4, 0, rh, rh, nh,
              nw, 4, 4);
  std::free(mid);
  return 0;
}

void LayerRotatePixels(uint8_t* out, const uint8_t* src, int64_t W, int64_t H, int64_t angle,
                       int64_t method) {
  // Normalises the angle to 0..359, including negative angles: -90 gives 270.
  const int64_t a = ((angle % 360) + 360) % 360;
  const size_t rowBytes = static_cast<size_t>(W) * 4;
  if (method == kRotateClip && a == 180) {  // an exact reversal
    for (int64_t r = 0; r < H; ++r) {
      for (int64_t c = 0; c < W; ++c) {
        std::memcpy(out + static_cast<size_t>(r) * rowBytes + static_cast<size_t>(c) * 4,
                    SrcAt(src, W, W - 1 - c, H - 1 - r), 4);
      }
    }
    return;
  }
  const double rad = static_cast<double>(a) * 3.1415926535 / 180.0;
  // sin and cos are held in 16.16 fixed point and truncated.
  const int64_t S = static_cast<int64_t>(65536.0 * std::sin(rad));
  const int64_t C = static_cast<int64_t>(65536.0 * std::cos(rad));
  // The rotation turns about (W / 2, H / 2) and the output keeps the source's size. Output pixels
  // that map outside the source stay zero.
  const int64_t cx = W / 2, cy = H / 2;
  // Method 11 turns a quarter within the centred band of columns; the rest of a row is filled.
  int64_t bandLo = 0, bandHi = W - 1;
  if (method == kRotateClip && (a == 90 || a == 270)) {
    // For example, with W 8 and H 4, columns 2 to 6 are turned.
    bandLo = std::max<int64_t>(W / 2 - H / 2, 0);
    bandHi = std::min<int64_t>(W / 2 + H / 2, W - 1);
  }
  for (int64_t r = 0; r < H; ++r) {
    uint8_t* o = out + static_cast<size_t>(r) * rowBytes;
    PixelOpTable.MemFill8(o, rowBytes, 0);
    const int64_t dy = r - cy;
    for (int64_t c = bandLo; c <= bandHi; ++c) {
      const int64_t dx = c - cx;
      // Inverse mapping: each output pixel takes the nearest-below source pixel at its centre
      // offset turned by the angle. The shift floors negative offsets.
      const int64_t sx = cx + ((C * dx - S * dy) >> 16), sy = cy + ((S * dx + C * dy) >> 16);
      if (sx < 0 || sx >= W || sy < 0 || sy >= H) continue;
      std::memcpy(o + static_cast<size_t>(c) * 4, SrcAt(src, W, sx, sy), 4);
    }
  }
}

int LayerResize(ObjectNode* node, ObjectNode* other, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                int64_t width100, int64_t height100, bool toOther, int64_t method) {
  LayerImage* image = LayerOf(node);
  // Returns 0 and does nothing for an empty or bufferless source, a target without an image, an
  // unknown method, or an output size below one pixel.
  if (image == nullptr || image->pixels == nullptr || image->width == 0 || image->height == 0)
    return 0;
  LayerImage* target = toOther ? LayerOf(other) : image;
  if (target == nullptr) return 0;
  if (method != kResizeNearest && method != kResizeSmooth && method != kResizeBicubic &&
      method != kResizeZoom && method != kResizeReduce) {
    return 0;
  }
  // width100 and height100 are in hundredths, and fractions of an output pixel are dropped: 250
  // gives 2.
  const int64_t nw = width100 / 100, nh = height100 / 100;
  if (nw < 1 || nh < 1) return 0;
  x0 = Coord(x0), y0 = Coord(y0), x1 = Coord(x1), y1 = Coord(y1);
  const int64_t W = image->width, H = image->height;
  ObjectNode* targetNode = toOther ? other : node;
  // The target is marked before and after the change, covering both its old and new areas.
  LayerMarkDirty(targetNode);

  // Another object of the new size (or a flagged one at least as large) keeps its buffer.
  const bool separate =
      target != image && target->pixels != nullptr && target->pixels != image->pixels;
  // Reuse needs another object with its own buffer that is either the same size, or flagged 1 and
  // strictly larger on both sides. In the second case the buffer stays larger than the sides
  // stored below.
  const bool reuse = toOther && separate &&
                     ((target->width == nw && target->height == nh) ||
                      (target->flag == 1 && nw < target->width && nh < target->height));
  uint8_t* buffer = reuse ? target->pixels : LayerEditBufferAlloc(nw, nh);
  if (buffer == nullptr) return -1;
  const uint8_t* src = image->pixels;
  switch (method) {
    // Nearest, bicubic and reduce take whole-pixel coordinates (x / 100). Smooth and zoom take
    // hundredths, and zoom also takes the size rounded down to whole pixels.
    case kResizeNearest:
      if (LayerResizeScalers.nearest != nullptr) {
        LayerResizeScalers.nearest(buffer, src, x0 / 100, y0 / 100, x1 / 100, y1 / 100, W, H, nw,
                                   nh);
      } else {
        std::memset(buffer, 0, static_cast<size_t>(nw) * static_cast<size_t>(nh) * 4);
      }
      break;
    case kResizeSmooth: {
      auto smooth =
          CpuFeatures.sse && EngineSettings.AllowSse && LayerResizeScalers.smoothSse != nullptr
              ? LayerResizeScalers.smoothSse
              : LayerResizeScalers.smooth;
      if (smooth != nullptr) {
        smooth(buffer, src, x0, y0, x1, y1, W, H, width100, height100);
      } else {
        std::memset(buffer, 0, static_cast<size_t>(nw) * static_cast<size_t>(nh) * 4);
      }
      break;
    }
    case kResizeBicubic:
      LayerResizeSmooth(buffer, src, x0 / 100, y0 / 100, x1 / 100, y1 / 100, W, H, nw, nh);
      break;
    case kResizeZoom: LayerResizeZoom(buffer, src, x0, y0, x1, y1, W, H, nw * 100, nh * 100); break;
    default:
      if (LayerResizeReduce(buffer, src, x0 / 100, y0 / 100, x1 / 100, y1 / 100, W, H, nw, nh) !=
          0) {
        // Reduce fails before writing to buffer, so a reused buffer keeps its pixels. A fresh
        // buffer is released and the target's pixels and sides stay as they were.
        if (!reuse) std::free(buffer);
        return -1;
      }
      break;
  }
  if (!reuse) {
    // hasAlpha follows the source only when a new buffer is used; a reused target keeps its own
    // flag.
    target->hasAlpha = image->hasAlpha;
    std::free(target->pixels);  // the source's buffer too when the target is the source
    target->pixels = buffer;
  }
  target->width = LayerSideStored(nw);
  target->height = LayerSideStored(nh);
  LayerMarkDirty(targetNode);
  return 0;
}

int LayerRotate(ObjectNode* node, ObjectNode* other, int64_t angle, bool toOther, int64_t method) {
  LayerImage* image = LayerOf(node);
  if (image == nullptr || image->pixels == nullptr || image->width == 0 || image->height == 0)
    return 0;
  LayerImage* target = toOther ? LayerOf(other) : image;
  if (target == nullptr) return 0;
  const int64_t W = image->width, H = image->height;
  // Reuse needs another object's own buffer with the same pixel count, not the same shape. A 4 x 2
  // target can take a 2 x 4 source, and it is given the source's sides below.
  const bool reuse =
      toOther && target != image && target->pixels != nullptr && target->pixels != image->pixels &&
      uint64_t{target->width} * target->height == uint64_t{image->width} * image->height;
  uint8_t* buffer = reuse ? target->pixels : LayerEditBufferAlloc(W, H);
  if (buffer == nullptr) return -1;
  ObjectNode* targetNode = toOther ? other : node;
  LayerMarkDirty(targetNode);
  LayerRotatePixels(buffer, image->pixels, W, H, angle, method);
  const int64_t a = ((angle % 360) + 360) % 360;
  // Half turns keep the source's alpha flag. Other angles leave zeroed, and therefore transparent,
  // areas, so alpha is set.
  const uint8_t hasAlpha = a % 180 == 0 ? image->hasAlpha : 1;
  if (!reuse) {
    std::free(target->pixels);
    target->pixels = buffer;
  }
  target->width = static_cast<uint32_t>(W);
  target->height = static_cast<uint32_t>(H);
  target->hasAlpha = hasAlpha;
  LayerMarkDirty(targetNode);
  return 0;
}
