// Pack archives: mounting (search, overrides, duplicates, versions), loading with verification
// and repair, and refusal of damaged or lying packs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Error.h"
#include "core/FileSource.h"
#include "base/Hash.h"
#include "core/Pack.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/PackWriter.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Deterministic data that compresses a little (so zlib entries span several repair blocks).
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  // The seed is spread by a multiplier so that neighbouring seeds give different sequences; the +1
  // keeps seed 0 from starting the generator at 0.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Taking bits 16 and up modulo 7 gives only the letters 'a' to 'g', which is what lets zlib
    // shrink the data a little.
    v[i] = static_cast<uint8_t>((x >> 16) % 7 + 'a');
  }
  return v;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Parent folders are created first because the paths given can be nested.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Numbered(const char* head, int i, const char* tail) {
  std::string s = head;
  s += std::to_string(i);
  s += tail;
  return s;
}

void PutU32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // The value is written little-endian over four existing bytes; the caller must make sure at + 4
  // is within the buffer.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class PackTest : public ::testing::Test {
 protected:
  TempFolder game;
  void SetUp() override {
    TestEngineReset();
    ScrambleTablesInit();
    // Pack search starts below this temporary folder, so each test sees only the packs it wrote.
    FileSourceConfig.gameFolder = game.path;
  }
  void TearDown() override { TestEngineReset(); }

  // Writes a pack with the given (name, text) entries below the game folder.
  void Pack(const std::string& rel, const std::vector<std::pair<std::string, std::string>>& entries,
            uint32_t version = 481) {
    PackWriter w;
    w.version = version;
    for (auto& [name, text] : entries) PackWriterAddBytes(&w, name, text.data(), text.size());
    fs::create_directories(fs::path(game.Join(rel)).parent_path());
    ASSERT_TRUE(PackWriterWrite(&w, game.Join(rel)));
  }

  // Looks a name up in the packs and loads it: the load result, the text in *out.
  int32_t Load(const char* name, std::string* out) {
    FileLocator loc{};
    int32_t r = PackLookup(&loc, name);
    // A lookup result of 0 means not in any pack and is turned into 1; other results that are not
    // a pack hit are passed back as they are.
    if (r != FileSourcePack) return r == 0 ? 1 : r;
    r = FileLoadPack(&loc, name);
    if (r == 0) {
      out->assign(reinterpret_cast<char*>(loc.data), loc.size);
    } else {
      // A failed load must leave no buffer behind.
      EXPECT_EQ(loc.data, nullptr);
    }
    // The buffer is released with std::free on both paths; on failure it is null, and free does
    // nothing with null.
    std::free(loc.data);
    return r;
  }
};

TEST_F(PackTest, KeyAndLengthMap) {
  EXPECT_EQ(ScriptXorKey[0], 0xCA);
  EXPECT_EQ(ScriptXorKey[1], 0x05);
  EXPECT_EQ(ScriptXorKey[2], 0x03);
  EXPECT_EQ(ScriptXorKey[3], 0xE1);
  EXPECT_EQ(PackLengthMap[1], 97);
  EXPECT_EQ(PackLengthMap[97], 1);
  EXPECT_EQ(PackLengthMap[84], 130);
  EXPECT_EQ(PackLengthMap[2], 2);
  // The writer's coding is the inverse of the map for every length.
  for (uint32_t n = 0; n < 256; ++n) EXPECT_EQ(PackLengthMap[255 - PackWriterCodeLength(n)], n);
}

