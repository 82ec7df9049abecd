// Lanczos resampling weights (see Lanczos.h).
#include "graphics/Lanczos.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Error.h"
#include "core/ErrorCodes.h"

// Shared with the resize and its workers; zero-initialised, so the first build grows the table
// from a null pointer and a capacity of 0.
LanczosWeightsState LanczosWeights = {};

namespace {

constexpr uint64_t kLanczosTableCap = uint64_t{1} << 31;

}  // namespace

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  const double pi = static_cast<double>(3.1415927f);
  return std::sin(pi * x) / (pi * x);
}

double Lanczos2(double x) { return std::fabs(x) < 2.0 ? Sinc(x) * Sinc(x / 2.0) : 0.0; }

int32_t LanczosWeightsBuild(int32_t axis, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                            int32_t dstHeight) {
  int32_t src = axis ? srcWidth : srcHeight;
  int32_t dst = axis ? dstWidth : dstHeight;
  if (src < 1 || dst < 1) return -1;
  double s;
  // Example: src 3 and dst 5 give s = 4 / 2 = 2, r = 1 and taps 3. That makes rows 6, width 6 and
  // 144 bytes.
  if (src == 1)
    s = dst / 1.0;
  else if (dst == 1)
    s = 1.0 / src;
  else
    s = static_cast<double>(dst - 1) / static_cast<double>(src - 1);
  double r = 2.0 / s;
  double taps = std::nearbyint(r + 1.0 + r);
  uint64_t width = uint64_t{static_cast<uint32_t>(dst)} + 1;
  // Checked before `taps` is cast, because a very small scale makes `taps` too large for
  // `uint64_t`.
  if (taps + 3.0 > static_cast<double>(kLanczosTableCap)) return -1;
  uint64_t rows = static_cast<uint64_t>(taps) + 3;
  uint64_t bytes = width * rows * 4;
  if (bytes > kLanczosTableCap) return -1;
  // The table only grows. When `realloc` fails, the old table, capacity and state are left as they
  // were.
  if (bytes > LanczosWeights.capacity) {
    void* grown = std::realloc(LanczosWeights.weights, static_cast<size_t>(bytes));
    if (!grown) {
      ReportError(kErrMemory, 1);
      return -1;
    }
    LanczosWeights.weights = static_cast<int32_t*>(grown);
    LanczosWeights.capacity = static_cast<size_t>(bytes);
  }
  LanczosWeights.scale = s;
  LanczosWeights.support = r;
  LanczosWeights.inverseScale = 1.0 / s;
  LanczosWeights.taps = static_cast<int32_t>(taps);
  LanczosWeights.width = static_cast<int32_t>(width);
  LanczosWeights.rows = static_cast<int32_t>(rows);
  int32_t* table = LanczosWeights.weights;
  // Rows past a column's n taps must read as weight 0.
  std::memset(table, 0, static_cast<size_t>(bytes));
  for (uint64_t i = 0; i < width; ++i) {
    double c = static_cast<double>(i) / s;
    double first = std::floor(c - r);
    double last = std::ceil(c + r);
    uint64_t n = static_cast<uint64_t>(last - first) + 1;
    // Keeps each column's writes inside the table's rows.
    if (n > rows) n = rows;
    for (uint64_t j = 0; j < n; ++j) {
      double x = ((c - first) - static_cast<double>(j)) * s;
      // Dividing by `inverseScale` multiplies by s. With s = 2 at x = 0 the weight is 2 × 65536 =
      // 131072.
      double weight = Lanczos2(x) / LanczosWeights.inverseScale * 65536.0;
      // Truncated toward zero; weights beyond the 32-bit range (extreme upscales) saturate.
      if (weight >= 2147483647.0) weight = 2147483647.0;
      if (weight <= -2147483648.0) weight = -2147483648.0;
      table[j * width + i] = static_cast<int32_t>(weight);
    }
  }
  return 0;
}

void LanczosWeightsRelease() {
  std::free(LanczosWeights.weights);
  // Capacity returns to 0, so a later build reallocates from null.
  LanczosWeights = LanczosWeightsState{};
}
