// The plain primitive set, set selection and MemAllocZeroed (see PixelOps.h).
//
// The plain set is the reference: written directly from each slot's formula in portable C++. The
// vector sets (PixelOpsSse2.cpp, PixelOpsAvx2.cpp) replace some slots and must give equal bytes.
// The Over family (slots 22..25) divides through RecipTable16 and has one version for every set.
#include "graphics/PixelOps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/Cpu.h"
#include "graphics/PixelOpsLocal.h"
#include "graphics/Blend.h"
#include "platform/PlatformUser.h"

PixelOpTableRecord PixelOpTable;
uint8_t PixelOpsMode = 0;
PixelOpIsa PixelOpsIsa = kPixelOpIsaPlain;

namespace {

inline uint8_t U8(int32_t v) { return static_cast<uint8_t>(v); }
inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Applies f(d, s) to every byte.
template <typename F>
inline void PerByte(uint8_t* dst, const uint8_t* src, size_t n, F f) {
  for (size_t i = 0; i < n; ++i) dst[i] = U8(f(dst[i], src[i]));
}

// Applies f(d, s, w) to blue, green and red of every pixel, with w = weight(source alpha).
template <typename W, typename F>
inline void PerPixelColour(uint8_t* dst, const uint8_t* src, size_t n, W weight, F f) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    int32_t w = weight(src[i + 3]);
    dst[i] = U8(f(dst[i], src[i], w));
    dst[i + 1] = U8(f(dst[i + 1], src[i + 1], w));
    dst[i + 2] = U8(f(dst[i + 2], src[i + 2], w));
  }
}

void MemZeroAll(void* dst, size_t n) {
  if (n) std::memset(dst, 0, n);
}

void MemCopyAll(void* dst, const void* src, size_t n) {
  if (n) std::memmove(dst, src, n);
}

// Lerp of s1 toward s2 by a over n bytes into out. a = 128 halves both, every byte alike: were
// the bytes past the last whole block of 8 mixed otherwise, a pixel's result would depend on
// where a call starts and ends, and a layer composed in parts (a dirty rectangle) would not equal
// the same layer composed whole. The a < 128 and a > 128 formulas both reduce to PixMix (a > 128
// is written from the other end, s2 + (s1 - s2) * (256 - a) / 256, which is the same floor).
void LerpBytes(uint8_t* out, const uint8_t* s1, const uint8_t* s2, int32_t a, size_t n) {
  a = PixWeightClamp(a);
  if (a == 128) {
    for (size_t i = 0; i < n; ++i) out[i] = U8((s2[i] >> 1) + (s1[i] >> 1));
    return;
  }
  const uint32_t w = static_cast<uint32_t>(a);
  for (size_t i = 0; i < n; ++i) out[i] = U8(PixMix(s1[i], s2[i], w));
}

// --- the Over family: alpha-aware "source over destination" ---------------------------------
// P(da, sa) = da * sa / 255 (truncated); the result alpha A = da + sa - P is the union of both
// coverages, and the colour moves toward the source by sa / A (RecipTable16[A][sa] = sa*256/A).

inline int32_t OverP(int32_t da, int32_t sa) { return MulDiv255Table16[da][sa + 255]; }

inline void OverPixel(uint8_t* d, const uint8_t* s, int32_t da) {
  const int32_t sa = s[3];
  const int32_t a = da + sa - OverP(da, sa);
  const int32_t w = RecipTable16[a][sa];
  for (int c = 0; c < 3; ++c) d[c] = U8(d[c] + (((s[c] - d[c]) * w) >> 8));
  d[3] = U8(a);
}

void PixOverAll(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) OverPixel(dst + i, src + i, dst[i + 3]);
}

void PixOverDstScaleAll(uint8_t* dst, const uint8_t* src, int32_t s, size_t n) {
  s = PixWeightClamp(s);
  for (size_t i = 0; i + 4 <= n; i += 4) OverPixel(dst + i, src + i, (dst[i + 3] * s) >> 8);
}

