// Fuzzes the label loader and the label lookup (over a list of 3 scripts).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/ScriptData.h"
#include "tools/lib/VtBuildMutate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    VtBytes l = VtScriptListBytes({{0, "a"}, {1, "b"}, {2, "c"}});
    return LoadScriptFileListBytes(l.data(), l.size()) == 0;
  }();
  if (!ready) return 0;
  static const VtBytes valid =
      VtLabelTableBytes({{"a", 0, 0}, {"SYSTEM_START", 1, 1, 2, 3}, {"x", 2, 2}});
  VtBytes copy = VtFuzzFile(valid, data, size);  // exact size, so overreads are seen
  if (LoadLabelTableBytes(copy.data(), copy.size()) == 0) {
    for (uint32_t i = 0; i < LabelTable.count; ++i) LabelFind(LabelTable.labels[i].name);
    LabelFind("SYSTEM_START");
  }
  return 0;
}
