// Save data: commands 84, 55 and 85 run by the real runner on save files and save areas, the
// file format read back by an independent reader, damaged files, and crash safety of the writer.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Codec.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "script/CmdProgram.h"
#include "script/SaveData.h"
#include "script/Var.h"
#include "tests/support/ScriptRunFixture.h"

namespace {

void BindAll() {
  VarModuleInit();
  CmdProgramBind();
  SaveDataModuleInstall();
}

ScriptAsm& Stop(ScriptAsm& a) {
  a.Label("STOP").Cmd(52);
  return a.Jump("STOP");
}

// ---- the game: variables of every type and shape ------------------------------------------------

struct VarShape {
  uint16_t number;
  uint8_t type;
  std::vector<int32_t> dims;
  uint8_t varClass = 1;
};
const std::vector<VarShape>& Shapes() {
  static const std::vector<VarShape> shapes = {
      {1000, 1, {}},        {1001, 1, {5}},       {1002, 1, {2, 3, 4}},
      {1003, 2, {}},        {1004, 2, {5}},       {1005, 2, {2, 3, 4}},
      {1006, 3, {}},        {1007, 3, {5}},       {1008, 3, {2, 3, 4}},
      {1010, 1, {}, 2},     {1011, 1, {3}, 2},    {1012, 3, {2}, 2},
      {1020, 1, {}},        {1021, 3, {}},
  };
  return shapes;
}

VtGame SaveGame(const ScriptAsm& a) {
  VtGame game;
  for (const VarShape& s : Shapes()) {
    VtVarDef d;
    d.number = s.number;
    d.type = s.type;
    d.dims = s.dims;
    d.varClass = s.varClass;
    if (s.type == 3) d.textValue = ExText("");
    game.variables.push_back(d);
  }
  game.scripts.push_back(a);
  return game;
}

int64_t Count(const VarShape& s) {
  int64_t n = 1;
  for (int32_t d : s.dims) n *= d;
  return n;
}

// Distinct values per variable and element; `salt` makes another set. Texts include the empty
// text and a double-byte character whose trail byte is 0x5C.
std::string TextValue(int64_t number, int64_t i, int salt) {
  if (i % 3 == 1) return "";
  std::string t("\x95\x5C");
  t.append(std::to_string(number));
  t.push_back('-');
  t.append(std::to_string(i));
  if (salt) {
    t.push_back('~');
    t.append(std::to_string(salt));
  }
  return t;
}
void FillVars(int salt) {
  for (const VarShape& s : Shapes()) {
    for (int64_t i = 0; i < Count(s); ++i) {
      if (s.type == 1) VarSetNumber(s.number, i, s.number * 100 + i * 7 - 3 + salt * 1000);
      if (s.type == 2) VarSetFloat(s.number, i, -(static_cast<double>(i) + 0.25) - salt);
      if (s.type == 3) VarSetString(s.number, i, TextValue(s.number, i, salt).c_str());
    }
  }
}
// Whether a variable holds the values of FillVars(salt).
bool VarHolds(const VarShape& s, int salt) {
  for (int64_t i = 0; i < Count(s); ++i) {
    if (s.type == 1 && VarIntAt(s.number, i) != s.number * 100 + i * 7 - 3 + salt * 1000)
      return false;
    if (s.type == 2 && VarGetDouble(s.number, i) != -(static_cast<double>(i) + 0.25) - salt)
      return false;
    if (s.type == 3 && VarStringAt(s.number, i) != TextValue(s.number, i, salt)) return false;
  }
  return true;
}
const VarShape& Shape(uint16_t number) {
  for (const VarShape& s : Shapes())
    if (s.number == number) return s;
  return Shapes()[0];
}

// The graphics object "W0/pic": 3 x 2 pixels of distinct BGRA.
void MakePicture(const char* name = "W0/pic", uint8_t base = 1) {
  if (!ObjectTrees[kObjectTreeGraphics].root) {
    ASSERT_NE(nullptr, LayerTreeCreate(64, 64));
  }
  ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, name, false, 0);
  ASSERT_NE(nullptr, n);
  LayerImage* m = LayerImageAttach(n);
  m->width = 3;
  m->height = 2;
  m->pixels = PixelBufferAlloc(3, 2);
  for (int i = 0; i < 24; ++i) m->pixels[i] = static_cast<uint8_t>(base + i * 11);
  m->x = 5;
}
// New pixels for the picture, in place.
void SetPicture(uint8_t base) {
  ObjectNode* n = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, "W0/pic", kObjectFindLeaf);
  ASSERT_NE(nullptr, n);
  for (int i = 0; i < 24; ++i) LayerOf(n)->pixels[i] = static_cast<uint8_t>(base + i * 11);
}
std::vector<uint8_t> PicturePixels(const char* name = "W0/pic") {
  ObjectNode* n = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, name, kObjectFindLeaf);
  const LayerImage* m = n ? LayerOf(n) : nullptr;
  if (!m || !m->pixels) return {};
  return std::vector<uint8_t>(m->pixels, m->pixels + 4 * m->width * m->height);
}

