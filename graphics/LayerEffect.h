// Image effects on a rectangle of a graphics object's image (the image-edit command's effects).
//
// LayerApplyEffect clamps the inclusive rectangle (x0, y0)-(x1, y1) into the image (a rectangle
// with nothing inside does nothing), provides the result buffer, runs the effect by its number
// and installs the result: into the object itself (its image becomes the rectangle's size) or
// into another object. Threshold and fill work in place; every other effect writes a fresh
// buffer of the rectangle's size, so a result is never read while it is written, even when the
// other object is the object itself. Effects read the rectangle at its own coordinates
// (x0 + i, y0 + j) for any rectangle, so on the whole image they follow their formulas exactly.
//
// The averaging effects (box blurs, soft shape, soft shadow) keep running sums per channel and
// divide once per output: each output is the truncated average of the samples of its window
// [x - r, x + r] x [y - r, y + r] clipped to the rectangle, the same numbers explicit sums give,
// in time independent of the radius. The scatter draws from a generator of this module (the C
// runtime's linear congruential rule), seeded by EffectRandomSeed, so runs can be replayed.
//
// Script thread only. Module state (the swirl's distance table, the scatter generator) is reset
// by EffectStateReset.
#pragma once

#include <cstddef>
#include <cstdint>

struct ObjectNode;

enum EffectNumber : uint8_t {
  kEffectBrightness = 1,
  kEffectBlur = 2,
  kEffectBlurHorizontal = 3,
  kEffectBlurVertical = 4,
  kEffectBlurRunning = 5,
  kEffectColourShadow = 6,
  kEffectShadow = 7,
  kEffectCopyWithProperties = 8,
  kEffectCopy = 9,
  kEffectNoise = 10,
  kEffectMirror = 11,
  kEffectColourTone = 12,
  kEffectThreshold = 19,
  kEffectMosaic = 20,
  kEffectWaveHorizontal = 21,
  kEffectWaveVertical = 22,
  kEffectWaveBoth = 23,
  kEffectFill = 24,
  kEffectFill2 = 25,
  kEffectFill3 = 26,
  kEffectNegative = 27,
  kEffectSaturation = 29,
  kEffectFlipVertical = 37,
  kEffectSepia = 38,
  kEffectSwirl = 39,
};
constexpr int kEffectNumberCount = 40;  // numbers 0..39; those not listed above are no effects

// The rectangle of a source image an effect reads: W x H pixels (stride W x 4), the rectangle
// from (x0, y0), w x h pixels, inside the image. The result is w x h pixels (stride w x 4);
// result pixel (i, j) belongs to source pixel (x0 + i, y0 + j).
struct EffectSource {
  const uint8_t* pixels;
  int64_t W, H;
  int64_t x0, y0, w, h;
  bool hasAlpha;
  const uint8_t* At(int64_t i, int64_t j) const {
    return pixels +
           (static_cast<size_t>(y0 + j) * static_cast<size_t>(W) + static_cast<size_t>(x0 + i)) * 4;
  }
};

// An effect that writes a fresh w x h result (out); p1 and p2 as the command gives them.
using EffectFn = void (*)(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
// The effect of a number that writes a result buffer, or null (in-place effects 19 and 24..26,
// and numbers that are no effects). 8 and 9 copy the rectangle.
EffectFn EffectOf(int64_t number);

void EffectBrightness(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectBlur(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectBlurHorizontal(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectBlurVertical(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectBlurRunning(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectColourShadow(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectShadow(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void LayerRowCopy(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectNoise(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectMirror(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectColourTone(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectMosaic(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
// mode 1 horizontal, 2 vertical, 3 both.
void EffectWave(uint8_t* out, const EffectSource& s, int64_t amplitude, int64_t phase, int mode);
void EffectNegative(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
// Also in place (out equal to the source's rectangle rows with the same stride: whole images).
void EffectSaturation(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectFlipVertical(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectSepia(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);
void EffectSwirl(uint8_t* out, const EffectSource& s, int64_t p1, int64_t p2);

// In place on the rectangle (x0, y0, w, h) of a W x H buffer.
void EffectThreshold(uint8_t* pixels, int64_t W, int64_t x0, int64_t y0, int64_t w, int64_t h,
                     int64_t threshold);
// Fill mode 1: 0xFF000000 | (p1 & 0xFFFFFF); 2: alpha only, p1 & 255; 3: the 32-bit p1; other
// modes change nothing. Returns the has-alpha flag the object takes (-1: unchanged): for modes 2
// and 3, 0 when the new alpha is 255 and the rectangle is the whole image, else 1.
int EffectFill(uint8_t* pixels, int64_t W, int64_t H, int64_t x0, int64_t y0, int64_t w, int64_t h,
               int64_t p1, int64_t fillMode);

// Applies an effect (see the top of this file). toOther: the result goes into other, which takes
// the source's has-alpha flag (effect 8: all its display properties). 0, or -1 after the
// "CG size too large" box and fatal kErrMemory (rectangle wider than 8192) or fatal
// kErrFileMemory (no memory for the result); the images are unchanged then. An object without
// pixels, an empty rectangle and a number that is no effect change nothing (0).
int LayerApplyEffect(int64_t effect, ObjectNode* node, ObjectNode* other, int64_t x0, int64_t y0,
                     int64_t x1, int64_t y1, int64_t p1, int64_t p2, bool toOther,
                     int64_t fillMode);

// Seeds the scatter's generator (the C runtime's rule: s = s * 214013 + 2531011, draw bits
// 16..30). The reset seeds it with 1.
void EffectRandomSeed(uint32_t seed);
// 0..32767, as rand().
int32_t EffectRandom();
// Frees the swirl's distance table and seeds the generator with 1 (EngineReset, run lifetime).
void EffectStateReset();