TEST_F(PackTest, DuplicatesAndUpdateOverrides) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> packs;  // file, text of "cg\a.png"
    int32_t mount;
    const char* found;  // text loaded, or null
    uint32_t error;
  } cases[] = {
      {"two ordinary packs", {{"a.vpf", "A"}, {"b.vpf", "B"}}, -1, nullptr, 104150},
      {"update over ordinary", {{"a.vpf", "A"}, {"update1.vpf", "U1"}}, 0, "U1", 0},
      {"update2 over update1", {{"update2.vpf", "U2"}, {"a.vpf", "A"}, {"UPDATE1.VPF", "U1"}}, 0,
       "U2", 0},
      {"update in pac", {{"pac/update3.vpf", "U3"}, {"pac/z.vpf", "Z"}}, 0, "U3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder g;
    FileSourceConfig.gameFolder = g.path;
    for (auto& [file, text] : c.packs) {
      PackWriter w;
      // The entry is written as "CG/A.png" and loaded as "cg\\a.png", so the lookup must ignore
      // case and treat '/' and '\' alike.
      PackWriterAddBytes(&w, "CG/A.png", text.data(), text.size());
      std::string only = "only/";
      only += file;
      // Every pack also gets an entry whose name includes its own file name, so no two packs are
      // identical.
      PackWriterAddBytes(&w, only, "x", 1);
      fs::create_directories(fs::path(g.Join(file)).parent_path());
      ASSERT_TRUE(PackWriterWrite(&w, g.Join(file)));
    }
    ErrorReportsReset();
    // Two ordinary packs that both hold the name fail the mount with a non-fatal 104150; update
    // packs override instead, the higher number winning whatever the case of the file name.
    EXPECT_EQ(PackMountAll(), c.mount);
    if (c.error) {
      EXPECT_EQ(ErrorLastReport().code, c.error);
      EXPECT_EQ(ErrorLastReport().fatal, 0);
      continue;
    }
    EXPECT_EQ(ErrorReportCount(), 0u);
    std::string got;
    EXPECT_EQ(Load("cg\\a.png", &got), 0);
    EXPECT_EQ(got, c.found);
  }
}

TEST_F(PackTest, SearchDepthMagicAndVersions) {
  Pack("top.vpf", {{"top.txt", "t"}});
  Pack("pac/one.vpf", {{"one.txt", "1"}});
  // The folder named in any case is searched to depth two; the depth-three pack and the pack in
  // "other" must not be found.
  Pack("PAC/Pac/two.VPF", {{"two.txt", "2"}});
  Pack("pac/pac/pac/three.vpf", {{"three.txt", "3"}});
  Pack("other/four.vpf", {{"four.txt", "4"}});
  Pack("v234.vpf", {{"v234.txt", "v"}}, 234);
  // A wrong magic and a file too short for a header are skipped without any error report.
  WriteFile(game.Join("fake.Vpf"), Bytes("VPX\0 not a pack at all, but long enough"));
  WriteFile(game.Join("tiny.vpf"), Bytes("VPF"));
  ASSERT_EQ(PackMountAll(), 0);
  EXPECT_EQ(ErrorReportCount(), 0u);
  std::string got;
  for (const char* name : {"top.txt", "one.txt", "two.txt", "v234.txt"})
    EXPECT_EQ(Load(name, &got), 0) << name;
  EXPECT_EQ(Load("three.txt", &got), 1);
  EXPECT_EQ(Load("four.txt", &got), 1);
  // Only top, one, two and v234 count; the skipped files are not mounted.
  EXPECT_EQ(PackIndex.packCount, 4);

  Pack("old.vpf", {{"old.txt", "o"}}, 233);
  // Version 233 is refused with a fatal 104120, while 234 was accepted above.
  EXPECT_EQ(PackMountAll(), -1);
  EXPECT_EQ(ErrorLastReport().code, 104120u);
  EXPECT_EQ(ErrorLastReport().fatal, 1);
}

TEST_F(PackTest, ConfigEntryMarksDataAsPacked) {
  Pack("data.vpf", {{"vtbin/VTCFG.vbn", "cfg"}});
  EXPECT_EQ(FileSourceConfig.exeCarriesData, 0);
  ASSERT_EQ(PackMountAll(), 0);
  // A pack holding vtbin/VTCFG.vbn marks the data as packed.
  EXPECT_EQ(FileSourceConfig.exeCarriesData, 1);
}

