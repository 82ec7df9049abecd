// The text and array command (100) and the variable information command (101) run by the real
// runner; the width and case tables checked against Python's cp932 codec.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "script/CmdGeneral.h"
#include "tests/support/VarFlowFixture.h"

namespace {

// Appends a loop that runs command 52 and jumps back to itself, so every script ends there rather
// than running past its last command; returns the same assembler so calls can chain.
ScriptAsm& Stop(ScriptAsm& a) {
  a.Label("STOP").Cmd(52);
  return a.Jump("STOP");
}

// Starts a script in file 0 with only the SYSTEM_START label, so each test's commands follow right
// after it.
ScriptAsm Main() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  return a;
}

// The comma expression calls CmdGeneralBind() before the base runner is built and then passes just
// the game on.
struct StrRun : VarFlowRun {
  explicit StrRun(const VtGame& game) : VarFlowRun((CmdGeneralBind(), game)) {}
};

// Two lower-case digits per byte, high nibble first; for example, byte 0xB6 gives "b6". Reading
// each byte as unsigned char keeps bytes above 0x7F from shifting to a negative index.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Turns pairs of hex digits back into bytes; the i + 1 < size bound drops an odd trailing digit,
// and an empty text gives an empty result.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// For every printable single byte and every double-byte character of code page 932: the
// character, its full-width form, its half-width form, its upper and its lower case, as
// Python's codec sees them (JIS X 0201 katakana through NFKC, the voiced marks to the separate
// marks).
constexpr const char kTablesScript[] = R"PY(
import unicodedata
marks={0xde:'\u309b',0xdf:'\u309c'}
def full_single(c):
    if 0x20<=c<=0x7e:
        u='\u3000' if c==0x20 else chr(0xff00+c-0x20)
    elif 0xa1<=c<=0xdf:
        u=marks.get(c, unicodedata.normalize('NFKC',bytes([c]).decode('cp932')))
    else: return bytes([c])
    return u.encode('cp932')
half_of={}
for c in list(range(0x20,0x7f))+list(range(0xa1,0xe0)):
    half_of[full_single(c).decode('cp932')]=bytes([c])
def case(b,f):
    u=b.decode('cp932'); r=f(u)
    if len(r)!=1 or r==u: return b
    try: return r.encode('cp932')
    except Exception: return b
for c in list(range(0x20,0x7f))+list(range(0xa1,0xe0)):
    b=bytes([c])
    print(' '.join(x.hex() for x in (b,full_single(c),b,case(b,str.upper),case(b,str.lower))))
for lead in list(range(0x81,0xa0))+list(range(0xe0,0xfd)):
    for t in range(0x40,0xfd):
        if t==0x7f: continue
        b=bytes([lead,t])
        try: u=b.decode('cp932')
        except Exception: continue
        print(' '.join(x.hex() for x in (b,b,half_of.get(u,b),case(b,str.upper),case(b,str.lower))))
)PY";

