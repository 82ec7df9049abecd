/*
 * Mounts the VPF packs the engine reads game files from and serves their entries. PackMountAll
 * runs the sequence: it opens the executable's pack or walks the game folder for packs, opens
 * update packs last, reads every directory into row arrays and sorts them by name hash. Duplicate
 * names from update packs override the older rows. PackLookup finds a name by binary search on
 * those hashes and yields a FileLocator, which FileLoadPack turns into bytes. Stored or zlib data
 * is checked against a MurmurHash2 value and, on damage, repaired from a parity record that
 * follows the stored bytes. All state lives in the globals PackIndex, gUpdates and the two
 * scramble tables.
 */
#include "core/Pack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Hash.h"
#include "base/Sjis.h"
#include "core/Codec.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "platform/PlatformFile.h"

// Decodes a directory's coded length byte: a stored byte b gives the name length PackLengthMap[255
// - b]. Filled by ScrambleTablesInit, which must run before any mounting or lookup.
uint8_t PackLengthMap[256];
// Four bytes of a CRC32, most significant byte first, set by ScrambleTablesInit.
uint8_t ScriptXorKey[4];
// Open packs by slot (name, real path, base, counts) and the row arrays that map a name hash to a
// pack and a directory position.
PackIndexRecord PackIndex;

// Position pairs that ScrambleTablesInit swaps in an otherwise identity PackLengthMap.
const uint8_t PackLengthMapPairs[13][2] = {
    {1, 97},   {4, 151},  {9, 62},   {13, 200}, {18, 77},  {22, 143}, {27, 109},
    {31, 188}, {36, 55},  {40, 171}, {47, 122}, {66, 233}, {84, 130},
};

namespace {

// Cap on the folders PackFindFiles may queue, the start folder included.
constexpr size_t FolderListMax = 1000;
constexpr int32_t FolderDepthMax = 32;
// Deflate never expands more than 1032:1; a larger announced size is a lie.
constexpr uint64_t ZlibMaxRatio = 1032;

// Engine name that PackOpen maps to the pack embedded in the executable (exePath, starting at
// exeDataBase) instead of a file in the game folder.
const char ExePackPlaceholder[] = "\x01";
// A directory entry with this name, compared without case after decoding, sets
// FileSourceConfig.exeCarriesData.
const char ConfigName[] = "vtbin\\vtcfg.vbn";

// Update packs found by the folder walk, opened last (slots 1..9).
struct UpdateSlot {
  std::string name;
  std::string path;
};
// Indexed by update number; index 0 stays empty because UpdateSlotOf returns 0 for a name that is
// not an update pack. A later file with the same number replaces an earlier one.
UpdateSlot gUpdates[10];

// Little-endian, as every number in the pack format is read.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t ReadU64(const uint8_t* p) { return uint64_t{ReadU32(p)} | uint64_t{ReadU32(p + 4)} << 32; }

// Null when allocation fails; the copies are released with std::free by ForgetSlot.
char* HeapCopy(const char* s) {
  size_t n = std::strlen(s);
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p) std::memcpy(p, s, n + 1);
  return p;
}

// "update1" .. "update9" as the file name without folder and extension.
bool IsUpdateName(const char* name) {
  const char* base = name;
  for (size_t i = 0; name[i];) {
    if (SjisIsLead(name[i]) && name[i + 1]) {
      i += 2;
      continue;
    }
    if (name[i] == '\\' || name[i] == '/') base = name + i + 1;
    ++i;
  }
  size_t n = std::strlen(base);
  const char* dot = std::strrchr(base, '.');
  if (dot) n = static_cast<size_t>(dot - base);
  return n == 7 && SjisEqualsNoCase(base, 6, "update", 6) && base[6] >= '1' && base[6] <= '9';
}

// Number 1..9 when name (a file name without folder) is "update1.vpf" .. "update9.vpf".
int32_t UpdateSlotOf(const std::string& name) {
  // Needs exactly eleven bytes, e.g. "Update4.VPF" gives 4, since both parts compare without case.
  if (name.size() != 11 || !SjisEqualsNoCase(name.c_str(), 6, "update", 6)) return 0;
  if (name[6] < '1' || name[6] > '9' || !SjisEqualsNoCase(name.c_str() + 7, 4, ".vpf", 4))
    return 0;
  return name[6] - '0';
}

