// Little-endian field writing shared by the fixture writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Stores v at byte offset `at` (the vector must be long enough).
inline void WriterPutU32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
