// Data appended to the executable: a game can ship as one file, the engine followed by a block
// that carries its pack (and, for a screen saver, a picture).
//
// The executable knows the size it was built with: a 16-byte record in its own ELF section
// ".vt_res" (12 marker bytes "VT_RES 201\0\0", then the size, u32 little-endian), which a step
// after linking fills with the file's final size (tools/lib/ExeImage.h). Only the engine
// executable defines the record (engine/Main.cpp); programs that link the engine library without
// it (tests, tools) read as built without appended data. A record of 0 means a broken
// executable; 4 means "no appended data".
//
// The appended block at file offset S (the built size), little-endian:
//   0   "VTER"
//   4   u32 A: offset from S to the pack data (the pack's base is S + A)
//   8   u32 B: byte size of the screen-saver picture; non-zero switches screen-saver mode on
//   12  u32 (not read)
//   16  B bytes: the picture, a complete 24-bit BMP file
//   A   the pack
//
// Engine-wide state: ExeAppended (filled by ExeAppendedDataCheck at program start, read by the
// pack mounting and the screen saver; ExeAppendedReset clears it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr char kExeSizeSection[] = ".vt_res";
constexpr uint8_t kExeSizeMarker[12] = {'V', 'T', '_', 'R', 'E', 'S', ' ', '2', '0', '1', 0, 0};
constexpr uint32_t kExeSizeRecordSize = 16;
constexpr uint32_t kExeSizeNoData = 4;  // a record of 4: no appended data
constexpr char kExeAppendedMagic[4] = {'V', 'T', 'E', 'R'};
constexpr uint32_t kExeAppendedHeaderSize = 16;
// The file the running program was started from.
constexpr char kExeSelfPath[] = "/proc/self/exe";

// The record is `VtResExeSize` (extern "C", kExeSizeRecordSize bytes): defined with its section
// by the engine executable only, referred to weakly by ExeResourceSize.

struct ExeAppendedRecord {
  std::string path;      // the executable the block was found in
  uint32_t builtSize;    // S
  uint32_t dataOffset;   // A
  uint32_t pictureSize;  // B
  uint64_t dataBase;     // S + A: where the pack starts
};
extern ExeAppendedRecord ExeAppended;
void ExeAppendedReset();

// The record's value: the built size, 0 when the record is broken, 4 when this program is not
// the engine executable (no record linked in).
uint32_t ExeResourceSize();

// Reads the block header at S of the file: when "VTER" stands there, *magic = true and A and B
// are stored. Returns the file's size (0 when it cannot be read).
struct ExeAppendedHeader {
  bool magic;
  uint32_t dataOffset, pictureSize;
};
uint64_t ExeAppendedHeaderRead(const char* path, uint32_t builtSize, ExeAppendedHeader* out);
// 1 when "VTER" stands at S of the file, else 0.
int32_t ExeAppendedMagicCheck(const char* path, uint32_t builtSize);

// The check of program start for a given file and record value: -1 (record 0: the "FS" box;
// the program ends), 0 (no appended data) or 1 (the data is in the executable:
// EngineProcess.ExeCarriesData and ScreenSaverMode set, ExeAppended filled).
int32_t ExeAppendedDataCheckFile(const char* path, uint32_t builtSize);
// The same for the running executable (kExeSelfPath) and its own record.
int32_t ExeAppendedDataCheck();

// The screen-saver picture, read from the block of ExeAppended: a 24-bit uncompressed BMP
// (bottom-up, or top-down with a negative height; rows padded to 4 bytes), at most 8192 pixels on
// a side. Turned into 32-bit pixels (blue, green, red, 255), top row first.
struct ScreenSaverPicture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * 4 bytes per row
};
// From a BMP file's bytes: 0, or -1 when the file is not such a picture (nothing is read beyond
// the bytes given).
int32_t ScreenSaverBitmapDecode(const uint8_t* bytes, uint64_t size, ScreenSaverPicture* out);
// From the executable's block: B at S + 8, the picture at S + 16. 0 or -1.
int32_t ScreenSaverBitmapLoad(ScreenSaverPicture* out);