// Safe on an empty slot; std::free ignores null.
void ForgetSlot(int32_t slot) {
  std::free(PackIndex.packNames[slot]);
  std::free(PackIndex.packPaths[slot]);
  PackIndex.packNames[slot] = nullptr;
  PackIndex.packPaths[slot] = nullptr;
}

// Opens the pack at realPath (base: where the pack starts inside the file) under its engine name.
int32_t PackOpenAt(const char* name, const char* realPath, uint64_t base) {
  // Always uses the next unused slot. Returns 0 when opened or when the file is skipped as no
  // pack, -1 on a reported error, and -2 when the file cannot be opened.
  int32_t slot = PackIndex.packCount;
  if (slot >= PackSlots) {
    ReportErrorF(kErrPackCount, 1, PackSlots);
    return -1;
  }
  // Clears what a skipped file may have left in this slot.
  ForgetSlot(slot);
  PackIndex.packNames[slot] = HeapCopy(name);
  PackIndex.packPaths[slot] = HeapCopy(realPath);
  if (!PackIndex.packNames[slot] || !PackIndex.packPaths[slot]) {
    ForgetSlot(slot);
    ReportError(kErrMemory, 1);
    return -1;
  }
  // Set before PackFileOpen, which reads the base from the slot.
  PackIndex.packBases[slot] = base;
  PackStream s;
  if (PackFileOpen(&s, slot) != 0) {
    ForgetSlot(slot);
    ReportErrorF(kErrPackOpen, 1, name);
    return -2;
  }
  uint8_t head[16];
  bool readable = PackFileRead(&s, head, sizeof head) == 0;
  // Taken before closing, since PackFileClose resets only the open state but the header checks
  // need the length.
  uint64_t length = s.length;
  PackFileClose(&s);
  // A short file or a wrong magic is not a pack: skipped silently, the slot reused.
  if (!readable || std::memcmp(head, "VPF\0", 4) != 0) {
    ForgetSlot(slot);
    return 0;
  }
  // Header: 4-byte magic, then version, entry count and directory size as little-endian 32-bit
  // values.
  uint32_t version = ReadU32(head + 4);
  uint32_t count = ReadU32(head + 8);
  uint32_t dirSize = ReadU32(head + 12);
  // The directory must lie inside the file and hold at least the fixed part of every entry.
  if (version < PackMinVersion || uint64_t{PackHeaderSize} + dirSize > length ||
      uint64_t{count} * PackEntryFixedSize > dirSize) {
    ForgetSlot(slot);
    ReportErrorF(kErrPackVersion, 1, name);
    return -1;
  }
  // The running total sizes the row arrays that PackMountAll allocates later.
  PackIndex.entryTotal += count;
  if (PackIndex.entryTotal >= PackEntryLimit) {
    ReportErrorF(kErrPackEntryCount, 1, PackEntryLimit);
    return -1;
  }
  PackIndex.packEntryCounts[slot] = count;
  PackIndex.packDirSizes[slot] = dirSize;
  // Marks rows of this pack as overriding equal names in packs mounted earlier.
  PackIndex.packIsUpdate[slot] = IsUpdateName(name) ? 1 : 0;
  PackIndex.packCount++;
  if (PackIndex.packCount >= PackSlots) {
    ReportErrorF(kErrPackCount, 1, PackSlots);
    return -1;
  }
  return 0;
}

// What mounting keeps until the index is built: each pack's directory bytes, and per row where
// its stored (bitwise-NOT) name lies in them.
struct MountState {
  std::vector<std::vector<uint8_t>> directories;  // per pack
  std::vector<uint32_t> nameAt;                   // row -> offset of the name in its directory
};

