// Pack archives (.vpf): mounting, lookup and loading with verification and repair.
//
// At start-up every pack in the game folder, in "pac" below it and in "pac" below that is opened
// (update1.vpf .. update9.vpf last, so they override), or only the pack inside the executable
// when it carries the data. The directories are merged into one index of rows {name hash, pack,
// position of the entry's coded-length byte}, sorted by hash. A lookup hashes the name, reads
// the candidate rows' names from their packs and fills the locator; the loader reads the entry,
// stored or zlib, checks its MurmurHash2 and, when damaged, rebuilds it from the repair block
// behind the stored bytes (CRC-32 per 1024-byte block plus XOR parity).
//
// File layout (little-endian): "VPF\0", u32 version (>= 234), u32 entry count, u32 directory
// size, 16 bytes unused, then the directory of entries: u32 name hash, u8 coded name length
// (length = PackLengthMap[255 - byte]), the name bytes bitwise-NOT, u8 type, u8 method (0 stored,
// 1 zlib), u32 size, u32 stored size, u64 data offset, u32 hash of the stored bytes. Behind the
// stored bytes: u32 parity length (1024, or 0 = no repair data), u32 block count, the blocks'
// CRC-32 low halves (u16 each), the parity bytes.
//
// Every length, count and offset read from a pack is checked against the directory and the file
// before it is used. Reads use pread through a stream of their own (platform/PlatformFile.h), so
// the script thread and the sound thread load at the same time; the index is read-only after
// mounting.
//
// Engine-wide state: PackLengthMap and ScriptXorKey (ScrambleTablesInit, start-up, read-only
// afterwards); PackIndex (PackMountAll, start-up; PackIndexReset clears it for tests and
// shutdown). Capacity: 99 packs, 99,999 entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/FileSource.h"

constexpr uint32_t PackMinVersion = 234;
constexpr int32_t PackSlots = 100;        // pack-name list; 99 packs can be mounted
constexpr uint64_t PackEntryLimit = 100000;  // 99,999 entries can be mounted
constexpr uint32_t PackHeaderSize = 32;
constexpr uint32_t PackEntryFixedSize = 27;  // an entry is 27 + name length bytes
constexpr uint32_t PackRepairBlockSize = 1024;

extern uint8_t PackLengthMap[256];
extern uint8_t ScriptXorKey[4];
// Builds PackLengthMap and ScriptXorKey. Returns 0.
int32_t ScrambleTablesInit();
// The exchanged position pairs of PackLengthMap (shared with the pack writer).
extern const uint8_t PackLengthMapPairs[13][2];

struct PackIndexRecord {
  char* packNames[PackSlots];  // names as found (Shift-JIS, e.g. ".\pac\data.vpf")
  char* packPaths[PackSlots];  // real paths on disk
  uint64_t packBases[PackSlots];
  uint32_t packEntryCounts[PackSlots];
  uint32_t packDirSizes[PackSlots];
  uint8_t packIsUpdate[PackSlots];
  int32_t packCount;
  uint64_t entryTotal;  // entries announced by the opened packs
  uint32_t rowCount;
  uint32_t* rowHashes;
  uint32_t* rowPacks;
  uint32_t* rowPositions;  // of the coded-length byte, inside the pack
};
extern PackIndexRecord PackIndex;

// Builds the pack index once at start-up (after the companion libraries). 0, or -1 to stop.
int32_t PackMountAll();
// Frees the index (tests and shutdown).
void PackIndexReset();

// Breadth-first search for packs below startFolder (Shift-JIS name below the game folder),
// descending into folders named "pac" while the folder's depth is at most maxDepth.
int32_t PackFindFiles(int32_t maxDepth, const char* startFolder);
// Opens a pack by name and adds it to the list: 0 mounted or skipped (wrong magic), -1 error,
// -2 cannot be opened.
int32_t PackOpen(const char* name);

// The pack source of the file sources: 0 not found, 2 found, -2 a candidate's pack cannot be
// opened.
int32_t PackLookup(FileLocator* loc, const char* name);
// The pack loader: 0, -2 damaged, -3 open/allocation failure.
int32_t FileLoadPack(FileLocator* loc, const char* name);

// A read stream on one pack: its own descriptor and position, positions relative to the base.
struct PackStream {
  int32_t fd;
  uint8_t open;
  uint64_t base;
  uint64_t length;    // bytes from the base to the end of the file
  uint64_t position;  // relative to the base
};
int32_t PackFileOpen(PackStream* s, int32_t packNumber);
void PackFileClose(PackStream* s);
// Reads exactly n bytes: 0, or -1 when the file ends first.
int32_t PackFileRead(PackStream* s, void* buffer, size_t n);
int32_t PackFileReadU32(PackStream* s, uint32_t* v);
int32_t StreamReadU64(PackStream* s, uint64_t* v);
int32_t PackStreamReadByte(PackStream* s, uint8_t* v);
void PackStreamSeek(PackStream* s, uint64_t position);
uint64_t PackStreamTell(const PackStream* s);

// Checks data against the expected hash and repairs it in place from the repair block at the
// stream's position (just behind the stored bytes): 0 intact, 1 repaired, -1 beyond repair.
int32_t PackEntryVerifyRepair(PackStream* s, uint8_t* data, uint32_t length,
                              uint32_t expectedHash);
