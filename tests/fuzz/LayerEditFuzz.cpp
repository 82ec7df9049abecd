// Fuzzes the image operations with hostile arguments: effect numbers, rectangles, values, resize
// methods and rectangles, angles, paste positions and progress, with the target being its own
// source. The first bytes pick sizes, the rest the arguments. Every result byte must be written:
// the routines that fill a result buffer run on a zero-filled and on an 0xAA-filled buffer, and
// the two results must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/ObjectTree.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/LayerEffect.h"
#include "graphics/LayerPaste.h"
#include "graphics/LayerResize.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint64_t U(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = (v << 8) | (n > 0 ? *p : 0);
      if (n > 0) ++p, --n;
    }
    return v;
  }
  // Small values mostly, extremes sometimes.
  int64_t Value() {
    const uint8_t kind = static_cast<uint8_t>(U(1));
    switch (kind & 7) {
      case 0: return INT64_MIN;
      case 1: return INT64_MAX;
      case 2: return static_cast<int64_t>(U(8));
      case 3: return -static_cast<int64_t>(U(1));
      default: return static_cast<int64_t>(U(2) % 700) - 100;
    }
  }
};

ObjectNode* gRoot = nullptr;

ObjectNode* Leaf(const char* name, uint32_t w, uint32_t h, uint32_t seed) {
  ObjectNode* n = ObjectNodeCreate(gRoot, name, false, 0);
  LayerImage* m = LayerImageAttach(n);
  m->width = w;
  m->height = h;
  m->pixels = PixelBufferAlloc(w, h);
  for (uint32_t i = 0; i < w * h * 4; ++i)
    m->pixels[i] = static_cast<uint8_t>((i * 131u + seed) >> 1);
  return n;
}

// One operation with source a and result object b (b may be a).
void RunOnce(const uint8_t* data, size_t size, ObjectNode* a, ObjectNode* b, bool toOther) {
  Reader r{data, size};
  const uint8_t op = static_cast<uint8_t>(r.U(1)) % 8;
  const int64_t v[8] = {r.Value(), r.Value(), r.Value(), r.Value(),
                        r.Value(), r.Value(), r.Value(), r.Value()};
  switch (op) {
    case 0:
    case 1:
      LayerApplyEffect(static_cast<int64_t>(r.U(1)) % 42, a, b, v[0], v[1], v[2], v[3], v[4], v[5],
                       toOther, static_cast<int64_t>(r.U(1)) % 5);
      break;
    case 2: {
      static const int64_t kMethods[] = {10, 21, 31, 41, 51, 0};
      LayerResize(a, b, v[0], v[1], v[2], v[3], static_cast<int64_t>(r.U(2) % 4000),
                  static_cast<int64_t>(r.U(2) % 4000), toOther, kMethods[r.U(1) % 6]);
      break;
    }
    case 3: LayerRotate(a, b, v[0], toOther, 11 + static_cast<int64_t>(r.U(1) % 2)); break;
    case 4:
      LayerPasteOver(LayerOf(a), LayerOf(b), v[0], v[1]);
      LayerPasteOverScaled(LayerOf(a), LayerOf(b), v[2], v[3]);
      break;
    case 5: LayerCrossFade(LayerOf(a), LayerOf(b), LayerOf(b), v[0], v[1], v[2]); break;
    default:
      RuleTransition(LayerOf(a), LayerOf(b), LayerOf(a), LayerOf(b), v[0], v[1], v[2], v[3]);
      break;
  }
}

// The routines that fill a result buffer, run on a zero-filled and on an 0xAA-filled buffer.
std::vector<uint8_t> Routine(const uint8_t* data, size_t size, const LayerImage* src,
                             uint8_t fill) {
  Reader r{data, size};
  const int64_t W = src->width, H = src->height;
  const uint8_t which = static_cast<uint8_t>(r.U(1)) % 5;
  const int64_t nw = 1 + static_cast<int64_t>(r.U(1) % 40),
                nh = 1 + static_cast<int64_t>(r.U(1) % 40);
  const int64_t v0 = r.Value(), v1 = r.Value(), v2 = r.Value(), v3 = r.Value();
  std::vector<uint8_t> out;
  switch (which) {
    case 0: {  // an effect over a rectangle inside the image
      const int64_t x0 = static_cast<int64_t>(r.U(1)) % W, y0 = static_cast<int64_t>(r.U(1)) % H;
      const EffectSource s{src->pixels,
                           W,
                           H,
                           x0,
                           y0,
                           1 + static_cast<int64_t>(r.U(1)) % (W - x0),
                           1 + static_cast<int64_t>(r.U(1)) % (H - y0),
                           (v3 & 1) != 0};
      const EffectFn fn = EffectOf(static_cast<int64_t>(r.U(1)) % kEffectNumberCount);
      if (fn == nullptr) break;  // not an effect that fills a buffer
      out.assign(static_cast<size_t>(s.w * s.h * 4), fill);
      EffectRandomSeed(3);
      fn(out.data(), s, v0, v1);
      break;
    }
    case 1:
      out.assign(static_cast<size_t>(nw * nh * 4), fill);
      LayerResizeSmooth(out.data(), src->pixels, v0 % 64, v1 % 64, v2 % 64, v3 % 64, W, H, nw, nh);
      break;
    case 2:
      out.assign(static_cast<size_t>(nw * nh * 4), fill);
      LayerResizeZoom(out.data(), src->pixels, v0 % 6400, v1 % 6400, v2 % 6400, v3 % 6400, W, H,
                      nw * 100, nh * 100);
      break;
    case 3:
      out.assign(static_cast<size_t>(nw * nh * 4), fill);
      LayerResizeReduce(out.data(), src->pixels, v0 % 64, v1 % 64, v2 % 64, v3 % 64, W, H, nw, nh);
      break;
    default:
      out.assign(static_cast<size_t>(W * H * 4), fill);
      LayerRotatePixels(out.data(), src->pixels, W, H, v0, 11 + (v1 & 1));
      break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static bool ready = false;
  if (!ready) {
    PixelOpsInit(true, true);
    BlendTablesInit();
    LayerResizeInstall();
    ready = true;
  }
  if (LayerTreeCreate(64, 64) == nullptr) return 0;
  gRoot = ObjectTrees[kObjectTreeGraphics].root;
  const uint32_t w = 1 + data[0] % 23, h = 1 + data[1] % 19, w2 = 1 + data[2] % 17;
  const uint8_t flags = data[3];
  data += 4;
  size -= 4;
  // Object-level operations, the result object possibly the source itself.
  ObjectNode* a = Leaf("W0/a", w, h, 7);
  ObjectNode* b = (flags & 1) ? a : Leaf("W0/b", w2, h, 9);
  EffectRandomSeed(5);
  RunOnce(data, size, a, b, (flags & 2) != 0);
  // Routine level: no result byte is left as the buffer held it.
  ObjectNode* c = Leaf("W0/c", w, h, 11);
  if (Routine(data, size, LayerOf(c), 0x00) != Routine(data, size, LayerOf(c), 0xAA))
    __builtin_trap();
  LayerNodeFree(c);
  LayerNodeFree(a);
  if (b != a) LayerNodeFree(b);
  ErrorReportsReset();
  return 0;
}