// Reads one pack's directory and appends its rows. 0 or -1 (reported).
int32_t PackMountDirectory(int32_t pack, MountState& m) {
  // Called once per slot in slot order, so row numbers follow mounting order.
  const char* packName = PackIndex.packNames[pack];
  PackStream s;
  if (PackFileOpen(&s, pack) != 0) {
    ReportErrorF(kErrPackOpen, 1, packName);
    return -1;
  }
  uint32_t count = PackIndex.packEntryCounts[pack];
  // Only the bytes the entries can occupy are read: a directory size that overstates them
  // costs no memory.
  uint32_t dirSize = static_cast<uint32_t>(
      std::min<uint64_t>(PackIndex.packDirSizes[pack], uint64_t{count} * (PackEntryFixedSize + 255)));
  std::vector<uint8_t>& dir = m.directories[static_cast<size_t>(pack)];
  bool ok = true;
  try {
    dir.resize(dirSize);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    PackFileClose(&s);
    ReportError(kErrMemory, 1);
    return -1;
  }
  // The directory begins right after the fixed header.
  PackStreamSeek(&s, PackHeaderSize);
  ok = PackFileRead(&s, dir.data(), dirSize) == 0;
  PackFileClose(&s);
  if (!ok) {
    ReportErrorF(kErrPackVersion, 1, packName);
    return -1;
  }
  // An entry at offset at holds a 4-byte name hash, the coded length byte, the name stored
  // bitwise-NOT, then the rest of the fixed part. rowPositions keeps the absolute pack position of
  // the length byte, which PackLookup reads back.
  size_t at = 0;
  for (uint32_t e = 0; e < count; ++e) {
    // Every entry must lie wholly inside the directory.
    if (dirSize - at < PackEntryFixedSize) {
      ReportErrorF(kErrPackVersion, 1, packName);
      return -1;
    }
    uint32_t length = PackLengthMap[255 - dir[at + 4]];
    // The row check keeps writes inside the arrays sized by entryTotal.
    if (dirSize - at < PackEntryFixedSize + length || PackIndex.rowCount >= PackIndex.entryTotal) {
      ReportErrorF(kErrPackVersion, 1, packName);
      return -1;
    }
    // Row numbers are assigned in mounting order across all packs.
    uint32_t row = PackIndex.rowCount++;
    PackIndex.rowHashes[row] = ReadU32(&dir[at]);
    PackIndex.rowPacks[row] = static_cast<uint32_t>(pack);
    PackIndex.rowPositions[row] = static_cast<uint32_t>(PackHeaderSize + at + 4);
    m.nameAt.push_back(static_cast<uint32_t>(at + 5));
    if (length == sizeof ConfigName - 1) {
      char decoded[sizeof ConfigName];
      for (uint32_t i = 0; i < length; ++i) decoded[i] = static_cast<char>(~dir[at + 5 + i]);
      if (SjisEqualsNoCase(decoded, length, ConfigName, length)) FileSourceConfig.exeCarriesData = 1;
    }
    at += PackEntryFixedSize + length;
  }
  return 0;
}

// The decoded name of a row during mounting.
uint32_t MountRowName(const MountState& m, uint32_t row, char* out) {
  // out must hold 256 bytes; the coded length byte sits just before the name.
  const std::vector<uint8_t>& dir = m.directories[PackIndex.rowPacks[row]];
  uint32_t at = m.nameAt[row];
  uint32_t length = PackLengthMap[255 - dir[at - 1]];
  for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<char>(~dir[at + i]);
  out[length] = 0;
  return length;
}

