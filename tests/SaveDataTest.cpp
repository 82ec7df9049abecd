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
#include <memory>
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
#include "tests/EngineGameRun.h"
#include "tests/support/ScriptRunFixture.h"

namespace {

// Installs the variable module, the program commands and the save data module. Each SaveRun and
// the whole-game fixture in the group-turn and large-save tests get it as the fixture's bind step,
// so commands 84 and 55 reach the save code when the scripts run.
void BindAll() {
  VarModuleInit();
  CmdProgramBind();
  SaveDataModuleInstall();
}

// Ends a script with a label that ends the turn (command 52) and then jumps back to itself. Once a
// test's instructions are done, the task idles at that point on every later frame instead of
// running off the end of its script, which the runner reports as an error.
ScriptAsm& Stop(ScriptAsm& a) {
  a.Label("STOP").Cmd(52);
  return a.Jump("STOP");
}

// ---- the game: variables of every type and shape ------------------------------------------------

struct VarShape {
  // The variable's number; every shape lies in the 1000s, and the group tests check member numbers
  // against that range.
  uint16_t number;
  // 1 integer, 2 float, 3 text, matching the setters FillVars chooses for each type.
  uint8_t type;
  // Empty for a scalar; otherwise the size of each dimension, whose product Count gives.
  std::vector<int32_t> dims;
  // The entries with class 2 (1010, 1011 and 1012) are the candidates for the group that argument
  // 7 saves. Only the integer ones end up in it, as ExpectRoundTrip shows for 1012.
  uint8_t varClass = 1;
};
const std::vector<VarShape>& Shapes() {
  static const std::vector<VarShape> shapes = {
      {1000, 1, {}},        {1001, 1, {5}},       {1002, 1, {2, 3, 4}}, {1003, 2, {}},
      {1004, 2, {5}},       {1005, 2, {2, 3, 4}}, {1006, 3, {}},        {1007, 3, {5}},
      {1008, 3, {2, 3, 4}}, {1010, 1, {}, 2},     {1011, 1, {3}, 2},    {1012, 3, {2}, 2},
      {1020, 1, {}},        {1021, 3, {}},
  };
  return shapes;
}

// Turns each shape into a variable definition of the game and adds the one script, so every test
// starts with the same fourteen variables.
VtGame SaveGame(const ScriptAsm& a) {
  VtGame game;
  for (const VarShape& s : Shapes()) {
    VtVarDef d;
    d.number = s.number;
    d.type = s.type;
    d.dims = s.dims;
    d.varClass = s.varClass;
    // Text variables get an empty text as their initial value; the other types are given none.
    if (s.type == 3) d.textValue = ExText("");
    game.variables.push_back(d);
  }
  game.scripts.push_back(a);
  return game;
}

// Element count as the product of the dimensions, 1 for a scalar: {2, 3, 4} gives 24 and {5} gives
// 5.
int64_t Count(const VarShape& s) {
  int64_t n = 1;
  for (int32_t d : s.dims) n *= d;
  return n;
}

// Distinct values per variable and element; `salt` makes another set. Texts include the empty
// text and a double-byte character whose trail byte is 0x5C.
std::string TextValue(int64_t number, int64_t i, int salt) {
  // Elements 1, 4, 7 and so on get the empty text, so every text array saves and loads zero-length
  // texts as well.
  if (i % 3 == 1) return "";
  // For example, number 1008, element 2 and salt 5 give this two-byte prefix followed by
  // "1008-2~5"; with salt 0 the "~" part is left off.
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
// Integers follow number * 100 + i * 7 - 3 + salt * 1000: element 3 of 1001 with salt 0 is 100118.
// Floats follow -(i + 0.25) - salt: element 2 with salt 5 is -7.25. The tests fill salt 0 before
// saving and salt 5 before loading, so a load that worked shows as a return to salt 0.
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
  // Rebuilds each expected value with the same formulas as FillVars and stops at the first
  // mismatch. Floats are compared exactly because both sides compute the same double.
  for (int64_t i = 0; i < Count(s); ++i) {
    if (s.type == 1 && VarIntAt(s.number, i) != s.number * 100 + i * 7 - 3 + salt * 1000)
      return false;
    if (s.type == 2 && VarGetDouble(s.number, i) != -(static_cast<double>(i) + 0.25) - salt)
      return false;
    if (s.type == 3 && VarStringAt(s.number, i) != TextValue(s.number, i, salt)) return false;
  }
  return true;
}
// Finds a shape by number and falls back to the first entry (1000) when the number is not in the
// list.
const VarShape& Shape(uint16_t number) {
  for (const VarShape& s : Shapes())
    if (s.number == number) return s;
  return Shapes()[0];
}

// The graphics object "W0/pic": 3 x 2 pixels of distinct BGRA.
void MakePicture(const char* name = "W0/pic", uint8_t base = 1) {
  // Creates the 64 x 64 layer tree only on the first call, so a later call adds its node to the
  // same tree.
  if (!ObjectTrees[kObjectTreeGraphics].root) {
    ASSERT_NE(nullptr, LayerTreeCreate(64, 64));
  }
  ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, name, false, 0);
  ASSERT_NE(nullptr, n);
  // The image gets width 3 and height 2, and its buffer holds 3 * 2 * 4 = 24 bytes.
  LayerImage* m = LayerImageAttach(n);
  m->width = 3;
  m->height = 2;
  m->pixels = PixelBufferAlloc(3, 2);
  // Byte i is base + i * 11 taken modulo 256. With base 1 this gives 1, 12, 23 and so on. With
  // base 200 it gives 200, 211, ..., 255, and then 10 at i = 6, where 266 wraps.
  for (int i = 0; i < 24; ++i) m->pixels[i] = static_cast<uint8_t>(base + i * 11);
  // The position is made 5 so that ExpectRoundTrip can show a load leaves it at 0, because only
  // the size and the pixels come back.
  m->x = 5;
}
// New pixels for the picture, in place.
void SetPicture(uint8_t base) {
  // Changes the pixel values in place and keeps the 3 x 2 size. A later load that restores the
  // saved pixels can then be told apart by its bytes alone.
  ObjectNode* n = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, "W0/pic", kObjectFindLeaf);
  ASSERT_NE(nullptr, n);
  for (int i = 0; i < 24; ++i) LayerOf(n)->pixels[i] = static_cast<uint8_t>(base + i * 11);
}
// Answers an empty vector when the node, its image or its pixel buffer is missing. Otherwise it
// copies 4 * width * height bytes, so a load that changed the size changes the length too.
std::vector<uint8_t> PicturePixels(const char* name = "W0/pic") {
  ObjectNode* n = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, name, kObjectFindLeaf);
  const LayerImage* m = n ? LayerOf(n) : nullptr;
  if (!m || !m->pixels) return {};
  return std::vector<uint8_t>(m->pixels, m->pixels + 4 * m->width * m->height);
}

// ---- running scripts ---------------------------------------------------------------------------

struct SaveRun {
  ScriptRunFixture f;
  // The error reports are cleared after the fixture has loaded the game and before the picture is
  // made, so LastError sees only what the test's frames report.
  explicit SaveRun(const ScriptAsm& a) : f(SaveGame(a), BindAll) {
    ErrorReportsReset();
    MakePicture();
  }
  // Each call runs the runner for n frames in a row.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) f.Frame();
  }
  // The default save folder inside the fixture's directory. Tests that point EngineRun.SaveFolder
  // elsewhere build their paths by hand instead.
  std::string SavePath(const std::string& name) const { return f.dir.path + "/save/" + name; }
};

// Stands for "no error" with 0 when nothing was reported since the last reset; otherwise it
// answers the code of the most recent report.
uint32_t LastError() { return ErrorReportCount() ? ErrorLastReport().code : 0; }

// Keyword helpers.
ScriptAsm& Save(ScriptAsm& a) { return a.Cmd(84); }
// Command 55 loads, while command 84 (Save) both buffers records and writes them out.
ScriptAsm& Load(ScriptAsm& a) { return a.Cmd(55); }
VtExpr Text(const std::string& t) { return ExText(t); }
// Argument 0 as a text value names the save file. Without it, a save with a data number only fills
// that number's buffer, and a save with argument 1 writes the buffers to an area instead.
ScriptAsm& FileArg(ScriptAsm& a, const std::string& name) {
  return a.Arg(0, Text(name), kOpSet, kValueText);
}

