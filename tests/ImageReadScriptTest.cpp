// Image files read by a script's commands, run by the whole engine: a progressive JPEG with more
// scans than any picture needs is refused as damaged (the JPEG error, once) whether an object
// loads it or a frame bank shows it, and a frame-bank file that cannot be read is reported once,
// by whoever found the failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// libjpeg's headers need size_t and FILE declared first.
#include <jpeglib.h>

#include "tests/DisplayGameRun.h"
#include "tools/lib/FrameBankWriter.h"
#include "tools/lib/PackWriter.h"

namespace {

constexpr int kSide = 64;

// Where each scan of a JPEG file ends (the marker after its entropy-coded data).
std::vector<size_t> ScanEnds(const std::vector<uint8_t>& file) {
  std::vector<size_t> ends;
  size_t i = 2;
  while (i + 4 <= file.size()) {
    const uint8_t marker = file[i + 1];
    const size_t length = size_t(file[i + 2]) << 8 | file[i + 3];
    if (marker == 0xD9) break;
    i += 2 + length;
    if (marker != 0xDA) continue;
    // Entropy-coded data up to the next marker (stuffed zeros and restarts belong to it).
    while (i + 1 < file.size() &&
           !(file[i] == 0xFF && file[i + 1] != 0 && (file[i + 1] < 0xD0 || file[i + 1] > 0xD7)))
      ++i;
    ends.push_back(i);
  }
  return ends;
}

// A grey progressive JPEG of kSide x kSide with `scans` scans. Up to 694 the scan script is a
// valid one (the DC scan, one first scan per AC coefficient with 10 bits held back, then their
// refinements bit by bit); beyond, the file's last scan is repeated, as a damaged or hostile file
// would.
std::vector<uint8_t> ProgressiveJpeg(int scans) {
  std::vector<jpeg_scan_info> script;
  script.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) script.push_back({1, {0, 0, 0, 0}, k, k, 0, 10});
  for (int bit = 10; bit >= 1; --bit)
    for (int k = 1; k < 64; ++k) script.push_back({1, {0, 0, 0, 0}, k, k, bit, bit - 1});
  const int valid = std::min<int>(scans, int(script.size()));

  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kSide;
  c.image_height = kSide;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  c.scan_info = script.data();
  c.num_scans = valid;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(kSide);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < kSide; ++x)
      row[x] = uint8_t((x * 7 + c.next_scanline * 3) ^ (x * c.next_scanline));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> file(out, out + size);
  std::free(out);
  if (scans <= valid) return file;

  // The last scan: from the end of the one before it (its tables included) up to the end marker.
  const std::vector<size_t> scanEnds = ScanEnds(file);
  const size_t from = scanEnds[scanEnds.size() - 2], to = scanEnds.back();
  std::vector<uint8_t> last(file.begin() + long(from), file.begin() + long(to));
  std::vector<uint8_t> more(file.begin(), file.begin() + long(to));
  for (int n = valid; n < scans; ++n) more.insert(more.end(), last.begin(), last.end());
  more.insert(more.end(), file.begin() + long(to), file.end());
  return more;
}

// The script: the case's command, then the marker "end".
VtGame Game(const std::function<void(ScriptAsm&)>& command) {
  ScriptAsm a(0, "case.txt");
  a.Label("SYSTEM_START");
  command(a);
  DisplayCmdObject(a, "end").ArgText(kLsFile, ExText("")).Arg(kLsOrder, ExInt(9));
  DisplayGameIdle(a);
  VtGame game;
  game.scripts.push_back(a);
  return game;
}

std::vector<uint8_t> Bank(const std::vector<uint8_t>& colour) {
  std::vector<FrameBankWriterFrame> frames(1);
  frames[0].colour = colour;
  const uint32_t values[3] = {};
  return FrameBankWrite(frames, 0, values);
}

