// Argument decoding: range classes at their bounds, slots and the keyword map of assembled
// instructions, evaluation failures, and the option bytes of command 15.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/Layer.h"
#include "tests/support/ScriptRunFixture.h"
#include "tests/support/VarShape.h"

namespace {

void Window640x480(int64_t* w, int64_t* h) {
  *w = 640;
  *h = 480;
}

}  // namespace

TEST(CmdArgs, RangeClassesAtTheirBounds) {
  CmdArgsWindowSizeFn saved = CmdArgsWindowSize;
  CmdArgsWindowSize = Window640x480;
  const int64_t wrapped5 = (int64_t{1} << 32) + 5;
  for (uint32_t c = 3; c <= 27; ++c) {
    // The low 32 bits decide: 2^32 + 5 is 5 for these classes.
    EXPECT_EQ(CmdRangeCheck(c, 5), CmdRangeCheck(c, wrapped5)) << c;
  }
  EXPECT_EQ(0u, CmdRangeCheck(3, wrapped5 - 4));  // 2^32 + 1
  struct Case {
    uint32_t rangeClass;
    int64_t value;
    uint32_t error;
  };
  const Case cases[] = {
      {0, INT64_MIN, 0},        {1, 0, 0},
      {1, -1, 101010},          {2, 1, 0},
      {2, 0, 101010},           {3, 1, 0},
      {3, 2, 101000},           {6, 0, 101000},
      {6, 3, 0},                {17, 127, 101000},
      {17, 128, 0},             {17, 1024, 0},
      {17, 1025, 101000},       {20, -1, 101000},
      {20, 8192, 0},            {22, 15, 101000},
      {22, 16, 0},              {23, 8193, 101000},
      {24, -1, 0},              {24, -2, 101020},
      {24, 0xFFFFFF, 0},        {24, 0x1000000, 101020},
      {25, -1, 101030},         {25, 0xFFFFFF, 0},
      {26, 639, 0},             {26, 640, 101000},
      {27, 479, 0},             {27, 480, 101000},
      {28, 3, 0},               {28, 4, 101210},
      {28, -1, 101220},         {28, (int64_t{1} << 32) + 1, 101210},
      {29, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.error, CmdRangeCheck(c.rangeClass, c.value)) << c.rangeClass << " " << c.value;
  CmdRangeClass w{};
  ASSERT_TRUE(CmdRangeClassOf(26, &w));
  EXPECT_EQ(0, w.low);
  EXPECT_EQ(639, w.high);
  CmdArgsWindowSize = saved;
}

namespace {

// What one decoding left behind.
struct Decoded {
  int32_t result;
  uint8_t count;
  uint8_t map[kCmdKeywordMapSize];
  std::vector<int64_t> values;
  std::vector<std::string> texts;
  std::vector<bool> raw;
};
std::vector<Decoded> g_decoded;

int32_t RecordDecode() {
  Decoded d{};
  d.result = CmdDecodeArgs(27);
  d.count = CmdArgCount;
  std::memcpy(d.map, CmdKeywordMap, sizeof d.map);
  for (uint32_t s = 1; s <= CmdArgCount; ++s) {
    const CmdArgSlot& slot = CmdArgSlots[s];
    d.values.push_back(slot.value);
    d.texts.push_back(slot.text && slot.keyword == 2 ? std::string(slot.text, slot.textLength) : "");
    d.raw.push_back(slot.keyword == 3 && slot.raw != nullptr);
  }
  g_decoded.push_back(d);
  return 0;
}

// Runs one frame of a script whose command 27 instructions record their decoding.
// Runs one frame of the script with command 27 recording its decodings; returns the last error
// report of that frame (the fixture resets the engine, reports included, when it ends).
ErrorReportRecord RunDecodes(const ScriptAsm& a) {
  VtGame game = ScriptGame({a});
  game.commands.commands[27].keywords = VtKeywords("a:n:20 b:n:24 c:t:20 d:r e:n");
  CommandHandlerBind(27, RecordDecode);
  g_decoded.clear();
  ScriptRunFixture f(game);
  CommandHandlerBind(27, nullptr);
  f.Frame();
  return ErrorLastReport();
}

}  // namespace

TEST(CmdArgs, SlotsAndKeywordMapOfAssembledInstructions) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START").Cmd(27);
  a.Cmd(27).Arg(4, ExInt(1)).Arg(4, ExInt(2)).Arg(1, ExInt(-1));
  a.Cmd(27).ArgText(2, ExText("h") + ExText("i")).Arg(3, ExFloat(1.5), kOpSet, kValueFloat);
  a.Cmd(27).Arg(4, ExFloat(2.75), kOpAdd, kValueFloat);
  a.Cmd(27).Arg(0, ExInt(8192)).Arg(0, ExInt(-1)).Arg(4, ExInt(9));
  const ErrorReportRecord report = RunDecodes(a);
  ASSERT_EQ(5u, g_decoded.size());
  const Decoded& none = g_decoded[0];
  EXPECT_EQ(0, none.result);
  EXPECT_EQ(0, none.count);
  for (uint8_t m : none.map) EXPECT_EQ(0, m);

  const Decoded& twice = g_decoded[1];
  EXPECT_EQ(0, twice.result);
  EXPECT_EQ(2, twice.map[4]);  // the last slot wins
  EXPECT_EQ(3, twice.map[1]);
  EXPECT_EQ(2, twice.values[1]);
  EXPECT_EQ(-1, twice.values[2]);

  const Decoded& mixed = g_decoded[2];
  EXPECT_EQ(0, mixed.result);
  EXPECT_EQ("hi", mixed.texts[0]);
  EXPECT_TRUE(mixed.raw[1]);
  EXPECT_EQ(0, mixed.map[4]);  // the previous instruction's keywords are gone

  EXPECT_EQ(2, g_decoded[3].values[0]);  // a float expression truncated toward zero

  // -1 fails class 20 after 8192 passed; the rest is not decoded.
  const Decoded& bad = g_decoded[4];
  EXPECT_EQ(-1, bad.result);
  EXPECT_EQ(0, bad.map[4]);
  EXPECT_EQ(101000u, report.code);
  EXPECT_NE(std::string::npos, report.text.find("a: value -1 is outside 0..8192.")) << report.text;
}

