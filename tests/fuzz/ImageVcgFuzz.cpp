// Fuzz target: Vcg files through the image loader's decoder dispatch.
#include "tests/fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageFuzzDecode(kImageTypeVcg, data, size);
  return 0;
}