// The saves of the round trip: whole variables 1..9 (1000..1008), three elements 10..12, the
// picture 13, the group of class 2 integers 14; then the write-out to `where` (a file name or
// an area number).
void SaveAll(ScriptAsm& a, const std::function<void(ScriptAsm&)>& where) {
  // Data numbers 1..9 get the whole variables 1000..1008 through argument 3; these go into
  // buffers, not yet into any file.
  for (int k = 0; k < 9; ++k) Save(a).Arg(2, ExInt(k + 1)).Arg(3, ExTarget(1000 + k));
  // ExElem saves a single element, here element 3 of 1001, as a record with no dimensions.
  Save(a).Arg(2, ExInt(10)).Arg(3, ExElem(1001, {ExInt(3)}));
  Save(a).Arg(2, ExInt(11)).Arg(3, ExElem(1004, {ExInt(2)}));
  Save(a).Arg(2, ExInt(12)).Arg(3, ExElem(1007, {ExInt(4)}));
  // Argument 4 names a graphics object; "pic" reaches the node W0/pic that MakePicture created.
  Save(a).Arg(2, ExInt(13)).Arg(4, Text("pic"), kOpSet, kValueText);
  // Argument 7 saves the group as record 14; the loads and the reader show its members are 1010
  // and 1011, the class-2 integers.
  Save(a).Arg(2, ExInt(14)).Arg(7, ExInt(1));
  where(Save(a));
}
// Each load names its own source through `where`, while SaveAll buffers everything and writes
// once. Record 14 has no target because a group record carries the numbers of its members.
void LoadAll(ScriptAsm& a, const std::function<void(ScriptAsm&)>& where) {
  for (int k = 0; k < 9; ++k) where(Load(a).Arg(2, ExInt(k + 1)).Arg(3, ExTarget(1000 + k)));
  where(Load(a).Arg(2, ExInt(10)).Arg(3, ExElem(1001, {ExInt(3)})));
  where(Load(a).Arg(2, ExInt(11)).Arg(3, ExElem(1004, {ExInt(2)})));
  where(Load(a).Arg(2, ExInt(12)).Arg(3, ExElem(1007, {ExInt(4)})));
  where(Load(a).Arg(2, ExInt(13)).Arg(4, Text("pic"), kOpSet, kValueText));
  where(Load(a).Arg(2, ExInt(14)));
}

// After salt 5 was filled, every saved variable must be back at salt 0. Record 12 restores element
// 4 of 1007, which holds the same text for both salts because 4 % 3 == 1 makes it empty.
void ExpectRoundTrip(SaveRun& r) {
  EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
  for (uint16_t n : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1010, 1011})
    EXPECT_TRUE(VarHolds(Shape(n), 0)) << n;
  // 1012 is a text of class 2 and stays at salt 5 because the group left it out.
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

// The same script runs twice, once writing the file Slot01 and once writing area 499. Saving and
// loading must behave alike for both destinations.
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
    // A frame wait of 1 ends this turn, so the saves happen in frame 1 and the loads only in a
    // later frame, after the test has changed the values.
    a.Cmd(102).Arg(0, ExInt(1));
    LoadAll(a, c.where);
    Stop(a);
    SaveRun r(a);
    // The values saved in frame 1 are those of salt 0.
    FillVars(0);
    r.Frames(1);
    ASSERT_EQ(0u, LastError()) << ErrorLastReport().text;
    // The write-out empties every data-number buffer, whether it went to a file or to an area.
    for (uint32_t n = 1; n <= kSaveDataNumbers; ++n) EXPECT_TRUE(SaveData.buffers[n].empty());
    // Salt 5 and pixel base 200 are set before the load frames, so a load that does nothing fails
    // ExpectRoundTrip.
    FillVars(5);
    SetPicture(200);
    // Three frames are enough for the load instructions, including a group load, which ends its
    // turn.
    r.Frames(3);
    ExpectRoundTrip(r);
    // "Slot01" is stored as slot01.sd, so the written name is in lower case with ".sd" added.
    if (std::string(c.what) == "file") {
      const std::vector<uint8_t> bytes = FileBytes(r.SavePath("slot01.sd"));
      // 4112 is the header: 12 bytes plus a 4-byte directory entry for each number 0..1024, that
      // is 12 + 4 * 1025. A file this size or smaller holds no record.
      ASSERT_GT(bytes.size(), 4112u);
      EXPECT_EQ(0, std::memcmp(bytes.data(), "VTSD", 4));
      // Offset 8 holds the record count, a 32-bit little-endian value, and its low byte is 14
      // here.
      EXPECT_EQ(14u, bytes[8]);
    } else {
      // The area's buffer keeps at least kSaveAreaMinimum bytes of capacity after the write.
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
// Runs the reader script found under the source folder that the build passes as VANTIR_SOURCE_DIR.
std::string Reader() {
  return "/usr/bin/python3 " VANTIR_SOURCE_DIR "/tests/scripts/SaveReader.py";
}
// The reader needs python3 with snappy and zlib. The tests that use it skip, or leave out their
// reader check, when the import fails.
bool ReaderAvailable() {
  int status = -1;
  Shell("/usr/bin/python3 -c 'import snappy, zlib' 2>/dev/null", &status);
  return status == 0;
}
// The reader's lines without the record offsets.
std::string ReaderLines(const std::string& path) {
  // A token starting with '@' and the space after it are dropped, so "1 @4112 var" becomes "1
  // var". The record offsets change whenever record sizes change, and dropping them keeps the
  // comparison to the values alone.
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
// Two lower-case hex digits per byte, high nibble first: 0x5C becomes "5c".
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}
// Builds the line the reader prints for one variable: "var <type> dims=<sizes> values=<list>".
// With `only` set it prints no sizes and just that element, as an element record carries no
// dimensions: Shape(1001) with only 3 gives "var 1 dims= values=100118".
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
    // A comma goes before every value but the first, which is found by the line still ending in
    // '='.
    if (line.back() != '=') line += ",";
    char b[64];
    if (s.type == 1) line += std::to_string(s.number * 100 + i * 7 - 3 + salt * 1000);
    if (s.type == 2) {
      // Floats are printed with %g, as in -2.25, which presumably is how the reader prints them
      // too.
      std::snprintf(b, sizeof b, "%g", -(static_cast<double>(i) + 0.25) - salt);
      line += b;
    }
    if (s.type == 3) line += Hex(TextValue(s.number, i, salt));
  }
  return line;
}

// The engine writes reader.sd in one frame, and the independent reader must list all 14 records
// exactly as FillVars(0) made them.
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
  // The reader prints the record count first, then one line per record in data-number order.
  std::string want = "count 14\n";
  for (int k = 0; k < 9; ++k)
    want += std::to_string(k + 1) + " " + ValuesLine(Shapes()[k], 0) + "\n";
  want += "10 " + ValuesLine(Shape(1001), 0, 3) + "\n";
  want += "11 " + ValuesLine(Shape(1004), 0, 2) + "\n";
  want += "12 " + ValuesLine(Shape(1007), 0, 4) + "\n";
  std::string pixels;
  for (int i = 0; i < 24; ++i) pixels += static_cast<char>(1 + i * 11);
  // The image line gives width x height and the hex of the 24 pixel bytes, and no position.
  want += "13 image 3x2 " + Hex(pixels) + "\n";
  // The group line lists each member with its number, in the order the engine wrote them, 1010
  // first.
  want += "14 group [1010: " + ValuesLine(Shape(1010), 0) +
          "] [1011: " + ValuesLine(Shape(1011), 0) + "]\n";
  EXPECT_EQ(want, ReaderLines(r.SavePath("reader.sd")));
}

