// Save data: items, file images, save areas and the save, load and clear commands.
#include "script/SaveData.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/Sjis.h"
#include "core/Codec.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"
#include "script/CmdArgs.h"
#include "script/CommandNumbers.h"
#include "script/ScriptData.h"
#include "script/Var.h"

// The module's single state record: the item buffers indexed by data number (the commands here
// never buffer index 0), the areas, the scratch and work buffers and the three compressor choices.
// SaveDataReset returns it to its defaults.
SaveDataRecord SaveData;

namespace {

// Message-box texts (Shift-JIS).
// "( DNO = %d ) 不正なDNO番号を検出しました。"
constexpr char kSaveTextBadDno[] =
    "( DNO = %d ) \x95s\x90\xB3\x82\xC8"
    "DNO\x94\xD4\x8D\x86\x82\xF0\x8C\x9F\x8Fo\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B";
// "圧縮エラー."
constexpr char kSaveTextCompressError[] = "\x88\xB3\x8Fk\x83G\x83\x89\x81[.";
// "[Load]メモリ不足エラーです。"
constexpr char kSaveTextLoadMemory[] =
    "[Load]\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81"
    "B";
// "[Load]メモリ不足エラーです。VAL_ID=%d :%u, %u"
constexpr char kSaveTextLoadMemoryArea[] =
    "[Load]\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81"
    "BVAL_ID=%d :%u, %u";
// "※不正セーブファイルの可能性※\r\n\r\n[%s]\r\n\r\nこのままこのセーブファイルを読み込むと、予期せぬ
// 動作をおこなう恐れがあります。\r\n読み込みを強制的に中断します。"
constexpr char kSaveTextBadSaveFile[] =
    "\x81\xA6\x95s\x90\xB3\x83Z\x81[\x83u\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x89\xC2\x94\\\x90\xAB\x81\xA6\r\n\r\n[%s]\r\n\r\n\x82\xB1\x82\xCC\x82\xDC"
    "\x82\xDC\x82\xB1\x82\xCC\x83Z\x81[\x83u\x83t\x83@\x83"
    "C\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDE\x82\xC6\x81"
    "A\x97\\\x8A\xFA\x82\xB9\x82\xCA\x93\xAE\x8D\xEC\x82\xF0\x82\xA8\x82\xB1\x82\xC8\x82\xA4\x8B"
    "\xB0\x82\xEA\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
    "B\r\n\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xF0\x8B\xAD\x90\xA7\x93I\x82\xC9\x92\x86\x92"
    "f\x82\xB5\x82\xDC\x82\xB7\x81"
    "B";
// "メモリ不足です."
constexpr char kSaveTextMemory[] = "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x82\xC5\x82\xB7.";

// The file name used in reports about areas, since an area image has no file of its own.
constexpr char kMemName[] = "(mem)";
// The first four bytes of every file image; HeaderCheck compares them before anything else.
constexpr char kMagic[4] = {'V', 'T', 'S', 'D'};

// The most a compressed body may grow by when it is expanded (zlib's own limit is 1032:1; the
// snappy format stays far below it). Announced raw sizes beyond it are damage, not data.
constexpr uint64_t kExpandRatio = 1032;

// ---- little-endian fields ----------------------------------------------------------------------

inline uint32_t Get32(const uint8_t* p) {
  // Builds a 32-bit value from four bytes, lowest first, so file images read the same on any host
  // byte order.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Low word first: bytes 0..3, then 4..7.
inline uint64_t Get64(const uint8_t* p) {
  return static_cast<uint64_t>(Get32(p)) | static_cast<uint64_t>(Get32(p + 4)) << 32;
}
inline void Set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Set64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Grows out by four bytes and writes v there. The resize may move the buffer, so a caller holding
// a pointer into out must take it again afterwards.
inline void Put32(std::vector<uint8_t>* out, uint32_t v) {
  const size_t at = out->size();
  out->resize(at + 4);
  Set32(out->data() + at, v);
}

// The keyword's name for messages, or an empty text when the command table has no name for it.
const char* KeywordName(int32_t command, int32_t keyword) {
  const CommandKeyword* k = CommandKeywordFind(command, keyword);
  return k && k->name ? k->name : "";
}

// Reports kErrArgRange with the command's and keyword's names, the value and the allowed bounds;
// for example, data number 0 is reported against 1 and kSaveDataNumbers.
void ReportRange(int32_t command, int32_t keyword, int64_t value, int64_t low, int64_t high) {
  ReportScriptErrorF(kErrArgRange, 1, CommandName(command), KeywordName(command, keyword), value,
                     low, high);
}

// 102140 with the runtime library's error number and its text (none past the 37 texts the
// command table carries).
void ReportWriteError(int32_t command, const char* name, int32_t error) {
  // An error number outside 0..36, or one without a text, gives an empty text, so an unexpected
  // errno never indexes past the table.
  const char* text = error >= 0 && error < 37 && CommandTable.errnoTexts[error]
                         ? CommandTable.errnoTexts[error]
                         : "";
  ReportScriptErrorF(kErrSaveWrite, 1, CommandName(command), name, int64_t{error}, text);
}

// ---- compression ---------------------------------------------------------------------------

// A buffer of at least n bytes (min bytes at least), grown when needed, never shrunk. Null
// when memory is short.
uint8_t* BufferAtLeast(std::unique_ptr<uint8_t[]>* buffer, size_t* size, size_t n, size_t min) {
  // Reallocates only when the buffer is too small or was never allocated, and the old contents are
  // not kept. Example: a first call with n=100 and min=4096 allocates 4096 bytes; a later n=5000
  // replaces it with exactly 5000. A failed allocation leaves a null buffer with size 0, so the
  // next call tries again.
  if (*size < n || !*buffer) {
    const size_t want = std::max(n, min);
    buffer->reset(new (std::nothrow) uint8_t[want]);
    *size = *buffer ? want : 0;
  }
  return buffer->get();
}

// Compresses raw and appends the stored bytes to out. The stored size, or -1 (out unchanged).
int64_t Compress(const uint8_t* raw, uint64_t rawSize, bool second, int32_t level,
                 std::vector<uint8_t>* out) {
  // The compressors take 32-bit lengths, so a body of 4 GiB or more is refused before any work is
  // done.
  if (rawSize > UINT32_MAX) return -1;
  const uint32_t n = static_cast<uint32_t>(rawSize);
  // The chosen compressor's worst-case output sizes the work buffer, so compression cannot run out
  // of room. That buffer is shared by every call.
  const uint64_t bound = second ? SnpCompressedLength(n) : ZlibCompressBound(n);
  uint8_t* work = BufferAtLeast(&SaveData.work, &SaveData.workSize, bound, 4096);
  if (!work) return -1;
  // len goes in as the room available and comes back as the number of bytes actually written.
  uint32_t len = static_cast<uint32_t>(bound);
  const int32_t r =
      second ? SnpCompress(raw, n, work, &len) : ZlibCompress2(work, &len, raw, n, level);
  if (r != 0) return -1;
  // Copies the result out of the shared work buffer. If out cannot grow, it is left as it was.
  try {
    out->insert(out->end(), work, work + len);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return len;
}

// Expands a body into exactly rawSize bytes: 0, or -1 after the decompressor's message.
int32_t Uncompress(const uint8_t* in, uint64_t inSize, uint8_t* out, uint64_t rawSize,
                   bool second) {
  if (inSize > UINT32_MAX || rawSize > UINT32_MAX) return -1;
  uint32_t len = static_cast<uint32_t>(rawSize);
  if (second) {
    // The snappy stream announces its raw length. Comparing that with rawSize first refuses a body
    // meant for another size before any byte is written to out.
    uint32_t announced = 0;
    if (SnpUncompressedLength(in, static_cast<uint32_t>(inSize), &announced) != 0 ||
        announced != rawSize || SnpUncompress(in, static_cast<uint32_t>(inSize), out, &len) != 0 ||
        len != rawSize) {
      ErrorBox("", "%s", "Snp Uncompress Error.");
      return -1;
    }
    return 0;
  }
  // zlib must fill exactly rawSize bytes; a shorter result counts as a failure, just like a stream
  // error.
  if (ZlibUncompress(out, &len, in, static_cast<uint32_t>(inSize)) != 0 || len != rawSize) {
    ErrorBox("", "%s", "Uncompress Error.");
    return -1;
  }
  return 0;
}

// The compressor of an item kind when it is written and read back.
bool SecondForSave(uint8_t kind) {
  // When saving, image items follow imagesSecond and every other kind follows varsSecond.
  return kind == kSaveItemImage ? SaveData.imagesSecond != 0 : SaveData.varsSecond != 0;
}
bool SecondForLoad(uint8_t kind) {
  // When loading, varsSecond at 0 selects the first compressor for every kind, images included.
  // Otherwise images follow imagesSecond and all other kinds use the second compressor.
  if (SaveData.varsSecond == 0) return false;
  return kind == kSaveItemImage ? SaveData.imagesSecond != 0 : true;
}

// Appends header and compressed body of one item. Bytes appended, or -1 (out unchanged) after
// the memory box.
int64_t ItemAppend(std::vector<uint8_t>* out, uint8_t kind, uint16_t varNumber, const uint8_t* raw,
                   uint64_t rawSize, int32_t level) {
  // The header goes in first and the body is appended behind it. On failure out is cut back to at,
  // so a partial item never remains.
  const size_t at = out->size();
  try {
    out->resize(at + kSaveItemHeaderSize);
  } catch (const std::bad_alloc&) {
    ErrorBox("", "%s", kSaveTextMemory);
    return -1;
  }
  uint8_t* h = out->data() + at;
  // Header layout: byte 0 is the kind, byte 1 is always 1, bytes 2..3 hold the variable number low
  // byte first, the stored size is at 4 and the raw size at 8.
  h[0] = kind;
  h[1] = 1;
  h[2] = static_cast<uint8_t>(varNumber);
  h[3] = static_cast<uint8_t>(varNumber >> 8);
  const int64_t stored = Compress(raw, rawSize, SecondForSave(kind), level, out);
  if (stored < 0) {
    out->resize(at);
    ErrorBox("", "%s", kSaveTextMemory);
    return -1;
  }
  // Compress appended to out and may have moved its storage, so the header pointer is taken again
  // before the sizes are written.
  h = out->data() + at;
  Set32(h + 4, static_cast<uint32_t>(stored));
  Set32(h + 8, static_cast<uint32_t>(rawSize));
  return kSaveItemHeaderSize + stored;
}

// The scratch buffer with at least n bytes (at least 1 MiB; never shrunk), or null.
uint8_t* Scratch(size_t n) {
  return BufferAtLeast(&SaveData.scratch, &SaveData.scratchSize, n, kSaveScratchMinimum);
}

// A game variable that saves and loads can name: number 1000 and above with a record of type
// 1..3 whose elements exist.
const VarRecord* GameVariable(int64_t variable) {
  // Numbers below 1000 are refused before any lookup. Types 1, 2 and 3 also need their int, double
  // or text storage respectively.
  if (variable < 1000) return nullptr;
  const VarRecord* v = VarRecordFind(variable);
  if (!v || v->type < 1 || v->type > 3 || v->elementCount < 1) return nullptr;
  if (v->type == 1 && !v->ints) return nullptr;
  if (v->type == 2 && !v->doubles) return nullptr;
  if (v->type == 3 && !v->texts) return nullptr;
  return v;
}

// The raw body of a variable into the scratch buffer: its size, or -1 after a report.
int64_t VarRawBuild(int64_t variable, bool whole, int64_t element, int32_t command) {
  const VarRecord* v = GameVariable(variable);
  if (!v) {
    ReportScriptError(kErrVarUndeclared, 1);
    return -1;
  }
  // A single element needs a subscript in 0..elementCount-1; for a whole variable, element is
  // ignored.
  if (!whole && (element < 0 || element >= v->elementCount)) {
    ReportScriptError(kErrVarSubscriptRange, 1);
    return -1;
  }
  const int64_t first = whole ? 0 : element;
  const int64_t count = whole ? v->elementCount : 1;
  uint64_t data = 0;
  // A first pass sizes the texts, each as a 4-byte length plus its bytes without a terminator;
  // ints and doubles take 8 bytes each.
  if (v->type == 3) {
    for (int64_t i = first; i < first + count; ++i) {
      const size_t len = std::strlen(VarStringAt(variable, i));
      // A text the loader refuses is refused here, so a save always loads again.
      if (len > kSaveTextMax) {
        ReportScriptErrorF(kErrSaveDataTooLarge, 1, CommandName(command));
        return -1;
      }
      data += 4 + len;
    }
  } else {
    data = 8 * static_cast<uint64_t>(count);
  }
  // The loader refuses bodies above kSaveVarDataMax as well, so this check keeps every save
  // loadable.
  if (data > kSaveVarDataMax) {
    ReportScriptErrorF(kErrSaveDataTooLarge, 1, CommandName(command));
    return -1;
  }
  // Only a whole variable records its dimensions. A single element is stored with d=0, which
  // VarBodyCheck requires on load.
  const int32_t d = whole ? v->dimensionCount : 0;
  // Body layout: type, dimension count, one size per dimension, data length, then the data.
  // Example: a whole int variable with one dimension of 10 gives 12 + 4 + 80 = 96 bytes.
  const uint64_t rawSize = 12 + 4 * static_cast<uint64_t>(d) + data;
  uint8_t* p = Scratch(rawSize * 2);
  if (!p) {
    ErrorBox("", "%s", kSaveTextMemory);
    return -1;
  }
  Set32(p, v->type);
  Set32(p + 4, static_cast<uint32_t>(d));
  p += 8;
  for (int32_t i = 0; i < d; ++i, p += 4) Set32(p, static_cast<uint32_t>(v->dimensions[i]));
  Set32(p, static_cast<uint32_t>(data));
  p += 4;
  for (int64_t i = first; i < first + count; ++i) {
    if (v->type == 1) {
      Set64(p, static_cast<uint64_t>(v->ints[i]));
      p += 8;
    } else if (v->type == 2) {
      // Doubles travel as their bit pattern, so each value comes back bit for bit, NaNs and signs
      // included.
      uint64_t bits;
      std::memcpy(&bits, &v->doubles[i], 8);
      Set64(p, bits);
      p += 8;
    } else {
      const char* t = VarStringAt(variable, i);
      const size_t len = std::strlen(t);
      Set32(p, static_cast<uint32_t>(len));
      std::memcpy(p + 4, t, len);
      p += 4 + len;
    }
  }
  return static_cast<int64_t>(rawSize);
}

}  // namespace

// ---- items -------------------------------------------------------------------------------------

int64_t SaveItemAppendVariable(std::vector<uint8_t>* out, int64_t variable, bool whole,
                               int64_t element, int32_t command) {
  // The body is built in the scratch buffer and compressed at level 9 into out, behind a variable
  // header with number 0. Groups patch the number in afterwards.
  const int64_t rawSize = VarRawBuild(variable, whole, element, command);
  if (rawSize < 0) return -1;
  return ItemAppend(out, kSaveItemVariable, 0, SaveData.scratch.get(),
                    static_cast<uint64_t>(rawSize), 9);
}

int64_t SaveItemAppendImage(std::vector<uint8_t>* out, const ObjectNode* node, const char* path,
                            int32_t command) {
  const LayerImage* m = node ? LayerOf(node) : nullptr;
  // An object without pixels would give a record that no load can restore.
  if (!m || !m->pixels || m->width < 1 || m->height < 1) {
    ReportScriptErrorF(kErrArgObjectMissing, 1, CommandName(command), path ? path : "");
    return -1;
  }
  // Four bytes per pixel. The raw body holds the block size, the pixel byte count, the
  // kSaveImageBlockSize-byte block and the pixels. Example: a 2×3 image has 24 pixel bytes.
  const uint64_t pixelBytes = static_cast<uint64_t>(m->width) * 4 * m->height;
  const uint64_t rawSize = 8 + kSaveImageBlockSize + pixelBytes;
  uint8_t* s = Scratch(rawSize);
  if (!s) {
    ErrorBox("", "%s", kSaveTextMemory);
    return -1;
  }
  Set32(s, kSaveImageBlockSize);
  Set32(s + 4, static_cast<uint32_t>(pixelBytes));
  LayerImageBlockWrite(m, s + 8);
  std::memcpy(s + 8 + kSaveImageBlockSize, m->pixels, pixelBytes);
  return ItemAppend(out, kSaveItemImage, 0, s, rawSize, 9);
}

int64_t SaveItemAppendGroup(std::vector<uint8_t>* out, uint8_t varClass, uint8_t type,
                            int32_t command) {
  // The group header is reserved first and filled only once every member is in, because its sizes
  // are the members' totals.
  const size_t at = out->size();
  out->resize(at + kSaveItemHeaderSize);
  uint64_t stored = 0, raw = 0;
  // Candidates are all variables from 1000 up whose class and type match and that GameVariable
  // accepts. A group with no members is just a header with sizes of 0.
  for (uint32_t n = 1000; n < VarRecordCount; ++n) {
    const VarRecord& v = VarRecords[n];
    if (v.varClass != varClass || v.type != type || !GameVariable(n)) continue;
    const size_t memberAt = out->size();
    // Any member failure cuts out back to before the group's header, so out holds either the whole
    // group or none of it.
    if (SaveItemAppendVariable(out, n, true, 0, command) < 0) {
      out->resize(at);
      return -1;
    }
    // The member's header was written with number 0. Its real variable number goes into bytes 2..3
    // here, so loading knows where the member belongs.
    uint8_t* h = out->data() + memberAt;
    h[2] = static_cast<uint8_t>(n);
    h[3] = static_cast<uint8_t>(n >> 8);
    // Each member counts its header plus its stored and raw sizes, the same sums GroupApply checks
    // on load.
    stored += kSaveItemHeaderSize + Get32(h + 4);
    raw += kSaveItemHeaderSize + Get32(h + 8);
  }
  if (stored > UINT32_MAX || raw > UINT32_MAX) {
    out->resize(at);
    ReportScriptErrorF(kErrSaveDataTooLarge, 1, CommandName(command));
    return -1;
  }
  uint8_t* h = out->data() + at;
  h[0] = kSaveItemGroup;
  h[1] = 1;
  h[2] = h[3] = 0;
  Set32(h + 4, static_cast<uint32_t>(stored));
  Set32(h + 8, static_cast<uint32_t>(raw));
  return static_cast<int64_t>(kSaveItemHeaderSize + stored);
}

// ---- file images -------------------------------------------------------------------------------

namespace {

// Reads from a file image held in memory or from a descriptor.
struct SaveSource {
  const uint8_t* mem = nullptr;
  int32_t fd = -1;
  uint64_t size = 0;
  bool Read(uint64_t offset, uint8_t* out, uint64_t n) const {
    // The bound is written as n > size - offset so that a large offset or n cannot wrap around.
    if (offset > size || n > size - offset) return false;
    // The memory image is used when mem is set; otherwise the descriptor is read.
    if (mem) {
      if (n) std::memcpy(out, mem + offset, n);
      return true;
    }
    // A short read counts as a failure, just like an error.
    return PlatformFileReadAt(fd, out, n, offset) == static_cast<int64_t>(n);
  }
};

// A zero-filled header and directory up to kSaveRecordsOffset. The magic is at 0, the version at
// 4, the record count at 8 (set by HeaderFinish) and the number of data numbers at 12. Number n's
// offset is at 12 + 4n, so number 1's entry is at 16; an entry of zero means no record.
void HeaderStart(std::vector<uint8_t>* out) {
  out->assign(kSaveRecordsOffset, 0);
  std::memcpy(out->data(), kMagic, 4);
  Set32(out->data() + 4, kSaveFileVersion);
  Set32(out->data() + 12, kSaveDataNumbers);
}

// Appends the record of data number n (its number, then the buffered item) and enters it in
// the directory. False when the file would pass 4 GiB (its offsets are 32-bit).
bool RecordAppend(std::vector<uint8_t>* out, uint32_t n, const uint8_t* item, size_t size) {
  // The record starts at the current end. The check keeps its offset, and every later one, within
  // 32 bits.
  const uint64_t at = out->size();
  if (at + 4 + size > UINT32_MAX) return false;
  Put32(out, n);
  out->insert(out->end(), item, item + size);
  // Directory entry n receives the offset of the record's number field, not of its header.
  Set32(out->data() + 12 + 4 * static_cast<size_t>(n), static_cast<uint32_t>(at));
  return true;
}

void HeaderFinish(std::vector<uint8_t>* out, uint32_t count) { Set32(out->data() + 8, count); }

// Checks a file image's magic and version: 0, or the error code.
uint32_t HeaderCheck(const uint8_t* bytes, size_t size) {
  // The magic is checked before the version, so a 4- to 7-byte file with the right magic reports a
  // version error. A header shorter than the directory reports a bad magic.
  if (size < 4 || std::memcmp(bytes, kMagic, 4) != 0) return kErrSaveMagic;
  if (size < 8 || Get32(bytes + 4) != kSaveFileVersion) return kErrSaveVersion;
  if (size < kSaveRecordsOffset) return kErrSaveMagic;
  return 0;
}

// The whole length (number, header, body) of the record at `offset` of a file image, from its
// number and header in `head`. False when it does not fit the image.
bool RecordSpan(const uint8_t* head, uint64_t size, uint32_t offset, uint64_t* length) {
  // The record's number and header must lie after the directory and inside the image, and so must
  // its body.
  if (offset < kSaveRecordsOffset || uint64_t{offset} + 4 + kSaveItemHeaderSize > size)
    return false;
  // head holds the 4-byte number and then the header, so the stored size sits at head + 8, which
  // is byte 4 of the header.
  const uint64_t stored = Get32(head + 8);
  if (uint64_t{offset} + 4 + kSaveItemHeaderSize + stored > size) return false;
  *length = 4 + kSaveItemHeaderSize + stored;
  return true;
}

// SaveFileImageBuild over an old image read piece by piece: its header and directory, the head
// of each record, and the whole of only the records the new image keeps (straight into it), so
// an old file costs no more memory than the new one.
int32_t ImageBuild(const SaveSource* old, uint32_t maxNumber, std::vector<uint8_t>* out,
                   int32_t command, const char* fileName) {
  // Where an old record lies, its data number and its whole length, as found in the old directory.
  struct OldRecord {
    uint32_t offset;
    uint32_t number;
    uint64_t length;
  };
  std::vector<OldRecord> olds;
  // A failed read that left errno at 0 is reported as EIO. errno is cleared before each read so
  // that an older value is not reported.
  const auto readFailed = [&] {
    ReportWriteError(command, fileName, errno ? errno : EIO);
    return -1;
  };
  if (old) {
    uint8_t head[kSaveRecordsOffset];
    // A file shorter than the directory is read as far as it goes and then refused by HeaderCheck.
    const uint64_t headSize = std::min<uint64_t>(old->size, kSaveRecordsOffset);
    errno = 0;
    if (!old->Read(0, head, headSize)) return readFailed();
    if (const uint32_t e = HeaderCheck(head, headSize)) {
      ReportScriptErrorF(e, 1, CommandName(command), fileName);
      return -1;
    }
    for (uint32_t n = 1; n <= kSaveDataNumbers; ++n) {
      const uint32_t offset = Get32(head + 12 + 4 * n);
      if (offset == 0) continue;
      uint8_t rec[4 + kSaveItemHeaderSize];
      uint64_t length = 0;
      // A record whose number and header do not fit in the file is not read; that case and a bad
      // span both report a bad magic.
      const bool inside = uint64_t{offset} + sizeof rec <= old->size;
      errno = 0;
      if (inside && !old->Read(offset, rec, sizeof rec)) return readFailed();
      if (!inside || !RecordSpan(rec, old->size, offset, &length)) {
        ReportScriptErrorF(kErrSaveMagic, 1, CommandName(command), fileName);
        return -1;
      }
      // The record must carry the number its directory entry stands for.
      const uint32_t number = Get32(rec);
      if (number != n) {
        ErrorBox("", kSaveTextBadDno, static_cast<int64_t>(number));
        return -1;
      }
      olds.push_back(OldRecord{offset, n, length});
    }
    // Ordering by offset keeps the old records in their file order within the new image; the
    // stable sort keeps equal offsets in directory order.
    std::stable_sort(olds.begin(), olds.end(),
                     [](const OldRecord& a, const OldRecord& b) { return a.offset < b.offset; });
  }
  try {
    HeaderStart(out);
    // written marks the numbers already placed, so the second loop appends each buffered number
    // only once.
    bool written[kSaveDataNumbers + 1] = {};
    uint32_t count = 0;
    bool fits = true;
    for (const OldRecord& r : olds) {
      const std::vector<uint8_t>& b = SaveData.buffers[r.number];
      // A buffered number up to maxNumber replaces its old record at the same place in the order.
      // Any other old record is copied unchanged from the old image.
      if (!b.empty() && r.number <= maxNumber) {
        fits = fits && RecordAppend(out, r.number, b.data(), b.size());
        written[r.number] = true;
      } else if (fits && out->size() + r.length <= UINT32_MAX) {
        // The old record as it is: its number, header and body.
        const uint64_t at = out->size();
        // The directory entry points at the copy's new place, and the copy is read straight into
        // the grown image.
        Set32(out->data() + 12 + 4 * static_cast<size_t>(r.number), static_cast<uint32_t>(at));
        out->resize(at + r.length);
        errno = 0;
        if (!old->Read(r.offset, out->data() + at, r.length)) return readFailed();
      } else {
        // Once something no longer fits within 32-bit offsets, nothing more is appended but
        // records are still counted, and the function ends with the EFBIG report.
        fits = false;
      }
      ++count;
    }
    // Buffered numbers absent from the old file come after all old records, in increasing order.
    for (uint32_t n = 1; n <= maxNumber && n <= kSaveDataNumbers; ++n) {
      const std::vector<uint8_t>& b = SaveData.buffers[n];
      if (b.empty() || written[n]) continue;
      fits = fits && RecordAppend(out, n, b.data(), b.size());
      ++count;
    }
    if (!fits) {
      ReportWriteError(command, fileName, EFBIG);
      return -1;
    }
    // The count covers every record placed, old and new alike.
    HeaderFinish(out, count);
  } catch (const std::bad_alloc&) {
    ErrorBox("", "%s", kSaveTextMemory);
    return -1;
  }
  return 0;
}

}  // namespace

int32_t SaveFileImageBuild(const uint8_t* old, size_t oldSize, uint32_t maxNumber,
                           std::vector<uint8_t>* out, int32_t command, const char* fileName) {
  // A null old image gives a fresh file holding only the buffered records.
  SaveSource src;
  src.mem = old;
  src.size = oldSize;
  return ImageBuild(old ? &src : nullptr, maxNumber, out, command, fileName);
}

int32_t SaveFileImageBuildFromFile(int32_t fd, uint64_t size, uint32_t maxNumber,
                                   std::vector<uint8_t>* out, int32_t command,
                                   const char* fileName) {
  SaveSource src;
  src.fd = fd;
  src.size = size;
  return ImageBuild(&src, maxNumber, out, command, fileName);
}

// ---- the save folder ---------------------------------------------------------------------------

bool SaveFolderReal(bool create, std::string* out) {
  const std::string& folder = EngineRun.SaveFolder;
  // A leading '/' or '\' makes the save folder absolute; otherwise it is taken relative to the
  // game folder.
  const bool absolute = !folder.empty() && (folder[0] == '/' || folder[0] == '\\');
  const std::string base = absolute ? std::string() : FileSourceConfig.gameFolder;
  std::string trimmed = folder;
  SjisTrailingSeparatorsTrim(&trimmed, true);
  // An empty setting, or one made only of separators, means the base folder itself, or "." when
  // there is no game folder.
  if (trimmed.empty()) {
    *out = base.empty() ? std::string(".") : base;
    return true;
  }
  if (create) {
    // Every folder on the way, from the first: each prefix that ends before a separator outside
    // double-byte characters, then the whole path.
    for (size_t i = 0; i <= trimmed.size(); ++i) {
      // The second byte of a double-byte character can equal a separator byte, so it is skipped
      // together with its lead byte.
      if (i < trimmed.size() && SjisIsLead(trimmed[i]) && i + 1 < trimmed.size()) {
        ++i;
        continue;
      }
      if (i < trimmed.size() && trimmed[i] != '/' && trimmed[i] != '\\') continue;
      // A leading separator would give an empty prefix, which is not created.
      if (i == 0) continue;
      std::string real;
      if (PlatformFileResolve(base.c_str(), trimmed.substr(0, i).c_str(), &real, true) == 0)
        PlatformDirCreate(real.c_str());
    }
  }
  return PlatformFileResolve(base.c_str(), trimmed.c_str(), out, false) == 0;
}

// ---- buffers and state -------------------------------------------------------------------------

void SaveBufferFree(int64_t n) {
  // -1 frees every buffer. Swapping with an empty vector releases the memory, which clearing alone
  // would not do.
  if (n == -1) {
    for (std::vector<uint8_t>& b : SaveData.buffers) std::vector<uint8_t>().swap(b);
    return;
  }
  // Here n counts from 0, so n frees buffer n+1. An out-of-range n or an already empty buffer is
  // left alone.
  if (n >= 0 && n < kSaveDataNumbers && !SaveData.buffers[n + 1].empty())
    std::vector<uint8_t>().swap(SaveData.buffers[n + 1]);
}

void SaveBuffersFreeAll() { SaveBufferFree(-1); }

void SaveDataReset() {
  // Back to the defaults: no buffers, empty areas with read positions at 0, no scratch or work
  // memory, variables stored with the second compressor, and images and areas with the first.
  SaveBufferFree(-1);
  for (SaveAreaRecord& a : SaveData.areas) {
    std::vector<uint8_t>().swap(a.bytes);
    a.readPos = 0;
  }
  SaveData.scratch.reset();
  SaveData.work.reset();
  SaveData.scratchSize = SaveData.workSize = 0;
  SaveData.varsSecond = 1;
  SaveData.imagesSecond = 0;
  SaveData.areasSecond = 0;
}

int32_t SaveBufferClear() {
  if (CmdDecodeArgs(kCmdSaveBufferClear) != 0) return -1;
  // clear() empties numbers 1..kSaveDataNumbers but keeps their memory, unlike SaveBufferFree.
  for (uint32_t n = 1; n <= kSaveDataNumbers; ++n) SaveData.buffers[n].clear();
  return 0;
}

void SaveDataModuleInstall() {
  CommandHandlerBind(kCmdSaveDataLoad, SaveDataLoadCommand);
  CommandHandlerBind(kCmdSaveData, SaveDataCommand);
  CommandHandlerBind(kCmdSaveBufferClear, SaveBufferClear);
}

// ---- the area pack -----------------------------------------------------------------------------

int32_t SaveAreaPack() {
  std::vector<uint8_t> out;
  std::vector<uint8_t> work;
  try {
    // Room for the item header, which is filled once the totals are known.
    out.resize(kSaveItemHeaderSize);
    uint64_t stored = 0, raw = 0;
    for (const SaveAreaRecord& a : SaveData.areas) {
      const uint64_t length = a.bytes.size();
      if (length > UINT32_MAX) {
        ErrorBox("", "%s", kSaveTextCompressError);
        return -1;
      }
      // Each area's entry is its raw length, its stored length (filled after compressing), then
      // the compressed bytes. An empty area is just 8 bytes with both lengths 0.
      Put32(&out, static_cast<uint32_t>(length));
      const size_t sizeAt = out.size();
      Put32(&out, 0);
      // raw counts the 8-byte entry heads plus the raw lengths, and stored counts the heads plus
      // the compressed lengths; both must fit in 32 bits for the header.
      raw += 8 + length;
      stored += 8;
      if (length == 0) continue;
      // Areas are compressed at level 1, unlike the level 9 of single items.
      const int64_t n = Compress(a.bytes.data(), length, SaveData.areasSecond != 0, 1, &out);
      if (n < 0) {
        ErrorBox("", "%s", kSaveTextCompressError);
        return 0;
      }
      // Compress may have moved out's storage, so the stored length is written by offset, not
      // through a kept pointer.
      Set32(out.data() + sizeAt, static_cast<uint32_t>(n));
      stored += static_cast<uint64_t>(n);
    }
    if (stored > UINT32_MAX || raw > UINT32_MAX) {
      ErrorBox("", "%s", kSaveTextCompressError);
      return -1;
    }
    // The pack carries the variable kind. RecordLoad recognises it by its data number, not by a
    // kind of its own.
    out[0] = kSaveItemVariable;
    out[1] = 1;
    Set32(out.data() + 4, static_cast<uint32_t>(stored));
    Set32(out.data() + 8, static_cast<uint32_t>(raw));
  } catch (const std::bad_alloc&) {
    ErrorBox("", "%s", kSaveTextMemory);
    return -1;
  }
  // The pack replaces whatever buffer kSaveAreaPackNumber held, without the used-number check of
  // SaveDataCommand.
  SaveData.buffers[kSaveAreaPackNumber] = std::move(out);
  return 0;
}

namespace {

// Checks and expands a packed record body (after its 12-byte header) into 500 new areas, then
// puts them in place. 0, or -1 after a report or box with the areas unchanged.
int32_t SaveAreaUnpack(const uint8_t* body, uint64_t size, int32_t command, const char* fileName) {
  // Every area is expanded into a new vector first, and SaveData.areas changes only after the
  // whole body checks out.
  std::vector<std::vector<uint8_t>> fresh(kSaveAreaCount);
  uint64_t at = 0;
  const bool second = SaveData.areasSecond != 0;
  for (uint32_t k = 0; k < kSaveAreaCount; ++k) {
    // at never passes size, because each step is checked, so size - at cannot wrap.
    if (size - at < 8) {
      ReportScriptErrorF(kErrSaveMagic, 1, CommandName(command), fileName);
      return -1;
    }
    const uint32_t length = Get32(body + at), stored = Get32(body + at + 4);
    at += 8;
    if (length == 0) continue;
    // The stored length must fit in what is left, and the raw length may be at most kExpandRatio
    // times the stored length plus 64, so damaged lengths cannot demand huge buffers. Example: a
    // stored length of 10 allows at most 10384 raw bytes.
    if (stored > size - at || length > uint64_t{stored} * kExpandRatio + 64) {
      ReportScriptErrorF(kErrSaveMagic, 1, CommandName(command), fileName);
      return -1;
    }
    try {
      fresh[k].resize(length);
    } catch (const std::bad_alloc&) {
      ErrorBox("", "%s", kSaveTextLoadMemory);
      return -1;
    }
    uint32_t len = length;
    const int32_t r = second ? SnpUncompress(body + at, stored, fresh[k].data(), &len)
                             : ZlibUncompress(fresh[k].data(), &len, body + at, stored);
    // len must come back equal to length; a shorter expansion counts as a failure.
    if (r != 0 || len != length) {
      ErrorBox("", "%s", second ? "Uncompress Status Error 4." : "Load Error.");
      return -1;
    }
    at += stored;
  }
  // Bytes left over after the last area make the body malformed.
  if (at != size) {
    ReportScriptErrorF(kErrSaveMagic, 1, CommandName(command), fileName);
    return -1;
  }
  for (uint32_t k = 0; k < kSaveAreaCount; ++k) {
    SaveAreaRecord& a = SaveData.areas[k];
    if (fresh[k].empty()) {
      a.bytes.clear();  // emptied; the buffer is kept
    } else {
      a.bytes = std::move(fresh[k]);
    }
    a.readPos = 0;
  }
  return 0;
}

}  // namespace

// ---- loading -----------------------------------------------------------------------------------

namespace {

// A checked variable body, ready to apply.
struct VarBody {
  int64_t variable;
  const VarRecord* v;
  int64_t first, count;  // elements written
  const uint8_t* data;   // the data bytes
  uint64_t dataBytes;
};

// Checks a raw variable body against its variable (SaveVarsApply's rules, all before any
// change). 0, or -1 after a report or box.
int32_t VarBodyCheck(const uint8_t* raw, uint64_t rawSize, int64_t variable, bool whole,
                     int64_t element, const SaveLoadTarget& t, VarBody* out) {
  const char* cmd = CommandName(t.command);
  const VarRecord* v = GameVariable(variable);
  if (!v) {
    ReportScriptError(kErrVarUndeclared, 1);
    return -1;
  }
  // The body needs at least a type and a dimension count.
  if (rawSize < 8) {
    ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
    return -1;
  }
  const uint32_t type = Get32(raw), d = Get32(raw + 4);
  if (type < 1 || type > 3) {
    ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
    return -1;
  }
  // A type mismatch names the declaration command of the variable's actual type, so the message
  // shows how it is declared.
  if (type != v->type) {
    const int32_t declare = v->type == 1   ? kCmdDeclareInt
                            : v->type == 2 ? kCmdDeclareFloat
                                           : kCmdDeclareText;
    ReportScriptErrorF(kErrSaveVarType, 1, cmd, CommandName(declare));
    return -1;
  }
  // At most 8 dimensions, and the body must hold all of their sizes plus the data length.
  if (d > 8 || rawSize < 12 + 4 * uint64_t{d}) {
    ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
    return -1;
  }
  const uint64_t dataBytes = Get32(raw + 8 + 4 * d);
  if (dataBytes > kSaveVarDataMax) {
    ReportScriptErrorF(kErrSaveDataTooLarge, 1, cmd);
    return -1;
  }
  // The data length must account for every remaining byte of the body.
  if (12 + 4 * uint64_t{d} + dataBytes != rawSize) {
    ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
    return -1;
  }
  // A whole variable must match the saved dimension count and sizes; a single element must carry
  // no dimensions.
  if (whole) {
    if (static_cast<int64_t>(d) != v->dimensionCount) {
      ReportScriptErrorF(kErrSaveDimCount, 1, cmd);
      return -1;
    }
    for (uint32_t i = 0; i < d; ++i) {
      if (static_cast<int64_t>(Get32(raw + 8 + 4 * i)) != v->dimensions[i]) {
        ReportScriptErrorF(kErrSaveDimSize, 1, cmd);
        return -1;
      }
    }
  } else {
    if (d > 0) {
      ReportScriptErrorF(kErrSaveDimCount, 1, cmd);
      return -1;
    }
    if (element < 0 || element >= v->elementCount) {
      ReportScriptError(kErrVarSubscriptRange, 1);
      return -1;
    }
  }
  const int64_t first = whole ? 0 : element;
  const int64_t count = whole ? v->elementCount : 1;
  const uint8_t* data = raw + 12 + 4 * d;
  // Ints and doubles need exactly 8 bytes per element. Texts are walked length by length and must
  // end exactly at dataBytes.
  if (type != 3) {
    if (dataBytes != 8 * static_cast<uint64_t>(count)) {
      ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
      return -1;
    }
  } else {
    uint64_t at = 0;
    for (int64_t i = 0; i < count; ++i) {
      if (dataBytes - at < 4) {
        ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
        return -1;
      }
      const uint32_t len = Get32(data + at);
      // An over-long text is taken as a sign of a bad save file: the box naming the file appears
      // instead of a script error.
      if (len > kSaveTextMax) {
        ErrorBox("", kSaveTextBadSaveFile, t.fileName.c_str());
        return -1;
      }
      // Written as a subtraction so that a huge len cannot wrap the bound; dataBytes - at is at
      // least 4 here.
      if (len > dataBytes - at - 4) {
        ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
        return -1;
      }
      at += 4 + len;
    }
    if (at != dataBytes) {
      ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
      return -1;
    }
  }
  *out = VarBody{variable, v, first, count, data, dataBytes};
  return 0;
}

// Applies a checked body.
void VarBodyApply(const VarBody& b) {
  // Relies on VarBodyCheck having matched the type, counts and lengths, so no bound is tested
  // here.
  const VarRecord* v = b.v;
  const uint8_t* p = b.data;
  for (int64_t i = b.first; i < b.first + b.count; ++i) {
    if (v->type == 1) {
      v->ints[i] = static_cast<int64_t>(Get64(p));
      p += 8;
    } else if (v->type == 2) {
      const uint64_t bits = Get64(p);
      std::memcpy(&v->doubles[i], &bits, 8);
      p += 8;
    } else {
      const uint32_t len = Get32(p);
      // The length is passed explicitly because the saved bytes carry no terminator.
      VarSetStringN(b.variable, i, reinterpret_cast<const char*>(p + 4), len);
      p += 4 + len;
    }
  }
}

// A group's member items, each expanded and checked, then applied together.
int32_t GroupApply(const uint8_t* body, uint64_t stored, uint64_t rawTotal,
                   const SaveLoadTarget& t) {
  const char* cmd = CommandName(t.command);
  std::vector<std::vector<uint8_t>> raws;
  std::vector<VarBody> bodies;
  uint64_t at = 0, rawSum = 0;
  // Members are read one after another until the stored bytes are used up. Each must be a variable
  // item numbered 1000..VarRecordCount-1.
  while (at < stored) {
    if (stored - at < kSaveItemHeaderSize) {
      ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
      return -1;
    }
    const uint8_t* h = body + at;
    const uint16_t number = Get16(h + 2);
    const uint64_t s = Get32(h + 4), r = Get32(h + 8);
    at += kSaveItemHeaderSize;
    // Each member's header plus its raw size is summed and compared with the group header's raw
    // total, the same sum SaveItemAppendGroup wrote.
    rawSum += kSaveItemHeaderSize + r;
    if (h[0] != kSaveItemVariable || s > stored - at || r > s * kExpandRatio + 64 ||
        number < 1000 || number >= VarRecordCount) {
      ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
      return -1;
    }
    try {
      raws.emplace_back(r);
    } catch (const std::bad_alloc&) {
      ErrorBox("", "%s", kSaveTextLoadMemory);
      return -1;
    }
    // Members expand with the compressor SecondForLoad picks for a group, which is the one
    // variables use.
    if (Uncompress(body + at, s, raws.back().data(), r, SecondForLoad(kSaveItemGroup)) != 0)
      return -1;
    VarBody b{};
    // Each member is checked as a whole variable against the current declaration of its number.
    // bodies points into raws' inner buffers, which stay in place when raws grows, because the
    // inner vectors are moved.
    if (VarBodyCheck(raws.back().data(), r, number, true, 0, t, &b) != 0) return -1;
    bodies.push_back(b);
    at += s;
  }
  if (rawSum != rawTotal) {
    ReportScriptErrorF(kErrSaveBodyMalformed, 1, cmd);
    return -1;
  }
  // Nothing is applied until every member has passed, so a bad member leaves all variables as they
  // were. The result 1 tells a group apart from a single item's 0.
  for (const VarBody& b : bodies) VarBodyApply(b);
  return 1;
}

// Restores an object from a checked image body: the old node goes, a new one with a fresh
// record of the saved size and pixels takes its place.
int32_t ImageRestore(const uint8_t* raw, uint64_t rawSize, const SaveLoadTarget& t) {
  const char* cmd = CommandName(t.command);
  // The raw body must begin with the block size this code writes and must hold the whole block.
  if (rawSize < 8 + kSaveImageBlockSize || Get32(raw) != kSaveImageBlockSize) {
    ReportScriptErrorF(kErrSaveImageBlock, 1, cmd);
    return -1;
  }
  const uint8_t* block = raw + 8;
  // Width and height come from the saved block, at bytes 120 and 124.
  const int64_t width = Get32(block + 120), height = Get32(block + 124);
  const uint64_t pixelBytes = Get32(raw + 4);
  // Example: a 2×3 image must announce 24 pixel bytes and a raw size of 8 + kSaveImageBlockSize +
  // 24.
  if (pixelBytes != static_cast<uint64_t>(width) * 4 * static_cast<uint64_t>(height) ||
      rawSize != 8 + kSaveImageBlockSize + pixelBytes) {
    ReportScriptErrorF(kErrSaveImageBlock, 1, cmd);
    return -1;
  }
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  // Without a graphics tree or the target's parent, nothing changes and -1 is returned.
  if (!root || !NodeFindParent(t.objectPath, root)) return -1;
  // The buffer first (it reports a size above 8192, a side below 1 and a short memory), so a
  // refusal leaves the old object in place.
  uint8_t* pixels = ImageAllocBuffer(nullptr, width, height, t.fileName.c_str());
  if (!pixels) return -1;
  std::memcpy(pixels, raw + 8 + kSaveImageBlockSize, pixelBytes);
  // kind 1 marks a folder node, and the new node is created as the same kind at the same path.
  const bool folder = t.node->kind == 1;
  // The old node's dirty area is propagated while the node still exists, before it is freed.
  LayerDirtyRectPropagate(t.node);
  LayerNodeFree(t.node);
  ObjectNode* node = ObjectNodeCreate(root, t.objectPath.c_str(), folder, 0);
  LayerImage* m = node ? LayerImageAttach(node) : nullptr;
  if (!m) {
    std::free(pixels);
    return -1;
  }
  // The attached record's own pixel buffer is freed and replaced by the loaded one, with the saved
  // size.
  std::free(m->pixels);
  m->pixels = pixels;
  m->width = static_cast<uint32_t>(width);
  m->height = static_cast<uint32_t>(height);
  LayerMarkDirty(node);
  EngineRun.PaceLast = PlatformTimeGetTime();
  return 0;
}

// The box for a record whose bytes do not fit in memory (an area's names its sizes).
void LoadMemoryShort(bool fromArea, int64_t n, uint64_t stored, uint64_t rawSize) {
  // An area's box gives the data number and both sizes; a file's box gives only the short-memory
  // text.
  if (fromArea)
    ErrorBox("", kSaveTextLoadMemoryArea, n, stored, rawSize);
  else
    ErrorBox("", "%s", kSaveTextLoadMemory);
}

int32_t RecordLoad(const SaveSource& src, bool fromArea, int64_t n, const SaveLoadTarget& t) {
  const char* cmd = CommandName(t.command);
  const char* name = t.fileName.c_str();
  uint8_t head[kSaveRecordsOffset];
  const uint64_t headSize = std::min<uint64_t>(src.size, kSaveRecordsOffset);
  if (!src.Read(0, head, headSize)) {
    ReportScriptErrorF(kErrSaveMagic, 1, cmd, name);
    return -1;
  }
  if (const uint32_t e = HeaderCheck(head, headSize)) {
    ReportScriptErrorF(e, 1, cmd, name);
    return -1;
  }
  // The callers limit n to 1..kSaveDataNumbers, which keeps this read inside the directory.
  const uint32_t offset = Get32(head + 12 + 4 * n);
  // An area holds no area pack: its record would overwrite the area being read.
  if (offset == 0 || (fromArea && n == kSaveAreaPackNumber)) {
    ReportScriptErrorF(kErrSaveNoRecord, 1, cmd, KeywordName(t.command, 2));
    return -1;
  }
  uint8_t rec[4 + kSaveItemHeaderSize];
  // The 16 bytes of number and header must lie after the directory, be readable and carry number
  // n.
  if (offset < kSaveRecordsOffset || !src.Read(offset, rec, sizeof rec) || Get32(rec) != n) {
    ReportScriptErrorF(kErrSaveMagic, 1, cmd, name);
    return -1;
  }
  const uint8_t* h = rec + 4;
  const uint8_t kind = h[0];
  const uint64_t stored = Get32(h + 4), rawSize = Get32(h + 8);
  // A group's and the area pack's parts are checked one by one.
  const bool whole = kind != kSaveItemGroup && n != kSaveAreaPackNumber;
  // The successful read above means offset + sizeof rec is within size, so the subtraction cannot
  // wrap. Kinds above the group's are refused.
  if (src.size - offset - sizeof rec < stored || kind > kSaveItemGroup ||
      (whole && rawSize > stored * kExpandRatio + 64)) {
    ReportScriptErrorF(kErrSaveMagic, 1, cmd, name);
    return -1;
  }
  std::vector<uint8_t> body;
  try {
    body.resize(stored);
  } catch (const std::bad_alloc&) {
    LoadMemoryShort(fromArea, n, stored, rawSize);
    return -1;
  }
  if (!src.Read(offset + sizeof rec, body.data(), stored)) {
    ReportScriptErrorF(kErrSaveMagic, 1, cmd, name);
    return -1;
  }
  // The area pack is handled first, whatever the target: its body is a list of areas, not one
  // item.
  if (n == kSaveAreaPackNumber) {
    if (kind != kSaveItemVariable) {
      ReportScriptErrorF(kErrSaveMagic, 1, cmd, name);
      return -1;
    }
    return SaveAreaUnpack(body.data(), stored, t.command, name);
  }
  if (kind == kSaveItemGroup) return GroupApply(body.data(), stored, rawSize, t);
  // The target and the item kind must agree: an object takes an image, a variable takes a
  // variable.
  if (t.node && kind == kSaveItemVariable) {
    ReportScriptErrorF(kErrSaveVarToImage, 1, cmd);
    return -1;
  }
  if (!t.node && kind == kSaveItemImage) {
    ReportScriptErrorF(kErrSaveImageToVar, 1, cmd);
    return -1;
  }
  std::vector<uint8_t> raw;
  try {
    raw.resize(rawSize);
  } catch (const std::bad_alloc&) {
    LoadMemoryShort(fromArea, n, stored, rawSize);
    return -1;
  }
  if (Uncompress(body.data(), stored, raw.data(), rawSize, SecondForLoad(kind)) != 0) return -1;
  if (t.node) return ImageRestore(raw.data(), rawSize, t);
  VarBody b{};
  // A variable target is checked against its reference (number, element, whole) before anything is
  // written.
  if (VarBodyCheck(raw.data(), rawSize, t.variable, t.whole, t.element, t, &b) != 0) return -1;
  VarBodyApply(b);
  return 0;
}

}  // namespace

int32_t SaveRecordLoadBytes(const uint8_t* bytes, size_t size, bool fromArea, int64_t n,
                            const SaveLoadTarget& target) {
  if (n < 1 || n > kSaveDataNumbers) {
    ReportRange(target.command, 2, n, 1, kSaveDataNumbers);
    return -1;
  }
  SaveSource src;
  src.mem = bytes;
  src.size = bytes ? size : 0;
  return RecordLoad(src, fromArea, n, target);
}

int32_t SaveRecordLoadFile(int32_t fd, uint64_t size, int64_t n, const SaveLoadTarget& target) {
  if (n < 1 || n > kSaveDataNumbers) {
    ReportRange(target.command, 2, n, 1, kSaveDataNumbers);
    return -1;
  }
  SaveSource src;
  src.fd = fd;
  src.size = size;
  // A file is never an area, so the area-pack number may be read from a file.
  return RecordLoad(src, false, n, target);
}

int32_t SaveRecordLoadArea(int64_t area, int64_t n, const SaveLoadTarget& target) {
  if (area < 0 || area >= kSaveAreaCount) {
    ReportRange(target.command, 1, area, 0, kSaveAreaCount - 1);
    return -1;
  }
  const std::vector<uint8_t>& a = SaveData.areas[area].bytes;
  if (a.empty()) {
    // An area that was never written holds no record.
    if (n >= 1 && n <= kSaveDataNumbers) {
      ReportScriptErrorF(kErrSaveNoRecord, 1, CommandName(target.command),
                         KeywordName(target.command, 2));
      return -1;
    }
  }
  // An empty area with an out-of-range n reaches SaveRecordLoadBytes, which reports the range.
  return SaveRecordLoadBytes(a.data(), a.size(), true, n, target);
}

// ---- the commands ------------------------------------------------------------------------------

namespace {

// The object of keywords 4 and 5: 0 with node and joined path, or -1 after a report.
int32_t ObjectArg(int32_t command, ObjectNode** node, std::string* joined) {
  // Keyword 4 gives the path, and keyword 5, when given, a number appended in decimal: "bg" with 3
  // gives "bg3".
  std::string path = CmdArgText(4) ? CmdArgText(4) : "";
  if (CmdArgGiven(5)) path += std::to_string(CmdArgInt(5, 0));
  ObjectTreeRecord& tree = ObjectTrees[kObjectTreeGraphics];
  // The path is joined with the graphics tree's current path. kind 1 means a folder path, searched
  // as a folder; otherwise it is searched as a leaf.
  const int8_t kind = ObjectPathJoin(joined, path.c_str(), tree.currentPath.c_str(), false);
  if (kind < 0) return -1;
  *node = tree.root
              ? ObjectNodeFind(tree.root, *joined, kind == 1 ? kObjectFindFolder : kObjectFindLeaf)
              : nullptr;
  // A node without a layer is refused like a missing one, since save and load work on the layer's
  // image.
  if (*node == nullptr || LayerOf(*node) == nullptr) {
    ReportScriptErrorF(kErrArgObjectMissing, 1, CommandName(command), path.c_str());
    return -1;
  }
  return 0;
}

// Keyword 0's file name in its stored form: lower-cased, '/' as '\', at most 32 bytes, no folder,
// ".sd" at the end. 0, or -1 after a report.
int32_t FileNameArg(int32_t command, std::string* name) {
  std::vector<char> text;
  const char* given = CmdArgText(0) ? CmdArgText(0) : "";
  // The copy includes the terminator, because the case and slash conversions work on it in place.
  text.assign(given, given + std::strlen(given) + 1);
  StrLowerSjis(text.data());
  SjisSlashToBackslash(text.data());
  *name = text.data();
  // The limit applies before ".sd" is added, so a stored name may reach kSaveNameMax + 3 bytes.
  if (name->size() > kSaveNameMax) {
    ReportScriptErrorF(kErrSaveNameLong, 1, CommandName(command), name->c_str());
    return -1;
  }
  // After the conversion every '/' is a '\', so any separator outside a double-byte character
  // means a folder and is refused.
  for (size_t i = 0; i < name->size(); ++i) {
    if (SjisIsLead((*name)[i]) && i + 1 < name->size()) {
      ++i;
      continue;
    }
    if ((*name)[i] == '\\') {
      ReportScriptErrorF(kErrSaveNameFolder, 1, CommandName(command), name->c_str());
      return -1;
    }
  }
  // Example: "Slot1" becomes "slot1.sd", and "A.SD" becomes "a.sd" with nothing added.
  if (name->size() < 3 || name->compare(name->size() - 3, 3, ".sd") != 0) *name += ".sd";
  return 0;
}

// Writes every buffered data number into area k (numbers 1..1023; the area pack does not go
// into an area), then frees all buffers.
int32_t AreaWrite(int64_t k) {
  std::vector<uint8_t> image;
  // The image is built from the buffers alone, never merged with the area's old content, and
  // maxNumber keeps the area pack out.
  if (SaveFileImageBuild(nullptr, 0, kSaveDataNumbers - 1, &image, kCmdSaveData, kMemName) != 0)
    return -1;
  SaveAreaRecord& a = SaveData.areas[k];
  try {
    // Each area image keeps at least kSaveAreaMinimum bytes of capacity.
    if (image.capacity() < kSaveAreaMinimum) image.reserve(kSaveAreaMinimum);
  } catch (const std::bad_alloc&) {
    ErrorBox("", "%s", kSaveTextMemory);
    return -1;
  }
  a.bytes = std::move(image);
  a.readPos = 0;
  // Every buffer is freed after the write, the area pack's included.
  SaveBufferFree(-1);
  return 0;
}

// Removes what writers of this save that never finished (the engine was killed, the machine
// lost power) left beside it: temporary files named after the save with ".vt" and six
// characters. One that a live writer holds (another engine sharing the save folder, writing
// now) is left to it.
void TempFilesRemove(const std::string& path) {
  // Example: for "dir/a.sd", the files removed are those in "dir/" named "a.sd.vt" followed by
  // exactly six characters.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".vt";
  std::vector<PlatformDirEntry> entries;
  // A folder that cannot be listed leaves everything as it is.
  if (PlatformDirList(folder.c_str(), &entries) != 0) return;
  for (const PlatformDirEntry& e : entries) {
    if (e.isFolder || e.realName.size() != base.size() + 6 ||
        e.realName.compare(0, base.size(), base) != 0)
      continue;
    PlatformFileRemoveUnheld((folder + e.realName).c_str());
  }
}

// Writes every buffered data number into the save file `name`, merged with its old records, and
// replaces the old file atomically. Then frees all buffers.
int32_t FileWrite(const std::string& name) {
  std::string folder;
  // Missing save folders are created on the way; a failure is reported as ENOENT.
  if (!SaveFolderReal(true, &folder)) {
    ReportWriteError(kCmdSaveData, name.c_str(), ENOENT);
    return -1;
  }
  std::string path;
  if (PlatformFileResolve(folder.c_str(), name.c_str(), &path, true) != 0) {
    ReportWriteError(kCmdSaveData, name.c_str(), ENOENT);
    return -1;
  }
  std::vector<uint8_t> image;
  PlatformFileInfo info{};
  // An existing file is merged record by record through its descriptor. A folder of that name is
  // reported as EISDIR.
  if (PlatformFileStat(path.c_str(), &info) == 0 && info.exists) {
    int64_t size = 0;
    const int32_t fd = info.isFolder ? -1 : PlatformFileOpenRead(path.c_str(), &size);
    if (fd < 0 || size < 0) {
      const int32_t error = info.isFolder ? EISDIR : errno ? errno : EIO;
      if (fd >= 0) PlatformFileClose(fd);
      ReportWriteError(kCmdSaveData, name.c_str(), error);
      return -1;
    }
    const int32_t r = SaveFileImageBuildFromFile(fd, static_cast<uint64_t>(size), kSaveDataNumbers,
                                                 &image, kCmdSaveData, name.c_str());
    PlatformFileClose(fd);
    if (r != 0) return -1;
  } else if (SaveFileImageBuild(nullptr, 0, kSaveDataNumbers, &image, kCmdSaveData, name.c_str()) !=
             0) {
    return -1;
  }
  // The whole new image replaces the file in one step, and the errno from that call is what gets
  // reported.
  if (PlatformFileWriteAtomic(path.c_str(), image.data(), image.size()) != 0) {
    ReportWriteError(kCmdSaveData, name.c_str(), errno);
    return -1;
  }
  // Leftover temporary files are cleared only after a successful write, and the buffers are freed
  // last.
  TempFilesRemove(path);
  SaveBufferFree(-1);
  return 0;
}

}  // namespace

int32_t SaveDataCommand() {
  if (CmdDecodeArgs(kCmdSaveData) != 0) return -1;
  const int32_t c = kCmdSaveData;
  ObjectNode* node = nullptr;
  std::string objectPath;
  // Keyword 4 names an object. Keyword 3 is a variable reference whose slot gives the number, the
  // element and whether the whole variable is meant.
  if (CmdArgGiven(4) && ObjectArg(c, &node, &objectPath) != 0) return -1;
  const uint32_t vs = CmdArgSlotOf(3);
  const int64_t variable = vs ? CmdArgSlots[vs].refVariable : -1;
  const int64_t element = vs ? CmdArgSlots[vs].refElement : 0;
  const bool whole = vs ? CmdArgSlots[vs].refTarget != 0 : false;
  std::string name;
  const bool toFile = CmdArgGiven(0);
  if (toFile && FileNameArg(c, &name) != 0) return -1;
  int64_t area = -1;
  if (CmdArgGiven(1)) {
    const int64_t k = CmdArgInt(1, 0);
    // The pack keyword packs every area into the pack's buffer and ends the command there: keyword
    // 2 is not buffered and no area or file is written.
    if (k == kSaveAreaPackKeyword) {
      SaveAreaPack();
      return 0;
    }
    if (k < 0 || k >= kSaveAreaCount) {
      ReportRange(c, 1, k, 0, kSaveAreaCount - 1);
      return -1;
    }
    area = k;
  }
  if (CmdArgGiven(2)) {
    const int64_t n = CmdArgInt(2, 0);
    if (n < 1 || n > kSaveDataNumbers) {
      ReportRange(c, 2, n, 1, kSaveDataNumbers);
      return -1;
    }
    // A number still buffered is refused, so each number is given once until a write or a clear
    // empties the buffers.
    if (!SaveData.buffers[n].empty()) {
      ReportScriptErrorF(kErrSaveNumberUsed, 1, CommandName(c), KeywordName(c, 2), n);
      return -1;
    }
    bool group = false;
    // Keywords 6..17 select a group. The class comes from the keyword's place in its row of four
    // and the type from its row; for example, keyword 12 gives class 3, type 2. When several are
    // given, the highest class and type win.
    for (int32_t k = 6; k <= 17; ++k) group = group || CmdArgGiven(k);
    std::vector<uint8_t> item;
    int64_t r;
    // A group comes first, then an object, then a variable.
    if (group) {
      const auto any = [](std::initializer_list<int32_t> ks) {
        for (int32_t k : ks)
          if (CmdArgGiven(k)) return true;
        return false;
      };
      const uint8_t varClass = any({9, 13, 17})   ? 4
                               : any({8, 12, 16}) ? 3
                               : any({7, 11, 15}) ? 2
                                                  : 1;
      const uint8_t type = any({14, 15, 16, 17}) ? 3 : any({10, 11, 12, 13}) ? 2 : 1;
      r = SaveItemAppendGroup(&item, varClass, type, c);
    } else if (node) {
      r = SaveItemAppendImage(&item, node, objectPath.c_str(), c);
    } else if (vs) {
      r = SaveItemAppendVariable(&item, variable, whole, element, c);
    } else {
      ReportScriptError(kErrVarUndeclared, 1);
      r = -1;
    }
    if (r < 0) return -1;
    SaveData.buffers[n] = std::move(item);
  }
  // An area takes precedence over a file. With neither, the item only stays buffered for a later
  // write.
  if (area >= 0) return AreaWrite(area);
  if (!toFile) return 0;
  return FileWrite(name);
}

int32_t SaveDataLoadCommand() {
  if (CmdDecodeArgs(kCmdSaveDataLoad) != 0) return -1;
  const int32_t c = kCmdSaveDataLoad;
  SaveLoadTarget t;
  t.command = c;
  if (CmdArgGiven(4) && ObjectArg(c, &t.node, &t.objectPath) != 0) return -1;
  const uint32_t vs = CmdArgSlotOf(3);
  t.variable = vs ? CmdArgSlots[vs].refVariable : -1;
  t.element = vs ? CmdArgSlots[vs].refElement : 0;
  t.whole = vs ? CmdArgSlots[vs].refTarget != 0 : false;
  // The data number comes from keyword 2; its range is checked before any load.
  const int64_t n = CmdArgInt(2, 0);
  int32_t r;
  // Keyword 1 loads from an area, reported under kMemName. Otherwise the file named by keyword 0
  // in the save folder is read.
  if (CmdArgGiven(1)) {
    t.fileName = kMemName;
    r = SaveRecordLoadArea(CmdArgInt(1, 0), n, t);
  } else {
    std::string name;
    if (FileNameArg(c, &name) != 0) return -1;
    t.fileName = name;
    if (n < 1 || n > kSaveDataNumbers) {
      ReportRange(c, 2, n, 1, kSaveDataNumbers);
      return -1;
    }
    std::string folder, path;
    int64_t size = -1;
    // No folder is created for loading. Any failure to resolve or open the file gives
    // kErrSaveOpen.
    const int32_t fd = SaveFolderReal(false, &folder) &&
                               PlatformFileResolve(folder.c_str(), name.c_str(), &path) == 0
                           ? PlatformFileOpenRead(path.c_str(), &size)
                           : -1;
    if (fd < 0 || size < 0) {
      if (fd >= 0) PlatformFileClose(fd);
      ReportScriptErrorF(kErrSaveOpen, 1, CommandName(c), KeywordName(c, 0), name.c_str());
      return -1;
    }
    r = SaveRecordLoadFile(fd, static_cast<uint64_t>(size), n, t);
    PlatformFileClose(fd);
  }
  // A group ends the task's turn for this frame.
  return r == 0 ? 0 : -1;
}
