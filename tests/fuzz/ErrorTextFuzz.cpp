// Error texts from damaged compiled data: any bytes as the loaded text, formatted with a mix of
// typed arguments, under a script position; and any bytes as a settings file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Settings.h"

namespace {
std::string gFile;
bool Position(const char** file, int32_t* line) {
  *file = gFile.c_str();
  *line = 3;
  return true;
}
int Silent(const ErrorDialogRequest&) { return kErrorDialogExit; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ErrorSetDialogPresenter(Silent);
  ErrorSetScriptPositionSource(Position);
  std::string text(reinterpret_cast<const char*>(data), size);
  gFile = text.substr(0, size / 4);
  ErrorTextTable.count = 1;
  ErrorTextTable.codes[0] = 123;
  ErrorTextTable.texts[0] = text.c_str();
  ReportScriptErrorF(123, 0, text.c_str(), int64_t{-1}, UINT64_MAX, 1.5, "x");
  ReportError(123, 0);
  ErrorTextTable.count = 0;
  SettingsApplyConfig(data, size);
  ErrorReportsReset();
  return 0;
}
