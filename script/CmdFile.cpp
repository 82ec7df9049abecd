// Command 8: comma-separated text tables split into a text array, or their fields counted.
#include <cstdlib>
#include <cstring>
#include <string>

#include <mutex>
#include <vector>

#include "base/Sjis.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "core/ObjectTree.h"
#include "graphics/ImageEncode.h"
#include "graphics/Layer.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"
#include "script/CmdArgs.h"
#include "script/CmdFile.h"
#include "script/CommandNumbers.h"
#include "script/Var.h"

// Names are rewritten in place, so every later lookup, and the '\\' splitting in NameClimbs and
// DirectoryTreeCreate, sees backslash separators and lower case.
void CmdFileNameForm(std::string* name) {
  SjisSlashToBackslash(name->data());
  StrLowerSjis(name->data());
}

namespace {

// Reads a script-named file whole from the file sources: 0 with the bytes, or -1 after a report
// (a source that reported its own failure is not reported again).
int32_t ReadWhole(const char* name, std::string* out) {
  FileLocator loc{};
  // The report count is taken before the read, so the failure branch can tell whether the source
  // already reported.
  const uint64_t reports = ErrorReportCount();
  const int32_t r = FileReadByName(&loc, name);
  // Result 1 means the name was not found in any source.
  if (r == 1) {
    ReportErrorF(kErrFileMissing, 1, name);
    return -1;
  }
  if (r != 0 || !loc.data) {
    // -2 is reported as a pack that could not be opened; any other failure is reported as a file
    // that could not be opened.
    if (ErrorReportCount() == reports) ReportErrorF(r == -2 ? kErrPackOpen : kErrFileOpen, 1, name);
    std::free(loc.data);
    return -1;
  }
  // All loc.size bytes are copied, so embedded NUL bytes survive. The source buffer is then freed.
  out->assign(reinterpret_cast<const char*>(loc.data), loc.size);
  std::free(loc.data);
  return 0;
}

}  // namespace

void CsvScan(const char* bytes, size_t size, size_t dataSize, const CsvSink& sink) {
  // dq and sq track open double and single quotes, so a comma inside either does not split.
  // content marks a non-blank byte since the field start, and comma marks a comma earlier on this
  // line.
  bool dq = false, sq = false, content = false, comma = false;
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      // After a comma, the bytes from the last field start to the line end form the line's last
      // field: for "a,b\r\n", "a" is sent at the comma and "b" here, with lineEnd true. A line
      // with no comma and no content still sends one empty field.
      if (comma)
        sink.field(sink.user, bytes + start, i - start, true);
      else if (!content)
        sink.field(sink.user, bytes + i, 0, true);
      // CR LF counts as one line end.
      if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
      // The line end clears the double quotes and the content mark; single quotes carry over.
      dq = false;
      content = false;
      comma = false;
      start = i + 1;
    } else if (c == '"') {
      // Quote characters stay in the field's bytes; they only change whether a comma splits.
      dq = !dq;
    } else if (c == '\'') {
      sq = !sq;
    } else if ((c == ' ' || c == '\t') && !content) {
      // Leading blanks are dropped by moving the start past them. Once content appears, blanks
      // stay in the field.
      start = i + 1;
    } else if (c == ',' && !dq && !sq) {
      sink.field(sink.user, bytes + start, i - start, false);
      start = i + 1;
      comma = true;
      content = false;
    } else {
      content = true;
      // A lead byte takes its trail byte with it, never a byte beyond the file's own data nor
      // a control byte (a line end after a stray lead byte still ends the line).
      if (SjisIsLead(c) && i + 1 < dataSize && static_cast<uint8_t>(bytes[i + 1]) >= 0x40) ++i;
    }
  }
}

namespace {

// next is the element the next field goes to; limit is the variable's element count. Fields at or
// past the limit are counted but not stored.
struct SplitState {
  int64_t variable;
  int64_t next;
  int64_t limit;
};

void SplitField(void* user, const char* text, size_t length, bool) {
  auto* s = static_cast<SplitState*>(user);
  if (s->next < s->limit) VarSetStringN(s->variable, s->next, text, length);
  ++s->next;
}

// Every field counts, line-ending or not.
void CountField(void* user, const char*, size_t, bool lineEnd) {
  ++*static_cast<int64_t*>(user);
  (void)lineEnd;
}

}  // namespace

