// The SSE2 primitive set: 128-bit versions of the slots that gain from vector code.
//
// Every loop takes 16 bytes (4 pixels) per step with unaligned loads and hands the last n mod 16
// bytes to the plain function, so short and misaligned rows give exactly the plain bytes. Weighted
// blends use PixMix's form in unsigned 16-bit lanes: (d * (256 - w) + s * w) >> 8, where each
// product and the sum stay below 2^16 (see PixelOpsLocal.h), so the lanes may wrap freely.
#include "graphics/PixelOpsLocal.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "graphics/PixelSse2.h"

#include "graphics/Blend.h"

namespace {

using namespace pixel_sse2;

// Spreads four per-pixel 32-bit values (each below 2^16) to the 16-bit lanes of the two pixels
// of each half: lo = [p0 x4, p1 x4], hi = [p2 x4, p3 x4].
inline void Spread(__m128i w32, __m128i* lo, __m128i* hi) {
  const __m128i twice = _mm_or_si128(w32, _mm_slli_epi32(w32, 16));
  *lo = _mm_unpacklo_epi32(twice, twice);
  *hi = _mm_unpackhi_epi32(twice, twice);
}

// Zero in the alpha lanes (3 and 7) of a 16-bit-lane weight: the alpha byte keeps d.
inline __m128i ColourOnly(__m128i w) {
  return _mm_and_si128(w, _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1));
}

inline __m128i SourceAlpha32(__m128i s) { return _mm_srli_epi32(s, 24); }

// --- per-byte slots ------------------------------------------------------------------------------

template <typename Op>
inline size_t ByteLoop(uint8_t* dst, const uint8_t* src, size_t n, Op op) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) Store(dst + i, op(Load(dst + i), Load(src + i)));
  return i;
}

void PixAddSse2(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = ByteLoop(dst, src, n, [](__m128i d, __m128i s) { return _mm_adds_epu8(d, s); });
  PixAddPlain(dst + i, src + i, n - i);
}

void PixSubtractSse2(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = ByteLoop(dst, src, n, [](__m128i d, __m128i s) { return _mm_subs_epu8(s, d); });
  PixSubtractPlain(dst + i, src + i, n - i);
}

void PixLightenSse2(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = ByteLoop(dst, src, n, [](__m128i d, __m128i s) { return _mm_max_epu8(d, s); });
  PixLightenPlain(dst + i, src + i, n - i);
}

void PixDarkenSse2(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = ByteLoop(dst, src, n, [](__m128i d, __m128i s) { return _mm_min_epu8(d, s); });
  PixDarkenPlain(dst + i, src + i, n - i);
}

// max(d + s - 255, 0) = d - (255 - s) saturated at 0.
void PixLinearBurnSse2(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = ByteLoop(dst, src, n, [](__m128i d, __m128i s) {
    return _mm_subs_epu8(d, _mm_xor_si128(s, _mm_set1_epi8(-1)));
  });
  PixLinearBurnPlain(dst + i, src + i, n - i);
}

// d + 2s - 256 in signed 16-bit lanes (-256..509); the pack clamps to 0..255.
void PixLinearLightSse2(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = ByteLoop(dst, src, n, [](__m128i d, __m128i s) {
    const __m128i k = _mm_set1_epi16(256);
    const __m128i lo = _mm_sub_epi16(_mm_add_epi16(Lo16(d), _mm_slli_epi16(Lo16(s), 1)), k);
    const __m128i hi = _mm_sub_epi16(_mm_add_epi16(Hi16(d), _mm_slli_epi16(Hi16(s), 1)), k);
    return _mm_packus_epi16(lo, hi);
  });
  PixLinearLightPlain(dst + i, src + i, n - i);
}

// d * (s + 1) >> 8 (at most 255 * 256).
inline __m128i Multiply16(__m128i d, __m128i s) {
  return _mm_srli_epi16(_mm_mullo_epi16(d, _mm_add_epi16(s, _mm_set1_epi16(1))), 8);
}