// The reader writes py.sd from a JSON description in which the records and the group members are
// out of number order. The engine must load each one by its number all the same.
TEST(SaveData, AFileWrittenByTheReaderWithRecordsOutOfOrderLoads) {
  if (!ReaderAvailable()) GTEST_SKIP() << "python3 with snappy is not available";
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  // Data number 900 holds the integers of 1002, which shows that any number up to 1024 can hold a
  // record.
  Load(a).Arg(2, ExInt(900)).Arg(3, ExTarget(1002)).Arg(0, Text("py"), kOpSet, kValueText);
  Load(a).Arg(2, ExInt(3)).Arg(3, ExTarget(1008)).Arg(0, Text("py"), kOpSet, kValueText);
  Load(a)
      .Arg(2, ExInt(7))
      .Arg(4, Text("pic"), kOpSet, kValueText)
      .Arg(0, Text("py"), kOpSet, kValueText);
  // The group record has no target; its members carry the numbers 1011 and 1010.
  Load(a).Arg(2, ExInt(1)).Arg(0, Text("py"), kOpSet, kValueText);
  Stop(a);
  SaveRun r(a);
  // Salt 5 is in place before the loads, so each successful load shows as salt-0 values.
  FillVars(5);
  // Records 900, 3, 7, 1 in that order; the group holds 1011 before 1010.
  std::string ints, texts, group;
  // Builds the 24 salt-0 integers of 1002 and the 24 hex-quoted salt-0 texts of 1008 that the
  // description needs.
  for (int i = 0; i < 24; ++i) {
    if (i) ints.push_back(',');
    ints.append(std::to_string(1002 * 100 + i * 7 - 3));
    if (i) texts.push_back(',');
    texts.push_back('"');
    texts.append(Hex(TextValue(1008, i, 0)));
    texts.push_back('"');
  }
  // The group values are the salt-0 numbers: 1011 gives 101100 + i * 7 - 3 = 101097, 101104,
  // 101111, and 1010 gives 100997. The image is 2 x 1, so loading it also changes the picture's
  // size.
  const std::string desc =
      "{\"records\": ["
      "{\"dno\": 900, \"kind\": 0, \"type\": 1, \"dims\": [2, 3, 4], \"values\": [" +
      ints +
      "]},"
      "{\"dno\": 3, \"kind\": 0, \"type\": 3, \"dims\": [2, 3, 4], \"values\": [" +
      texts +
      "]},"
      "{\"dno\": 7, \"kind\": 1, \"width\": 2, \"height\": 1, \"pixels\": \"0102030405060708\"},"
      "{\"dno\": 1, \"kind\": 2, \"members\": ["
      "{\"number\": 1011, \"type\": 1, \"dims\": [3], \"values\": [101097, 101104, 101111]},"
      "{\"number\": 1010, \"type\": 1, \"dims\": [], \"values\": [100997]}]}]}";
  // No save has been written in this run yet, so the save folder does not exist until it is
  // created here.
  std::filesystem::create_directories(r.f.dir.path + "/save");
  std::ofstream(r.f.dir.Join("desc.json")) << desc;
  int status = -1;
  // In "write" mode the reader turns desc.json into py.sd in the save folder.
  Shell(Reader() + " write '" + r.f.dir.Join("desc.json") + "' '" + r.SavePath("py.sd") + "'",
        &status);
  ASSERT_EQ(0, status);
  // Two frames are enough because the group load, which ends the turn, is the last instruction
  // before Stop.
  r.Frames(2);
  EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
  EXPECT_TRUE(VarHolds(Shape(1002), 0));
  EXPECT_TRUE(VarHolds(Shape(1008), 0));
  EXPECT_TRUE(VarHolds(Shape(1010), 0));
  EXPECT_TRUE(VarHolds(Shape(1011), 0));
  // The picture now holds the eight pixel bytes of the 2 x 1 image.
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), PicturePixels());
}

// ---- merges ------------------------------------------------------------------------------------

uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
  // Reads a 32-bit little-endian value and answers 0 when the four bytes run past the end. For
  // example, bytes 10 10 00 00 read as 4112.
  return at + 4 <= b.size() ? static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                                    static_cast<uint32_t>(b[at + 3]) << 24)
                            : 0;
}

// Frames 1 to 5 are laid out by the comment below. All three writes of record 1 merge into the
// existing merge.sd, which keeps record 2 intact.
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
  // Only record 1 is buffered now; writing it to merge.sd keeps record 2 from the existing file.
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1008));
  FileArg(Save(a), "merge");
  a.Cmd(102).Arg(0, ExInt(1));
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1008));
  FileArg(Save(a), "merge");
  a.Cmd(102).Arg(0, ExInt(1));
  // Records 3 and 4 are new to the file, so the write-out appends them.
  Save(a).Arg(2, ExInt(3)).Arg(3, ExTarget(1001));
  Save(a).Arg(2, ExInt(4)).Arg(3, ExTarget(1006));
  FileArg(Save(a), "merge");
  a.Cmd(102).Arg(0, ExInt(1));
  for (int k = 1; k <= 4; ++k) {
    const uint16_t v = k == 1 ? 1008 : k == 2 ? 1000 : k == 3 ? 1001 : 1006;
    // The name "MERGE.SD" is given in capitals with its extension and still reaches merge.sd.
    FileArg(Load(a).Arg(2, ExInt(k)).Arg(3, ExTarget(v)), "MERGE.SD");
  }
  Stop(a);
  SaveRun r(a);
  FillVars(0);
  // Texts that do not compress: 300, then 100 bytes; then the short texts of FillVars.
  uint32_t seed = 12345;
  // A linear congruential generator modulo 2^32 whose characters fall in '!'..'z', 33 plus 0..89.
  // Such texts barely compress, so a change in text length changes the record size.
  const auto noise = [&seed](size_t n) {
    std::string t;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      t.push_back(static_cast<char>('!' + (seed >> 16) % 90));
    }
    return t;
  };
  // The 300-byte texts make record 1 large in the first write.
  for (int i = 0; i < 24; ++i) VarSetString(1008, i, noise(300).c_str());
  r.Frames(1);
  const std::string path = r.SavePath("merge.sd");
  std::vector<size_t> sizes{FileBytes(path).size()};
  // Step 0 puts in 100-byte texts and step 1 the short FillVars texts, and each frame rewrites
  // record 1 only.
  for (int step = 0; step < 2; ++step) {
    for (int i = 0; i < 24; ++i)
      VarSetString(1008, i, step == 0 ? noise(100).c_str() : TextValue(1008, i, 0).c_str());
    r.Frames(1);
    sizes.push_back(FileBytes(path).size());
  }
  // The file shrinks each time record 1 does, so the old record's space is not kept.
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GT(sizes[1], sizes[2]);
  // `before` is the file after frame 3; frame 4 then appends records 3 and 4.
  const std::vector<uint8_t> before = FileBytes(path);
  r.Frames(1);
  const std::vector<uint8_t> after = FileBytes(path);
  ASSERT_EQ(0u, LastError()) << ErrorLastReport().text;
  // Appended records take their exact places: the old bytes stay, record 3 starts at the old
  // end, record 4 after record 3's 4 + item bytes.
  ASSERT_GT(after.size(), before.size());
  // Every byte past the header is unchanged, so records 1 and 2 keep their offsets.
  EXPECT_TRUE(std::equal(before.begin() + 4112, before.end(), after.begin() + 4112));
  // Entry 3 sits at 12 + 4 * 3 = 24 and points at the old end of the file.
  EXPECT_EQ(before.size(), At32(after, 12 + 4 * 3));
  // A record is a 4-byte data number and then an item. The item has a 12-byte header (kind and
  // number, stored size, raw size) and its body. The value at record + 8 is therefore the stored
  // size, and the item is 12 bytes more: a stored size of 50 gives 62, which puts record 4 at the
  // old end + 66.
  const uint32_t item3 = 12 + At32(after, before.size() + 8);
  EXPECT_EQ(before.size() + 4 + item3, At32(after, 12 + 4 * 4));
  // The record count at offset 8 is now 4.
  EXPECT_EQ(4u, At32(after, 8));
  FillVars(5);
  r.Frames(3);
  EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
  for (uint16_t v : {1000, 1001, 1006, 1008}) EXPECT_TRUE(VarHolds(Shape(v), 0)) << v;
}

// ---- areas -------------------------------------------------------------------------------------

