// Compiled engine data loaders: error texts, command table, variable slots, script list,
// variable definitions, labels and compiled scripts. See ScriptData.h for what is validated.
#include "script/ScriptData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/Hash.h"
#include "base/Sjis.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "core/Pack.h"
#include "script/CommandNumbers.h"
#include "script/ScriptDataLocal.h"

// Filled by CommandHandlersFill each time a command table loads successfully. Each slot then holds
// the bound handler, CmdNop or CmdUnavailable, and ScriptParse copies from it into each
// instruction's handler.
ScriptHandler CommandHandlerTable[kCommandSlots];
CommandTableRecord CommandTable;
// Points into gCacheSlots, with one entry per script number of the current list. An entry stays
// null until that script has been parsed and published by ScriptParse.
ScriptRecord** ScriptCache = nullptr;
uint32_t ScriptCount = 0;
uint32_t* ScriptListValues = nullptr;
ScriptHandler ScriptPauseHandler = nullptr;
LabelTableRecord LabelTable;
// LabelsPreResolve uses this to turn a jump or call label expression into text before looking it
// up. By default it folds only constant text.
ScriptLabelTextFn ScriptLabelTextEval = ScriptLabelTextConstant;
ScriptExprFormFn ScriptExprFormMake = nullptr;
ScriptStepsFn ScriptStepsMake = nullptr;
VarRecord* VarRecords = nullptr;
uint32_t VarRecordCount = 0;
uint32_t VarSlotsValue = 0;
VarDefsRecord VarDefs;
VarDefsApplyFn ScriptVarDefsApply = nullptr;
VarRecordsReleaseFn ScriptVarRecordsRelease = nullptr;
// A label of -1 means no entry point has been found yet. ScriptSystemStartFind and ScriptDataReset
// set it back to this.
ScriptEntryPoint ScriptSystemStart = {-1, 0, 0, 0, 0};

namespace {

const char kFileErrors[] = "vtbin\\vte.vbn";
const char kFileCommands[] = "vtbin\\vtc.vbn";
const char kFileSlots[] = "vtbin\\vtt.vbn";
const char kFileList[] = "vtbin\\vtt_list.vbn";
const char kFileVarDefs[] = "vtbin\\vtv.vbn";
const char kFileLabels[] = "vtbin\\vtl.vbn";

// LoadVariableSlotsBytes rejects any slots file whose leading word differs from this value, and
// reports kErrDataVersion.
constexpr uint32_t kVarSlotsVersion = 481;
constexpr uint32_t kLabelTextCapacity = 4096;
constexpr int kNestingLimit = 64;

// Slots that hold a command (all others keep CmdUnavailable).
constexpr bool SlotHasCommand(int c) {
  // For example, 16 and 114 hold a command, while 18, 60 and 115 do not.
  return !((c >= 17 && c <= 20) || (c >= 30 && c <= 42) || c == 60 || c == 83 ||
           (c >= 111 && c <= 113) || c >= 115);
}
// Commands that never run their arguments through the command table: their handlers read
// their descriptors themselves, or ignore them.
constexpr bool CommandReadsOwnDescriptors(int c) {
  // InstructionValid skips the keyword checks for these commands. ScriptParse treats them as
  // defined even when they lie at or beyond CommandTable.count.
  return c == 9 || c == 11 || c == 43 || c == 45 || c == 46 || c == 49 || c == 52 || c == 54 ||
         c == 59 || c == 75 || c == 78 || c == 79 || c == 80 || c == 81 || c == 82;
}

// Handlers registered through CommandHandlerBind. They survive a table reload and ScriptDataReset,
// because only CommandHandlersFill reads them.
ScriptHandler gBound[kCommandSlots];
// The loaders read from these copies rather than the caller's buffer, which ScriptDataLoadWith
// frees right after parsing. Text pointers kept in the tables therefore stay valid.
std::vector<uint8_t> gErrorImage;
std::vector<uint8_t> gCommandImage;
// Keyword storage for each command slot. CommandTable.commands[c].keywords points into
// gKeywords[c], so clearing it leaves those pointers stale until the table is rebuilt.
std::vector<CommandKeyword> gKeywords[kCommandSlots];
std::vector<std::string> gScriptNames;
std::vector<uint32_t> gListValues;
std::vector<ScriptRecord*> gCacheSlots;
std::vector<uint8_t> gVarDefsImage;
std::vector<VarRecord> gVarRecords;
std::vector<LabelRecord> gLabels;
// Owned, NUL-terminated copies of the label names; LabelRecord.name points into them.
std::vector<std::unique_ptr<char[]>> gLabelNames;

// A loaded script with the storage its record points into.
struct ScriptStore {
  ScriptRecord record;
  std::vector<uint8_t> image;
  std::vector<ScriptHandler> handlers[2];
  std::vector<uint16_t> extraWords;
  std::vector<uint8_t> argCounts;
  std::vector<uint8_t*> descriptors;
  std::vector<ScriptExprForm> exprForms;
  std::vector<const ScriptExprForm*> formStarts;  // each instruction's first form
  std::vector<ScriptStep> steps;
  std::vector<uint8_t> commands;
  std::vector<uint32_t> lines;
};
// Indexed by script number and kept the same length as gCacheSlots by ScriptCacheClear.
std::vector<std::unique_ptr<ScriptStore>> gScripts;

void CopyImage(std::vector<uint8_t>& to, const uint8_t* data, size_t size) {
  to.assign(data, data + size);
}

// Forgets the loaded scripts (their records and images).
void ScriptCacheClear() {
  gScripts.clear();
  // Resizing to the cache length keeps indexing by script number valid for ScriptParse.
  gScripts.resize(gCacheSlots.size());
  for (ScriptRecord*& p : gCacheSlots) p = nullptr;
}

// Wraps a loader body: an allocation failure is reported as kErrMemory.
template <class F>
int32_t Guarded(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    ReportError(kErrMemory, 1);
    return -1;
  }
}

}  // namespace

