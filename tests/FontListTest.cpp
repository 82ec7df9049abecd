// The font list, the aliases, FreeType rasterising and the CP932 table, against a fontconfig
// configuration that lists only the IPA fonts (Debian fonts-ipafont-gothic and
// fonts-ipafont-mincho, installed by the test command).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "platform/PlatformFont.h"
#include "platform/PlatformGlyph.h"
#include "tests/support/TestSupport.h"
#include "text/Text.h"

namespace {

const char kGothicDir[] = "/usr/share/fonts/opentype/ipafont-gothic";
const char kMinchoDir[] = "/usr/share/fonts/opentype/ipafont-mincho";

// Shift-JIS spellings.
const char kA[] = "\x82\xA0";                                                     // あ
const char kMaru[] = "\x81\x42";                                                  // 。
const char kMsGothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";  // ＭＳ ゴシック
const char kStdGothic[] = "\x95\x57\x8F\x80\x83\x53\x83\x56\x83\x62\x83\x4E";  // 標準ゴシック
const char kMsPGothic[] =
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";        // ＭＳ Ｐゴシック
const char kMsMincho[] = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";           // ＭＳ 明朝
const char kStdMincho[] = "\x95\x57\x8F\x80\x96\xBE\x92\xA9";              // 標準明朝
const char kMsPMincho[] = "\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9";  // ＭＳ Ｐ明朝

bool IpaFontsInstalled() {
  return access((std::string(kGothicDir) + "/ipag.ttf").c_str(), R_OK) == 0 &&
         access((std::string(kMinchoDir) + "/ipam.ttf").c_str(), R_OK) == 0;
}

class FontPinned : public ::testing::Test {
 protected:
  void SetUp() override {
    TestEngineReset();
    ASSERT_TRUE(IpaFontsInstalled())
        << "the IPA fonts are missing: install fonts-ipafont-gothic and fonts-ipafont-mincho";
    List({kGothicDir, kMinchoDir});
    ASSERT_NE(LayerTreeCreate(640, 480), nullptr);
    ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
    node = ObjectNodeCreate(root, "W0/text", false, 0);
    LayerImage* m = LayerImageAttach(node);
    m->width = 300;
    m->height = 300;
    m->pixels = PixelBufferAlloc(300, 300);
  }
  void TearDown() override {
    PlatformFontConfigFileSet(nullptr);
    TestEngineReset();
  }
  void List(std::initializer_list<std::string> dirs) {
    PlatformFontConfigFileSet(FontConfigWrite(dir, dirs).c_str());
    FontListInit();
  }
  int32_t FaceNamed(const char* name) {
    for (int32_t i = 0; i < FontGetFaceCount(); ++i)
      if (std::strcmp(FontGetFaceNameAt(i), name) == 0) return i;
    return -1;
  }
  // Ink bits of the current slot's canvas.
  static int InkBits() {
    GlyphCanvasView v = GlyphCanvasCurrent();
    int n = 0;
    for (int32_t i = 0; i < v.side * v.side / 8; ++i) n += 8 - __builtin_popcount(v.bits[i]);
    return n;
  }