// Rows ordered by hash, rows of equal hash in mounting order.
std::vector<uint64_t> RowsByHash() {
  // Hash in the high half, row in the low half, so sorting orders by hash and breaks ties by row,
  // i.e. mounting order.
  std::vector<uint64_t> keys(PackIndex.rowCount);
  for (uint32_t r = 0; r < PackIndex.rowCount; ++r)
    keys[r] = uint64_t{PackIndex.rowHashes[r]} << 32 | r;
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Duplicate names. Equal names have equal hashes, so only rows of one hash are compared, each
// with the earlier rows of that hash still in play. A row of an update pack takes the older row
// out of play (its hash becomes 0, or 1 when it was 0); any other duplicate is error
// kErrPackDuplicate for the first such row in mounting order. A row taken out keeps a name of
// another hash, so it never matches again. Returns 0 or -1 (reported); keys are left sorted for the
// final order.
int32_t MountDuplicates(const MountState& m, std::vector<uint64_t>& keys) {
  // Smallest offending row, so the report names the first duplicate in mounting order.
  uint32_t firstDuplicate = UINT32_MAX;
  bool changed = false;
  char a[256], b[256];
  for (size_t g = 0; g < keys.size();) {
    size_t end = g + 1;
    while (end < keys.size() && keys[end] >> 32 == keys[g] >> 32) ++end;
    for (size_t i = g + 1; i < end; ++i) {
      uint32_t row = static_cast<uint32_t>(keys[i]);
      uint32_t na = MountRowName(m, row, a);
      bool update = PackIndex.packIsUpdate[PackIndex.rowPacks[row]] != 0;
      for (size_t j = g; j < i; ++j) {
        uint32_t older = static_cast<uint32_t>(keys[j]);
        // Rows already overridden now carry another hash and are skipped.
        if (PackIndex.rowHashes[older] != keys[g] >> 32) continue;  // out of play
        uint32_t nb = MountRowName(m, older, b);
        if (!SjisEqualsNoCase(a, na, b, nb)) continue;
        if (!update) {
          firstDuplicate = std::min(firstDuplicate, row);
          continue;
        }
        // The new value always differs from the group's hash: hash 0 becomes 1, any other becomes
        // 0, e.g. 0x5A3C becomes 0 and 0 becomes 1.
        PackIndex.rowHashes[older] = PackIndex.rowHashes[older] ? 0 : 1;
        changed = true;
      }
    }
    g = end;
  }
  if (firstDuplicate != UINT32_MAX) {
    MountRowName(m, firstDuplicate, a);
    ReportErrorF(kErrPackDuplicate, 0, a);
    return -1;
  }
  // Re-sorting moves the overridden rows to the front, among hashes 0 and 1.
  if (changed) keys = RowsByHash();
  return 0;
}

// Puts the three row arrays in the order of keys.
void PackRowsSort(const std::vector<uint64_t>& keys) {
  // The low half of each key is the row's old index, so each array is gathered through a
  // temporary.
  uint32_t n = PackIndex.rowCount;
  if (n < 2) return;
  std::vector<uint32_t> tmp(n);
  uint32_t* arrays[2] = {PackIndex.rowPacks, PackIndex.rowPositions};
  for (uint32_t* a : arrays) {
    for (uint32_t i = 0; i < n; ++i) tmp[i] = a[static_cast<uint32_t>(keys[i])];
    std::memcpy(a, tmp.data(), n * sizeof(uint32_t));
  }
  // Taken from the keys, which already carry the changed hashes of overridden rows.
  for (uint32_t i = 0; i < n; ++i) PackIndex.rowHashes[i] = static_cast<uint32_t>(keys[i] >> 32);
}

void LoadFail(FileLocator* loc) {
  std::free(loc->data);
  loc->data = nullptr;
  loc->size = 0;
}

}  // namespace