// ---- running scripts ---------------------------------------------------------------------------

struct SaveRun {
  ScriptRunFixture f;
  explicit SaveRun(const ScriptAsm& a) : f(SaveGame(a), BindAll) {
    ErrorReportsReset();
    MakePicture();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) f.Frame();
  }
  std::string SavePath(const std::string& name) const { return f.dir.path + "/save/" + name; }
};

uint32_t LastError() { return ErrorReportCount() ? ErrorLastReport().code : 0; }

// Keyword helpers.
ScriptAsm& Save(ScriptAsm& a) { return a.Cmd(84); }
ScriptAsm& Load(ScriptAsm& a) { return a.Cmd(55); }
VtExpr Text(const std::string& t) { return ExText(t); }
ScriptAsm& FileArg(ScriptAsm& a, const std::string& name) {
  return a.Arg(0, Text(name), kOpSet, kValueText);
}

// The saves of the round trip: whole variables 1..9 (1000..1008), three elements 10..12, the
// picture 13, the group of class 2 integers 14; then the write-out to `where` (a file name or
// an area number).
void SaveAll(ScriptAsm& a, const std::function<void(ScriptAsm&)>& where) {
  for (int k = 0; k < 9; ++k) Save(a).Arg(2, ExInt(k + 1)).Arg(3, ExTarget(1000 + k));
  Save(a).Arg(2, ExInt(10)).Arg(3, ExElem(1001, {ExInt(3)}));
  Save(a).Arg(2, ExInt(11)).Arg(3, ExElem(1004, {ExInt(2)}));
  Save(a).Arg(2, ExInt(12)).Arg(3, ExElem(1007, {ExInt(4)}));
  Save(a).Arg(2, ExInt(13)).Arg(4, Text("pic"), kOpSet, kValueText);
  Save(a).Arg(2, ExInt(14)).Arg(7, ExInt(1));
  where(Save(a));
}
void LoadAll(ScriptAsm& a, const std::function<void(ScriptAsm&)>& where) {
  for (int k = 0; k < 9; ++k) where(Load(a).Arg(2, ExInt(k + 1)).Arg(3, ExTarget(1000 + k)));
  where(Load(a).Arg(2, ExInt(10)).Arg(3, ExElem(1001, {ExInt(3)})));
  where(Load(a).Arg(2, ExInt(11)).Arg(3, ExElem(1004, {ExInt(2)})));
  where(Load(a).Arg(2, ExInt(12)).Arg(3, ExElem(1007, {ExInt(4)})));
  where(Load(a).Arg(2, ExInt(13)).Arg(4, Text("pic"), kOpSet, kValueText));
  where(Load(a).Arg(2, ExInt(14)));
}

