// Error reporting. The dialog is written to standard error until the platform's dialog exists.
#include "core/Error.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/Engine.h"
#include "core/Sjis.h"

ErrorTextTableRecord ErrorTextTable = {};

namespace {

const char kDefaultText[] =
    "[\x93\xe0\x95\x94\x83\x47\x83\x89\x81\x5b]\n\n\x83\x47\x83\x89\x81\x5b\x95\xb6\x8e\x9a"
    "\x97\xf1\x82\xcc\x8e\x77\x92\xe8\x83\x7e\x83\x58\x82\xc5\x82\xb7\x81\x42\n\x83\x56\x83"
    "\x58\x83\x65\x83\x80\x8a\x4a\x94\xad\x8e\xd2\x82\xdc\x82\xc5\x82\xa8\x96\xe2\x82\xa2\x8d"
    "\x87\x82\xed\x82\xb9\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";

std::mutex gReportMutex;  // guards the observation record only
std::atomic<uint64_t> gReportCount{0};
ErrorReportRecord gLastReport;
std::atomic<bool> gDialogShown{false};
std::atomic<ErrorScriptPositionFn> gPositionFn{nullptr};
std::atomic<uint64_t> gBoxCount{0};
ErrorBoxRecord gLastBox;  // guarded by gReportMutex

}  // namespace

const char* ErrorMessageText(uint32_t code) {
  const char* text = kDefaultText;
  int32_t count = ErrorTextTable.count;
  if (count > 256) count = 256;
  for (int32_t i = 0; i < count; ++i) {
    if (ErrorTextTable.codes[i] == code && ErrorTextTable.texts[i]) {
      text = ErrorTextTable.texts[i];
      break;
    }
  }
  return text;
}

void ErrorSetScriptPositionSource(ErrorScriptPositionFn fn) { gPositionFn.store(fn); }

void ReportErrorV(uint32_t code, int8_t fatal, bool withScript, const FormatArg* args, size_t n) {
  std::string text = FormatStringV(ErrorMessageText(code), args, n);
  const char* file = nullptr;
  int32_t line = 1;
  ErrorScriptPositionFn fn = gPositionFn.load();
  if (withScript && fn && fn(&file, &line) && file) {
    text = FormatString("[\x91\xce\x8f\xdb\x83\x74\x83\x40\x83\x43\x83\x8b]\n%s\n\n[\x8f\xea\x8f\x8a]\n%d "
                        "\x8d\x73\x96\xda\n\n[\x93\xe0\x97\x65]\n\n",
                        file, line) +
           text;
  }
  text.resize(SjisCutLength(text.c_str(), 1023));
  if (fatal) QuitRequestSet();
  {
    std::lock_guard<std::mutex> lock(gReportMutex);
    gLastReport.code = code;
    gLastReport.fatal = fatal;
    gLastReport.text = text;
  }
  gReportCount.fetch_add(1);
  if (!gDialogShown.exchange(true)) std::fprintf(stderr, "VANTIR Debug Info.: %s\n", text.c_str());
}

void ErrorBoxV(const char* title, const char* fmt, const FormatArg* args, size_t n) {
  char text[1024];
  FormatTextV(text, sizeof text, fmt, args, n);
  {
    std::lock_guard<std::mutex> lock(gReportMutex);
    gLastBox.title = title ? title : "";
    gLastBox.text = text;
  }
  gBoxCount.fetch_add(1);
  std::fprintf(stderr, "%s: %s\n", title ? title : "", text);
}

uint64_t ErrorReportCount() { return gReportCount.load(); }

uint64_t ErrorBoxCount() { return gBoxCount.load(); }

ErrorBoxRecord ErrorLastBox() {
  std::lock_guard<std::mutex> lock(gReportMutex);
  return gLastBox;
}

ErrorReportRecord ErrorLastReport() {
  std::lock_guard<std::mutex> lock(gReportMutex);
  return gLastReport;
}

void ErrorReportsReset() {
  std::lock_guard<std::mutex> lock(gReportMutex);
  gLastReport = ErrorReportRecord{};
  gReportCount.store(0);
  gLastBox = ErrorBoxRecord{};
  gBoxCount.store(0);
  gDialogShown.store(false);
}
