// Blend tables, kernel selection, the rule table builder and the saturation row function.
//
// Every per-channel operation of the nineteen modes is precomputed here into 256 x 256 tables
// (BlendLut) once at start-up, so no kernel divides or takes a square root while drawing. The
// multiplication tables (MulTable16, MulDiv255Table16, MulDiv255Table) come first: Screen, Overlay
// and HardLight are read out of MulDiv255Table16. BlendKernelTable is resolved from the portable
// kernels and, when a vector primitive set is installed, the vector kernels of that set (and of
// the sets below it) over them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "graphics/Blend.h"
#include "graphics/BlendLocal.h"
#include "graphics/PixelOps.h"

int16_t MulTable16[257][512];
int16_t MulDiv255Table16[257][512];
uint8_t MulDiv255Table[256][256];
uint8_t SatAddTable[511];
uint8_t SatSubTable[511];
alignas(64) uint8_t BlendLut[kBlendLutCount][256][256];  // the AVX2 kernels read aligned words
uint16_t RecipTable16[256][256];
int32_t RuleTable[256];
BlendKernelTableRecord BlendKernelTable;
int32_t SaturationLevel = 128;

namespace {

std::once_flag MulTablesOnce;
std::once_flag TablesOnce;

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Building the tables divides 65536 times per table, mostly by a divisor that stays the same for a
// whole row: a multiplication by a rounded-up reciprocal (one per divisor 1..510) gives the same
// quotient several times faster. For |n| < 2^20 and m < 2^12, n * ceil(2^40 / m) / 2^40 stays below
// the next multiple of 1/m, so it truncates to n / m exactly; the sign is C++'s (toward zero).
constexpr int32_t kDivisorMax = 510;
uint64_t DivisorMagic[kDivisorMax + 1];

void DivisorMagicInit() {
  for (int32_t m = 1; m <= kDivisorMax; ++m)
    DivisorMagic[m] =
        ((uint64_t{1} << 40) + static_cast<uint64_t>(m) - 1) / static_cast<uint64_t>(m);
}

// n / m as C++ divides, for 1 <= m <= 510 and |n| < 2^20.
int32_t Div(int32_t n, int32_t m) {
  const uint64_t magnitude = static_cast<uint64_t>(n < 0 ? -n : n);
  const int32_t q = static_cast<int32_t>((magnitude * DivisorMagic[m]) >> 40);
  return n < 0 ? -q : q;
}

// sqrt(256 - d) for d = 0..255, the soft light's curve (each entry as std::sqrt gives it).
double SoftLightRoot[256];

// v * k / 255 with k a signed difference (k = j - 255), read from MulDiv255Table16.
int32_t MulDiv255(int32_t v, int32_t k) { return MulDiv255Table16[v][255 + k]; }

// The engine's own soft light: the destination is pushed up or down by (s - 128) scaled by a
// curve of sqrt(256 - d), with an extra shaping term for dark destinations under light sources.
int32_t SoftLight(int32_t s, int32_t d) {
  const double c = 16384.0;
  const double root = SoftLightRoot[d];
  int32_t v;
  if (s < 128) {
    const int32_t t = static_cast<int32_t>(c - root);
    v = d + (((s - 128) * t) >> 15);
  } else if (d <= 32) {
    const int32_t t = static_cast<int32_t>(c - root * (768 - 8 * d));
    v = d + (((s - 128) * t) >> 15);
  } else {
    const int32_t t = static_cast<int32_t>(c - root);
    v = d + (((s - 128) * t) >> 16);
  }
  return Clamp255(v);
}

int32_t VividLight(int32_t s, int32_t d) {
  if (s == 0) return 0;
  if (s == 255) return 255;
  if (s <= 127) return std::max(Div(255 * (2 * s + d - 255), 2 * s), 0);
  return std::min(Div(255 * d, 510 - 2 * s), 255);
}

// The value of a mode with its own table, straight from the formulas.
inline __attribute__((always_inline)) int32_t LutValue(int lut, int32_t s, int32_t d) {
  switch (lut) {
    case kLutMultiply: return s * d / 255;
    case kLutDivide: return d == 0 ? (s == 0 ? 0 : 255) : std::min(Div(s * 255, d), 255);
    case kLutScreen: return s + d - MulDiv255(d, s);
    case kLutDifference: return std::abs(s - d);
    case kLutExclusion: return s + d - 2 * (s * d / 255);
    case kLutColorDodge: return std::min(Div(d * 256, 256 - s), 255);
    case kLutColorBurn: return std::max(255 - Div((255 - d) * 256, s + 1), 0);
    case kLutHardLight:  // the byte kept is the low 8 bits of the sum
      if (s < 128) return MulDiv255(d, 2 * s) & 0xFF;
      if (s == 128) return d;
      return (MulDiv255(d, 512 - 2 * s) + 2 * s - 257) & 0xFF;
    case kLutSoftLight: return SoftLight(s, d);
    case kLutVividLight: return VividLight(s, d);
    case kLutLinearLight: return Clamp255(2 * s + d - 256);
    case kLutLinearBurn: return Clamp255(s + d - 255);
    case kLutOverlay:
      if (d < 128) return MulDiv255(s, 2 * d) & 0xFF;
      if (d == 128) return s;
      return (MulDiv255(s, 512 - 2 * d) + 2 * d - 257) & 0xFF;
    case kLutPinLight: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    case kLutLighten: return std::max(s, d);
    case kLutDarken: return std::min(s, d);
    default: return s;
  }
}

// One mode's table: the mode is a constant here, so the formula is chosen once, not per entry.
template <int kLut>
void LutFill() {
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) BlendLut[kLut][s][d] = static_cast<uint8_t>(LutValue(kLut, s, d));
}