  TempFolder dir;
  ObjectNode* node = nullptr;
};

TEST_F(FontPinned, ListsEveryFamilyPerScriptWithPitch) {
  // Each IPA family covers Japanese and Latin text: two entries each, Japanese first, by name.
  ASSERT_EQ(FontGetFaceCount(), 8);
  const char* names[] = {"IPAGothic", "IPAMincho", "IPAPGothic", "IPAPMincho"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(FontGetFaceNameAt(i), names[i / 2]);
    EXPECT_EQ(FontGetScriptFlag(i), i % 2);
  }
  EXPECT_EQ(FontGetFaceNameAt(8), nullptr);
  struct Pitch {
    const char* name;
    int flag;
  };
  for (const Pitch& p : {Pitch{"IPAGothic", 0}, Pitch{"IPAMincho", 0}, Pitch{"IPAPGothic", 1},
                         Pitch{"IPAPMincho", 1}}) {
    ASSERT_EQ(1, FontSetFaceIndex(FaceNamed(p.name)));
    EXPECT_EQ(FontGetPitchFlag(), p.flag) << p.name;
  }
  EXPECT_EQ(0, FontSetFaceIndex(8));
  EXPECT_EQ(0, FontSetFaceIndex(-1));
}

TEST_F(FontPinned, WindowsNamesResolveThroughTheAliases) {
  struct Case {
    const char* name;
    const char* face;
  };
  const Case cases[] = {
      {kMsGothic, "IPAGothic"},     {kStdGothic, "IPAGothic"}, {kMsPGothic, "IPAPGothic"},
      {kMsMincho, "IPAMincho"},     {kStdMincho, "IPAMincho"}, {kMsPMincho, "IPAPMincho"},
      {"IPAPMincho", "IPAPMincho"},
  };
  for (const Case& c : cases) {
    FontSetFaceIndex(7);
    ASSERT_EQ(1, FontSelectByName(c.name)) << c.face;
    EXPECT_STREQ(FontGetFaceName(), c.face);
    EXPECT_EQ(FontGetScriptFlag(FontGetFaceIndex()), 0);  // the family's first entry
  }
  // Unknown names and names that differ in case change nothing.
  FontSetFaceIndex(3);
  EXPECT_EQ(0, FontSelectByName("Arial"));
  EXPECT_EQ(0, FontSelectByName("ipagothic"));
  EXPECT_EQ(0, FontSelectByName(""));
  EXPECT_EQ(FontGetFaceIndex(), 3);
}

TEST_F(FontPinned, DefaultFaceFollowsTheSearchOrder) {
  // All IPA fonts: "ＭＳ ゴシック" comes first.
  for (int s = 0; s < 8; ++s) {
    FontSetCurrentSlot(s);
    EXPECT_STREQ(FontGetFaceName(), "IPAGothic");
  }
  FontSetCurrentSlot(0);
  // Only the proportional gothic and the mincho: "ＭＳ Ｐゴシック" comes before "ＭＳ 明朝".
  TempFolder some;
  for (const char* f : {"/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
                        "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf"}) {
    ASSERT_EQ(0, symlink(f, some.Join(std::strrchr(f, '/') + 1).c_str()));
  }
  List({some.path});
  ASSERT_EQ(FontGetFaceCount(), 4);
  EXPECT_STREQ(FontGetFaceNameAt(0), "IPAMincho");
  EXPECT_STREQ(FontGetFaceName(), "IPAPGothic");
  // Only the mincho: "ＭＳ 明朝".
  List({kMinchoDir});
  EXPECT_STREQ(FontGetFaceName(), "IPAMincho");
}

TEST_F(FontPinned, InkWidthsByPitch) {
  // A fixed-pitch face: a two-byte character is as wide as the size, a one-byte one half.
  ASSERT_EQ(1, FontSelectByName("IPAGothic"));
  for (int size : {12, 20, 48}) {
    int32_t w = 0, t = 0;
    GlyphRasterize(kA, size, size, 0, 1, &w, &t);
    EXPECT_EQ(w, size);
    EXPECT_EQ(t, size);
    EXPECT_GT(InkBits(), 0);
    GlyphRasterize("A", size, size, 0, 1, &w, &t);
    EXPECT_EQ(w, size / 2);
  }
  // A proportional face measures its ink: "。" sits in the left half of its cell.
  ASSERT_EQ(1, FontSelectByName("IPAPGothic"));
  int32_t w = 0, t = 0, wa = 0;
  GlyphRasterize(kMaru, 40, 40, 0, 1, &w, &t);
  GlyphRasterize(kA, 40, 40, 0, 1, &wa, &t);
  EXPECT_LT(w, 30);
  EXPECT_GT(w, 4);
  EXPECT_GT(wa, w);
  // The top is measured from the canvas bottom up to the first ink row: "。" lies low in its
  // cell, "あ" reaches the top (capped at the advance).
  int32_t ta = 0;
  GlyphRasterize(kMaru, 40, 40, 0, 1, &w, &t);
  GlyphRasterize(kA, 40, 40, 0, 1, &wa, &ta);
  EXPECT_LT(t, ta);
  EXPECT_EQ(ta, 40);
}

TEST_F(FontPinned, BoldHasMoreInk) {
  for (int aa = 0; aa <= 1; ++aa) {
    int32_t w = 0, t = 0;
    GlyphRasterize(kA, 32, 32, 0, aa, &w, &t);
    const int regular = InkBits();
    GlyphRasterize(kA, 32, 32, 1, aa, &w, &t);
    const int bold = InkBits();
    EXPECT_GT(bold, regular + regular / 20) << "anti-alias " << aa;
  }
}

TEST_F(FontPinned, DrawnGlyphStaysInItsCell) {
  // "あ" at 20 px, smooth, at (10, 10): ink inside the 20 x 20 cell, nothing outside it.
  GlyphDraw(kA, 0xFFFFFF, 0xFFFFFFFF, 0, 0, 20, 20, 0, 1, 0, 10, 10, 0, node);
  const uint32_t* px = reinterpret_cast<const uint32_t*>(LayerOf(node)->pixels);
  int inked = 0, outside = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 300; ++x) {
      const bool in = x >= 10 && x < 30 && y >= 10 && y < 30;
      const uint32_t a = px[y * 300 + x] >> 24;
      if (in && a > 0) ++inked;
      if (!in && px[y * 300 + x] != 0) ++outside;
    }
  }
  EXPECT_GT(inked, 40);
  EXPECT_EQ(outside, 0);
}

