/*
 * Sizes and allocates zeroed pixel buffers; PixelBufferAlloc returns null for any size
 * PixelBufferBytes rejects.
 */
#include "graphics/PixelBuffer.h"

#include <cstdlib>

uint64_t PixelBufferBytes(int64_t width, int64_t height) {
  if (width < 1 || width > kPixelBufferMaxWidth || height < 1) return 0;
  uint64_t row = static_cast<uint64_t>(width) * 4;
  // Dividing the cap by the row length rejects tall images before the multiply, so row times
  // height cannot overflow; width 8192 gives row 32768 and a height limit of 65536.
  if (static_cast<uint64_t>(height) > kPixelBufferMaxBytes / row) return 0;
  uint64_t bytes = row * static_cast<uint64_t>(height) + row + 4;
  return bytes > kPixelBufferMaxBytes ? 0 : bytes;
}

uint8_t* PixelBufferAlloc(int64_t width, int64_t height) {
  uint64_t bytes = PixelBufferBytes(width, height);
  if (bytes == 0) return nullptr;
  return static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(bytes)));
}
