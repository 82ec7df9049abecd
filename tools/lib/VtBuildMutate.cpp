// Mutations of valid data files for fuzzing.
#include "tools/lib/VtBuildMutate.h"

VtBytes VtMutate(const VtBytes& valid, const uint8_t* data, size_t size) {
  VtBytes out = valid;
  if (size < 3 || out.empty()) return out;
  // Bytes 1 and 2 form the little-endian cut length; for example 0x10, 0x01 gives 272.
  size_t length = static_cast<size_t>(data[1] | data[2] << 8);
  for (size_t i = 3; i + 3 <= size; i += 3) {
    size_t at = static_cast<size_t>(data[i] | data[i + 1] << 8) % out.size();
    out[at] ^= data[i + 2];
  }
  // The cut comes after the XORs, so changes past the new end are dropped.
  if (length < out.size()) out.resize(length);
  out.shrink_to_fit();
  return out;
}

VtBytes VtFuzzFile(const VtBytes& valid, const uint8_t* data, size_t size) {
  // An empty input stands for an empty file, as an odd first byte does.
  if (size == 0 || (data[0] & 1)) return VtBytes(data, data + size);
  return VtMutate(valid, data, size);
}
