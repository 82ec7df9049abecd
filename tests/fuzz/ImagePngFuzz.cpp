// Fuzz target: Png files through the image loader's decoder dispatch.
#include "tests/fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageFuzzDecode(kImageTypePng, data, size);
  return 0;
}
