// Pack archives: mounting 99,999 entries, lookups that hit and miss, and loading stored and zlib
// entries, each against a plain peer measured in the same run (pread, pread + MurmurHash2,
// pread + uncompress of the same bytes).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Codec.h"
#include "core/Error.h"
#include "core/FileSource.h"
#include "base/Hash.h"
#include "core/Pack.h"
#include "tools/lib/PackWriter.h"

namespace {

// EntryName prints this with five digits, so 99999 is the largest count whose names all keep the
// same width.
constexpr int kEntries = 99999;
// Both load entries hold these 262,144 bytes, and the load benchmarks count this size per
// iteration whether the entry is stored or zlib.
constexpr size_t kLoadSize = 256 * 1024;

// Built once by Get and shared by every benchmark: the two pack folders, the load pack's path, the
// layout the writer reports for it, and the uncompressed bytes.
struct Fixture {
  std::string bigFolder;   // one pack of 99,999 small entries
  std::string loadFolder;  // one pack with a stored and a zlib entry
  std::string loadPack;
  // Filled by PackWriterWrite when the load pack is written; PeerEntry reads each entry's offset
  // and sizes from it.
  std::vector<PackWriterEntryLayout> layout;
  std::vector<uint8_t> plain;
};

// Example: i = 42 gives "cg\f00042.png", with a literal backslash, well inside the 32-byte buffer.
std::string EntryName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "cg\\f%05d.png", i);
  return name;
}

Fixture& Get() {
  // The static initialiser runs on the first call only, so writing the 99,999-entry pack is paid
  // once per process.
  static Fixture f = [] {
    Fixture x;
    ScrambleTablesInit();
    // mkdtemp rewrites its template in place, so each folder needs its own buffer to get its own
    // unique name.
    char a[] = "/tmp/vantir-packbench-XXXXXX";
    char b[] = "/tmp/vantir-packbench-XXXXXX";
    x.bigFolder = mkdtemp(a);
    x.loadFolder = mkdtemp(b);
    PackWriter big;
    for (int i = 0; i < kEntries; ++i) {
      std::string n = EntryName(i);
      // Each entry's content is its own name, stored uncompressed, which keeps the directory large
      // and the data small.
      PackWriterAddBytes(&big, n, n.data(), n.size(), PackMethodStored, false);
    }
    PackWriterWrite(&big, x.bigFolder + "/data.vpf");
    // Text-like data: compresses about 3:1.
    x.plain.resize(kLoadSize);
    // A fixed recurrence seeded with 1, so every run writes the same bytes; each step picks one of
    // the 14 characters of the literal.
    uint32_t s = 1;
    for (size_t i = 0; i < kLoadSize; ++i) {
      s = s * 1103515245u + 12345u;
      x.plain[i] = static_cast<uint8_t>("etaoin shrdlu\n"[(s >> 16) % 14]);
    }
    PackWriter load;
    PackWriterAddBytes(&load, "stored.bin", x.plain.data(), x.plain.size(), PackMethodStored);
    PackWriterAddBytes(&load, "zlib.bin", x.plain.data(), x.plain.size(), PackMethodZlib);
    x.loadPack = x.loadFolder + "/data.vpf";
    PackWriterWrite(&load, x.loadPack, &x.layout);
    return x;
  }();
  // The static int makes the exit handler register only once; it removes both temporary folders
  // and ignores removal errors through the error_code.
  static const int cleanup = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(Get().bigFolder, ec);
    std::filesystem::remove_all(Get().loadFolder, ec);
  });
  (void)cleanup;
  return f;
}

void MountBig() {
  // Assigning a fresh record drops any other settings, so the mount sees only this folder.
  FileSourceConfig = FileSourceConfigRecord{};
  FileSourceConfig.gameFolder = Get().bigFolder;
  if (PackMountAll() != 0) std::abort();
}

void MountLoad() {
  FileSourceConfig = FileSourceConfigRecord{};
  FileSourceConfig.gameFolder = Get().loadFolder;
  if (PackMountAll() != 0) std::abort();
}

void BM_Mount99999(benchmark::State& state) {
  // Builds the fixture before the timed loop, so writing the pack is not counted as mounting.
  Get();
  for (auto _ : state) MountBig();
  // Reports the row count left by the last mount.
  state.counters["rows"] = PackIndex.rowCount;
}
BENCHMARK(BM_Mount99999)->Unit(benchmark::kMillisecond);