TEST(SaveData, TheAreaPackGoesToAFileAndComesBack) {
  // Areas hold records in memory. Area number 99999 turns the written areas into one pack that a
  // file can carry as data number 1024.
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001));
  // Number 1023 is the highest data number and goes into an area like the rest.
  Save(a).Arg(2, ExInt(1023)).Arg(3, ExTarget(1000));  // 1023 goes into an area like others
  Save(a).Arg(1, ExInt(7));
  // Area 0 gets record 5; it and area 7 are the only areas written.
  Save(a).Arg(2, ExInt(5)).Arg(3, ExTarget(1007));
  Save(a).Arg(1, ExInt(0));
  // Area number 99999 puts the pack of the written areas (0 and 7) in the buffer of data number
  // 1024, and the next write-out stores it in areas.sd.
  Save(a).Arg(1, ExInt(99999));
  FileArg(Save(a), "areas");
  a.Cmd(102).Arg(0, ExInt(1));
  Save(a).Arg(2, ExInt(9)).Arg(3, ExTarget(1003));
  // Area 7 now holds record 9, which differs from what the pack saved.
  Save(a).Arg(1, ExInt(7));  // area 7 now holds something else
  a.Cmd(102).Arg(0, ExInt(1));
  // Loading record 1024 restores the areas of the pack, and the loads after it read from the
  // restored areas.
  FileArg(Load(a).Arg(2, ExInt(1024)), "areas");
  Load(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001)).Arg(1, ExInt(7));
  Load(a).Arg(2, ExInt(1023)).Arg(3, ExTarget(1000)).Arg(1, ExInt(7));
  Load(a).Arg(2, ExInt(5)).Arg(3, ExTarget(1007)).Arg(1, ExInt(0));
  Stop(a);
  SaveRun r(a);
  FillVars(0);
  r.Frames(1);
  ASSERT_EQ(0u, LastError()) << ErrorLastReport().text;
  // A copy of area 7 as frame 1 wrote it, for comparison after the pack is loaded.
  const std::vector<uint8_t> area7 = SaveData.areas[7].bytes;
  r.Frames(1);
  EXPECT_NE(area7, SaveData.areas[7].bytes);
  FillVars(5);
  r.Frames(1);
  EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
  EXPECT_EQ(area7, SaveData.areas[7].bytes);
  // Area 3 was never written and stays empty, because the pack holds only areas 0 and 7.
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
  // The last error code after the body's frames, 0 when none.
  uint32_t error = 0;
  // The number of boxes shown during the body's frames alone.
  uint64_t boxes = 0;
  std::string boxText;
  bool unchanged = true;  // 1002, 1007 and the picture kept their values
};
// Frame 1 writes good.sd with salt 0. Then salt 5 and `prepare` are applied, and three more frames
// run `body`. The result records the error, the boxes, and whether 1002, 1007 and the picture kept
// their values.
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
  // The set-up frame itself must report nothing, or every case would be misread.
  EXPECT_EQ(0u, LastError());
  FillVars(5);
  if (prepare) prepare(r);
  // The pixels are taken after `prepare`, so `unchanged` compares against the state right before
  // the body runs.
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

// Each case runs `body` after the good.sd set-up and expects one error code, with 0 meaning the
// body succeeds.
TEST(SaveData, CommandErrors) {
  struct Case {
    const char* what;
    std::function<void(ScriptAsm&)> body;
    uint32_t error;
  } cases[] = {
      {"two items under one data number",
       [](ScriptAsm& a) {
         // A second save under data number 8 before any write-out is refused with 102170.
         Save(a).Arg(2, ExInt(8)).Arg(3, ExTarget(1000));
         Save(a).Arg(2, ExInt(8)).Arg(3, ExTarget(1001));
       },
       102170},
      {"a name of 33 bytes", [](ScriptAsm& a) { FileArg(Save(a), std::string(33, 'n')); }, 102160},
      {"a name of 32 bytes", [](ScriptAsm& a) { FileArg(Save(a), std::string(32, 'n')); }, 0},
      {"a name with a folder", [](ScriptAsm& a) { FileArg(Save(a), "sub/x"); }, 102150},
      {"a name with a folder (load)",
       [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(1)), "a\\b"); }, 102150},
      {"a missing file", [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(1)), "nofile"); }, 102100},
      {"a missing record", [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(4)), "good"); }, 102110},
      {"a name with the extension in capitals",
       [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1002)), "GOOD.SD"); },
       0},
      {"an image into a variable",
       [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(2)).Arg(3, ExTarget(1002)), "good"); },
       108050},
      {"a variable into an object",
       [](ScriptAsm& a) {
         // Record 1 holds a variable, and loading it into an object is refused with 108100.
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
         // A whole 2 x 3 x 4 record cannot go into one element and is refused with 108080, the
         // same code as a dimension-count mismatch.
         FileArg(Load(a).Arg(2, ExInt(1)).Arg(3, ExElem(1001, {ExInt(1)})), "good");
       },
       108080},
      {"a missing object (save)",
       [](ScriptAsm& a) { Save(a).Arg(2, ExInt(9)).Arg(4, Text("nope"), kOpSet, kValueText); },
       101250},
      {"a missing object (load)",
       [](ScriptAsm& a) {
         // This differs from a valid image load only by argument 5 set to 3, and it ends in
         // 101250.
         FileArg(Load(a).Arg(2, ExInt(2)).Arg(4, Text("pic"), kOpSet, kValueText).Arg(5, ExInt(3)),
                 "good");
       },
       101250},
      {"data number 0", [](ScriptAsm& a) { Save(a).Arg(2, ExInt(0)).Arg(3, ExTarget(1000)); },
       101000},
      {"data number 1025 (load)",
       [](ScriptAsm& a) { FileArg(Load(a).Arg(2, ExInt(1025)), "good"); }, 101000},
      {"area 500", [](ScriptAsm& a) { Save(a).Arg(1, ExInt(500)); }, 101000},
      {"area 500 (load)", [](ScriptAsm& a) { Load(a).Arg(1, ExInt(500)).Arg(2, ExInt(1)); },
       101000},
      {"an area never written", [](ScriptAsm& a) { Load(a).Arg(1, ExInt(4)).Arg(2, ExInt(1)); },
       102110},
      {"the area pack from an area",
       [](ScriptAsm& a) {
         // Saving to area 4 buffers no area pack, so area 4 holds record 1 only.
         Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1000));
         Save(a).Arg(1, ExInt(4));
         // Data number 1024 is missing from area 4, which gives 102110.
         Load(a).Arg(1, ExInt(4)).Arg(2, ExInt(1024));
       },
       102110},
      {"a text above 4096 bytes is refused when saved",
       [](ScriptAsm& a) { Save(a).Arg(2, ExInt(9)).Arg(3, ExTarget(1021)); }, 108070},
      {"a save file that is a folder",
       [](ScriptAsm& a) { FileArg(Save(a).Arg(2, ExInt(9)).Arg(3, ExTarget(1000)), "dir"); },
       102140},
  };
  // Each case runs in a fresh SaveRun. Two cases need a set-up step, chosen by the text of the
  // case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::function<void(SaveRun&)> prepare;
    const std::string what = c.what;
    // 1021 gets a 4097-byte text before the body runs, so saving it is refused with 108070.
    if (what.find("4096") != std::string::npos)
      prepare = [](SaveRun&) { VarSetString(1021, 0, std::string(4097, 'x').c_str()); };
    // A folder named dir.sd is in the way of the file, so the write fails with 102140.
    if (what.find("is a folder") != std::string::npos)
      prepare = [](SaveRun& r) { std::filesystem::create_directories(r.SavePath("dir.sd")); };
    ErrorRun r = RunError(c.body, prepare);
    EXPECT_EQ(c.error, r.error);
    // The success cases are left out here because the GOOD.SD load does bring 1002 back to salt 0.
    if (c.error) {
      EXPECT_TRUE(r.unchanged);
    }
  }
}

// A load of a group record ends the task's turn, so the instruction after it runs only in the next
// frame.
TEST(SaveData, AGroupRecordEndsTheTurn) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  // Record 3 is the group of 1010 and 1011.
  Save(a).Arg(2, ExInt(3)).Arg(7, ExInt(1));
  FileArg(Save(a), "g");
  a.Cmd(102).Arg(0, ExInt(1));
  FileArg(Load(a).Arg(2, ExInt(3)), "g");
  // Record 9 is buffered right after the group load; an empty buffer 9 shows that this instruction
  // has not run yet.
  Save(a).Arg(2, ExInt(9)).Arg(3, ExTarget(1020));
  Stop(a);
  SaveRun r(a);
  FillVars(0);
  r.Frames(1);
  FillVars(5);
  r.Frames(1);
  // The group load itself is finished within the frame in which it ran.
  EXPECT_TRUE(VarHolds(Shape(1010), 0));
  EXPECT_TRUE(VarHolds(Shape(1011), 0));
  EXPECT_TRUE(SaveData.buffers[9].empty());  // the next instruction waits for the next frame
  r.Frames(1);
  // The save of 1020 runs in the following frame.
  EXPECT_FALSE(SaveData.buffers[9].empty());
  EXPECT_EQ(0u, LastError());
}

}  // namespace

// ---- damaged files -----------------------------------------------------------------------------

namespace {

// Writes v at `at` as four little-endian bytes; the vector must already hold at + 4 bytes.
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Appends v as four little-endian bytes.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  Set32(b, b.size() - 4, v);
}

