// The two hashes the engine's file formats use.
//
// MurmurHash2 (multiplier 0x5BD1E995, shift 24): names in the object tree, the label table and
// the pack index are hashed with seed 0; pack entries are checked with it too.
// Crc32: the standard CRC-32 (zlib's), used for the script scramble key.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t MurmurHash2(const void* data, size_t length, uint32_t seed);
inline uint32_t MurmurHash2(const void* data, size_t length) { return MurmurHash2(data, length, 0); }

uint32_t Crc32(const void* data, size_t length);
// Continues a CRC-32 over more bytes (start with crc = 0).
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);
