// The AVX2 row kernels: the own row loops of the SSE2 set at eight pixels per step, over it.
//
// The arithmetic modes compute op(s, d) in 256-bit lanes exactly as the SSE2 set does. The
// table modes fetch their values with the gather instruction: a byte d of the destination and
// the byte s of the source at the same place, interleaved into one 16-bit lane, form the index
// s * 256 + d of the mode's BlendLut table, so the lookups need no scalar index arithmetic at all
// (see Gather). The weighting is PixMix's form in unsigned 16-bit lanes, (d * (256 - w) + op * w)
// >> 8, and the rule weights are gathered from RuleTable the same way. The last n mod 32 bytes go
// to the portable kernel, so every result equals it byte for byte.
#include "graphics/BlendLocal.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstdint>
#include <utility>

namespace {

inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m256i Lo16(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline __m256i Hi16(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
inline __m256i Set16(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }

// a / 255 truncated for 0 <= a <= 65025: (a + 1 + (a >> 8)) >> 8.
inline __m256i Div255(__m256i a) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a, Set16(1)), _mm256_srli_epi16(a, 8)), 8);
}

// A per-lane 16-bit operation applied to both halves of 32 bytes. The unpacks and the pack work
// within each 128-bit lane alike, so the bytes come back in their places.
template <typename F>
inline __m256i Halves(__m256i d, __m256i s, F f) {
  return _mm256_packus_epi16(f(Lo16(d), Lo16(s)), f(Hi16(d), Hi16(s)));
}

// Overlay's formula with x the byte that is scaled and y the byte that picks the branch (Overlay:
// x = s, y = d; Hard Light: x = d, y = s), as in the SSE2 set.
inline __m256i Light16(__m256i x, __m256i y) {
  const __m256i twice = _mm256_slli_epi16(y, 1);
  const __m256i low = _mm256_cmpgt_epi16(Set16(128), y);
  const __m256i v = Div255(_mm256_mullo_epi16(x, _mm256_blendv_epi8(_mm256_sub_epi16(Set16(512), twice), twice, low)));
  const __m256i r = _mm256_add_epi16(v, _mm256_andnot_si256(low, _mm256_sub_epi16(twice, Set16(257))));
  return _mm256_blendv_epi8(r, x, _mm256_cmpeq_epi16(y, Set16(128)));
}

// The table bytes at eight indices, each in the low byte of its 32-bit lane (the lane's other
// bytes are its neighbours in the table). The gather reads the aligned 32-bit word that holds the
// byte and a shift by 8 * (index mod 4) brings it down: an unaligned read at the index would
// straddle two cache lines whenever index mod 64 > 60, which makes a gather several times slower
// (light and dark pixels, d near 255, hit this all the time). The words lie within the table,
// which BlendTables aligns.
inline __m256i Fetch(const uint8_t (*lut)[256], __m256i index) {
  const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(&lut[0][0]),
                                              _mm256_andnot_si256(_mm256_set1_epi32(3), index), 1);
  return _mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(index, _mm256_set1_epi32(3)), 3));
}

// Table values for 32 bytes. Interleaving d and s gives 16-bit lanes s * 256 + d, the index of
// op(s, d), widened to 32 bits for the gathers. Packing back reverses the unpacks lane by lane.
inline __m256i Gather(const uint8_t (*lut)[256], __m256i d, __m256i s) {
  const __m256i z = _mm256_setzero_si256(), low = _mm256_set1_epi32(0xFF);
  auto fetch = [&](__m256i index) { return _mm256_and_si256(Fetch(lut, index), low); };
  const __m256i lo = _mm256_unpacklo_epi8(d, s), hi = _mm256_unpackhi_epi8(d, s);
  const __m256i a = _mm256_packus_epi32(fetch(_mm256_unpacklo_epi16(lo, z)), fetch(_mm256_unpackhi_epi16(lo, z)));
  const __m256i b = _mm256_packus_epi32(fetch(_mm256_unpacklo_epi16(hi, z)), fetch(_mm256_unpackhi_epi16(hi, z)));
  return _mm256_packus_epi16(a, b);
}

