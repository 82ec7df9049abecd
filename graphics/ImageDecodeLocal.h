// Helpers shared by the image decoders (not for other modules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/ImageDecode.h"

// Little-endian fields read from a range the caller has checked.
inline uint16_t ImageReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ImageReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Hands a finished temporary over to the caller's record (size, alpha flag and pixels together),
// freeing the pixels the record held.
inline void ImageDecodeInstall(DecodedImage* image, int32_t width, int32_t height, uint8_t hasAlpha,
                               uint8_t* pixels) {
  std::free(image->pixels);
  image->width = width;
  image->height = height;
  image->hasAlpha = hasAlpha;
  image->pixels = pixels;
}

// The plain message box with an empty title, used by the decoders for their file checks.
void ImageDecodeBox(const char* text);

// The message of a pixel buffer that would be wider than 8192: the box, then kErrMemory (fatal).
void ImageDecodeTooWide(int64_t width, int64_t height);
