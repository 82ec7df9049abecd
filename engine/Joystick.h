// Game pads: the start-up probe and the per-frame poll that turns each pad into 36 keys
// (up, down, left, right, buttons 1..32) of the input tables.
#pragma once

#include <cstdint>

#include "core/EngineState.h"

// The pad records and masks live in EngineRun, the joystick switch in EngineGame.
// Counts the pads (at most 16) and prepares the records and masks. 0 when there are none.
int32_t JoystickProbe();
void JoystickPoll();
