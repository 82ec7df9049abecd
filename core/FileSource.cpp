/*
 * Finds a resource name in one of four sources (preload caches, the in-memory file table, loose
 * files on disk, mounted packs) and reads the hit whole into a new malloc'd buffer. FileLocate
 * records the source kind and that source's coordinates in a FileLocator, and FileLoad later
 * dispatches on that kind to the matching loader, so the two must run in that order on the same
 * locator. FileReadByName chains them; ResolveResourceName first normalises a script name and,
 * when it lacks a known extension, tries extensions in ResourceExtOrder order. The caches and
 * memory table here are only read by lookups and are emptied or forgotten by FileSourceReset.
 */
#include "core/FileSource.h"

#include <cstdlib>
#include <cstring>

#include "base/Sjis.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/Pack.h"
#include "platform/PlatformFile.h"

FileSourceConfigRecord FileSourceConfig;
// Entries are extension codes, not FileType values: image code 1 is png through ImageCodeExt,
// while FileTypePng is 2. Zero entries are skipped by ResolveResourceName.
ResourceExtOrderRecord ResourceExtOrder = {{1, 2, 3, 4, 5, 6, 0, 0}, {1, 2, 0, 0}};
MemFileTableRecord MemFileTable;
PreloadCacheRecord PreloadCaches;

void ResourceExtOrderReset() {
  // Must stay equal to the initializer above so that a reset gives the same search order as
  // program start.
  ResourceExtOrder = ResourceExtOrderRecord{{1, 2, 3, 4, 5, 6, 0, 0}, {1, 2, 0, 0}};
}

namespace {

struct ExtType {
  const char* ext;
  uint8_t type;
};
// Tested in this order.
constexpr ExtType TypeTable[] = {
    {".bmp", FileTypeBmp}, {".png", FileTypePng},  {".jpg", FileTypeJpg}, {".gif", FileTypeGif},
    {".psd", FileTypePsd}, {".vcg", FileTypeVcg},  {".psb", FileTypePsb}, {".webp", FileTypeWebp},
    {".wav", FileTypeWav}, {".ogg", FileTypeOgg},
};

constexpr const char* ImageExts[] = {".bmp", ".png", ".jpg", ".gif", ".psb", ".webp"};
constexpr const char* SoundExts[] = {".wav", ".ogg"};
// Indexed by extension code, so index 0 is unused; ResolveResourceName rejects codes at or above
// the table length before indexing.
constexpr const char* ImageCodeExt[] = {nullptr, ".png", ".bmp", ".jpg", ".gif", ".psb", ".webp"};
constexpr const char* SoundCodeExt[] = {nullptr, ".ogg", ".wav"};

// The NUL must fit in FileNameMax: a 259-byte name passes, a 260-byte one does not.
bool NameFits(const char* name) { return name && std::strlen(name) < FileNameMax; }

// Clears without freeing; loaders call it first so that every failure path leaves data null and
// size 0.
void LocatorDrop(FileLocator* loc) {
  loc->data = nullptr;
  loc->size = 0;
}

// A copy of size bytes into a new buffer (at least one byte allocated so that an empty file
// still has a buffer).
int32_t LoadCopy(FileLocator* loc, const char* name, const uint8_t* src, uint32_t size) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!p) {
    LocatorDrop(loc);
    ReportErrorF(kErrFileMemory, 1, name);
    return -3;
  }
  if (size) std::memcpy(p, src, size);
  loc->data = p;
  loc->size = size;
  return 0;
}

bool ResolveOnDisk(const char* name, std::string* real) {
  // An empty name is refused here rather than passed to the resolver, where it could name the game
  // folder itself.
  if (!NameFits(name) || !name[0]) return false;
  return PlatformFileResolve(FileSourceConfig.gameFolder.c_str(), name, real) == 0;
}

int32_t DiskLookup(FileLocator* loc, const char* name, int32_t wantType) {
  if (!FileExistsOnDisk(name)) return 0;
  loc->sourceKind = FileSourceDisk;
  if (wantType) loc->typeCode = TypeFromExtension(name);
  return FileSourceDisk;
}

}  // namespace

// The first matching suffix in TypeTable order wins, e.g. "bg\\a.png" gives FileTypePng; no match
// gives FileTypeNone.
uint8_t TypeFromExtension(const char* name) {
  for (const ExtType& e : TypeTable)
    if (StrEndsWith(name, e.ext)) return e.type;
  return FileTypeNone;
}

