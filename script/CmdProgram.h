// Commands that steer the engine from a script: program end (14), frame rate (29) and the
// wait command (102).
#pragma once

#include <cstdint>

// 14: keyword 0 (when given) sets the restart byte; the quit flag is set. Result 0.
int32_t CmdProgramEnd();
// 29: keyword 0 sets the frame rate, keyword 1 whether late frames may skip their drawing.
int32_t CmdFrameRate();
// 102: keyword 0 (frames) other than 0 sets the task's frame wait and ends its turn; otherwise
// keyword 1 (milliseconds) other than 0 sets its deadline from the millisecond clock and ends
// its turn; otherwise the task goes on at once.
int32_t WaitCommand();

void CmdProgramBind();
