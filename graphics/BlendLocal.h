// Internals of the blend module (graphics/Blend*.cpp). Not for other modules.
#pragma once

#include <cstdint>

#include "graphics/Blend.h"

// Opacity and rule weights at use: opacity 0..256; rule weights above 256 count as 256 (the
// rule builders never make them; a foreign fill cannot push a byte out of range).
inline int32_t BlendClamp256(int32_t v) { return v < 0 ? 0 : (v > 256 ? 256 : v); }
inline int32_t BlendRuleWeight(int32_t t) { return t > 256 ? 256 : t; }

// Which variants of a mode are row loops of their own (the rest forward to a pixel primitive):
// the ones a vector set replaces.
constexpr bool BlendOwnFull(int m) {
  return m == kBlendDivide || m == kBlendDifference || m == kBlendExclusion ||
         (m >= kBlendOverlay && m <= kBlendColorBurn) || (m >= kBlendHardLight && m <= kBlendVividLight) ||
         m == kBlendPinLight;
}
constexpr bool BlendOwnOpacity(int m) { return m != kBlendNormal && m != kBlendAdd && m != kBlendScreen; }
constexpr bool BlendOwnAlpha(int m) { return m != kBlendNormal && m != kBlendAdd; }

// Fills the complete portable kernel table.
void BlendKernelSetupScalar(BlendKernelTableRecord* t);
// Replace the kernels that each vector set speeds up (AVX2 over SSE2 over the portable set).
void BlendKernelSetupSse2(BlendKernelTableRecord* t);
void BlendKernelSetupAvx2(BlendKernelTableRecord* t);
