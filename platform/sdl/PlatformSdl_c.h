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