TEST(CmdArgs, EvaluationFailureFailsTheDecoding) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START").Cmd(27).Arg(4, ExToNumber(ExText("1a"))).Arg(0, ExInt(1));
  const ErrorReportRecord report = RunDecodes(a);
  ASSERT_EQ(1u, g_decoded.size());
  EXPECT_EQ(-1, g_decoded[0].result);
  EXPECT_EQ(0, g_decoded[0].map[0]);
  EXPECT_EQ(108210u, report.code);
}

TEST(CmdArgs, OptionBytesAndDecodeOnlyCommands) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START").Cmd(15).Arg(2, ExInt(0)).Arg(5, ExInt(0x1FF)).Arg(1, ExInt(0));
  a.Cmd(0).Arg(3, ExInt(1)).Cmd(29).Arg(0, ExInt(1));
  a.Cmd(16).Arg(3, ExToNumber(ExText("z"))).Cmd(29).Arg(0, ExInt(2));
  ScriptRunFixture f(ScriptGame({a}));
  f.Frame();
  EXPECT_EQ(0, CommandOptionBytes[1]);
  EXPECT_EQ(0xFF, CommandOptionBytes[4]);
  EXPECT_EQ(1, CommandOptionBytes[0]);  // keyword 1 sets nothing
  EXPECT_EQ(1, CommandOptionBytes[2]);
  // The decode-only command 16 fails and ends the turn before the second trace.
  EXPECT_EQ(f.Take(), (std::vector<std::string>{"SYSTEM:1"}));
  EXPECT_EQ(108210u, ErrorLastReport().code);
}

namespace {

// graphics/Layer.h and the assembler both name the operator codes; this test needs only the
// graphics tree's creation from it. Keyword ids: create-and-set 0 name, 4 x, 6 order, 33 file;
// query 0 name, 5 x, 30 result variable.
}  // namespace
namespace {

std::vector<int64_t> g_answers;
int32_t RecordNumber(int64_t variable, int64_t element, int64_t value) {
  g_answers.push_back(variable);
  g_answers.push_back(element);
  g_answers.push_back(value);
  return 0;
}

}  // namespace

TEST(CmdArgs, GraphicsCommandsRunFromScripts) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(1).ArgText(0, ExText("obj")).ArgText(33, ExText("")).Arg(4, ExInt(12)).Arg(6, ExInt(5));
  a.Cmd(1).ArgText(0, ExText("obj")).Arg(4, ExInt(30), kOpAdd);
  a.Cmd(4).ArgText(0, ExText("obj")).Arg(5, ExInt(1)).Arg(30, ExVar(1000));
  a.Cmd(3).ArgText(0, ExText("obj"));
  a.Cmd(4).ArgText(0, ExText("obj")).Arg(5, ExInt(1)).Arg(30, ExVar(1000));
  a.Cmd(52);
  ScriptRunFixture f(ScriptGame({a}));
  ASSERT_NE(nullptr, LayerTreeCreate(320, 240));
  VarShape(VarRecords[1000], 1, {});
  CmdVarSetters.setNumber = RecordNumber;
  g_answers.clear();
  f.Frame();
  CmdVarSetters.setNumber = nullptr;
  EXPECT_FALSE(QuitIsRequested()) << ErrorLastReport().code;
  // x is 42 while the object exists; after its deletion the answer is 0.
  EXPECT_EQ(g_answers, (std::vector<int64_t>{1000, 0, 42, 1000, 0, 0}));
}
