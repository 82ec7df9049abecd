// Timer resolution. Start-up raises the millisecond timer's resolution to its finest period and
// shutdown ends that period again. Linux clocks are already precise to the millisecond, so the
// request changes nothing; the capabilities and the active period are still kept, so that
// start-up and shutdown run the same steps and pair their calls.
#pragma once

#include <cstdint>

// Written by TimerResolutionInit and TimerPeriodEnd (main thread, start-up and shutdown).
struct TimerCapsRecord {
  uint32_t periodMin;     // ms
  uint32_t periodMax;     // ms
  uint32_t periodActive;  // the period begun at start-up, 0 when none
};
extern TimerCapsRecord TimerCaps;

// Start-up step 21: takes the capabilities and begins the minimum period.
void TimerResolutionInit();
// Shutdown: ends the period begun at start-up (nothing when none was begun).
void TimerPeriodEnd();