// ---- shared helpers --------------------------------------------------------------------------

int32_t ScriptDataMalformed(const char* name) {
  // Returns -1 so that loaders can report and fail in one statement.
  ReportErrorF(kErrFileOpen, 1, name);
  return -1;
}

// Returns 1 on success, and the caller then owns *data and must release it with free. It returns 0
// when FileReadByName yields 1, which callers treat as a missing file. Any other code is passed on
// after freeing loc.data.
int32_t ScriptDataReadFile(const char* name, uint8_t** data, size_t* size) {
  FileLocator loc{};
  int32_t r = FileReadByName(&loc, name);
  *data = r == 0 ? loc.data : nullptr;
  *size = r == 0 ? loc.size : 0;
  if (r == 0) return 1;
  if (r == 1) return 0;
  std::free(loc.data);
  return r;
}

// Maps 0 to kErrFileMissing, -1 to kErrFileOpen and -2 to kErrPackOpen. Other negative codes fail
// with -1 without a report.
int32_t ScriptDataLoadFile(const char* file, uint8_t** data, size_t* size) {
  int32_t r = ScriptDataReadFile(file, data, size);
  if (r > 0) return 0;
  if (r == 0) ReportErrorF(kErrFileMissing, 1, file);
  if (r == -1) ReportErrorF(kErrFileOpen, 1, file);
  if (r == -2) ReportErrorF(kErrPackOpen, 1, file);
  return -1;
}

// Reads a file and hands its image to a Bytes loader.
int32_t ScriptDataLoadWith(const char* file, int32_t (*parse)(const uint8_t*, size_t)) {
  uint8_t* data = nullptr;
  size_t size = 0;
  if (ScriptDataLoadFile(file, &data, &size) != 0) return -1;
  // The buffer is freed as soon as parse returns, so a loader that keeps pointers must copy the
  // image first.
  int32_t r = parse(data, size);
  std::free(data);
  return r;
}

// ---- handlers --------------------------------------------------------------------------------

int32_t CmdUnavailable() {
  ReportScriptError(kErrCommandUnavailable, 1);
  return -1;
}

int32_t CmdNop() { return 0; }

bool CommandSlotHasCommand(int32_t command) {
  return command >= 0 && command < kCommandSlots && SlotHasCommand(command);
}

// Out-of-range numbers are ignored. A binding reaches CommandHandlerTable only at the next
// CommandHandlersFill, which runs on the next successful command table load.
void CommandHandlerBind(int32_t command, ScriptHandler handler) {
  if (command >= 0 && command < kCommandSlots) gBound[command] = handler;
}

// A bound handler is kept only in slots that hold a command, and every other slot gets
// CmdUnavailable. The listed slots then fall back to CmdNop when nothing is bound: slot 9 unbound
// becomes CmdNop, while slot 10 unbound stays CmdUnavailable.
static void CommandHandlersFill() {
  static const uint8_t kNops[] = {9, 52, 75, 78, 80, 81, 82};
  for (int c = 0; c < kCommandSlots; ++c) {
    ScriptHandler h = SlotHasCommand(c) ? gBound[c] : nullptr;
    CommandHandlerTable[c] = h ? h : CmdUnavailable;
  }
  for (uint8_t c : kNops)
    if (!gBound[c]) CommandHandlerTable[c] = CmdNop;
}

const char* CommandName(int32_t command) {
  // Gives the empty string for numbers out of range and for slots without a name, so callers need
  // not test for null.
  if (command < 0 || command >= kCommandSlots) return "";
  const char* n = CommandTable.commands[command].name;
  return n ? n : "";
}

// Returns null for negative numbers, slots out of range, and keyword numbers at or above the
// slot's keywordCount.
const CommandKeyword* CommandKeywordFind(int32_t command, int32_t keyword) {
  if (command < 0 || command >= kCommandSlots || keyword < 0) return nullptr;
  const CommandDef& d = CommandTable.commands[command];
  if (static_cast<uint32_t>(keyword) >= d.keywordCount) return nullptr;
  return &d.keywords[keyword];
}

// ---- error texts -----------------------------------------------------------------------------

int32_t LoadErrorTableBytes(const uint8_t* data, size_t size) {
  return Guarded([&]() -> int32_t {
    // Zeroing the count first leaves the table empty if parsing fails part-way.
    ErrorTextTable.count = 0;
    CopyImage(gErrorImage, data, size);
    // The reader starts at byte 8, where the count is. Out-of-range reads set r.failed, which the
    // loop and later checks test.
    ScriptDataReader r = ScriptDataReaderAt(gErrorImage.data(), size, 8);
    uint32_t count = r.U32();
    // A longer table keeps its first 256 entries.
    if (count > 256) count = 256;
    r.Seek(16);
    // Entries are staged in locals so that a malformed file leaves ErrorTextTable untouched.
    uint32_t codes[256];
    const char* texts[256];
    for (uint32_t i = 0; i < count && !r.failed; ++i) {
      codes[i] = r.U32();
      texts[i] = r.Text();
    }
    if (r.failed) return ScriptDataMalformed(kFileErrors);
    // Slots past count get code 0 and an empty text.
    for (uint32_t i = 0; i < 256; ++i) {
      ErrorTextTable.codes[i] = i < count ? codes[i] : 0;
      ErrorTextTable.texts[i] = i < count ? texts[i] : "";
    }
    ErrorTextTable.count = static_cast<int32_t>(count);
    return 0;
  });
}