int32_t CacheLookup(FileLocator* loc, const char* name) {
  for (int32_t c = 0; c < PreloadCacheCount; ++c) {
    int32_t n = PreloadCaches.counts[c];
    // A count above the slot total is clamped so the scan never reads past the slot arrays.
    if (n > PreloadCacheSlots) n = PreloadCacheSlots;
    for (int32_t i = 0; i < n; ++i) {
      const char* slot = PreloadCaches.names[c][i];
      // Caches are searched 0 to 3 and slots in order, so the first equal name wins; empty slots
      // are skipped.
      if (!slot || !SjisEqualsNoCase(slot, name)) continue;
      loc->sourceKind = FileSourceCache;
      loc->cacheNumber = static_cast<uint32_t>(c);
      loc->cacheEntry = static_cast<uint32_t>(i);
      // Types are stored as 32-bit values but only the low byte is kept.
      loc->typeCode = static_cast<uint8_t>(PreloadCaches.types[c][i]);
      return FileSourceCache;
    }
  }
  return 0;
}

int32_t MemTableLookup(FileLocator* loc, const char* name) {
  if (MemFileTable.count < 1 || !MemFileTable.records) return 0;
  for (int32_t i = 0; i < MemFileTable.count; ++i) {
    const MemFileRecord* r = MemFileTable.records[i];
    if (!r || !r->name || !SjisEqualsNoCase(r->name, name)) continue;
    loc->sourceKind = FileSourceMemory;
    loc->memIndex = static_cast<uint32_t>(i);
    return FileSourceMemory;
  }
  return 0;
}

int32_t FileExistsOnDisk(const char* name) {
  std::string real;
  if (!ResolveOnDisk(name, &real)) return 0;
  PlatformFileInfo info;
  // A stat failure or a folder of that name both count as absent.
  if (PlatformFileStat(real.c_str(), &info) != 0 || info.isFolder) return 0;
  return 1;
}

int32_t FileLocate(FileLocator* loc, const char* name, int32_t wantType) {
  // Reset first so a miss leaves FileSourceNone, which FileLoad answers with -2.
  loc->sourceKind = FileSourceNone;
  loc->typeCode = 0;
  if (!NameFits(name)) return 0;
  int32_t r = CacheLookup(loc, name);
  if (r) return r;
  r = MemTableLookup(loc, name);
  if (r) return r;
  // Only the order of disk and pack changes; a negative pack result is returned as is and ends the
  // search.
  if (FileSourceConfig.packBeforeDisk) {
    r = PackLookup(loc, name);
    if (r) return r;
    return DiskLookup(loc, name, wantType);
  }
  r = DiskLookup(loc, name, wantType);
  if (r) return r;
  return PackLookup(loc, name);
}

int32_t FileLoadDisk(FileLocator* loc, const char* name) {
  LocatorDrop(loc);
  std::string real;
  int64_t size = -1;
  int32_t fd = ResolveOnDisk(name, &real) ? PlatformFileOpenRead(real.c_str(), &size) : -1;
  if (fd < 0) {
    ReportErrorF(kErrFileOpen, 1, name);
    return -3;
  }
  if (size < 0 || size > static_cast<int64_t>(UINT32_MAX)) {
    // A size that the locator cannot hold is refused, not wrapped.
    PlatformFileClose(fd);
    ReportErrorF(kErrFileMemory, 1, name);
    return -3;
  }
  uint8_t* p = static_cast<uint8_t*>(std::malloc(size ? static_cast<size_t>(size) : 1));
  if (!p) {
    PlatformFileClose(fd);
    ReportErrorF(kErrFileMemory, 1, name);
    return -3;
  }
  // Reads from offset 0 in one call; a short read counts as an open failure and the buffer is
  // freed.
  int64_t got = PlatformFileReadAt(fd, p, static_cast<size_t>(size), 0);
  PlatformFileClose(fd);
  if (got != size) {
    std::free(p);
    ReportErrorF(kErrFileOpen, 1, name);
    return -3;
  }
  loc->data = p;
  loc->size = static_cast<uint32_t>(size);
  return 0;
}