void ExpectRoundTrip(SaveRun& r) {
  EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
  for (uint16_t n : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1010, 1011})
    EXPECT_TRUE(VarHolds(Shape(n), 0)) << n;
  EXPECT_TRUE(VarHolds(Shape(1012), 5));  // a text of class 2 is not in the integer group
  std::vector<uint8_t> want(24);
  for (int i = 0; i < 24; ++i) want[i] = static_cast<uint8_t>(1 + i * 11);
  EXPECT_EQ(want, PicturePixels());
  ObjectNode* n = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, "W0/pic", kObjectFindLeaf);
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(3u, LayerOf(n)->width);
  EXPECT_EQ(2u, LayerOf(n)->height);
  EXPECT_EQ(0, LayerOf(n)->x);  // only the size and the pixels come back
  (void)r;
}

TEST(SaveData, RoundTripsThroughFilesAndAreas) {
  struct Case {
    const char* what;
    std::function<void(ScriptAsm&)> where;
  } cases[] = {
      {"file", [](ScriptAsm& a) { FileArg(a, "Slot01"); }},
      {"area", [](ScriptAsm& a) { a.Arg(1, ExInt(499)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    SaveAll(a, c.where);
    a.Cmd(102).Arg(0, ExInt(1));
    LoadAll(a, c.where);
    Stop(a);
    SaveRun r(a);
    FillVars(0);
    r.Frames(1);
    ASSERT_EQ(0u, LastError()) << ErrorLastReport().text;
    for (uint32_t n = 1; n <= kSaveDataNumbers; ++n) EXPECT_TRUE(SaveData.buffers[n].empty());
    FillVars(5);
    SetPicture(200);
    r.Frames(3);
    ExpectRoundTrip(r);
    if (std::string(c.what) == "file") {
      const std::vector<uint8_t> bytes = FileBytes(r.SavePath("slot01.sd"));
      ASSERT_GT(bytes.size(), 4112u);
      EXPECT_EQ(0, std::memcmp(bytes.data(), "VTSD", 4));
      EXPECT_EQ(14u, bytes[8]);
    } else {
      EXPECT_GE(SaveData.areas[499].bytes.capacity(), kSaveAreaMinimum);
    }
  }
}

// ---- the independent reader --------------------------------------------------------------------

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int s = pclose(p);
  if (status) *status = s;
  return out;
}
std::string Reader() { return "/usr/bin/python3 " VANTIR_SOURCE_DIR "/tests/scripts/SaveReader.py"; }
bool ReaderAvailable() {
  int status = -1;
  Shell("/usr/bin/python3 -c 'import snappy, zlib' 2>/dev/null", &status);
  return status == 0;
}
// The reader's lines without the record offsets.
std::string ReaderLines(const std::string& path) {
  std::string out = Shell(Reader() + " lines '" + path + "'");
  std::string clean;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '@') {
      while (i < out.size() && out[i] != ' ') ++i;
      continue;
    }
    clean += out[i];
  }
  return clean;
}
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}
std::string ValuesLine(const VarShape& s, int salt, int64_t only = -1) {
  std::string line = "var " + std::to_string(s.type) + " dims=";
  if (only < 0) {
    for (size_t i = 0; i < s.dims.size(); ++i) {
      if (i) line.push_back(',');
      line.append(std::to_string(s.dims[i]));
    }
  }
  line += " values=";
  for (int64_t i = 0; i < Count(s); ++i) {
    if (only >= 0 && i != only) continue;
    if (line.back() != '=') line += ",";
    char b[64];
    if (s.type == 1) line += std::to_string(s.number * 100 + i * 7 - 3 + salt * 1000);
    if (s.type == 2) {
      std::snprintf(b, sizeof b, "%g", -(static_cast<double>(i) + 0.25) - salt);
      line += b;
    }
    if (s.type == 3) line += Hex(TextValue(s.number, i, salt));
  }
  return line;
}