TEST(CmdString, WidthAndCaseTablesMatchPythonCp932) {
  TestEngineReset();
  TempFolder dir;
  const std::string script = dir.Join("tables.py");
  std::ofstream(script) << kTablesScript;
  // Python's standard error is discarded, so a missing interpreter or codec shows up as a non-zero
  // status or empty output, and the test is skipped instead of failed.
  FILE* p = popen(("python3 '" + script + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  const int status = pclose(p);
  if (status != 0 || all.empty()) GTEST_SKIP() << "python3 with the cp932 codec is not available";
  std::istringstream lines(all);
  std::string code, full, half, upper, lower;
  int rows = 0, failures = 0;
  // All four conversions take an input text, an output buffer and its capacity, and return the
  // length written, so one loop indexed with names[] can check every form.
  size_t (*const fns[4])(const char*, char*, size_t) = {SjisToFullWidth, SjisToHalfWidth,
                                                        SjisUpper932, SjisLower932};
  const char* names[4] = {"full", "half", "upper", "lower"};
  // Each row has five hex fields: the code, then its expected full-width, half-width, upper and
  // lower forms.
  while (lines >> code >> full >> half >> upper >> lower) {
    ++rows;
    const std::string in = Unhex(code);
    const std::string want[4] = {full, half, upper, lower};
    for (int f = 0; f < 4; ++f) {
      // Sixteen bytes is enough because each input and each expected form is one character of at
      // most two bytes.
      char out[16];
      const size_t len = fns[f](in.c_str(), out, sizeof out);
      const std::string got = Hex(std::string(out, len));
      // Every mismatch is counted, but only the first 20 are reported, so a wrong table does not
      // flood the log.
      if (got != want[f] && ++failures <= 20)
        ADD_FAILURE() << names[f] << " of " << code << ": " << got << ", Python " << want[f];
    }
  }
  // The row count guards against a codec that printed only part of the table.
  EXPECT_GT(rows, 7000);
  EXPECT_EQ(0, failures);
  // A whole text: characters stay in order, a lead byte at the end stays alone.
  char out[64];
  // Trace: 'a' becomes \x82\x81, \xB6 becomes \x83J and \xDE becomes \x81J on its own (the mark is
  // not merged), '1' becomes \x82P, and the trailing \x82 is copied alone.
  SjisToFullWidth(
      "a\xB6\xDE"
      "1\x82",
      out, sizeof out);
  EXPECT_STREQ("\x82\x81\x83J\x81J\x82P\x82", out);
  // The result is cut on a character boundary to its capacity.
  EXPECT_EQ(4u, SjisToFullWidth("abc", out, 6));
  EXPECT_STREQ("\x82\x81\x82\x82", out);
  // The engine is reset again so that nothing from this test reaches the next one.
  TestEngineReset();
}

// One command 100 on a text A into B (both text elements), and what B holds or the error.
struct TextCase {
  std::string a;
  int flag;              // keyword of the operation
  int64_t start, count;  // keywords 4 and 5 (substring and removal)
  std::string want;      // B afterwards
  // The expected runner error, with 0 for none; every non-zero case expects B to still hold
  // "keep".
  uint32_t error;
};

TEST(CmdString, SubstringRemovalAndConversionsOfTexts) {
  const std::string kana = "\x82\xA0\x82\xA2\x82\xA4";  // three double-byte characters
  // Flag 3 copies count characters from start, and flag 2 removes them; positions count
  // characters, so a double-byte pair is one unit. The conversion flags, as the cases show: 7
  // raises single-byte letters only, 8 also raises double-byte ones (\x82\x81 to \x82\x60), 9 and
  // 10 lower them the same two ways, 11 widens and 12 narrows.
  const TextCase cases[] = {
      {"abcdef", 3, 0, 0, "", 0},
      {"abcdef", 3, 1, 3, "bcd", 0},
      {"abcdef", 3, 2, 4, "cdef", 0},
      {"abcdef", 3, 6, 0, "keep", 120010},  // a start at the text's length
      {"abcdef", 3, 2, 5, "keep", 120020},
      {"ab" + kana + "c", 3, 2, 2, "\x82\xA0\x82\xA2", 0},
      {"ab" + kana + "c", 3, 3, 10, "keep", 120020},
      {"ab\x82", 3, 3, 1, "keep", 120010},  // a lead byte at the end counts alone
      {"ab\x82", 3, 2, 1, "\x82", 0},
      {"ab\x82", 3, 1, 2, "b\x82", 0},
      {"", 3, 0, 0, "", 0},
      {"abcdef", 2, 1, 2, "adef", 0},
      {kana, 2, 1, 1, "\x82\xA0\x82\xA4", 0},
      {"abcdef", 2, 7, 0, "keep", 120110},
      {"abcdef", 2, 4, 3, "keep", 120120},
      {"abc", 3, 0, -4, "", 0},  // a count of 0 or less takes nothing
      {"aBc\x82\x81", 7, 0, 0, "ABC\x82\x81", 0},
      {"aBc\x82\x81", 8, 0, 0, "ABC\x82\x60", 0},
      {"aBc\x82\x60", 9, 0, 0, "abc\x82\x60", 0},
      {"aBc\x82\x60\x83\x9F", 10, 0, 0, "abc\x82\x81\x83\xBF", 0},
      {"A1 \xB1\xDE", 11, 0, 0,
       "\x82`\x82P\x81@\x83"
       "A\x81J",
       0},
      {"\x82`\x82P\x81@\x83"
       "A\x81J\x82\xA0",
       12, 0, 0, "A1 \xB1\xDE\x82\xA0", 0},
  };
  // Each case builds its own script and runner; B starts as "keep", so a refused command visibly
  // leaves it untouched.
  for (const TextCase& c : cases) {
    ScriptAsm a = Main();
    a.Assign(ExVar(1003), ExText("keep"));
    a.Cmd(100)
        .Arg(0, ExVar(1002))
        .Arg(1, ExVar(1003))
        .Arg(4, ExInt64(c.start))
        .Arg(5, ExInt64(c.count))
        .Arg(static_cast<uint8_t>(c.flag), ExInt(1));
    Stop(a);
    StrRun run(VarFlowGame({a}, {VarFlowDef(1002, 3), VarFlowDef(1003, 3)}));
    // Set directly: a compiled literal cannot end in a lead byte.
    VarSetString(1002, 0, c.a.c_str());
    run.Run();
    EXPECT_EQ(c.error, run.Error()) << c.flag << " " << c.a << " " << c.start << "," << c.count;
    EXPECT_EQ(c.want, VarStringAt(1003, 0)) << c.flag << " " << c.a;
    // When B is given, A must come out unchanged.
    EXPECT_EQ(c.a, VarStringAt(1002, 0));
  }
  // Without B the substring and the removal write into A.
  ScriptAsm a = Main();
  a.Assign(ExVar(1002), ExText("abcdef"));
  // With no B, the substring of 1 and 2 characters is written back into A: "abcdef" becomes "bc".
  a.Cmd(100).Arg(0, ExVar(1002)).Arg(3, ExInt(1)).Arg(4, ExInt(1)).Arg(5, ExInt(2));
  a.Assign(ExVar(1003), ExText("abcdef"));
  // Removing 5 characters from position 0 of "abcdef" leaves "f" in A.
  a.Cmd(100).Arg(0, ExVar(1003)).Arg(2, ExInt(1)).Arg(4, ExInt(0)).Arg(5, ExInt(5));
  // A substring of a number variable is refused.
  a.Cmd(100).Arg(0, ExVar(1000)).Arg(3, ExInt(1)).Arg(4, ExInt(0)).Arg(5, ExInt(1));
  Stop(a);
  StrRun run(VarFlowGame({a}, {VarFlowDef(1000, 1), VarFlowDef(1002, 3), VarFlowDef(1003, 3)}));
  run.Run();
  EXPECT_STREQ("bc", VarStringAt(1002, 0));
  EXPECT_STREQ("f", VarStringAt(1003, 0));
  // The writes above still hold, and the refused third command leaves 108220 as the run's error.
  EXPECT_EQ(108220u, run.Error());
}

TEST(CmdString, NumberTextConversions) {
  struct Case {
    std::string text;
    uint8_t type;  // of B: 1 integer, 2 double
    int64_t wantInt;
    double wantDouble;
    uint32_t error;
    // Whether B should differ from its starting value of 7.
    bool changed;
  } cases[] = {
      {"123", 1, 123, 0, 0, true},
      {"-45", 1, -45, 0, 0, true},
      {"12.5", 2, 0, 12.5, 0, true},
      {"12.5", 1, 12, 0, 0, true},  // a double stored into an integer is truncated
      {"0x1F", 1, 31, 0, 0, true},
      {"0xffffffffffffffff", 1, -1, 0, 0, true},
      {"0x", 1, 7, 0, 0, false},                   // no digits: the command ends
      {"0x11111111111111111", 1, 7, 0, 0, false},  // 17 digits
      {"1e5", 1, 7, 0, 108210, false},
      {"12a", 2, 0, 7, 108210, false},
      {"\x82\x50", 1, 7, 0, 108210, false},                // a double-byte digit
      {"99999999999999999999", 1, INT64_MAX, 0, 0, true},  // saturated
      {"-99999999999999999999", 1, INT64_MIN, 0, 0, true},
      {"", 1, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    ScriptAsm a = Main();
    a.Assign(ExVar(1002), ExText(c.text));
    // Variable 1000 is the integer target and 1001 the double target.
    const uint16_t b = c.type == 1 ? 1000 : 1001;
    a.Cmd(100).Arg(0, ExVar(1002)).Arg(1, ExVar(b)).Arg(6, ExInt(1));
    Stop(a);
    StrRun run(VarFlowGame({a}, {VarFlowDef(1000, 1), VarFlowDef(1001, 2), VarFlowDef(1002, 3)}));
    // The targets start at 7 so that an untouched value shows.
    VarRecordFind(1000)->ints[0] = 7;
    VarRecordFind(1001)->doubles[0] = 7;
    run.Run();
    EXPECT_EQ(c.error, run.Error()) << c.text;
    if (c.type == 1)
      EXPECT_EQ(c.changed ? c.wantInt : 7, VarIntAt(1000, 0)) << c.text;
    else
      EXPECT_DOUBLE_EQ(c.changed ? c.wantDouble : 7, VarGetDouble(1001, 0)) << c.text;
  }
  // Numbers to text, and pairs that cannot convert.
  ScriptAsm a = Main();
  // A value beyond 32 bits shows that the text keeps all 64 bits.
  a.Assign(ExVar(1000), ExInt64(-9000000000));
  a.Assign(ExVar(1001), ExFloat(2.5), kOpSet, kValueFloat);
  a.Cmd(100).Arg(0, ExVar(1000)).Arg(1, ExElem(1003, {ExInt(0)})).Arg(6, ExInt(1));
  // The double is written with six decimals, so 2.5 becomes "2.500000".
  a.Cmd(100).Arg(0, ExVar(1001)).Arg(1, ExElem(1003, {ExInt(1)})).Arg(6, ExInt(1));
  // Integer to double is not a text pair, so this command is refused with 108200.
  a.Cmd(100).Arg(0, ExVar(1000)).Arg(1, ExVar(1001)).Arg(6, ExInt(1));
  Stop(a);
  StrRun run(
      VarFlowGame({a}, {VarFlowDef(1000, 1), VarFlowDef(1001, 2), VarFlowDef(1003, 3, {2})}));
  run.Run();
  EXPECT_STREQ("-9000000000", VarStringAt(1003, 0));
  EXPECT_STREQ("2.500000", VarStringAt(1003, 1));
  EXPECT_EQ(108200u, run.Error());
}

// Reads a whole integer array.
std::vector<int64_t> Ints(uint16_t v) {
  std::vector<int64_t> out;
  // If the variable is absent, r is null and the vector stays empty, because the loop condition
  // checks r first.
  const VarRecord* r = VarRecordFind(v);
  for (int64_t i = 0; r && i < r->elementCount; ++i) out.push_back(VarIntAt(v, i));
  return out;
}

TEST(CmdString, ResizeInsertDeleteOfOneDimensionalArrays) {
  using V = std::vector<int64_t>;
  struct Case {
    const char* what;
    int keyword;
    uint8_t op;
    int64_t value;
    V want;
    uint32_t error;
    // The box counter is global and only grows, so each case compares the difference.
    uint64_t boxes;  // message boxes shown
  } cases[] = {
      {"insert at 0", 14, 0, 0, {0, 1, 2}, 0, 0},
      {"insert at 2", 14, 0, 2, {1, 2, 0}, 0, 0},
      {"insert past the end", 14, 0, 3, {1, 2, 3}, 0, 0},
      {"insert at -1", 14, 0, -1, {1, 2, 3}, 0, 0},
      {"delete at 0", 15, 0, 0, {2, 3, 0}, 0, 0},
      {"delete at 2", 15, 0, 2, {1, 2, 0}, 0, 0},
      {"delete past the end", 15, 0, 9, {1, 2, 3}, 0, 0},
      {"grow", 13, 0, 5, {1, 2, 3, 0, 0}, 0, 0},
      {"add", 13, 1, 1, {1, 2, 3, 0}, 0, 0},
      {"shrink", 13, 2, 2, {1}, 0, 0},
      {"multiply", 13, 3, 2, {1, 2, 3, 0, 0, 0}, 0, 0},
      {"divide", 13, 4, 2, {1}, 0, 0},
      {"subtract below 1", 13, 2, 3, {1, 2, 3}, 0, 1},
      {"negative", 13, 0, -5, {1, 2, 3}, 0, 1},
      {"past the element limit", 13, 0, 4000001, {1, 2, 3}, 101100, 0},
      {"overflowing", 13, 3, int64_t{1} << 62, {1, 2, 3}, 0, 1},
  };
  for (const Case& c : cases) {
    ScriptAsm a = Main();
    // Every case starts from {1, 2, 3}.
    for (int i = 0; i < 3; ++i) a.Assign(ExElem(1000, {ExInt(i)}), ExInt(i + 1));
    a.Cmd(100).Arg(0, ExVar(1000)).Arg(static_cast<uint8_t>(c.keyword), ExInt64(c.value), c.op);
    Stop(a);
    StrRun run(VarFlowGame({a}, {VarFlowDef(1000, 1, {3})}));
    const uint64_t boxes = ErrorBoxCount();
    run.Run();
    EXPECT_EQ(c.want, Ints(1000)) << c.what;
    EXPECT_EQ(c.error, run.Error()) << c.what;
    EXPECT_EQ(c.boxes, ErrorBoxCount() - boxes) << c.what;
    // The first dimension follows the element count after each operation.
    EXPECT_EQ(static_cast<int64_t>(c.want.size()), VarRecordFind(1000)->dimensions[0]);
  }
  // Text and double arrays; a text array whose initial text is not empty gives its new and
  // emptied elements the empty text.
  VtVarDef texts = VarFlowDef(1002, 3, {3});
  texts.textValue = ExText("init");
  ScriptAsm a = Main();
  a.Assign(ExElem(1002, {ExInt(0)}), ExText("x"));
  a.Assign(ExElem(1002, {ExInt(1)}), ExText("y"));
  a.Cmd(100).Arg(0, ExVar(1002)).Arg(14, ExInt(1));  // x "" y
  a.Cmd(100).Arg(0, ExVar(1002)).Arg(13, ExInt(5));  // x "" y "" ""
  a.Cmd(100).Arg(0, ExVar(1002)).Arg(15, ExInt(0));  // "" y "" "" ""
  a.Assign(ExElem(1001, {ExInt(1)}), ExFloat(1.5), kOpSet, kValueFloat);
  // Inserting at 0 gives {0, 0}, which pushes 1.5 out; adding 1 to the size then gives three
  // zeros.
  a.Cmd(100).Arg(0, ExVar(1001)).Arg(14, ExInt(0));
  a.Cmd(100).Arg(0, ExVar(1001)).Arg(13, ExInt(1), kOpAdd);
  Stop(a);
  StrRun run(VarFlowGame({a}, {VarFlowDef(1001, 2, {2}), texts}));
  run.Run();
  EXPECT_EQ(0u, run.Error());
  const char* want[] = {"", "y", "", "", ""};
  ASSERT_EQ(5, VarRecordFind(1002)->elementCount);
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(want[i], VarStringAt(1002, i)) << i;
  ASSERT_EQ(3, VarRecordFind(1001)->elementCount);
  EXPECT_DOUBLE_EQ(0.0, VarGetDouble(1001, 0));
  EXPECT_DOUBLE_EQ(0.0, VarGetDouble(1001, 1));  // 1.5 fell off the end
  EXPECT_DOUBLE_EQ(0.0, VarGetDouble(1001, 2));

  // A two-dimensional array is refused with the message of each operation.
  for (int keyword : {13, 14, 15}) {
    ScriptAsm b = Main();
    b.Cmd(100).Arg(0, ExVar(1000)).Arg(static_cast<uint8_t>(keyword), ExInt(1));
    Stop(b);
    StrRun twoD(VarFlowGame({b}, {VarFlowDef(1000, 1, {2, 2})}));
    const uint64_t boxes = ErrorBoxCount();
    twoD.Run();
    EXPECT_EQ(1u, ErrorBoxCount() - boxes) << keyword;
    EXPECT_EQ(4, VarRecordFind(1000)->elementCount);
    if (keyword == 15) {
      // Only the delete's message is checked, by the first eight bytes of the box text.
      EXPECT_EQ("\x94z\x97\xF1\x8D\xED\x8F\x9C", ErrorLastBox().text.substr(0, 8));
    }
  }
}

TEST(CmdString, ResetRestoresTheChosenClassesAndTypes) {
  // Every variable gets two elements, with defaults of 5, 2.5 and, for texts, "t".
  auto def = [](uint16_t n, uint8_t type, uint8_t cls) {
    VtVarDef d = VarFlowDef(n, type, {2});
    d.varClass = cls;
    d.intValue = 5;
    d.doubleValue = 2.5;
    if (type == 3) d.textValue = ExText("t");
    return d;
  };
  ScriptAsm a = Main();
  for (uint16_t n : {1000, 1001}) a.Assign(ExElem(n, {ExInt(1)}), ExInt(9));
  for (uint16_t n : {1002, 1003}) a.Assign(ExElem(n, {ExInt(1)}), ExFloat(9), kOpSet, kValueFloat);
  for (uint16_t n : {1004, 1005}) a.Assign(ExElem(n, {ExInt(1)}), ExText("z"));
  // Integers of class 2, doubles of class 1, texts of class 4.
  a.Cmd(100).Arg(16, ExInt(1)).Arg(18, ExInt(1)).Arg(21, ExInt(1)).Arg(28, ExInt(1));
  Stop(a);
  StrRun run(VarFlowGame({a}, {def(1000, 1, 1), def(1001, 1, 2), def(1002, 2, 1), def(1003, 2, 3),
                               def(1004, 3, 3), def(1005, 3, 4)}));
  run.Run();
  EXPECT_EQ(0u, run.Error());
  // Trace: 1000 (class 1) keeps 9 and 1001 (class 2) is back to 5; 1002 (class 1) is back to 2.5
  // and 1003 (class 3) keeps 9; 1004 (class 3) keeps "z" and 1005 (class 4) is back to "t".
  EXPECT_EQ(9, VarIntAt(1000, 1));
  EXPECT_EQ(5, VarIntAt(1001, 1));
  EXPECT_DOUBLE_EQ(2.5, VarGetDouble(1002, 1));
  EXPECT_DOUBLE_EQ(9, VarGetDouble(1003, 1));
  EXPECT_STREQ("z", VarStringAt(1004, 1));
  EXPECT_STREQ("t", VarStringAt(1005, 1));
}

TEST(CmdString, VariableInformation) {
  struct Case {
    uint16_t variable;
    std::vector<std::pair<uint8_t, VtExpr>> args;
    int64_t want;
    uint32_t error;
  };
  // Keyword 2 gives the type and keyword 4 the dimension count: {2, 3, 4} gives 3. Keyword 14
  // searches for the value given by keyword 15, 16 or 17 and returns the first element index, or
  // -1: 30 sits at indices 3 and 5, so it finds 3, or 5 when keyword 18 starts the search at 4.
  // The 0.5 at (0, 0, 1) is found at index 1.
  const std::vector<Case> cases = {
      {1000, {{2, ExInt(1)}}, 1, 0},
      {1001, {{2, ExInt(1)}}, 2, 0},
      {1002, {{2, ExInt(1)}}, 3, 0},
      {1001, {{4, ExInt(1)}}, 3, 0},
      {1001, {{5, ExInt(1)}}, 2, 0},
      {1001, {{7, ExInt(1)}}, 4, 0},
      {1001, {{8, ExInt(1)}}, 0, 0},
      {1002, {{3, ExInt(1)}}, 2, 0},
      {1002, {{13, ExInt(1)}}, 3, 0},
      {1000, {{13, ExInt(1)}}, -7, 108220},
      {1003, {{3, ExInt(1)}}, -7, 101450},
      {1000, {{14, ExInt(1)}, {15, ExInt(30)}}, 3, 0},
      {1000, {{14, ExInt(1)}, {15, ExInt(30)}, {18, ExInt(4)}}, 5, 0},
      {1000, {{14, ExInt(1)}, {15, ExInt(31)}}, -1, 0},
      {1001, {{14, ExInt(1)}, {16, ExFloat(0.5)}}, 1, 0},
      {1004, {{14, ExInt(1)}, {17, ExText("b")}}, 2, 0},
      {1004, {{14, ExInt(1)}, {17, ExText("b")}, {18, ExInt(3)}}, -1, 0},
  };
  for (const Case& c : cases) {
    ScriptAsm a = Main();
    for (int i : {3, 5}) a.Assign(ExElem(1000, {ExInt(i)}), ExInt(30));
    a.Assign(ExElem(1001, {ExInt(0), ExInt(0), ExInt(1)}), ExFloat(0.5), kOpSet, kValueFloat);
    a.Assign(ExVar(1002), ExText("\x82\xA0"
                                 "ab"));
    a.Assign(ExElem(1004, {ExInt(2)}), ExText("b"));
    // B starts at -7, so a refused command shows it untouched.
    a.Assign(ExVar(1005), ExInt(-7));
    a.Cmd(101).Arg(0, ExVar(c.variable)).Arg(1, ExVar(1005));
    for (const auto& [k, e] : c.args)
      a.Arg(k, e, kOpSet, k == 16 ? kValueFloat : k == 17 ? kValueText : kValueInt);
    Stop(a);
    StrRun run(VarFlowGame(
        {a}, {VarFlowDef(1000, 1, {8}), VarFlowDef(1001, 2, {2, 3, 4}), VarFlowDef(1002, 3),
              VarFlowDef(1003, 3), VarFlowDef(1004, 3, {4}), VarFlowDef(1005, 1)}));
    run.Run();
    EXPECT_EQ(c.error, run.Error()) << c.variable << " " << int(c.args[0].first);
    EXPECT_EQ(c.want, VarIntAt(1005, 0)) << c.variable << " " << int(c.args[0].first);
  }
}

}  // namespace
