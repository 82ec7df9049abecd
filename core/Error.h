// Error reporting: the four reporters, message texts, the error dialog and the plain message box.
//
// A report turns a six-digit error code into its message text (the loaded error table, fifteen
// built-in texts, or the internal-error default), formats the caller's arguments into it with
// the typed formatter (texts from data files never act as a printf format), and only then puts
// the failing script's position in front while a script task runs, so a '%' in a script's file
// name is never read as a conversion. The final text is cut to 1023 bytes on a character
// boundary. A fatal report sets EngineRun.QuitRequested; the caller unwinds with its own failure
// value.
//
// The error dialog is shown at most once per run (an atomic flag). It is shown only on the
// thread that owns the window system (the thread that started the platform; before the platform
// runs, the one registered by ErrorDialogSetMainThread, by default the thread that started the
// program). A report from any other thread (frame-loop
// thread, sound thread, possibly holding EngineLock) never waits for a person: it leaves the
// dialog pending, and the main thread shows it at its next ErrorDialogPump. A pending dialog that
// no pump shows before the process ends is written to standard error at exit, so nothing is lost
// and no thread ever blocks under EngineLock. Every buffer is local to the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Format.h"
#include "core/ErrorCodes.h"

// Texts loaded from the compiled error-text file. Written by the compiled-data loader at start-up
// (count 0 until then); the loader owns the text memory. Capacity 256 slots.
struct ErrorTextTableRecord {
  int32_t count;
  uint32_t codes[256];
  const char* texts[256];
};
extern ErrorTextTableRecord ErrorTextTable;

// The message text for a code (never null): a built-in text for the fifteen built-in codes, else
// the first equal code of the loaded table, else the internal-error text.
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
// false when no task runs, else the script's file name (Shift-JIS, relative to the game folder,
// '\' separators) and the current source line.
using ErrorScriptPositionFn = bool (*)(const char** file, int32_t* line);
void ErrorSetScriptPositionSource(ErrorScriptPositionFn fn);

// ---- The error dialog ------------------------------------------------------------------------

// Dialog control ids; the presenter answers with the button pressed.
constexpr int kErrorDialogEdit = 1033;
constexpr int kErrorDialogExit = 1034;
constexpr size_t kErrorTextCapacity = 1024;  // composed and final text, NUL included

// What one dialog shows. Texts are Shift-JIS.
struct ErrorDialogRequest {
  std::string title;       // "VANTIR Debug Info." unless start-up changed it ("/info")
  std::string text;        // the final report text
  std::string scriptFile;  // the failing script (empty: no script position)
  int32_t scriptLine = 1;
  bool editShown = false;    // game configuration in debug mode
  bool editEnabled = false;  // debug mode and a script position
};

// Shows the dialog for a text without script position, once per run (the reporters' last step).
void ShowErrorDialog(const char* text);

// The game configuration's debug byte (1 = debug mode: the dialog has the Edit button). Written
// by the game-configuration loader; 0 until then.
void ErrorSetDebugMode(uint8_t debugByte);
// The dialog's title (Shift-JIS); start-up sets "License Information" for "/info".
void ErrorDialogSetTitle(const char* title);
// The window that owns the dialog (the main window once it exists; null: no owner).
struct PlatformWindow;
void ErrorSetDialogOwner(PlatformWindow* window);
// Registers the calling thread as the one that may show dialogs (the main thread).
void ErrorDialogSetMainThread();
// Main thread: shows the dialog and the message boxes that reports and boxes from other threads
// (or made under EngineLock) left pending. Called by the main loop on every pass and by shutdown
// before the window goes away. Returns true when something was shown.
bool ErrorDialogPump();

// Presents a request and returns the button pressed (kErrorDialogEdit keeps the dialog open: it
// is presented again after the editor is started). The default presenter uses the platform's
// message box with the Edit (when usable) and Exit buttons, Exit being the default answer (a real
// dialog with a display, standard error without one); before the platform runs it writes to
// standard error.
using ErrorDialogPresenterFn = int (*)(const ErrorDialogRequest& request);
void ErrorSetDialogPresenter(ErrorDialogPresenterFn fn);  // null restores the default

// Writes "title: text" (or the text alone when the title is empty) to standard error, UTF-8.
void ErrorDialogWriteStderr(const char* title, const char* text);

// ---- The author's editor ---------------------------------------------------------------------

// Copies the part of a Shift-JIS path after its last '\' or '/' into out (capacity cap).
void PathFileNamePart(char* out, size_t cap, const char* path);

// The argument text of the editor table for a program (matched by its file-name part, case-
// insensitively; " %s" for any other program), e.g. " /jl=12 file.txt" for TeraPad.
std::string ErrorEditorArguments(const char* programPath, const char* file, int32_t line);

// Splits an argument text into arguments at spaces; double quotes group and are removed.
std::vector<std::string> ErrorSplitArguments(const std::string& text);

// Where the editor command looks: a program search on PATH and the environment. Tests inject both.
struct ErrorEditorEnv {
  bool (*findProgram)(const char* name, std::string* path);  // true with the full path
  const char* (*getEnv)(const char* name);
};
const ErrorEditorEnv& ErrorEditorEnvDefault();

// The command (UTF-8 arguments, program first) that opens file (UTF-8 full path) at line: the
// first known editor found by its Linux command name with the table's arguments, then $VISUAL,
// then $EDITOR (each with "+LINE FILE"), then "xdg-open FILE".
std::vector<std::string> ErrorEditorCommand(const char* file, int32_t line,
                                            const ErrorEditorEnv& env);

// Opens the script at the line in the author's editor (the Edit button): the script's file name is
// relative to the game folder (EngineProcess.ExeFolderReal; the working directory before it is
// known). Returns 0 when a program was started, -1 otherwise.
int ErrorOpenEditor(const char* scriptFile, int32_t line);

// ---- The plain message box -------------------------------------------------------------------

// The plain message box for start-up, device and file failures: the text is formatted with
// typed arguments (cut to 1023 bytes), shown with no owner window and the given title (through
// the platform once it runs, else on standard error). Like the dialog, a box from another thread
// or under EngineLock waits for ErrorDialogPump (up to 8 boxes; more go to standard error only).
void ErrorBoxV(const char* title, const char* fmt, const FormatArg* args, size_t n);
template <class... A>
void ErrorBox(const char* title, const char* fmt, const A&... a) {
  const FormatArg args[sizeof...(A) + 1] = {FormatArg(a)..., FormatArg(int64_t{0})};
  ErrorBoxV(title, fmt, args, sizeof...(A));
}

// ---- Observation for tests -------------------------------------------------------------------

// Every report is counted and the last one kept (code, fatal byte and the final text, Shift-JIS).
struct ErrorReportRecord {
  uint32_t code = 0;
  int8_t fatal = 0;
  std::string text;
};
uint64_t ErrorReportCount();
ErrorReportRecord ErrorLastReport();
// Every message box is counted and the last one kept (title and text, Shift-JIS).
struct ErrorBoxRecord {
  std::string title;
  std::string text;
};
uint64_t ErrorBoxCount();
ErrorBoxRecord ErrorLastBox();
// Tests only: forget the reports, the pending dialog and the once-per-run dialog flag.
void ErrorReportsReset();
