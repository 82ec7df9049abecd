// Graphics objects: what the module's own files share.
#pragma once

#include <cstdint>

#include "core/ErrorCodes.h"
#include "graphics/Layer.h"

// "CG size too large. X=%d, Y=%d" (Shift-JIS).
inline constexpr const char kLayerTextSizeTooLarge[] =
    "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC\x82\xB7"
    "\x81" "BX=%d, Y=%d";
// "The layer image and the mask layer image differ in size." (Shift-JIS).
inline constexpr const char kLayerTextMaskSize[] =
    "\x83\x8C\x83" "C\x83\x84\x89\xE6\x91\x9C\x82\xC6\x83}\x83X\x83N\x83\x8C\x83" "C\x83\x84\x89"
    "\xE6\x91\x9C\x82\xCC\x83T\x83" "C\x83Y\x82\xAA\x88\xD9\x82\xC8\x82\xE8\x82\xDC\x82\xB7\x81"
    "B";
// "CG_TEX error." (Shift-JIS).
inline constexpr const char kLayerTextTextureError[] = "CG_TEX \x83G\x83\x89\x81[.";

// Rectangle arithmetic that saturates instead of overflowing.
int64_t LayerSatAdd(int64_t a, int64_t b);
// (x, y, x + w - 1, y + h - 1), saturated.
void LayerRectOf(int64_t x, int64_t y, uint32_t w, uint32_t h, int64_t rect[4]);
// Unites rect into the frame rectangle of image (taken as it is when not valid yet).
void LayerFrameRectUnite(LayerImage* image, const int64_t rect[4]);
// A freshly (re)allocated canvas: whole-image dirty, frame rectangle = the whole image.
void LayerCanvasMarkWhole(LayerImage* image);
// A record state number never handed out before (see LayerImage::serial).
uint64_t LayerSerialNext();
// A side as the record stores it: 0 for 0 or below, at most the field's range.
inline uint32_t LayerSideStored(int64_t side) {
  return side < 1 ? 0u : side > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(side);
}
// LayerImageCreate, answering the new node.
ObjectNode* LayerFolderCreate(const char* joinedPath, int64_t width, int64_t height,
                              int64_t orderKey);

// A fresh zeroed buffer for the image-edit operations (resize, effects, command 2), or null
// after the size box and kErrMemory (wider than 8192) or kErrFileMemory (memory); both fatal.
uint8_t* LayerEditBufferAlloc(int64_t w, int64_t h);
