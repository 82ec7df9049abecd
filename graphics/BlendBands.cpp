// The composition band jobs: one layer drawn onto its parent's buffer, a band of rows per worker.
//
// Each job picks its kernel once (mode and opacity sanitised by BlendKernelChoose) and calls it
// per row (or per run of rows that lie end to end). Row addresses are (row * row length + x) * 4
// bytes from the pixel base, computed in 64 bits; the mask has the source's size, so it is read at
// the source's row and x.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/Workers.h"
#include "graphics/Blend.h"

namespace {

inline size_t RowOffset(int64_t row, int64_t rowPixels, int64_t x) {
  return static_cast<size_t>((row * rowPixels + x) * 4);
}

// Rows that follow each other in memory (destination, source and mask rows exactly one row
// length apart) are drawn by one kernel call over as many rows as fit an int32 length: fewer calls
// for small layers. Every kernel works pixel by pixel (the halving lerp of Normal at opacity 128
// included), so joined rows give the bytes of one call per row.
int64_t RowsPerCall(const WorkerJob* j, bool rule, int32_t len) {
  const bool joined = j->dstRowPixels == j->width && j->srcRowPixels == j->width &&
                      (!rule || j->maskRowPixels == j->width);
  return joined ? INT32_MAX / len : 1;
}

void CompositeBand(const WorkerJob* j, BlendGroup group) {
  BlendKernelChoice k;
  if (!BlendKernelChoose(group, j->blendMode, j->opacity, &k)) return;
  if (j->width <= 0 || j->width > INT32_MAX / 4 || j->dstPixels == nullptr || j->srcPixels == nullptr) return;
  const bool rule = group == kBlendGroupRule || group == kBlendGroupRuleAlpha;
  if (rule && j->maskPixels == nullptr) return;
  const int32_t len = j->width * 4;
  const int64_t step = RowsPerCall(j, rule, len);
  for (int64_t y = j->rowBegin; y < j->rowEnd; y += step) {
    const int32_t bytes = static_cast<int32_t>(len * std::min<int64_t>(step, j->rowEnd - y));
    uint8_t* dst = j->dstPixels + RowOffset(j->dstRowBase + y, j->dstRowPixels, j->dstX);
    const uint8_t* src = j->srcPixels + RowOffset(j->srcRowBase + y, j->srcRowPixels, j->srcX);
    if (rule) {
      const uint8_t* mask = j->maskPixels + RowOffset(j->srcRowBase + y, j->maskRowPixels, j->srcX);
      k.rule(dst, src, mask, j->ruleProgress, j->ruleSoftness, bytes);
    } else {
      k.row(dst, src, k.opacity, bytes);
    }
  }
}

void CompositeBandPlain(const WorkerJob* j) { CompositeBand(j, kBlendGroupPlain); }
void CompositeBandRule(const WorkerJob* j) { CompositeBand(j, kBlendGroupRule); }
void CompositeBandAlpha(const WorkerJob* j) { CompositeBand(j, kBlendGroupAlpha); }
void CompositeBandRuleAlpha(const WorkerJob* j) { CompositeBand(j, kBlendGroupRuleAlpha); }

}  // namespace

void BlendBandsRegister() {
  WorkerJobRegister(kCompositeBandPlain, CompositeBandPlain);
  WorkerJobRegister(kCompositeBandRule, CompositeBandRule);
  WorkerJobRegister(kCompositeBandAlpha, CompositeBandAlpha);
  WorkerJobRegister(kCompositeBandRuleAlpha, CompositeBandRuleAlpha);
}
