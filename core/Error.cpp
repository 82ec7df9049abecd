// Error reporting: see Error.h for the rules (typed formatting, prefix after formatting, one
// dialog per run shown on the main thread only, local buffers).
#include "core/Error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/Sjis.h"
#include "core/EngineState.h"
#include "core/Probe.h"
#include "platform/Platform.h"
#include "platform/PlatformMessage.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformText.h"
#include "platform/PlatformUser.h"
#include "platform/PlatformVideo.h"

ErrorTextTableRecord ErrorTextTable = {};

namespace {

// ---- Texts (Shift-JIS) -------------------------------------------------------------------------

// "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。"
const char kDefaultText[] =
    "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83G\x83\x89\x81[\x95\xb6\x8e\x9a\x97\xf1\x82\xcc"
    "\x8ew\x92\xe8\x83~\x83X\x82\xc5\x82\xb7\x81"
    "B\n\x83V\x83X\x83"
    "e\x83\x80\x8aJ\x94\xad\x8e\xd2\x82\xdc\x82\xc5\x82\xa8\x96\xe2\x82\xa2\x8d\x87\x82\xed\x82"
    "\xb9\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81"
    "B";

// "[対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n", followed by the formatted message.
const char kPositionFormat[] =
    "[\x91\xce\x8f\xdb\x83t\x83@\x83"
    "C\x83\x8b]\n%s\n\n[\x8f\xea\x8f\x8a]\n%d \x8ds\x96\xda\n\n[\x93\xe0\x97"
    "e]\n\n%s";

// The library notices ("/info"). Plain ASCII without '%': it passes the no-argument formatter
// unchanged and fits the 1023-byte report text.
const char kLibraryNotices[] =
    "VANTIR uses the following open-source libraries.\n"
    "\n"
    "zlib - (C) Jean-loup Gailly and Mark Adler. zlib License.\n"
    "libpng - (C) the PNG Reference Library authors. PNG Reference Library License v2.\n"
    "libjpeg (libjpeg-turbo) - This software is based in part on the work of the Independent "
    "JPEG Group. IJG License and BSD-3-Clause.\n"
    "libogg, libvorbis - (C) Xiph.Org Foundation. BSD-3-Clause.\n"
    "snappy - (C) Google Inc. BSD-3-Clause.\n"
    "libwebp - (C) Google Inc. BSD-3-Clause.\n"
    "SDL2 - (C) Sam Lantinga. zlib License.\n"
    "FreeType - Portions of this software are copyright (C) The FreeType Project "
    "(www.freetype.org). All rights reserved. FreeType License.\n"
    "fontconfig - (C) Keith Packard and others. MIT-style License.\n"
    "\n"
    "These libraries are provided \"as is\", without warranty of any kind. The full license "
    "texts come with each library (/usr/share/doc/<package>/copyright).";

struct BuiltinText {
  uint32_t code;
  const char* text;
};

const BuiltinText kBuiltinTexts[15] = {
    {kErrLibraryNotices, kLibraryNotices},
    // "メモリ不足です。"
    {kErrMemory,
     "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xc5\x82\xb7\x81"
     "B"},
    // "[%s]ファイルを\n読み込めませんでした。"
    {kErrFileOpen,
     "[%s]\x83t\x83@\x83"
     "C\x83\x8b\x82\xf0\n\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
     "\x82\xb5\x82\xbd\x81"
     "B"},
    // "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"
    {kErrFileMemory,
     "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xcc\x82\xbd\x82\xdf[%s]\x83t\x83@\x83"
     "C\x83\x8b\x82\xf0\n\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
     "\x82\xb5\x82\xbd\x81"
     "B"},
    // "[%s]ファイルが\n存在しません。"
    {kErrFileMissing,
     "[%s]\x83t\x83@\x83"
     "C\x83\x8b\x82\xaa\n\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81"
     "B"},
    // "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"
    {kErrPackDamaged,
     "\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8b\x92\x86\x82\xc9\x94j\x91\xb9\x83t\x83@\x83"
     "C\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb5\x82\xbd\x81"
     "B\n\nPacFile = %s\nFile = %s"},
    // "フォルダの数が多すぎます。"
    {kErrPackFolderCount,
     "\x83t\x83H\x83\x8b\x83_\x82\xcc\x90\x94\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82"
     "\xb7\x81"
     "B"},
    // "フォルダの階層が深すぎます。"
    {kErrPackFolderDepth,
     "\x83t\x83H\x83\x8b\x83_\x82\xcc\x8aK\x91w\x82\xaa\x90[\x82\xb7\x82\xac\x82\xdc\x82"
     "\xb7\x81"
     "B"},
    // "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"
    {kErrPackVersion,
     "\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8b\x8e"
     "d\x97l\x82\xaa\x8c\xbb\x8d\xdd\x82\xcc\x8e"
     "d\x97l\x82\xc6\x88\xea\x92v\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81"
     "B\n\n[%s]"},
    // "パックファイルを同時に扱えるのは %d 個までです。"
    {kErrPackCount,
     "\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8b\x82\xf0\x93\xaf\x8e\x9e\x82\xc9\x88\xb5\x82\xa6\x82\xe9\x82\xcc\x82\xcd %d "
     "\x8c\xc2\x82\xdc\x82\xc5\x82\xc5\x82\xb7\x81"
     "B"},
    // "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"
    {kErrPackEntryCount,
     "\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8b\x93\xe0\x82\xc9\x8a\xdc\x82\xdc\x82\xea\x82\xe9\x83t\x83@\x83"
     "C\x83\x8b\x82\xaa\x81"
     "A\x8d\x87\x8cv %d \x8c\xc2\x82\xf0\x92\xb4\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81"
     "B"},
    // "パックファイル内のファイル\n[%s]が\n重複しています。"
    {kErrPackDuplicate,
     "\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8b\x93\xe0\x82\xcc\x83t\x83@\x83"
     "C\x83\x8b\n[%s]\x82\xaa\n\x8f"
     "d\x95\xa1\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
     "B"},
    // "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"
    {kErrInflateMemory,
     "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x82\xc9\x82\xe6\x82\xe8\n[%s]\x83t\x83@\x83"
     "C\x83\x8b\x82\xf0\x93W\x8aJ\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82"
     "\xbd\x81"
     "B"},
    // "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"
    {kErrInflateBuffer,
     "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83o\x83"
     "b\x83t\x83@\x95s\x91\xab\x82\xc9\x82\xe6\x82\xe8\n[%s]\x83t\x83@\x83"
     "C\x83\x8b\x82\xf0\x93W\x8aJ\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82"
     "\xbd\x81"
     "B"},
    // "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"
    {kErrPackOpen,
     "[\x93\xe0\x95\x94\x83G\x83\x89\x81[]\n\n\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8b[%s]\x82\xaa\n\x83I\x81[\x83v\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"
     "\x82\xc5\x82\xb5\x82\xbd\x81"
     "B"},
};

const char kDialogTitle[] = "VANTIR Debug Info.";

// ---- Shared state -------------------------------------------------------------------------------

std::mutex gReportMutex;  // guards the observation records, the title and the pending dialog
std::atomic<uint64_t> gReportCount{0};
ErrorReportRecord gLastReport;
std::atomic<uint64_t> gBoxCount{0};
ErrorBoxRecord gLastBox;

std::atomic<ErrorScriptPositionFn> gPositionFn{nullptr};
std::atomic<ErrorDialogPresenterFn> gPresenter{nullptr};
std::atomic<uint8_t> gDebugByte{0};
std::atomic<PlatformWindow*> gOwner{nullptr};
std::atomic<bool> gDialogShown{false};  // set by the first dialog of the run, never cleared
std::string gTitle = kDialogTitle;

// The thread that may show dialogs: the one that started the program unless start-up says.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};
bool gPending = false;
ErrorDialogRequest gPendingRequest;
std::vector<ErrorBoxRecord> gPendingBoxes;  // boxes left for the pump, at most kPendingBoxes
constexpr size_t kPendingBoxes = 8;
std::once_flag gAtExitOnce;

// "編集(&E)" and "終了(&X)"
const char kEditButton[] = "\x95\xd2\x8fW(&E)";
const char kExitButton[] = "\x8fI\x97\xb9(&X)";

bool PlatformStarted() { return PlatformBackendName()[0] != 0; }

// Reports reach standard error as well as the screen: a box on a display is gone once answered,
// and a launcher's log or the terminal keeps the reason. Without a display (or before the
// platform runs) the box itself is written there, once.
std::atomic<bool> gWrittenAtRequest{false};
bool BoxesOnScreen() { return PlatformStarted() && PlatformMessageBoxesShown(); }
void WriteIfShownOnScreen(const char* title, const char* text) {
  if (!BoxesOnScreen()) return;
  ErrorDialogWriteStderr(title, text);
  gWrittenAtRequest = true;
}

// The platform's box with the dialog's buttons once the platform runs, standard error before.
// Edit appears only when it can be used (a box cannot grey a button out). Exit is the default
// answer, so that a box answered without a person (no display) never starts an editor.
int DefaultPresenter(const ErrorDialogRequest& r) {
  if (!PlatformStarted()) {
    ErrorDialogWriteStderr(r.title.c_str(), r.text.c_str());
    return kErrorDialogExit;
  }
  PlatformShowCursor(true);
  PlatformBoxButton buttons[2];
  int32_t count = 0;
  if (r.editEnabled) buttons[count++] = {kErrorDialogEdit, kEditButton};
  buttons[count++] = {kErrorDialogExit, kExitButton};
  return PlatformMessageBoxButtons(gOwner.load(), r.text.c_str(), r.title.c_str(), buttons, count,
                                   count - 1, 0);
}

bool OnDialogThread() {
  if (PlatformStarted()) return PlatformIsMainThread();
  return std::this_thread::get_id() == gMainThread.load();
}

void Present(const ErrorDialogRequest& r) {
  ErrorDialogPresenterFn fn = gPresenter.load();
  if (!fn) fn = DefaultPresenter;
  // Edit leaves the dialog open: show it again after the editor has been started.
  while (fn(r) == kErrorDialogEdit && r.editEnabled) ErrorOpenEditor(r.scriptFile.c_str(), r.scriptLine);
}

// A pending dialog that no pump showed still reaches the person.
void FlushPendingAtExit() {
  ErrorDialogRequest r;
  bool dialog;
  std::vector<ErrorBoxRecord> boxes;
  {
    std::lock_guard<std::mutex> lock(gReportMutex);
    dialog = gPending;
    gPending = false;
    r = gPendingRequest;
    boxes.swap(gPendingBoxes);
  }
  if (gWrittenAtRequest) return;  // written when they were reported
  if (dialog) ErrorDialogWriteStderr(r.title.c_str(), r.text.c_str());
  for (const ErrorBoxRecord& b : boxes) ErrorDialogWriteStderr(b.title.c_str(), b.text.c_str());
}

void FlushAtExitOnce() {
  std::call_once(gAtExitOnce, [] { std::atexit(FlushPendingAtExit); });
}

// Whether a modal box may wait for a person here and now: on the dialog thread, which must not
// hold EngineLock while it waits (another thread holding it only delays, never blocks).
bool MayShowNow() { return OnDialogThread() && !EngineLock.HeldByThisThread(); }

void DialogRequest(const char* text, const char* scriptFile, int32_t line) {
  ErrorDialogRequest r;
  {
    std::lock_guard<std::mutex> lock(gReportMutex);
    r.title = gTitle;
  }
  // One dialog per run; a later report is only written out.
  if (gDialogShown.exchange(true)) {
    ErrorDialogWriteStderr(r.title.c_str(), text);
    return;
  }
  WriteIfShownOnScreen(r.title.c_str(), text);
  r.text = text;
  r.scriptFile = scriptFile ? scriptFile : "";
  r.scriptLine = scriptFile ? line : 1;
  r.editShown = gDebugByte.load() == 1;
  r.editEnabled = r.editShown && !r.scriptFile.empty();
  // A modal dialog never waits for a person while EngineLock may be held by this thread (the
  // sound thread would stop behind it): it is left for the next pump instead.
  if (MayShowNow()) {
    Present(r);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(gReportMutex);
    gPendingRequest = std::move(r);
    gPending = true;
  }
  FlushAtExitOnce();
}

bool AsciiEqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The editors the Edit button knows: executable name and argument format. The order string
// names the arguments: L the line, F the file, q a double quote.
struct EditorForm {
  const char* exe;
  const char* format;
  const char* order;
};

const EditorForm kEditors[17] = {
    {"apsaly.exe", " /j%d %s", "LF"},         {"EmEditor.exe", " %c%s%c /l %d", "qFqL"},
    {"Ginnie.exe", " %c%s%c /r%d", "qFqL"},   {"GinnieFE.exe", " %c%s%c /r%d", "qFqL"},
    {"Jcref.exe", " %c%s%c /r%d", "qFqL"},    {"JmEdit2.exe", " %c%s%c/%d", "qFqL"},
    {"K2Editor.exe", " %s /j%d", "FL"},       {"MIW.exe", " %c%s+%d%c", "qFLq"},
    {"oseditor2.exe", " /j%d %s", "LF"},      {"otbedit.exe", " %s /r%d", "FL"},
    {"QXW32.exe", " -J%d %c%s%c", "LqFq"},    {"tepa.exe", " /j%d %c%s%c", "LqFq"},
    {"TeraPad.exe", " /jl=%d %s", "LF"},      {"whinny.exe", " %c%s/%d%c", "qFLq"},
    {"WZEDITOR.exe", " %s /j%d", "FL"},       {"sakura.exe", " %c%s%c -Y=%d", "qFqL"},
    {"hidemaru.exe", " /j%d %c%s%c", "LqFq"},
};

std::string EditorFormat(const EditorForm* form, const char* file, int32_t line) {
  if (!form) return FormatString(" %s", file);
  FormatArg args[4] = {FormatArg(0), FormatArg(0), FormatArg(0), FormatArg(0)};
  size_t n = 0;
  for (const char* o = form->order; *o && n < 4; ++o, ++n) {
    if (*o == 'L') args[n] = FormatArg(line);
    else if (*o == 'F') args[n] = FormatArg(file);
    else args[n] = FormatArg(static_cast<int32_t>('"'));
  }
  return FormatStringV(form->format, args, n);
}

const char* EnvGet(const char* name) { return PlatformEnv(name); }

}  // namespace

