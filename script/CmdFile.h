// File commands: comma-separated text tables (8).
//
// Command 8: keyword 0 the file name (lower-cased, '/' to '\'), read whole from the file sources
// (not found: kErrFileMissing with the name; a failed read kErrFileOpen or kErrPackOpen unless
// the source reported it); keyword 2 splits it into the text array of keyword 3 from element 0
// (elements beyond the array are dropped), keyword 1 stores its field count into keyword 3's
// element. Both may be given; the split runs first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

int32_t CmdCsvRead();  // 8
// 21: in this order, preloads (keywords 16, 17: file A into cache 1..4 as an image or a sound),
// the graphics object of keyword 10 (+ keyword 11 in decimal) written to file A in the format of
// keywords 12..15 (BMP, PNG, JPEG, WebP; PNG without one) with keyword 9's level or quality, the
// folder tree of keyword 2 created (3), file A copied over file B (4), file A deleted and the
// folder of keyword 2 removed when empty (5), file A started (6) or started and waited for (7).
// Names are below the game folder; names holding ".." are refused for every operation that
// creates, replaces or removes something. Files are written atomically (a temporary file,
// fsync, rename): a failed write leaves the old file whole. Only a failed image write is
// reported (and makes the result -1).
int32_t CmdFileUtility();
// 22: the name of keyword 0 (folder), 1 (any file), 2 (image), 3 (sound), the last given; into
// keyword 7's element: 4 whether it exists (images and sounds with their default extensions;
// a text variable is kErrArgVarMismatch), 5 the size of a file on disk (64-bit; any-file kind
// only, else 0), 6 the associated program (none is known here: "" or 0).
int32_t CmdFileQuery();

// Image formats of command 21.
enum : int32_t {
  kImageFormatBmp = 0,
  kImageFormatPng = 1,
  kImageFormatJpeg = 2,
  kImageFormatWebp = 3
};

// Preload cache c (1..4): the file found for name (default image or sound extensions) is loaded
// and appended; a name the cache holds already moves to the end without a new load; a full
// cache (512 entries) drops its first entry. 0, or -1 (cache number outside 1..4, not found,
// a name of 261 bytes or more, a failed load): the caches are then unchanged.
int32_t PreloadCacheInsert(int64_t cache, const char* name, bool sound);
constexpr int32_t kPreloadCacheEntries = 512;

// A script file name in the engine's form: ASCII lower-cased, '/' outside double-byte
// characters turned into '\'.
void CmdFileNameForm(std::string* name);

// The table scanner: calls field for every stored field (lineEnd: the field ends a line).
// Lines end at CR LF, a lone CR or LF (inside quotes too); a line with a comma stores its last
// field at its end, a line without content or comma stores an empty field, a line with content
// but no comma stores nothing. Double quotes and apostrophes toggle their states and stay in the
// text; a comma outside both ends a field; blanks before a field's content are dropped. A lead
// byte takes its trail byte (0x40 and above) only from the first dataSize bytes.
struct CsvSink {
  void* user;
  void (*field)(void* user, const char* text, size_t length, bool lineEnd);
};
void CsvScan(const char* bytes, size_t size, size_t dataSize, const CsvSink& sink);
