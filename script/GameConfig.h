// The compiled game configuration ("vtbin\vtcfg.vbn"), loaded by start-up before the main
// window exists.
//
// GameConfig is written once by LoadGameConfig and read by start-up (window size, caption,
// first-show byte, sound, frame-loop thread), the resource name resolution (extension search
// orders), the runner (debug byte) and the window and screen-mode code (option bytes). The
// texture size is derived from the window size unless start-up set it before.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kGameCaptionMax = 128;

struct GameConfigRecord {
  int32_t width;  // main window's logical client size
  int32_t height;
  uint8_t firstShow;         // the main window's shown flag (1: shown after the first frame)
  uint8_t imageExtOrder[8];  // extension codes tried in order for image names
  uint8_t soundExtOrder[4];  // the same for sound names (both also go to ResourceExtOrder)
  uint8_t threadedGameLoop;  // 0 or 1: the frame function runs on a thread of its own
  uint8_t debugMode;
  uint8_t sound;                      // 0 off, 1 on, 2 required
  uint8_t displayModeSwitch;          // handed to the full-screen enter and leave steps
  uint8_t windowFrameFlag;            // read by the window creation
  uint8_t keptOptions[3];             // kept, no further use
  char caption[kGameCaptionMax + 1];  // Shift-JIS, never empty (a single space at least)
  int32_t textureWidth;               // 0 until set; derived from width/height when still 0
  int32_t textureHeight;
};
extern GameConfigRecord GameConfig;
// Every field back to 0 until the next LoadGameConfig (EngineReset).
void GameConfigReset();

// Start-up hands in the desktop size (a 0 x 0 configuration takes it).
using GameConfigDesktopSizeFn = void (*)(int32_t* width, int32_t* height);
extern GameConfigDesktopSizeFn GameConfigDesktopSize;

// Start-up step: reads "vtbin\vtcfg.vbn". 0, or non-zero after a fatal report
// (kErrConfigWindowSize, kErrConfigCaption, kErrFileOpen for a malformed file, or the file
// lookup's error).
int32_t LoadGameConfig();
int32_t LoadGameConfigBytes(const uint8_t* data, size_t size);

// Smallest of 256, 512, 1024, 2048 not below n, else 4096.
int32_t GameConfigTextureSize(int32_t n);
