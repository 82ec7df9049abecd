// The screen-saver preview: a picture shown in a child window of another program's window (a
// screen-saver settings dialog names its preview area by window id). Only an X11 display allows a
// program to place a window inside a window of another program; elsewhere the preview is refused.
#pragma once

#include <cstdint>
#include <string>

// Creates a child window filling the window `parent` (an X11 window id) and paints the picture
// (width x height 32-bit pixels, bytes blue, green, red, unused; top row first; may be empty) at
// its top-left corner on a black background, following the parent's size. Returns when the
// parent (and with it the child) is destroyed or a quit signal arrives: 0. -1 at once when there
// is no X11 display or no such window, with the reason (UTF-8) in *why.
int32_t PlatformSaverPreviewRun(uint64_t parent, const uint8_t* pixels, int32_t width,
                                int32_t height, std::string* why);
