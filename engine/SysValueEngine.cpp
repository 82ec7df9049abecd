// The engine core's answers for the system values: SysValueSourcesDefault points every entry of
// SysValueSources that is still null at the core's own tables (input, play timers, dropped
// files, start-up values, window sizes, program folder).
#include <cstring>
#include <mutex>

#include "core/EngineState.h"
#include "engine/Input.h"
#include "engine/Joystick.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "platform/PlatformSystem.h"
#include "script/Runner.h"
#include "script/SysValue.h"

namespace {

// Command 50's cursor switch: a change queues the hide or show that the frame carries out.
void CursorSwitchSet(uint8_t visible) {
  uint8_t shown = visible != 0;
  if (shown == EngineRun.CursorShown.load()) return;
  EngineRun.CursorPendingRequest = shown ? 1 : 2;
  EngineRun.CursorShown = shown;
}

// Play timer 1..4: (now, or the moment the game paused) minus its start, on the wrapping clock.
int64_t PlayTime(int32_t timer) {
  uint32_t now = EngineGame.GamePaused ? static_cast<uint32_t>(EngineGame.PlayPauseStart) : PlatformTimeGetTime();
  return static_cast<uint32_t>(now - EngineGame.PlayTimers[timer - 1].start);
}

int32_t WindowField(int32_t window, bool height) {
  const GameWindow* w = EngineRun.GameWindowTable[window];
  return w ? (height ? w->height : w->width) : 0;
}

bool EngineValue(int32_t number, int64_t* out) {
  static const int32_t kWindowOf[5] = {0, 0, 1, 2, 3};  // 133/138 and 134/139 are window 0
  switch (number) {
    case 4: *out = EngineRun.ConfigSoundByte != 0; return true;
    case 9: *out = EngineProcess.FolderNotWritable; return true;
    case 109: *out = static_cast<int64_t>(EngineRun.FrameCounter.load()); return true;
    case 110: *out = static_cast<int64_t>(*RunnerHost.passCounter); return true;
    case 113: *out = EngineRun.D3dLayerMode; return true;
    case 115: *out = EngineProcess.DesktopWidth; return true;
    case 116: *out = EngineProcess.DesktopHeight; return true;
    default: break;
  }
  if (number >= 133 && number <= 142) {
    int32_t k = (number - 133) % 5;
    *out = WindowField(kWindowOf[k], number >= 138);
    return true;
  }
  return false;
}

bool DroppedFile(int64_t index, char* out, uint32_t capacity) {
  std::lock_guard<std::recursive_mutex> lock(EngineLock);
  if (index < 0 || index >= EngineRun.DroppedFileCount || !EngineRun.DroppedFiles || !EngineRun.DroppedFiles[index]) return false;
  std::strncpy(out, EngineRun.DroppedFiles[index], capacity - 1);
  out[capacity - 1] = '\0';
  return true;
}

std::string GameFolder() { return EngineProcess.ExeFolderReal.empty() ? PlatformCurrentFolder() : EngineProcess.ExeFolderReal; }

}  // namespace

void SysValueSourcesDefault() {
  SysValueSourceTable& s = SysValueSources;
  if (!s.keyHold) {
    s.keyState = EngineRun.KeyState;
    s.keyHold = EngineRun.KeyHoldCounter;
    s.keyPress = EngineRun.KeyPressCount;
    s.keyCount = kKeyCount;
  }
  if (!s.keyboardPolling) s.keyboardPolling = &EngineGame.KeyboardInputOn;
  if (!s.joystickPolling) s.joystickPolling = &EngineGame.JoystickOn;
  if (!s.cursorVisibleSet) s.cursorVisibleSet = CursorSwitchSet;
  if (!s.playTime) s.playTime = PlayTime;
  if (!s.engineValue) s.engineValue = EngineValue;
  if (!s.droppedFile) s.droppedFile = DroppedFile;
  if (!s.gameFolder) s.gameFolder = GameFolder;
}
