// Blend modes, their lookup tables and the row kernels of the CPU compositor.
//
// A layer is drawn onto its parent's buffer one row at a time by a row kernel picked from
// BlendKernelTable by the layer's blend mode, opacity, whether it has per-pixel alpha and whether
// a rule mask is in force. Every per-channel operation except Normal is one table lookup at
// [s][d] (s = the layer's byte, d = the destination byte); no division or floating point runs
// while drawing. The kernels write the destination in place.
//
// Kernel variants (w is the weight, all shifts arithmetic so negative products round down):
//   Full          all four bytes        d = op(s, d)
//   Opacity       all four bytes        d = d + (((op - d) * opacity) >> 8)
//   Alpha         blue, green, red      w = a + 1;                 d = d + (((op - d) * w) >> 8)
//   AlphaOpacity  blue, green, red      w = (opacity * (a + 1)) >> 8; as Alpha
//   Rule          blue, green, red      t = RuleTable[mask blue]; skip t <= 1; as Alpha with t
//   RuleAlpha     blue, green, red      w = t * (a + 1) (mode 0: t * a); d += ((op - d) * w) >> 16
// The busiest members forward to the pixel primitives (core/PixelOps.h), so the tuned set does
// the work with the primitive's rounding: Multiply Full is d * (s + 1) >> 8, and the Normal
// Alpha member also blends the alpha byte.
//
// Tables: built once by BlendMulTablesInit and BlendTablesInit (start-up), read-only afterwards,
// shared by all threads without a lock. RuleTable is the exception: the compositor rewrites it
// (RuleTableBuild) before it hands out the bands of a masked layer and leaves it alone until all
// bands are done.
#pragma once

#include <cstddef>
#include <cstdint>

enum BlendMode : int8_t {
  kBlendNormal = 0,
  kBlendAdd = 1,
  kBlendSubtract = 2,
  kBlendMultiply = 3,
  kBlendDivide = 4,
  kBlendScreen = 5,
  kBlendLighten = 6,
  kBlendDarken = 7,
  kBlendDifference = 8,
  kBlendExclusion = 9,
  kBlendOverlay = 10,
  kBlendColorDodge = 11,
  kBlendColorBurn = 12,
  kBlendLinearBurn = 13,
  kBlendHardLight = 14,
  kBlendSoftLight = 15,
  kBlendVividLight = 16,
  kBlendLinearLight = 17,
  kBlendPinLight = 18,
};
constexpr int kBlendModeCount = 19;

// Index of each mode's table inside BlendLut (-1: Normal, Add and Subtract have none).
enum BlendLutIndex : int8_t {
  kLutMultiply = 0,
  kLutDivide,
  kLutScreen,
  kLutDifference,
  kLutExclusion,
  kLutColorDodge,
  kLutColorBurn,
  kLutHardLight,
  kLutSoftLight,
  kLutVividLight,
  kLutLinearLight,
  kLutLinearBurn,
  kLutOverlay,
  kLutPinLight,
  kLutLighten,
  kLutDarken,
  kBlendLutCount
};
inline constexpr int8_t BlendModeLutIndex[kBlendModeCount] = {
    -1,           -1,            -1,             kLutMultiply,  kLutDivide,    kLutScreen,      kLutLighten,
    kLutDarken,   kLutDifference, kLutExclusion, kLutOverlay,   kLutColorDodge, kLutColorBurn,  kLutLinearBurn,
    kLutHardLight, kLutSoftLight, kLutVividLight, kLutLinearLight, kLutPinLight,
};

// --- tables ------------------------------------------------------------------------------------
// Signed 16-bit entries are kept in int16_t: the columns are signed differences.
extern int16_t MulTable16[257][512];        // [v][j] = v * (j - 255) / 256, toward zero
extern int16_t MulDiv255Table16[257][512];  // [v][j] = v * (j - 255) / 255, toward zero
extern uint8_t MulDiv255Table[256][256];    // [a][b] = a * b / 255
extern uint8_t SatAddTable[511];            // [i] = min(i, 255)
extern uint8_t SatSubTable[511];            // [i] = max(i - 255, 0), read at 255 + s - d
extern uint8_t BlendLut[kBlendLutCount][256][256];  // [s][d] = op(s, d)
extern uint16_t RecipTable16[256][256];     // [d][k] = k * 256 / d; row 0 all 0
extern int32_t RuleTable[256];              // weight per mask grey level; <= 1 = not drawn

