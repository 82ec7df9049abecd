// Paste, cross-fade and rule transition between graphics objects (see LayerPaste.h).
#include "graphics/LayerPaste.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/LayerLocal.h"
#include "graphics/PixelOps.h"

namespace {

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

int64_t SatNeg(int64_t v) { return v == kInt64Min ? kInt64Max : -v; }

bool HasPixels(const LayerImage* m) {
  return m != nullptr && m->pixels != nullptr && m->width > 0 && m->height > 0;
}

// Shrinks the block so that it lies inside img when img is read (asSource) or written at the
// block's source (or destination) coordinates. A block already inside stays as it is.
void ClipFit(ClipResult* c, const LayerImage* img, bool asSource) {
  const int64_t x = asSource ? c->srcX : c->dstX, y = asSource ? c->srcY : c->dstY;
  if (x < 0 || y < 0) {
    c->width = c->height = 0;
    return;
  }
  c->width = std::min(c->width, LayerSatAdd(int64_t{img->width}, -x));
  c->height = std::min(c->height, LayerSatAdd(int64_t{img->height}, -y));
}

// The clip of src placed at (x, y) on dst, fitted to both images; false when nothing is copied.
bool ClipPlaced(const LayerImage* src, const LayerImage* dst, int64_t x, int64_t y, ClipResult* c) {
  const int clipCase = ClipCaseOf(x, y, src->width, src->height, dst->width, dst->height);
  ClipRect(dst, src, clipCase, x, y, c);
  if (c->width <= 0 || c->height <= 0) return false;
  ClipFit(c, src, true);
  ClipFit(c, dst, false);
  return c->width > 0 && c->height > 0;
}

// Rows of a source block as the operation reads them. A source whose buffer is the destination's
// is copied first (the block only), so that rows written early are not read again later.
struct SourceRows {
  const uint8_t* base = nullptr;  // first pixel of the block
  size_t stride = 0;              // bytes from one row to the next
  std::vector<uint8_t> copy;

  SourceRows(const LayerImage* src, const LayerImage* dst, const ClipResult& c) {
    const size_t srcStride = size_t{src->width} * 4;
    const uint8_t* first =
        src->pixels + static_cast<size_t>(c.srcY) * srcStride + static_cast<size_t>(c.srcX) * 4;
    if (src->pixels != dst->pixels) {
      base = first;
      stride = srcStride;
      return;
    }
    stride = static_cast<size_t>(c.width) * 4;
    copy.resize(stride * static_cast<size_t>(c.height));
    for (int64_t r = 0; r < c.height; ++r) {
      PixelOpTable.MemCopy(copy.data() + static_cast<size_t>(r) * stride,
                           first + static_cast<size_t>(r) * srcStride, stride);
    }
    base = copy.data();
  }
  const uint8_t* Row(int64_t r) const { return base + static_cast<size_t>(r) * stride; }
};

uint8_t* DstRow(LayerImage* dst, const ClipResult& c, int64_t r) {
  return dst->pixels + static_cast<size_t>(c.dstY + r) * dst->width * 4 +
         static_cast<size_t>(c.dstX) * 4;
}

int32_t Opacity256(int64_t o) { return static_cast<int32_t>(std::clamp<int64_t>(o, 0, 256)); }

}  // namespace

int ClipCaseOf(int64_t x, int64_t y, int64_t w, int64_t h, int64_t W, int64_t H) {
  int c = 0;
  if (LayerSatAdd(x, w) > W) c |= kClipPastRight;
  if (LayerSatAdd(y, h) > H) c |= kClipPastBottom;
  if (x < 0) c |= kClipLeftOf;
  if (y < 0) c |= kClipBelowTop;
  return c;
}

void ClipRect(const LayerImage* dst, const LayerImage* src, int clipCase, int64_t x, int64_t y,
              ClipResult* out) {
  if (clipCase < 0 || clipCase >= 16 || dst == nullptr || src == nullptr || out == nullptr) return;
  const int64_t w = src->width, h = src->height, W = dst->width, H = dst->height;
  // Each axis: cut on the near side (negative position), on the far side (past the end), both,
  // or neither. Sums saturate, so a position of any size gives a non-positive size when outside.
  switch (clipCase & (kClipLeftOf | kClipPastRight)) {
    case 0:
      out->width = w;
      out->dstX = x;
      out->srcX = 0;
      break;
    case kClipLeftOf:
      out->width = LayerSatAdd(w, x);
      out->dstX = 0;
      out->srcX = SatNeg(x);
      break;
    case kClipPastRight:
      out->width = LayerSatAdd(W, SatNeg(x));
      out->dstX = x;
      out->srcX = 0;
      break;
    default:
      out->width = W;
      out->dstX = 0;
      out->srcX = SatNeg(x);
      break;
  }
  switch (clipCase & (kClipBelowTop | kClipPastBottom)) {
    case 0:
      out->height = h;
      out->dstY = y;
      out->srcY = 0;
      break;
    case kClipBelowTop:
      out->height = LayerSatAdd(h, y);
      out->dstY = 0;
      out->srcY = SatNeg(y);
      break;
    case kClipPastBottom:
      out->height = LayerSatAdd(H, SatNeg(y));
      out->dstY = y;
      out->srcY = 0;
      break;
    default:
      out->height = H;
      out->dstY = 0;
      out->srcY = SatNeg(y);
      break;
  }
}

