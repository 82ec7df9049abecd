// The engine core's answers for the system values: SysValueSourcesDefault points every entry of
// SysValueSources that is still null at the core's own tables (input, play timers, dropped
// files, start-up values, command line, settings, window sizes, program and save folders).
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/Sjis.h"
#include "core/CommandLine.h"
#include "core/EngineState.h"
#include "core/Settings.h"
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
    // Start-up's OS code and DirectX version, the count of arguments kept for scripts.
    case 2: *out = EngineProcess.OsCode; return true;
    case 3: *out = EngineProcess.DxVersion; return true;
    case 4: *out = EngineRun.ConfigSoundByte != 0; return true;
    case 13: *out = EngineArgs.count; return true;
    // The two settings bytes scripts read: 111 + the settings entry (entries 1 and 10 of
    // vtcfg.dat, which the engine itself only stores).
    case 112: *out = EngineSettings.Entry1; return true;
    case 121: *out = EngineSettings.ScriptSwitch; return true;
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
  std::lock_guard<EngineLockType> lock(EngineLock);
  if (index < 0 || index >= EngineRun.DroppedFileCount || !EngineRun.DroppedFiles || !EngineRun.DroppedFiles[index]) return false;
  std::strncpy(out, EngineRun.DroppedFiles[index], capacity - 1);
  out[capacity - 1] = '\0';
  return true;
}

std::string GameFolder() { return EngineProcess.ExeFolderReal.empty() ? PlatformCurrentFolder() : EngineProcess.ExeFolderReal; }

// The save-data folder as the settings built it (Shift-JIS, '/' separators; a relative folder
// lies in the game folder), in the scripts' shape: '\' separators and a trailing '\'.
std::string SaveFolderText() {
  const std::string& folder = EngineRun.SaveFolder;
  const std::string game = SysValueSources.gameFolder ? SysValueSources.gameFolder() : GameFolder();
  std::string text = folder[0] == '/' ? std::string() : SysValueFolderText(game);
  std::vector<char> buffer(folder.begin(), folder.end());
  buffer.push_back('\0');
  SjisSlashToBackslash(buffer.data());
  text += buffer.data();
  SjisFolderSeparatorEnsure(&text);
  return text;
}

// Texts kept by the core: command-line argument I (slot 0 the program as invoked, 1..8 the
// arguments, empty beyond) and the save-data folder. Null for the texts of other modules.
const char* EngineText(int32_t number, int64_t index) {
  static std::string text;
  switch (number) {
    case 12: return index >= 0 && index <= 8 ? EngineArgs.slots[index].c_str() : "";
    case 105:
      if (EngineRun.SaveFolder.empty()) return nullptr;
      text = SaveFolderText();
      return text.c_str();
    default: return nullptr;
  }
}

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
  if (!s.engineText) s.engineText = EngineText;
  if (!s.droppedFile) s.droppedFile = DroppedFile;
  if (!s.gameFolder) s.gameFolder = GameFolder;
}
