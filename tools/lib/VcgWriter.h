// Writer of vcg images for tests and tools: the 56-byte header and the pixels, raw or as two zlib
// streams (the pixel bytes split at a row boundary near the middle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// pixels: width x height pixels, blue, green, red, alpha, rows top to bottom without padding.
// compression 0 = raw, 1 = two zlib streams; any other value is written with raw data behind it.
std::vector<uint8_t> VcgWrite(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                              uint32_t compression);

// Byte offsets of header fields, for tests that damage a file on purpose.
constexpr size_t kVcgFieldWidth = 4;
constexpr size_t kVcgFieldHeight = 8;
constexpr size_t kVcgFieldCompression = 16;
constexpr size_t kVcgFieldSize1 = 32;
constexpr size_t kVcgFieldPacked1 = 36;
constexpr size_t kVcgFieldSize2 = 48;
constexpr size_t kVcgFieldPacked2 = 52;
constexpr size_t kVcgHeaderSize = 56;