int32_t CmdCsvRead() {
  if (CmdDecodeArgs(kCmdTextTable) != 0) return -1;
  const char* given = CmdArgText(0);
  std::string name = given ? given : "";
  CmdFileNameForm(&name);
  const uint32_t vs = CmdArgSlotOf(3);
  // Keyword 3 names the target variable; without it the variable is -1 and element 0.
  const int64_t variable = vs ? CmdArgSlots[vs].refVariable : -1;
  const int64_t element = vs ? CmdArgSlots[vs].refElement : 0;
  if (CmdArgGiven(2)) {
    std::string bytes;
    if (ReadWhole(name.c_str(), &bytes) != 0) return -1;
    const size_t dataSize = bytes.size();
    // The appended CR LF ends the last line, so its last field is sent even when the file has no
    // final line end. dataSize keeps a lead byte at the very end from pairing with the appended
    // CR.
    bytes.append("\r\n");
    const VarRecord* v = VarRecordFind(variable);
    // Splitting always starts at element 0, not at keyword 3's element. An unknown variable gives
    // limit 0, so nothing is stored.
    SplitState s{variable, 0, v ? v->elementCount : 0};
    CsvScan(bytes.data(), bytes.size(), dataSize, CsvSink{&s, SplitField});
  }
  if (CmdArgGiven(1)) {
    std::string bytes;
    if (ReadWhole(name.c_str(), &bytes) != 0) return -1;
    // The count starts at 1 and no line end is appended: for "a,b" the comma sends one field,
    // giving 2.
    int64_t count = 1;
    CsvScan(bytes.data(), bytes.size(), bytes.size(), CsvSink{&count, CountField});
    VarSetNumber(variable, element, count);
  }
  return 0;
}

// ---- names on disk -----------------------------------------------------------------------------

namespace {

// True only when the stat succeeds and reports an existing folder.
bool IsFolder(const std::string& real) {
  PlatformFileInfo info{};
  return PlatformFileStat(real.c_str(), &info) == 0 && info.exists && info.isFolder;
}

// Whether a name holds a ".." component: such names are refused by the commands that create,
// replace or remove files, so a script never changes anything outside the folders it names.
bool NameClimbs(const std::string& name) {
  size_t start = 0;
  // Components end at '\\' only outside double-byte characters, so a trail byte equal to '\\'
  // never splits. For "a\\..\\b" the middle component is ".." and the result is true; "..." is not
  // a climb.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && SjisIsLead(name[i]) && i + 1 < name.size()) {
      ++i;
      continue;
    }
    if (i == name.size() || name[i] == '\\') {
      if (name.compare(start, i - start, "..") == 0 && i - start == 2) return true;
      start = i + 1;
    }
  }
  return false;
}

// The real path of a script name below the game folder (the last component may be missing when
// `forWrite`); false when it cannot be resolved or climbs with "..".
bool RealPath(const std::string& name, bool forWrite, std::string* real) {
  // An empty name never resolves. Only writes are checked for "..", so reads and starts may name
  // paths with "..".
  if (name.empty() || (forWrite && NameClimbs(name))) return false;
  std::string trimmed = name;
  SjisTrailingSeparatorsTrim(&trimmed, false);
  // The name is resolved against the game folder; forWrite lets its last component be missing.
  return PlatformFileResolve(FileSourceConfig.gameFolder.c_str(), trimmed.c_str(), real,
                             forWrite) == 0;
}