int32_t LoadErrorTable() { return ScriptDataLoadWith(kFileErrors, LoadErrorTableBytes); }

// ---- command definitions ---------------------------------------------------------------------

int32_t LoadCommandTableBytes(const uint8_t* data, size_t size) {
  return Guarded([&]() -> int32_t {
    CommandTable = CommandTableRecord{};
    for (auto& k : gKeywords) k.clear();
    CopyImage(gCommandImage, data, size);
    ScriptDataReader r = ScriptDataReaderAt(gCommandImage.data(), size, 8);
    uint32_t count = r.U32();
    r.Seek(16);
    for (uint32_t c = 0; c < count && !r.failed; ++c) {
      const char* name = r.Text();
      uint32_t n = r.U8();
      // Entries at or above kCommandSlots are still read, so that the reader reaches the trailing
      // texts and key map, but they are not stored.
      bool keep = c < static_cast<uint32_t>(kCommandSlots);
      for (uint32_t k = 0; k < n && !r.failed; ++k) {
        CommandKeyword kw{r.Text(), r.U8(), r.U8()};
        // A keyword kind beyond kKeywordRaw or a range class above 28 marks the file malformed.
        if (kw.kind > kKeywordRaw || kw.rangeClass > 28) r.Fail();
        if (keep) gKeywords[c].push_back(kw);
      }
      if (keep && !r.failed) {
        // Taking the data pointer here is sound because gKeywords[c] does not grow again during
        // this load.
        CommandTable.commands[c] = CommandDef{name, n, gKeywords[c].data()};
      }
    }
    // The command entries are followed by 37 texts and a 256-byte input key map.
    for (int i = 0; i < 37; ++i) CommandTable.errnoTexts[i] = r.Text();
    const uint8_t* map = r.Bytes(256);
    if (r.failed) {
      // On failure the table is reset. gKeywords may keep partial entries, but no CommandDef
      // points to them.
      CommandTable = CommandTableRecord{};
      return ScriptDataMalformed(kFileCommands);
    }
    std::memcpy(CommandTable.inputKeyMap, map, 256);
    CommandTable.count = count < static_cast<uint32_t>(kCommandSlots) ? count : kCommandSlots;
    // Unused slots get an empty definition, so CommandName yields "" and CommandKeywordFind yields
    // null for them.
    for (uint32_t c = CommandTable.count; c < static_cast<uint32_t>(kCommandSlots); ++c)
      CommandTable.commands[c] = CommandDef{"", 0, nullptr};
    CommandHandlersFill();
    return 0;
  });
}

int32_t LoadCommandTable() { return ScriptDataLoadWith(kFileCommands, LoadCommandTableBytes); }

// ---- variable slots --------------------------------------------------------------------------

int32_t LoadVariableSlotsBytes(const uint8_t* data, size_t size) {
  return Guarded([&]() -> int32_t {
    // The three words start at byte 4: version, highest variable number, and a value stored as
    // VarSlotsValue.
    ScriptDataReader r = ScriptDataReaderAt(data, size, 4);
    uint32_t version = r.U32();
    uint32_t highest = r.U32();
    uint32_t value = r.U32();
    if (r.failed) return ScriptDataMalformed(kFileSlots);
    if (version != kVarSlotsVersion) {
      ReportError(kErrDataVersion, 1);
      return -1;
    }
    // System values reach up to 999 and variable numbers are 16-bit wherever they are stored.
    if (highest < 999 || highest > 65535) return ScriptDataMalformed(kFileSlots);
    // The release hook runs before assign replaces the records, because the VarRecords pointer it
    // may use is invalidated there.
    if (ScriptVarRecordsRelease) ScriptVarRecordsRelease();
    // Numbers 0 through highest are valid; for example, highest 999 gives 1000 records.
    gVarRecords.assign(highest + 1, VarRecord{});
    VarRecords = gVarRecords.data();
    VarRecordCount = highest + 1;
    VarSlotsValue = value;
    return 0;
  });
}

int32_t LoadVariableSlots() { return ScriptDataLoadWith(kFileSlots, LoadVariableSlotsBytes); }

// ---- script list -----------------------------------------------------------------------------

int32_t LoadScriptFileListBytes(const uint8_t* data, size_t size) {
  return Guarded([&]() -> int32_t {
    ScriptDataReader r = ScriptDataReaderAt(data, size, 8);
    uint32_t count = r.U32();
    // Each entry takes at least 28 bytes; script numbers are 16-bit in labels and tasks.
    if (r.failed || count > 65536 || static_cast<uint64_t>(count) * 28 > size - 12)
      return ScriptDataMalformed(kFileList);
    // Staged, so a bad list leaves the previous list and its loaded scripts in place.
    std::vector<std::string> names(count);
    std::vector<uint32_t> values(count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t number = r.U32();
      uint32_t length = r.U32();
      const uint8_t* name = r.Bytes(length);
      r.Skip(16);
      values[i] = r.U32();
      if (r.failed) return ScriptDataMalformed(kFileList);
      // An entry is stored under its own number rather than its position in the file. A repeated
      // number overwrites the earlier name, and the number it displaced keeps an empty name.
      if (number >= count) {
        ReportError(kErrScriptListNumber, 1);
        return -1;
      }
      names[number].assign(reinterpret_cast<const char*>(name), length);
      // Cuts the name at its first NUL byte, if one occurs within length.
      names[number].resize(std::strlen(names[number].c_str()));
    }
    // A new list replaces the scripts loaded under the old one.
    gScriptNames = std::move(names);
    gListValues = std::move(values);
    gCacheSlots.assign(count, nullptr);
    // Runs after gCacheSlots is reassigned, so gScripts is resized to the new count and every slot
    // is null.
    ScriptCacheClear();
    ScriptCache = gCacheSlots.data();
    ScriptListValues = gListValues.data();
    ScriptCount = count;
    return 0;
  });
}

