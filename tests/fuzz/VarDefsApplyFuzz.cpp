// Fuzzes the variable definitions as start-up and the script loader apply them: a definitions
// file (a whole file, or changes to a valid one: VtFuzzFile) is loaded over 2000 variable slots
// and its global definitions and those of scripts 0 and 1 are applied, with the engine's
// expression evaluator for the initial texts and the variables' memory budget in force.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/ScriptFuzz.h"
#include "tools/lib/VtBuildMutate.h"

namespace {

VtBytes ValidDefinitions() {
  std::vector<VtVarDef> defs;
  auto add = [&](uint8_t scope, uint16_t script, uint16_t number, uint8_t type,
                 std::vector<int32_t> dims) -> VtVarDef& {
    VtVarDef d;
    d.scope = scope;
    d.script = script;
    d.number = number;
    d.type = type;
    d.dims = std::move(dims);
    defs.push_back(d);
    return defs.back();
  };
  add(1, 0, 50, 1, {});
  add(1, 0, 52, 3, {}).textValue = ExText("");
  add(1, 0, 1000, 1, {}).intValue = -7;
  add(3, 0, 1001, 2, {3, 4}).doubleValue = 0.5;
  add(1, 0, 1002, 3, {2000, 2}).textValue = ExText("a") + ExToText(ExInt(12) * ExInt(3));
  add(2, 0, 1003, 1, {200, 20}).intValue = 1;
  add(2, 1, 1004, 3, {8}).textValue = ExText("\x82\xa0") + ExText("b");
  add(2, 1, 1005, 2, {1, 1, 1, 1, 1, 1, 1, 2}).doubleValue = -1.0;
  add(1, 0, 1006, 3, {5}).textValue = ExToText(ExToNumber(ExText("0x1F")));
  return VtVarDefsBytes(defs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = ScriptFuzzEngineInit();
  if (!ready) __builtin_trap();
  static const VtBytes valid = ValidDefinitions();
  VtBytes copy = VtFuzzFile(valid, data, size);  // exact size, so overreads are seen
  LoadVariableSlotsBytes(script_fuzz::Slots().data(), script_fuzz::Slots().size());
  VarMemoryLimitSet(kScriptFuzzVarBytes);
  if (LoadVariableTableBytes(copy.data(), copy.size()) == 0)
    for (int32_t script : {-1, 0, 1}) ScriptVarDefsApply(script);
  VarRecordsRelease();
  EngineRun.QuitRequested.store(0);
  return 0;
}
