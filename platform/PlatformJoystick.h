// Game pads, read the way the engine's input code expects: an X and a Y axis of 0..65535 with
// 32767 as the centre, and up to 32 buttons as bits of one word.
#pragma once

#include <cstdint>

constexpr uint32_t PLATFORM_JOY_CENTRE = 32767;

struct PlatformJoyInfo {
  uint32_t x, y;
  uint32_t buttons;  // bit b = button b + 1 down
};

// The number of pad slots the system offers (0 when there is no joystick support).
uint32_t PlatformJoystickCount();
// Reads pad `index`. Returns 0 when the pad answered; otherwise -1 and the record reads as a
// centred pad with no button down, so an absent or unplugged pad never holds a key.
int32_t PlatformJoystickPoll(uint32_t index, PlatformJoyInfo* info);