int32_t LoadScriptFileList() { return ScriptDataLoadWith(kFileList, LoadScriptFileListBytes); }

const char* ScriptName(int32_t script) {
  // Gives "" for numbers outside the current list.
  if (script < 0 || static_cast<uint32_t>(script) >= gScriptNames.size()) return "";
  return gScriptNames[static_cast<size_t>(script)].c_str();
}

// ---- variable definitions --------------------------------------------------------------------

int32_t LoadVariableTableBytes(const uint8_t* data, size_t size) {
  return Guarded([&]() -> int32_t {
    // Reset first, so a failed load leaves no definitions.
    VarDefs = VarDefsRecord{};
    CopyImage(gVarDefsImage, data, size);
    ScriptDataReader r = ScriptDataReaderAt(gVarDefsImage.data(), size, 8);
    uint16_t count = r.U16();
    for (uint32_t i = 0; i < count && !r.failed; ++i) {
      r.U8();   // scope: definitions of other scopes are skipped when applied
      r.U8();   // class
      r.U16();  // script number
      uint16_t number = r.U16();
      uint8_t type = r.U8();
      uint8_t dims = r.U8();
      // Only types 1 to 3 and at most 8 dimensions are accepted; each dimension then takes 4
      // bytes.
      if (r.failed || type < 1 || type > 3 || dims > 8) return ScriptDataMalformed(kFileVarDefs);
      r.Skip(4u * dims);
      // Type 3 carries a 16-bit length and an expression, checked by ScriptExprValidate. The other
      // types carry a fixed 8 bytes.
      if (type == 3) {
        uint16_t length = r.U16();
        const uint8_t* expr = r.Bytes(length);
        // expr is null only when Bytes failed, in which case r.failed is already set.
        if (expr && !ScriptExprValidate(expr, length)) r.Fail();
      } else {
        r.Skip(8);
      }
      if (r.failed) break;
      // The slot number must lie below VarRecordCount, so LoadVariableSlots has to run before this
      // loader. LoadScriptData keeps that order.
      if (number >= VarRecordCount) {
        ReportError(kErrVarDefSlot, 1);
        return -1;
      }
    }
    if (r.failed) return ScriptDataMalformed(kFileVarDefs);
    // Only the image and count are kept. Applying the definitions is left to ScriptVarDefsApply.
    VarDefs = VarDefsRecord{gVarDefsImage.data(), size, count};
    return 0;
  });
}

int32_t LoadVariableTable() { return ScriptDataLoadWith(kFileVarDefs, LoadVariableTableBytes); }

// ---- labels ----------------------------------------------------------------------------------

int32_t LoadLabelTableBytes(const uint8_t* data, size_t size) {
  return Guarded([&]() -> int32_t {
    LabelTable = LabelTableRecord{};
    gLabels.clear();
    gLabelNames.clear();
    ScriptDataReader r = ScriptDataReaderAt(data, size, 8);
    uint32_t count = r.U32();
    // One starting index for each value of the top byte of a label's hash, as LabelFind uses it.
    uint32_t first[256];
    for (uint32_t& f : first) f = r.U32();
    // Each label takes at least 13 bytes.
    if (r.failed || static_cast<uint64_t>(count) * 13 > size - r.pos)
      return ScriptDataMalformed(kFileLabels);
    first[0] = 0;
    std::vector<LabelRecord> labels(count);
    std::vector<std::unique_ptr<char[]>> names(count);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t length = r.U8();
      const uint8_t* name = r.Bytes(length);
      LabelRecord& l = labels[i];
      l.hash = r.U32();
      l.position = r.U32();
      l.script = r.U16();
      l.ifDepth = r.U8();
      l.loopDepth = r.U8();
      // The script number must lie within the current list, so the script list must be loaded
      // first. Both nesting depths must be below 64.
      if (r.failed || l.script >= ScriptCount || l.ifDepth >= kNestingLimit ||
          l.loopDepth >= kNestingLimit)
        return ScriptDataMalformed(kFileLabels);
      names[i].reset(new char[length + 1u]);
      std::memcpy(names[i].get(), name, length);
      names[i][length] = 0;
      l.name = names[i].get();
      // Measured with strlen, so an embedded NUL shortens the name that LabelFind compares
      // against.
      l.nameLength = static_cast<uint32_t>(std::strlen(l.name));
    }
    gLabels = std::move(labels);
    gLabelNames = std::move(names);
    LabelTable.count = count;
    std::memcpy(LabelTable.firstIndex, first, sizeof first);
    LabelTable.labels = gLabels.data();
    return 0;
  });
}

int32_t LoadLabelTable() { return ScriptDataLoadWith(kFileLabels, LoadLabelTableBytes); }

