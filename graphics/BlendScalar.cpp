// The portable row kernels: six variants for each of the nineteen modes.
//
// Each kernel is one template over the mode, so the per-channel operation (a table lookup, or the
// source byte for Normal) is inlined into the row loop. The members that are pixel primitives
// forward to the live PixelOpTable, so the set installed at start-up does their work; the rest are
// row loops of their own. Every kernel ignores a trailing partial pixel and a length <= 0.
#include "graphics/Blend.h"
#include "graphics/BlendLocal.h"
#include "graphics/PixelOps.h"

namespace {

// Per-channel op(s, d). For Subtract the index is offset by 255 so that it stays non-negative when
// s < d: s = 0 and d = 255 read entry 0, and s = 255 and d = 0 read entry 510.
template <int M>
inline int32_t Op(int32_t s, int32_t d) {
  if constexpr (M == kBlendNormal) {
    return s;
  } else if constexpr (M == kBlendAdd) {
    return SatAddTable[s + d];
  } else if constexpr (M == kBlendSubtract) {
    return SatSubTable[255 + s - d];
  } else {
    return BlendLut[BlendModeLutIndex[M]][s][d];
  }
}

// Byte count rounded down to whole pixels, and 0 for a length that is zero or negative. For
// example, len 10 gives 8, so the last two bytes are never touched.
inline size_t Bytes(int32_t len) { return len > 0 ? static_cast<size_t>(len) & ~size_t{3} : 0; }
inline uint8_t U8(int32_t v) { return static_cast<uint8_t>(v); }

// d + floor((op - d) * w / 256) for 0 <= w <= 256 (the arithmetic shift floors negatives).
inline int32_t Toward(int32_t d, int32_t op, int32_t w) { return d + (((op - d) * w) >> 8); }

// Ignores its opacity argument. The modes with a pixel primitive pass the whole byte count to it.
// The others run every byte, alpha included, through the mode's table indexed
// [source][destination].
template <int M>
void Full(uint8_t* dst, const uint8_t* src, int32_t, int32_t len) {
  const size_t n = Bytes(len);
  if constexpr (M == kBlendNormal) {
    PixelOpTable.MemCopy(dst, src, n);
  } else if constexpr (M == kBlendAdd) {
    PixelOpTable.PixAdd(dst, src, n);
  } else if constexpr (M == kBlendSubtract) {
    PixelOpTable.PixSubtract(dst, src, n);
  } else if constexpr (M == kBlendMultiply) {
    PixelOpTable.PixMultiply(dst, src, n);
  } else if constexpr (M == kBlendScreen) {
    PixelOpTable.PixScreen(dst, src, n);
  } else if constexpr (M == kBlendLighten) {
    PixelOpTable.PixLighten(dst, src, n);
  } else if constexpr (M == kBlendDarken) {
    PixelOpTable.PixDarken(dst, src, n);
  } else if constexpr (M == kBlendLinearBurn) {
    PixelOpTable.PixLinearBurn(dst, src, n);
  } else if constexpr (M == kBlendLinearLight) {
    PixelOpTable.PixLinearLight(dst, src, n);
  } else {
    const uint8_t(*lut)[256] = BlendLut[BlendModeLutIndex[M]];
    for (size_t i = 0; i < n; ++i) dst[i] = lut[src[i]][dst[i]];
  }
}

// Opacity is clamped to 0..256 first, so a negative value leaves the row unchanged and anything
// above 256 acts as 256. Normal, Add and Screen go to their primitives. Every other mode moves all
// four bytes of each pixel toward op.
template <int M>
void Opacity(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t len) {
  const size_t n = Bytes(len);
  const int32_t o = BlendClamp256(opacity);
  if constexpr (M == kBlendNormal) {
    PixelOpTable.PixLerp(dst, src, n, o);
  } else if constexpr (M == kBlendAdd) {
    PixelOpTable.PixAddOpacity(dst, src, o, n);
  } else if constexpr (M == kBlendScreen) {
    PixelOpTable.PixScreenOpacity(dst, src, o, n);
  } else if constexpr (M == kBlendDifference) {
    // Truncated toward zero through MulTable16 instead of floored.
    const int16_t* row = MulTable16[o];
    // op - d + 255 lies in 0..510 and selects the scaled difference from the opacity's row. For
    // example, d = 200 and op = 10 read entry 65.
    for (size_t i = 0; i < n; ++i) dst[i] = U8(dst[i] + row[Op<M>(src[i], dst[i]) - dst[i] + 255]);
  } else {
    // Example with d = 100, op = 50 and o = 128: (-50 * 128) >> 8 = -25, so the byte becomes 75.
    for (size_t i = 0; i < n; ++i) dst[i] = U8(Toward(dst[i], Op<M>(src[i], dst[i]), o));
  }
}

// Blue, green and red of each pixel toward op by weight(source alpha).
template <int M, typename W>
inline void ColourLoop(uint8_t* dst, const uint8_t* src, size_t n, W weight) {
  // The weight comes from the source's fourth byte of each pixel. Only the first three bytes
  // change, so the destination's alpha is kept.
  for (size_t i = 0; i < n; i += 4) {
    const int32_t w = weight(src[i + 3]);
    for (size_t c = i; c < i + 3; ++c) dst[c] = U8(Toward(dst[c], Op<M>(src[c], dst[c]), w));
  }
}

// Weight a + 1 runs from 1 to 256. Source alpha 255 therefore writes op exactly. Add passes its
// opacity argument on to PixAddAlpha even though this is the full-opacity variant.
template <int M>
void Alpha(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t len) {
  const size_t n = Bytes(len);
  if constexpr (M == kBlendNormal) {
    PixelOpTable.PixBlendAlpha(dst, src, n);
  } else if constexpr (M == kBlendAdd) {
    PixelOpTable.PixAddAlpha(dst, src, opacity, n);
  } else {
    ColourLoop<M>(dst, src, n, [](int32_t a) { return a + 1; });
  }
}

// Opacity scales the alpha weight. For example, o = 128 with a = 255 gives (128 * 256) >> 8 = 128,
// which is half way to op.
template <int M>
void AlphaOpacity(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t len) {
  const size_t n = Bytes(len);
  const int32_t o = BlendClamp256(opacity);
  if constexpr (M == kBlendNormal) {
    PixelOpTable.PixBlendAlphaOpacity(dst, src, o, n);
  } else if constexpr (M == kBlendAdd) {
    PixelOpTable.PixAddAlphaOpacity(dst, src, o, n);
  } else {
    ColourLoop<M>(dst, src, n, [o](int32_t a) { return (o * (a + 1)) >> 8; });
  }
}

// Progress and softness are unused here; the mask's first byte of each pixel picks the weight from
// RuleTable, capped at 256. A weight of 0 or 1 skips the pixel entirely, which also leaves its
// alpha as it was.
template <int M>
void Rule(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t, int32_t, int32_t len) {
  const size_t n = Bytes(len);
  for (size_t i = 0; i < n; i += 4) {
    const int32_t t = BlendRuleWeight(RuleTable[mask[i]]);
    if (t <= 1) continue;
    for (size_t c = i; c < i + 3; ++c) dst[c] = U8(Toward(dst[c], Op<M>(src[c], dst[c]), t));
  }
}

// Mode 0 at full opacity: the primitive, which pulls the colour from the far end (see PixelOps).
void BlendNormalRuleFull(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t p, int32_t s,
                         int32_t len) {
  PixelOpTable.PixBlendAlphaTable(dst, src, mask, p, s, Bytes(len));
}

// Weight t * (a + 1) (Normal: t * a) out of 65536.
template <int M>
void RuleAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t, int32_t, int32_t len) {
  // The weight reaches at most 256 * 256 = 65536, so the shift by 16 turns t = 256 with a = 255
  // (non-Normal) into op exactly. For Normal the weight t * a is 0 at alpha 0, which leaves the
  // pixel unchanged.
  const size_t n = Bytes(len);
  for (size_t i = 0; i < n; i += 4) {
    const int32_t t = BlendRuleWeight(RuleTable[mask[i]]);
    if (t <= 1) continue;
    const int32_t w = M == kBlendNormal ? t * src[i + 3] : t * (src[i + 3] + 1);
    for (size_t c = i; c < i + 3; ++c) dst[c] = U8(dst[c] + (((Op<M>(src[c], dst[c]) - dst[c]) * w) >> 16));
  }
}

}  // namespace