// Rebuilds both tables from constants each time it runs and always returns 0.
int32_t ScrambleTablesInit() {
  for (int32_t i = 0; i < 256; ++i) PackLengthMap[i] = static_cast<uint8_t>(i);
  for (const auto& pair : PackLengthMapPairs) std::swap(PackLengthMap[pair[0]], PackLengthMap[pair[1]]);
  static const char keySource[] = "Velmorask";
  uint32_t crc = Crc32(keySource, sizeof keySource - 1);
  for (int32_t i = 0; i < 4; ++i) ScriptXorKey[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return 0;
}

// Frees slot strings and row arrays and leaves PackIndex and gUpdates empty; every failure path of
// mounting returns through here.
void PackIndexReset() {
  for (int32_t i = 0; i < PackSlots; ++i) ForgetSlot(i);
  std::free(PackIndex.rowHashes);
  std::free(PackIndex.rowPacks);
  std::free(PackIndex.rowPositions);
  PackIndex = PackIndexRecord{};
  for (UpdateSlot& u : gUpdates) u = UpdateSlot{};
}

// Null is -1 without a report; an unresolvable name is -2 after kErrPackOpen.
int32_t PackOpen(const char* name) {
  if (!name) return -1;
  if (std::strcmp(name, ExePackPlaceholder) == 0)
    return PackOpenAt(name, FileSourceConfig.exePath.c_str(), FileSourceConfig.exeDataBase);
  std::string real;
  if (PlatformFileResolve(FileSourceConfig.gameFolder.c_str(), name, &real) != 0) {
    ReportErrorF(kErrPackOpen, 1, name);
    return -2;
  }
  return PackOpenAt(name, real.c_str(), 0);
}

// Breadth-first walk. Engine names are built with '\' and lowercased, real paths with '/'. Update
// packs are only recorded; all other packs are opened as they are found. Returns -1 on the first
// error.
int32_t PackFindFiles(int32_t maxDepth, const char* startFolder) {
  struct Folder {
    std::string name;  // engine name, '\' separated
    std::string path;  // real path
    int32_t depth;
  };
  std::vector<Folder> folders;
  std::string startReal;
  if (std::strcmp(startFolder, ".") == 0) {
    startReal = FileSourceConfig.gameFolder.empty() ? "." : FileSourceConfig.gameFolder;
  } else if (PlatformFileResolve(FileSourceConfig.gameFolder.c_str(), startFolder, &startReal) != 0) {
    // A start folder that cannot be resolved means no packs, not an error.
    return 0;
  }
  folders.push_back({startFolder, startReal, 0});
  std::vector<PlatformDirEntry> entries;
  for (size_t f = 0; f < folders.size(); ++f) {
    if (PlatformDirList(folders[f].path.c_str(), &entries) != 0) continue;
    for (const PlatformDirEntry& e : entries) {
      // A name that is not Shift-JIS cannot be named by the engine.
      if (!e.converted) continue;
      std::string real = folders[f].path + "/" + e.realName;
      if (!e.isFolder) {
        if (e.name.size() < 4 || !StrEndsWith(e.name.c_str(), ".vpf")) continue;
        std::string path = folders[f].name + "\\" + e.name;
        StrLowerSjis(path.data());
        // Update packs wait in gUpdates so that PackMountAll opens them after all others.
        if (int32_t slot = UpdateSlotOf(e.name)) {
          gUpdates[slot] = {path, real};
          continue;
        }
        if (PackOpenAt(path.c_str(), real.c_str(), 0) != 0) return -1;
        continue;
      }
      // Only subfolders named "pac" are entered, from folders at most maxDepth deep. With maxDepth
      // 1: the start folder (depth 0) adds pac (1), which adds pac\pac (2), which adds nothing.
      if (!SjisEqualsNoCase(e.name.c_str(), "pac") || folders[f].depth > maxDepth) continue;
      if (folders.size() >= FolderListMax) {
        ReportError(kErrPackFolderCount, 1);
        return -1;
      }
      if (folders[f].depth + 1 >= FolderDepthMax) {
        ReportError(kErrPackFolderDepth, 1);
        return -1;
      }
      folders.push_back({folders[f].name + "\\" + e.name, real, folders[f].depth + 1});
    }
  }
  return 0;
}

// Any failure leaves the index reset and returns -1; on success rows are sorted by hash and ready
// for PackLookup.
int32_t PackMountAll() {
  PackIndexReset();
  int32_t r;
  if (FileSourceConfig.packBeforeDisk)
    r = PackOpen(ExePackPlaceholder);
  else
    r = PackFindFiles(1, ".");
  // Update packs go last in the order 1 to 9, so their rows come after the rows they override.
  for (int32_t slot = 1; r == 0 && slot <= 9; ++slot) {
    if (gUpdates[slot].name.empty()) continue;
    r = PackOpenAt(gUpdates[slot].name.c_str(), gUpdates[slot].path.c_str(), 0);
  }
  if (r != 0) {
    PackIndexReset();
    return -1;
  }
  size_t rows = static_cast<size_t>(PackIndex.entryTotal);
  // At least one element each, so a mount with no entries still gets non-null arrays.
  PackIndex.rowHashes = static_cast<uint32_t*>(std::malloc((rows ? rows : 1) * sizeof(uint32_t)));
  PackIndex.rowPacks = static_cast<uint32_t*>(std::malloc((rows ? rows : 1) * sizeof(uint32_t)));
  PackIndex.rowPositions = static_cast<uint32_t*>(std::malloc((rows ? rows : 1) * sizeof(uint32_t)));
  if (!PackIndex.rowHashes || !PackIndex.rowPacks || !PackIndex.rowPositions) {
    ReportError(kErrMemory, 1);
    PackIndexReset();
    return -1;
  }
  MountState m;
  m.directories.resize(static_cast<size_t>(PackIndex.packCount));
  m.nameAt.reserve(rows);
  for (int32_t p = 0; p < PackIndex.packCount; ++p) {
    if (PackMountDirectory(p, m) != 0) {
      PackIndexReset();
      return -1;
    }
  }
  std::vector<uint64_t> keys = RowsByHash();
  if (MountDuplicates(m, keys) != 0) {
    PackIndexReset();
    return -1;
  }
  PackRowsSort(keys);
  return 0;
}

// Every position in the stream is relative to the slot's base.
int32_t PackFileOpen(PackStream* s, int32_t packNumber) {
  *s = PackStream{};
  s->fd = -1;
  if (packNumber < 0 || packNumber >= PackSlots || !PackIndex.packPaths[packNumber]) return -1;
  int64_t size = 0;
  s->fd = PlatformFileOpenRead(PackIndex.packPaths[packNumber], &size);
  if (s->fd < 0) return -1;
  uint64_t base = PackIndex.packBases[packNumber];
  s->base = base;
  // For example, a 5,000,000-byte file with base 4,000,000 gives length 1,000,000; a base past the
  // end gives 0.
  s->length = size > 0 && static_cast<uint64_t>(size) > base ? static_cast<uint64_t>(size) - base : 0;
  s->open = 1;
  return 0;
}

void PackFileClose(PackStream* s) {
  if (s->open) PlatformFileClose(s->fd);
  s->open = 0;
  s->fd = -1;
}

int32_t PackFileRead(PackStream* s, void* buffer, size_t n) {
  // All or nothing: the position moves only after the full read. Position is tested against length
  // first, so the subtraction cannot wrap.
  if (!s->open || s->position > s->length || n > s->length - s->position) return -1;
  if (n == 0) return 0;
  if (PlatformFileReadAt(s->fd, buffer, n, s->base + s->position) != static_cast<int64_t>(n))
    return -1;
  s->position += n;
  return 0;
}

int32_t PackFileReadU32(PackStream* s, uint32_t* v) {
  uint8_t b[4];
  if (PackFileRead(s, b, 4) != 0) return -1;
  *v = ReadU32(b);
  return 0;
}

int32_t StreamReadU64(PackStream* s, uint64_t* v) {
  uint8_t b[8];
  if (PackFileRead(s, b, 8) != 0) return -1;
  *v = ReadU64(b);
  return 0;
}

int32_t PackStreamReadByte(PackStream* s, uint8_t* v) { return PackFileRead(s, v, 1); }
// No bounds check here; the next read rejects a position past the end.
void PackStreamSeek(PackStream* s, uint64_t position) { s->position = position; }
uint64_t PackStreamTell(const PackStream* s) { return s->position; }

// Returns FileSourcePack and fills loc on a hit, 0 when no row matches, -2 when a pack cannot be
// opened. Needs PackMountAll to have sorted the rows.
int32_t PackLookup(FileLocator* loc, const char* name) {
  uint32_t n = PackIndex.rowCount;
  if (n == 0 || !PackIndex.rowHashes) return 0;
  size_t nameLength = std::strlen(name);
  uint32_t h = MurmurHash2(name, nameLength);
  // Rows of one hash are contiguous after PackRowsSort.
  const uint32_t* first = std::lower_bound(PackIndex.rowHashes, PackIndex.rowHashes + n, h);
  PackStream s{};
  s.fd = -1;
  int32_t openPack = -1;
  for (uint32_t row = static_cast<uint32_t>(first - PackIndex.rowHashes);
       row < n && PackIndex.rowHashes[row] == h; ++row) {
    int32_t pack = static_cast<int32_t>(PackIndex.rowPacks[row]);
    // Consecutive rows in the same pack reuse the open stream.
    if (pack != openPack) {
      PackFileClose(&s);
      if (PackFileOpen(&s, pack) != 0) return -2;
      openPack = pack;
    }
    // Coded length, name and type byte in one read (the name is at most 255 bytes).
    uint64_t pos = PackIndex.rowPositions[row];
    if (pos >= s.length) continue;
    uint8_t entry[257];
    // Up to 257 bytes: length byte, a name of at most 255 bytes and the type byte. Fewer are read
    // near the end of the pack.
    size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof entry, s.length - pos));
    PackStreamSeek(&s, pos);
    if (PackFileRead(&s, entry, want) != 0) continue;
    uint32_t length = PackLengthMap[255 - entry[0]];
    // length + 2 > want means the type byte lies beyond what was read.
    if (length != nameLength || length + 2 > want) continue;
    char stored[256];
    for (uint32_t i = 0; i < length; ++i) stored[i] = static_cast<char>(~entry[1 + i]);
    if (!SjisEqualsNoCase(stored, length, name, nameLength)) continue;
    loc->sourceKind = FileSourcePack;
    loc->typeCode = entry[1 + length];
    loc->packRow = row;
    loc->packNumber = static_cast<uint32_t>(pack);
    // The entry header follows the length byte, the name and the type byte.
    loc->dataPosition = pos + 2 + length;
    PackFileClose(&s);
    return FileSourcePack;
  }
  PackFileClose(&s);
  return 0;
}