template <int... kLuts>
void LutFillAll(std::integer_sequence<int, kLuts...>) {
  (LutFill<kLuts>(), ...);
}

void BuildTables() {
  BlendMulTablesInit();
  DivisorMagicInit();
  for (int d = 0; d < 256; ++d) SoftLightRoot[d] = std::sqrt(static_cast<double>(256 - d));
  for (int i = 0; i < 511; ++i) {
    SatAddTable[i] = static_cast<uint8_t>(std::min(i, 255));
    SatSubTable[i] = static_cast<uint8_t>(std::max(i - 255, 0));
  }
  for (int d = 0; d < 256; ++d)
    for (int k = 0; k < 256; ++k)
      RecipTable16[d][k] = static_cast<uint16_t>(d == 0 ? 0 : Div(k * 256, d));
  LutFillAll(std::make_integer_sequence<int, kBlendLutCount>{});
  for (int i = 0; i < 256; ++i) RuleTable[i] = 256;
}

}  // namespace

void BlendMulTablesInit() {
  std::call_once(MulTablesOnce, [] {
    for (int v = 0; v <= 256; ++v) {
      for (int j = 0; j < 512; ++j) {
        // C++ division truncates toward zero, as these tables want.
        MulTable16[v][j] = static_cast<int16_t>(v * (j - 255) / 256);
        MulDiv255Table16[v][j] = static_cast<int16_t>(v * (j - 255) / 255);
      }
    }
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) MulDiv255Table[a][b] = static_cast<uint8_t>(a * b / 255);
  });
}

void BlendTablesInit() {
  std::call_once(TablesOnce, BuildTables);
  // The forwarding kernels call the primitive table: never leave it empty.
  if (PixelOpTable.MemCopy == nullptr) PixelOpsInstall(kPixelOpIsaPlain);
  BlendKernelTableRecord t;
  BlendKernelSetupScalar(&t);
  if (PixelOpsIsa >= kPixelOpIsaSse2) BlendKernelSetupSse2(&t);
  if (PixelOpsIsa >= kPixelOpIsaAvx2) BlendKernelSetupAvx2(&t);
  BlendKernelTable = t;
  BlendBandsRegister();
}

