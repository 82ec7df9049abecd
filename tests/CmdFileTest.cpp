// The text-table command (8) run by the real runner on files in the game folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/FileSource.h"
#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "platform/test/PlatformTest.h"
#include "script/CmdFile.h"
#include "script/CmdProgram.h"
#include "script/Var.h"
#include "tests/support/ScriptRunFixture.h"

namespace {

void BindAll() {
  VarModuleInit();
  CmdProgramBind();
}

ScriptAsm& Stop(ScriptAsm& a) {
  a.Label("STOP").Cmd(52);
  return a.Jump("STOP");
}

// Runs command 8 on a file holding `bytes` (split into 1001, count into 1000) and returns the
// elements written ("-" marks an untouched one) and the count.
struct CsvResult {
  std::vector<std::string> elements;
  int64_t count;
  uint32_t error;
};
CsvResult RunCsv(const std::string& bytes, int32_t arraySize = 8, const char* name = "Data/T.csv",
                 const char* asked = "data/t.CSV") {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(8).Arg(0, ExText(asked), kOpSet, kValueText).Arg(2, ExInt(1)).Arg(3, ExVar(1001));
  a.Cmd(8).Arg(0, ExText(asked), kOpSet, kValueText).Arg(1, ExInt(1)).Arg(3, ExVar(1000));
  Stop(a);
  VtGame game;
  VtVarDef count;
  count.number = 1000;
  VtVarDef texts;
  texts.number = 1001;
  texts.type = 3;
  texts.dims = {arraySize};
  texts.textValue = ExText("-");
  game.variables = {count, texts};
  game.scripts.push_back(a);
  ScriptRunFixture f(game, BindAll);
  std::string path = f.dir.path + "/" + name;
  mkdir((f.dir.path + "/Data").c_str(), 0755);
  std::ofstream(path, std::ios::binary) << bytes;
  VarSetNumber(1000, 0, -1);
  f.Frame();
  CsvResult r;
  for (int i = 0; i < arraySize; ++i) r.elements.push_back(VarStringAt(1001, i));
  while (!r.elements.empty() && r.elements.back() == "-") r.elements.pop_back();
  r.count = VarIntAt(1000, 0);
  r.error = ErrorReportCount() ? ErrorLastReport().code : 0;
  return r;
}

TEST(CmdFile, CsvTablesSplitAndCount) {
  using S = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    S want;
    int64_t count;
  } cases[] = {
      {"CRLF", "a,b\r\nc,d\r\n", {"a", "b", "c", "d"}, 5},
      {"LF", "a,b\nc\n", {"a", "b"}, 3},
      {"lone CR", "a,b\rc,d\r", {"a", "b", "c", "d"}, 5},
      {"no line end", "a,b", {"a", "b"}, 2},
      {"a line without commas", "abc\n", {}, 1},
      {"an empty line", "\n", {""}, 2},
      {"empty lines between", "a,b\n\n\nc,d\n", {"a", "b", "", "", "c", "d"}, 7},
      {"double quotes", "\"x,y\",z\n", {"\"x,y\"", "z"}, 3},
      {"single quotes", "'x,y',z\n", {"'x,y'", "z"}, 3},
      {"leading blanks", "  a ,\t b\n", {"a ", "b"}, 3},
      {"a blank after an opening quote", "\" a\",b\n", {"a\"", "b"}, 3},
      {"a comma first", ",x\n", {"", "x"}, 3},
      {"double-byte characters",
       "\x95\x5C,\x83\x5C\x82\xA0\n",
       {"\x95\x5C", "\x83\x5C\x82\xA0"},
       3},
      {"a lead byte at the end", "a,b\x82", {"a", "b\x82"}, 2},
      {"a lead byte before the line end", "a,\x82\n", {"a", "\x82"}, 3},
      {"unbalanced double quote", "\"a,b\nc,d\n", {"c", "d"}, 3},
      {"unbalanced single quote", "'a,b\nc,d\n", {}, 1},
      {"empty file", "", {""}, 1},
  };
  for (const Case& c : cases) {
    CsvResult r = RunCsv(c.bytes);
    // The split reads the file with a line end appended: after a final line end that is one more
    // line without content, an empty element.
    S want = c.want;
    if (!c.bytes.empty() && (c.bytes.back() == '\n' || c.bytes.back() == '\r')) want.push_back("");
    EXPECT_EQ(want, r.elements) << c.what;
    EXPECT_EQ(c.count, r.count) << c.what;
    EXPECT_EQ(0u, r.error) << c.what;
  }
}

