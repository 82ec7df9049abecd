// Pixel buffers: 32-bit pixels in the byte order blue, green, red, alpha, stride width x 4.
// Every buffer has width x 4 x height bytes of pixels followed by one spare row and 4 spare
// bytes, all zero, so that the smooth scaler may read one pixel right of and one row below the
// last ones. Widths run 1..8192; the total is capped at 2^31 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kPixelBufferMaxWidth = 8192;
constexpr uint64_t kPixelBufferMaxBytes = uint64_t{1} << 31;

// Bytes for a w x h buffer including the spare row and bytes, or 0 when w or h is outside
// 1..8192 / >= 1 or the total exceeds the cap.
uint64_t PixelBufferBytes(int64_t width, int64_t height);

// A new buffer for w x h with every byte zero (malloc'ed; release with free), or null when the
// size is refused or memory is short.
uint8_t* PixelBufferAlloc(int64_t width, int64_t height);