int LayerPasteOver(const LayerImage* src, LayerImage* dst, int64_t x, int64_t y) {
  if (src == nullptr || dst == nullptr) return 0;
  const int32_t o = LayerDrawOpacity(src);
  if (o == 0) return 0;
  dst->hasAlpha = 1;
  ClipResult c;
  if (!HasPixels(src) || !HasPixels(dst) || !ClipPlaced(src, dst, x, y, &c)) return 0;
  const SourceRows rows(src, dst, c);
  const size_t len = static_cast<size_t>(c.width) * 4;
  for (int64_t r = 0; r < c.height; ++r) {
    if (o == 256) {
      PixelOpTable.PixOver(DstRow(dst, c, r), rows.Row(r), len);
    } else {
      PixelOpTable.PixOverOpacity(DstRow(dst, c, r), rows.Row(r), o, len);
    }
  }
  return 0;
}

int LayerPasteOverScaled(const LayerImage* src, LayerImage* dst, int64_t x, int64_t y) {
  if (src == nullptr || dst == nullptr) return 0;
  dst->hasAlpha = 1;
  ClipResult c;
  if (!HasPixels(src) || !HasPixels(dst) || !ClipPlaced(src, dst, x, y, &c)) return 0;
  const int32_t so = Opacity256(src->opacity), dstScale = Opacity256(dst->opacity);
  const SourceRows rows(src, dst, c);
  const size_t len = static_cast<size_t>(c.width) * 4;
  for (int64_t r = 0; r < c.height; ++r) {
    if (so == 256) {
      PixelOpTable.PixOverDstScale(DstRow(dst, c, r), rows.Row(r), dstScale, len);
    } else {
      PixelOpTable.PixOverBoth(DstRow(dst, c, r), rows.Row(r), dstScale, so, len);
    }
  }
  return 0;
}

int LayerCrossFade(const LayerImage* first, const LayerImage* second, LayerImage* dst, int64_t x,
                   int64_t y, int64_t weight) {
  if (first == nullptr || second == nullptr || dst == nullptr) return 0;
  dst->hasAlpha = 1;
  ClipResult c;
  if (!HasPixels(first) || !HasPixels(second) || !HasPixels(dst)) return 0;
  if (!ClipPlaced(first, dst, x, y, &c)) return 0;
  ClipFit(&c, second, true);
  if (c.width <= 0 || c.height <= 0) return 0;
  const int32_t w = static_cast<int32_t>(std::clamp<int64_t>(weight, 0, 255)) + 1;
  const SourceRows rowsA(first, dst, c), rowsB(second, dst, c);
  const size_t len = static_cast<size_t>(c.width) * 4;
  for (int64_t r = 0; r < c.height; ++r) {
    PixelOpTable.PixLerp3(DstRow(dst, c, r), rowsA.Row(r), rowsB.Row(r), w, len);
  }
  return 0;
}

void RuleTransitionRow(const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint8_t* out,
                       size_t len, const int32_t* table) {
  for (size_t i = 0; i + 4 <= len; i += 4) {
    const int32_t t = table[mask[i]];
    if (t < 2) {
      for (size_t k = i; k < i + 4; ++k) out[k] = b[k];
      continue;
    }
    // t above 256 would leave 0..255; the table never holds one, but a caller's table might.
    const int32_t tt = std::min(t, 256);
    for (size_t k = i; k < i + 4; ++k) {
      const int32_t bv = b[k], av = a[k];
      out[k] = static_cast<uint8_t>(bv - (((bv - av) * tt) >> 8));
    }
  }
}

int RuleTransition(const LayerImage* a, const LayerImage* b, const LayerImage* mask,
                   LayerImage* dst, int64_t x, int64_t y, int64_t progress, int64_t softness) {
  if (a == nullptr || dst == nullptr) return 0;
  dst->hasAlpha = 1;
  ClipResult c;
  if (!HasPixels(a) || !HasPixels(dst) || !ClipPlaced(a, dst, x, y, &c)) return 0;
  // A negative progress counts as 0 (A unchanged), as the mask never reaches below 0.
  const int64_t q = 256 - std::clamp<int64_t>(progress, 0, 255);
  if (q == 256) {
    const SourceRows rowsA(a, dst, c);
    const size_t len = static_cast<size_t>(c.width) * 4;
    for (int64_t r = 0; r < c.height; ++r) {
      PixelOpTable.MemCopy(DstRow(dst, c, r), rowsA.Row(r), len);
    }
    return 0;
  }
  if (q < 2) {
    if (!HasPixels(b)) return 0;
    ClipFit(&c, b, true);
    if (c.width <= 0 || c.height <= 0) return 0;
    const SourceRows rowsB(b, dst, c);
    const size_t len = static_cast<size_t>(c.width) * 4;
    for (int64_t r = 0; r < c.height; ++r) {
      PixelOpTable.MemCopy(DstRow(dst, c, r), rowsB.Row(r), len);
    }
    return 0;
  }
  if (!HasPixels(b) || !HasPixels(mask)) return 0;
  ClipFit(&c, b, true);
  ClipFit(&c, mask, true);
  if (c.width <= 0 || c.height <= 0) return 0;
  RuleTableBuild(q, softness);
  int32_t table[256];
  std::copy(RuleTable, RuleTable + 256, table);
  const SourceRows rowsA(a, dst, c), rowsB(b, dst, c), rowsM(mask, dst, c);
  const size_t len = static_cast<size_t>(c.width) * 4;
  for (int64_t r = 0; r < c.height; ++r) {
    RuleTransitionRow(rowsA.Row(r), rowsB.Row(r), rowsM.Row(r), DstRow(dst, c, r), len, table);
  }
  return 0;
}