TEST(CmdFile, CsvFieldsBeyondTheArrayAndMissingFiles) {
  CsvResult r = RunCsv("a,b,c,d\n", 2);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), r.elements);
  EXPECT_EQ(0u, r.error);
  r = RunCsv("a,b\n", 8, "Data/T.csv", "data/missing.csv");
  EXPECT_EQ(104060u, r.error);
  EXPECT_TRUE(r.elements.empty());
  EXPECT_EQ(-1, r.count);
  r = RunCsv("a,b\n", 8, "Data/T.csv", "../data/t.csv");  // outside the game folder
  EXPECT_EQ(104060u, r.error);
}

}  // namespace

namespace {

// Runs one script with the file commands and a 37 x 23 graphics object "pic" (alpha varies when
// hasAlpha) in a fresh game folder; files are prepared by `prepare` before the frame.
struct FileRun {
  ScriptRunFixture f;
  explicit FileRun(const ScriptAsm& a, uint8_t hasAlpha = 1, int64_t value1000 = -1)
      : f(Game(a), BindAll) {
    EXPECT_NE(nullptr, LayerTreeCreate(64, 64));
    ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/pic", false, 0);
    LayerImage* m = LayerImageAttach(n);
    m->width = 37;
    m->height = 23;
    m->hasAlpha = hasAlpha;
    m->pixels = PixelBufferAlloc(37, 23);
    for (uint32_t i = 0; i < 37 * 23; ++i) {
      m->pixels[i * 4] = static_cast<uint8_t>(i * 7);
      m->pixels[i * 4 + 1] = static_cast<uint8_t>(i * 13 + 5);
      m->pixels[i * 4 + 2] = static_cast<uint8_t>(255 - i);
      m->pixels[i * 4 + 3] = hasAlpha ? static_cast<uint8_t>(i * 3) : 0;
    }
    VarSetNumber(1000, 0, value1000);
  }
  static VtGame Game(const ScriptAsm& a) {
    VtGame game;
    VtVarDef v;
    v.number = 1000;
    v.dims = {8};
    VtVarDef t;
    t.number = 1001;
    t.type = 3;
    t.textValue = ExText("");
    game.variables = {v, t};
    game.scripts.push_back(a);
    return game;
  }
  std::string Path(const std::string& name) const { return f.dir.path + "/" + name; }
  const uint8_t* Pixels() const {
    return LayerOf(ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, "W0/pic", kObjectFindLeaf))
        ->pixels;
  }
};

std::string Slurp(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "";
  std::string all;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  pclose(p);
  return all;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The last `n` bytes of a netpbm file (its raster).
std::string Raster(const std::string& file, size_t n) {
  return file.size() >= n ? file.substr(file.size() - n) : std::string();
}

ScriptAsm SaveScript(const char* file, int format, int64_t level, bool withLevel) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(21).Arg(0, ExText(file), kOpSet, kValueText).Arg(10, ExText("pic"), kOpSet, kValueText);
  if (format >= 0) a.Arg(static_cast<uint8_t>(12 + format), ExInt(1));
  if (withLevel) a.Arg(9, ExInt64(level));
  Stop(a);
  return a;
}

