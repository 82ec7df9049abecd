// Fuzzes the command-definitions loader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/ScriptData.h"
#include "tools/lib/VtBuildMutate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The default table cut to three keywords per command, so that a run stays short.
  static const VtBytes valid = [] {
    VtCommandTable t = VtDefaultCommandTable();
    for (VtCommandDef& c : t.commands)
      if (c.keywords.size() > 3) c.keywords.resize(3);
    return VtCommandTableBytes(t);
  }();
  VtBytes copy = VtFuzzFile(valid, data, size);  // exact size, so overreads are seen
  LoadCommandTableBytes(copy.data(), copy.size());
  return 0;
}