// ---- Texts and reporters ----------------------------------------------------------------------

const char* ErrorMessageText(uint32_t code) {
  for (const BuiltinText& b : kBuiltinTexts)
    if (b.code == code) return b.text;
  int32_t count = ErrorTextTable.count;
  if (count > 256) count = 256;
  for (int32_t i = 0; i < count; ++i) {
    if (ErrorTextTable.codes[i] == code && ErrorTextTable.texts[i]) return ErrorTextTable.texts[i];
  }
  return kDefaultText;
}

void ErrorSetScriptPositionSource(ErrorScriptPositionFn fn) { gPositionFn.store(fn); }

void ReportErrorV(uint32_t code, int8_t fatal, bool withScript, const FormatArg* args, size_t n) {
  char message[kErrorTextCapacity];
  FormatTextV(message, sizeof message, ErrorMessageText(code), args, n);
  char final[kErrorTextCapacity];
  const char* file = nullptr;
  int32_t line = 1;
  ErrorScriptPositionFn fn = gPositionFn.load();
  if (withScript && fn && fn(&file, &line) && file) {
    FormatText(final, sizeof final, kPositionFormat, file, line, message);
  } else {
    file = nullptr;
    line = 1;
    std::memcpy(final, message, std::strlen(message) + 1);
  }
  if (fatal) {
    EngineRun.FatalReported.store(1, std::memory_order_relaxed);
    QuitRequestSet();
  }
  {
    std::lock_guard<std::mutex> lock(gReportMutex);
    gLastReport.code = code;
    gLastReport.fatal = fatal;
    gLastReport.text = final;
  }
  gReportCount.fetch_add(1);
  DialogRequest(final, file, line);
}

