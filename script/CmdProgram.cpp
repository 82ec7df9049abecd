#include "script/CmdProgram.h"

#include "core/EngineState.h"
#include "platform/PlatformSystem.h"
#include "script/CmdArgs.h"
#include "script/CmdFile.h"
#include "script/CmdGeneral.h"
#include "script/CommandNumbers.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"


int32_t CmdProgramEnd() {
  if (CmdDecodeArgs(kCmdProgramEnd) != 0) return -1;
  if (CmdArgGiven(0)) EngineProcess.RestartRequested = static_cast<uint8_t>(CmdArgInt(0, 0));
  QuitRequestSet();
  return 0;
}

int32_t CmdFrameRate() {
  if (CmdDecodeArgs(kCmdFrameRate) != 0) return -1;
  // Stored as given: the pacing clamps the rate where it divides by it.
  if (CmdArgGiven(0)) EngineGame.FrameRate = static_cast<int32_t>(CmdArgInt(0, 60));
  if (CmdArgGiven(1)) EngineGame.FrameSkipAllowed = static_cast<int32_t>(CmdArgInt(1, 1));
  return 0;
}

int32_t WaitCommand() {
  if (CmdDecodeArgs(kCmdWait) != 0) return -1;
  TaskContext* t = TaskCurrent;
  if (!t) return 0;
  const int64_t frames = CmdArgInt(0, 0);
  if (frames != 0) {
    // The runner counts a positive wait down once per frame; zero or less is no wait.
    // Counts beyond the 32-bit field wait as long as it can hold.
    const int64_t capped = frames > INT32_MAX ? INT32_MAX : frames < INT32_MIN ? INT32_MIN : frames;
    t->frameWait = static_cast<uint32_t>(static_cast<int32_t>(capped));
    return -1;
  }
  const int64_t ms = CmdArgInt(1, 0);
  if (ms != 0) {
    TaskTimeWaitSet(t, PlatformTimeGetTime(), static_cast<uint32_t>(ms));
    return -1;
  }
  return 0;
}

void CmdProgramBind() {
  CommandHandlerBind(kCmdProgramEnd, CmdProgramEnd);
  CommandHandlerBind(kCmdFrameRate, CmdFrameRate);
  CommandHandlerBind(kCmdWait, WaitCommand);
  CommandHandlerBind(kCmdScreenSetup, CmdScreenSettings);
  CommandHandlerBind(kCmdMovieQuery, CmdMovieGet);
  CommandHandlerBind(kCmdScriptList, CmdScriptListGet);
  CommandHandlerBind(kCmdTextTable, CmdCsvRead);
  CommandHandlerBind(kCmdFile, CmdFileUtility);
  CommandHandlerBind(kCmdFileQuery, CmdFileQuery);
  CmdGeneralBind();
}