// A raw variable body: type, dimensions, data bytes (the payload's size unless given), payload.
std::vector<uint8_t> VarRaw(uint32_t type, std::vector<uint32_t> dims,
                            const std::vector<uint8_t>& payload, int64_t dataBytes = -1) {
  // The body is laid out as type, dimension count, each dimension, data bytes, then the payload.
  // Giving dataBytes lets a case state a size that does not match the payload.
  std::vector<uint8_t> b;
  Put32(b, type);
  Put32(b, static_cast<uint32_t>(dims.size()));
  for (uint32_t d : dims) Put32(b, d);
  Put32(b,
        dataBytes < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(dataBytes));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// Writes n 64-bit little-endian integers, base, base + 1 and so on, 8 bytes each. 24 of them take
// 192 bytes, so the 184 of one case is one element short.
std::vector<uint8_t> Ints(int n, int64_t base) {
  std::vector<uint8_t> b;
  for (int i = 0; i < n; ++i) {
    const uint64_t v = static_cast<uint64_t>(base + i);
    Put32(b, static_cast<uint32_t>(v));
    Put32(b, static_cast<uint32_t>(v >> 32));
  }
  return b;
}
// Each text is a 4-byte length followed by its bytes; the empty text takes only its length.
std::vector<uint8_t> Texts(const std::vector<std::string>& texts) {
  std::vector<uint8_t> b;
  for (const std::string& t : texts) {
    Put32(b, static_cast<uint32_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}
// One item: header and body compressed as the engine does (snappy for kinds 0 and 2 members,
// zlib for images); `number` goes into the header.
std::vector<uint8_t> Item(uint8_t kind, const std::vector<uint8_t>& raw, uint16_t number = 0) {
  // Builds one item: a 12-byte header, then the compressed body.
  std::vector<uint8_t> body;
  uint32_t len;
  // Image items use zlib at level 9 into a buffer of the zlib bound; the others use snappy, sized
  // by its maximum length.
  if (kind == 1) {
    body.resize(ZlibCompressBound(static_cast<uint32_t>(raw.size())));
    len = static_cast<uint32_t>(body.size());
    ZlibCompress2(body.data(), &len, raw.data(), static_cast<uint32_t>(raw.size()), 9);
  } else {
    body.resize(SnpCompressedLength(static_cast<uint32_t>(raw.size())));
    len = static_cast<uint32_t>(body.size());
    SnpCompress(raw.data(), static_cast<uint32_t>(raw.size()), body.data(), &len);
  }
  // The buffer shrinks to the length the compressor returned, and that length becomes the stored
  // size.
  body.resize(len);
  // The header's first four bytes are the kind, a 1, and the 16-bit number with its low byte
  // first.
  std::vector<uint8_t> item{kind, 1, static_cast<uint8_t>(number),
                            static_cast<uint8_t>(number >> 8)};
  Put32(item, len);
  // The raw size is the uncompressed length of the body, which a loader needs to know the output
  // size.
  Put32(item, static_cast<uint32_t>(raw.size()));
  item.insert(item.end(), body.begin(), body.end());
  return item;
}
// A group body is its member items placed end to end without further compression. Its raw size is
// the sum of 12 + each member's raw size, and rawDelta lets a case make that sum wrong.
std::vector<uint8_t> Group(const std::vector<std::vector<uint8_t>>& members, int64_t rawDelta = 0) {
  std::vector<uint8_t> body;
  uint64_t raw = 0;
  for (const auto& m : members) {
    body.insert(body.end(), m.begin(), m.end());
    // The member's raw size sits at offset 8 of its header. group1, a scalar integer, has a raw
    // size of 4 + 4 + 4 + 8 = 20 and adds 32.
    raw += 12 + (m[8] | m[9] << 8 | m[10] << 16 | static_cast<uint32_t>(m[11]) << 24);
  }
  std::vector<uint8_t> item{2, 1, 0, 0};
  Put32(item, static_cast<uint32_t>(body.size()));
  Put32(item, static_cast<uint32_t>(raw + rawDelta));
  item.insert(item.end(), body.begin(), body.end());
  return item;
}
std::vector<uint8_t> ImageRaw(uint32_t first, uint32_t width, uint32_t height,
                              int64_t pixelBytes = -1) {
  // The layout is a first field (1600 in the valid cases, the block's size), the pixel byte count,
  // a 1600-byte block with width at 120 and height at 124, then the pixels.
  std::vector<uint8_t> b;
  Put32(b, first);
  const uint64_t n =
      pixelBytes < 0 ? uint64_t{width} * 4 * height : static_cast<uint64_t>(pixelBytes);
  Put32(b, static_cast<uint32_t>(n));
  std::vector<uint8_t> block(1600);
  Set32(block, 120, width);
  Set32(block, 124, height);
  b.insert(b.end(), block.begin(), block.end());
  // The pixel bytes run 0, 1, 2 and so on, wrapping at 256.
  for (uint64_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}
// A file image holding one record: data number n, the item.
std::vector<uint8_t> FileWith(uint32_t n, const std::vector<uint8_t>& item) {
  // Builds a 4112-byte header with the magic, version 481 at 4, a count of 1 at 8 and 1024 at 12.
  // The directory entry of n points at 4112, where the data number and the item follow; for n = 5
  // that entry is at 32.
  std::vector<uint8_t> f(4112);
  std::memcpy(f.data(), "VTSD", 4);
  Set32(f, 4, 481);
  Set32(f, 8, 1);
  Set32(f, 12, 1024);
  Set32(f, 12 + 4 * n, 4112);
  Put32(f, n);
  f.insert(f.end(), item.begin(), item.end());
  return f;
}

// kNoTarget is for records that carry their own destinations, the group and the area pack.
enum Target : uint8_t { kWhole1002, kWhole1007, kElem1004, kPicture, kNoTarget };
// The file name appears only in messages, which is why one box is expected to contain "dmg.sd".
SaveLoadTarget TargetOf(Target t) {
  SaveLoadTarget s;
  s.fileName = "dmg.sd";
  switch (t) {
    case kWhole1002: s.variable = 1002; break;
    case kWhole1007: s.variable = 1007; break;
    case kElem1004:
      s.variable = 1004;
      // Element 2 of 1004, loaded as a single element rather than the whole variable.
      s.element = 2;
      s.whole = false;
      break;
    case kPicture:
      // The node MakePicture made when the SaveRun was built.
      s.node = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, "W0/pic", kObjectFindLeaf);
      s.objectPath = "W0/pic";
      break;
    default: break;
  }
  return s;
}

// Everything a load may change, at known values.
struct Sentinel {
  // The value area 0 is given, so any load of the area pack would show.
  std::vector<uint8_t> area0;
  // Puts every destination a damaged load could reach at known values: salt 5, pixel base 200,
  // area 0 as 5000 bytes of 0xAB, and area 1 empty.
  void Set() {
    FillVars(5);
    SetPicture(200);
    SaveData.areas[0].bytes.assign(5000, 0xAB);
    SaveData.areas[1].bytes.clear();
  }
  // True only when none of those values changed; the pixels expected are 200 + i * 11, wrapping at
  // 256.
  bool Kept() const {
    bool vars = true;
    for (uint16_t n : {1002, 1007, 1004, 1010, 1011}) vars = vars && VarHolds(Shape(n), 5);
    std::vector<uint8_t> pixels(24);
    for (int i = 0; i < 24; ++i) pixels[i] = static_cast<uint8_t>(200 + i * 11);
    return vars && PicturePixels() == pixels &&
           SaveData.areas[0].bytes == std::vector<uint8_t>(5000, 0xAB) &&
           SaveData.areas[1].bytes.empty();
  }
};

// Loads from an exactly sized copy, so any read past the end is seen by AddressSanitizer.
int32_t LoadCopy(const std::vector<uint8_t>& bytes, size_t size, uint32_t n, Target t) {
  // An empty copy still allocates one byte so the pointer is valid, and the size passed stays 0.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), bytes.data(), size);
  return SaveRecordLoadBytes(copy.get(), size, false, n, TargetOf(t));
}

// The valid file of the damage tests: 1 (1002 whole), 2 (1007 whole), 3 (1004 element 2),
// 4 (the picture), 5 (the class-2 integer group), 1024 (areas 0 and 1).
std::vector<uint8_t> DamageBaseFile(SaveRun** run) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1000));
  Save(a).Arg(1, ExInt(0));
  Save(a).Arg(2, ExInt(2)).Arg(3, ExTarget(1001));
  Save(a).Arg(1, ExInt(1));
  // The pack holds areas 0 and 1 and becomes record 1024 of dmg.sd.
  Save(a).Arg(1, ExInt(99999));
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1002));
  Save(a).Arg(2, ExInt(2)).Arg(3, ExTarget(1007));
  Save(a).Arg(2, ExInt(3)).Arg(3, ExElem(1004, {ExInt(2)}));
  Save(a).Arg(2, ExInt(4)).Arg(4, Text("pic"), kOpSet, kValueText);
  Save(a).Arg(2, ExInt(5)).Arg(7, ExInt(1));
  FileArg(Save(a), "dmg");
  Stop(a);
  *run = new SaveRun(a);
  FillVars(0);
  (*run)->Frames(1);
  EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
  return FileBytes((*run)->SavePath("dmg.sd"));
}

