// File sources: the four lookups in their order, name resolution with default extensions,
// Shift-JIS names on disk and in every source, and the loaders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/FileSource.h"
#include "core/Pack.h"
#include "base/Sjis.h"
#include "platform/PlatformText.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/PackWriter.h"

namespace fs = std::filesystem;

namespace {

// Shift-JIS names: U+8868 (95 5C, trail byte '\'), U+30A2 (83 41) and U+30C3 (83 61), which
// differ only in a trail byte that ASCII case folding would confuse.
const std::string Hyo = "\x95\x5C";
const std::string KanaA = "\x83\x41";
const std::string KanaTsu = "\x83\x61";

class FileSourceTest : public ::testing::Test {
 protected:
  TempFolder game;
  std::vector<MemFileRecord> memRecords;
  std::vector<MemFileRecord*> memPointers;
  std::vector<std::string> memNames;

  void SetUp() override {
    TestEngineReset();
    ScrambleTablesInit();
    FileSourceConfig.gameFolder = game.path;
  }
  void TearDown() override {
    // The engine's reset leaves the memory file table alone; the one this fixture filled points
    // at its own records and must not outlive them.
    MemFileTable = MemFileTableRecord{};
    TestEngineReset();
  }

  // A file on disk; the name is Shift-JIS with '/' separators, written under its UTF-8 form.
  void Disk(const std::string& sjisName, const std::string& text) {
    std::string path = game.Join(PlatformCp932ToUtf8(sjisName));
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  void Cache(int c, const std::string& name, const std::string& text, uint8_t type) {
    int32_t i = PreloadCaches.counts[c]++;
    PreloadCaches.names[c][i] = strdup(name.c_str());
    PreloadCaches.data[c][i] = static_cast<uint8_t*>(std::malloc(text.size() + 1));
    std::memcpy(PreloadCaches.data[c][i], text.data(), text.size());
    PreloadCaches.sizes[c][i] = static_cast<uint32_t>(text.size());
    PreloadCaches.types[c][i] = type;
  }
  void Memory(const std::vector<std::pair<std::string, std::string>>& files) {
    memNames.clear();
    for (auto& f : files) memNames.push_back(f.first);
    memNames.reserve(files.size());
    memRecords.resize(files.size());
    memPointers.clear();
    for (size_t i = 0; i < files.size(); ++i) {
      memRecords[i] = {memNames[i].c_str(), static_cast<uint32_t>(files[i].second.size()),
                       reinterpret_cast<const uint8_t*>(files[i].second.data())};
      memPointers.push_back(&memRecords[i]);
    }
    MemFileTable.count = static_cast<int32_t>(files.size());
    MemFileTable.records = memPointers.data();
  }
  void Pack(const std::vector<std::pair<std::string, std::string>>& files) {
    PackWriter w;
    for (auto& [name, text] : files) PackWriterAddBytes(&w, name, text.data(), text.size());
    ASSERT_TRUE(PackWriterWrite(&w, game.Join("data.vpf")));
    ASSERT_EQ(PackMountAll(), 0);
  }
};

// One table: each lookup with its mode and source order against the result, the answering
// source (seen in the loaded text), the resolved name and the type code.
TEST_F(FileSourceTest, LookupTable) {
  std::vector<std::pair<std::string, std::string>> memory = {
      {"vtbin\\vtc.vbn", "memory"}, {"bgm\\song.wav", "memory"}, {KanaTsu + ".png", "memory tsu"}};
  Disk("BG/Title.PNG", "disk");
  Disk("BG/both.png", "disk");
  Disk("se/click.ogg", "disk");
  Disk("vtbin/vtc.vbn", "disk");
  Disk("cg/x.jpg", "disk");
  Disk(Hyo + "/A.png", "disk hyo");
  Disk(KanaTsu + "/f.txt", "disk tsu");
  Disk("empty.txt", "");
  Pack({{"bg\\both.png", "pack"},
        {"cg\\x.gif", "pack"},
        {"cg\\y.psd.bmp", "pack"},
        {KanaTsu + "\\g.txt", "pack tsu"},
        {Hyo + "\\b.png", "pack hyo"}});
  Memory(memory);
  Cache(2, "se\\click.ogg", "cache", 6);

  struct Case {
    std::string name;
    int32_t mode;  // -1: FileLocate with the name as it stands
    uint8_t packFirst;
    int32_t result;
    const char* text;  // loaded text, or null
    std::string resolved;
    uint8_t type;
  } cases[] = {
      {"BG/../bg/./Title", 0, 0, 0, "disk", "bg\\title.png", 2},
      {"\\bg//Title.png", 9, 0, 0, "disk", "bg\\title.png", 2},
      {"bg\\both.png", 9, 0, 0, "disk", "bg\\both.png", 2},
      {"BG/Both", 0, 1, 0, "pack", "bg\\both.png", 2},
      {"se/Click", 1, 0, 0, "cache", "se\\click.ogg", 6},
      {"vtbin/vtc.vbn", 9, 0, 0, "memory", "vtbin\\vtc.vbn", 0},
      {"cg/x", 0, 0, 0, "disk", "cg\\x.jpg", 3},         // png, bmp missed everywhere
      {"cg/y.psd", 0, 0, 0, "pack", "cg\\y.psd.bmp", 1},  // .psd counts as no extension
      {"bgm/song", 1, 0, 0, "memory", "bgm\\song.wav", 0},
      {"bgm/none", 1, 0, 1, nullptr, "", 0},
      {"empty.txt", 9, 0, 0, "", "empty.txt", 0},
      {"bg/title.png", 5, 0, -1, nullptr, "", 0},
      {Hyo + "/A.PNG", 9, 0, 0, "disk hyo", Hyo + "\\a.png", 2},
      {Hyo + "\\B", 0, 0, 0, "pack hyo", Hyo + "\\b.png", 2},
      {KanaA + ".png", 9, 0, 1, nullptr, "", 0},  // only the other kana exists
      {KanaTsu + ".PNG", 9, 0, 0, "memory tsu", KanaTsu + ".png", 0},  // memory: no type
      {KanaA + "/f.txt", 9, 0, 1, nullptr, "", 0},
      {KanaTsu + "/F.txt", 9, 0, 0, "disk tsu", KanaTsu + "\\f.txt", 0},
      {KanaA + "/g.txt", 9, 0, 1, nullptr, "", 0},
      {KanaTsu + "/g.txt", 9, 0, 0, "pack tsu", KanaTsu + "\\g.txt", 0},
      {std::string(300, 'a'), 9, 0, 1, nullptr, "", 0},
      {std::string(254, 'a'), 0, 0, 1, nullptr, "", 0},  // with an extension too long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileSourceConfig.packBeforeDisk = c.packFirst;
    FileLocator loc{};
    char out[FileNameMax];
    EXPECT_EQ(ResolveResourceName(&loc, out, c.name.c_str(), c.mode), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(std::string(out), c.resolved);
    EXPECT_EQ(loc.typeCode, c.type);
    ASSERT_EQ(FileLoad(&loc, out), 0);
    ASSERT_NE(loc.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(loc.data), loc.size), c.text);
    std::free(loc.data);
  }
  EXPECT_EQ(ErrorReportCount(), 0u);
}

TEST_F(FileSourceTest, LocateOrderAndTypes) {
  Disk("a.png", "disk");
  Disk("folder.png/x", "x");
  FileLocator loc{};
  EXPECT_EQ(FileLocate(&loc, "a.png", 0), FileSourceDisk);
  EXPECT_EQ(loc.typeCode, 0);  // type only when asked for
  EXPECT_EQ(FileLocate(&loc, "A.PNG", 1), FileSourceDisk);
  EXPECT_EQ(loc.typeCode, FileTypePng);
  EXPECT_EQ(FileLocate(&loc, "folder.png", 1), 0);  // a folder is not a file
  EXPECT_EQ(FileExistsOnDisk("folder.png"), 0);
  EXPECT_EQ(FileReadByName(&loc, "A.png"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(loc.data), loc.size), "disk");
  std::free(loc.data);
  EXPECT_EQ(FileReadByName(&loc, "none.png"), 1);
  EXPECT_EQ(ErrorReportCount(), 0u);

  struct {
    const char* name;
    uint8_t type;
  } types[] = {{"a.BMP", 1}, {"a.png", 2}, {"a.jpg", 3}, {"a.gif", 4}, {"a.wav", 5},
               {"a.ogg", 6}, {"a.psd", 7}, {"a.vcg", 8}, {"a.psb", 9}, {"a.WebP", 10},
               {"a.jpeg", 0}, {"png", 0}, {"", 0}};
  for (auto& t : types) EXPECT_EQ(TypeFromExtension(t.name), t.type) << t.name;
}

TEST_F(FileSourceTest, LoaderFailures) {
  FileLocator loc{};
  loc.sourceKind = FileSourceDisk;
  EXPECT_EQ(FileLoad(&loc, "missing.txt"), -3);
  EXPECT_EQ(ErrorLastReport().code, 104010u);
  EXPECT_EQ(loc.data, nullptr);
  loc.sourceKind = 9;
  EXPECT_EQ(FileLoad(&loc, "x"), -2);
  // A stale cache slot or memory index is refused, not read.
  loc.sourceKind = FileSourceCache;
  loc.cacheNumber = 1;
  loc.cacheEntry = 0;
  EXPECT_EQ(FileLoad(&loc, "x"), -2);
  loc.sourceKind = FileSourceMemory;
  loc.memIndex = 5;
  EXPECT_EQ(FileLoad(&loc, "x"), -2);
}

// A pack that holds the name but cannot be opened any more ends the search with -2.
TEST_F(FileSourceTest, UnopenablePackEndsTheSearch) {
  Pack({{"a.png", "pack"}});
  fs::remove(game.Join("data.vpf"));
  FileLocator loc{};
  EXPECT_EQ(FileLocate(&loc, "a.png", 1), -2);
  char out[FileNameMax];
  EXPECT_EQ(ResolveResourceName(&loc, out, "a", 0), -1);
  EXPECT_EQ(FileLocate(&loc, "b.png", 1), 0);  // no candidate row: nothing opened
}

TEST_F(FileSourceTest, NormalizeNames) {
  struct {
    std::string in, out;
  } cases[] = {
      {"A/B/../C.png", "a\\c.png"},
      {"../../x.png", "x.png"},
      {":/Top/./y", "top\\y"},
      {"a//b///c", "a\\b\\c"},
      {"dir/", "dir"},
      {"a/..", "a\\.."},
      {Hyo + "\\" + KanaA + "X", Hyo + "\\" + KanaA + "x"},
      {"\x83", ""},  // a lone lead byte at the end is dropped
  };
  for (auto& c : cases) {
    char out[FileNameMax];
    ASSERT_EQ(FileNameNormalize(out, sizeof out, c.in.c_str()), 0) << c.in;
    EXPECT_EQ(std::string(out), c.out) << c.in;
  }
  char small[4];
  EXPECT_EQ(FileNameNormalize(small, sizeof small, "abcd"), -1);
}

}  // namespace