// Every folder of a path (each prefix before a '\' outside double-byte characters) is created;
// failures are ignored.
void DirectoryTreeCreate(const std::string& path) {
  // A path that climbs creates nothing at all.
  if (NameClimbs(path)) return;
  for (size_t i = 0; i < path.size(); ++i) {
    if (SjisIsLead(path[i]) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    // Each '\\' after the first byte ends a prefix. For "a\\b\\" the folders "a" and then "a\\b"
    // are created, parent first; a last component without a trailing separator is not created.
    if (path[i] != '\\' || i == 0) continue;
    std::string real;
    if (RealPath(path.substr(0, i), true, &real)) PlatformDirCreate(real.c_str());
  }
}

// Starts a file: an executable with the parameters (split at blanks), anything else through
// xdg-open. With wait, the engine waits until the started process ends.
void StartFile(const std::string& name, const char* params, bool wait) {
  std::string real;
  // A name that cannot be resolved starts nothing and reports nothing.
  if (!RealPath(name, false, &real)) return;
  std::vector<std::string> words;
  // Folders are always opened rather than run. A name without '/' is prefixed with "./" for the
  // program lookup.
  const bool program =
      !IsFolder(real) &&
      PlatformFindOnPath((real.find('/') == std::string::npos ? "./" + real : real).c_str(),
                         nullptr);
  if (program) {
    words.push_back(real);
    std::string p = params ? params : "";
    size_t i = 0;
    // Parameters are split only at spaces and tabs, with no quoting: "a \"b c\"" gives the three
    // words a, "b and c".
    while (i < p.size()) {
      while (i < p.size() && (p[i] == ' ' || p[i] == '\t')) ++i;
      size_t j = i;
      while (j < p.size() && p[j] != ' ' && p[j] != '\t') ++j;
      if (j > i) words.push_back(p.substr(i, j - i));
      i = j;
    }
  } else {
    words = {"xdg-open", real};
  }
  // argv points into words, which stays alive until the spawn returns.
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  PlatformProcess* process = nullptr;
  // A failed spawn is silent.
  if (PlatformProcessSpawn(argv.data(), nullptr, &process) != 0) return;
  int32_t code = 0;
  if (wait) PlatformProcessWait(process, 0xFFFFFFFFu, &code);
  PlatformProcessClose(process);
}

// "File Create Error."
constexpr const char kTextCreateError[] = "File Create Error.";
// "エンコードエラー."
constexpr const char kTextEncodeError[] = "\x83G\x83\x93\x83R\x81[\x83h\x83G\x83\x89\x81[.";
// "[SaveWEBP] File Create Error.\r\n\r\n%s"
constexpr const char kTextWebpCreateError[] = "[SaveWEBP] File Create Error.\r\n\r\n%s";

// Whether name ends with ext, ASCII case ignored.
bool EndsWithNoCase(const std::string& name, const char* ext) {
  // Only the name's letters are folded, so ext must be given in lower case.
  const size_t n = std::strlen(ext);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != ext[i]) return false;
  }
  return true;
}

// Keyword 10: the object's pixels written to file A in the chosen format. 0, or -1 after a
// report or a message box.
int32_t SaveObject(const std::string& fileA, int32_t format) {
  // Keyword 11's number is appended in decimal to keyword 10's path: "obj" with 3 gives "obj3".
  std::string path = CmdArgText(10) ? CmdArgText(10) : "";
  if (CmdArgGiven(11)) path += std::to_string(CmdArgInt(11, 0));
  std::string joined;
  // The path is joined to the graphics tree's current path; a negative result ends the command
  // with -1.
  if (ObjectPathJoin(&joined, path.c_str(), ObjectTrees[kObjectTreeGraphics].currentPath.c_str(),
                     false) < 0)
    return -1;
  // The quiet lookup leaves the only report to the branch below.
  ObjectNode* node = LayerNodeFindQuiet(joined, kObjectFindAny);
  const LayerImage* image = node ? LayerOf(node) : nullptr;
  if (!image) {
    const char* command = CommandTable.commands[kCmdFile].name;
    ReportScriptErrorF(kErrArgObjectMissing, 1, command ? command : "", path.c_str());
    return -1;
  }
  static const char* const kExt[] = {".bmp", ".png", ".jpg", ".webp"};
  std::string file = fileA;
  // kExt is indexed by format, so the format numbers must follow the order bmp, png, jpg, webp.
  // "pic.PNG" is kept as it is; "pic" becomes "pic.png".
  if (!EndsWithNoCase(file, kExt[format])) file += kExt[format];
  const bool level = CmdArgGiven(9);
  const int64_t raw = CmdArgInt(9, 0);
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) {
    return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
  };
  const ImageEncodeSource src{image->pixels, image->width, image->height, image->hasAlpha != 0};
  std::vector<uint8_t> bytes;
  bool encoded = false;
  switch (format) {
    case kImageFormatBmp: encoded = ImageEncodeBmp(src, &bytes); break;
    case kImageFormatPng:
      // Keyword 9 is clamped to each encoder's range, with a default when it is not given: PNG
      // 0..9 (default 5), JPEG 1..100 (default 90), WebP 0..101 (default 90). For example, 150 for
      // JPEG gives 100.
      encoded = ImageEncodePng(src, level ? clamp(raw, 0, 9) : 5, &bytes);
      break;
    case kImageFormatJpeg:
      encoded = ImageEncodeJpeg(src, level ? clamp(raw, 1, 100) : 90, &bytes);
      break;
    default: encoded = ImageEncodeWebp(src, level ? clamp(raw, 0, 101) : 90, &bytes); break;
  }
  if (!encoded) {
    ErrorBox("", "%s", format == kImageFormatWebp ? kTextEncodeError : kTextCreateError);
    return -1;
  }
  std::string real;
  // The write is refused when the name climbs or cannot be resolved, or when a folder already
  // holds that name.
  if (!RealPath(file, true, &real) || IsFolder(real) ||
      PlatformFileWriteAtomic(real.c_str(), bytes.data(), bytes.size()) != 0) {
    if (format == kImageFormatWebp)
      ErrorBox("", kTextWebpCreateError, file.c_str());
    else
      ErrorBox("", "%s", kTextCreateError);
    return -1;
  }
  return 0;
}

}  // namespace