// ---- Dialog -------------------------------------------------------------------------------------

void ShowErrorDialog(const char* text) { DialogRequest(text ? text : "", nullptr, 1); }

void ErrorSetDebugMode(uint8_t debugByte) { gDebugByte.store(debugByte); }

void ErrorSetDialogOwner(PlatformWindow* window) { gOwner.store(window); }

void ErrorDialogSetTitle(const char* title) {
  std::lock_guard<std::mutex> lock(gReportMutex);
  gTitle = title ? title : "";
}

void ErrorDialogSetMainThread() { gMainThread.store(std::this_thread::get_id()); }

bool ErrorDialogPump() {
  if (!OnDialogThread()) return false;
  ErrorDialogRequest r;
  bool dialog;
  std::vector<ErrorBoxRecord> boxes;
  {
    std::lock_guard<std::mutex> lock(gReportMutex);
    dialog = gPending;
    gPending = false;
    if (dialog) r = std::move(gPendingRequest);
    boxes.swap(gPendingBoxes);
  }
  if (dialog) Present(r);
  for (const ErrorBoxRecord& b : boxes)
    PlatformMessageBox(nullptr, b.text.c_str(), b.title.c_str(), MB_OK | MB_SYSTEMMODAL);
  return dialog || !boxes.empty();
}

