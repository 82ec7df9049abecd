// Fuzzes the variable-definitions loader (over 2000 variable slots).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/ScriptData.h"
#include "tools/lib/VtBuildMutate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    VtBytes v = VtVariableSlotsBytes(1999);
    return LoadVariableSlotsBytes(v.data(), v.size()) == 0;
  }();
  if (!ready) return 0;
  static const VtBytes valid = VtVarDefsBytes(VtDefaultVarDefs());
  VtBytes copy = VtFuzzFile(valid, data, size);  // exact size, so overreads are seen
  LoadVariableTableBytes(copy.data(), copy.size());
  return 0;
}