// With an opacity the source weight can exceed 1 where A < sa; the colour is clamped to 0..255
// so a half-transparent source over transparent pixels never wraps to the far end.
void PixOverOpacityAll(uint8_t* dst, const uint8_t* src, int32_t o, size_t n) {
  o = PixWeightClamp(o);
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint8_t* d = dst + i;
    const uint8_t* s = src + i;
    const int32_t sa = s[3], da = d[3];
    const int32_t a = da + (((sa - OverP(da, sa)) * o) >> 8);
    const int64_t w = static_cast<int64_t>(RecipTable16[a][sa]) * o;
    for (int c = 0; c < 3; ++c)
      d[c] = U8(Clamp255(static_cast<int32_t>(d[c] + (((s[c] - d[c]) * w) >> 16))));
    d[3] = U8(a);
  }
}

// Destination alpha scaled by s, then the source weighted by o and divided by the new coverage.
// The result is clamped to 0..255 (the early rounding of the first product can overshoot).
void PixOverBothAll(uint8_t* dst, const uint8_t* src, int32_t sc, int32_t o, size_t n) {
  sc = PixWeightClamp(sc);
  o = PixWeightClamp(o);
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint8_t* d = dst + i;
    const uint8_t* s = src + i;
    const int32_t sa = s[3];
    const int32_t da = (d[3] * sc) >> 8;
    const int32_t a = da + (((sa - (((sa + 1) * da) >> 8)) * o) >> 8);
    for (int c = 0; c < 3; ++c) {
      const int32_t step = ((((s[c] - d[c]) * o) >> 8) * sa) / (a + 1);
      d[c] = U8(Clamp255(d[c] + step));
    }
    d[3] = U8(a);
  }
}

PixelOpTableRecord PlainSet() {
  PixelOpTableRecord t;
  t.MemZero = MemZeroAll;
  t.MemFill8 = MemFill8Plain;
  t.MemFill32 = MemFill32Plain;
  t.MemCopy = MemCopyAll;
  t.PixLerp = PixLerpPlain;
  t.PixBlendAlpha = PixBlendAlphaPlain;
  t.PixBlendAlphaOpacity = PixBlendAlphaOpacityPlain;
  t.PixBlendAlphaTable = PixBlendAlphaTablePlain;
  t.PixLerp3 = PixLerp3Plain;
  t.PixAdd = PixAddPlain;
  t.PixAddOpacity = PixAddOpacityPlain;
  t.PixAddAlpha = PixAddAlphaPlain;
  t.PixAddAlphaOpacity = PixAddAlphaOpacityPlain;
  t.PixSubtract = PixSubtractPlain;
  t.PixMultiply = PixMultiplyPlain;
  t.PixScreen = PixScreenPlain;
  t.PixScreenOpacity = PixScreenOpacityPlain;
  t.PixLighten = PixLightenPlain;
  t.PixDarken = PixDarkenPlain;
  t.PixLinearBurn = PixLinearBurnPlain;
  t.PixLinearLight = PixLinearLightPlain;
  t.PixHalve2x2 = PixHalve2x2Plain;
  t.PixOver = PixOverAll;
  t.PixOverOpacity = PixOverOpacityAll;
  t.PixOverDstScale = PixOverDstScaleAll;
  t.PixOverBoth = PixOverBothAll;
  return t;
}

}  // namespace

// --- plain per-slot functions -------------------------------------------------------------------

void MemFill8Plain(void* dst, size_t n, uint8_t value) {
  if (n) std::memset(dst, value, n);
}

void MemFill32Plain(void* dst, size_t n, uint32_t value) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (size_t i = 0; i + 4 <= n; i += 4) std::memcpy(d + i, &value, 4);
}

void PixLerpPlain(uint8_t* dst, const uint8_t* src, size_t n, int32_t a) {
  LerpBytes(dst, dst, src, a, n);
}

