// Fuzzes the expression evaluator on raw record runs. The first byte chooses the mode (bits 0-1:
// integer, float, text, text with float arithmetic), declaration mode (bit 2) and the load-time
// table (bit 3); the rest is the run, copied to an exact-size buffer so that overreads are seen.
// Variables of every type and shape exist, and system values 50 and 70 take element references.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/EngineState.h"
#include "script/Expr.h"
#include "script/ScriptData.h"
#include "tests/support/VarShape.h"

namespace {

struct FuzzVars {
  std::vector<VarRecord> records = std::vector<VarRecord>(1100);
  int64_t ints[24] = {};
  double doubles[24] = {};
  char text[2][16] = {"abc", "0x1F"};
  char* texts[2] = {text[0], text[1]};
  FuzzVars() {
    Set(1000, 1, 0, {});
    Set(1001, 1, 0, {2, 3, 4});
    Set(1002, 2, 0, {6});
    Set(1003, 3, 0, {2});
    Set(50, 1, 0, {});
    Set(70, 1, 0, {});
    Set(5, 3, 0, {});
    records[1001].ints = ints;
    records[1000].ints = ints;
    records[1002].doubles = doubles;
    records[1003].texts = texts;
    VarRecords = records.data();
    VarRecordCount = 1100;
  }
  void Set(int n, uint8_t type, int, std::initializer_list<int32_t> dims) {
    VarShape(records[static_cast<size_t>(n)], type, dims);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzVars vars;
  static char dest[kExprTextCapacity];
  if (size < 1) return 0;
  const int mode = (data[0] & 3) + 1;
  std::vector<uint8_t> run(data + 1, data + size);
  run.shrink_to_fit();
  ExprDeclarationMode = (data[0] & 4) ? 1 : 0;
  if (data[0] & 8) {
    ExprLabelText(run.data(), static_cast<uint32_t>(run.size()), dest, sizeof dest);
  } else {
    ExprRun(run.data(), static_cast<uint32_t>(run.size()), mode, dest);
    if (mode >= 3 && std::memchr(dest, 0, sizeof dest) == nullptr) __builtin_trap();
    // The integer entry point, whose short runs skip the stack, and the assignment's shortcut.
    if (mode == 1) {
      ExprEvalInt(run.data(), static_cast<uint32_t>(run.size()));
      ExprPlainGameVariable(run.data(), static_cast<uint32_t>(run.size()));
    }
  }
  ExprDeclarationMode = 0;
  EngineRun.QuitRequested.store(0);
  return 0;
}