void PixMultiplySse2(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = ByteLoop(dst, src, n, [](__m128i d, __m128i s) {
    return _mm_packus_epi16(Multiply16(Lo16(d), Lo16(s)), Multiply16(Hi16(d), Hi16(s)));
  });
  PixMultiplyPlain(dst + i, src + i, n - i);
}

// s + d - d * s / 255, the division exact as (x + 1 + (x >> 8)) >> 8.
inline __m128i Screen16(__m128i d, __m128i s) {
  const __m128i x = _mm_mullo_epi16(d, s);
  const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
  return _mm_sub_epi16(_mm_add_epi16(s, d), q);
}

void PixScreenSse2(uint8_t* dst, const uint8_t* src, size_t n) {
  size_t i = ByteLoop(dst, src, n, [](__m128i d, __m128i s) {
    return _mm_packus_epi16(Screen16(Lo16(d), Lo16(s)), Screen16(Hi16(d), Hi16(s)));
  });
  PixScreenPlain(dst + i, src + i, n - i);
}

void PixScreenOpacitySse2(uint8_t* dst, const uint8_t* src, int32_t o, size_t n) {
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(PixWeightClamp(o)));
  size_t i = ByteLoop(dst, src, n, [w](__m128i d, __m128i s) {
    const __m128i dl = Lo16(d), dh = Hi16(d);
    return _mm_packus_epi16(Mix16(dl, Screen16(dl, Lo16(s)), w), Mix16(dh, Screen16(dh, Hi16(s)), w));
  });
  PixScreenOpacityPlain(dst + i, src + i, o, n - i);
}

void PixAddOpacitySse2(uint8_t* dst, const uint8_t* src, int32_t o, size_t n) {
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(PixWeightClamp(o)));
  size_t i = ByteLoop(dst, src, n, [w](__m128i d, __m128i s) { return Mix8(d, _mm_adds_epu8(d, s), w, w); });
  PixAddOpacityPlain(dst + i, src + i, o, n - i);
}

// Lerp of s1 toward s2; a = 128 halves both (the plain tail halves alike).
size_t LerpLoop(uint8_t* out, const uint8_t* s1, const uint8_t* s2, int32_t a, size_t n) {
  a = PixWeightClamp(a);
  size_t i = 0;
  if (a == 128) {
    const __m128i low7 = _mm_set1_epi8(0x7F);
    for (; i + 16 <= n; i += 16) {
      const __m128i h1 = _mm_and_si128(_mm_srli_epi16(Load(s1 + i), 1), low7);
      const __m128i h2 = _mm_and_si128(_mm_srli_epi16(Load(s2 + i), 1), low7);
      Store(out + i, _mm_add_epi8(h1, h2));
    }
    return i;
  }
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(a));
  for (; i + 16 <= n; i += 16) Store(out + i, Mix8(Load(s1 + i), Load(s2 + i), w, w));
  return i;
}

void PixLerpSse2(uint8_t* dst, const uint8_t* src, size_t n, int32_t a) {
  size_t i = LerpLoop(dst, dst, src, a, n);
  PixLerpPlain(dst + i, src + i, n - i, a);
}

void PixLerp3Sse2(uint8_t* out, const uint8_t* s1, const uint8_t* s2, int32_t a, size_t n) {
  size_t i = LerpLoop(out, s1, s2, a, n);
  PixLerp3Plain(out + i, s1 + i, s2 + i, a, n - i);
}

// --- per-pixel slots -----------------------------------------------------------------------------

// Runs Mix8(d, op(d, s), w) over whole 4-pixel steps, w from weight(source) as 32-bit lanes.
template <typename Weight, typename Op>
inline size_t PixelLoop(uint8_t* dst, const uint8_t* src, size_t n, Weight weight, Op op) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i s = Load(src + i), d = Load(dst + i);
    __m128i wLo, wHi;
    Spread(weight(s), &wLo, &wHi);
    Store(dst + i, Mix8(d, op(d, s), wLo, wHi));
  }
  return i;
}