TEST(CmdFile, ImagesWrittenReadBackByTheReferenceTools) {
  const size_t n = 37 * 23;
  for (uint8_t alpha : {uint8_t{1}, uint8_t{0}}) {
    // PNG by default, ".png" appended; read back by ImageMagick exactly.
    {
      FileRun r(SaveScript("shot", -1, 0, false), alpha);
      r.f.Frame();
      ASSERT_TRUE(Exists(r.Path("shot.png")));
      std::string rgba = Slurp("convert '" + r.Path("shot.png") + "' -depth 8 rgba:- 2>/dev/null");
      ASSERT_EQ(n * 4, rgba.size());
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = r.Pixels() + i * 4;
        ASSERT_EQ(p[2], static_cast<uint8_t>(rgba[i * 4])) << i;
        ASSERT_EQ(p[1], static_cast<uint8_t>(rgba[i * 4 + 1])) << i;
        ASSERT_EQ(p[0], static_cast<uint8_t>(rgba[i * 4 + 2])) << i;
        ASSERT_EQ(alpha ? p[3] : 255, static_cast<uint8_t>(rgba[i * 4 + 3])) << i;
      }
      // The object's own pixels keep their alpha.
      EXPECT_EQ(alpha ? 3 : 0, r.Pixels()[7]);
    }
    // BMP: 24-bit, read back exactly (alpha dropped).
    {
      FileRun r(SaveScript("shot.BMP", 0, 0, false), alpha);
      r.f.Frame();
      // Names are lower-cased: "shot.BMP" is written as "shot.bmp" (its extension kept).
      const std::string bmp = ReadFile(r.Path("shot.bmp"));
      ASSERT_EQ(54u + 23 * ((37 * 3 + 3) & ~3u), bmp.size());
      std::string rgb = Slurp("convert '" + r.Path("shot.bmp") + "' -depth 8 rgb:- 2>/dev/null");
      ASSERT_EQ(n * 3, rgb.size());
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = r.Pixels() + i * 4;
        ASSERT_EQ(p[2], static_cast<uint8_t>(rgb[i * 3])) << i;
        ASSERT_EQ(p[0], static_cast<uint8_t>(rgb[i * 3 + 2])) << i;
      }
    }
    // JPEG at quality 150 (taken as 100): djpeg decodes it to what it decodes from cjpeg's file
    // of the same pixels at quality 100.
    {
      FileRun r(SaveScript("shot", 2, 150, true), alpha);
      r.f.Frame();
      ASSERT_TRUE(Exists(r.Path("shot.jpg")));
      std::string ppm = "P6\n37 23\n255\n";
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) ppm += static_cast<char>(r.Pixels()[i * 4 + 2 - c]);
      std::ofstream(r.Path("in.ppm"), std::ios::binary) << ppm;
      const std::string ours =
          Raster(Slurp("djpeg -pnm '" + r.Path("shot.jpg") + "' 2>/dev/null"), n * 3);
      const std::string theirs = Raster(Slurp("cjpeg -quality 100 '" + r.Path("in.ppm") +
                                              "' 2>/dev/null | djpeg -pnm 2>/dev/null"),
                                        n * 3);
      ASSERT_EQ(n * 3, ours.size());
      ASSERT_EQ(n * 3, theirs.size());
      int worst = 0;
      for (size_t i = 0; i < n * 3; ++i)
        worst = std::max(worst,
                         std::abs(static_cast<uint8_t>(ours[i]) - static_cast<uint8_t>(theirs[i])));
      EXPECT_LE(worst, 1);
    }
    // WebP at 150 (taken as 101: lossless): dwebp gives every byte back.
    {
      FileRun r(SaveScript("shot.webp", 3, 150, true), alpha);
      r.f.Frame();
      ASSERT_TRUE(Exists(r.Path("shot.webp")));
      const std::string pam = r.Path("back.pam");
      Slurp("dwebp '" + r.Path("shot.webp") + "' -pam -o '" + pam + "' 2>/dev/null");
      const std::string raster = Raster(ReadFile(pam), n * 4);
      ASSERT_EQ(n * 4, raster.size());
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = r.Pixels() + i * 4;
        ASSERT_EQ(p[2], static_cast<uint8_t>(raster[i * 4])) << i;
        ASSERT_EQ(p[1], static_cast<uint8_t>(raster[i * 4 + 1])) << i;
        ASSERT_EQ(p[0], static_cast<uint8_t>(raster[i * 4 + 2])) << i;
        ASSERT_EQ(alpha ? p[3] : 255, static_cast<uint8_t>(raster[i * 4 + 3])) << i;
      }
    }
  }
}