TEST_F(FontPinned, RefusedFontFileFallsBackToAnotherFace) {
  // A copy of the gothic is listed, then damaged: FreeType refuses it and the mincho draws.
  TempFolder copy;
  {
    std::ifstream in(std::string(kGothicDir) + "/ipag.ttf", std::ios::binary);
    std::ofstream out(copy.Join("ipag.ttf"), std::ios::binary);
    out << in.rdbuf();
  }
  List({copy.path, kMinchoDir});
  ASSERT_STREQ(FontGetFaceName(), "IPAGothic");
  { std::ofstream(copy.Join("ipag.ttf"), std::ios::binary | std::ios::trunc) << "not a font"; }
  ErrorReportsReset();
  int32_t w = 0, t = 0;
  GlyphRasterize(kA, 20, 20, 0, 1, &w, &t);
  EXPECT_GT(InkBits(), 0);
  EXPECT_EQ(ErrorReportCount(), 0u);
  EXPECT_EQ(nullptr, PlatformGlyphFontOpen(copy.Join("ipag.ttf").c_str(), 0, 20, false));
}

TEST_F(FontPinned, NoFontsDrawNothingAndReportOnce) {
  List({});
  EXPECT_EQ(FontGetFaceCount(), 0);
  EXPECT_STREQ(FontGetFaceName(), "");
  EXPECT_EQ(FontGetPitchFlag(), 255);
  EXPECT_EQ(0, FontSelectByName(kMsGothic));
  ErrorReportsReset();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(0, GlyphDraw(kA, 0xFFFFFF, 0xFFFFFF, 0, 0, 20, 20, 0, 1, 2, 10, 10, 0, node));
  EXPECT_EQ(ErrorReportCount(), 1u);
  EXPECT_EQ(ErrorLastReport().code, kErrFontCreate);
  EXPECT_EQ(ErrorLastReport().fatal, 0);
  const LayerImage* m = LayerOf(node);
  for (uint32_t i = 0; i < 300 * 300; ++i) ASSERT_EQ(reinterpret_cast<uint32_t*>(m->pixels)[i], 0u);
}

