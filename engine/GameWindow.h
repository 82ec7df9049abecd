// Game windows and the window commands: the system window of each GameWindow
// (GameWindowCreate), script commands 103 (window control), 104 (hide) and 105 (window values),
// window shapes from an image (WindowRegionBuild), stacking and flashing.
//
// Window 0 is made by start-up; windows 1..3 by command 103 the first time it names them with a
// title. The window values the commands keep beside the GameWindow record (outer position,
// opacity, close-allowed flag, menu, shape and drag-hit paths) are in GameWindowExtra; the
// engine-wide switches (frame, thick frame, layered windows) in GameWindowFlags. Both belong to
// the run (GameWindowStateReset).
//
// What the window system here cannot do is kept as state: a maximise box (there is none: a
// window is resizable or not), a window's shape where there is no shape extension, opacity
// without the layered switch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "platform/PlatformVideo.h"

struct GameWindowExtraRecord {
  int32_t x = 0, y = 0;      // outer position as the scripts gave or last read it
  int32_t opacity = 255;     // 0..255
  uint8_t closeAllowed = 1;  // 0: a close request only records the window for the scripts
  uint8_t maximizeBox = 0;   // the maximise box the scripts asked for (kept as state)
  uint8_t topmost = 0;
  // A sub window's client as keywords 9 and 10 scaled it (0: its logical size); the resize
  // handler keeps the client at this size.
  int32_t clientW = 0, clientH = 0;
  std::string menuPath;             // menu of the window (the menu module builds it)
  std::string dragPath;             // the drag-hit object (joined path; empty: none)
  std::vector<PlatformRect> shape;  // the last shape built (kept also where it cannot apply)
  uint8_t shapeSet = 0;
};
extern GameWindowExtraRecord GameWindowExtra[kGameWindowCount];

struct GameWindowFlagsRecord {
  uint8_t thickFrame = 0;  // the main window may be resized by its frame
  uint8_t layered = 0;     // windows take their opacity
};
extern GameWindowFlagsRecord GameWindowFlags;

void GameWindowStateReset();

// The menu module's builder of a window's menu bar from a menu path (window command keyword 22
// and the screen-mode switches, which move the bar between the window and the full-screen strip).
// Null until the menu module installs it: the path is only kept. 0, or -1 after its report.
extern int32_t (*GameWindowMenuBuild)(GameWindow* w, const char* path);

// Makes the window's system window: class name, title (Shift-JIS), shown at once with SW_SHOW
// (show != 0) or hidden. 1, or 0 when it cannot be made.
int32_t GameWindowCreate(GameWindow* w, int32_t show, const char* className, const char* title);
// Start-up's step: window 0 with the instance class name and the caption, hidden. 0 or -1.
int32_t GameWindowCreateStep(int32_t index);

// One rectangle per run of pixels whose colour is not pure black (the alpha byte is ignored),
// row by row, top-down, into out. The count, or -1 when more than `max` runs are needed.
int32_t WindowRegionBuild(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                          std::vector<PlatformRect>* out, int32_t max = 2000);
// The window's shape from the object's pixels. 0, or -1 (more than 2000 runs: the window keeps
// its shape; or no shapes here, the shape then kept as state).
int32_t WindowShapeFromImage(GameWindow* w, const uint8_t* pixels, int32_t width, int32_t height,
                             int32_t stride);
// Places a sub window just above the windows that are not kept on top.
void WindowSetZOrder(GameWindow* w);
// Flashes the window `count` times. 0, or -1 when the window system cannot.
int32_t WindowFlash(GameWindow* w, int32_t count);

// Script commands 103, 104, 105, bound by GameWindowCommandsBind.
int32_t WindowCommand();
int32_t ShowWindowCommand();
int32_t WindowRectGetCommand();
void GameWindowCommandsBind();

// The window procedure's caption-drag test: whether the client point lies on a pixel of the
// drag-hit object whose colour is not black.
bool WindowCaptionDragHit(GameWindow* w, int32_t x, int32_t y);