// The name is hashed with MurmurHash2 and seed 0, and the top hash byte picks the starting index.
// For example, a hash of 0x3A000001 starts at firstIndex[0x3A]. The scan returns the first entry
// whose hash, length and bytes all match.
int32_t LabelFind(const char* name, size_t length) {
  if (!name) return -1;
  uint32_t h = MurmurHash2(name, length, 0);
  uint32_t i = LabelTable.firstIndex[h >> 24];
  // The walk goes on past the bucket's end, up to the end of the table.
  for (; i < LabelTable.count; ++i) {
    const LabelRecord& l = LabelTable.labels[i];
    if (l.hash == h && l.nameLength == length && std::memcmp(l.name, name, length) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t LabelFind(const char* name) { return name ? LabelFind(name, std::strlen(name)) : -1; }

// ---- compiled scripts ------------------------------------------------------------------------

void ScriptUnscramble(uint8_t* area, size_t size, const uint8_t key[4]) {
  // The 4-byte key repeats along the area. XOR is its own inverse, so applying the same key twice
  // restores the bytes.
  for (size_t i = 0; i < size; ++i) area[i] ^= key[i & 3];
}

// An expression is a series of items, each an op byte, a 16-bit little-endian length n, then n
// payload bytes. Each item must fit in what remains, and known ops need a minimum payload: for
// example, 'I' with n of 4 passes and with n of 2 fails. Unknown ops pass with any length.
bool ScriptExprValidate(const uint8_t* expr, size_t length) {
  size_t pos = 0;
  while (pos < length) {
    if (length - pos < 3) return false;
    uint8_t op = expr[pos];
    size_t n = static_cast<size_t>(expr[pos + 1] | expr[pos + 2] << 8);
    if (n > length - pos - 3) return false;
    const uint8_t* p = expr + pos + 3;
    size_t need = 0;
    switch (op) {
      case 'B': need = 1; break;
      case 'W': need = 2; break;
      case 'I': need = 4; break;
      case 'L':
      case 'F': need = 8; break;
      case 'H':
      case 'V':
      case 'v': need = 3; break;
      case 'M': {
        // The quote character, then the text up to the next unescaped quote; a double-byte
        // character is one unit, so its trail byte never closes the text.
        if (n < 1) return false;
        size_t i = 1;
        bool closed = false;
        while (i < n) {
          uint8_t c = p[i];
          if (c == p[0]) {
            closed = true;
            break;
          }
          // An escaped backslash, n or t is skipped as one unit, so an escaped quote character is
          // not among the skipped escapes.
          if (c == '\\' && i + 1 < n && (p[i + 1] == '\\' || p[i + 1] == 'n' || p[i + 1] == 't'))
            i += 2;
          else if (SjisIsLead(c))
            i += 2;
          else
            ++i;
        }
        if (!closed) return false;
        break;
      }
      default: break;
    }
    if (n < need) return false;
    pos += 3 + n;
  }
  return true;
}

// Runs the items as a stack of up to 16 strings. 'M' pushes a literal, '+' joins the top two, ','
// is ignored, and any other op returns -1. For example, M"a" M"b" + returns 2 and writes "ab". On
// success it returns the text length.
int32_t ScriptLabelTextConstant(const uint8_t* expr, uint32_t length, char* out,
                                uint32_t capacity) {
  // Folds text literals and their joins: [M][M]+ ... Anything else is left to run time.
  std::string stack[16];
  int top = 0;
  size_t pos = 0;
  if (capacity == 0) return -1;
  while (pos + 3 <= length) {
    uint8_t op = expr[pos];
    size_t n = static_cast<size_t>(expr[pos + 1] | expr[pos + 2] << 8);
    if (n > length - pos - 3) return -1;
    const uint8_t* p = expr + pos + 3;
    if (op == 'M') {
      if (n < 1 || top == 16) return -1;
      std::string& t = stack[top++];
      t.clear();
      size_t i = 1;
      // A literal ends at the closing quote or at the end of its payload.
      while (i < n && p[i] != p[0]) {
        uint8_t c = p[i];
        if (c == '\\' && i + 1 < n) {
          uint8_t e = p[i + 1];
          if (e == '\\' || e == 'n' || e == 't') {
            t.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : '\\');
            i += 2;
            continue;
          }
          ++i;  // the backslash is dropped; the next character is read as usual
          continue;
        }
        // A lead byte with a trail byte in the payload is copied as a pair, so the trail byte is
        // never taken as an escape or a quote.
        if (SjisIsLead(c) && i + 1 < n) {
          t.push_back(static_cast<char>(c));
          t.push_back(static_cast<char>(p[i + 1]));
          i += 2;
          continue;
        }
        t.push_back(static_cast<char>(c));
        ++i;
      }
    } else if (op == '+') {
      if (top < 2) return -1;
      stack[top - 2] += stack[top - 1];
      --top;
    } else if (op != ',') {
      return -1;
    }
    pos += 3 + n;
  }
  // Exactly one string must remain, the items must end exactly at length, and the text plus its
  // NUL must fit in capacity.
  if (pos != length || top != 1 || stack[0].size() >= capacity) return -1;
  std::memcpy(out, stack[0].data(), stack[0].size());
  out[stack[0].size()] = 0;
  return static_cast<int32_t>(stack[0].size());
}

namespace {

// Counts packed into the extra word of CALL and RETURN.
void ExtraWordCounts(uint16_t b, int* ints, int* doubles, int* texts) {
  *ints = (b & 255) >> 3;
  *doubles = (b & 7) * 4 + (b >> 14);
  *texts = (b >> 9) & 31;
}

// Checks that the descriptor's offset and length frame a run inside the expression area. The sum
// is taken in 64 bits, so it cannot wrap.
bool RunInArea(const ScriptRecord& s, const uint8_t* d) {
  return static_cast<uint64_t>(ArgDescOffset(d)) + ArgDescLength(d) <= s.expressionSize;
}

bool ExprInArea(const ScriptRecord& s, const uint8_t* d) {
  return RunInArea(s, d) && ScriptExprValidate(s.expressions + ArgDescOffset(d), ArgDescLength(d));
}

}  // namespace

// These descriptors hold instruction positions in their length field instead of framing an
// expression run.
bool ScriptDescriptorIsPosition(int32_t command, uint32_t index) {
  switch (command) {
    case kCmdIf: return index == 1 || index == 2;
    case kCmdElseIf:
    case kCmdLoop: return index == 1;
    default: return false;
  }
}

namespace {

// The position is read from the length field. With 10 instructions, 9 passes and 10 fails; 0
// passes only where zeroAllowed.
bool PositionValid(const ScriptRecord& s, const uint8_t* d, bool zeroAllowed) {
  uint32_t p = ArgDescLength(d);
  return (zeroAllowed && p == 0) || p < s.instructionCount;
}

// Checks one instruction's arguments; false when the script is malformed.
bool InstructionValid(const ScriptRecord& s, uint32_t i) {
  uint8_t c = s.commands[i];
  uint8_t n = s.argCounts[i];
  uint8_t* const* desc = &s.descriptors[i];
  // An instruction's descriptors lie contiguously, kArgDescriptorSize bytes apart, starting at
  // desc[0].
  auto d = [&](int k) { return desc[0] + kArgDescriptorSize * static_cast<uint32_t>(k); };
  switch (c) {
    case kCmdIf:
      return n >= 3 && ExprInArea(s, d(0)) && PositionValid(s, d(1), true) &&
             PositionValid(s, d(2), false);
    case kCmdElseIf:
      // ELSEIF without arguments is accepted; with arguments it needs a condition and a position.
      return n == 0 || (n >= 2 && ExprInArea(s, d(0)) && PositionValid(s, d(1), true));
    case kCmdJump: return n == 0 || ExprInArea(s, d(0));
    case kCmdAssign:
      // No arguments is accepted and a single argument is not. With two or more, the first two
      // must have value types 1 to 4 and valid expressions.
      if (n < 2) return n == 0;
      for (int k = 0; k < 2; ++k)
        if (ArgDescValueType(d(k)) < 1 || ArgDescValueType(d(k)) > 4 || !ExprInArea(s, d(k)))
          return false;
      return true;
    case kCmdLoop:
      if (n < 2 || !PositionValid(s, d(1), false)) return false;
      break;
    case kCmdCall:
    case kCmdReturn: {
      int ints, doubles, texts;
      ExtraWordCounts(s.extraWords[i], &ints, &doubles, &texts);
      // Each count decoded from the extra word must be at most 16.
      if (ints > 16 || doubles > 16 || texts > 16) return false;
      // The call's label is evaluated at load, whatever the command table says.
      if (c == kCmdCall)
        for (int k = 0; k < n; ++k)
          if (ArgDescKeyword(d(k)) == 0 && !ExprInArea(s, d(k))) return false;
      break;
    }
    default: break;
  }
  // CALL and RETURN fall through to the general keyword checks below, as do LOOP and unlisted
  // commands.
  if (CommandReadsOwnDescriptors(c) || c >= CommandTable.count) return true;
  for (int k = 0; k < n; ++k) {
    const CommandKeyword* kw = CommandKeywordFind(c, ArgDescKeyword(d(k)));
    // Each descriptor's keyword must exist for this command in the table and lie below
    // kKeywordIdLimit.
    if (!kw || ArgDescKeyword(d(k)) >= kKeywordIdLimit) return false;
    // LOOP's second descriptor holds the end position (checked above): never evaluated.
    if (ScriptDescriptorIsPosition(c, static_cast<uint32_t>(k))) continue;
    uint8_t type = ArgDescValueType(d(k));
    bool typed = type >= 1 && type <= 4;
    // Raw keywords also accept value types 6 to 9.
    if (kw->kind == kKeywordRaw) typed = typed || (type >= 6 && type <= 9);
    if (!typed) return false;
    // The message text command copies its raw argument's bytes as they are: compiled text codes.
    if (c == kCmdMessageText && kw->kind == kKeywordRaw) {
      if (!RunInArea(s, d(k))) return false;
      continue;
    }
    if (!ExprInArea(s, d(k))) return false;
  }
  return true;
}

// Replaces constant jump and call labels by their label indices.
void LabelsPreResolve(ScriptRecord& s) {
  // A single buffer shared by every call; the label text is used within one iteration only.
  static char text[kLabelTextCapacity];
  for (uint32_t i = 0; i < s.instructionCount; ++i) {
    uint8_t c = s.commands[i];
    uint8_t n = s.argCounts[i];
    if (n == 0 || (c != kCmdJump && c != kCmdCall)) continue;
    for (int k = 0; k < n; ++k) {
      uint8_t* d = s.descriptors[i] + kArgDescriptorSize * static_cast<uint32_t>(k);
      if (c == kCmdCall) {
        if (ArgDescKeyword(d) != 0) continue;
        // Bytes 2 and 3 are zeroed first, so they keep 0 unless a label numbered 1 to 65535 is
        // found below.
        d[2] = d[3] = 0;
      }
      int32_t len = ScriptLabelTextEval(s.expressions + ArgDescOffset(d), ArgDescLength(d), text,
                                        sizeof text);
      // -1 when the text is not constant, does not fit, or names no label.
      int32_t label = len >= 0 ? LabelFind(text, static_cast<size_t>(len)) : -1;
      if (c == kCmdJump) {
        // A resolved jump stores kJumpLabelResolved plus the index in the 32-bit field at byte 4;
        // for example, label 7 becomes kJumpLabelResolved + 7. Indices that would reach past the
        // marker range are left unresolved.
        if (label >= 0 && static_cast<uint32_t>(label) < kJumpLabelResolved)
          ArgDescWrite32(d + 4, kJumpLabelResolved + static_cast<uint32_t>(label));
        break;  // a jump has one label
      }
      // Label 0 cannot be stored this way, since 0 is the value left for an unresolved call label.
      if (label >= 1 && label <= 65535) {
        d[2] = static_cast<uint8_t>(label);
        d[3] = static_cast<uint8_t>(label >> 8);
      }
    }
  }
}

std::string ScriptFileName(int32_t script) {
  char name[32];
  // For example, script 42 gives "vtbin\vtt00042.vbn".
  std::snprintf(name, sizeof name, "vtbin\\vtt%05d.vbn", static_cast<int>(script));
  return name;
}

// The header holds the instruction count at byte 8 and four area sizes after it. The areas follow
// in order from byte 32: 4-byte instruction words, argument descriptors, expressions, and 4-byte
// line numbers. For example, a count of 3 with sizes {12, 24, 40, 12} needs at least 120 bytes.
int32_t ScriptParse(int32_t script, const uint8_t* data, size_t size) {
  std::string file = ScriptFileName(script);
  auto store = std::make_unique<ScriptStore>();
  ScriptDataReader r = ScriptDataReaderAt(data, size, 8);
  uint32_t count = r.U32();
  uint32_t areas[4];
  for (uint32_t& a : areas) a = r.U32();
  uint64_t total = 32ull + areas[0] + areas[1] + areas[2] + areas[3];
  if (r.failed || size < 32 || total > size || areas[0] < 4ull * count || areas[3] < 4ull * count)
    return ScriptDataMalformed(file.c_str());
  // The areas are unscrambled in this owned copy, since the record keeps pointers into it.
  store->image.assign(data, data + size);
  uint8_t* area[4];
  uint64_t at = 32;
  for (int a = 0; a < 4; ++a) {
    area[a] = store->image.data() + at;
    ScriptUnscramble(area[a], areas[a], ScriptXorKey);
    at += areas[a];
  }
  store->extraWords.resize(count);
  store->argCounts.resize(count);
  store->descriptors.resize(count);
  store->commands.resize(count);
  store->lines.resize(count);
  store->handlers[0].resize(count);
  store->handlers[1].resize(count);
  uint64_t descAt = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Each instruction word holds the command, the argument count and a 16-bit little-endian extra
    // word.
    const uint8_t* in = area[0] + 4ull * i;
    uint8_t c = in[0];
    store->commands[i] = c;
    store->argCounts[i] = in[1];
    store->extraWords[i] = static_cast<uint16_t>(in[2] | in[3] << 8);
    store->descriptors[i] = area[1] + descAt;
    // Descriptors are consumed in order, so each instruction's descriptors follow those of the one
    // before.
    descAt += kArgDescriptorSize * in[1];
    if (descAt > areas[1]) return ScriptDataMalformed(file.c_str());
    // A command the game's command table does not define is unavailable, unless its handler
    // never decodes through the table.
    bool defined = c < CommandTable.count || CommandReadsOwnDescriptors(c);
    ScriptHandler h = c < kCommandSlots && defined ? CommandHandlerTable[c] : nullptr;
    store->handlers[1][i] = h ? h : CmdUnavailable;
    // Every instruction's first handler is the pause handler, or CmdUnavailable when none is set.
    store->handlers[0][i] = ScriptPauseHandler ? ScriptPauseHandler : CmdUnavailable;
    store->lines[i] = ArgDescRead32(area[3] + 4ull * i);
  }
  ScriptRecord& s = store->record;
  s.instructionCount = count;
  s.handlerArrays[0] = store->handlers[0].data();
  s.handlerArrays[1] = store->handlers[1].data();
  s.extraWords = store->extraWords.data();
  s.argCounts = store->argCounts.data();
  s.descriptors = store->descriptors.data();
  s.exprForms = nullptr;
  s.commands = store->commands.data();
  s.expressions = area[2];
  s.expressionSize = areas[2];
  s.lines = store->lines.data();
  s.image = store->image.data();
  s.imageSize = size;
  // Validation runs only after the record is filled, because InstructionValid reads the record's
  // arrays.
  for (uint32_t i = 0; i < count; ++i)
    if (!InstructionValid(s, i)) return ScriptDataMalformed(file.c_str());
  // Every descriptor whose field pair frames a run of the area gets that run's form (the
  // others, such as resolved jump labels, get none).
  if (ScriptExprFormMake) {
    // One form per descriptor consumed, in the same order as the descriptor area.
    store->exprForms.assign(static_cast<size_t>(descAt / kArgDescriptorSize), ScriptExprForm{});
    for (size_t k = 0; k < store->exprForms.size(); ++k) {
      const uint8_t* d = area[1] + k * kArgDescriptorSize;
      if (RunInArea(s, d))
        ScriptExprFormMake(s.expressions + ArgDescOffset(d), ArgDescLength(d),
                           &store->exprForms[k]);
    }
    store->formStarts.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      // Maps each instruction to the form of its first descriptor, matching how the descriptors
      // were laid out above.
      const size_t first = static_cast<size_t>(s.descriptors[i] - area[1]) / kArgDescriptorSize;
      store->formStarts[i] = store->exprForms.data() + first;
    }
    s.exprForms = store->formStarts.data();
  }
  // Labels into this script stand at an instruction or just after the last one.
  for (uint32_t i = 0; i < LabelTable.count; ++i) {
    const LabelRecord& l = LabelTable.labels[i];
    // Only this script's labels are checked. A position equal to count is allowed here, unlike for
    // the start label.
    if (l.script == script && l.position > count) return ScriptDataMalformed(kFileLabels);
  }
  // Must run after validation, which ensures that each jump and call label run lies inside the
  // expression area.
  LabelsPreResolve(s);
  // The runner's steps read the resolved jump labels.
  s.steps = nullptr;
  if (ScriptStepsMake) {
    // One more step than instructions, of kind 0, after the last: steps that go on to the next
    // instruction reach it without checking the count.
    store->steps.assign(count + 1u, ScriptStep{});
    ScriptStepsMake(s, store->steps.data());
    s.steps = store->steps.data();
  }
  // If this fails the store is dropped and the cache slot stays null, so a later load parses the
  // file again.
  if (ScriptVarDefsApply && ScriptVarDefsApply(script) != 0) return -1;
  // The script is published only here, so any earlier return leaves no partial record visible.
  gCacheSlots[static_cast<size_t>(script)] = &store->record;
  gScripts[static_cast<size_t>(script)] = std::move(store);
  return 0;
}

// Loads a script; missing files are reported only when asked.
int32_t ScriptLoad(int32_t script, bool reportMissing) {
  // Returns 1 when the script is loaded, either already or now, and 0 otherwise, including for
  // numbers outside the list.
  if (script < 0 || static_cast<uint32_t>(script) >= ScriptCount) return 0;
  if (ScriptCache[script]) return 1;
  std::string file = ScriptFileName(script);
  uint8_t* data = nullptr;
  size_t size = 0;
  // With reportMissing, ScriptDataLoadFile reports any failure; otherwise a missing file returns 0
  // silently. Any result of 0 or below means not loaded.
  int32_t r = reportMissing ? (ScriptDataLoadFile(file.c_str(), &data, &size) == 0 ? 1 : -1)
                            : ScriptDataReadFile(file.c_str(), &data, &size);
  if (r <= 0) return 0;
  int32_t parsed = Guarded([&] { return ScriptParse(script, data, size); });
  std::free(data);
  return parsed == 0 ? 1 : 0;
}

}  // namespace