int32_t PreloadCacheInsert(int64_t cache, const char* name, bool sound) {
  // Caches are numbered from 1 by the script; c is the zero-based index.
  if (cache < 1 || cache > PreloadCacheCount || !name) return -1;
  const int32_t c = static_cast<int32_t>(cache - 1);
  FileLocator loc{};
  char resolved[FileNameMax] = {};
  if (ResolveResourceName(&loc, resolved, name, sound ? ResolveModeSound : ResolveModeImage) != 0)
    return -1;
  // Resolved names of 261 bytes or more are refused.
  if (std::strlen(resolved) >= 261) return -1;
  // The lock is held for the rest of the call, including the load below.
  std::lock_guard<EngineLockType> lock(EngineLock);
  PreloadCacheRecord& p = PreloadCaches;
  const int32_t count = p.counts[c];
  for (int32_t i = 0; i < count; ++i) {
    if (!p.names[c][i] || !SjisEqualsNoCase(p.names[c][i], resolved)) continue;
    // Already held: the slot moves to the end as it is (nothing freed, nothing loaded).
    char* n = p.names[c][i];
    uint8_t* d = p.data[c][i];
    const uint32_t size = p.sizes[c][i], type = p.types[c][i];
    // The later entries shift down and the hit goes last. With three entries and a hit at 0, the
    // order becomes 1, 2, 0. Entries run from oldest to most recently inserted or hit.
    for (int32_t j = i; j + 1 < count; ++j) {
      p.names[c][j] = p.names[c][j + 1];
      p.data[c][j] = p.data[c][j + 1];
      p.sizes[c][j] = p.sizes[c][j + 1];
      p.types[c][j] = p.types[c][j + 1];
    }
    p.names[c][count - 1] = n;
    p.data[c][count - 1] = d;
    p.sizes[c][count - 1] = size;
    p.types[c][count - 1] = type;
    return 0;
  }
  if (FileLoad(&loc, resolved) != 0 || !loc.data) {
    std::free(loc.data);
    return -1;
  }
  char* copy = static_cast<char*>(std::malloc(std::strlen(resolved) + 1));
  if (!copy) {
    std::free(loc.data);
    return -1;
  }
  std::strcpy(copy, resolved);
  int32_t at = count;
  // Entry 0, the oldest, loses its name, data and byte total before the shift; the count stays at
  // its maximum.
  if (count >= kPreloadCacheEntries) {
    // Full: the oldest entry goes and the others move down.
    std::free(p.names[c][0]);
    std::free(p.data[c][0]);
    p.totalBytes[c] -= p.sizes[c][0];
    for (int32_t j = 0; j + 1 < count; ++j) {
      p.names[c][j] = p.names[c][j + 1];
      p.data[c][j] = p.data[c][j + 1];
      p.sizes[c][j] = p.sizes[c][j + 1];
      p.types[c][j] = p.types[c][j + 1];
    }
    at = count - 1;
  } else {
    p.counts[c] = count + 1;
  }
  p.names[c][at] = copy;
  p.data[c][at] = loc.data;
  p.sizes[c][at] = loc.size;
  // The locator's type code is used when it is non-zero; otherwise the type comes from the
  // resolved name's extension.
  p.types[c][at] = loc.typeCode ? loc.typeCode : TypeFromExtension(resolved);
  p.totalBytes[c] += loc.size;
  return 0;
}

