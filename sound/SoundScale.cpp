/*
 * Maps 0–256 volume, 0–512 pan and speed to centibels and playback frequency; pan and speed
 * outside 0–512 become 256.
 */
#include "sound/SoundScale.h"

#include <algorithm>
#include <cmath>

int32_t SoundVolumeToCentibels(int32_t volume) {
  if (volume <= 0) return -10000;
  // Volume 128 gives -1204; above 256 clamps to 0.
  double cb = std::trunc(4000.0 * std::log10(volume / 256.0));
  return static_cast<int32_t>(std::clamp(cb, -10000.0, 0.0));
}

int32_t SoundPanToCentibels(int32_t pan) {
  if (pan < 0 || pan > 512) pan = 256;
  if (pan <= 256) return SoundVolumeToCentibels(pan);
  return -SoundVolumeToCentibels(512 - pan);
}

int32_t SoundSpeedToFrequency(int32_t rate, int32_t speed) {
  if (speed < 0 || speed > 512) speed = 256;
  int64_t half = rate / 2;
  // At rate 44100, speed 0 gives 22050 and 512 gives 66150.
  return static_cast<int32_t>(rate + (static_cast<int64_t>(speed) - 256) * half / 256);
}