// Every prefix of the valid file is loaded for each record. A prefix that ends before the record's
// last byte must fail with one report and change nothing.
TEST(SaveDamage, TruncatedAtEveryLength) {
  SaveRun* run = nullptr;
  const std::vector<uint8_t> file = DamageBaseFile(&run);
  std::unique_ptr<SaveRun> keep(run);
  ASSERT_GT(file.size(), 4112u);
  const std::vector<uint32_t> numbers = {1, 2, 3, 4, 5, 1024};
  const Target targets[] = {kWhole1002, kWhole1007, kElem1004, kPicture, kNoTarget, kNoTarget};
  Sentinel s;
  for (size_t k = 0; k < numbers.size(); ++k) {
    const uint32_t n = numbers[k];
    // The record's offset comes from its directory entry at 12 + 4 * n.
    const uint32_t offset = At32(file, 12 + 4 * n);
    // The record ends at offset + 16 + the stored size: the 4-byte data number, the 12-byte item
    // header and the body.
    const size_t end = offset + 16 + At32(file, offset + 8);
    for (size_t length = 0; length < file.size(); ++length) {
      // Past the header plus 64 bytes and before the record, every length cuts the record off in
      // the same way, so only every 97th one is tried.
      if (length > 4112 + 64 && length < offset && length % 97 != 0) continue;  // nothing new
      s.Set();
      const uint64_t reports = ErrorReportCount();
      const int32_t r = LoadCopy(file, length, n, targets[k]);
      // A prefix that holds the whole record must load, even though later records are cut off.
      if (length >= end) {
        EXPECT_GE(r, 0) << n << " " << length;
        continue;
      }
      ASSERT_EQ(-1, r) << n << " " << length;
      ASSERT_EQ(reports + 1, ErrorReportCount()) << n << " " << length;
      const uint32_t code = ErrorLastReport().code;
      // A short or damaged file reports 108030. Below 8 bytes the version field is incomplete, so
      // 108040 is accepted too.
      EXPECT_TRUE(code == 108030 || (length < 8 && code == 108040)) << code << " " << length;
      ASSERT_TRUE(s.Kept()) << n << " " << length;
    }
  }
}

TEST(SaveDamage, MutatedFieldsEndInTheirErrors) {
  SaveRun* run = nullptr;
  const std::vector<uint8_t> file = DamageBaseFile(&run);
  std::unique_ptr<SaveRun> keep(run);
  // The offset of record n from its directory entry.
  const auto rec = [&file](uint32_t n) { return At32(file, 12 + 4 * n); };
  // Answers a copy of the valid file with one change applied.
  const auto with = [&file](std::function<void(std::vector<uint8_t>&)> change) {
    std::vector<uint8_t> f = file;
    change(f);
    return f;
  };
  const std::string box = "box:";
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    uint32_t n;
    Target target;
    std::string want;  // an error code, or "box:" and a part of the box's text
  };
  // Valid members: group2 is 1011 with three integers from 7, and group1 is 1010 holding 9.
  const std::vector<uint8_t> group2 = Item(0, VarRaw(1, {3}, Ints(3, 7)), 1011);
  const std::vector<uint8_t> group1 = Item(0, VarRaw(1, {}, Ints(1, 9)), 1010);
  std::vector<Case> cases = {
      {"magic", with([](auto& f) { f[0] = 'X'; }), 1, kWhole1002, "108030"},
      {"version", with([](auto& f) { Set32(f, 4, 480); }), 1, kWhole1002, "108040"},
      {"record's data number", with([&](auto& f) { Set32(f, rec(1), 2); }), 1, kWhole1002, "108030"},
      {"data number above 1024", with([&](auto& f) { Set32(f, rec(1), 5000); }), 1, kWhole1002,
       "108030"},
      {"directory entry 0", with([](auto& f) { Set32(f, 12 + 4, 0); }), 1, kWhole1002, "102110"},
      {"offset inside the header", with([](auto& f) { Set32(f, 12 + 4, 100); }), 1, kWhole1002,
       "108030"},
      {"offset past the end",
       with([&](auto& f) { Set32(f, 12 + 4, static_cast<uint32_t>(f.size())); }), 1, kWhole1002,
       "108030"},
      {"offset of another record", with([&](auto& f) { Set32(f, 12 + 4, rec(2)); }), 1,
       kWhole1002, "108030"},
      {"stored size past the end", with([&](auto& f) { Set32(f, rec(1) + 8, 0xFFFFFFF0u); }), 1,
       kWhole1002, "108030"},
      {"stored size one short",
       with([&](auto& f) { Set32(f, rec(1) + 8, At32(f, rec(1) + 8) - 1); }), 1, kWhole1002,
       box + "Snp Uncompress Error."},
      {"raw size one more",
       with([&](auto& f) { Set32(f, rec(1) + 12, At32(f, rec(1) + 12) + 1); }), 1, kWhole1002,
       box + "Snp Uncompress Error."},
      {"raw size beyond any expansion", with([&](auto& f) { Set32(f, rec(1) + 12, 0xFFFFFFFFu); }),
       1, kWhole1002, "108030"},
      {"kind 3", with([&](auto& f) { f[rec(1) + 4] = 3; }), 1, kWhole1002, "108030"},
      {"kind image on a variable", with([&](auto& f) { f[rec(1) + 4] = 1; }), 1, kWhole1002,
       "108050"},
      {"kind group on a variable", with([&](auto& f) { f[rec(1) + 4] = 2; }), 1, kWhole1002,
       "900000"},
      {"image body damaged", with([&](auto& f) { f[rec(4) + 20] ^= 0x55; }), 4, kPicture,
       box + "Uncompress Error."},
      {"area pack: kind", with([&](auto& f) { f[rec(1024) + 4] = 1; }), 1024, kNoTarget, "108030"},
      {"area pack: area length beyond its bytes",
       with([&](auto& f) { Set32(f, rec(1024) + 16, 0x7FFFFFFF); }), 1024, kNoTarget, "108030"},
      {"area pack: stored size past the record",
       with([&](auto& f) { Set32(f, rec(1024) + 20, 0x7FFFFFFF); }), 1024, kNoTarget, "108030"},
      {"area pack: compressed area damaged", with([&](auto& f) { f[rec(1024) + 26] ^= 0x5A; }),
       1024, kNoTarget, box + "Load Error."},
      {"area pack: record longer than its areas",
       with([&](auto& f) {
         Set32(f, rec(1024) + 8, At32(f, rec(1024) + 8) + 1);  // the last record of the file
         // The byte makes the file as long as the larger size, so only the mismatch between the
         // record and its areas is left to report.
         f.push_back(0);
       }),
       1024, kNoTarget, "108030"},
      // Bodies.
      {"saved type 0", FileWith(1, Item(0, VarRaw(0, {2, 3, 4}, Ints(24, 0)))), 1, kWhole1002,
       "900000"},
      {"saved type 4", FileWith(1, Item(0, VarRaw(4, {2, 3, 4}, Ints(24, 0)))), 1, kWhole1002,
       "900000"},
      {"another type", FileWith(1, Item(0, VarRaw(2, {2, 3, 4}, Ints(24, 0)))), 1, kWhole1002,
       "102120"},
      {"nine dimensions", FileWith(1, Item(0, VarRaw(1, {1, 1, 1, 1, 1, 1, 1, 1, 24}, Ints(24, 0)))),
       1, kWhole1002, "900000"},
      {"dimension count", FileWith(1, Item(0, VarRaw(1, {6, 4}, Ints(24, 0)))), 1, kWhole1002,
       "108080"},
      {"dimension size", FileWith(1, Item(0, VarRaw(1, {2, 3, 5}, Ints(30, 0)))), 1, kWhole1002,
       "108090"},
      {"data bytes above 40,000,000",
       FileWith(1, Item(0, VarRaw(1, {2, 3, 4}, Ints(24, 0), 40000001))), 1, kWhole1002, "108070"},
      {"data bytes short of the data",
       FileWith(1, Item(0, VarRaw(1, {2, 3, 4}, Ints(24, 0), 184))), 1, kWhole1002, "900000"},
      {"fewer elements than the variable",
       FileWith(1, Item(0, VarRaw(1, {2, 3, 4}, Ints(23, 0)))), 1, kWhole1002, "900000"},
      {"a body shorter than its header", FileWith(1, Item(0, {1, 0, 0, 0})), 1, kWhole1002,
       "900000"},
      {"a text above 4096 bytes",
       FileWith(2, Item(0, VarRaw(3, {5}, Texts({std::string(4097, 'x'), "", "", "", ""})))), 2,
       kWhole1007, box + "dmg.sd"},
      {"a text of 4096 bytes loads",
       FileWith(2, Item(0, VarRaw(3, {5}, Texts({std::string(4096, 'x'), "", "", "", ""})))), 2,
       kWhole1007, "ok"},
      {"a text length past the data",
       [] {
         // Five one-byte texts take 5 bytes each, 25 in all, with the length of text k at 5 * k.
         std::vector<uint8_t> p = Texts({"a", "b", "c", "d", "e"});
         Set32(p, 5 * 4 + 4 - 5, 9);
         return FileWith(2, Item(0, VarRaw(3, {5}, p)));
       }(),
       2, kWhole1007, "900000"},
      {"four texts for five elements", FileWith(2, Item(0, VarRaw(3, {5}, Texts({"a", "b", "c", "d"})))),
       2, kWhole1007, "900000"},
      {"an element with dimensions", FileWith(3, Item(0, VarRaw(2, {1}, Ints(1, 0)))), 3, kElem1004,
       "108080"},
      {"group member below 1000", FileWith(5, Group({Item(0, VarRaw(1, {}, Ints(1, 0)), 999)})), 5,
       kNoTarget, "900000"},
      {"group member beyond the variables",
       FileWith(5, Group({Item(0, VarRaw(1, {}, Ints(1, 0)), 60000)})), 5, kNoTarget, "900000"},
      {"group member of kind image",
       FileWith(5, Group({Item(1, ImageRaw(1600, 1, 1), 1010)})), 5, kNoTarget, "900000"},
      {"group raw size", FileWith(5, Group({group1, group2}, 4)), 5, kNoTarget, "900000"},
      {"group second member wrong: nothing applied",
       FileWith(5, Group({group1, Item(0, VarRaw(1, {4}, Ints(4, 7)), 1011)})), 5, kNoTarget,
       "108090"},
      {"group member stored past the group",
       [&] {
         // The group is built valid, and one of its fields is then changed in place.
         std::vector<uint8_t> g = Group({group1, group2});
         // The group's 12-byte header and group1 come first, so this offset plus 4 lands on the
         // second member's stored-size field, which is made 5000.
         Set32(g, 12 + group1.size() + 4, 5000);
         return FileWith(5, g);
       }(),
       5, kNoTarget, "900000"},
      {"group loads", FileWith(5, Group({group2, group1})), 5, kNoTarget, "ok"},
      {"image without its block", FileWith(4, Item(1, ImageRaw(1599, 3, 2))), 4, kPicture, "108110"},
      {"image pixel bytes", FileWith(4, Item(1, ImageRaw(1600, 3, 2, 20))), 4, kPicture, "108110"},
      {"image wider than 8192", FileWith(4, Item(1, ImageRaw(1600, 8193, 1))), 4, kPicture,
       "100010"},
      {"image of no pixels", FileWith(4, Item(1, ImageRaw(1600, 0, 0))), 4, kPicture, "100010"},
  };
  // One sentinel serves all cases and is reset before each load.
  Sentinel s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.Set();
    // The counts before the load, so each case checks exactly one new report or box.
    const uint64_t reports = ErrorReportCount(), boxes = ErrorBoxCount();
    const int32_t r = LoadCopy(c.bytes, c.bytes.size(), c.n, c.target);
    // A valid case must load and report nothing. Its values may change, so the sentinel is not
    // checked.
    if (c.want == "ok") {
      EXPECT_GE(r, 0);
      EXPECT_EQ(reports, ErrorReportCount());
      continue;
    }
    if (c.want.empty()) {
      EXPECT_EQ(-1, r);
      EXPECT_TRUE(s.Kept());
      continue;
    }
    // Each failing case answers -1.
    EXPECT_EQ(-1, r);
    // A want starting with "box:" expects one new box whose text contains the rest; any other want
    // expects one new report with that exact code.
    if (c.want.rfind(box, 0) == 0) {
      ASSERT_EQ(boxes + 1, ErrorBoxCount());
      EXPECT_NE(std::string::npos, ErrorLastBox().text.find(c.want.substr(box.size())))
          << ErrorLastBox().text;
    } else {
      ASSERT_EQ(reports + 1, ErrorReportCount());
      EXPECT_EQ(c.want, std::to_string(ErrorLastReport().code)) << ErrorLastReport().text;
    }
    // A failed load changes nothing, not even the valid first member of a group whose second
    // member is wrong.
    EXPECT_TRUE(s.Kept());
  }
}

}  // namespace