TEST(SaveData, TheIndependentReaderReadsWhatTheEngineWrites) {
  if (!ReaderAvailable()) GTEST_SKIP() << "python3 with snappy is not available";
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  SaveAll(a, [](ScriptAsm& s) { FileArg(s, "reader"); });
  Stop(a);
  SaveRun r(a);
  FillVars(0);
  r.Frames(1);
  ASSERT_EQ(0u, LastError()) << ErrorLastReport().text;
  std::string want = "count 14\n";
  for (int k = 0; k < 9; ++k) want += std::to_string(k + 1) + " " + ValuesLine(Shapes()[k], 0) + "\n";
  want += "10 " + ValuesLine(Shape(1001), 0, 3) + "\n";
  want += "11 " + ValuesLine(Shape(1004), 0, 2) + "\n";
  want += "12 " + ValuesLine(Shape(1007), 0, 4) + "\n";
  std::string pixels;
  for (int i = 0; i < 24; ++i) pixels += static_cast<char>(1 + i * 11);
  want += "13 image 3x2 " + Hex(pixels) + "\n";
  want += "14 group [1010: " + ValuesLine(Shape(1010), 0) + "] [1011: " +
          ValuesLine(Shape(1011), 0) + "]\n";
  EXPECT_EQ(want, ReaderLines(r.SavePath("reader.sd")));
}

TEST(SaveData, AFileWrittenByTheReaderWithRecordsOutOfOrderLoads) {
  if (!ReaderAvailable()) GTEST_SKIP() << "python3 with snappy is not available";
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Load(a).Arg(2, ExInt(900)).Arg(3, ExTarget(1002)).Arg(0, Text("py"), kOpSet, kValueText);
  Load(a).Arg(2, ExInt(3)).Arg(3, ExTarget(1008)).Arg(0, Text("py"), kOpSet, kValueText);
  Load(a).Arg(2, ExInt(7)).Arg(4, Text("pic"), kOpSet, kValueText).Arg(0, Text("py"), kOpSet,
                                                                       kValueText);
  Load(a).Arg(2, ExInt(1)).Arg(0, Text("py"), kOpSet, kValueText);
  Stop(a);
  SaveRun r(a);
  FillVars(5);
  // Records 900, 3, 7, 1 in that order; the group holds 1011 before 1010.
  std::string ints, texts, group;
  for (int i = 0; i < 24; ++i) {
    if (i) ints.push_back(',');
    ints.append(std::to_string(1002 * 100 + i * 7 - 3));
    if (i) texts.push_back(',');
    texts.push_back('"');
    texts.append(Hex(TextValue(1008, i, 0)));
    texts.push_back('"');
  }
  const std::string spec =
      "{\"records\": ["
      "{\"dno\": 900, \"kind\": 0, \"type\": 1, \"dims\": [2, 3, 4], \"values\": [" + ints + "]},"
      "{\"dno\": 3, \"kind\": 0, \"type\": 3, \"dims\": [2, 3, 4], \"values\": [" + texts + "]},"
      "{\"dno\": 7, \"kind\": 1, \"width\": 2, \"height\": 1, \"pixels\": \"0102030405060708\"},"
      "{\"dno\": 1, \"kind\": 2, \"members\": ["
      "{\"number\": 1011, \"type\": 1, \"dims\": [3], \"values\": [101097, 101104, 101111]},"
      "{\"number\": 1010, \"type\": 1, \"dims\": [], \"values\": [100997]}]}]}";
  std::filesystem::create_directories(r.f.dir.path + "/save");
  std::ofstream(r.f.dir.Join("spec.json")) << spec;
  int status = -1;
  Shell(Reader() + " write '" + r.f.dir.Join("spec.json") + "' '" + r.SavePath("py.sd") + "'",
      &status);
  ASSERT_EQ(0, status);
  r.Frames(2);
  EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
  EXPECT_TRUE(VarHolds(Shape(1002), 0));
  EXPECT_TRUE(VarHolds(Shape(1008), 0));
  EXPECT_TRUE(VarHolds(Shape(1010), 0));
  EXPECT_TRUE(VarHolds(Shape(1011), 0));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), PicturePixels());
}

// ---- merges ------------------------------------------------------------------------------------

uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                                    static_cast<uint32_t>(b[at + 3]) << 24)
                            : 0;
}

