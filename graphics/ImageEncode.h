// Image encoders: a pixel buffer (blue, green, red, alpha; stride width x 4) to the bytes of a
// BMP, PNG, JPEG or WebP file, through libpng, libjpeg and libwebp. The pixels are only read; an
// image without alpha is written as opaque (alpha 255 in a scratch row, never in the buffer).
// Each returns true with the file's bytes in *out, false when the library refused (nothing in
// *out then). Files are written by the caller.
#pragma once

#include <cstdint>
#include <vector>

struct ImageEncodeSource {
  const uint8_t* pixels;
  uint32_t width, height;
  bool hasAlpha;
};

// 24-bit uncompressed BMP, rows bottom-up, padded to 4 bytes; alpha dropped.
bool ImageEncodeBmp(const ImageEncodeSource& src, std::vector<uint8_t>* out);
// 8-bit RGBA PNG, all filters, zlib level 0..9 (clamped), gamma 1/2.2, no interlace.
bool ImageEncodePng(const ImageEncodeSource& src, int level, std::vector<uint8_t>* out);
// Baseline RGB JPEG with quality 1..100 (clamped).
bool ImageEncodeJpeg(const ImageEncodeSource& src, int quality, std::vector<uint8_t>* out);
// WebP with quality 0..100, or lossless (exact pixels) for 101 (clamped to 0..101); method 6.
bool ImageEncodeWebp(const ImageEncodeSource& src, int quality, std::vector<uint8_t>* out);