// All four bytes toward the source by (alpha + 1) / 256.
void PixBlendAlphaSse2(uint8_t* dst, const uint8_t* src, size_t n) {
  const __m128i one = _mm_set1_epi32(1);
  size_t i = PixelLoop(
      dst, src, n, [one](__m128i s) { return _mm_add_epi32(SourceAlpha32(s), one); },
      [](__m128i, __m128i s) { return s; });
  PixBlendAlphaPlain(dst + i, src + i, n - i);
}

void PixAddAlphaSse2(uint8_t* dst, const uint8_t* src, int32_t unused, size_t n) {
  const __m128i one = _mm_set1_epi32(1);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i s = Load(src + i), d = Load(dst + i);
    __m128i wLo, wHi;
    Spread(_mm_add_epi32(SourceAlpha32(s), one), &wLo, &wHi);
    Store(dst + i, Mix8(d, _mm_adds_epu8(d, s), ColourOnly(wLo), ColourOnly(wHi)));
  }
  PixAddAlphaPlain(dst + i, src + i, unused, n - i);
}

// w = (alpha + 1) * o >> 8; at o = 256 that is the PixAddAlpha weight (the product would not fit
// a 16-bit lane there).
void PixAddAlphaOpacitySse2(uint8_t* dst, const uint8_t* src, int32_t o, size_t n) {
  o = PixWeightClamp(o);
  if (o == 256) {
    PixAddAlphaSse2(dst, src, 0, n);
    return;
  }
  const __m128i one = _mm_set1_epi32(1);
  const __m128i ov = _mm_set1_epi32(o);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i s = Load(src + i), d = Load(dst + i);
    const __m128i w32 = _mm_srli_epi32(_mm_mullo_epi16(_mm_add_epi32(SourceAlpha32(s), one), ov), 8);
    __m128i wLo, wHi;
    Spread(w32, &wLo, &wHi);
    Store(dst + i, Mix8(d, _mm_adds_epu8(d, s), ColourOnly(wLo), ColourOnly(wHi)));
  }
  PixAddAlphaOpacityPlain(dst + i, src + i, o, n - i);
}

// c * (256 - a2) >> 8 plus s * (a2 + 1) >> 8, each truncated alone; a2 = 0 in the alpha lane
// keeps d there (s * 1 >> 8 = 0).
void PixBlendAlphaOpacitySse2(uint8_t* dst, const uint8_t* src, int32_t o, size_t n) {
  o = PixWeightClamp(o);
  const __m128i ov = _mm_set1_epi32(o);
  const __m128i k256 = _mm_set1_epi16(256), one = _mm_set1_epi16(1);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i s = Load(src + i), d = Load(dst + i);
    const __m128i a2 = _mm_srli_epi32(_mm_mullo_epi16(SourceAlpha32(s), ov), 8);
    __m128i aLo, aHi;
    Spread(a2, &aLo, &aHi);
    aLo = ColourOnly(aLo);
    aHi = ColourOnly(aHi);
    auto half = [&](__m128i d16, __m128i s16, __m128i a) {
      const __m128i keep = _mm_srli_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(k256, a)), 8);
      const __m128i take = _mm_srli_epi16(_mm_mullo_epi16(s16, _mm_add_epi16(a, one)), 8);
      return _mm_add_epi16(keep, take);
    };
    Store(dst + i, _mm_packus_epi16(half(Lo16(d), Lo16(s), aLo), half(Hi16(d), Hi16(s), aHi)));
  }
  PixBlendAlphaOpacityPlain(dst + i, src + i, o, n - i);
}