TEST(SaveData, MergesReplaceAppendAndShrink) {
  // Frame by frame: 1. records 1 (1008, long texts) and 2 (1000); 2. record 1 again (shorter
  // texts): the file shrinks; 3. once more, shorter still; 4. records 3 and 4 appended; 5. all
  // four loaded back.
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1008));
  Save(a).Arg(2, ExInt(2)).Arg(3, ExTarget(1000));
  FileArg(Save(a), "merge");
  a.Cmd(102).Arg(0, ExInt(1));
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1008));
  FileArg(Save(a), "merge");
  a.Cmd(102).Arg(0, ExInt(1));
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1008));
  FileArg(Save(a), "merge");
  a.Cmd(102).Arg(0, ExInt(1));
  Save(a).Arg(2, ExInt(3)).Arg(3, ExTarget(1001));
  Save(a).Arg(2, ExInt(4)).Arg(3, ExTarget(1006));
  FileArg(Save(a), "merge");
  a.Cmd(102).Arg(0, ExInt(1));
  for (int k = 1; k <= 4; ++k) {
    const uint16_t v = k == 1 ? 1008 : k == 2 ? 1000 : k == 3 ? 1001 : 1006;
    FileArg(Load(a).Arg(2, ExInt(k)).Arg(3, ExTarget(v)), "MERGE.SD");
  }
  Stop(a);
  SaveRun r(a);
  FillVars(0);
  // Texts that do not compress: 300, then 100 bytes; then the short texts of FillVars.
  uint32_t seed = 12345;
  const auto noise = [&seed](size_t n) {
    std::string t;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      t.push_back(static_cast<char>('!' + (seed >> 16) % 90));
    }
    return t;
  };
  for (int i = 0; i < 24; ++i) VarSetString(1008, i, noise(300).c_str());
  r.Frames(1);
  const std::string path = r.SavePath("merge.sd");
  std::vector<size_t> sizes{FileBytes(path).size()};
  for (int step = 0; step < 2; ++step) {
    for (int i = 0; i < 24; ++i)
      VarSetString(1008, i, step == 0 ? noise(100).c_str() : TextValue(1008, i, 0).c_str());
    r.Frames(1);
    sizes.push_back(FileBytes(path).size());
  }
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GT(sizes[1], sizes[2]);
  const std::vector<uint8_t> before = FileBytes(path);
  r.Frames(1);
  const std::vector<uint8_t> after = FileBytes(path);
  ASSERT_EQ(0u, LastError()) << ErrorLastReport().text;
  // Appended records take their exact places: the old bytes stay, record 3 starts at the old
  // end, record 4 after record 3's 4 + item bytes.
  ASSERT_GT(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin() + 4112, before.end(), after.begin() + 4112));
  EXPECT_EQ(before.size(), At32(after, 12 + 4 * 3));
  const uint32_t item3 = 12 + At32(after, before.size() + 8);
  EXPECT_EQ(before.size() + 4 + item3, At32(after, 12 + 4 * 4));
  EXPECT_EQ(4u, At32(after, 8));
  FillVars(5);
  r.Frames(3);
  EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
  for (uint16_t v : {1000, 1001, 1006, 1008}) EXPECT_TRUE(VarHolds(Shape(v), 0)) << v;
}

// ---- areas -------------------------------------------------------------------------------------

