// The SSE2 row kernels: the variants that are row loops of their own (not pixel primitives).
//
// Four pixels per step. The operation op(s, d) is computed in vector lanes where it is plain
// arithmetic (Subtract, Multiply, Screen, Lighten, Darken, Difference, Exclusion, Linear Burn,
// Linear Light, Pin Light, Overlay and Hard Light in the all-bytes variants, and Normal and Add for
// the rule variant); the other modes gather their table values into a 16-byte block (for the
// colour-only variants the twelve lookups beat Overlay's arithmetic). The weighting is then PixMix's form in unsigned 16-bit lanes,
// (d * (256 - w) + op * w) >> 8, equal to d + floor((op - d) * w / 256). The last n mod 16 bytes
// go to the portable kernel, so every result equals it byte for byte. RuleAlpha (weights out of
// 65536) stays portable, and so does Rule for the table modes.
#include "graphics/BlendLocal.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "graphics/PixelSse2.h"

#include <cstdint>
#include <utility>

namespace {

using namespace pixel_sse2;

// a / 255 truncated for 0 <= a <= 65025: (a + 1 + (a >> 8)) >> 8.
inline __m128i Div255(__m128i a) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, _mm_set1_epi16(1)), _mm_srli_epi16(a, 8)), 8);
}

// A per-lane 16-bit operation applied to both halves of 16 bytes.
template <typename F>
inline __m128i Halves(__m128i d, __m128i s, F f) {
  return _mm_packus_epi16(f(Lo16(d), Lo16(s)), f(Hi16(d), Hi16(s)));
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Overlay's formula with x the byte that is scaled and y the byte that picks the branch (Overlay:
// x = s, y = d; Hard Light: x = d, y = s): y < 128: x * 2y / 255; y = 128: x; y > 128:
// x * (512 - 2y) / 255 + 2y - 257, which stays within 1..255. Outside y = 128 (picked apart) the
// product is at most 255 * 254, where Div255 is exact.
inline __m128i Light16(__m128i x, __m128i y) {
  const __m128i twice = _mm_slli_epi16(y, 1);
  const __m128i low = _mm_cmplt_epi16(y, _mm_set1_epi16(128));
  const __m128i v = Div255(_mm_mullo_epi16(x, Select(low, twice, _mm_sub_epi16(_mm_set1_epi16(512), twice))));
  const __m128i r = _mm_add_epi16(v, _mm_andnot_si128(low, _mm_sub_epi16(twice, _mm_set1_epi16(257))));
  return Select(_mm_cmpeq_epi16(y, _mm_set1_epi16(128)), x, r);
}

// Table values for 16 bytes, built in two 64-bit words (no store-to-load round trip). With
// Colour the alpha bytes are left 0: the colour-only variants give them weight 0 anyway.
template <bool Colour>
inline __m128i Gather(const uint8_t (*lut)[256], const uint8_t* dp, const uint8_t* sp) {
  uint64_t half[2] = {0, 0};
  for (int h = 0; h < 2; ++h) {
    for (int i = 0; i < 8; ++i) {
      if (Colour && (i & 3) == 3) continue;
      half[h] |= uint64_t{lut[sp[8 * h + i]][dp[8 * h + i]]} << (8 * i);
    }
  }
  return _mm_set_epi64x(static_cast<int64_t>(half[1]), static_cast<int64_t>(half[0]));
}

// op(s, d) for 16 bytes.
template <int M, bool Colour = false>
inline __m128i Op(__m128i d, __m128i s, const uint8_t* dp, const uint8_t* sp) {
  if constexpr (M == kBlendNormal) {
    return s;
  } else if constexpr (M == kBlendAdd) {
    return _mm_adds_epu8(s, d);
  } else if constexpr (M == kBlendSubtract) {
    return _mm_subs_epu8(s, d);
  } else if constexpr (M == kBlendMultiply) {
    return Halves(d, s, [](__m128i d16, __m128i s16) { return Div255(_mm_mullo_epi16(s16, d16)); });
  } else if constexpr (M == kBlendScreen) {
    return Halves(d, s, [](__m128i d16, __m128i s16) {
      return _mm_sub_epi16(_mm_add_epi16(s16, d16), Div255(_mm_mullo_epi16(s16, d16)));
    });
  } else if constexpr (M == kBlendLighten) {
    return _mm_max_epu8(s, d);
  } else if constexpr (M == kBlendDarken) {
    return _mm_min_epu8(s, d);
  } else if constexpr (M == kBlendDifference) {
    return _mm_or_si128(_mm_subs_epu8(s, d), _mm_subs_epu8(d, s));
  } else if constexpr (M == kBlendExclusion) {
    return Halves(d, s, [](__m128i d16, __m128i s16) {
      return _mm_sub_epi16(_mm_add_epi16(s16, d16), _mm_slli_epi16(Div255(_mm_mullo_epi16(s16, d16)), 1));
    });
  } else if constexpr (M == kBlendLinearBurn) {
    return _mm_subs_epu8(d, _mm_xor_si128(s, _mm_set1_epi8(-1)));
  } else if constexpr (M == kBlendLinearLight) {
    return Halves(d, s, [](__m128i d16, __m128i s16) {
      return _mm_sub_epi16(_mm_add_epi16(d16, _mm_slli_epi16(s16, 1)), _mm_set1_epi16(256));
    });
  } else if constexpr (M == kBlendPinLight) {
    // s < 128: min(d, 2s); s >= 128: max(d, 2s - 255) (all lanes 0..510, signed compare is safe).
    return Halves(d, s, [](__m128i d16, __m128i s16) {
      const __m128i twice = _mm_slli_epi16(s16, 1);
      const __m128i low = _mm_min_epi16(d16, twice);
      const __m128i high = _mm_max_epi16(d16, _mm_sub_epi16(twice, _mm_set1_epi16(255)));
      return Select(_mm_cmpgt_epi16(s16, _mm_set1_epi16(127)), high, low);
    });
  } else if constexpr (M == kBlendOverlay && !Colour) {
    return Halves(d, s, [](__m128i d16, __m128i s16) { return Light16(s16, d16); });
  } else if constexpr (M == kBlendHardLight && !Colour) {
    return Halves(d, s, [](__m128i d16, __m128i s16) { return Light16(d16, s16); });
  } else {
    return Gather<Colour>(BlendLut[BlendModeLutIndex[M]], dp, sp);
  }
}

// Four per-pixel weights (32-bit lanes, below 2^16) spread over the colour lanes of each pixel;
// the alpha lanes get 0, which keeps the destination's alpha.
inline void SpreadColour(__m128i w32, __m128i* lo, __m128i* hi) {
  const __m128i twice = _mm_or_si128(w32, _mm_slli_epi32(w32, 16));
  const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  *lo = _mm_and_si128(_mm_unpacklo_epi32(twice, twice), colour);
  *hi = _mm_and_si128(_mm_unpackhi_epi32(twice, twice), colour);
}

inline size_t Whole(int32_t len) { return len > 0 ? static_cast<size_t>(len) & ~size_t{15} : 0; }
inline int32_t Rest(int32_t len, size_t done) { return len - static_cast<int32_t>(done); }

template <int M>
void FullSse2(uint8_t* dst, const uint8_t* src, int32_t o, int32_t len) {
  const size_t n = Whole(len);
  for (size_t i = 0; i < n; i += 16) {
    const __m128i d = Load(dst + i), s = Load(src + i);
    Store(dst + i, Op<M>(d, s, dst + i, src + i));
  }
  BlendKernelTableScalar().plain[2 * M + 1](dst + n, src + n, o, Rest(len, n));
}

template <int M>
void OpacitySse2(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t len) {
  const int32_t o = BlendClamp256(opacity);
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(o));
  const size_t n = Whole(len);
  for (size_t i = 0; i < n; i += 16) {
    const __m128i d = Load(dst + i), s = Load(src + i);
    const __m128i op = Op<M>(d, s, dst + i, src + i);
    if constexpr (M == kBlendDifference) {
      // d + trunc(o * (op - d) / 256): the rise and the fall are scaled apart, each truncated.
      const __m128i up = _mm_subs_epu8(op, d), down = _mm_subs_epu8(d, op);
      auto half = [w](__m128i d16, __m128i u16, __m128i n16) {
        return _mm_sub_epi16(_mm_add_epi16(d16, _mm_srli_epi16(_mm_mullo_epi16(u16, w), 8)),
                             _mm_srli_epi16(_mm_mullo_epi16(n16, w), 8));
      };
      Store(dst + i, _mm_packus_epi16(half(Lo16(d), Lo16(up), Lo16(down)), half(Hi16(d), Hi16(up), Hi16(down))));
    } else {
      Store(dst + i, Mix8(d, op, w, w));
    }
  }
  BlendKernelTableScalar().plain[2 * M](dst + n, src + n, opacity, Rest(len, n));
}