// Builds MulTable16, MulDiv255Table16 and MulDiv255Table (once; later calls return at once).
void BlendMulTablesInit();
// Builds the remaining tables (after BlendMulTablesInit, which it calls if needed) and resolves
// BlendKernelTable for the installed primitive set. Once; a later call only re-resolves the
// kernels (tests switch sets through PixelOpsInstall, then call it again).
void BlendTablesInit();

// The value of one mode at (s, d), from its table. Mode outside 0..18 counts as Normal.
uint8_t BlendOp(int mode, uint8_t s, uint8_t d);

// --- kernels -----------------------------------------------------------------------------------
// Groups A and B: (destination row, source row, opacity 0..256, length in bytes).
using BlendRowKernel = void (*)(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t len);
// Groups C and D: (destination row, source row, mask row, rule progress, rule softness, length in
// bytes). Progress and softness are passed along unread: the weight comes from RuleTable.
using BlendRuleKernel = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                                 int32_t progress, int32_t softness, int32_t len);

enum BlendGroup : uint8_t {
  kBlendGroupPlain = 0,      // A: no per-pixel alpha, no rule
  kBlendGroupAlpha = 1,      // B: per-pixel alpha
  kBlendGroupRule = 2,       // C: rule mask
  kBlendGroupRuleAlpha = 3,  // D: rule mask and per-pixel alpha
};
constexpr int kBlendKernelSlots = 40;  // slot = 2 * mode + (opacity >> 8); 38, 39 empty

struct BlendKernelTableRecord {
  BlendRowKernel plain[kBlendKernelSlots];      // A: even Opacity, odd Full
  BlendRowKernel alpha[kBlendKernelSlots];      // B: even AlphaOpacity, odd Alpha
  BlendRuleKernel rule[kBlendKernelSlots];      // C: Rule (mode 0 odd: BlendNormalRuleFull)
  BlendRuleKernel ruleAlpha[kBlendKernelSlots]; // D: even RuleAlpha, odd empty
};
extern BlendKernelTableRecord BlendKernelTable;

// The kernel to draw with, after sanitising what a script may have stored: a mode outside 0..18
// draws as Normal, an opacity <= 0 draws nothing (returns false), above 256 counts as 256.
struct BlendKernelChoice {
  BlendRowKernel row;    // groups A and B
  BlendRuleKernel rule;  // groups C and D
  int32_t opacity;       // the opacity to pass (0..256)
};
bool BlendKernelChoose(BlendGroup group, int64_t mode, int64_t opacity, BlendKernelChoice* out);

// Registers the composition band jobs (101..104) with the worker pool; BlendTablesInit calls it.
void BlendBandsRegister();

// The plain (portable) kernel table, complete; tests compare it with the resolved one.
const BlendKernelTableRecord& BlendKernelTableScalar();

// --- rule table and saturation -----------------------------------------------------------------
// Fills RuleTable for a rule at progress p (0..256) with softness s (0..256, 256 = hard edge).
// Hard edge: weight 256 for grey levels i >= 256 - p, else 0 (p < 0: all 0, p > 256: all 256).
// Soft: min(((i * s) >> 1) + (s >> 1) * p - 128 * s + p, 255) + 1, in 64-bit arithmetic with
// p and s first limited to +-2^24 (far beyond any meaningful value; keeps every product exact).
void RuleTableBuild(int64_t progress, int64_t softness);

// Saturation level for PixelRowSaturation (0..256, 128 = unchanged; clamped at use). Written by
// the image loader before it hands the row callback out; read on that loader's thread.
extern int32_t SaturationLevel;
// Adjusts the saturation of a row of BGRA pixels in place; alpha kept. len in bytes.
void PixelRowSaturation(uint8_t* row, int32_t len);