TEST(SaveData, TheAreaPackGoesToAFileAndComesBack) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001));
  Save(a).Arg(2, ExInt(1023)).Arg(3, ExTarget(1000));  // 1023 goes into an area like others
  Save(a).Arg(1, ExInt(7));
  Save(a).Arg(2, ExInt(5)).Arg(3, ExTarget(1007));
  Save(a).Arg(1, ExInt(0));
  Save(a).Arg(1, ExInt(99999));
  FileArg(Save(a), "areas");
  a.Cmd(102).Arg(0, ExInt(1));
  Save(a).Arg(2, ExInt(9)).Arg(3, ExTarget(1003));
  Save(a).Arg(1, ExInt(7));  // area 7 now holds something else
  a.Cmd(102).Arg(0, ExInt(1));
  FileArg(Load(a).Arg(2, ExInt(1024)), "areas");
  Load(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001)).Arg(1, ExInt(7));
  Load(a).Arg(2, ExInt(1023)).Arg(3, ExTarget(1000)).Arg(1, ExInt(7));
  Load(a).Arg(2, ExInt(5)).Arg(3, ExTarget(1007)).Arg(1, ExInt(0));
  Stop(a);
  SaveRun r(a);
  FillVars(0);
  r.Frames(1);
  ASSERT_EQ(0u, LastError()) << ErrorLastReport().text;
  const std::vector<uint8_t> area7 = SaveData.areas[7].bytes;
  r.Frames(1);
  EXPECT_NE(area7, SaveData.areas[7].bytes);
  FillVars(5);
  r.Frames(1);
  EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
  EXPECT_EQ(area7, SaveData.areas[7].bytes);
  EXPECT_TRUE(SaveData.areas[3].bytes.empty());
  for (uint16_t v : {1000, 1001, 1007}) EXPECT_TRUE(VarHolds(Shape(v), 0)) << v;
  if (ReaderAvailable()) {
    const std::string lines = ReaderLines(r.SavePath("areas.sd"));
    EXPECT_NE(std::string::npos, lines.find("1024 areas 0,7\n")) << lines;
  }
}

// ---- errors ------------------------------------------------------------------------------------

// Runs one script after a file "good.sd" with records 1 (1002 whole), 2 (the picture), 3 (the
// group of class 2 integers) exists; answers the last error code (0: none) and the boxes shown.
struct ErrorRun {
  uint32_t error = 0;
  uint64_t boxes = 0;
  std::string boxText;
  bool unchanged = true;  // 1002, 1007 and the picture kept their values
};
ErrorRun RunError(const std::function<void(ScriptAsm&)>& body,
                  const std::function<void(SaveRun&)>& prepare) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1002));
  Save(a).Arg(2, ExInt(2)).Arg(4, Text("pic"), kOpSet, kValueText);
  Save(a).Arg(2, ExInt(3)).Arg(7, ExInt(1));
  FileArg(Save(a), "good");
  a.Cmd(102).Arg(0, ExInt(1));
  body(a);
  Stop(a);
  SaveRun r(a);
  FillVars(0);
  r.Frames(1);
  EXPECT_EQ(0u, LastError());
  FillVars(5);
  if (prepare) prepare(r);
  const std::vector<uint8_t> pixels = PicturePixels();
  const uint64_t boxes = ErrorBoxCount();
  r.Frames(3);
  ErrorRun out;
  out.error = LastError();
  out.boxes = ErrorBoxCount() - boxes;
  out.boxText = out.boxes ? ErrorLastBox().text : "";
  out.unchanged = VarHolds(Shape(1002), 5) && VarHolds(Shape(1007), 5) && PicturePixels() == pixels;
  return out;
}

