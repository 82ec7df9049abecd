// Game pads: the start-up probe and the per-frame poll that turns each pad into 36 keys
// (up, down, left, right, buttons 1..32) of the input tables.
#pragma once

#include <cstdint>

#include "platform/PlatformJoystick.h"

constexpr uint32_t kPadMax = 16;
constexpr int32_t kPadKeyBase = 384;
constexpr int32_t kPadKeyStride = 36;

extern uint8_t JoystickPresent;       // from JoystickProbe
extern uint8_t JoystickOn;            // the joystick switch (default 1)
extern uint32_t PadCount;             // 0..16
extern uint8_t PadConnected[kPadMax];
extern PlatformJoyInfo PadRecords[kPadMax];
extern uint32_t PadButtonMasks[32];

void JoystickStateReset();
// Counts the pads (at most 16) and prepares the records and masks. 0 when there are none.
int32_t JoystickProbe();
void JoystickPoll();