TEST_F(FontPinned, BadCharactersAndSizes) {
  // A lead byte before the end of the text is drawn alone; sizes outside 1..256 draw nothing.
  char text[4096];
  std::memset(text, 'a', sizeof text);
  text[4094] = '\x82';
  text[4095] = '\0';
  int32_t w = 0, t = 0;
  GlyphRasterize(text + 4094, 20, 20, 0, 1, &w, &t);
  EXPECT_EQ(w, 10);  // one byte on a fixed-pitch face
  for (int size : {0, -1, 257, 1 << 30}) {
    EXPECT_EQ(0, GlyphDraw(kA, 0xFFFFFF, 0xFFFFFF, 0, 0, size, 20, 0, 1, 0, 0, 0, 0, node));
  }
  EXPECT_GE(GlyphDraw(kA, 0xFFFFFF, 0xFFFFFF, 0, 0, 256, 256, 1, 1, 12, 0, 0, 0, node), 0);
}

TEST(Cp932Table, MatchesPythonForEveryDoubleByteCode) {
  TestEngineReset();
  // Python's cp932 codec is the reference mapping of code page 932.
  FILE* p = popen(
      "python3 -c \"\n"
      "for l in list(range(0x81,0xA0))+list(range(0xE0,0xFD)):\n"
      "  for t in range(0x40,0xFD):\n"
      "    if t==0x7F: continue\n"
      "    try:\n"
      "      s=bytes([l,t]).decode('cp932'); cp=ord(s) if len(s)==1 else 0\n"
      "    except UnicodeDecodeError: cp=0\n"
      "    print('%X %X'%(l*256+t,cp))\n"
      "\" 2>/dev/null",
      "r");
  ASSERT_NE(p, nullptr);
  unsigned code = 0, cp = 0;
  int checked = 0, mismatched = 0;
  std::string first;
  while (std::fscanf(p, "%X %X", &code, &cp) == 2) {
    ++checked;
    if (PlatformCp932ToCodepoint(code) != cp) {
      if (mismatched++ == 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04X: %X, Python %X", code, PlatformCp932ToCodepoint(code),
                      cp);
        first = buf;
      }
    }
  }
  pclose(p);
  if (checked == 0) GTEST_SKIP() << "python3 is not available";
  EXPECT_EQ(checked, 60 * 188);
  EXPECT_EQ(mismatched, 0) << "first: " << first;
  // One-byte codes: ASCII with the backslash, half-width katakana.
  EXPECT_EQ(PlatformCp932ToCodepoint(0x5C), 0x5Cu);
  EXPECT_EQ(PlatformCp932ToCodepoint(0xB1), 0xFF71u);
  EXPECT_EQ(PlatformCp932ToCodepoint(0x82A0), 0x3042u);
  EXPECT_EQ(PlatformCp932ToCodepoint(0x10000), 0u);
  TestEngineReset();
}

// The menus' font is opened and drawn on the main thread while the frame-loop thread opens and
// closes text faces: faces made and dropped on several threads at once, from the library's first
// use on, each drawing the same picture.
TEST(FontThreads, FacesOpenDrawAndCloseOnSeveralThreadsAtOnce) {
  const std::string file = std::string(kGothicDir) + "/ipag.ttf";
  ASSERT_EQ(access(file.c_str(), R_OK), 0) << "install fonts-ipafont-gothic";
  constexpr int kThreads = 8, kRounds = 150;
  std::atomic<int> ready{0}, failed{0}, differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      uint8_t first[32 * 32 / 8];
      for (int r = 0; r < kRounds; ++r) {
        PlatformGlyphFont* f = PlatformGlyphFontOpen(file.c_str(), 0, 24 + t % 3, r % 2 == 1);
        if (f == nullptr) {
          ++failed;
          continue;
        }
        uint8_t bits[32 * 32 / 8];
        std::memset(bits, 0xFF, sizeof bits);
        PlatformGlyphDraw(f, 0x3042, bits, 32);  // あ
        PlatformGlyphFontClose(f);
        if (r < 2) {
          if (r == 0) std::memcpy(first, bits, sizeof bits);
          continue;
        }
        // Rounds of the same boldness draw the same picture.
        if (r % 2 == 0 && std::memcmp(first, bits, sizeof bits) != 0) ++differing;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(differing.load(), 0);
}

}  // namespace
