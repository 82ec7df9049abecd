// MT19937 as published: init_genrand for the seed, genrand_int32 with its tempering.
#include "base/Random.h"

// An index of 625 marks a generator that was never seeded. The first draw sees an index that is
// not 624, so it seeds with 5489.
RandomState RandomGenerator = {{}, 625};

namespace {
constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;
}  // namespace

void RandomSeed(uint32_t seed) {
  uint32_t* mt = RandomGenerator.mt;
  mt[0] = seed;
  for (int i = 1; i < kN; ++i)
    mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<uint32_t>(i);
  RandomGenerator.index = kN;
}

uint32_t MtGenrandInt32() {
  uint32_t* mt = RandomGenerator.mt;
  if (RandomGenerator.index >= kN || RandomGenerator.index < 0) {
    // Exactly 624 means "seeded, or all words used". Any other out-of-range index, 625 or
    // negative, means no valid state, so the default seed is applied first.
    if (RandomGenerator.index != kN) RandomSeed(5489u);
    // Regenerate all 624 words at once.
    for (int k = 0; k < kN; ++k) {
      // The twist: the top bit of word k joined with the low 31 bits of word k+1, combined with
      // the word 397 ahead. The % kN wraps those reads.
      uint32_t y = (mt[k] & kUpper) | (mt[(k + 1) % kN] & kLower);
      mt[k] = mt[(k + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    RandomGenerator.index = 0;
  }
  uint32_t y = mt[RandomGenerator.index++];
  // Tempering spreads the state bits over the output. The state word itself is left untouched.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}