TEST(CmdFile, FailedImageWritesKeepTheOldFile) {
  // A missing object: 101250, nothing written.
  {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    a.Cmd(21)
        .Arg(0, ExText("x"), kOpSet, kValueText)
        .Arg(10, ExText("nothing"), kOpSet, kValueText);
    Stop(a);
    FileRun r(a);
    r.f.Frame();
    EXPECT_EQ(101250u, ErrorLastReport().code);
    EXPECT_FALSE(Exists(r.Path("x.png")));
  }
  // An unwritable target (a folder stands at the name; a missing folder; "..") shows the box;
  // a good file of the same name elsewhere is left whole and no temporary file stays.
  for (const char* name : {"shot", "nofolder/shot", "../shot"}) {
    FileRun r(SaveScript(name, -1, 0, false));
    mkdir(r.Path("shot.png").c_str(), 0755);
    const uint64_t boxes = ErrorBoxCount();
    r.f.Frame();
    EXPECT_EQ(1u, ErrorBoxCount() - boxes) << name;
    EXPECT_EQ("File Create Error.", ErrorLastBox().text) << name;
    EXPECT_EQ("", Slurp("ls -A '" + r.f.dir.path + "' | grep -v '^shot.png$' | grep -v '^vtbin$'"));
  }
  // A write over a good file replaces it whole.
  FileRun r(SaveScript("shot.bmp", 0, 0, false));
  std::ofstream(r.Path("shot.bmp")) << "old";
  r.f.Frame();
  EXPECT_EQ(54u + 23 * ((37 * 3 + 3) & ~3u), ReadFile(r.Path("shot.bmp")).size());
}

TEST(CmdFile, FoldersCopyDeleteAndQueries) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  auto t = [](const char* s) { return ExText(s); };
  // Folders with their parents; a copy; a copy onto itself; queries.
  a.Cmd(21).Arg(2, t("Made/Deep/er"), kOpSet, kValueText).Arg(3, ExInt(1));
  a.Cmd(21)
      .Arg(0, t("data/A.txt"), kOpSet, kValueText)
      .Arg(1, t("made/deep/er/b.txt"), kOpSet, kValueText)
      .Arg(4, ExInt(1));
  a.Cmd(21)
      .Arg(0, t("DATA/a.txt"), kOpSet, kValueText)
      .Arg(1, t("data/a.txt"), kOpSet, kValueText)
      .Arg(4, ExInt(1));
  a.Cmd(22)
      .Arg(1, t("Data/A.TXT"), kOpSet, kValueText)
      .Arg(4, ExInt(1))
      .Arg(7, ExElem(1000, {ExInt(0)}));
  a.Cmd(22)
      .Arg(1, t("data/a.txt"), kOpSet, kValueText)
      .Arg(5, ExInt(1))
      .Arg(7, ExElem(1000, {ExInt(1)}));
  a.Cmd(22)
      .Arg(0, t("made/deep"), kOpSet, kValueText)
      .Arg(4, ExInt(1))
      .Arg(7, ExElem(1000, {ExInt(2)}));
  a.Cmd(22)
      .Arg(0, t("data/a.txt"), kOpSet, kValueText)
      .Arg(4, ExInt(1))
      .Arg(7, ExElem(1000, {ExInt(3)}));
  a.Cmd(22)
      .Arg(2, t("data/pic"), kOpSet, kValueText)
      .Arg(4, ExInt(1))
      .Arg(7, ExElem(1000, {ExInt(4)}));
  a.Cmd(22)
      .Arg(1, t("data/big.bin"), kOpSet, kValueText)
      .Arg(5, ExInt(1))
      .Arg(7, ExElem(1000, {ExInt(5)}));
  a.Cmd(22)
      .Arg(1, t("data/none"), kOpSet, kValueText)
      .Arg(4, ExInt(1))
      .Arg(7, ExElem(1000, {ExInt(6)}));
  // Removal of a folder that is not empty is refused; a file is deleted; an empty folder goes.
  a.Cmd(21).Arg(2, t("made/deep"), kOpSet, kValueText).Arg(5, ExInt(1));
  a.Cmd(21)
      .Arg(0, t("made/deep/er/b.txt"), kOpSet, kValueText)
      .Arg(2, t("made/deep/er"), kOpSet, kValueText)
      .Arg(5, ExInt(1));
  a.Cmd(21).Arg(0, t("../outside.txt"), kOpSet, kValueText).Arg(5, ExInt(1));
  Stop(a);
  FileRun r(a);
  mkdir(r.Path("Data").c_str(), 0755);
  std::ofstream(r.Path("Data/A.txt")) << "hello";
  std::ofstream(r.Path("Data/Pic.PNG")) << "x";
  // A sparse file past 4 GiB.
  const int64_t big = (int64_t{5} << 30) + 3;
  ASSERT_EQ(0,
            truncate((std::ofstream(r.Path("Data/big.bin")), r.Path("Data/big.bin")).c_str(), big));
  const std::string outside = r.f.dir.path + "/../outside.txt";
  std::ofstream(outside) << "keep";
  r.f.Frame();
  EXPECT_EQ(0u, ErrorReportCount() ? ErrorLastReport().code : 0u);
  EXPECT_EQ(1, VarIntAt(1000, 0));
  EXPECT_EQ(5, VarIntAt(1000, 1));
  EXPECT_EQ(1, VarIntAt(1000, 2));
  EXPECT_EQ(0, VarIntAt(1000, 3));  // a file is not a folder
  EXPECT_EQ(1, VarIntAt(1000, 4));  // found with ".png"
  EXPECT_EQ(big, VarIntAt(1000, 5));
  EXPECT_EQ(0, VarIntAt(1000, 6));
  EXPECT_EQ("hello", ReadFile(r.Path("Data/A.txt")));  // the copy onto itself kept it
  EXPECT_TRUE(Exists(r.Path("made/deep")));            // created lower-cased
  EXPECT_FALSE(Exists(r.Path("made/deep/er")));
  EXPECT_EQ("keep", ReadFile(outside));
  std::remove(outside.c_str());
}

}  // namespace

