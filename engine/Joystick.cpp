// Pad probe and poll (see Joystick.h).
#include "engine/Joystick.h"

#include <cstring>

#include "engine/Input.h"


int32_t JoystickProbe() {
  uint32_t n = PlatformJoystickCount();
  if (n == 0) {
    EngineRun.JoystickPresent = 0;
    return 0;
  }
  EngineRun.PadCount = n < kPadMax ? n : kPadMax;
  for (PlatformJoyInfo& r : EngineRun.PadRecords) r = PlatformJoyInfo{PLATFORM_JOY_CENTRE, PLATFORM_JOY_CENTRE, 0};
  for (uint32_t b = 0; b < 32; ++b) EngineRun.PadButtonMasks[b] = 1u << b;
  EngineRun.JoystickPresent = 1;
  return 1;
}

void JoystickPoll() {
  std::memset(EngineRun.PadConnected, 0, sizeof EngineRun.PadConnected);
  for (uint32_t p = 0; p < EngineRun.PadCount && p < kPadMax; ++p) {
    // A pad that does not answer reads centred with no button (the platform fills the record
    // so), so nothing stays held when a pad is pulled out.
    if (PlatformJoystickPoll(p, &EngineRun.PadRecords[p]) == 0) EngineRun.PadConnected[p] = 1;
    const PlatformJoyInfo& r = EngineRun.PadRecords[p];
    const int32_t k = kPadKeyBase + kPadKeyStride * static_cast<int32_t>(p);
    auto set = [](int32_t key, bool down) {
      EngineRun.KeySnapshot[key].store(down ? 0x80 : 0, std::memory_order_relaxed);
    };
    set(k + 0, r.y < PLATFORM_JOY_CENTRE);
    set(k + 1, r.y > PLATFORM_JOY_CENTRE);
    set(k + 2, r.x < PLATFORM_JOY_CENTRE);
    set(k + 3, r.x > PLATFORM_JOY_CENTRE);
    for (int32_t b = 0; b < 32; ++b) set(k + 4 + b, (r.buttons & EngineRun.PadButtonMasks[b]) != 0);
    for (int32_t key = k; key < k + kPadKeyStride; ++key) KeyStep(key);
  }
}