namespace {

// The damage is done after frame 1, and frame 2 saves into the damaged file. The write-out must
// refuse to merge into it and leave its bytes and the folder as they were.
TEST(SaveDamage, ADamagedOldFileIsNeverReplaced) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint32_t error;  // 0: the bad-number box
  } cases[] = {
      {"a record of number 5000", [](auto& f) { Set32(f, At32(f, 12 + 4), 5000); }, 0},
      {"a record past the end", [](auto& f) { Set32(f, At32(f, 12 + 4) + 8, 0x7FFFFFFF); }, 108030},
      {"another magic", [](auto& f) { f[3] = 'X'; }, 108030},
      {"another version", [](auto& f) { Set32(f, 4, 482); }, 108040},
      {"a short file", [](auto& f) { f.resize(4000); }, 108030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1000));
    FileArg(Save(a), "old");
    a.Cmd(102).Arg(0, ExInt(1));
    // Record 1 replaces the existing record, so the write-out has to read the old file to merge
    // into it.
    Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001));  // replaces record 1
    FileArg(Save(a), "old");
    Stop(a);
    SaveRun r(a);
    FillVars(0);
    r.Frames(1);
    // The damage goes straight to disk between the two frames.
    std::vector<uint8_t> f = FileBytes(r.SavePath("old.sd"));
    c.damage(f);
    std::ofstream(r.SavePath("old.sd"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    const uint64_t boxes = ErrorBoxCount();
    r.Frames(1);
    // A record numbered 5000 shows a box whose text starts with "( DNO = 5000 )" instead of
    // reporting a code.
    if (c.error) {
      EXPECT_EQ(c.error, LastError());
    } else {
      ASSERT_EQ(boxes + 1, ErrorBoxCount());
      EXPECT_EQ(0, ErrorLastBox().text.rfind("( DNO = 5000 )", 0)) << ErrorLastBox().text;
    }
    // The damaged bytes stay exactly as written.
    EXPECT_EQ(f, FileBytes(r.SavePath("old.sd")));
    // Nothing was left beside it either.
    size_t entries = 0;
    // No temporary file was left in the save folder by the refused write.
    for (const auto& e : std::filesystem::directory_iterator(r.f.dir.Join("save")))
      entries += e.exists();
    EXPECT_EQ(1u, entries);
  }
}

}  // namespace

// ---- the whole engine
// ----------------------------------------------------------------------------

namespace {

// The full engine start-up binds commands 84 and 55 and installs the step that frees the buffers
// at shutdown.
TEST(SaveData, TheWholeEngineBindsTheCommandsAndFreesBuffersAtShutdown) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001));
  FileArg(Save(a), "engine");
  Save(a).Arg(2, ExInt(2)).Arg(3, ExTarget(1001));  // stays buffered until shutdown
  GameIdle(a);
  // The whole engine runs the game, not just the runner fixture.
  EngineGameRun run(SaveGame(a));
  ASSERT_TRUE(run.Started());
  // Start-up put SaveBuffersFreeAll in the table's slot for the shutdown step.
  EXPECT_EQ(StartupStepTable.saveBuffersFree, &SaveBuffersFreeAll);
  run.Frames(2);
  EXPECT_EQ(0u, run.Error());
  EXPECT_GT(FileBytes(run.dir.Join("save/engine.sd")).size(), 4112u);
  // Record 2 was buffered after the write-out and is still there.
  EXPECT_FALSE(SaveData.buffers[2].empty());
  // Calling the shutdown step directly empties that buffer.
  StartupStepTable.saveBuffersFree();
  EXPECT_TRUE(SaveData.buffers[2].empty());
}

}  // namespace

