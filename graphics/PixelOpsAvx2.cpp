// The AVX2 primitive set: 256-bit versions of the hottest slots (Normal with alpha and the lerp),
// over the SSE2 set. Same arithmetic as PixMix in unsigned 16-bit lanes (see PixelOpsLocal.h).
#include "graphics/PixelOpsLocal.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace {

inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// (d * (256 - w) + s * w) >> 8 per byte of 32, with w per 16-bit lane of each unpacked half.
inline __m256i Mix(__m256i d, __m256i s, __m256i wLo, __m256i wHi) {
  const __m256i z = _mm256_setzero_si256(), k = _mm256_set1_epi16(256);
  auto half = [&](__m256i d16, __m256i s16, __m256i w) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(k, w)), _mm256_mullo_epi16(s16, w)), 8);
  };
  return _mm256_packus_epi16(half(_mm256_unpacklo_epi8(d, z), _mm256_unpacklo_epi8(s, z), wLo),
                             half(_mm256_unpackhi_epi8(d, z), _mm256_unpackhi_epi8(s, z), wHi));
}

// All four bytes toward the source by (alpha + 1) / 256. The 32-bit weight of each pixel is
// doubled into both 16-bit halves, then unpacked exactly like the pixel bytes.
void PixBlendAlphaAvx2(uint8_t* dst, const uint8_t* src, size_t n) {
  const __m256i one = _mm256_set1_epi32(1);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i s = Load(src + i), d = Load(dst + i);
    const __m256i w = _mm256_add_epi32(_mm256_srli_epi32(s, 24), one);
    const __m256i w2 = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    Store(dst + i, Mix(d, s, _mm256_unpacklo_epi32(w2, w2), _mm256_unpackhi_epi32(w2, w2)));
  }
  PixBlendAlphaPlain(dst + i, src + i, n - i);
}

size_t LerpLoop(uint8_t* out, const uint8_t* s1, const uint8_t* s2, int32_t a, size_t n) {
  a = PixWeightClamp(a);
  size_t i = 0;
  if (a == 128) {
    const __m256i low7 = _mm256_set1_epi8(0x7F);
    for (; i + 32 <= n; i += 32) {
      const __m256i h1 = _mm256_and_si256(_mm256_srli_epi16(Load(s1 + i), 1), low7);
      const __m256i h2 = _mm256_and_si256(_mm256_srli_epi16(Load(s2 + i), 1), low7);
      Store(out + i, _mm256_add_epi8(h1, h2));
    }
    return i;
  }
  const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(a));
  for (; i + 32 <= n; i += 32) Store(out + i, Mix(Load(s1 + i), Load(s2 + i), w, w));
  return i;
}

void PixLerpAvx2(uint8_t* dst, const uint8_t* src, size_t n, int32_t a) {
  size_t i = LerpLoop(dst, dst, src, a, n);
  PixLerpPlain(dst + i, src + i, n - i, a);
}

void PixLerp3Avx2(uint8_t* out, const uint8_t* s1, const uint8_t* s2, int32_t a, size_t n) {
  size_t i = LerpLoop(out, s1, s2, a, n);
  PixLerp3Plain(out + i, s1 + i, s2 + i, a, n - i);
}

}  // namespace

void PixelOpsSetupAvx2(PixelOpTableRecord* t) {
  t->PixBlendAlpha = PixBlendAlphaAvx2;
  t->PixLerp = PixLerpAvx2;
  t->PixLerp3 = PixLerp3Avx2;
}

#else

void PixelOpsSetupAvx2(PixelOpTableRecord*) {}

#endif
