// The engine's random numbers: MT19937 (the published generator, 624 words of state with its
// tempering). Start-up seeds it once from the millisecond clock; the script maths command draws
// from it. Used by the thread that runs scripts only.
#pragma once

#include <cstdint>

// Generator state: written by RandomSeed and MtGenrandInt32; index 625 until the first seed (a
// draw before any seed seeds with 5489, as the published generator does).
struct RandomState {
  uint32_t mt[624];
  int32_t index;
};
extern RandomState RandomGenerator;

void RandomSeed(uint32_t seed);
uint32_t MtGenrandInt32();