void ErrorSetDialogPresenter(ErrorDialogPresenterFn fn) { gPresenter.store(fn); }

void ErrorDialogWriteStderr(const char* title, const char* text) {
  std::string out;
  if (title && *title) out = PlatformCp932ToUtf8(title) + ": ";
  out += PlatformCp932ToUtf8(text ? text : "");
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

// ---- Editor -------------------------------------------------------------------------------------

void PathFileNamePart(char* out, size_t cap, const char* path) {
  if (!out || cap == 0) return;
  if (!path) {
    out[0] = 0;
    return;
  }
  const char* part = path;
  for (const char* p = path; *p;) {
    if (SjisIsLead(*p)) {
      if (!p[1]) break;
      p += 2;
      continue;
    }
    if (*p == '\\' || *p == '/') part = p + 1;
    ++p;
  }
  SjisCopy(out, cap, part);
}

std::string ErrorEditorArguments(const char* programPath, const char* file, int32_t line) {
  char name[264];
  PathFileNamePart(name, sizeof name, programPath);
  const EditorForm* form = nullptr;
  for (const EditorForm& e : kEditors) {
    if (AsciiEqualNoCase(name, e.exe)) {
      form = &e;
      break;
    }
  }
  return EditorFormat(form, file ? file : "", line);
}

std::vector<std::string> ErrorSplitArguments(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool inArg = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if (c == ' ' && !quoted) {
      if (inArg) out.push_back(cur);
      cur.clear();
      inArg = false;
    } else {
      cur.push_back(c);
      inArg = true;
    }
  }
  if (inArg) out.push_back(cur);
  return out;
}

