// Lanczos weight table against a computation of its own (long double, the kernel written as
// 2 sin(pi x) sin(pi x / 2) / (pi x)^2), plus the identity case and the degenerate sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "graphics/Lanczos.h"

namespace {

long double Kernel(long double x) {
  if (std::fabs(x) >= 2) return 0;
  if (x == 0) return 1;
  const long double pi = 3.1415927f;  // the engine's kernels take pi in single precision
  return 2 * std::sin(pi * x) * std::sin(pi * x / 2) / (pi * pi * x * x);
}

struct TableCheck {
  ~TableCheck() { LanczosWeightsRelease(); }
};

}  // namespace

TEST(Lanczos, TableMatchesAnIndependentComputation) {
  TableCheck release;
  struct Case {
    int32_t src, dst;
  };
  for (Case c : {Case{10, 10}, Case{100, 37}, Case{37, 100}, Case{640, 1280}, Case{1920, 7},
                 Case{2, 3}, Case{1, 5}, Case{5, 1}}) {
    SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst);
    ASSERT_EQ(LanczosWeightsBuild(1, c.src, 999, c.dst, 999), 0);
    // Tap positions in double (where a source position lands exactly on a whole number, which
    // tap comes first depends on that rounding); the kernel in long double.
    double s = c.src == 1   ? c.dst
               : c.dst == 1 ? 1.0 / c.src
                            : static_cast<double>(c.dst - 1) / (c.src - 1);
    double r = 2 / s;
    const LanczosWeightsState& w = LanczosWeights;
    EXPECT_EQ(w.scale, s);
    EXPECT_EQ(w.taps, static_cast<int32_t>(std::nearbyint(2 * r + 1)));
    ASSERT_EQ(w.width, c.dst + 1);
    ASSERT_EQ(w.rows, w.taps + 3);
    int64_t mismatches = 0;
    for (int32_t i = 0; i <= c.dst; ++i) {
      double centre = i / s;
      double first = std::floor(centre - r);
      int64_t n = static_cast<int64_t>(std::ceil(centre + r) - first) + 1;
      for (int32_t j = 0; j < w.rows; ++j) {
        int64_t want = 0;
        if (j < n) want = static_cast<int64_t>(Kernel(((centre - first) - j) * s) * s * 65536.0L);
        int64_t got = w.weights[static_cast<size_t>(j) * w.width + i];
        // Truncation may land one apart where the two computations round differently.
        if (std::llabs(got - want) > 1) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(Lanczos, IdentityDegenerateSizesAndGrowth) {
  TableCheck release;
  ASSERT_EQ(LanczosWeightsBuild(0, 999, 8, 999, 8), 0);  // vertical axis: the heights
  const LanczosWeightsState& w = LanczosWeights;
  EXPECT_EQ(w.scale, 1.0);
  EXPECT_EQ(w.support, 2.0);
  EXPECT_EQ(w.taps, 5);
  EXPECT_EQ(w.width, 9);
  for (int32_t i = 0; i <= 8; ++i)
    for (int32_t j = 0; j < 5; ++j)
      EXPECT_EQ(w.weights[j * w.width + i], j == 2 ? 65536 : 0) << i << "," << j;

  // A source of 1 takes s = dst; a destination of 1 is defined (s = 1 / src), finite weights.
  ASSERT_EQ(LanczosWeightsBuild(1, 1, 1, 6, 1), 0);
  EXPECT_EQ(w.scale, 6.0);
  ASSERT_EQ(LanczosWeightsBuild(1, 50, 1, 1, 1), 0);
  EXPECT_DOUBLE_EQ(w.scale, 1.0 / 50);
  EXPECT_EQ(w.taps, 201);
  EXPECT_EQ(w.weights[100 * w.width], 1310);  // the centre tap: 65536 / 50, truncated

  // The table only grows, and refuses sizes it cannot hold.
  size_t capacity = w.capacity;
  ASSERT_EQ(LanczosWeightsBuild(1, 4, 1, 4, 1), 0);
  EXPECT_EQ(w.capacity, capacity);
  EXPECT_EQ(LanczosWeightsBuild(1, 0, 1, 4, 1), -1);
  EXPECT_EQ(LanczosWeightsBuild(1, 2000000000, 1, 1, 1), -1);
  EXPECT_EQ(w.capacity, capacity);
}
