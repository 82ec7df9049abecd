// Screen settings (91), the movie query (73) and the script-list query (92).
#include <cstring>
#include <string>

#include "base/Sjis.h"
#include "core/EngineState.h"
#include "core/FileSource.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"
#include "script/CmdArgs.h"
#include "script/CmdProgram.h"
#include "script/CommandNumbers.h"
#include "script/ScriptData.h"
#include "script/Var.h"

void (*CmdScreenSizeSet)(int32_t width, int32_t height) = nullptr;
bool (*CmdMainWindowActive)() = nullptr;
bool (*CmdEmoteLoaded)() = nullptr;
// A movie plays at full volume until a script sets one.
CmdMovieInfoRecord CmdMovieInfo = {{}, 256};
CmdPlayStopRecord CmdPlayStop = {};

void CmdInfoReset() {
  CmdMovieInfo = CmdMovieInfoRecord{{}, 256};
  CmdPlayStop = CmdPlayStopRecord{};
}

namespace {

constexpr int64_t kScreenSideMax = 8192;

// Answers into the element that keyword k named (nothing when k was not given).
void AnswerNumber(int32_t k, int64_t value) {
  const uint32_t s = CmdArgSlotOf(k);
  if (s) VarSetNumber(CmdArgSlots[s].refVariable, CmdArgSlots[s].refElement, value);
}

// The MPEG kind of a file below the game folder: 0 missing, 1 MPEG-1, 2 MPEG-2, else 255.
int64_t MpegKind(const char* name) {
  std::string lowered(name);
  SjisSlashToBackslash(lowered.data());
  StrLowerSjis(lowered.data());
  std::string real;
  if (PlatformFileResolve(FileSourceConfig.gameFolder.c_str(), lowered.c_str(), &real) != 0)
    return 0;
  const int32_t fd = PlatformFileOpenRead(real.c_str());
  if (fd < 0) return 0;
  uint8_t head[5] = {};
  const int64_t got = PlatformFileReadAt(fd, head, sizeof head, 0);
  PlatformFileClose(fd);
  // A file shorter than the pack start and its next byte is not an MPEG stream.
  if (got != static_cast<int64_t>(sizeof head)) return 255;
  if (head[0] != 0 || head[1] != 0 || head[2] != 1 || head[3] != 0xBA) return 255;
  if ((head[4] & 0xF0) == 0x20) return 1;
  if ((head[4] & 0xC0) == 0x40) return 2;
  return 255;
}

}  // namespace

int32_t CmdScreenSettings() {
  if (CmdDecodeArgs(kCmdScreenSetup) != 0) return -1;
  if (CmdArgGiven(0)) EngineRun.ScreenSaverSuppress = static_cast<uint8_t>(CmdArgInt(0, 0));
  if (CmdArgGiven(1) && (!CmdMainWindowActive || CmdMainWindowActive()))
    EngineRun.BackgroundPlay = static_cast<uint8_t>(CmdArgInt(1, 0));
  const int64_t width = CmdArgInt(2, 0), height = CmdArgInt(3, 0);
  // A side outside 1..8192 changes no size (no canvas could be made of it).
  if (width >= 1 && height >= 1 && width <= kScreenSideMax && height <= kScreenSideMax &&
      CmdScreenSizeSet)
    CmdScreenSizeSet(static_cast<int32_t>(width), static_cast<int32_t>(height));
  for (int32_t i = 0; i < 4; ++i) {
    if (!CmdArgGiven(4 + i)) continue;
    const int64_t value = CmdArgInt(4 + i, 0);
    const uint32_t now = PlatformTimeGetTime();
    if (value == 0 && !CmdPlayStop.off[i]) {
      CmdPlayStop.off[i] = 1;
      CmdPlayStop.stopTime[i] = now;
    } else if (value == 1 && CmdPlayStop.off[i]) {
      const uint32_t stopped = now - CmdPlayStop.stopTime[i];
      CmdPlayStop.stoppedTotal += stopped;
      // The counter's play time (now - start) leaves the stopped span out.
      EngineGame.PlayTimers[i].start += stopped;
      CmdPlayStop.off[i] = 0;
      CmdPlayStop.stopTime[i] = 0;
    }
  }
  return 0;
}

int32_t CmdMovieGet() {
  if (CmdDecodeArgs(kCmdMovieQuery) != 0) return -1;
  int64_t answer;
  if (CmdArgGiven(0)) {
    answer = EngineRun.MoviePlaying.load();
  } else if (CmdArgGiven(1) || CmdArgGiven(2) || CmdArgGiven(3) || CmdArgGiven(4)) {
    int32_t k = 1;
    while (!CmdArgGiven(k)) ++k;
    answer = CmdMovieInfo.rect[k - 1];
  } else if (CmdArgGiven(5)) {
    answer = CmdMovieInfo.volume;
  } else if (CmdArgGiven(6)) {
    const char* name = CmdArgText(6);
    answer = name ? MpegKind(name) : 0;
  } else {
    return 0;
  }
  AnswerNumber(7, answer);
  return 0;
}

int32_t CmdScriptListGet() {
  if (CmdDecodeArgs(kCmdScriptList) != 0) return -1;
  const int64_t entry = CmdArgInt(4, 0);
  const bool inList = CmdArgGiven(4) && entry >= 1 && entry <= static_cast<int64_t>(ScriptCount);
  if (CmdArgGiven(1)) {
    AnswerNumber(5, ScriptCount);
  } else if (CmdArgGiven(2)) {
    // The list's own value of the entry: the entries need not be in script-number order.
    AnswerNumber(5, inList && ScriptListValues ? ScriptListValues[entry - 1] : 0);
  } else if (CmdArgGiven(0)) {
    const uint32_t s = CmdArgSlotOf(5);
    if (s)
      VarSetString(CmdArgSlots[s].refVariable, CmdArgSlots[s].refElement,
                   inList ? ScriptName(static_cast<int32_t>(entry - 1)) : "");
  } else if (CmdArgGiven(3)) {
    AnswerNumber(5, CmdEmoteLoaded && CmdEmoteLoaded() ? 1 : 0);
  } else {
    AnswerNumber(5, 0);
  }
  return 0;
}