namespace {

// Names whose last character has 0x5C ('\\') as its trail byte, and one with such a character
// in the middle: every file command and query reaches the named file or folder, never its
// parent, and removes nothing that was not named.
TEST(CmdFile, NamesEndingInATrailByteOf5C) {
  struct Name {
    const char* sjis;
    const char* disk;  // the same name on disk (UTF-8)
  };
  const Name kNames[] = {
      {"\x83\x5C", "\xE3\x82\xBD"},                  // ソ
      {"\x95\x5C", "\xE8\xA1\xA8"},                  // 表
      {"\x94\x5C", "\xE8\x83\xBD"},                  // 能
      {"\x8F\x5C", "\xE5\x8D\x81"},                  // 十
      {"\x97\x5C", "\xE4\xBA\x88"},                  // 予
      {"\x90\x5C", "\xE7\x94\xB3"},                  // 申
      {"a\x95\x5C" "b", "a\xE8\xA1\xA8" "b"},        // a表b
  };
  constexpr int kPer = 8;  // answers per name
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  auto query = [&](int kind, const std::string& name, int what, int at) {
    a.Cmd(22).Arg(kind, ExText(name), kOpSet, kValueText).Arg(what, ExInt(1)).Arg(7,
        ExElem(1000, {ExInt(at)}));
  };
  auto file = [&](int keyword, const std::string& name) -> ScriptAsm& {
    return a.Cmd(21).Arg(keyword, ExText(name), kOpSet, kValueText);
  };
  const std::string kMissing = "\x95\x5C";  // 表, in no folder
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
    const std::string c = std::string("c").append(std::to_string(i)).append("/");
    const std::string s = kNames[i].sjis;
    query(0, c + s, 4, i * kPer);                    // the folder itself
    query(0, c + s + "/" + kMissing, 4, i * kPer + 1);  // a missing folder inside it
    query(1, c + "f/" + s, 5, i * kPer + 2);         // a file's size
    query(1, c + "f/" + s, 4, i * kPer + 3);         // the file through the file sources
    query(0, c + s + "/", 4, i * kPer + 4);          // with a separator after it
    file(2, c + "m/" + s).Arg(3, ExInt(1));          // make a folder
    file(2, c + "n/" + s + "/b").Arg(3, ExInt(1));   // and one below it
    file(0, c + "f/" + s).Arg(1, ExText(c + s + "/" + s), kOpSet, kValueText).Arg(4, ExInt(1));
    file(2, c + "rmx/" + kMissing).Arg(5, ExInt(1));  // remove a missing folder
    file(2, c + "e/" + s).Arg(5, ExInt(1));           // remove an empty folder
    file(0, c + "d/" + s).Arg(5, ExInt(1));           // delete a file
    query(2, c + "f/" + s, 4, i * kPer + 5);          // an image found with its extension
    file(0, c + "w/" + s).Arg(10, ExText("pic"), kOpSet, kValueText).Arg(13, ExInt(1));
  }
  Stop(a);
  VtGame game = FileRun::Game(a);
  game.variables[0].dims = {static_cast<int32_t>(std::size(kNames)) * kPer};
  ScriptRunFixture f(game, BindAll);
  ASSERT_NE(nullptr, LayerTreeCreate(64, 64));
  LayerImage* pic =
      LayerImageAttach(ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/pic", false, 0));
  pic->width = 3;
  pic->height = 2;
  pic->pixels = PixelBufferAlloc(3, 2);
  auto path = [&](int i, const std::string& rest) {
    return f.dir.path + "/c" + std::to_string(i) + "/" + rest;
  };
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
    const std::string d = kNames[i].disk;
    for (const char* folder : {"", "f", "rmx", "e", "d", "w"}) mkdir(path(i, folder).c_str(), 0755);
    std::ofstream(path(i, "f/" + d + ".png"), std::ios::binary) << "x";
    mkdir(path(i, d).c_str(), 0755);
    mkdir(path(i, "e/" + d).c_str(), 0755);
    std::ofstream(path(i, "f/" + d), std::ios::binary) << "hello";
    std::ofstream(path(i, "d/" + d), std::ios::binary) << "gone";
    std::ofstream(path(i, "d/keep"), std::ios::binary) << "keep";
  }
  f.Frame();
  EXPECT_EQ(0u, ErrorReportCount() ? ErrorLastReport().code : 0u);
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
    const std::string d = kNames[i].disk;
    SCOPED_TRACE(d);
    EXPECT_EQ(1, VarIntAt(1000, i * kPer));
    EXPECT_EQ(0, VarIntAt(1000, i * kPer + 1));
    EXPECT_EQ(5, VarIntAt(1000, i * kPer + 2));
    EXPECT_EQ(1, VarIntAt(1000, i * kPer + 3));
    EXPECT_EQ(1, VarIntAt(1000, i * kPer + 4));
    EXPECT_TRUE(Exists(path(i, "m/" + d)));
    EXPECT_TRUE(Exists(path(i, "n/" + d + "/b")));
    EXPECT_EQ("hello", ReadFile(path(i, d + "/" + d)));
    EXPECT_TRUE(Exists(path(i, "rmx")));
    EXPECT_FALSE(Exists(path(i, "e/" + d)));
    EXPECT_TRUE(Exists(path(i, "e")));
    EXPECT_FALSE(Exists(path(i, "d/" + d)));
    EXPECT_EQ("keep", ReadFile(path(i, "d/keep")));
    EXPECT_EQ(1, VarIntAt(1000, i * kPer + 5));
    EXPECT_EQ("\x89PNG", ReadFile(path(i, "w/" + d + ".png")).substr(0, 4));
  }
}