int32_t FileLoadMemTable(FileLocator* loc, const char* name) {
  LocatorDrop(loc);
  // The index from MemTableLookup is checked again against the current table, so an out-of-range
  // locator gives -2 instead of an out-of-bounds read.
  if (MemFileTable.count < 1 || !MemFileTable.records ||
      loc->memIndex >= static_cast<uint32_t>(MemFileTable.count))
    return -2;
  const MemFileRecord* r = MemFileTable.records[loc->memIndex];
  // Null data with size 0 is accepted: LoadCopy allocates one byte and copies nothing.
  if (!r || (!r->data && r->size)) return -2;
  return LoadCopy(loc, name, r->data, r->size);
}

int32_t FileLoadCache(FileLocator* loc, const char* name) {
  LocatorDrop(loc);
  uint32_t c = loc->cacheNumber, e = loc->cacheEntry;
  // Both the cache's current count and the slot capacity bound the entry.
  if (c >= static_cast<uint32_t>(PreloadCacheCount) ||
      e >= static_cast<uint32_t>(PreloadCaches.counts[c]) ||
      e >= static_cast<uint32_t>(PreloadCacheSlots))
    return -2;
  const uint8_t* src = PreloadCaches.data[c][e];
  uint32_t size = PreloadCaches.sizes[c][e];
  if (!src && size) return -2;
  return LoadCopy(loc, name, src, size);
}

int32_t FileLoad(FileLocator* loc, const char* name) {
  switch (loc->sourceKind) {
    case FileSourceDisk: return FileLoadDisk(loc, name);
    case FileSourcePack: return FileLoadPack(loc, name);
    case FileSourceMemory: return FileLoadMemTable(loc, name);
    case FileSourceCache: return FileLoadCache(loc, name);
    default: LocatorDrop(loc); return -2;
  }
}

int32_t FileReadByName(FileLocator* loc, const char* name) {
  *loc = FileLocator{};
  int32_t r = FileLocate(loc, name, 1);
  if (r < 0) return r;
  // A miss is 1, not an error, and nothing is reported.
  if (r == 0) return 1;
  return FileLoad(loc, name);
}

// Example: "Foo\\.\\bar\\..\\Baz.PNG" becomes "Foo/./bar/../Baz.PNG", then the walk gives "Foo/",
// drops ".", adds "bar/", cuts back to "Foo/", appends "Baz.PNG"; lower-casing and separator swap
// give "foo\\baz.png".
int32_t FileNameNormalize(char* out, size_t cap, const char* name) {
  if (!out || cap == 0 || !name) return -1;
  out[0] = 0;
  // Scratch copy with '/' as the only separator (outside double-byte characters).
  std::string path;
  for (size_t i = 0; name[i];) {
    if (SjisIsLead(name[i])) {
      // A lead byte at the end with no trail byte ends the copy there.
      if (!name[i + 1]) break;
      path.push_back(name[i]);
      path.push_back(name[i + 1]);
      i += 2;
      continue;
    }
    path.push_back(name[i] == '\\' ? '/' : name[i]);
    ++i;
  }
  // A leading ":/" or ":" means the root, a single leading '/' is dropped.
  size_t start = 0;
  if (path.compare(0, 2, ":/") == 0)
    start = 2;
  else if (!path.empty() && (path[0] == ':' || path[0] == '/'))
    start = 1;
  // Segment walk: runs of '/' collapse, "./" is dropped, "../" climbs one component.
  std::string result;
  size_t i = start;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < path.size() && path[end] != '/') end += SjisIsLead(path[end]) ? 2 : 1;
    // A lead byte as the last character steps end one past the size; this clamps it back.
    if (end > path.size()) end = path.size();
    bool hasSlash = end < path.size();
    std::string seg = path.substr(i, end - i);
    i = end;
    // "." and ".." are only special before a '/': "a/.." keeps ".." as a name and yields "a\\..".
    if (hasSlash && seg == ".") continue;
    if (hasSlash && seg == "..") {
      // Cut the last component (and its '/'); at the top the path stays empty.
      if (!result.empty()) {
        size_t cut = result.size() - 1;  // result ends with '/'
        // For "a/b/" cut is 3 and the search from 2 finds index 1, leaving "a/"; for "a/" nothing
        // is found and the result empties.
        size_t prev = result.rfind('/', cut - 1);
        // '/' (0x2F) is never a trail byte, so a plain search back is safe.
        result.resize(prev == std::string::npos || cut == 0 ? 0 : prev + 1);
      }
      continue;
    }
    result += seg;
    if (hasSlash) result.push_back('/');
  }
  if (!result.empty() && result.back() == '/') result.pop_back();
  // cap counts the NUL, so a 5-byte result needs cap 6.
  if (result.size() + 1 > cap) return -1;
  std::memcpy(out, result.c_str(), result.size() + 1);
  StrLowerSjis(out);
  SjisSlashToBackslash(out);
  return 0;
}

