// Resizing and rotating a graphics object's image, in place or into another object.
//
// LayerResize scales a source rectangle (hundredths of a pixel) to a new size by one of five
// methods: 10 nearest and 21 smooth through the presentation scalers, 31 bicubic, 41 the zoom on
// the pixel workers (job 41), 51 Lanczos-2 in two passes over the shared resampling weights
// (graphics/Lanczos.h). The presentation scalers live with the display; they reach this module
// through LayerResizeScalers, which the display fills at start-up (methods 10 and 21 leave a
// cleared image while it is empty). Every result is written into a fresh buffer unless the
// target's own buffer may be reused, and a target that is its own source is never read while
// it is written (its pixels are read from the old buffer, which is freed only afterwards).
//
// LayerRotate turns the image by whole degrees about its centre (W / 2, H / 2) within its own
// size, with 16.16 sine and cosine; pixels with no source take 0 (transparent black). Any angle
// is taken modulo 360 into 0..359.
//
// Script thread only; the zoom waits for all its bands before it returns.
#pragma once

#include <cstddef>
#include <cstdint>

struct ObjectNode;

enum LayerResizeMethod : uint8_t {
  kResizeNearest = 10,
  kResizeSmooth = 21,
  kResizeBicubic = 31,
  kResizeZoom = 41,
  kResizeReduce = 51,
};
enum LayerRotateMethod : uint8_t { kRotateClip = 11, kRotateSpan = 12 };

// The presentation scalers (display/Display.h ImageStretchNearest, ImageStretchSmooth,
// ImageStretchSse); null: not installed.
struct LayerResizeScalerTable {
  void (*nearest)(uint8_t* dst, const uint8_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                  int64_t sy1, int64_t srcW, int64_t srcH, int64_t dstW, int64_t dstH);
  void (*smooth)(uint8_t* dst, const uint8_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                 int64_t sy1, int64_t srcW, int64_t srcH, int64_t dstW100, int64_t dstH100);
  // The vector form of smooth, used when the processor has SSE and the settings allow it
  // (AllowSse), as the presentation decides.
  void (*smoothSse)(uint8_t* dst, const uint8_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                    int64_t sy1, int64_t srcW, int64_t srcH, int64_t dstW100, int64_t dstH100);
};
// Filled by the display at start-up; never reset.
extern LayerResizeScalerTable LayerResizeScalers;

// Registers the zoom's worker job (41). Start-up, before the first dispatch.
void LayerResizeInstall();

// Resizes the rectangle (x0, y0)-(x1, y1) of node's image (hundredths) to width100 / 100 x
// height100 / 100 pixels into node, or into other when toOther. 0, or -1 after the "CG size too
// large" box and fatal kErrMemory (new width above 8192) or fatal kErrFileMemory (memory); the
// target keeps its image then. A new side below 1, a node without pixels or an unknown method
// change nothing (0).
int LayerResize(ObjectNode* node, ObjectNode* other, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                int64_t width100, int64_t height100, bool toOther, int64_t method);
// Rotates node's image by angle degrees into node, or into other when toOther (the source's size);
// method 11 or 12 (others count as 12). 0 or -1 as LayerResize.
int LayerRotate(ObjectNode* node, ObjectNode* other, int64_t angle, bool toOther, int64_t method);

// The method routines. Rectangles inclusive in whole pixels (the zoom: hundredths, and its output
// size in hundredths); out has nw x nh pixels (stride nw x 4); src is srcW x srcH with the spare
// row of a pixel buffer. Source pixels outside the image are not read.
void LayerResizeSmooth(uint8_t* out, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                       int64_t y1, int64_t srcW, int64_t srcH, int64_t nw, int64_t nh);
void LayerResizeZoom(uint8_t* out, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                     int64_t y1, int64_t srcW, int64_t srcH, int64_t nw100, int64_t nh100);
// -1 after the width box / memory report for its intermediate image, else 0.
int LayerResizeReduce(uint8_t* out, const uint8_t* src, int64_t x0, int64_t y0, int64_t x1,
                      int64_t y1, int64_t srcW, int64_t srcH, int64_t nw, int64_t nh);
// out (W x H) = src turned by angle (0..359 after the modulo) by method 11 or 12.
void LayerRotatePixels(uint8_t* out, const uint8_t* src, int64_t W, int64_t H, int64_t angle,
                       int64_t method);
