// The engine core's answers for the system values: SysValueSourcesDefault points every entry of
// SysValueSources that is still null at the core's own tables (input, play timers, dropped
// files, start-up values, window sizes, program folder).
#include <cstring>
#include <mutex>

#include "core/Engine.h"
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
  if (shown == CursorShown.load()) return;
  CursorPendingRequest = shown ? 1 : 2;
  CursorShown = shown;
}

// Play timer 1..4: (now, or the moment the game paused) minus its start, on the wrapping clock.
int64_t PlayTime(int32_t timer) {
  uint32_t now = GamePaused ? static_cast<uint32_t>(PlayPauseStart) : PlatformTimeGetTime();
  return static_cast<uint32_t>(now - PlayTimers[timer - 1].start);
}

int32_t WindowField(int32_t window, bool height) {
  const GameWindow* w = GameWindowTable[window];
  return w ? (height ? w->height : w->width) : 0;
}

bool EngineValue(int32_t number, int64_t* out) {
  static const int32_t kWindowOf[5] = {0, 0, 1, 2, 3};  // 133/138 and 134/139 are window 0
  switch (number) {
    case 4: *out = ConfigSoundByte != 0; return true;
    case 9: *out = FolderNotWritable; return true;
    case 109: *out = static_cast<int64_t>(FrameCounter.load()); return true;
    case 110: *out = static_cast<int64_t>(*RunnerHost.passCounter); return true;
    case 113: *out = D3dLayerMode; return true;
    case 115: *out = DesktopWidth; return true;
    case 116: *out = DesktopHeight; return true;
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
  if (index < 0 || index >= DroppedFileCount || !DroppedFiles || !DroppedFiles[index]) return false;
  std::strncpy(out, DroppedFiles[index], capacity - 1);
  out[capacity - 1] = '\0';
  return true;
}

std::string GameFolder() { return ExeFolderReal.empty() ? PlatformCurrentFolder() : ExeFolderReal; }

}  // namespace

void SysValueSourcesDefault() {
  SysValueSourceTable& s = SysValueSources;
  if (!s.keyHold) {
    s.keyState = KeyState;
    s.keyHold = KeyHoldCounter;
    s.keyPress = KeyPressCount;
    s.keyCount = kKeyCount;
  }
  if (!s.keyboardPolling) s.keyboardPolling = &KeyboardInputOn;
  if (!s.joystickPolling) s.joystickPolling = &JoystickOn;
  if (!s.cursorVisibleSet) s.cursorVisibleSet = CursorSwitchSet;
  if (!s.playTime) s.playTime = PlayTime;
  if (!s.engineValue) s.engineValue = EngineValue;
  if (!s.droppedFile) s.droppedFile = DroppedFile;
  if (!s.gameFolder) s.gameFolder = GameFolder;
}