// Table values for the 24 colour bytes of 32 (the alpha bytes come out 0): three gathers
// instead of four. In each 128-bit lane the twelve colour indices c0..c11 (blue, green, red of
// four pixels) are cut out of the two interleaved halves by byte shuffles straight into 32-bit
// lanes, four per gather, and the gathered low bytes are shuffled back to their places.
inline __m256i GatherColour(const uint8_t (*lut)[256], __m256i d, __m256i s) {
  const __m256i lo = _mm256_unpacklo_epi8(d, s), hi = _mm256_unpackhi_epi8(d, s);
  constexpr char Z = -128;  // a shuffle index that gives 0
  // lo holds pixels 0 and 1 (16-bit lanes 0..7), hi pixels 2 and 3; colour lanes 0-2 and 4-6.
  const __m256i c0 = _mm256_shuffle_epi8(lo, _mm256_setr_epi8(0, 1, Z, Z, 2, 3, Z, Z, 4, 5, Z, Z, 8, 9, Z, Z,  //
                                                              0, 1, Z, Z, 2, 3, Z, Z, 4, 5, Z, Z, 8, 9, Z, Z));
  const __m256i c1 = _mm256_or_si256(
      _mm256_shuffle_epi8(lo, _mm256_setr_epi8(10, 11, Z, Z, 12, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z,  //
                                               10, 11, Z, Z, 12, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z)),
      _mm256_shuffle_epi8(hi, _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, Z, Z, 2, 3, Z, Z,  //
                                               Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, Z, Z, 2, 3, Z, Z)));
  const __m256i c2 = _mm256_shuffle_epi8(hi, _mm256_setr_epi8(4, 5, Z, Z, 8, 9, Z, Z, 10, 11, Z, Z, 12, 13, Z, Z,  //
                                                              4, 5, Z, Z, 8, 9, Z, Z, 10, 11, Z, Z, 12, 13, Z, Z));
  const __m256i g0 = Fetch(lut, c0), g1 = Fetch(lut, c1), g2 = Fetch(lut, c2);
  // c0..c3 go to bytes 0, 1, 2, 4; c4..c7 to 5, 6, 8, 9; c8..c11 to 10, 12, 13, 14.
  const __m256i r0 = _mm256_shuffle_epi8(g0, _mm256_setr_epi8(0, 4, 8, Z, 12, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z,  //
                                                              0, 4, 8, Z, 12, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z));
  const __m256i r1 = _mm256_shuffle_epi8(g1, _mm256_setr_epi8(Z, Z, Z, Z, Z, 0, 4, Z, 8, 12, Z, Z, Z, Z, Z, Z,  //
                                                              Z, Z, Z, Z, Z, 0, 4, Z, 8, 12, Z, Z, Z, Z, Z, Z));
  const __m256i r2 = _mm256_shuffle_epi8(g2, _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, Z, 4, 8, 12, Z,  //
                                                              Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, Z, 4, 8, 12, Z));
  return _mm256_or_si256(_mm256_or_si256(r0, r1), r2);
}

// op(s, d) for 32 bytes; with Colour only the colour bytes need to be right.
template <int M, bool Colour = false>
inline __m256i Op(__m256i d, __m256i s) {
  if constexpr (M == kBlendNormal) {
    return s;
  } else if constexpr (M == kBlendAdd) {
    return _mm256_adds_epu8(s, d);
  } else if constexpr (M == kBlendSubtract) {
    return _mm256_subs_epu8(s, d);
  } else if constexpr (M == kBlendMultiply) {
    return Halves(d, s, [](__m256i d16, __m256i s16) { return Div255(_mm256_mullo_epi16(s16, d16)); });
  } else if constexpr (M == kBlendScreen) {
    return Halves(d, s, [](__m256i d16, __m256i s16) {
      return _mm256_sub_epi16(_mm256_add_epi16(s16, d16), Div255(_mm256_mullo_epi16(s16, d16)));
    });
  } else if constexpr (M == kBlendLighten) {
    return _mm256_max_epu8(s, d);
  } else if constexpr (M == kBlendDarken) {
    return _mm256_min_epu8(s, d);
  } else if constexpr (M == kBlendDifference) {
    return _mm256_or_si256(_mm256_subs_epu8(s, d), _mm256_subs_epu8(d, s));
  } else if constexpr (M == kBlendExclusion) {
    return Halves(d, s, [](__m256i d16, __m256i s16) {
      return _mm256_sub_epi16(_mm256_add_epi16(s16, d16), _mm256_slli_epi16(Div255(_mm256_mullo_epi16(s16, d16)), 1));
    });
  } else if constexpr (M == kBlendLinearBurn) {
    return _mm256_subs_epu8(d, _mm256_xor_si256(s, _mm256_set1_epi8(-1)));
  } else if constexpr (M == kBlendLinearLight) {
    return Halves(d, s, [](__m256i d16, __m256i s16) {
      return _mm256_sub_epi16(_mm256_add_epi16(d16, _mm256_slli_epi16(s16, 1)), Set16(256));
    });
  } else if constexpr (M == kBlendPinLight) {
    // s < 128: min(d, 2s); s >= 128: max(d, 2s - 255) (all lanes 0..510, signed compare is safe).
    return Halves(d, s, [](__m256i d16, __m256i s16) {
      const __m256i twice = _mm256_slli_epi16(s16, 1);
      const __m256i low = _mm256_min_epi16(d16, twice);
      const __m256i high = _mm256_max_epi16(d16, _mm256_sub_epi16(twice, Set16(255)));
      return _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi16(s16, Set16(127)));
    });
  } else if constexpr (M == kBlendOverlay) {
    return Halves(d, s, [](__m256i d16, __m256i s16) { return Light16(s16, d16); });
  } else if constexpr (M == kBlendHardLight) {
    return Halves(d, s, [](__m256i d16, __m256i s16) { return Light16(d16, s16); });
  } else {
    if constexpr (Colour) return GatherColour(BlendLut[BlendModeLutIndex[M]], d, s);
    return Gather(BlendLut[BlendModeLutIndex[M]], d, s);
  }
}