// Colour bytes toward op by a per-pixel weight from weight(source as 32-bit lanes).
template <int M, typename W>
inline size_t ColourLoop(uint8_t* dst, const uint8_t* src, int32_t len, W weight) {
  const size_t n = Whole(len);
  for (size_t i = 0; i < n; i += 16) {
    const __m128i d = Load(dst + i), s = Load(src + i);
    __m128i wLo, wHi;
    SpreadColour(weight(s, i), &wLo, &wHi);
    Store(dst + i, Mix8(d, Op<M, true>(d, s, dst + i, src + i), wLo, wHi));
  }
  return n;
}

inline __m128i SourceAlpha32(__m128i s) { return _mm_srli_epi32(s, 24); }

template <int M>
void AlphaSse2(uint8_t* dst, const uint8_t* src, int32_t o, int32_t len) {
  const __m128i one = _mm_set1_epi32(1);
  const size_t n = ColourLoop<M>(dst, src, len, [one](__m128i s, size_t) { return _mm_add_epi32(SourceAlpha32(s), one); });
  BlendKernelTableScalar().alpha[2 * M + 1](dst + n, src + n, o, Rest(len, n));
}

// w = o * (a + 1) >> 8; the product fits 16 bits below o = 256, where w is a + 1.
template <int M>
void AlphaOpacitySse2(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t len) {
  const int32_t o = BlendClamp256(opacity);
  const __m128i one = _mm_set1_epi32(1), ov = _mm_set1_epi32(o);
  const size_t n = ColourLoop<M>(dst, src, len, [&](__m128i s, size_t) {
    const __m128i a1 = _mm_add_epi32(SourceAlpha32(s), one);
    return o == 256 ? a1 : _mm_srli_epi32(_mm_mullo_epi16(a1, ov), 8);
  });
  BlendKernelTableScalar().alpha[2 * M](dst + n, src + n, opacity, Rest(len, n));
}