TEST(CmdFile, PreloadCachesMoveRepeatsAndDropTheOldest) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Stop(a);
  FileRun r(a);
  mkdir(r.Path("img").c_str(), 0755);
  for (int i = 0; i < 514; ++i) std::ofstream(r.Path("img/p" + std::to_string(i) + ".png")) << i;
  EXPECT_EQ(0, PreloadCacheInsert(2, "img\\p0", false));  // found with ".png"
  EXPECT_EQ(0, PreloadCacheInsert(2, "img\\p1.png", false));
  EXPECT_EQ(0, PreloadCacheInsert(2, "img\\p0.png", false));  // held: moves to the end
  ASSERT_EQ(2, PreloadCaches.counts[1]);
  EXPECT_STREQ("img\\p1.png", PreloadCaches.names[1][0]);
  EXPECT_STREQ("img\\p0.png", PreloadCaches.names[1][1]);
  EXPECT_EQ(2u, PreloadCaches.totalBytes[1]);
  EXPECT_EQ(-1, PreloadCacheInsert(2, "img\\missing", false));
  EXPECT_EQ(-1, PreloadCacheInsert(0, "img\\p2.png", false));
  EXPECT_EQ(-1, PreloadCacheInsert(5, "img\\p2.png", false));
  EXPECT_EQ(2, PreloadCaches.counts[1]);
  for (int i = 2; i < 514; ++i)
    ASSERT_EQ(0, PreloadCacheInsert(2, ("img\\p" + std::to_string(i) + ".png").c_str(), false));
  // 514 distinct names in a cache of 512: the two oldest (p1, then p0) went.
  EXPECT_EQ(512, PreloadCaches.counts[1]);
  EXPECT_STREQ("img\\p2.png", PreloadCaches.names[1][0]);
  EXPECT_STREQ("img\\p513.png", PreloadCaches.names[1][511]);
  uint64_t total = 0;
  for (int i = 0; i < 512; ++i) total += PreloadCaches.sizes[1][i];
  EXPECT_EQ(total, PreloadCaches.totalBytes[1]);
  PreloadCachesClear();
}

}  // namespace

