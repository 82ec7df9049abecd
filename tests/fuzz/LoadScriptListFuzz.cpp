// Fuzzes the script-list loader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/ScriptData.h"
#include "tools/lib/VtBuildMutate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const VtBytes valid = VtScriptListBytes({{0, "a.txt"}, {1, "b.txt", 3}, {2, "c.txt"}});
  VtBytes copy = VtFuzzFile(valid, data, size);  // exact size, so overreads are seen
  LoadScriptFileListBytes(copy.data(), copy.size());
  return 0;
}