// Named kernels Blend<Mode><Variant>, so profiles and debuggers show which one runs.
#define VT_BLEND_KERNELS(Name, M)                                                                  \
  void Blend##Name##Full(uint8_t* d, const uint8_t* s, int32_t o, int32_t n) { Full<M>(d, s, o, n); } \
  void Blend##Name##Opacity(uint8_t* d, const uint8_t* s, int32_t o, int32_t n) {                  \
    Opacity<M>(d, s, o, n);                                                                        \
  }                                                                                                \
  void Blend##Name##Alpha(uint8_t* d, const uint8_t* s, int32_t o, int32_t n) { Alpha<M>(d, s, o, n); } \
  void Blend##Name##AlphaOpacity(uint8_t* d, const uint8_t* s, int32_t o, int32_t n) {             \
    AlphaOpacity<M>(d, s, o, n);                                                                   \
  }                                                                                                \
  void Blend##Name##Rule(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t p, int32_t f,     \
                         int32_t n) {                                                              \
    Rule<M>(d, s, m, p, f, n);                                                                     \
  }                                                                                                \
  void Blend##Name##RuleAlpha(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t p, int32_t f, \
                              int32_t n) {                                                         \
    RuleAlpha<M>(d, s, m, p, f, n);                                                                \
  }

// The number given with each mode is its index M. The table slots 2 * M and 2 * M + 1 depend on
// it, so it has to match the kBlend constants.
#define VT_BLEND_MODES(X)                                                                          \
  X(Normal, 0) X(Add, 1) X(Subtract, 2) X(Multiply, 3) X(Divide, 4) X(Screen, 5) X(Lighten, 6)      \
  X(Darken, 7) X(Difference, 8) X(Exclusion, 9) X(Overlay, 10) X(ColorDodge, 11) X(ColorBurn, 12)   \
  X(LinearBurn, 13) X(HardLight, 14) X(SoftLight, 15) X(VividLight, 16) X(LinearLight, 17)          \
  X(PinLight, 18)