// c - floor((c - s) * w / 256) = (c * (256 - w) + s * w + 255) >> 8; weights <= 1 become 0,
// which leaves the pixel as it is.
void PixBlendAlphaTableSse2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t u1,
                            int32_t u2, size_t n) {
  auto weight = [](uint8_t m) {
    const int32_t w = RuleTable[m];
    return w <= 1 ? 0 : (w > 256 ? 256 : w);
  };
  const __m128i k255 = _mm_set1_epi16(255), k256 = _mm_set1_epi16(256);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i w32 = _mm_set_epi32(weight(mask[i + 12]), weight(mask[i + 8]), weight(mask[i + 4]),
                                      weight(mask[i]));
    const __m128i s = Load(src + i), d = Load(dst + i);
    __m128i wLo, wHi;
    Spread(w32, &wLo, &wHi);
    wLo = ColourOnly(wLo);
    wHi = ColourOnly(wHi);
    auto half = [&](__m128i d16, __m128i s16, __m128i w) {
      // At most 65280 + 255: no lane wraps.
      const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(k256, w)), _mm_mullo_epi16(s16, w));
      return _mm_srli_epi16(_mm_add_epi16(sum, k255), 8);
    };
    Store(dst + i, _mm_packus_epi16(half(Lo16(d), Lo16(s), wLo), half(Hi16(d), Hi16(s), wHi)));
  }
  PixBlendAlphaTablePlain(dst + i, src + i, mask + i, u1, u2, n - i);
}

void MemFill32Sse2(void* dst, size_t n, uint32_t value) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const __m128i v = _mm_set1_epi32(static_cast<int32_t>(value));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) Store(d + i, v);
  MemFill32Plain(d + i, n - i, value);
}

// Sum of two horizontally neighbouring pixels of a 16-byte load: [p0 + p1 | p2 + p3] in 16 bits.
inline __m128i PairSum(__m128i v) {
  const __m128i x = Lo16(v), y = Hi16(v);
  return _mm_add_epi16(_mm_unpacklo_epi64(x, y), _mm_unpackhi_epi64(x, y));
}

void PixHalve2x2Sse2(uint8_t* dst, const uint8_t* src, size_t srcRowPixels, size_t count) {
  const uint8_t* below = src + srcRowPixels * 4;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const size_t k = i * 8;
    const __m128i a = _mm_add_epi16(PairSum(Load(src + k)), PairSum(Load(below + k)));
    const __m128i b = _mm_add_epi16(PairSum(Load(src + k + 16)), PairSum(Load(below + k + 16)));
    Store(dst + i * 4, _mm_packus_epi16(_mm_srli_epi16(a, 2), _mm_srli_epi16(b, 2)));
  }
  PixHalve2x2Plain(dst + i * 4, src + i * 8, srcRowPixels, count - i);
}

}  // namespace

void PixelOpsSetupSse2(PixelOpTableRecord* t) {
  t->MemFill32 = MemFill32Sse2;
  t->PixLerp = PixLerpSse2;
  t->PixBlendAlpha = PixBlendAlphaSse2;
  t->PixBlendAlphaOpacity = PixBlendAlphaOpacitySse2;
  t->PixBlendAlphaTable = PixBlendAlphaTableSse2;
  t->PixLerp3 = PixLerp3Sse2;
  t->PixAdd = PixAddSse2;
  t->PixAddOpacity = PixAddOpacitySse2;
  t->PixAddAlpha = PixAddAlphaSse2;
  t->PixAddAlphaOpacity = PixAddAlphaOpacitySse2;
  t->PixSubtract = PixSubtractSse2;
  t->PixMultiply = PixMultiplySse2;
  t->PixScreen = PixScreenSse2;
  t->PixScreenOpacity = PixScreenOpacitySse2;
  t->PixLighten = PixLightenSse2;
  t->PixDarken = PixDarkenSse2;
  t->PixLinearBurn = PixLinearBurnSse2;
  t->PixLinearLight = PixLinearLightSse2;
  t->PixHalve2x2 = PixHalve2x2Sse2;
}

#else

void PixelOpsSetupSse2(PixelOpTableRecord*) {}

#endif