TEST_F(PackTest, PackInsideTheExecutable) {
  PackWriter w;
  PackWriterAddBytes(&w, "a.txt", "inside", 6);
  std::vector<uint8_t> exe = Bytes("ELF-ish engine bytes and an appended block");
  // The pack starts right after the executable's own bytes; this offset is handed to the mount as
  // exeDataBase.
  size_t base = exe.size();
  std::vector<uint8_t> pack = PackWriterBuild(&w);
  exe.insert(exe.end(), pack.begin(), pack.end());
  WriteFile(game.Join("vantir"), exe);
  Pack("ignored.vpf", {{"b.txt", "b"}});
  FileSourceConfig.exePath = game.Join("vantir");
  FileSourceConfig.exeDataBase = base;
  // With the data carried in the executable, only the appended pack is mounted: ignored.vpf on
  // disk is not, as the failed load of b.txt shows.
  FileSourceConfig.packBeforeDisk = 1;
  ASSERT_EQ(PackMountAll(), 0);
  EXPECT_EQ(PackIndex.packCount, 1);
  std::string got;
  EXPECT_EQ(Load("a.txt", &got), 0);
  EXPECT_EQ(got, "inside");
  EXPECT_EQ(Load("b.txt", &got), 1);
}

// Damage: one byte in the second 1024-byte block of a stored entry and in a zlib stream is
// rebuilt from the parity; without repair data, or with the same byte position damaged in two
// blocks, the load fails with 104100.
TEST_F(PackTest, VerifyAndRepair) {
  // 5000 bytes make four full 1024-byte blocks and a short last block of 904.
  std::vector<uint8_t> plain = Pattern(5000, 1);
  struct Case {
    const char* what;
    int32_t method;
    bool repair;
    // 1000004 means storedSize - 4, a byte near the end of the zlib stream.
    std::vector<size_t> damage;  // offsets inside the stored bytes (from the end when >= 1e6)
    int32_t result;
  } cases[] = {
      {"stored, intact", PackMethodStored, true, {}, 0},
      {"stored, one byte", PackMethodStored, true, {1500}, 0},
      {"stored, last short block", PackMethodStored, true, {4999}, 0},
      {"stored, no repair data", PackMethodStored, false, {1500}, -2},
      {"stored, same position in two blocks", PackMethodStored, true, {1500, 2524}, -2},
      {"zlib, one byte in the stream", PackMethodZlib, true, {1000004}, 0},
      {"zlib, one byte mid-stream", PackMethodZlib, true, {200}, 0},
      {"zlib, no repair data", PackMethodZlib, false, {1000004}, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackWriter w;
    PackWriterAddBytes(&w, "e.bin", plain.data(), plain.size(), c.method, c.repair);
    std::vector<PackWriterEntryLayout> layout;
    std::vector<uint8_t> bytes = PackWriterBuild(&w, &layout);
    ASSERT_EQ(layout[0].method, c.method);
    for (size_t d : c.damage) {
      size_t at = d >= 1000000 ? layout[0].storedSize - (d - 1000000) : d;
      // XOR with 0x5A changes several bits of the byte, so the damage cannot go unnoticed.
      bytes[layout[0].dataOffset + at] ^= 0x5A;
    }
    WriteFile(game.Join("p.vpf"), bytes);
    ASSERT_EQ(PackMountAll(), 0);
    ErrorReportsReset();
    std::string got;
    EXPECT_EQ(Load("e.bin", &got), c.result);
    if (c.result == 0) {
      EXPECT_EQ(got, std::string(plain.begin(), plain.end()));
    } else {
      EXPECT_EQ(ErrorLastReport().code, 104100u);
    }
  }
}

// Packs that lie about their layout are refused with the pack's error, never read out of bounds.
TEST_F(PackTest, LyingPacks) {
  std::vector<uint8_t> plain = Pattern(3000, 2);
  PackWriter w;
  PackWriterAddBytes(&w, "s.bin", plain.data(), plain.size(), PackMethodStored);
  PackWriterAddBytes(&w, "z.bin", plain.data(), plain.size(), PackMethodZlib);
  std::vector<PackWriterEntryLayout> L;
  const std::vector<uint8_t> good = PackWriterBuild(&w, &L);
  // Writes a 64-bit value little-endian, for the 8-byte data offset field.
  auto u64At = [](std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    int32_t mount;         // PackMountAll
    const char* name;      // then load this name
    int32_t load;          // and expect this
    uint32_t error;
  } cases[] = {
      {"truncated inside the directory", [&](auto& b) { b.resize(40); }, -1, nullptr, 0, 104120},
      {"directory larger than the file", [&](auto& b) { PutU32At(b, 12, 0x7FFFFFFF); }, -1,
       nullptr, 0, 104120},
      {"entry count that overflows", [&](auto& b) { PutU32At(b, 8, 0xFFFFFFFF); }, -1, nullptr, 0,
       104120},
      {"entry running past the directory", [&](auto& b) { PutU32At(b, 12, static_cast<uint32_t>(L[1].directoryPosition - 32 + 10)); },
       -1, nullptr, 0, 104120},
      {"data offset past the end", [&](auto& b) { u64At(b, L[0].methodPosition + 9, 1ull << 40); },
       0, "s.bin", -2, 104100},
      {"size past the end", [&](auto& b) { PutU32At(b, L[0].methodPosition + 1, 0xFFFFFFF0); }, 0,
       "s.bin", -2, 104100},
      {"unknown method", [&](auto& b) { b[L[0].methodPosition] = 7; }, 0, "s.bin", -3, 901040},
      {"repair block with a lying parity length",
       [&](auto& b) {
         // One data byte is flipped so that loading has to go through the repair block whose
         // header is falsified next.
         b[L[0].dataOffset + 10] ^= 1;
         PutU32At(b, L[0].repairOffset, 0x40000000);
       },
       0, "s.bin", -2, 104100},
      {"repair block with a lying block count",
       [&](auto& b) {
         b[L[0].dataOffset + 10] ^= 1;
         PutU32At(b, L[0].repairOffset + 4, 0x7FFFFFFF);
       },
       0, "s.bin", -2, 104100},
      {"zlib stream that inflates short", [&](auto& b) { PutU32At(b, L[1].methodPosition + 1, 3001); },
       0, "z.bin", -2, 104100},
      {"zlib size beyond any ratio", [&](auto& b) { PutU32At(b, L[1].methodPosition + 1, 0xFFFFFFFF); },
       0, "z.bin", -2, 104100},
      {"zlib stream that inflates long", [&](auto& b) { PutU32At(b, L[1].methodPosition + 1, 2000); },
       0, "z.bin", -2, 900040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    c.edit(b);
    WriteFile(game.Join("p.vpf"), b);
    ErrorReportsReset();
    // Faults in the header or directory stop the mount with 104120; faults in an entry only show
    // when that entry is loaded.
    ASSERT_EQ(PackMountAll(), c.mount);
    if (c.name) {
      std::string got;
      EXPECT_EQ(Load(c.name, &got), c.load);
    }
    // The error code is checked in every case, including those where the mount failed and no load
    // was tried.
    EXPECT_EQ(ErrorLastReport().code, c.error);
  }
}

TEST_F(PackTest, EntryAndPackLimits) {
  // Two headers announcing 60,000 entries each (directories of zeros): 104140 before any row.
  std::vector<uint8_t> big(32 + 60000 * 27, 0);
  // Copying 4 bytes takes "VPF" together with its terminating zero byte as the magic.
  std::memcpy(big.data(), "VPF", 4);
  PutU32At(big, 4, 481);
  PutU32At(big, 8, 60000);
  PutU32At(big, 12, 60000 * 27);
  WriteFile(game.Join("a.vpf"), big);
  WriteFile(game.Join("b.vpf"), big);
  EXPECT_EQ(PackMountAll(), -1);
  EXPECT_EQ(ErrorLastReport().code, 104140u);
  fs::remove(game.Join("a.vpf"));
  fs::remove(game.Join("b.vpf"));

  PackWriter w;
  // A writer with no entries builds the smallest valid pack, so only the number of packs matters.
  std::vector<uint8_t> one = PackWriterBuild(&w);
  for (int i = 0; i < 100; ++i) WriteFile(game.Join(Numbered("p", i, ".vpf")), one);
  // 100 packs fail with 104130 and 99 mount, which puts the pack limit between the two.
  EXPECT_EQ(PackMountAll(), -1);
  EXPECT_EQ(ErrorLastReport().code, 104130u);
  fs::remove(game.Join("p99.vpf"));
  EXPECT_EQ(PackMountAll(), 0);
  EXPECT_EQ(PackIndex.packCount, 99);
}

// The script thread and the sound thread load from the same pack at once.
TEST_F(PackTest, ConcurrentLoads) {
  PackWriter w;
  std::vector<std::vector<uint8_t>> data;
  for (int i = 0; i < 8; ++i) {
    // Sizes go from 4096 to 11096 bytes, and odd-numbered entries are zlib, so both methods are
    // loaded at once.
    data.push_back(Pattern(4096 + 1000 * i, static_cast<uint32_t>(i)));
    PackWriterAddBytes(&w, Numbered("f", i, ""), data.back().data(), data.back().size(),
                       i % 2 ? PackMethodZlib : PackMethodStored);
  }
  ASSERT_TRUE(PackWriterWrite(&w, game.Join("p.vpf")));
  ASSERT_EQ(PackMountAll(), 0);
  std::atomic<int> bad{0};
  auto run = [&](int start) {
    for (int k = 0; k < 200; ++k) {
      // The threads start at 0 and 3 and wrap modulo 8, so they mostly load different entries at
      // the same moment.
      int i = (start + k) % 8;
      std::string name = Numbered("f", i, "");
      FileLocator loc{};
      if (PackLookup(&loc, name.c_str()) != 2 || FileLoadPack(&loc, name.c_str()) != 0 ||
          std::vector<uint8_t>(loc.data, loc.data + loc.size) != data[i])
        bad++;
      std::free(loc.data);
    }
  };
  std::thread a(run, 0), b(run, 3);
  a.join();
  b.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace

namespace {

// The command-line packer: names below the root become lower-case Shift-JIS with '\'.
TEST_F(PackTest, VtpackToolPacksAFolder) {
  TempFolder src;
  WriteFile(src.Join("BG/Title.PNG"), Bytes("title"));
  WriteFile(src.Join("\xe3\x82\xa2.txt"), Bytes("kana"));  // U+30A2, Shift-JIS 83 41
  WriteFile(src.Join("empty.bin"), {});
  WriteFile(src.Join("big.txt"), std::vector<uint8_t>(10000, 'z'));
  // The packer is run from the build tree, and its output is discarded.
  std::string cmd = std::string(VANTIR_BINARY_DIR) + "/tools/vtpack " + game.Join("data.vpf") +
                    " " + src.path + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_EQ(PackMountAll(), 0);
  std::string got;
  // "BG/Title.PNG" is found as "bg\\title.png": the folder and the name are lowered and '/'
  // becomes '\'.
  EXPECT_EQ(Load("bg\\title.png", &got), 0);
  EXPECT_EQ(got, "title");
  EXPECT_EQ(Load("\x83\x41.txt", &got), 0);
  EXPECT_EQ(got, "kana");
  // An empty file is packed and loads as empty text.
  EXPECT_EQ(Load("empty.bin", &got), 0);
  EXPECT_EQ(got, "");
  EXPECT_EQ(Load("big.txt", &got), 0);
  EXPECT_EQ(got, std::string(10000, 'z'));
  FileLocator loc{};
  ASSERT_EQ(PackLookup(&loc, "bg\\title.png"), FileSourcePack);
  // The lookup also reports the file type, PNG here, going by the .png name.
  EXPECT_EQ(loc.typeCode, FileTypePng);
}

}  // namespace