const ErrorEditorEnv& ErrorEditorEnvDefault() {
  static const ErrorEditorEnv env = {ProgramFindOnPath, EnvGet};
  return env;
}

std::vector<std::string> ErrorEditorCommand(const char* file, int32_t line,
                                            const ErrorEditorEnv& env) {
  if (!file) file = "";
  for (const EditorForm& e : kEditors) {
    std::string name(e.exe, std::strlen(e.exe) - 4);  // without ".exe"
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    std::string path;
    if (env.findProgram(name.c_str(), &path) || env.findProgram(lower.c_str(), &path)) {
      // Split with a placeholder for the file, so that a path with spaces or quotes stays one
      // argument.
      std::vector<std::string> argv = ErrorSplitArguments(EditorFormat(&e, "\x01", line));
      for (std::string& a : argv) {
        size_t at = a.find('\x01');
        if (at != std::string::npos) a.replace(at, 1, file);
      }
      argv.insert(argv.begin(), path);
      return argv;
    }
  }
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* value = env.getEnv(var);
    std::vector<std::string> argv = ErrorSplitArguments(value ? value : "");
    if (argv.empty()) continue;
    argv.push_back(FormatString("+%d", line));
    argv.push_back(file);
    return argv;
  }
  return {"xdg-open", file};
}