inline __m256i Mix16(__m256i d, __m256i s, __m256i w) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(Set16(256), w)), _mm256_mullo_epi16(s, w)), 8);
}

inline __m256i Mix8(__m256i d, __m256i op, __m256i wLo, __m256i wHi) {
  return _mm256_packus_epi16(Mix16(Lo16(d), Lo16(op), wLo), Mix16(Hi16(d), Hi16(op), wHi));
}

// Eight per-pixel weights (32-bit lanes, below 2^16) spread over the colour lanes of each pixel
// as the byte unpacks lay the pixels out; the alpha lanes get 0, which keeps the destination's
// alpha.
inline void SpreadColour(__m256i w32, __m256i* lo, __m256i* hi) {
  const __m256i twice = _mm256_or_si256(w32, _mm256_slli_epi32(w32, 16));
  const __m256i colour = _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
  *lo = _mm256_and_si256(_mm256_unpacklo_epi32(twice, twice), colour);
  *hi = _mm256_and_si256(_mm256_unpackhi_epi32(twice, twice), colour);
}

inline size_t Whole(int32_t len) { return len > 0 ? static_cast<size_t>(len) & ~size_t{31} : 0; }
inline int32_t Rest(int32_t len, size_t done) { return len - static_cast<int32_t>(done); }

template <int M>
void FullAvx2(uint8_t* dst, const uint8_t* src, int32_t o, int32_t len) {
  const size_t n = Whole(len);
  for (size_t i = 0; i < n; i += 32) Store(dst + i, Op<M>(Load(dst + i), Load(src + i)));
  BlendKernelTableScalar().plain[2 * M + 1](dst + n, src + n, o, Rest(len, n));
}

template <int M>
void OpacityAvx2(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t len) {
  const __m256i w = Set16(BlendClamp256(opacity));
  const size_t n = Whole(len);
  for (size_t i = 0; i < n; i += 32) {
    const __m256i d = Load(dst + i), op = Op<M>(d, Load(src + i));
    if constexpr (M == kBlendDifference) {
      // d + trunc(o * (op - d) / 256): the rise and the fall are scaled apart, each truncated.
      const __m256i up = _mm256_subs_epu8(op, d), down = _mm256_subs_epu8(d, op);
      auto half = [w](__m256i d16, __m256i u16, __m256i n16) {
        return _mm256_sub_epi16(_mm256_add_epi16(d16, _mm256_srli_epi16(_mm256_mullo_epi16(u16, w), 8)),
                                _mm256_srli_epi16(_mm256_mullo_epi16(n16, w), 8));
      };
      Store(dst + i, _mm256_packus_epi16(half(Lo16(d), Lo16(up), Lo16(down)), half(Hi16(d), Hi16(up), Hi16(down))));
    } else {
      Store(dst + i, Mix8(d, op, w, w));
    }
  }
  BlendKernelTableScalar().plain[2 * M](dst + n, src + n, opacity, Rest(len, n));
}

// Colour bytes toward op by a per-pixel weight from weight(source, byte offset) as 32-bit lanes.
// Eight pixels of weight 0 are left as they are without computing op (a rule mask is often 0
// over whole areas).
template <int M, typename W>
inline size_t ColourLoop(uint8_t* dst, const uint8_t* src, int32_t len, W weight) {
  const size_t n = Whole(len);
  for (size_t i = 0; i < n; i += 32) {
    const __m256i s = Load(src + i), w = weight(s, i);
    if (_mm256_testz_si256(w, w)) continue;
    const __m256i d = Load(dst + i);
    __m256i wLo, wHi;
    SpreadColour(w, &wLo, &wHi);
    Store(dst + i, Mix8(d, Op<M, true>(d, s), wLo, wHi));
  }
  return n;
}

inline __m256i SourceAlpha32(__m256i s) { return _mm256_srli_epi32(s, 24); }

template <int M>
void AlphaAvx2(uint8_t* dst, const uint8_t* src, int32_t o, int32_t len) {
  const __m256i one = _mm256_set1_epi32(1);
  const size_t n = ColourLoop<M>(dst, src, len, [one](__m256i s, size_t) { return _mm256_add_epi32(SourceAlpha32(s), one); });
  BlendKernelTableScalar().alpha[2 * M + 1](dst + n, src + n, o, Rest(len, n));
}

