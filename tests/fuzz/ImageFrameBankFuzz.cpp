// Fuzz target: frame-bank files, opened and every frame shown (at most 16).
#include <cstdlib>
#include <cstring>

#include "graphics/FrameBank.h"
#include "graphics/ImageDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, allocating at least one byte.
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(bytes, data, size);
  FrameBank* bank = nullptr;
  if (FrameBankOpen(bytes, size, "fuzz", &bank) != 0) return 0;
  DecodedImage image = {};
  // Frames run from -1 to the smaller of 16 and frameCount inclusive: with frameCount 3, that is
  // five calls (-1 to 3).
  for (int64_t frame = -1; frame <= 16 && frame <= int64_t{bank->frameCount}; ++frame)
    FrameBankShow(bank, frame, &image);
  DecodedImageFree(&image);
  FrameBankFree(bank);
  return 0;
}