int ErrorOpenEditor(const char* scriptFile, int32_t line) {
  if (!scriptFile || !*scriptFile) return -1;
  std::string folder = EngineProcess.ExeFolderReal;
  if (folder.empty()) folder = PlatformCurrentFolder();
  std::string name = scriptFile;
  SjisBackslashToSlash(name.data());
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += PlatformCp932ToUtf8(name);
  return ProgramStart(ErrorEditorCommand(path.c_str(), line, ErrorEditorEnvDefault()));
}

// ---- Message box --------------------------------------------------------------------------------

void ErrorBoxV(const char* title, const char* fmt, const FormatArg* args, size_t n) {
  char text[kErrorTextCapacity];
  FormatTextV(text, sizeof text, fmt, args, n);
  {
    std::lock_guard<std::mutex> lock(gReportMutex);
    gLastBox.title = title ? title : "";
    gLastBox.text = text;
  }
  gBoxCount.fetch_add(1);
  if (!PlatformStarted()) {
    ErrorDialogWriteStderr(title, text);
    return;
  }
  WriteIfShownOnScreen(title, text);
  if (MayShowNow()) {
    PlatformMessageBox(nullptr, text, title ? title : "", MB_OK | MB_SYSTEMMODAL);
    return;
  }
  // Another thread, or EngineLock held: the box waits for the main thread's pump.
  {
    std::lock_guard<std::mutex> lock(gReportMutex);
    if (gPendingBoxes.size() < kPendingBoxes) {
      gPendingBoxes.push_back({title ? title : "", text});
      text[0] = 0;
    }
  }
  // Too many waiting: standard error only.
  if (text[0] && !BoxesOnScreen()) ErrorDialogWriteStderr(title, text);
  FlushAtExitOnce();
}

// ---- Observation --------------------------------------------------------------------------------

uint64_t ErrorReportCount() { return gReportCount.load(); }

ErrorReportRecord ErrorLastReport() {
  std::lock_guard<std::mutex> lock(gReportMutex);
  return gLastReport;
}

uint64_t ErrorBoxCount() { return gBoxCount.load(); }

ErrorBoxRecord ErrorLastBox() {
  std::lock_guard<std::mutex> lock(gReportMutex);
  return gLastBox;
}

void ErrorReportsReset() {
  std::lock_guard<std::mutex> lock(gReportMutex);
  gLastReport = ErrorReportRecord{};
  gLastBox = ErrorBoxRecord{};
  gReportCount.store(0);
  gBoxCount.store(0);
  gDialogShown.store(false);
  gWrittenAtRequest.store(false);
  gPending = false;
  gPendingRequest = ErrorDialogRequest{};
  gPendingBoxes.clear();
  gTitle = kDialogTitle;
}
