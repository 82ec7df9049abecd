// Fuzzes the command-definitions loader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/ScriptData.h"
#include "tools/lib/VtBuildMutate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const VtBytes valid = VtCommandTableBytes(VtDefaultCommandTable());
  VtBytes copy = VtFuzzFile(valid, data, size);  // exact size, so overreads are seen
  LoadCommandTableBytes(copy.data(), copy.size());
  return 0;
}