// Expands to six externally visible kernels for each of the nineteen modes, 114 functions in all.
VT_BLEND_MODES(VT_BLEND_KERNELS)

void BlendKernelSetupScalar(BlendKernelTableRecord* t) {
  *t = BlendKernelTableRecord{};
// In each group the even slot takes the opacity-weighted variant and the odd slot the full-opacity
// one. Both rule slots share Rule, which ignores opacity. Only the even ruleAlpha slot is filled;
// the odd one keeps the value-initialised state set just above.
#define VT_BLEND_FILL(Name, M)                          \
  t->plain[2 * M] = Blend##Name##Opacity;               \
  t->plain[2 * M + 1] = Blend##Name##Full;              \
  t->alpha[2 * M] = Blend##Name##AlphaOpacity;          \
  t->alpha[2 * M + 1] = Blend##Name##Alpha;             \
  t->rule[2 * M] = Blend##Name##Rule;                   \
  t->rule[2 * M + 1] = Blend##Name##Rule;               \
  t->ruleAlpha[2 * M] = Blend##Name##RuleAlpha;
  // The Normal full-opacity rule slot filled here is overwritten right after with the
  // PixBlendAlphaTable primitive. That assignment must stay after this expansion, or it would be
  // lost.
  VT_BLEND_MODES(VT_BLEND_FILL)
#undef VT_BLEND_FILL
  t->rule[1] = BlendNormalRuleFull;
}