int32_t CmdFileUtility() {
  if (CmdDecodeArgs(kCmdFile) != 0) return -1;
  auto textOf = [](int32_t k) {
    const char* t = CmdArgText(k);
    std::string s = t ? t : "";
    CmdFileNameForm(&s);
    return s;
  };
  const std::string a = textOf(0), b = textOf(1);
  std::string folder = textOf(2);
  // The folder always ends with a separator, so DirectoryTreeCreate also creates its last
  // component.
  if (!folder.empty()) SjisFolderSeparatorEnsure(&folder);
  const char* params = CmdArgText(8);
  int32_t format = kImageFormatPng;
  // Keywords 12..15 select bmp, png, jpg and webp when set to 1, and the highest one set wins.
  // Without any of them the format is PNG.
  for (int32_t k = 12; k <= 15; ++k)
    if (CmdArgInt(k, 0) == 1) format = k - 12;
  // Cache insert failures are ignored and do not stop the command.
  if (CmdArgInt(16, 0) != 0) PreloadCacheInsert(CmdArgInt(16, 0), a.c_str(), false);
  if (CmdArgInt(17, 0) != 0) PreloadCacheInsert(CmdArgInt(17, 0), a.c_str(), true);
  // Only a failed save ends the command; the steps after it then do not run.
  if (CmdArgGiven(10) && SaveObject(a, format) != 0) return -1;
  if (CmdArgGiven(3)) DirectoryTreeCreate(folder);
  if (CmdArgGiven(4)) {
    std::string from, to;
    // A copy needs a resolvable source and a destination that does not climb.
    if (RealPath(a, false, &from) && RealPath(b, true, &to))
      PlatformFileCopy(from.c_str(), to.c_str());
  }
  if (CmdArgGiven(5)) {
    std::string real;
    // File A is removed only when it is not a folder, and the folder only when it is one.
    if (!a.empty() && RealPath(a, true, &real) && !IsFolder(real)) PlatformFileRemove(real.c_str());
    if (!folder.empty() && RealPath(folder, true, &real) && IsFolder(real))
      PlatformDirRemove(real.c_str());  // only an empty folder goes
  }
  // Keyword 6 starts the file without waiting; keyword 7 waits for it to end.
  if (CmdArgGiven(6) && !a.empty()) StartFile(a, params, false);
  if (CmdArgGiven(7) && !a.empty()) StartFile(a, params, true);
  return 0;
}

// ---- command 22 --------------------------------------------------------------------------------

namespace {

bool FoundInSources(const std::string& name) {
  FileLocator loc{};
  // A positive locate result means some file source holds the name.
  return FileLocate(&loc, name.c_str(), 0) > 0;
}

}  // namespace

int32_t CmdFileQuery() {
  if (CmdDecodeArgs(kCmdFileQuery) != 0) return -1;
  int32_t kind = -1;
  // The highest of keywords 0..3 that is given decides the kind, and its text is the name.
  for (int32_t k = 0; k <= 3; ++k)
    if (CmdArgGiven(k)) kind = k;
  std::string name;
  if (kind >= 0) {
    const char* t = CmdArgText(kind);
    name = t ? t : "";
    CmdFileNameForm(&name);
  }
  const uint32_t rs = CmdArgSlotOf(7);
  // Without result keyword 7 the command answers nothing.
  if (!rs) return 0;
  const int64_t var = CmdArgSlots[rs].refVariable, element = CmdArgSlots[rs].refElement;
  const VarRecord* v = VarRecordFind(var);
  const uint8_t type = v ? v->type : 0;
  if (CmdArgGiven(4)) {
    bool found = false;
    // Kind 0 checks for a folder on disk, kind 1 for a file in the sources, and kinds 2 and 3 for
    // an image or a sound.
    if (kind == 0) {
      std::string real;
      found = RealPath(name, false, &real) && IsFolder(real);
    } else if (kind == 1) {
      found = !name.empty() && FoundInSources(name);
    } else if (kind == 2 || kind == 3) {
      static const char* const kImage[] = {"", ".bmp", ".png", ".jpg", ".gif", ".psd"};
      static const char* const kSound[] = {"", ".ogg", ".wav"};
      const char* const* ext = kind == 2 ? kImage : kSound;
      const int n = kind == 2 ? 6 : 3;
      // The bare name is tried first, then each extension in order: "bg", then "bg.bmp", "bg.png"
      // and so on, stopping at the first one found.
      for (int i = 0; i < n && !found && !name.empty(); ++i) found = FoundInSources(name + ext[i]);
    }
    VarSetNumber(var, element, found ? 1 : 0);  // a text variable is refused (101140)
    return 0;
  }
  if (CmdArgGiven(5)) {
    int64_t size = 0;
    std::string real;
    // Size is read from the disk path, not from the file sources, and only for kind 1. It is 0 for
    // folders, missing files and other kinds.
    if (kind == 1 && RealPath(name, false, &real)) {
      PlatformFileInfo info{};
      if (PlatformFileStat(real.c_str(), &info) == 0 && info.exists && !info.isFolder)
        size = static_cast<int64_t>(info.size);
    }
    VarSetNumber(var, element, size);
    return 0;
  }
  if (CmdArgGiven(6)) {
    // No program association is kept on this system: texts read empty, numbers 0.
    if (type == 3)
      VarSetString(var, element, "");
    else if (type == 1 || type == 2)
      VarSetNumber(var, element, 0);
  }
  return 0;
}
