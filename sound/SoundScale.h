// The sound objects' scales turned into what the output device takes: volume 0..256 and pan
// 0..512 (256 centre) into hundredths of a decibel, speed 0..512 (256 normal) into a playback
// frequency.
#pragma once

#include <cstdint>

// v > 0: truncate(4000 * log10(v / 256)) limited to -10000..0; v <= 0: -10000.
int32_t SoundVolumeToCentibels(int32_t volume);
// Pan outside 0..512 counts as 256. p <= 256: the volume formula of p (to the left, negative);
// p >= 257: the same of 512 - p, negated (to the right, positive).
int32_t SoundPanToCentibels(int32_t pan);
// Speed outside 0..512 counts as 256: rate + (speed - 256) * (rate / 2) / 256 in integers.
int32_t SoundSpeedToFrequency(int32_t rate, int32_t speed);