// 0 when the data already matches, 1 after a repair that makes it match, -1 otherwise. The stream
// must sit right after the stored bytes, where the repair record begins: block size, block count,
// a 16-bit check per block, then one parity block.
int32_t PackEntryVerifyRepair(PackStream* s, uint8_t* data, uint32_t length,
                              uint32_t expectedHash) {
  if (MurmurHash2(data, length) == expectedHash) return 0;
  uint32_t parityLength = 0, blocks = 0;
  if (PackFileReadU32(s, &parityLength) != 0 || parityLength != PackRepairBlockSize) return -1;
  // Rounded up, e.g. 2.5 blocks of data need 3.
  uint64_t wantBlocks = (uint64_t{length} + PackRepairBlockSize - 1) / PackRepairBlockSize;
  if (PackFileReadU32(s, &blocks) != 0 || blocks != wantBlocks) return -1;
  std::vector<uint8_t> checks(size_t{blocks} * 2);
  uint8_t stored[PackRepairBlockSize];
  if (PackFileRead(s, checks.data(), checks.size()) != 0) return -1;
  if (PackFileRead(s, stored, sizeof stored) != 0) return -1;
  // The parity of the data as it stands.
  uint8_t live[PackRepairBlockSize] = {};
  // XOR of byte i of every block; the shorter last block adds only its own bytes.
  for (uint32_t b = 0; b < blocks; ++b) {
    size_t start = size_t{b} * PackRepairBlockSize;
    size_t n = std::min<size_t>(PackRepairBlockSize, length - start);
    for (size_t i = 0; i < n; ++i) live[i] ^= data[start + i];
  }
  for (uint32_t b = 0; b < blocks; ++b) {
    size_t start = size_t{b} * PackRepairBlockSize;
    size_t n = std::min<size_t>(PackRepairBlockSize, length - start);
    // The check is the low 16 bits of the block's CRC32, stored little-endian.
    uint16_t want = static_cast<uint16_t>(checks[size_t{b} * 2] | checks[size_t{b} * 2 + 1] << 8);
    if (static_cast<uint16_t>(Crc32(data + start, n)) == want) continue;
    // Rebuild each differing byte from the parity and the other blocks (bytes inside the data).
    for (size_t i = 0; i < n; ++i) {
      // If this is the only damaged block, stored ^ live at byte i is exactly the damage, so
      // XORing it in restores the byte. Updating live keeps a later block from getting the same
      // correction.
      if (stored[i] == live[i]) continue;
      data[start + i] ^= static_cast<uint8_t>(stored[i] ^ live[i]);
      live[i] = stored[i];
    }
  }
  // Success only when the whole data hashes to the expected value again.
  return MurmurHash2(data, length) == expectedHash ? 1 : -1;
}