// w = o * (a + 1) >> 8, the product in 32-bit lanes.
template <int M>
void AlphaOpacityAvx2(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t len) {
  const __m256i one = _mm256_set1_epi32(1), ov = _mm256_set1_epi32(BlendClamp256(opacity));
  const size_t n = ColourLoop<M>(dst, src, len, [&](__m256i s, size_t) {
    return _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(SourceAlpha32(s), one), ov), 8);
  });
  BlendKernelTableScalar().alpha[2 * M](dst + n, src + n, opacity, Rest(len, n));
}

// The rule weights of eight mask pixels (their first bytes index RuleTable) as PixMix weights:
// <= 1 (not drawn) becomes 0, above 256 counts as 256.
inline __m256i RuleWeights(const uint8_t* mask) {
  const __m256i index = _mm256_and_si256(Load(mask), _mm256_set1_epi32(0xFF));
  const __m256i t = _mm256_min_epi32(_mm256_i32gather_epi32(RuleTable, index, 4), _mm256_set1_epi32(256));
  return _mm256_and_si256(t, _mm256_cmpgt_epi32(t, _mm256_set1_epi32(1)));
}

template <int M>
void RuleAvx2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t p, int32_t f, int32_t len) {
  const size_t n = ColourLoop<M>(dst, src, len, [mask](__m256i, size_t i) { return RuleWeights(mask + i); });
  BlendKernelTableScalar().rule[2 * M](dst + n, src + n, mask + n, p, f, Rest(len, n));
}

// d + floor((op - d) * w / 65536) with w = t * (a + 1) (Normal: t * a), up to 65536. The signed
// high half of x * w16, w16 the low 16 bits of w read as signed, is floor(x * (w16) / 65536);
// for w >= 32768 that is w - 65536, so x is added back (also for w = 65536, where w16 is 0).
template <int M>
void RuleAlphaAvx2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t p, int32_t f, int32_t len) {
  const size_t n = Whole(len);
  const __m256i one = _mm256_set1_epi32(M == kBlendNormal ? 0 : 1), low = _mm256_set1_epi32(0xFFFF);
  for (size_t i = 0; i < n; i += 32) {
    const __m256i t = RuleWeights(mask + i);
    if (_mm256_testz_si256(t, t)) continue;
    const __m256i s = Load(src + i), d = Load(dst + i);
    const __m256i w = _mm256_mullo_epi32(t, _mm256_add_epi32(SourceAlpha32(s), one));
    __m256i wLo, wHi, fLo, fHi;
    SpreadColour(_mm256_and_si256(w, low), &wLo, &wHi);
    SpreadColour(_mm256_and_si256(_mm256_cmpgt_epi32(w, _mm256_set1_epi32(32767)), low), &fLo, &fHi);
    const __m256i op = Op<M, true>(d, s);
    auto half = [](__m256i d16, __m256i op16, __m256i w16, __m256i f16) {
      const __m256i x = _mm256_sub_epi16(op16, d16);
      return _mm256_add_epi16(d16, _mm256_add_epi16(_mm256_mulhi_epi16(x, w16), _mm256_and_si256(f16, x)));
    };
    Store(dst + i, _mm256_packus_epi16(half(Lo16(d), Lo16(op), wLo, fLo), half(Hi16(d), Hi16(op), wHi, fHi)));
  }
  BlendKernelTableScalar().ruleAlpha[2 * M](dst + n, src + n, mask + n, p, f, Rest(len, n));
}

template <int M>
void Setup(BlendKernelTableRecord* t) {
  if constexpr (BlendOwnFull(M)) t->plain[2 * M + 1] = FullAvx2<M>;
  if constexpr (BlendOwnOpacity(M)) t->plain[2 * M] = OpacityAvx2<M>;
  if constexpr (BlendOwnAlpha(M)) {
    t->alpha[2 * M + 1] = AlphaAvx2<M>;
    t->alpha[2 * M] = AlphaOpacityAvx2<M>;
  }
  t->rule[2 * M] = RuleAvx2<M>;
  if constexpr (M != kBlendNormal) t->rule[2 * M + 1] = RuleAvx2<M>;
  t->ruleAlpha[2 * M] = RuleAlphaAvx2<M>;
}

}  // namespace

void BlendKernelSetupAvx2(BlendKernelTableRecord* t) {
  [t]<int... M>(std::integer_sequence<int, M...>) { (Setup<M>(t), ...); }(std::make_integer_sequence<int, kBlendModeCount>{});
}

#else

void BlendKernelSetupAvx2(BlendKernelTableRecord*) {}

#endif