// Peer: read the whole directory with pread and sort the hashes.
void BM_Mount99999Peer(benchmark::State& state) {
  std::string path = Get().bigFolder + "/data.vpf";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    uint8_t head[32];
    if (pread(fd, head, 32, 0) != 32) std::abort();
    uint32_t dirSize;
    // The peer takes the directory size from bytes 12 to 15 of the 32-byte header and reads the
    // directory that follows it.
    std::memcpy(&dirSize, head + 12, 4);
    std::vector<uint8_t> dir(dirSize);
    if (pread(fd, dir.data(), dirSize, 32) != static_cast<ssize_t>(dirSize)) std::abort();
    close(fd);
    std::vector<uint32_t> hashes;
    hashes.reserve(kEntries);
    // Each directory entry starts with its 4-byte hash; the byte after it selects, through
    // PackLengthMap, how many bytes follow the fixed part.
    for (size_t at = 0; at < dir.size();) {
      uint32_t h;
      std::memcpy(&h, &dir[at], 4);
      hashes.push_back(h);
      at += PackEntryFixedSize + PackLengthMap[255 - dir[at + 4]];
    }
    std::sort(hashes.begin(), hashes.end());
    benchmark::DoNotOptimize(hashes.data());
  }
}
BENCHMARK(BM_Mount99999Peer)->Unit(benchmark::kMillisecond);

void BM_LookupHit(benchmark::State& state) {
  MountBig();
  std::vector<std::string> names;
  // Multiplying by 7919 spreads the 1024 names over the whole pack: i = 13 gives 102947 % 99999 =
  // 2948, "cg\f02948.png". k & 1023 then cycles through them.
  for (int i = 0; i < 1024; ++i) names.push_back(EntryName((i * 7919) % kEntries));
  size_t k = 0;
  for (auto _ : state) {
    FileLocator loc{};
    if (PackLookup(&loc, names[k++ & 1023].c_str()) != FileSourcePack) std::abort();
  }
}
BENCHMARK(BM_LookupHit);

void BM_LookupMiss(benchmark::State& state) {
  MountBig();
  std::vector<std::string> names;
  // These names differ from every EntryName, so each lookup must miss and return 0.
  for (int i = 0; i < 1024; ++i) names.push_back("bg\\missing" + std::to_string(i) + ".png");
  size_t k = 0;
  for (auto _ : state) {
    FileLocator loc{};
    if (PackLookup(&loc, names[k++ & 1023].c_str()) != 0) std::abort();
  }
}
BENCHMARK(BM_LookupMiss);

void LoadEntry(benchmark::State& state, const char* name) {
  MountLoad();
  FileLocator found{};
  // The lookup happens once, outside the timing; each iteration copies the found locator so every
  // load starts from the same state and frees the buffer it received.
  if (PackLookup(&found, name) != FileSourcePack) std::abort();
  for (auto _ : state) {
    FileLocator loc = found;
    if (FileLoadPack(&loc, name) != 0) std::abort();
    benchmark::DoNotOptimize(loc.data);
    std::free(loc.data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLoadSize));
}

// Peers: the same bytes read with pread from an open descriptor into a new buffer; for the
// stored entry also with the MurmurHash2 check every stored load makes; for zlib, uncompress.
void PeerEntry(benchmark::State& state, int which, bool hash) {
  const Fixture& f = Get();
  // Callers pass 0 for the stored entry and 1 for the zlib entry.
  const PackWriterEntryLayout& l = f.layout[static_cast<size_t>(which)];
  int fd = open(f.loadPack.c_str(), O_RDONLY);
  for (auto _ : state) {
    // Sized for the uncompressed entry, which is the output for both branches.
    uint8_t* out = static_cast<uint8_t*>(std::malloc(l.size));
    if (which == 0) {
      if (pread(fd, out, l.storedSize, static_cast<off_t>(l.dataOffset)) != l.storedSize) std::abort();
      if (hash) benchmark::DoNotOptimize(MurmurHash2(out, l.storedSize));
    } else {
      std::vector<uint8_t> packed(l.storedSize);
      if (pread(fd, packed.data(), l.storedSize, static_cast<off_t>(l.dataOffset)) != l.storedSize)
        std::abort();
      // n starts as the output buffer's capacity.
      uint32_t n = l.size;
      if (ZlibUncompress(out, &n, packed.data(), l.storedSize) != 0) std::abort();
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLoadSize));
}

void BM_LoadStored(benchmark::State& s) { LoadEntry(s, "stored.bin"); }
void BM_LoadStoredPeerPread(benchmark::State& s) { PeerEntry(s, 0, false); }
void BM_LoadStoredPeerPreadHash(benchmark::State& s) { PeerEntry(s, 0, true); }
void BM_LoadZlib(benchmark::State& s) { LoadEntry(s, "zlib.bin"); }
void BM_LoadZlibPeer(benchmark::State& s) { PeerEntry(s, 1, false); }
BENCHMARK(BM_LoadStored);
BENCHMARK(BM_LoadStoredPeerPread);
BENCHMARK(BM_LoadStoredPeerPreadHash);
BENCHMARK(BM_LoadZlib);
BENCHMARK(BM_LoadZlibPeer);

}  // namespace

BENCHMARK_MAIN();