namespace {

// The save folder lies three levels below the game folder, none of which exist yet. The write
// creates all of them, and the load finds the file again.
TEST(SaveData, SaveFoldersAreCreatedWithEveryFolderOnTheirWay) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001));
  FileArg(Save(a), "deep");
  a.Cmd(102).Arg(0, ExInt(1));
  FileArg(Load(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001)), "deep");
  Stop(a);
  SaveRun r(a);
  // An absolute folder three levels below the game folder, one of them named in Shift-JIS
  // ("文書"), as the documents-folder modes make them.
  EngineRun.SaveFolder = r.f.dir.path + "/My Games/\x95\xb6\x8f\x91/save/";
  FillVars(0);
  r.Frames(1);
  EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
  // The folder on disk has the UTF-8 form of the name, so the Shift-JIS path is converted before
  // it is used.
  EXPECT_GT(FileBytes(r.f.dir.path + "/My Games/\xE6\x96\x87\xE6\x9B\xB8/save/deep.sd").size(),
            4112u);
  // Salt 5 is in place, so the load of the next frame shows by returning to salt 0.
  FillVars(5);
  r.Frames(1);
  EXPECT_EQ(0u, LastError());
  EXPECT_TRUE(VarHolds(Shape(1001), 0));
}

}  // namespace

namespace {

// Data numbers 1 and 1023 both go into area 9. The area pack, buffered as 1024, stays out of the
// area, and the write-out empties every buffer.
TEST(SaveData, AnAreaTakesNumbers1To1023AndDropsTheAreaPack) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  // No area has been written yet, so the pack buffered here holds no areas.
  Save(a).Arg(1, ExInt(99999));
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1000));
  Save(a).Arg(2, ExInt(1023)).Arg(3, ExTarget(1001));
  Save(a).Arg(1, ExInt(9));
  Stop(a);
  SaveRun r(a);
  FillVars(0);
  r.Frames(1);
  EXPECT_EQ(0u, LastError());
  const std::vector<uint8_t>& area = SaveData.areas[9].bytes;
  ASSERT_GT(area.size(), 4112u);
  // The area image has the file's layout, with a record count of 2.
  EXPECT_EQ(2u, At32(area, 8));
  // Record 1 follows the 4112-byte header directly.
  EXPECT_EQ(4112u, At32(area, 12 + 4 * 1));
  EXPECT_NE(0u, At32(area, 12 + 4 * 1023));
  // Entry 1024 is 0, so the pack was not stored in the area.
  EXPECT_EQ(0u, At32(area, 12 + 4 * 1024));
  for (uint32_t n = 1; n <= kSaveDataNumbers; ++n) EXPECT_TRUE(SaveData.buffers[n].empty()) << n;
}

}  // namespace

namespace {

// 4,000,000 integers and a 1920 x 1080 image are written to one file, then loaded back over
// cleared values.
TEST(SaveData, AGameSizedSaveRoundTrips) {
  // A 4,000,000-element array and a 1920 x 1080 object in one file, loaded back.
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1030));
  Save(a).Arg(2, ExInt(2)).Arg(4, Text("big"), kOpSet, kValueText);
  FileArg(Save(a), "big");
  a.Cmd(102).Arg(0, ExInt(1));
  FileArg(Load(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1030)), "big");
  FileArg(Load(a).Arg(2, ExInt(2)).Arg(4, Text("big"), kOpSet, kValueText), "big");
  Stop(a);
  VtGame game = SaveGame(a);
  // Variable 1030 is added beside the usual shapes, 4,000,000 integers of 8 bytes each.
  game.variables.push_back(GameVar(1030, 1, {4000000}));
  ScriptRunFixture f(game, BindAll);
  // No SaveRun is used, so the test makes its own layer tree and the object W0/big.
  ASSERT_NE(nullptr, LayerTreeCreate(64, 64));
  ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/big", false, 0);
  LayerImage* m = LayerImageAttach(n);
  m->width = 1920;
  m->height = 1080;
  m->pixels = PixelBufferAlloc(1920, 1080);
  const size_t bytes = size_t{1920} * 4 * 1080;
  uint32_t seed = 99;
  // Byte i is i / 4096 plus the top two bits of a linear congruential generator, taken modulo 256,
  // which gives 8,294,400 bytes in all.
  for (size_t i = 0; i < bytes; ++i) {
    seed = seed * 1103515245u + 12345u;
    m->pixels[i] = static_cast<uint8_t>(i / 4096 + (seed >> 30));
  }
  const std::vector<uint8_t> pixels(m->pixels, m->pixels + bytes);
  VarRecord* v = VarRecordFind(1030);
  // The product is computed in 64 bits, so each value lies in -500000..500002.
  for (int64_t i = 0; i < 4000000; ++i) v->ints[i] = i * 2654435761 % 1000003 - 500000;
  ErrorReportsReset();
  f.Frame();
  ASSERT_EQ(0u, LastError()) << ErrorLastReport().text;
  // Everything is cleared before the load frame, so only the load can bring the values back.
  for (int64_t i = 0; i < 4000000; ++i) v->ints[i] = -1;
  std::memset(m->pixels, 0, bytes);
  f.Frame();
  ASSERT_EQ(0u, LastError()) << ErrorLastReport().text;
  bool same = true;
  // Every element is checked, and the loop stops at the first mismatch.
  for (int64_t i = 0; i < 4000000 && same; ++i)
    same = v->ints[i] == i * 2654435761 % 1000003 - 500000;
  EXPECT_TRUE(same);
  ObjectNode* back =
      ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, "W0/big", kObjectFindLeaf);
  ASSERT_NE(nullptr, back);
  const LayerImage* b = LayerOf(back);
  // The image comes back at its full size.
  ASSERT_EQ(1920u, b->width);
  ASSERT_EQ(1080u, b->height);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), b->pixels));
}

}  // namespace

namespace {

// Save folders whose last character has 0x5C ('\') as its trail byte, given with and without a
// separator after it, and one with such a character in the middle: the save goes into that
// folder, not its parent, and loads back.
TEST(SaveData, SaveFoldersEndingInATrailByteOf5C) {
  // Each entry pairs a Shift-JIS folder name with the UTF-8 name of the same folder on disk.
  struct Folder {
    const char* sjis;
    const char* disk;  // the same folder on disk (UTF-8)
  };
  const Folder kFolders[] = {
      {"\x83\x5C", "\xE3\x82\xBD"},                  // ソ
      {"\x95\x5C/", "\xE8\xA1\xA8"},                 // 表
      {"\x94\x5C\\", "\xE8\x83\xBD"},                // 能
      {"\x8F\x5C", "\xE5\x8D\x81"},                  // 十
      {"\x97\x5C//", "\xE4\xBA\x88"},                // 予
      {"\x90\x5C", "\xE7\x94\xB3"},                  // 申
      {"a\x95\x5C" "b/\x83\x5C", "a\xE8\xA1\xA8" "b/\xE3\x82\xBD"},  // a表b/ソ
  };
  // Each folder gets a fresh run that saves record 1 and loads it back.
  for (const Folder& folder : kFolders) {
    SCOPED_TRACE(folder.disk);
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    Save(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001));
    FileArg(Save(a), "deep");
    a.Cmd(102).Arg(0, ExInt(1));
    FileArg(Load(a).Arg(2, ExInt(1)).Arg(3, ExTarget(1001)), "deep");
    Stop(a);
    SaveRun r(a);
    // The folder name follows "/x/" as it is, with any separators it ends in.
    EngineRun.SaveFolder = r.f.dir.path + "/x/" + folder.sjis;
    FillVars(0);
    r.Frames(1);
    EXPECT_EQ(0u, LastError()) << (ErrorReportCount() ? ErrorLastReport().text : "");
    // The file lies inside the folder itself, found by its UTF-8 name.
    EXPECT_GT(FileBytes(r.f.dir.path + "/x/" + folder.disk + "/deep.sd").size(), 4112u);
    // Nothing was written into the parent folder /x.
    EXPECT_TRUE(FileBytes(r.f.dir.path + "/x/deep.sd").empty());
    FillVars(5);
    r.Frames(1);
    EXPECT_EQ(0u, LastError());
    // The load returned 1001 to its salt-0 values from the same folder.
    EXPECT_TRUE(VarHolds(Shape(1001), 0));
  }
}

}  // namespace