// Needs a locator from PackLookup. Returns 0 with loc->data owned by the caller, -2 for damage, -3
// for open, method or memory failures; on failure data is freed and size is 0.
int32_t FileLoadPack(FileLocator* loc, const char* name) {
  loc->data = nullptr;
  loc->size = 0;
  int32_t pack = static_cast<int32_t>(loc->packNumber);
  const char* packName =
      loc->packNumber < static_cast<uint32_t>(PackSlots) && PackIndex.packNames[pack]
          ? PackIndex.packNames[pack]
          : "";
  PackStream s;
  if (PackFileOpen(&s, pack) != 0) {
    ReportErrorF(kErrPackOpen, 1, packName);
    return -3;
  }
  uint8_t head[21];
  PackStreamSeek(&s, loc->dataPosition);
  if (PackFileRead(&s, head, sizeof head) != 0) {
    PackFileClose(&s);
    ReportErrorF(kErrPackDamaged, 1, packName, name);
    return -2;
  }
  // Entry header: method byte, size, stored size, 64-bit offset, hash. Method 0 means stored and 1
  // means zlib.
  uint8_t method = head[0];
  uint32_t size = ReadU32(head + 1);
  uint32_t storedSize = ReadU32(head + 5);
  uint64_t offset = ReadU64(head + 9);
  uint32_t hash = ReadU32(head + 17);
  if (method > 1) {
    PackFileClose(&s);
    ReportErrorF(kErrPackOpen, 1, packName);
    return -3;
  }
  // The stored bytes must lie inside the pack, and a zlib stream cannot inflate beyond its
  // ratio limit.
  uint64_t span = method == 0 ? size : storedSize;
  bool fits = offset <= s.length && span <= s.length - offset;
  // For example a stored size of 100 allows at most 100 * 1032 + 64 = 103,264 bytes.
  if (method == 1 && uint64_t{size} > uint64_t{storedSize} * ZlibMaxRatio + 64) fits = false;
  if (!fits) {
    PackFileClose(&s);
    ReportErrorF(kErrPackDamaged, 1, packName, name);
    return -2;
  }
  PackStreamSeek(&s, offset);
  // At least one byte, so an empty entry still gets a valid buffer.
  loc->data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!loc->data) {
    PackFileClose(&s);
    ReportErrorF(kErrFileMemory, 1, name);
    return -3;
  }
  loc->size = size;
  int32_t result = 0;
  if (method == 0) {
    if (PackFileRead(&s, loc->data, size) != 0 ||
        PackEntryVerifyRepair(&s, loc->data, size, hash) < 0) {
      ReportErrorF(kErrPackDamaged, 1, packName, name);
      result = -2;
    }
  } else {
    uint8_t* packed = static_cast<uint8_t*>(std::malloc(storedSize ? storedSize : 1));
    if (!packed) {
      ReportErrorF(kErrFileMemory, 1, name);
      result = -3;
    } else if (PackFileRead(&s, packed, storedSize) != 0) {
      ReportErrorF(kErrPackDamaged, 1, packName, name);
      result = -2;
    } else {
      uint32_t got = size;
      // got comes back as the number of bytes actually produced.
      int32_t z = ZlibUncompress(loc->data, &got, packed, storedSize);
      // A stream that ends short of the announced size is damage too.
      if (z == CodecOk && got != size) z = CodecDataError;
      if (z == CodecDataError) {
        // For zlib the hash covers the stored bytes. A repaired stream is inflated once more.
        if (PackEntryVerifyRepair(&s, packed, storedSize, hash) >= 0) {
          got = size;
          z = ZlibUncompress(loc->data, &got, packed, storedSize);
          if (z == CodecOk && got != size) z = CodecDataError;
        }
      }
      if (z == CodecDataError) {
        ReportErrorF(kErrPackDamaged, 1, packName, name);
        result = -2;
      } else if (z == CodecBufError) {
        ReportErrorF(kErrInflateBuffer, 1, name);
        result = -2;
      } else if (z != CodecOk) {
        ReportErrorF(kErrInflateMemory, 1, name);
        result = -2;
      }
    }
    std::free(packed);
  }
  PackFileClose(&s);
  // A partial buffer is never handed out.
  if (result != 0) LoadFail(loc);
  return result;
}