// The rule weight of a mask pixel as a PixMix weight: <= 1 (not drawn) becomes 0.
inline int32_t MixWeight(const uint8_t* mask) {
  const int32_t t = RuleTable[mask[0]];
  return t <= 1 ? 0 : BlendRuleWeight(t);
}

template <int M>
void RuleSse2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t p, int32_t f, int32_t len) {
  const size_t n = ColourLoop<M>(dst, src, len, [mask](__m128i, size_t i) {
    return _mm_set_epi32(MixWeight(mask + i + 12), MixWeight(mask + i + 8), MixWeight(mask + i + 4), MixWeight(mask + i));
  });
  BlendKernelTableScalar().rule[2 * M](dst + n, src + n, mask + n, p, f, Rest(len, n));
}

// The modes whose op the rule variant computes in lanes (the table modes keep the portable loop).
constexpr bool ArithmeticOp(int m) {
  return m == kBlendNormal || m == kBlendAdd || m == kBlendSubtract || m == kBlendMultiply || m == kBlendScreen ||
         m == kBlendLighten || m == kBlendDarken || m == kBlendDifference || m == kBlendExclusion ||
         m == kBlendLinearBurn || m == kBlendLinearLight || m == kBlendPinLight;
}

template <int M>
void Setup(BlendKernelTableRecord* t) {
  if constexpr (BlendOwnFull(M)) t->plain[2 * M + 1] = FullSse2<M>;
  if constexpr (BlendOwnOpacity(M)) t->plain[2 * M] = OpacitySse2<M>;
  if constexpr (BlendOwnAlpha(M)) {
    t->alpha[2 * M + 1] = AlphaSse2<M>;
    t->alpha[2 * M] = AlphaOpacitySse2<M>;
  }
  // With a table mode the portable rule loop, which skips undrawn pixels before any lookup, is
  // as fast as gathering every pixel's values.
  if constexpr (ArithmeticOp(M)) {
    t->rule[2 * M] = RuleSse2<M>;
    if constexpr (M != kBlendNormal) t->rule[2 * M + 1] = RuleSse2<M>;
  }
}

}  // namespace

void BlendKernelSetupSse2(BlendKernelTableRecord* t) {
  [t]<int... M>(std::integer_sequence<int, M...>) { (Setup<M>(t), ...); }(std::make_integer_sequence<int, kBlendModeCount>{});
}

#else

void BlendKernelSetupSse2(BlendKernelTableRecord*) {}

#endif