TEST(SaveData, CommandErrors) {
  struct Case {
    const char* what;
    std::function<void(ScriptAsm&)> body;
    uint32_t error;
  } cases[] = {
      {"two items under one data number",
       [](ScriptAsm& a) {
         Save(a).Arg(2, ExInt(8)).Arg(3, ExTarget(1000));
         Save(a).Arg(2, ExInt(8)).Arg(3, ExTarget(1001));
       },
       102170},
      {"a name of 33 bytes", [](ScriptAsm& a) { FileArg(Save(a), std::string(33, 'n')); }, 102160},
      {"a name of 32 bytes", [](ScriptAsm& a) { FileArg(Save(a), std::string(32, 'n')); }, 0},
      {"a name with a folder", [](ScriptAsm& a) { FileArg(Save(a), "sub/x"); }, 102150},
      {"a name with a folder (load)", [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(1)), "a\\b"); },
       102150},
      {"a missing file", [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(1)), "nofile"); }, 102100},
      {"a missing record", [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(4)), "good"); }, 102110},
      {"a name with the extension in capitals",
       [](ScriptAsm& a) {
         FileArg(Load(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1002)), "GOOD.SD");
       },
       0},
      {"an image into a variable",
       [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(2)).Arg(3, ExTarget(1002)), "good"); },
       108050},
      {"a variable into an object",
       [](ScriptAsm& a) {
         FileArg(Load(a).Arg(2, ExInt(1)).Arg(4, Text("pic"), kOpSet, kValueText), "good");
       },
       108100},
      {"another type",
       [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1005)), "good"); },
       102120},
      {"another dimension count",
       [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001)), "good"); },
       108080},
      {"a whole variable into an element",
       [](ScriptAsm& a) {
         FileArg(Load(a).Arg(2, ExInt(1)).Arg(3, ExElem(1001, {ExInt(1)})), "good");
       },
       108080},
      {"a missing object (save)",
       [](ScriptAsm& a) { Save(a).Arg(2, ExInt(9)).Arg(4, Text("nope"), kOpSet, kValueText); },
       101250},
      {"a missing object (load)",
       [](ScriptAsm& a) {
         FileArg(Load(a).Arg(2, ExInt(2)).Arg(4, Text("pic"), kOpSet, kValueText).Arg(5, ExInt(3)),
                 "good");
       },
       101250},
      {"data number 0", [](ScriptAsm& a) { Save(a).Arg(2, ExInt(0)).Arg(3, ExTarget(1000)); },
       101000},
      {"data number 1025 (load)", [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(1025)), "good"); },
       101000},
      {"area 500", [](ScriptAsm& a) { Save(a).Arg(1, ExInt(500)); }, 101000},
      {"area 500 (load)", [](ScriptAsm& a) { Load(a).Arg(1, ExInt(500)).Arg(2, ExInt(1)); },
       101000},
      {"an area never written", [](ScriptAsm& a) { Load(a).Arg(1, ExInt(4)).Arg(2, ExInt(1)); },
       102110},
      {"the area pack from an area",
       [](ScriptAsm& a) {
         Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1000));
         Save(a).Arg(1, ExInt(4));
         Load(a).Arg(1, ExInt(4)).Arg(2, ExInt(1024));
       },
       102110},
      {"a text above 4096 bytes is refused when saved",
       [](ScriptAsm& a) { Save(a).Arg(2, ExInt(9)).Arg(3, ExTarget(1021)); }, 108070},
      {"a save file that is a folder",
       [](ScriptAsm& a) { FileArg(Save(a).Arg(2, ExInt(9)).Arg(3, ExTarget(1000)), "dir"); },
       102140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::function<void(SaveRun&)> prepare;
    const std::string what = c.what;
    if (what.find("4096") != std::string::npos)
      prepare = [](SaveRun&) { VarSetString(1021, 0, std::string(4097, 'x').c_str()); };
    if (what.find("is a folder") != std::string::npos)
      prepare = [](SaveRun& r) { std::filesystem::create_directories(r.SavePath("dir.sd")); };
    ErrorRun r = RunError(c.body, prepare);
    EXPECT_EQ(c.error, r.error);
    if (c.error) {
      EXPECT_TRUE(r.unchanged);
    }
  }
}

TEST(SaveData, AGroupRecordEndsTheTurn) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Save(a).Arg(2, ExInt(3)).Arg(7, ExInt(1));
  FileArg(Save(a), "g");
  a.Cmd(102).Arg(0, ExInt(1));
  FileArg(Load(a).Arg(2, ExInt(3)), "g");
  Save(a).Arg(2, ExInt(9)).Arg(3, ExTarget(1020));
  Stop(a);
  SaveRun r(a);
  FillVars(0);
  r.Frames(1);
  FillVars(5);
  r.Frames(1);
  EXPECT_TRUE(VarHolds(Shape(1010), 0));
  EXPECT_TRUE(VarHolds(Shape(1011), 0));
  EXPECT_TRUE(SaveData.buffers[9].empty());  // the next instruction waits for the next frame
  r.Frames(1);
  EXPECT_FALSE(SaveData.buffers[9].empty());
  EXPECT_EQ(0u, LastError());
}

}  // namespace
