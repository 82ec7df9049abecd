/*
 * Computes the two hashes of the header. MurmurHash2 reads the data four bytes at a time in
 * little-endian order, whatever the host's byte order, so stored hashes match across machines.
 * Crc32Update feeds zlib's crc32 in pieces, and Crc32 is Crc32Update started from 0.
 */
#include "base/Hash.h"

#include <zlib.h>

#include <cstring>

uint32_t MurmurHash2(const void* data, size_t length, uint32_t seed) {
  const uint32_t m = 0x5BD1E995u;
  const int r = 24;
  // The length enters the seed as 32 bits, as the reference does.
  uint32_t h = seed ^ static_cast<uint32_t>(length);
  const auto* p = static_cast<const unsigned char*>(data);
  // Each full 4-byte word is mixed into h. The 0 to 3 bytes left over are folded in by the switch
  // below.
  while (length >= 4) {
    uint32_t k = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    length -= 4;
  }
  switch (length) {
    // The fallthroughs fold in the tail bytes from the highest down. Only a non-empty tail gets
    // the extra multiply.
    case 3: h ^= static_cast<uint32_t>(p[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<uint32_t>(p[1]) << 8; [[fallthrough]];
    case 1:
      h ^= p[0];
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  const auto* p = static_cast<const Bytef*>(data);
  while (length > 0) {
    // zlib's crc32 takes a uInt length, so lengths beyond 32 bits are fed in 1 GiB pieces. The CRC
    // carries over between pieces unchanged.
    uInt chunk = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc = static_cast<uint32_t>(crc32(crc, p, chunk));
    p += chunk;
    length -= chunk;
  }
  return crc;
}

uint32_t Crc32(const void* data, size_t length) { return Crc32Update(0, data, length); }