const BlendKernelTableRecord& BlendKernelTableScalar() {
  static const BlendKernelTableRecord table = [] {
    BlendKernelTableRecord t;
    BlendKernelSetupScalar(&t);
    return t;
  }();
  return table;
}

uint8_t BlendOp(int mode, uint8_t s, uint8_t d) {
  if (mode < 0 || mode >= kBlendModeCount || mode == kBlendNormal) return s;
  if (mode == kBlendAdd) return SatAddTable[s + d];
  if (mode == kBlendSubtract) return SatSubTable[255 + s - d];
  return BlendLut[BlendModeLutIndex[mode]][s][d];
}

bool BlendKernelChoose(BlendGroup group, int64_t mode, int64_t opacity, BlendKernelChoice* out) {
  *out = BlendKernelChoice{};
  if (opacity <= 0) return false;
  if (mode < 0 || mode >= kBlendModeCount) mode = kBlendNormal;
  if (opacity > 256) opacity = 256;
  const int slot = static_cast<int>(2 * mode + (opacity >> 8));
  out->opacity = static_cast<int32_t>(opacity);
  switch (group) {
    case kBlendGroupPlain: out->row = BlendKernelTable.plain[slot]; break;
    case kBlendGroupAlpha: out->row = BlendKernelTable.alpha[slot]; break;
    case kBlendGroupRule: out->rule = BlendKernelTable.rule[slot]; break;
    case kBlendGroupRuleAlpha: out->rule = BlendKernelTable.ruleAlpha[2 * mode]; break;
    default: return false;
  }
  return out->row != nullptr || out->rule != nullptr;
}

// Hard edge: a grey level is drawn fully once the progress has passed it (levels from 256 - p
// up). Soft: a ramp of slope s / 2 per level, centred by the progress, capped at 256. Computed
// in 64 bits so no progress or softness can overflow; the lower end is unbounded in meaning
// (<= 1 = not drawn) and kept within 32 bits.
void RuleTableBuild(int64_t progress, int64_t softness) {
  constexpr int64_t kLimit = int64_t{1} << 24;
  const int64_t p = std::clamp(progress, -kLimit, kLimit), s = std::clamp(softness, -kLimit, kLimit);
  for (int64_t i = 0; i < 256; ++i) {
    int64_t t;
    if (s == 256) {
      t = i >= 256 - p ? 256 : 0;
    } else {
      t = std::min<int64_t>(((i * s) >> 1) + (s >> 1) * p - 128 * s + p, 255) + 1;
      t = std::max<int64_t>(t, INT32_MIN);  // unbounded in meaning below 1
    }
    RuleTable[i] = static_cast<int32_t>(t);
  }
}

// Saturation by moving each colour away from (or toward) the pixel's grey g = (B + G + R) / 3.
// Raising it cuts the factor, channel by channel in the order blue, green, red, so that no
// channel leaves 0..255.
void PixelRowSaturation(uint8_t* row, int32_t len) {
  const int32_t level = std::clamp(SaturationLevel, 0, 256);
  if (row == nullptr || len <= 0 || level == 128) return;
  for (int32_t i = 0; i + 4 <= len; i += 4) {
    uint8_t* p = row + i;
    const int32_t g = (p[0] + p[1] + p[2]) / 3;
    if (level < 128) {
      const int32_t k = 128 - level;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] + (((g - p[c]) * k) >> 7));
      continue;
    }
    int32_t k = level - 128;
    for (int c = 0; c < 3; ++c) {
      const int32_t v = p[c] + (((p[c] - g) * k) >> 7);
      if (v > 255) k = std::min(k, (255 - p[c]) * 128 / (p[c] - g));
      if (v < 0) k = std::min(k, p[c] * 128 / (g - p[c]));
    }
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] + (((p[c] - g) * k) >> 7));
  }
}
