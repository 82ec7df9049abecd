// File sources: where a resource name is found, and how it is read whole into memory.
//
// Every file the engine reads at run time is looked up in four sources, in this order: the
// preload caches that scripts fill, the in-memory file list handed over by the script compiler,
// then loose files on disk and the mounted packs (disk before pack, or pack before disk when the
// executable carries the data). The first hit fills a FileLocator on the caller's stack; the
// loader of that source then reads the whole file into a new heap buffer (malloc) that the
// caller frees with free().
//
// Names are Shift-JIS. Lookups compare names with ASCII letters folded and trail bytes of
// double-byte characters compared exactly (a lookup must never serve a file whose name differs
// only in a trail byte). Disk names go through the case-insensitive resolver of
// platform/PlatformFile.h below the game folder.
//
// Engine-wide state here:
//   FileSourceConfig  written by start-up before PackMountAll (paths, exe-data flags); read-only
//                     afterwards except EngineProcess.ExeCarriesData, which PackMountAll may set.
//   ResourceExtOrder  the default-extension search orders; defaults at program start, replaced by
//                     the game-configuration loader.
//   MemFileTable      filled once by the script compiler bridge at start-up; never freed here.
//   PreloadCaches     4 caches x 513 slots, filled and emptied by the file utility command on the
//                     script thread (under EngineLock); lookups only read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum FileSourceKind : uint8_t {
  FileSourceNone = 0,
  FileSourceDisk = 1,
  FileSourcePack = 2,
  FileSourceMemory = 3,
  FileSourceCache = 4,
};

// The request record of every file read.
struct FileLocator {
  uint32_t size;          // out: byte length of the loaded data (set by the loader)
  uint8_t* data;          // out: new heap buffer (set by the loader; caller frees)
  uint8_t sourceKind;     // FileSourceKind
  uint8_t typeCode;       // resource type code, 0 = none
  uint32_t packRow;       // pack source: row in the pack index
  uint32_t packNumber;    // pack source: pack in the mounted list
  uint64_t dataPosition;  // pack source: position of the entry's method byte inside the pack
  uint32_t memIndex;      // memory source: index into MemFileTable
  uint32_t cacheNumber;   // cache source: 0..3
  uint32_t cacheEntry;    // cache source: slot
};

// Names (with the terminating NUL) never exceed this; longer names are not found.
constexpr size_t FileNameMax = 260;

// Resource type codes.
enum : uint8_t {
  FileTypeNone = 0,
  FileTypeBmp = 1,
  FileTypePng = 2,
  FileTypeJpg = 3,
  FileTypeGif = 4,
  FileTypeWav = 5,
  FileTypeOgg = 6,
  FileTypePsd = 7,
  FileTypeVcg = 8,
  FileTypePsb = 9,
  FileTypeWebp = 10,
};

struct FileSourceConfigRecord {
  std::string gameFolder;  // real folder (UTF-8) that relative names are resolved below; "" = cwd
  std::string exePath;     // real path of the executable (the pack inside it)
  uint64_t exeDataBase;    // position of the pack data inside the executable
  uint8_t exeCarriesData;  // data packed (set by start-up, or by mounting a pack with the config)
  uint8_t packBeforeDisk;  // the executable carries the data: packs are searched before disk
};
extern FileSourceConfigRecord FileSourceConfig;

// Extension search orders of the game configuration: image codes 1 png, 2 bmp, 3 jpg, 4 gif,
// 5 psb, 6 webp (entries 0..6 used); sound codes 1 ogg, 2 wav (entries 0..1 used); other values
// are skipped.
struct ResourceExtOrderRecord {
  uint8_t image[8];
  uint8_t sound[4];
};
extern ResourceExtOrderRecord ResourceExtOrder;
// Restores the defaults: png, bmp, jpg, gif, psb, webp; ogg, wav.
void ResourceExtOrderReset();

struct MemFileRecord {
  const char* name;
  uint32_t size;
  const uint8_t* data;
};
struct MemFileTableRecord {
  int32_t count;
  MemFileRecord** records;
};
extern MemFileTableRecord MemFileTable;

constexpr int32_t PreloadCacheCount = 4;
constexpr int32_t PreloadCacheSlots = 513;
struct PreloadCacheRecord {
  char* names[PreloadCacheCount][PreloadCacheSlots];  // heap copies of resolved names
  uint32_t sizes[PreloadCacheCount][PreloadCacheSlots];
  uint32_t types[PreloadCacheCount][PreloadCacheSlots];  // read as a byte
  uint8_t* data[PreloadCacheCount][PreloadCacheSlots];
  int32_t counts[PreloadCacheCount];      // slots 0..count-1 are valid, no gaps
  uint64_t totalBytes[PreloadCacheCount]; // running total of the data held
};
extern PreloadCacheRecord PreloadCaches;

uint8_t TypeFromExtension(const char* name);

// Lookups: 0 not found, else the source kind (pack: -2 when a candidate's pack cannot be opened).
int32_t CacheLookup(FileLocator* loc, const char* name);
int32_t MemTableLookup(FileLocator* loc, const char* name);
// 1 when name is a file (not a folder) below the game folder.
int32_t FileExistsOnDisk(const char* name);

// Clears source kind and type code, then runs the four lookups in the search order. Returns the
// first non-zero result: 4, 3, 1, 2, 0 not found, -2 a pack that holds the name cannot be opened.
// For a disk hit the type code is set only when wantType is non-zero.
int32_t FileLocate(FileLocator* loc, const char* name, int32_t wantType);

// Loaders: 0, -2 (damaged pack data) or -3 (open, allocation or read failure); they report their
// own errors. Each fills size and data; on failure data is null and size 0.
int32_t FileLoadDisk(FileLocator* loc, const char* name);
int32_t FileLoadMemTable(FileLocator* loc, const char* name);
int32_t FileLoadCache(FileLocator* loc, const char* name);
// Dispatches on the source kind; a kind outside 1..4 is -2.
int32_t FileLoad(FileLocator* loc, const char* name);

// For callers that read a file by a fixed or computed name (engine data, scripts, tables,
// sounds): a zeroed locator, the four lookups (type wanted), then the loader of the source that
// answered. 0 loaded (loc->data, loc->size), 1 not found (nothing reported), -2 / -3 as the
// lookup or loader returned.
int32_t FileReadByName(FileLocator* loc, const char* name);

// Normalises a script-given name: '\' and '/' as separators, "." and ".." applied, repeated
// separators collapsed, ASCII lower-cased, '\' as the separator. 0, or -1 when it does not fit.
int32_t FileNameNormalize(char* out, size_t cap, const char* name);

enum : int32_t { ResolveModeImage = 0, ResolveModeSound = 1, ResolveModeAny = 9 };
// Resolves a script-given resource name with default extensions and locates it (type wanted).
// out holds FileNameMax bytes. 0 found, 1 not found, -1 error.
int32_t ResolveResourceName(FileLocator* loc, char* out, const char* name, int32_t mode);

// Tests and shutdown: frees every preload-cache slot (names and data) and empties the caches.
void PreloadCachesClear();
// The configuration back to its start values and the preload caches emptied (EngineReset).
void FileSourceReset();