int32_t ResolveResourceName(FileLocator* loc, char* out, const char* name, int32_t mode) {
  // An unknown mode fails before out is written.
  if (mode != ResolveModeImage && mode != ResolveModeSound && mode != ResolveModeAny) return -1;
  out[0] = 0;
  char base[FileNameMax];
  // A null name or one that does not normalise into FileNameMax counts as not found, with out
  // empty.
  if (!name || FileNameNormalize(base, sizeof base, name) != 0) return 1;
  // ResolveModeAny keeps hasExt true, so the normalised name is used as given.
  bool hasExt = true;
  if (mode == ResolveModeImage) {
    hasExt = false;
    // Only the extensions in ImageExts count; "x.psd" is treated as bare and gets extensions
    // appended.
    for (const char* e : ImageExts) hasExt = hasExt || StrEndsWith(base, e);
  } else if (mode == ResolveModeSound) {
    hasExt = false;
    for (const char* e : SoundExts) hasExt = hasExt || StrEndsWith(base, e);
  }
  if (hasExt) {
    std::memcpy(out, base, std::strlen(base) + 1);
    int32_t r = FileLocate(loc, out, 1);
    if (r < 0) return -1;
    return r ? 0 : 1;
  }
  const uint8_t* codes = mode == ResolveModeImage ? ResourceExtOrder.image : ResourceExtOrder.sound;
  // Image mode reads entries 0..6 and accepts codes 1..6; sound reads entries 0..1 and accepts
  // codes 1..2. With the defaults, image "bg" tries "bg.png", "bg.bmp", "bg.jpg", "bg.gif",
  // "bg.psb", "bg.webp".
  int32_t used = mode == ResolveModeImage ? 7 : 2;
  int32_t known = mode == ResolveModeImage ? 7 : 3;
  const char* const* table = mode == ResolveModeImage ? ImageCodeExt : SoundCodeExt;
  size_t baseLen = std::strlen(base);
  for (int32_t k = 0; k < used; ++k) {
    uint8_t code = codes[k];
    if (code < 1 || code >= known) continue;
    const char* ext = table[code];
    size_t extLen = std::strlen(ext);
    if (baseLen + extLen + 1 > FileNameMax) continue;  // too long: not found
    std::memcpy(out, base, baseLen);
    std::memcpy(out + baseLen, ext, extLen + 1);
    loc->sourceKind = FileSourceNone;
    loc->typeCode = 0;
    int32_t r = FileLocate(loc, out, 1);
    if (r < 0) return -1;
    // The first extension that locates wins, and out keeps that full name.
    if (r) return 0;
  }
  return 1;
}

void PreloadCachesClear() {
  for (int32_t c = 0; c < PreloadCacheCount; ++c) {
    // Every slot is visited, not just the first counts[c], and pointers are nulled so a second
    // clear frees nothing twice.
    for (int32_t i = 0; i < PreloadCacheSlots; ++i) {
      std::free(PreloadCaches.names[c][i]);
      std::free(PreloadCaches.data[c][i]);
      PreloadCaches.names[c][i] = nullptr;
      PreloadCaches.data[c][i] = nullptr;
      PreloadCaches.sizes[c][i] = 0;
      PreloadCaches.types[c][i] = 0;
    }
    PreloadCaches.counts[c] = 0;
    PreloadCaches.totalBytes[c] = 0;
  }
}

void FileSourceReset() {
  // ResourceExtOrder is not touched here; ResourceExtOrderReset restores it separately.
  FileSourceConfig = FileSourceConfigRecord{};
  // The records belong to whoever filled the table (the compiler bridge, a test): forget them.
  MemFileTable = MemFileTableRecord{};
  PreloadCachesClear();
}
