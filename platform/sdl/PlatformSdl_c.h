// Shared by the SDL backend's services.
#pragma once

// Ends SDL once no service of the backend uses a subsystem any more.
void PlatformSdlQuitIfUnused();

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// The engine's own message box (PlatformBoxSdl.cpp): texts UTF-8, buttons left to right, the
// focus on defaultIndex at first. Returns the chosen button's index, -1 when the box was closed
// without one (also by a quit signal), or kOwnBoxUnavailable when no window could be made.
constexpr int32_t kOwnBoxUnavailable = -1000;
int32_t SdlOwnBoxShow(SDL_Window* owner, const char* title, const char* text,
                      const std::vector<std::string>& buttons, int32_t defaultIndex);
// The colour (0xRRGGBB) of the focused button's frame; nothing else in the box has it.
constexpr uint32_t kOwnBoxFocusRgb = 0x2F5FC8;

// SDL's own message box, shown by a clean process of its own (PlatformBoxProcessSdl.cpp). The
// box's window is ignored (the box process has no window of the engine's). Returns the chosen
// button's id, -1 when the box was closed without one (also by a quit signal, which ends the box
// process), or kSystemBoxUnavailable when SDL has no box on this display or the process failed.
constexpr int32_t kSystemBoxUnavailable = -1000;
int32_t SdlSystemBoxShow(const SDL_MessageBoxData& box);

// Window shapes through the X11 shape extension (PlatformShapeX11.cpp): the bounding shape of
// an SDL window on X11 becomes the union of the rectangles (count 0: nothing shows; rects null
// with count -1: the whole window again). 0, or -1 when the window is not on X11 or the server
// has no shape extension.
struct PlatformRect;
int32_t SdlX11ShapeSet(SDL_Window* window, const PlatformRect* rects, int32_t count);
// Whether the window is on an X11 display.
bool SdlWindowOnX11(SDL_Window* window);
// Lowers the window below the others on X11 (nothing elsewhere).
void SdlX11Lower(SDL_Window* window);
// Whether the window is on X11 with no window manager running (nobody then carries out a
// full-screen request: the window is placed over the display by the backend itself).
bool SdlX11WithoutWindowManager(SDL_Window* window);
