// Lanczos resampling weights: the integer weight table that a Lanczos (a = 2) resize applies along
// one axis.
//
// For each output position i (0..dst) the source position is c = i / s with the scale
// s = (dst - 1) / (src - 1); the taps run from floor(c - r) to ceil(c + r) with the support
// r = 2 / s, and tap j weighs Lanczos2(((c - first) - j) * s) * s in 16.16 fixed point. The table has
// W = dst + 1 columns (one per output position) and T + 3 rows (row j = tap j) with T = round(2r + 1).
//
// The state is engine-wide and owned here: LanczosWeights is written only by LanczosWeightsBuild
// (main thread, before the resize hands out bands) and read by the resize and its workers; the table
// grows when a call needs more and is released only by LanczosWeightsRelease at shutdown. A
// destination size of 1 takes s = 1 / src (the one output samples the start of the source). Sums of
// weighted pixels must be taken in 64 bits: upscaling weights exceed 65536.
#pragma once

#include <cstddef>
#include <cstdint>

struct LanczosWeightsState {
  double scale;         // s
  double support;       // r
  double inverseScale;  // 1 / s
  int32_t taps;         // T
  int32_t width;        // W = dst + 1
  int32_t rows;         // T + 3
  int32_t* weights;     // rows x width, row-major: weights[j * width + i]
  size_t capacity;      // bytes allocated
};
extern LanczosWeightsState LanczosWeights;

// sin(pi x) / (pi x) with pi taken as the single-precision 3.1415927; 1.0 at 0.
double Sinc(double x);

// Lanczos kernel with a = 2: Sinc(x) * Sinc(x / 2) for |x| < 2, else 0.
double Lanczos2(double x);

// Fills the state for the horizontal axis (axis != 0: source and destination widths) or the
// vertical axis (heights). Returns 0; -1 for a size below 1 or a table beyond 2^31 bytes, -1 after
// kErrMemory (fatal) when the table cannot grow.
int32_t LanczosWeightsBuild(int32_t axis, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                            int32_t dstHeight);

// Frees the table and clears the state.
void LanczosWeightsRelease();
