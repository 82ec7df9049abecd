// Timer resolution: see Timer.h.
#include "core/Timer.h"

TimerCapsRecord TimerCaps = {0, 0, 0};

// The range is fixed at 1 to 1,000,000 ms, and the active period becomes the minimum, 1.
void TimerResolutionInit() {
  TimerCaps.periodMin = 1;
  TimerCaps.periodMax = 1000000;
  TimerCaps.periodActive = TimerCaps.periodMin;
}

void TimerPeriodEnd() { TimerCaps.periodActive = 0; }