void PixLerp3Plain(uint8_t* out, const uint8_t* s1, const uint8_t* s2, int32_t a, size_t n) {
  LerpBytes(out, s1, s2, a, n);
}

// All four bytes move toward the source by (source alpha + 1) / 256, alpha included.
void PixBlendAlphaPlain(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    const uint32_t w = src[i + 3] + 1u;
    for (size_t c = i; c < i + 4; ++c) dst[c] = U8(PixMix(dst[c], src[c], w));
  }
}

// Two separately truncated terms: c * (256 - a2) / 256 + s * (a2 + 1) / 256, a2 = o * alpha / 256.
void PixBlendAlphaOpacityPlain(uint8_t* dst, const uint8_t* src, int32_t o, size_t n) {
  o = PixWeightClamp(o);
  PerPixelColour(
      dst, src, n, [o](int32_t a) { return (o * a) >> 8; },
      [](int32_t d, int32_t s, int32_t a2) { return ((d * (256 - a2)) >> 8) + ((s * (a2 + 1)) >> 8); });
}

// Weight from RuleTable by the mask's first byte; weights of 1 or below leave the pixel alone and
// weights above 256 count as 256. c - floor((c - s) * w / 256) is the ceiling twin of PixMix.
void PixBlendAlphaTablePlain(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t,
                             int32_t, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    int32_t w = RuleTable[mask[i]];
    if (w <= 1) continue;
    if (w > 256) w = 256;
    for (size_t c = i; c < i + 3; ++c) dst[c] = U8(dst[c] - (((dst[c] - src[c]) * w) >> 8));
  }
}

void PixAddPlain(uint8_t* dst, const uint8_t* src, size_t n) {
  PerByte(dst, src, n, [](int32_t d, int32_t s) { return std::min(d + s, 255); });
}

void PixAddOpacityPlain(uint8_t* dst, const uint8_t* src, int32_t o, size_t n) {
  const uint32_t w = static_cast<uint32_t>(PixWeightClamp(o));
  PerByte(dst, src, n, [w](uint32_t d, uint32_t s) { return PixMix(d, std::min(d + s, 255u), w); });
}

void PixAddAlphaPlain(uint8_t* dst, const uint8_t* src, int32_t, size_t n) {
  PerPixelColour(
      dst, src, n, [](int32_t a) { return a + 1; },
      [](uint32_t d, uint32_t s, int32_t w) { return PixMix(d, std::min(d + s, 255u), uint32_t(w)); });
}

void PixAddAlphaOpacityPlain(uint8_t* dst, const uint8_t* src, int32_t o, size_t n) {
  o = PixWeightClamp(o);
  PerPixelColour(
      dst, src, n, [o](int32_t a) { return (a * o + o) >> 8; },
      [](uint32_t d, uint32_t s, int32_t w) { return PixMix(d, std::min(d + s, 255u), uint32_t(w)); });
}

void PixSubtractPlain(uint8_t* dst, const uint8_t* src, size_t n) {
  PerByte(dst, src, n, [](int32_t d, int32_t s) { return std::max(s - d, 0); });
}

// Full-opacity Multiply rounds as d * (s + 1) / 256 (the other Multiply variants use s * d / 255).
void PixMultiplyPlain(uint8_t* dst, const uint8_t* src, size_t n) {
  PerByte(dst, src, n, [](int32_t d, int32_t s) { return (d * (s + 1)) >> 8; });
}

void PixScreenPlain(uint8_t* dst, const uint8_t* src, size_t n) {
  PerByte(dst, src, n, [](uint32_t d, uint32_t s) { return s + d - PixDiv255(d * s); });
}

void PixScreenOpacityPlain(uint8_t* dst, const uint8_t* src, int32_t o, size_t n) {
  const uint32_t w = static_cast<uint32_t>(PixWeightClamp(o));
  PerByte(dst, src, n, [w](uint32_t d, uint32_t s) { return PixMix(d, s + d - PixDiv255(d * s), w); });
}

