// Error reporting: the four reporters, message texts, and the plain message box.
//
// A report turns a six-digit error code into its message text (the loaded error table, fifteen
// built-in texts, or the internal-error default), prefixes the failing script's position while a
// script task runs, formats the caller's arguments into it with the typed formatter (texts from
// data files never act as a printf format), and shows the error dialog once per run. A fatal
// report sets QuitRequested; the caller unwinds with its own failure value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Format.h"

// Texts loaded from the compiled error-text file. The loader owns the text memory.
struct ErrorTextTableRecord {
  int32_t count;
  uint32_t codes[256];
  const char* texts[256];
};
extern ErrorTextTableRecord ErrorTextTable;

// The message text for a code (never null).
const char* ErrorMessageText(uint32_t code);

// Reports with typed arguments. withScript adds the script-position prefix when a task runs.
void ReportErrorV(uint32_t code, int8_t fatal, bool withScript, const FormatArg* args, size_t n);

inline void ReportError(uint32_t code, int8_t fatal) { ReportErrorV(code, fatal, false, nullptr, 0); }
inline void ReportScriptError(uint32_t code, int8_t fatal) {
  ReportErrorV(code, fatal, true, nullptr, 0);
}
template <class... A>
void ReportErrorF(uint32_t code, int8_t fatal, const A&... a) {
  const FormatArg args[sizeof...(A) + 1] = {FormatArg(a)..., FormatArg(int64_t{0})};
  ReportErrorV(code, fatal, false, args, sizeof...(A));
}
template <class... A>
void ReportScriptErrorF(uint32_t code, int8_t fatal, const A&... a) {
  const FormatArg args[sizeof...(A) + 1] = {FormatArg(a)..., FormatArg(int64_t{0})};
  ReportErrorV(code, fatal, true, args, sizeof...(A));
}

// The script runner tells the reporter where the current task stands: the function returns
// false when no task runs, else the script's file name and the current source line.
using ErrorScriptPositionFn = bool (*)(const char** file, int32_t* line);
void ErrorSetScriptPositionSource(ErrorScriptPositionFn fn);

// The plain message box for start-up, device and file failures: the text is formatted with
// typed arguments (cut to 1023 bytes), shown with no owner window and the given title.
void ErrorBoxV(const char* title, const char* fmt, const FormatArg* args, size_t n);
template <class... A>
void ErrorBox(const char* title, const char* fmt, const A&... a) {
  const FormatArg args[sizeof...(A) + 1] = {FormatArg(a)..., FormatArg(int64_t{0})};
  ErrorBoxV(title, fmt, args, sizeof...(A));
}

// What tests observe: every report is counted and the last one kept (code, fatal byte and the
// final text, Shift-JIS).
struct ErrorReportRecord {
  uint32_t code = 0;
  int8_t fatal = 0;
  std::string text;
};
uint64_t ErrorReportCount();
ErrorReportRecord ErrorLastReport();
// The same for the plain message box: every box is counted and the last title and text kept.
struct ErrorBoxRecord {
  std::string title;
  std::string text;
};
uint64_t ErrorBoxCount();
ErrorBoxRecord ErrorLastBox();
// Tests only: forget the reports and boxes and the once-per-run dialog flag.
void ErrorReportsReset();
