// Drawing one graphics object's image into another: paste with alpha, paste with both objects'
// opacities, cross-fade with a second image, and the rule transition through a grey mask.
//
// Every operation first clips the source rectangle against the destination (ClipRect), then works
// row by row with the pixel primitives (graphics/PixelOps.h) or RuleTransitionRow. Positions and
// sizes are 64-bit throughout, so a position far outside the image clips to nothing instead of
// wrapping. The second source of a cross-fade and the second source and mask of a rule transition
// are read at the first source's coordinates; where one of them is smaller than the clipped block,
// the block shrinks to what all of them hold. A source that is the destination itself is read
// from a copy of the clipped block, so rows are never read after they were written. Objects
// without pixels take part in nothing: the operation draws nothing. Opacities and weights are
// clamped to their ranges where they are used.
//
// Script thread only (the rule transition builds the shared RuleTable and copies it at once).
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/Blend.h"

struct LayerImage;

// The block a clip leaves: where the first copied pixel lies in the source and in the
// destination, and the size of the copied block in pixels (0 or below: nothing to copy).
struct ClipResult {
  int64_t srcX = 0;
  int64_t srcY = 0;
  int64_t dstX = 0;
  int64_t dstY = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// Overflow case bits of a source of w x h placed at (x, y) on a destination of W x H.
enum ClipCaseBit : uint8_t {
  kClipBelowTop = 1,    // y < 0
  kClipPastBottom = 2,  // y + h > H
  kClipLeftOf = 4,      // x < 0
  kClipPastRight = 8,   // x + w > W
};
// The case 0..15 for a placement (sums saturate instead of wrapping).
int ClipCaseOf(int64_t x, int64_t y, int64_t w, int64_t h, int64_t W, int64_t H);

// Fills *out for the source placed at (x, y) on the destination by the bits of clipCase (each
// axis: inside, cut on the near side, cut on the far side, or both). A case of 16 or more (or
// below 0) leaves *out unchanged. A source wholly outside gives a width or height of 0 or below.
void ClipRect(const LayerImage* dst, const LayerImage* src, int clipCase, int64_t x, int64_t y,
              ClipResult* out);

// Source over destination with the source alpha and opacity (PixOver / PixOverOpacity). A source
// opacity of 0 or below draws nothing and leaves the destination as it was; otherwise the
// destination's has-alpha becomes 1. 0.
int LayerPasteOver(const LayerImage* src, LayerImage* dst, int64_t x, int64_t y);
// As LayerPasteOver with the destination's opacity scaling the destination's alpha
// (PixOverDstScale at source opacity 256, PixOverBoth otherwise); no zero-opacity shortcut. 0.
int LayerPasteOverScaled(const LayerImage* src, LayerImage* dst, int64_t x, int64_t y);
// The destination block becomes first + (second - first) x w >> 8 per byte, w = weight limited to
// 0..255, plus 1. The destination's has-alpha becomes 1. 0.
int LayerCrossFade(const LayerImage* first, const LayerImage* second, LayerImage* dst, int64_t x,
                   int64_t y, int64_t weight);
// Mixes A and B through the grey mask M into the destination at (x, y). Progress is limited to
// 0..255 (q = 256 - progress): progress 0 copies A, 255 copies B, otherwise RuleTableBuild(q,
// softness) gives the weight per mask grey level (softness 256: hard edge, grey g shows A when
// g >= progress). The destination's has-alpha becomes 1. 0.
int RuleTransition(const LayerImage* a, const LayerImage* b, const LayerImage* mask,
                   LayerImage* dst, int64_t x, int64_t y, int64_t progress, int64_t softness);

// One row of a rule transition, len bytes (whole pixels): t = table[blue byte of the mask pixel];
// t < 2 gives B's pixel, otherwise every byte is b - (((b - a) x t) >> 8) (t = 256 gives A).
void RuleTransitionRow(const uint8_t* a, const uint8_t* b, const uint8_t* mask, uint8_t* out,
                       size_t len, const int32_t* table = RuleTable);
