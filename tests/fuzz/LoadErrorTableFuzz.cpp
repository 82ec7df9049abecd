// Fuzzes the error-text loader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/ScriptData.h"
#include "tools/lib/VtBuildMutate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const VtBytes valid = VtErrorTableBytes(VtDefaultErrorTexts());
  VtBytes copy = VtFuzzFile(valid, data, size);  // exact size, so overreads are seen
  LoadErrorTableBytes(copy.data(), copy.size());
  return 0;
}