// Returns -1 for numbers outside the list. A script already loaded returns 0 without its data
// being read.
int32_t ScriptFileLoadBytes(int32_t script, const uint8_t* data, size_t size) {
  if (script < 0 || static_cast<uint32_t>(script) >= ScriptCount) return -1;
  if (ScriptCache[script]) return 0;
  return Guarded([&] { return ScriptParse(script, data, size); });
}

int32_t ScriptFileLoad(int32_t script) { return ScriptLoad(script, false); }

// ---- start-up --------------------------------------------------------------------------------

int32_t ScriptSystemStartFind() {
  static const char kEntry[] = "SYSTEM_START";
  ScriptSystemStart = ScriptEntryPoint{-1, 0, 0, 0, 0};
  int32_t label = LabelFind(kEntry);
  if (label < 0) {
    ReportErrorF(kErrLabelMissing, 1, kEntry);
    return -1;
  }
  const LabelRecord& l = LabelTable.labels[label];
  // Loads the entry script, reporting a missing file.
  if (ScriptLoad(l.script, true) != 1) return -1;
  // The start label must stand on an instruction, not just after the last one.
  if (l.position >= ScriptCache[l.script]->instructionCount)
    return ScriptDataMalformed(kFileLabels);
  ScriptSystemStart = ScriptEntryPoint{label, l.script, l.position, l.ifDepth, l.loopDepth};
  return 0;
}

