// What the engine and the E-mote player library (libvtemote.so) share beyond the numbered entries:
// the drawing device as the library sees it. The engine hands a pointer to one such record as
// the device of entry 2 ({device, 0, 0}) and writes the transforms of the next drawing into it
// (EmoteSetTransforms) before it calls entries 121 and 256. The record lives as long as the
// library's device; the library only reads it.
#pragma once

#include <cstdint>

struct VtEmoteDeviceView {
  uint32_t size;        // sizeof (VtEmoteDeviceView): the layout's version
  float width, height;  // the render target in pixels (a width of 0 counts as 1 x 1)
  float angle;          // degrees: the view turns about its centre by -angle
  float x, y;           // the view's offset: the character's origin is drawn at
                        // (width / 2 + x, height / 2 + y) before entry 220 moves it
};