TEST(ImageReadScript, ProgressiveJpegWithTooManyScansIsRefusedAsDamaged) {
  struct Case {
    int scans;
    bool loads;
  };
  const Case cases[] = {{64, true}, {300, true}, {301, false}, {694, false}, {3000, false}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> jpeg = ProgressiveJpeg(c.scans);
    ASSERT_EQ(ScanEnds(jpeg).size(), size_t(c.scans));
    for (bool bank : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << c.scans << " scans, " << (bank ? "frame bank" : "image load"));
      DisplayGameRun run(
          Game([bank](ScriptAsm& a) {
            if (!bank) {
              DisplayCmdObject(a, "p")
                  .ArgText(kLsFile, ExText("scans.jpg"))
                  .Arg(kLsOrder, ExInt(1));
            } else {
              DisplayCmdObject(a, "p").ArgText(kLsFile, ExText("")).Arg(kLsOrder, ExInt(1));
              a.Cmd(107).ArgText(0, ExText("p")).ArgText(2, ExText("scans.bnk")).Arg(3, ExInt(0));
            }
          }),
          {{"scans.jpg", jpeg}, {"scans.bnk", Bank(jpeg)}});
      ASSERT_EQ(run.startup, 0);
      EXPECT_EQ(run.RunUntil("end", 5), c.loads);
      ObjectNode* p = DisplayGameRun::Find("W0/p");
      ASSERT_NE(p, nullptr);
      if (c.loads) {
        EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
        EXPECT_EQ(LayerOf(p)->width, uint32_t(kSide));
      } else {
        EXPECT_EQ(ErrorReportCount(), 1u);
        EXPECT_EQ(ErrorLastReport().code, 100210u);
        EXPECT_EQ(ErrorLastReport().fatal, 1);
        EXPECT_TRUE(QuitIsRequested());
        EXPECT_NE(LayerOf(p)->width, uint32_t(kSide));
      }
    }
  }
}

TEST(ImageReadScript, FrameBankFileThatCannotBeReadIsReportedOnce) {
  const std::vector<uint8_t> bank = Bank(ProgressiveJpeg(64));
  struct Case {
    const char* what;
    const char* name;  // the file command 107 names
    int damage;        // 0 intact, 1 a damaged pack entry without repair data, 2 the pack gone
    uint32_t code;     // 0: loads
  };
  const Case cases[] = {
      {"read from the pack", "bank.bnk", 0, 0},
      {"missing", "none.bnk", 0, 104060},
      {"damaged in its pack: the pack's error alone", "bank.bnk", 1, 104100},
      {"its pack gone since start-up", "bank.bnk", 2, 901040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackWriter w;
    PackWriterAddBytes(&w, "bank.bnk", bank.data(), bank.size(), PackMethodStored, false);
    std::vector<PackWriterEntryLayout> layout;
    std::vector<uint8_t> pack = PackWriterBuild(&w, &layout);
    if (c.damage == 1) pack[layout[0].dataOffset + 40] ^= 0x5A;
    const std::string name = c.name;
    DisplayGameRun run(
        Game([&name](ScriptAsm& a) {
          DisplayCmdObject(a, "p").ArgText(kLsFile, ExText("")).Arg(kLsOrder, ExInt(1));
          a.Cmd(107).ArgText(0, ExText("p")).ArgText(2, ExText(name)).Arg(3, ExInt(0));
        }),
        {{"data.vpf", pack}});
    ASSERT_EQ(run.startup, 0);
    ASSERT_EQ(ErrorReportCount(), 0u);
    if (c.damage == 2) std::filesystem::remove(run.dir.Join("data.vpf"));
    EXPECT_EQ(run.RunUntil("end", 5), c.code == 0);
    ObjectNode* p = DisplayGameRun::Find("W0/p");
    ASSERT_NE(p, nullptr);
    if (c.code == 0) {
      EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
      EXPECT_EQ(LayerOf(p)->width, uint32_t(kSide));
    } else {
      EXPECT_EQ(ErrorReportCount(), 1u) << "last " << ErrorLastReport().code;
      EXPECT_EQ(ErrorLastReport().code, c.code);
      EXPECT_EQ(LayerOf(p)->frameBank, nullptr);
    }
  }
}

}  // namespace