// The order matters. The slots must precede the variable definitions, which check slot numbers.
// The script list must precede the variable definitions and the labels. The command table must be
// in place before any script is parsed.
int32_t LoadScriptData() {
  ScrambleTablesInit();  // the scramble key (start-up has built it already; building is cheap)
  if (LoadErrorTable() != 0) return -1;
  if (LoadCommandTable() != 0) return -1;
  if (LoadVariableSlots() != 0) return -1;
  if (LoadScriptFileList() != 0) return -1;
  if (LoadVariableTable() != 0) return -1;
  // The apply hook is first called with -1, after the definitions load and before the labels.
  if (ScriptVarDefsApply && ScriptVarDefsApply(-1) != 0) return -1;
  if (LoadLabelTable() != 0) return -1;
  return ScriptSystemStartFind();
}

// The release hook runs before the records are cleared. The handler table is set to null rather
// than CmdUnavailable until the next command table load, and handlers bound in gBound are kept.
void ScriptDataReset() {
  ErrorTextTable.count = 0;
  gErrorImage.clear();
  CommandTable = CommandTableRecord{};
  for (auto& k : gKeywords) k.clear();
  gCommandImage.clear();
  for (ScriptHandler& h : CommandHandlerTable) h = nullptr;
  if (ScriptVarRecordsRelease) ScriptVarRecordsRelease();
  gVarRecords.clear();
  VarRecords = nullptr;
  VarRecordCount = 0;
  VarSlotsValue = 0;
  gScripts.clear();
  gCacheSlots.clear();
  gScriptNames.clear();
  gListValues.clear();
  ScriptCache = nullptr;
  ScriptListValues = nullptr;
  ScriptCount = 0;
  VarDefs = VarDefsRecord{};
  gVarDefsImage.clear();
  LabelTable = LabelTableRecord{};
  gLabels.clear();
  gLabelNames.clear();
  ScriptSystemStart = ScriptEntryPoint{-1, 0, 0, 0, 0};
}
