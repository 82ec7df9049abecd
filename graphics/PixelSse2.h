// SSE2 building blocks shared by the SSE2 pixel primitives and the SSE2 blend kernels. Include
// only from files built for SSE2 (the *Sse2.cpp files): it carries intrinsics.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace pixel_sse2 {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// (d * (256 - w) + s * w) >> 8 in 16-bit lanes: the same rounding as the portable mix.
inline __m128i Mix16(__m128i d, __m128i s, __m128i w) {
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), w);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inv), _mm_mullo_epi16(s, w)), 8);
}

// Mix of 16 bytes with weights for the low two and high two pixels.
inline __m128i Mix8(__m128i d, __m128i s, __m128i wLo, __m128i wHi) {
  return _mm_packus_epi16(Mix16(Lo16(d), Lo16(s), wLo), Mix16(Hi16(d), Hi16(s), wHi));
}

}  // namespace pixel_sse2
