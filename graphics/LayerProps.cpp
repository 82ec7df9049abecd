// Graphics object properties: the operators every property keyword applies, the setters and
// getters of the create-and-set and query commands, masks, resizes and pixel queries.
//
// Scripts drive all of this arithmetic, so nothing may overflow: plain operators wrap through
// uint64, the clamped ones saturate before they clamp, INT64_MIN / -1 gives INT64_MIN and a zero
// divisor leaves the value. Stored values stay as the script gave them; users sanitise them.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/EngineState.h"
#include "core/Error.h"
#include "graphics/Layer.h"
#include "graphics/LayerLocal.h"

namespace {

constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// Divides a by a nonzero b. The one quotient that does not fit, INT64_MIN / -1, gives INT64_MIN
// instead of overflowing. Callers check for a zero divisor before calling.
int64_t DivSafe(int64_t a, int64_t b) { return (a == kI64Min && b == -1) ? kI64Min : a / b; }

int64_t SatSub(int64_t a, int64_t b) {
  int64_t r;
  // An overflowing difference can pass the top only when b is negative, so the sign of b picks the
  // bound: SatSub(INT64_MIN, 1) gives INT64_MIN and SatSub(0, INT64_MIN) gives INT64_MAX.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kI64Max : kI64Min;
  return r;
}

int64_t SatMul(int64_t a, int64_t b) {
  int64_t r;
  // On overflow the true product is positive exactly when the operands share a sign, and that
  // picks the bound: SatMul(INT64_MAX, -2) gives INT64_MIN.
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kI64Min : kI64Max;
  return r;
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A float rotation as the whole number scripts work with; values beyond int64 give INT64_MIN.
int64_t FloatToInt64(float f) {
  // The test is written as a negated range so that NaN also fails and gives INT64_MIN. The float
  // bounds are -2^63 and 2^63, so only values whose conversion is defined reach the cast.
  if (!(f >= -9.2233720368547758e18f && f < 9.2233720368547758e18f)) return kI64Min;
  return static_cast<int64_t>(f);
}

// Stores v into a field and says whether it changed.
template <class T>
bool StoreChanged(T* field, int64_t v) {
  // The comparison runs on the narrowed value. A change the field's type cannot hold, such as bits
  // above its width, reports no change and writes nothing.
  T nv = static_cast<T>(v);
  if (*field == nv) return false;
  *field = nv;
  return true;
}

// Marks the area an object is about to leave: a folder wholly, a leaf in its ancestors.
void MarkBeforeMove(ObjectNode* node) {
  if (node->kind == 1) {
    LayerMarkDirty(node);
  } else {
    LayerDirtyRectPropagate(node);
  }
}

}  // namespace

// Add, subtract and multiply run in uint64 so that they wrap instead of overflowing: INT64_MAX + 1
// gives INT64_MIN. Set returns value untouched, and both a zero divisor and an unknown op keep
// current.
int64_t Int64ApplyOp(int op, int64_t current, int64_t value) {
  const uint64_t c = static_cast<uint64_t>(current);
  const uint64_t v = static_cast<uint64_t>(value);
  switch (op) {
    case kOpSet: return value;
    case kOpAdd: return static_cast<int64_t>(c + v);
    case kOpSub: return static_cast<int64_t>(c - v);
    case kOpMul: return static_cast<int64_t>(c * v);
    case kOpDiv: return value == 0 ? current : DivSafe(current, value);
    default: return current;
  }
}

// Set returns value unclamped. Add is capped only at max, subtract is floored only at min, and
// multiply and divide are clamped both ways. With opacity 200 and range 0..256, add 100 saturates
// to 300 and caps at 256, while set 500 returns 500.
int64_t Int64ApplyOpClamped(int op, int64_t current, int64_t value, int64_t min, int64_t max) {
  switch (op) {
    case kOpSet: return value;
    case kOpAdd: {
      int64_t r = LayerSatAdd(current, value);
      return r > max ? max : r;
    }
    case kOpSub: {
      int64_t r = SatSub(current, value);
      return r < min ? min : r;
    }
    case kOpMul: return Clamp(SatMul(current, value), min, max);
    case kOpDiv: return value == 0 ? current : Clamp(DivSafe(current, value), min, max);
    default: return current;
  }
}

// This variant has only a floor. Subtract, multiply and divide saturate and are then raised to
// min. Set and add return their raw result, with add wrapping as in Int64ApplyOp.
int64_t Int64ApplyOpMin(int op, int64_t current, int64_t value, int64_t min) {
  int64_t r;
  switch (op) {
    case kOpSet: return value;
    case kOpAdd: return Int64ApplyOp(op, current, value);
    case kOpSub: r = SatSub(current, value); break;
    case kOpMul: r = SatMul(current, value); break;
    case kOpDiv:
      if (value == 0) return current;
      r = DivSafe(current, value);
      break;
    default: return current;
  }
  return r < min ? min : r;
}

// Returns 1 when a stored property changed and 0 when nothing changed or the keyword is only
// staged or recorded. Returns -1 on a failure. A node without an image can reach only the texture
// error; every other keyword does nothing.
int LayerPropSet(ObjectNode* node, int keyword, int op, int64_t value) {
  LayerImage* m = LayerOf(node);
  if (m == nullptr) {
    if (keyword == kLsTextures && value == 1 && LayerRenderFlags.d3dLayerMode) {
      ErrorBox("Error", kLayerTextTextureError);
      QuitRequestSet();
      return -1;
    }
    return 0;
  }
  switch (keyword) {
    // Shown and opacity are only staged into pending fields with their set flags, and they report
    // 0. Opacity starts from the applied value, not the pending one, so opacity 100 with add 50
    // twice before the pending value is applied leaves 150.
    case kLsShown:
      m->pendingShown = static_cast<uint8_t>(value);
      m->pendingShownSet = 1;
      return 0;
    case kLsOpacity:
      m->pendingOpacity = static_cast<int16_t>(Int64ApplyOpClamped(op, m->opacity, value, 0, 256));
      m->pendingOpacitySet = 1;
      return 0;
    case kLsX:
    case kLsY: {
      // The whole-pixel and hundredths positions move together: x = 3 stores xHundredths = 300,
      // and the multiply wraps through uint64 like the operators do.
      int64_t* pos = keyword == kLsX ? &m->x : &m->y;
      int64_t* hundredths = keyword == kLsX ? &m->xHundredths : &m->yHundredths;
      int64_t nv = Int64ApplyOp(op, *pos, value);
      if (nv == *pos) return 0;
      // The current area is marked before the coordinates change, so the place the object leaves
      // is redrawn.
      MarkBeforeMove(node);
      *pos = nv;
      *hundredths = static_cast<int64_t>(static_cast<uint64_t>(nv) * 100u);
      return 1;
    }
    case kLsXHundredths:
    case kLsYHundredths: {
      int64_t* pos = keyword == kLsXHundredths ? &m->x : &m->y;
      int64_t* hundredths = keyword == kLsXHundredths ? &m->xHundredths : &m->yHundredths;
      // Here the hundredths are the source, and the whole position follows by truncating division:
      // -150 gives -1 and 250 gives 2.
      int64_t nv = Int64ApplyOp(op, *hundredths, value);
      if (nv == *hundredths) return 0;
      MarkBeforeMove(node);
      *hundredths = nv;
      *pos = nv / 100;
      return 1;
    }
    case kLsSaturation:
      return StoreChanged(&m->saturation, Int64ApplyOpClamped(op, m->saturation, value, 0, 256));
    case kLsRuleProgress:
      return StoreChanged(&m->ruleProgress,
                          Int64ApplyOpClamped(op, m->ruleProgress, value, 0, 256));
    // Softness and blend mode ignore the op and take value as given.
    case kLsRuleSoftness: return StoreChanged(&m->ruleSoftness, value);
    case kLsBlendMode: return StoreChanged(&m->blendMode, value);
    case kLsScaleX: return StoreChanged(&m->scaleX, Int64ApplyOp(op, m->scaleX, value));
    case kLsScaleY: return StoreChanged(&m->scaleY, Int64ApplyOp(op, m->scaleY, value));
    case kLsCentreX: return StoreChanged(&m->centreX, Int64ApplyOp(op, m->centreX, value));
    case kLsCentreY: return StoreChanged(&m->centreY, Int64ApplyOp(op, m->centreY, value));
    case kLsEmote1:
    case kLsEmote2:
    case kLsEmote3: {
      int64_t* f = &m->emoteValues[keyword - kLsEmote1];
      return StoreChanged(f, Int64ApplyOp(op, *f, value));
    }
    case kLsRotation1:
    case kLsRotation2:
    case kLsRotation3: {
      float* f = &m->rotation[keyword - kLsRotation1];
      // The rotation passes through a whole number, so its fraction is dropped: 12.7 with add 1
      // stores 13.0. A NaN or out-of-range float starts from INT64_MIN.
      float nv = static_cast<float>(Int64ApplyOp(op, FloatToInt64(*f), value));
      if (nv == *f) return 0;
      *f = nv;
      return 1;
    }
    case kLsEmoteColour:
      return StoreChanged(&m->emoteColour,
                          Int64ApplyOpClamped(op, m->emoteColour, value, 0, 0x1000000));
    // Only the low byte is kept, whatever the op: 0x1FF stores 0xFF.
    case kLsByteValue: return StoreChanged(&m->byteValue, value & 0xFF);
    case kLsCrossFadeLevel:
      return StoreChanged(&m->crossFadeLevel,
                          Int64ApplyOpClamped(op, m->crossFadeLevel, value, 0, 256));
    case kLsFlag: return StoreChanged(&m->flag, Int64ApplyOpClamped(op, m->flag, value, 0, 1));
    // The user fields report 0 even when their value changes.
    case kLsUserA: m->userA = Int64ApplyOp(op, m->userA, value); return 0;
    case kLsUserB: m->userB = Int64ApplyOp(op, m->userB, value); return 0;
    case kLsCapture:
      // Only the values 1 and 0 act; any other value leaves the captured object as it is.
      if (value == 1) {
        LayerCaptureObject = node;
      } else if (value == 0) {
        LayerCaptureObject = nullptr;
      }
      return 0;
    case kLsTextures:
      // Textures are built only in d3dLayerMode. A kind of 0 is first made 1, and a missing or
      // failing build hook gives -1.
      if (value != 1 || !LayerRenderFlags.d3dLayerMode) return 0;
      if (m->kind == 0) m->kind = 1;
      if (LayerHooks.texturesBuild == nullptr || LayerHooks.texturesBuild(m, 512, 256) != 0) {
        return -1;
      }
      return 1;
    case kLsD3dDraw:
      if (!LayerRenderFlags.d3dLayerMode) return 0;
      // The whole graphics tree is committed before the render hook runs, so the frame is drawn
      // from committed properties.
      LayerTreeCommit(ObjectTrees[kObjectTreeGraphics].root);
      if (LayerHooks.d3dRenderFrame != nullptr) LayerHooks.d3dRenderFrame();
      return 1;
    default: return 0;
  }
}

int LayerPropSetText(ObjectNode* node, int keyword, const char* text) {
  LayerImage* m = LayerOf(node);
  if (m == nullptr) return 0;
  // A null text stores an empty path. The rule mask path reports 0 and the cross-fade path reports
  // 1; other keywords store nothing.
  if (text == nullptr) text = "";
  if (keyword == kLsRuleMask) {
    m->ruleMaskPath = text;
    return 0;
  }
  if (keyword == kLsCrossFadePath) {
    m->crossFadePath = text;
    return 1;
  }
  return 0;
}

int LayerMaskApply(ObjectNode* node, const LayerImage* mask) {
  LayerImage* m = LayerOf(node);
  if (m == nullptr || mask == nullptr) return 0;
  // The mask must match the object's size exactly. Any difference raises an error box and requests
  // quit.
  if (m->width != mask->width || m->height != mask->height) {
    ErrorBox("", kLayerTextMaskSize);
    QuitRequestSet();
    return -1;
  }
  const uint64_t count = static_cast<uint64_t>(m->width) * m->height;
  if (count == 0) return 0;  // nothing to take the mask (a side of 0)
  // A nonzero size with a missing buffer on either side is a failure, unlike the empty case above.
  if (m->pixels == nullptr || mask->pixels == nullptr) return -1;
  // Byte 0 of each mask pixel becomes byte 3, the alpha, of the object's pixel. For a 2 x 2 image,
  // bytes 3, 7, 11 and 15 are written from mask bytes 0, 4, 8 and 12.
  for (uint64_t i = 0; i < count; ++i) m->pixels[i * 4 + 3] = mask->pixels[i * 4];
  m->hasAlpha = 1;
  // New alpha: the object (and whatever uses it as a rule mask) is drawn again.
  LayerDirtyRectPropagate(node);
  return 0;
}

int LayerFolderResize(ObjectNode* node, int64_t width, int64_t height) {
  LayerImage* m = LayerOf(node);
  if (m == nullptr) return -1;
  if (width < 1 || height < 1) {
    // The size is kept without a canvas: nothing of the old one may show, and nothing is drawn
    // until both sides are above 0 again (which gives a new canvas, composed at once).
    LayerMarkDirty(node);
    // The mark above covers the old canvas, and the mark after the sides are stored covers the new
    // area. The sides go through LayerSideStored rather than a plain cast.
    std::free(m->pixels);
    m->pixels = nullptr;
    m->width = LayerSideStored(width);
    m->height = LayerSideStored(height);
    LayerMarkDirty(node);
    return 0;
  }
  // The new canvas first: a refused size keeps the old size and buffer together.
  uint8_t* canvas = ImageAllocBuffer(nullptr, width, height, nullptr);
  if (canvas == nullptr) return -1;
  LayerMarkDirty(node);
  std::free(m->pixels);
  m->pixels = canvas;
  m->width = static_cast<uint32_t>(width);
  m->height = static_cast<uint32_t>(height);
  // After the swap, the whole canvas is marked, the tree is committed and the folder is composed
  // at once, so its content is drawn onto the new canvas right away.
  LayerCanvasMarkWhole(m);
  LayerMarkDirty(node);
  LayerTreeCommit(ObjectTrees[kObjectTreeGraphics].root);
  if (LayerHooks.composeFolder != nullptr) LayerHooks.composeFolder(node);
  return 0;
}

int LayerLeafResize(ObjectNode* node, int64_t width, int64_t height) {
  LayerImage* m = LayerOf(node);
  if (m == nullptr) return -1;
  if (width < 1 || height < 1) {
    // Kept as a size of 0 without pixels: the leaf draws nothing.
    LayerDirtyRectPropagate(node);
    std::free(m->pixels);
    m->pixels = nullptr;
    m->width = LayerSideStored(width);
    m->height = LayerSideStored(height);
    LayerDirtyRectPropagate(node);
    return 0;
  }
  // The new buffer is allocated before anything is marked or freed, so a failed allocation leaves
  // the leaf as it was.
  uint8_t* buffer = ImageAllocBuffer(nullptr, width, height, nullptr);
  if (buffer == nullptr) return -1;
  LayerDirtyRectPropagate(node);
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t h = static_cast<uint64_t>(height);
  // Every pixel starts as opaque black (0, 0, 0, 255), and the old image then covers the
  // overlapping top-left corner. Resizing an old 4 x 3 image to 2 x 5 copies 2 columns of 3 rows
  // and leaves rows 3 and 4 opaque black.
  for (uint64_t i = 0; i < w * h; ++i) {
    buffer[i * 4 + 0] = 0;
    buffer[i * 4 + 1] = 0;
    buffer[i * 4 + 2] = 0;
    buffer[i * 4 + 3] = 0xFF;
  }
  if (m->pixels != nullptr) {
    const uint64_t cw = w < m->width ? w : m->width;
    const uint64_t ch = h < m->height ? h : m->height;
    for (uint64_t row = 0; row < ch; ++row) {
      // Rows are copied one at a time because the strides differ: a new row is w * 4 bytes and an
      // old row is width * 4 bytes.
      std::memcpy(buffer + row * w * 4, m->pixels + row * m->width * 4, cw * 4);
    }
  }
  std::free(m->pixels);
  m->pixels = buffer;
  m->width = static_cast<uint32_t>(width);
  m->height = static_cast<uint32_t>(height);
  LayerDirtyRectPropagate(node);
  return 0;
}

int64_t LayerPropGet(const ObjectNode* node, int keyword) {
  const LayerImage* m = LayerOf(node);
  // A node without an image answers 0 to every keyword, so kLgExists is 1 only when an image is
  // present. Order is read from the node; everything else comes from the image.
  if (m == nullptr) return 0;
  switch (keyword) {
    case kLgExists: return 1;
    case kLgShown: return m->shown;
    case kLgOpacity: return m->opacity;
    case kLgProgress: return m->ruleProgress;
    case kLgSoftness: return m->ruleSoftness;
    case kLgX: return m->x;
    case kLgY: return m->y;
    case kLgOrder: return node->orderKey;
    case kLgBlendMode: return m->blendMode;
    case kLgWidth: return m->width;
    case kLgHeight: return m->height;
    case kLgXHundredths: return m->xHundredths;
    case kLgYHundredths: return m->yHundredths;
    case kLgScaleX: return m->scaleX;
    case kLgScaleY: return m->scaleY;
    case kLgEmote1:
    case kLgEmote2:
    case kLgEmote3: return m->emoteValues[keyword - kLgEmote1];
    case kLgKind: return m->kind;
    case kLgUserA: return m->userA;
    case kLgUserB: return m->userB;
    default: return 0;
  }
}

int64_t LayerPixelAt(const LayerImage* image, int64_t px, int64_t py) {
  if (image == nullptr || image->pixels == nullptr) return -1;
  // -1 marks a missing buffer or a point outside the image. No pixel can give -1, because the
  // packed value is at most 0xFFFFFFFF.
  if (px < 0 || py < 0 || px >= image->width || py >= image->height) return -1;
  const uint8_t* p = image->pixels + (static_cast<uint64_t>(py) * image->width + px) * 4;
  // The bytes are packed as alpha, byte 2, byte 1 and byte 0, from high to low. Alpha is widened
  // to int64 first so that 0xFF << 24 stays positive.
  return (static_cast<int64_t>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
}

int64_t LayerPixelAtWindowPoint(const ObjectNode* node, int64_t windowWidth,
                                int64_t windowHeight, int64_t px, int64_t py) {
  // The window bounds are checked first. The point is then turned into the node's own coordinates
  // by subtracting the x and y of the node and of each ancestor that has an image. For example, x
  // 10 under a parent at x 5 maps window x 20 to 5.
  if (px < 0 || py < 0 || px >= windowWidth || py >= windowHeight) return -1;
  int64_t ox = 0;
  int64_t oy = 0;
  for (const ObjectNode* n = node; n != nullptr; n = n->parent) {
    const LayerImage* m = LayerOf(n);
    if (m == nullptr) continue;
    ox = LayerSatAdd(ox, m->x);
    oy = LayerSatAdd(oy, m->y);
  }
  return LayerPixelAt(LayerOf(node), SatSub(px, ox), SatSub(py, oy));
}

// Scans every pixel for nonzero alpha. which picks the top (1), bottom (2), left (3) or right (4)
// edge of the box found, and any other value gives 0. A missing buffer, or no pixel with alpha,
// gives -1.
int64_t LayerAlphaBounds(const LayerImage* image, int64_t which) {
  if (image == nullptr || image->pixels == nullptr) return -1;
  int64_t top = -1, bottom = -1, left = -1, right = -1;
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t* row = image->pixels + static_cast<uint64_t>(y) * image->width * 4;
    for (uint32_t x = 0; x < image->width; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      if (top < 0) top = y;
      // Rows are visited in order, so the first hit sets top and each later hit moves bottom down.
      // Left and right need comparisons because each row starts again at x 0.
      bottom = y;
      if (left < 0 || x < left) left = x;
      if (x > right) right = x;
    }
  }
  if (top < 0) return -1;
  switch (which) {
    case 1: return top;
    case 2: return bottom;
    case 3: return left;
    case 4: return right;
    default: return 0;
  }
}
