// Internals shared by the primitive sets (core/PixelOps*.cpp). Not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/PixelOps.h"

// Clamps an opacity or weight to 0..256.
inline int32_t PixWeightClamp(int32_t w) { return w < 0 ? 0 : (w > 256 ? 256 : w); }

// The one rounding rule of every weighted blend: d + floor((s - d) * w / 256), w in 0..256.
// Written as (d * (256 - w) + s * w) >> 8: the same integer (d * 256 + (s - d) * w equals
// d * (256 - w) + s * w), but with no negative term and at most 255 * 256, so a vector unit can
// compute it in unsigned 16-bit lanes. The vector sets use exactly this form.
inline uint32_t PixMix(uint32_t d, uint32_t s, uint32_t w) { return (d * (256 - w) + s * w) >> 8; }

// Exact a / 255 (truncated) for 0 <= a <= 65025 without a division; also used in 16-bit lanes.
inline uint32_t PixDiv255(uint32_t a) { return (a + 1 + (a >> 8)) >> 8; }

// The plain set's per-slot functions, used by the vector sets for tails and unvectorised slots.
void PixLerpPlain(uint8_t* dst, const uint8_t* src, size_t n, int32_t a);
void PixLerp3Plain(uint8_t* out, const uint8_t* s1, const uint8_t* s2, int32_t a, size_t n);
void PixBlendAlphaPlain(uint8_t* dst, const uint8_t* src, size_t n);
void PixBlendAlphaOpacityPlain(uint8_t* dst, const uint8_t* src, int32_t o, size_t n);
void PixBlendAlphaTablePlain(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t u1,
                             int32_t u2, size_t n);
void PixAddPlain(uint8_t* dst, const uint8_t* src, size_t n);
void PixAddOpacityPlain(uint8_t* dst, const uint8_t* src, int32_t o, size_t n);
void PixAddAlphaPlain(uint8_t* dst, const uint8_t* src, int32_t unused, size_t n);
void PixAddAlphaOpacityPlain(uint8_t* dst, const uint8_t* src, int32_t o, size_t n);
void PixSubtractPlain(uint8_t* dst, const uint8_t* src, size_t n);
void PixMultiplyPlain(uint8_t* dst, const uint8_t* src, size_t n);
void PixScreenPlain(uint8_t* dst, const uint8_t* src, size_t n);
void PixScreenOpacityPlain(uint8_t* dst, const uint8_t* src, int32_t o, size_t n);
void PixLightenPlain(uint8_t* dst, const uint8_t* src, size_t n);
void PixDarkenPlain(uint8_t* dst, const uint8_t* src, size_t n);
void PixLinearBurnPlain(uint8_t* dst, const uint8_t* src, size_t n);
void PixLinearLightPlain(uint8_t* dst, const uint8_t* src, size_t n);
void PixHalve2x2Plain(uint8_t* dst, const uint8_t* src, size_t srcRowPixels, size_t count);
void MemFill8Plain(void* dst, size_t n, uint8_t value);
void MemFill32Plain(void* dst, size_t n, uint32_t value);

// Overrides the slots a vector set speeds up (the others keep what *t holds).
void PixelOpsSetupSse2(PixelOpTableRecord* t);
void PixelOpsSetupAvx2(PixelOpTableRecord* t);
