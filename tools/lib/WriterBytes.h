// Little-endian field writing shared by the fixture writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Stores v at byte offset `at` (the vector must be long enough).
inline void WriterPutU32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appends v in little-endian byte order.
inline void WriterAppendU16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
inline void WriterAppendU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends size bytes (resize and copy: g++ misjudges the bounds of insert on a fresh vector).
inline void WriterAppend(std::vector<uint8_t>* out, const uint8_t* data, size_t size) {
  size_t at = out->size();
  out->resize(at + size);
  if (size) std::memcpy(out->data() + at, data, size);
}