namespace {

// The scanner never reads outside its buffer, whatever the bytes (lead bytes, quotes and line
// ends at every place); each buffer is its own allocation so that a sanitizer sees an overread.
TEST(CmdFile, CsvScannerStaysInsideAnyBytes) {
  TestEngineReset();
  uint32_t seed = 12345;
  const char alphabet[] = {',', '"', '\'', '\r', '\n', ' ', '\t', 'a', '\x82', '\xA0', '\xFC'};
  size_t fields = 0;
  for (int round = 0; round < 3000; ++round) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = (seed >> 16) % 40;
    std::unique_ptr<char[]> bytes(new char[n ? n : 1]);
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes[i] = alphabet[(seed >> 16) % sizeof alphabet];
    }
    CsvScan(bytes.get(), n, n,
            CsvSink{&fields, [](void* user, const char* text, size_t length, bool) {
                      // Every field lies inside the buffer: touch its bytes.
                      volatile char sink = 0;
                      for (size_t i = 0; i < length; ++i) sink = static_cast<char>(sink ^ text[i]);
                      ++*static_cast<size_t*>(user);
                    }});
  }
  EXPECT_GT(fields, 0u);
  TestEngineReset();
}

}  // namespace

namespace {

TEST(CmdFile, StartProgramsAndDocuments) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(21)
      .Arg(0, ExText("Run.SH"), kOpSet, kValueText)
      .Arg(8, ExText("hello  world"), kOpSet, kValueText)
      .Arg(7, ExInt(1));
  a.Cmd(21).Arg(0, ExText("doc.TXT"), kOpSet, kValueText).Arg(6, ExInt(1));
  a.Cmd(21).Arg(0, ExText("missing.sh"), kOpSet, kValueText).Arg(7, ExInt(1));
  Stop(a);
  FileRun r(a);
  std::ofstream(r.Path("run.sh")) << "#!/bin/sh\n";
  chmod(r.Path("run.sh").c_str(), 0755);
  std::ofstream(r.Path("Doc.txt")) << "text";
  PlatformTestSpawnsClear();
  r.f.Frame();
  const std::vector<PlatformTestSpawn>& spawns = PlatformTestSpawns();
  ASSERT_EQ(2u, spawns.size());
  // An executable runs with its parameters split at blanks; a document opens through xdg-open.
  EXPECT_EQ((std::vector<std::string>{r.Path("run.sh"), "hello", "world"}), spawns[0].argv);
  EXPECT_EQ((std::vector<std::string>{"xdg-open", r.Path("Doc.txt")}), spawns[1].argv);
  EXPECT_EQ(0u, ErrorReportCount());
}

}  // namespace