void PixLightenPlain(uint8_t* dst, const uint8_t* src, size_t n) {
  PerByte(dst, src, n, [](int32_t d, int32_t s) { return std::max(d, s); });
}

void PixDarkenPlain(uint8_t* dst, const uint8_t* src, size_t n) {
  PerByte(dst, src, n, [](int32_t d, int32_t s) { return std::min(d, s); });
}

void PixLinearBurnPlain(uint8_t* dst, const uint8_t* src, size_t n) {
  PerByte(dst, src, n, [](int32_t d, int32_t s) { return std::max(d + s - 255, 0); });
}

void PixLinearLightPlain(uint8_t* dst, const uint8_t* src, size_t n) {
  PerByte(dst, src, n, [](int32_t d, int32_t s) { return Clamp255(d + 2 * s - 256); });
}

void PixHalve2x2Plain(uint8_t* dst, const uint8_t* src, size_t srcRowPixels, size_t count) {
  const uint8_t* below = src + srcRowPixels * 4;
  for (size_t i = 0; i < count; ++i) {
    for (size_t c = 0; c < 4; ++c) {
      const size_t k = i * 8 + c;
      dst[i * 4 + c] = U8((src[k] + src[k + 4] + below[k] + below[k + 4]) >> 2);
    }
  }
}

// --- selection ---------------------------------------------------------------------------------

bool PixelOpsIsaAvailable(PixelOpIsa isa) {
#if defined(__SSE2__)
  if (isa == kPixelOpIsaSse2) return true;
  if (isa == kPixelOpIsaAvx2) return CpuFeatures.avx2 != 0;
#endif
  return isa == kPixelOpIsaPlain;
}

void PixelOpsSetFill(PixelOpIsa isa, PixelOpTableRecord* out) {
  *out = PlainSet();
  if (isa >= kPixelOpIsaSse2 && PixelOpsIsaAvailable(kPixelOpIsaSse2)) PixelOpsSetupSse2(out);
  if (isa >= kPixelOpIsaAvx2 && PixelOpsIsaAvailable(kPixelOpIsaAvx2)) PixelOpsSetupAvx2(out);
}

PixelOpIsa PixelOpsInstall(PixelOpIsa isa) {
  while (isa > kPixelOpIsaPlain && !PixelOpsIsaAvailable(isa)) isa = PixelOpIsa(isa - 1);
  PixelOpsSetFill(isa, &PixelOpTable);
  PixelOpsIsa = isa;
  return isa;
}

uint8_t PixelOpsModePick(const CpuFeatureFlags& cpu, bool allowSse, bool allowSse2) {
  uint8_t mode = 1;
  if (cpu.sse && allowSse) mode = 2;
  if (cpu.sse2 && allowSse2) mode = 3;
  return mode;
}

uint8_t PixelOpsInit(bool allowSse, bool allowSse2) {
  CpuFeaturesDetect();
  const uint8_t mode = PixelOpsModePick(CpuFeatures, allowSse, allowSse2);
  PixelOpsMode = mode;
  PixelOpIsa isa = mode == 1 ? kPixelOpIsaPlain : kPixelOpIsaAvx2;
  if (const char* force = PlatformEnv("VANTIR_PIXEL_ISA")) {
    if (std::strcmp(force, "plain") == 0) isa = kPixelOpIsaPlain;
    if (std::strcmp(force, "sse2") == 0 && isa > kPixelOpIsaSse2) isa = kPixelOpIsaSse2;
  }
  PixelOpsInstall(isa);
  return mode;
}

void* MemAllocZeroed(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) return nullptr;
  if (PixelOpTable.MemZero != nullptr) {
    PixelOpTable.MemZero(p, n);
  } else {
    MemZeroAll(p, n);
  }
  return p;
}
