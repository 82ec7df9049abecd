// The image-edit command (see LayerEdit.h): set-up, the operation keywords in their fixed order,
// and the operations of its own (difference and common images, trim, canvas extension).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/LayerEdit.h"
#include "graphics/LayerEffect.h"
#include "graphics/LayerLocal.h"
#include "graphics/LayerPaste.h"
#include "graphics/LayerResize.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"

namespace {

// "The size after resizing is not valid." (Shift-JIS).
constexpr const char kEditTextBadSize[] =
    "\x83\x8A\x83\x54\x83\x43\x83\x59\x8C\xE3\x82\xCC\x83\x54\x83\x43\x83\x59\x82\xAA\x95\x73\x90"
    "\xB3\x82\xC5\x82\xB7\x81\x42";

// The transparent-pixel colour a canvas extension fills its new area with.
constexpr uint32_t kTransparentPixel = 0x00808080u;

bool Given(const LayerCmdArgs& a, int k) { return a.given[k] != 0; }
const char* KeywordName(const LayerCmdContext& ctx, int k) {
  return ctx.keywordName != nullptr ? ctx.keywordName(k) : "";
}

// Name keyword's text (+ "." + the number keyword's value), joined with the graphics current
// path; the join result (a number makes the path a leaf), or -1 after the join's report.
int JoinName(const LayerCmdArgs& a, int nameKeyword, int numberKeyword, std::string* out) {
  std::string name = a.text[nameKeyword] != nullptr ? a.text[nameKeyword] : "";
  const bool numbered = Given(a, numberKeyword);
  if (numbered) {
    name.push_back('.');
    name.append(std::to_string(a.num[numberKeyword]));
  }
  int r = ObjectPathJoin(out, name.c_str(), ObjectTrees[kObjectTreeGraphics].currentPath.c_str(),
                         false);
  if (r >= 0 && numbered) r = kObjectFindLeaf;
  return r;
}

// Object keyword k (1..3): null when not named; a missing one is created as a leaf with a 1 x 1
// transparent image. False after a report (folder path, join or creation failure).
bool ObjectArg(const LayerCmdArgs& a, const LayerCmdContext& ctx, int k, ObjectNode** out) {
  *out = nullptr;
  if (!Given(a, k)) return true;
  std::string joined;
  const int mode = JoinName(a, k, k + 4, &joined);
  if (mode < 0) return false;
  if (mode == kObjectFindFolder) {
    ReportScriptErrorF(kErrEditObjectFolder, 1, ctx.commandName, joined.c_str());
    return false;
  }
  ObjectNode* node = LayerNodeFindQuiet(joined, kObjectFindLeaf);
  bool created = false;
  if (node == nullptr) {
    ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
    if (root == nullptr) return false;
    node = ObjectNodeCreate(root, joined.c_str(), false, 1);
    if (node == nullptr) return false;
    created = true;
  }
  LayerImage* m = LayerOf(node);
  if (m == nullptr) {
    m = LayerImageAttach(node);
    if (m == nullptr) return false;
    created = true;
  }
  // A new object gets a 1 x 1 transparent image, so the operation never writes through no
  // buffer; an existing object keeps what it has (sides of 0 stay without pixels).
  if (created && m->pixels == nullptr) {
    uint8_t* pixels = ImageAllocBuffer(nullptr, 1, 1, nullptr);
    if (pixels == nullptr) return false;
    m->pixels = pixels;
    m->width = m->height = 1;
  }
  LayerDirtyRectPropagate(node);
  *out = node;
  return true;
}

// Replaces a record's buffer and size, marking the old area and the new one.
void InstallBuffer(ObjectNode* node, LayerImage* m, uint8_t* buffer, int64_t w, int64_t h) {
  LayerDirtyRectPropagate(node);
  if (m->pixels != buffer) std::free(m->pixels);
  m->pixels = buffer;
  m->width = LayerSideStored(w);
  m->height = LayerSideStored(h);
  LayerDirtyRectPropagate(node);
}

bool HasPixels(const LayerImage* m) {
  return m != nullptr && m->pixels != nullptr && m->width > 0 && m->height > 0;
}

// Difference (keepEqual false) or common image of a at (x, y) in b.
void DifferenceImage(const LayerImage* a, LayerImage* b, int64_t x, int64_t y, bool keepEqual) {
  b->hasAlpha = 1;
  if (!HasPixels(a) || !HasPixels(b)) return;
  ClipResult c;
  ClipRect(b, a, ClipCaseOf(x, y, a->width, a->height, b->width, b->height), x, y, &c);
  if (c.width <= 0 || c.height <= 0) return;
  // A copy of a's block: a may be b itself.
  std::vector<uint32_t> block(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
  for (int64_t r = 0; r < c.height; ++r) {
    std::memcpy(
        &block[static_cast<size_t>(r * c.width)],
        a->pixels + (static_cast<size_t>(c.srcY + r) * a->width + static_cast<size_t>(c.srcX)) * 4,
        static_cast<size_t>(c.width) * 4);
  }
  for (int64_t r = 0; r < c.height; ++r) {
    uint8_t* row =
        b->pixels + (static_cast<size_t>(c.dstY + r) * b->width + static_cast<size_t>(c.dstX)) * 4;
    for (int64_t i = 0; i < c.width; ++i) {
      uint32_t bv;
      std::memcpy(&bv, row + i * 4, 4);
      const uint32_t av = block[static_cast<size_t>(r * c.width + i)];
      const uint32_t out = (av == bv) == keepEqual ? av : 0u;
      std::memcpy(row + i * 4, &out, 4);
    }
  }
}

// Trim: the bounding box of the source's pixels with alpha != 0 on the sides the mask selects
// (8 top, 4 bottom, 2 left, 1 right) into dst. No such pixel: nothing changes.
int Trim(ObjectNode* srcNode, ObjectNode* dstNode, int64_t mask) {
  const LayerImage* s = LayerOf(srcNode);
  LayerImage* d = LayerOf(dstNode);
  if (!HasPixels(s) || d == nullptr) return 0;
  const int64_t W = s->width, H = s->height;
  int64_t minX = W, maxX = -1, minY = H, maxY = -1;
  for (int64_t y = 0; y < H; ++y) {
    const uint8_t* row = s->pixels + static_cast<size_t>(y) * static_cast<size_t>(W) * 4;
    for (int64_t x = 0; x < W; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return 0;
  const int64_t top = (mask & 8) ? minY : 0, bottom = (mask & 4) ? maxY : H - 1;
  const int64_t left = (mask & 2) ? minX : 0, right = (mask & 1) ? maxX : W - 1;
  const int64_t nw = right - left + 1, nh = bottom - top + 1;
  const bool reuse = d != s && d->pixels != nullptr && d->width == nw && d->height == nh;
  uint8_t* buffer = reuse ? d->pixels : LayerEditBufferAlloc(nw, nh);
  if (buffer == nullptr) return -1;
  for (int64_t r = 0; r < nh; ++r) {
    std::memmove(
        buffer + static_cast<size_t>(r) * static_cast<size_t>(nw) * 4,
        s->pixels +
            (static_cast<size_t>(top + r) * static_cast<size_t>(W) + static_cast<size_t>(left)) * 4,
        static_cast<size_t>(nw) * 4);
  }
  d->hasAlpha = s->hasAlpha;
  InstallBuffer(dstNode, d, buffer, nw, nh);
  return 0;
}

// Canvas extension by margins (negative margins crop) into dst.
int Extend(ObjectNode* srcNode, ObjectNode* dstNode, int64_t left, int64_t top, int64_t right,
           int64_t bottom) {
  const LayerImage* s = LayerOf(srcNode);
  LayerImage* d = LayerOf(dstNode);
  if (!HasPixels(s) || d == nullptr) return 0;
  const int64_t W = s->width, H = s->height;
  const int64_t nw = LayerSatAdd(LayerSatAdd(left, W), right),
                nh = LayerSatAdd(LayerSatAdd(top, H), bottom);
  if (nw < 1 || nh < 1) {
    ErrorBox("", kEditTextBadSize);
    return -1;
  }
  uint8_t* buffer = LayerEditBufferAlloc(nw, nh);
  if (buffer == nullptr) return -1;
  PixelOpTable.MemFill32(buffer, static_cast<size_t>(nw) * static_cast<size_t>(nh) * 4,
                         kTransparentPixel);
  const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min(LayerSatAdd(left, W), nw);
  const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min(LayerSatAdd(top, H), nh);
  for (int64_t y = y0; y < y1 && x0 < x1; ++y) {
    std::memcpy(
        buffer + (static_cast<size_t>(y) * static_cast<size_t>(nw) + static_cast<size_t>(x0)) * 4,
        s->pixels + (static_cast<size_t>(y - top) * static_cast<size_t>(W) +
                     static_cast<size_t>(x0 - left)) *
                        4,
        static_cast<size_t>(x1 - x0) * 4);
  }
  const bool grown = left > 0 || top > 0 || right > 0 || bottom > 0;
  d->hasAlpha = grown ? 1 : s->hasAlpha;
  InstallBuffer(dstNode, d, buffer, nw, nh);
  return 0;
}

// Two objects trade identities: each keeps its image and its parent but takes the other's name
// (with its lookup key) and place in the drawing order; mode 1 then trades the positions, mode 2
// also whether shown, the opacity, the rule progress and softness and the blend mode. Names are
// swapped as whole heap strings, so names of different lengths never overrun each other.
void Exchange(ObjectNode* a, ObjectNode* b, int mode) {
  LayerImage* ma = LayerOf(a);
  LayerImage* mb = LayerOf(b);
  if (a == b || ma == nullptr || mb == nullptr) return;
  LayerDirtyRectPropagate(a);
  LayerDirtyRectPropagate(b);
  const int64_t orderA = a->orderKey, orderB = b->orderKey;
  ObjectNode* parentA = NodeUnlink(a);
  ObjectNode* parentB = NodeUnlink(b);
  std::swap(a->name, b->name);
  std::swap(a->nameLength, b->nameLength);
  // The key carries the node's own kind (folder bit), so it is made again from the new name.
  a->key = ObjectNameKey(a->name, a->nameLength, a->kind == 1);
  b->key = ObjectNameKey(b->name, b->nameLength, b->kind == 1);
  if (parentA != nullptr) NodeInsertChild(parentA, a, orderB);
  if (parentB != nullptr) NodeInsertChild(parentB, b, orderA);
  std::swap(ma->x, mb->x);
  std::swap(ma->y, mb->y);
  std::swap(ma->xHundredths, mb->xHundredths);
  std::swap(ma->yHundredths, mb->yHundredths);
  if (mode == 2) {
    std::swap(ma->shown, mb->shown);
    std::swap(ma->opacity, mb->opacity);
    std::swap(ma->ruleProgress, mb->ruleProgress);
    std::swap(ma->ruleSoftness, mb->ruleSoftness);
    std::swap(ma->blendMode, mb->blendMode);
  }
  // The parents are marked again at the new places (the objects may differ in size).
  LayerDirtyRectPropagate(a);
  LayerDirtyRectPropagate(b);
  LayerRenderFlags.sceneChanged = 1;
}

// A value far beyond any image, so that coordinates x 100 stay in 64 bits.
int64_t Hundredths(int64_t v) {
  constexpr int64_t kLimit = int64_t{1} << 50;
  return std::clamp(v, -kLimit, kLimit) * 100;
}

}  // namespace

int LayerCmdEdit(const LayerCmdArgs& a, const LayerCmdContext& ctx) {
  // Set-up: the target, quietly absent.
  std::string joined;
  const int mode = JoinName(a, kLeTarget, kLeTargetNumber, &joined);
  if (mode < 0) return -1;
  ObjectNode* target = LayerNodeFindQuiet(joined, mode);
  LayerImage* t = LayerOf(target);
  if (t == nullptr) return 0;
  if (target->kind == 1) {  // a folder shows its current picture
    if (t->pixels != nullptr) LayerCanvasMarkWhole(t);
    ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
    if (root != nullptr) LayerTreeCommit(root->firstChild);
    if (LayerHooks.composeFolder != nullptr && t->pixels != nullptr)
      LayerHooks.composeFolder(target);
  }
  ObjectNode* obj[4] = {target, nullptr, nullptr, nullptr};
  for (int k = 1; k <= 3; ++k) {
    if (!ObjectArg(a, ctx, k, &obj[k])) return -1;
  }
  t = LayerOf(target);  // (creation may move records; take it again)
  const int64_t W = t->width, H = t->height;
  int64_t x0 = Given(a, kLeX0) ? a.num[kLeX0] : 0, y0 = Given(a, kLeY0) ? a.num[kLeY0] : 0;
  int64_t x1 = Given(a, kLeX1) ? a.num[kLeX1] : W - 1, y1 = Given(a, kLeY1) ? a.num[kLeY1] : H - 1;
  bool asGiven = false;
  for (int k : {24, 25, 26, 27, 28, 34, 35, 36, 37, 38, 39, 41}) asGiven = asGiven || Given(a, k);
  if (!asGiven) {
    auto clampInto = [](int64_t v, int64_t hi) { return std::max<int64_t>(std::min(v, hi), 0); };
    x0 = clampInto(x0, W - 1), x1 = clampInto(x1, W - 1);
    y0 = clampInto(y0, H - 1), y1 = clampInto(y1, H - 1);
  }
  const int64_t p1 = Given(a, kLeP1) ? a.num[kLeP1] : 0, p2 = Given(a, kLeP2) ? a.num[kLeP2] : 0;
  const int32_t p1Low = static_cast<int32_t>(static_cast<uint32_t>(p1));
  const bool rectGiven = Given(a, kLeX0) || Given(a, kLeY0) || Given(a, kLeX1) || Given(a, kLeY1);

  auto p1In = [&](int64_t lo, int64_t hi) {
    if (p1Low >= lo && p1Low <= hi) return true;
    ReportScriptErrorF(kErrArgRange, 1, ctx.commandName, KeywordName(ctx, kLeP1), int64_t{p1Low},
                       lo, hi);
    return false;
  };
  auto noRect = [&](uint32_t code, int keyword) {
    if (!rectGiven) return true;
    ReportScriptErrorF(code, 1, ctx.commandName, KeywordName(ctx, keyword));
    return false;
  };
  auto needObject1 = [&](uint32_t code, int keyword) {
    if (obj[1] != nullptr) return true;
    ReportScriptErrorF(code, 1, ctx.commandName, KeywordName(ctx, keyword));
    return false;
  };
  auto effect = [&](int64_t number, int64_t fillMode) {
    return LayerApplyEffect(number, target, obj[1], x0, y0, x1, y1, p1, p2, obj[1] != nullptr,
                            fillMode) < 0
               ? -1
               : 0;
  };

  // Resizes (24..28).
  for (int k = kLeResizeNearest; k <= kLeResize5x; ++k) {
    if (!Given(a, k)) continue;
    const int64_t method = k == kLeResizeNearest ? 10 : a.num[k] + 20 + 10 * (k - kLeResize2x);
    const int64_t w100 = Given(a, kLeNewWidth100)
                             ? a.num[kLeNewWidth100]
                             : Hundredths(Given(a, kLeNewWidth) ? a.num[kLeNewWidth] : 0);
    const int64_t h100 = Given(a, kLeNewHeight100)
                             ? a.num[kLeNewHeight100]
                             : Hundredths(Given(a, kLeNewHeight) ? a.num[kLeNewHeight] : 0);
    for (auto [value, keyword] :
         {std::pair{w100 / 100, int{kLeNewWidth}}, std::pair{h100 / 100, int{kLeNewHeight}}}) {
      if (value < 1 || value > kPixelBufferMaxWidth) {
        ReportScriptErrorF(kErrArgRange, 1, ctx.commandName, KeywordName(ctx, keyword), value,
                           int64_t{1}, int64_t{kPixelBufferMaxWidth});
        return -1;
      }
    }
    const int64_t sx0 =
        Given(a, kLeSourceX100)
            ? a.num[kLeSourceX100]
            : std::clamp<int64_t>(Hundredths(x0), 0, std::max<int64_t>(W - 1, 0) * 100);
    return LayerResize(target, obj[1], sx0, Hundredths(y0), Hundredths(x1), Hundredths(y1), w100,
                       h100, obj[1] != nullptr, method) < 0
               ? -1
               : 0;
  }
  if (Given(a, kLeRotate)) {
    if (!noRect(kErrEditRotateRect, kLeRotate)) return -1;
    return LayerRotate(target, obj[1], p1, obj[1] != nullptr, a.num[kLeRotate] + 10) < 0 ? -1 : 0;
  }
  // Effects with a range on p1, in the command's order.
  struct RangedEffect {
    uint8_t keyword, effect;
    int64_t lo, hi;
    uint32_t noRectCode;  // 0: a rectangle is allowed
  };
  static constexpr RangedEffect kRanged[] = {
      {kLeSaturation, kEffectSaturation, 0, 256, 0},
      {kLeTone, kEffectColourTone, 0, 0xFFFFFF, 0},
      {kLeSepia, kEffectSepia, 0, 0xFFFFFF, 0},
      {kLeBrightness, kEffectBrightness, 0, 256, 0},
      {kLeThreshold, kEffectThreshold, 0, 256, 0},
      {kLeFlip, kEffectFlipVertical, 0, 1, 0},
      {kLeMirror, kEffectMirror, 0, 1, 0},
      {kLeMosaic, kEffectMosaic, 0, 256, kErrEditMosaicRect},
      {kLeBlur, kEffectBlur, 0, 256, 0},
      {kLeBlurH, kEffectBlurHorizontal, 0, 256, 0},
      {kLeBlurV, kEffectBlurVertical, 0, 256, 0},
      {kLeBlurRunning, kEffectBlurRunning, 0, 256, 0},
      {kLeColourShadow, kEffectColourShadow, 0, 256, 0},
      {kLeShadow, kEffectShadow, 0, 256, 0},
      {kLeScatter, kEffectNoise, 0, 256, kErrEditScatterRect},
  };
  for (const RangedEffect& e : kRanged) {
    if (!Given(a, e.keyword)) continue;
    if (!p1In(e.lo, e.hi)) return -1;
    if (e.noRectCode != 0 && !noRect(e.noRectCode, e.keyword)) return -1;
    return effect(e.effect, 0);
  }
  for (auto [keyword, number] :
       {std::pair{kLeWaveH, kEffectWaveHorizontal}, std::pair{kLeWaveV, kEffectWaveVertical},
        std::pair{kLeWaveBoth, kEffectWaveBoth}, std::pair{kLeSwirl, kEffectSwirl}}) {
    if (Given(a, keyword)) return effect(number, 0);
  }
  if (Given(a, kLeNegative)) {
    if (!p1In(0, 1)) return -1;
    return effect(kEffectNegative, 0);
  }
  for (int k = kLeFill1; k <= kLeFill3; ++k) {
    if (!Given(a, k)) continue;
    if (a.num[k] >= 2 && obj[1] != nullptr) LayerOf(obj[1])->hasAlpha = 1;
    return effect(kEffectFill, k - kLeFill1 + 1);
  }
  // 62 (font slot) and 63 (text) do not end the command: a script may select a slot, draw a
  // text and paste the result in one call.
  if (Given(a, kLeFontSlot) && LayerHooks.fontSlotSelect != nullptr)
    LayerHooks.fontSlotSelect(static_cast<int32_t>(a.num[kLeFontSlot]));
  if (Given(a, kLeDrawText)) {
    if (!Given(a, kLeText) || a.text[kLeText] == nullptr) return -1;
    if (LayerHooks.textDraw != nullptr) LayerHooks.textDraw(target, a.text[kLeText], x0, y0);
  }
  // Pastes and mixes onto object 1.
  for (int k = kLePaste; k <= kLeCommon; ++k) {
    if (!Given(a, k)) continue;
    if (!needObject1(kErrEditPasteNoObject, k)) return -1;
    LayerImage* dst = LayerOf(obj[1]);
    const LayerImage* second = LayerOf(obj[2]);
    switch (k) {
      case kLePaste: LayerPasteOver(t, dst, x0, y0); break;
      case kLePasteScaled: LayerPasteOverScaled(t, dst, x0, y0); break;
      case kLeCrossFade: LayerCrossFade(t, second, dst, x0, y0, p1); break;
      case kLeRule: RuleTransition(t, second, LayerOf(obj[3]), dst, x0, y0, p1, p2); break;
      default: DifferenceImage(t, dst, x0, y0, k == kLeCommon); break;
    }
    LayerDirtyRectPropagate(obj[1]);
    return 0;
  }
  if (Given(a, kLeTrim))
    return Trim(target, obj[1] != nullptr ? obj[1] : target, a.num[kLeTrim] & 15);
  if (Given(a, kLeExtend)) {
    return Extend(target, obj[1] != nullptr ? obj[1] : target, Given(a, kLeX0) ? a.num[kLeX0] : 0,
                  Given(a, kLeY0) ? a.num[kLeY0] : 0, Given(a, kLeX1) ? a.num[kLeX1] : 0,
                  Given(a, kLeY1) ? a.num[kLeY1] : 0);
  }
  for (auto [keyword, number] :
       {std::pair{kLeCopyAll, kEffectCopyWithProperties}, std::pair{kLeCopy, kEffectCopy}}) {
    if (!Given(a, keyword)) continue;
    if (!needObject1(kErrEditCopyNoObject, keyword)) return -1;
    return effect(number, 0);
  }
  for (int k : {kLeExchange1, kLeExchange2}) {
    if (!Given(a, k)) continue;
    if (!noRect(kErrEditExchangeRect, k) || !needObject1(kErrEditExchangeNoObject, k)) return -1;
    Exchange(target, obj[1], k == kLeExchange1 ? 1 : 2);
    return 0;
  }
  // Without the GPU device the upload fails and the capture draws nothing.
  if (Given(a, kLeSpritePaste))
    return LayerHooks.spritePaste ? LayerHooks.spritePaste(target, obj[1]) : -1;
  if (Given(a, kLeCapture) && LayerHooks.d3dCapture) return LayerHooks.d3dCapture(target, obj[1]);
  return 0;
}

int LayerHandlerEdit() {
  LayerCmdArgs args{};
  LayerCmdContext ctx;
  if (LayerScript.decode == nullptr || LayerScript.decode(2, &args, &ctx) != 0) return -1;
  return LayerCmdEdit(args, ctx);
}
