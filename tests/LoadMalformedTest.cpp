// Malformed compiled data: every loader ends in a fatal report, never in an out-of-bounds
// access (the images are exact-size heap copies, so ASan sees any overread).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Pack.h"
#include "script/GameConfig.h"
#include "script/ScriptData.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/VtBuild.h"

namespace {

using Loader = int32_t (*)(const uint8_t*, size_t);

// Adapts the script loader to the Loader signature, always loading as script number 0.
int32_t LoadScript0(const uint8_t* data, size_t size) { return ScriptFileLoadBytes(0, data, size); }

// Writes v little-endian into the four bytes at offset at; vector::at throws rather than writing
// past the end.
void Patch32(VtBytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// A command table whose command 94 has a single keyword and command 16 has 150.
VtCommandTable TestCommands() {
  // Starts from the default table and replaces the keyword lists of commands 94 and 16, which the
  // keyword cases rely on.
  VtCommandTable t = VtDefaultCommandTable();
  t.commands[94].keywords = VtKeywords("path:t");
  t.commands[16].keywords = VtKeywords("k*150");
  return t;
}

// A fresh engine with the data every loader builds on: commands, variable slots, a list of two
// scripts, labels.
void LoadBase() {
  TestEngineReset();
  ScrambleTablesInit();
  // The statics are built on the first call only, while every call resets the engine and loads
  // them again.
  static const VtBytes c = VtCommandTableBytes(TestCommands());
  // Slots up to variable 1999; a definition numbered 2000 is then beyond them.
  static const VtBytes v = VtVariableSlotsBytes(1999);
  static const VtBytes l = VtScriptListBytes({{0, "a.txt"}, {1, "b.txt"}});
  // An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
  // base-load failure.
  ASSERT_EQ(0, LoadCommandTableBytes(c.data(), c.size()));
  ASSERT_EQ(0, LoadVariableSlotsBytes(v.data(), v.size()));
  ASSERT_EQ(0, LoadScriptFileListBytes(l.data(), l.size()));
}

// Runs a loader over an exact-size copy; expects a fatal report with the code.
void ExpectFails(Loader load, const VtBytes& bytes, uint32_t code, const std::string& what) {
  SCOPED_TRACE(what);
  LoadBase();
  // Clearing reports first makes ErrorLastReport describe only this load.
  ErrorReportsReset();
  // The copy has exactly the input's size, so AddressSanitizer flags any read past its end.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  EXPECT_NE(0, load(copy.data(), copy.size()));
  EXPECT_EQ(code, ErrorLastReport().code);
  EXPECT_EQ(1, ErrorLastReport().fatal);
}

// Assembles script 0, named a.txt, from body and encodes it with the key from VtScriptKey.
VtBytes Script(const std::function<void(ScriptAsm&)>& body) {
  uint8_t key[4];
  VtScriptKey(key);
  ScriptAsm a(0, "a.txt");
  body(a);
  return a.Bytes(key);
}

struct ValidFile {
  const char* name;
  Loader load;
  VtBytes bytes;
};

std::vector<ValidFile> ValidFiles() {
  VtGameConfig cfg;
  // Both labels refer to scripts 0 and 1, which the base script list defines.
  std::vector<VtLabel> labels = {{"SYSTEM_START", 0, 0, 0, 0}, {"b", 1, 1, 2, 3}};
  std::vector<VtVarDef> vars = VtDefaultVarDefs();
  // A text variable numbered 1000, within the 1999 slots, with a two-dimensional shape of 2 by 3
  // and a value made of two joined text expressions.
  VtVarDef text;
  text.number = 1000;
  text.type = 3;
  text.dims = {2, 3};
  text.textValue = ExText("ab") + ExText("c");
  vars.push_back(text);
  return {
      {"vte", LoadErrorTableBytes, VtErrorTableBytes(VtDefaultErrorTexts())},
      {"vtc", LoadCommandTableBytes, VtCommandTableBytes(TestCommands())},
      {"vtt", LoadVariableSlotsBytes, VtVariableSlotsBytes(1999)},
      {"list", LoadScriptFileListBytes, VtScriptListBytes({{0, "a.txt"}, {1, "b.txt", 4}})},
      {"vtv", LoadVariableTableBytes, VtVarDefsBytes(vars)},
      {"vtl", LoadLabelTableBytes, VtLabelTableBytes(labels)},
      {"vtcfg", LoadGameConfigBytes, VtGameConfigBytes(cfg)},
      {"script", LoadScript0, Script([](ScriptAsm& a) {
         // One valid script that touches labels, IF with ELSE, a loop with break, a call with int,
         // double and text arguments, and command 87 with a text argument.
         a.Label("x").If(ExVar(1000) > ExInt(2)).Loop(ExInt(3)).Break().End().Else();
         a.Call("x", {.ints = {ExInt(1)}, .doubles = {ExFloat(2)}, .texts = {ExText("t")}});
         a.End().Cmd(87).ArgText(0, ExText("s\\n\x83\x5c")).Return();
       })},
  };
}

// Every test starts and ends with a fresh engine.
class EngineCase : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
};
class LoadMalformed : public EngineCase {};

}  // namespace

// LoadBase runs before each file, so every file loads on the same base; on failure the last error
// code is printed.
TEST_F(LoadMalformed, ValidFilesLoad) {
  for (const ValidFile& f : ValidFiles()) {
    LoadBase();
    std::vector<uint8_t> copy(f.bytes.begin(), f.bytes.end());
    EXPECT_EQ(0, f.load(copy.data(), copy.size())) << f.name << " " << ErrorLastReport().code;
  }
}

TEST_F(LoadMalformed, EveryTruncationFails) {
  for (const ValidFile& f : ValidFiles()) {
    size_t size = f.bytes.size();
    // Tries every prefix length in the first and last 80 bytes and every 61st in between; for a
    // 300-byte file, n runs 0..79, then 80, 141, 202, 263, then 264..299.
    for (size_t n = 0; n < size; n += (n < 80 || size - n < 80) ? 1 : 61) {
      VtBytes cut(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      // Every prefix shorter than the whole file must fail with the fatal code 104010.
      ExpectFails(f.load, cut, 104010, std::string(f.name) + " cut to " + std::to_string(n));
    }
  }
}

TEST_F(LoadMalformed, CountsLengthsAndFieldsOutOfRange) {
  struct Case {
    const char* what;
    Loader load;
    VtBytes bytes;
    uint32_t code;
  };
  std::vector<Case> cases;
  // Cases default to 104010; only the slots version, the script numbering and the variable number
  // cases expect other codes.
  auto add = [&](const char* what, Loader load, VtBytes b, uint32_t code = 104010) {
    cases.push_back(Case{what, load, std::move(b), code});
  };

  VtBytes vte = VtErrorTableBytes({{1, "a"}, {2, "b"}});
  // Offset 8 holds the entry count; 3 claims one more entry than the two written.
  Patch32(vte, 8, 3);
  add("error count beyond the entries", LoadErrorTableBytes, vte);
  vte = VtErrorTableBytes({{1, "a"}});
  // The final byte, the last text's terminator, becomes 'x', so that text runs to the end of the
  // data.
  vte.back() = 'x';
  add("error text without NUL", LoadErrorTableBytes, vte);

  VtCommandTable t = TestCommands();
  VtBytes vtc = VtCommandTableBytes(t);
  // Claims 200 command definitions.
  Patch32(vtc, 8, 200);
  add("command count beyond the definitions", LoadCommandTableBytes, vtc);
  t.commands[3].keywords[1].kind = 3;
  add("keyword kind 3", LoadCommandTableBytes, VtCommandTableBytes(t));
  // t is rebuilt so each command case differs from a valid table in one field only.
  t = TestCommands();
  t.commands[3].keywords[1].rangeClass = 29;
  add("range class 29", LoadCommandTableBytes, VtCommandTableBytes(t));

  // A wrong version reports 105000 rather than the default code.
  add("slots version 480", LoadVariableSlotsBytes, VtVariableSlotsBytes(1999, 0, 480), 105000);
  // Highest variable numbers of 998 and 65536 are both rejected.
  add("highest variable 998", LoadVariableSlotsBytes, VtVariableSlotsBytes(998));
  add("highest variable 65536", LoadVariableSlotsBytes, VtVariableSlotsBytes(65536));

  VtBytes list = VtScriptListBytes({{0, "a"}, {1, "b"}});
  Patch32(list, 8, 3);
  add("script count beyond the entries", LoadScriptFileListBytes, list);
  // Two entries numbered 0 and 2: number 2 equals the entry count, which reports 901030.
  add("script number equal to the count", LoadScriptFileListBytes,
      VtScriptListBytes({{0, "a"}, {2, "b"}}), 901030);
  list = VtScriptListBytes({{0, "a"}});
  // Offset 16 holds the first name's length; 0x7FFFFFFF runs far past the data.
  Patch32(list, 16, 0x7FFFFFFF);
  add("script name length past the end", LoadScriptFileListBytes, list);
  list = VtScriptListBytes({});
  // An empty list that claims 2^32 - 1 entries.
  Patch32(list, 8, 0xFFFFFFFF);
  add("script count 2^32 - 1", LoadScriptFileListBytes, list);

  // Builds a table holding one definition of variable 1000, with f changing one field.
  auto vtv = [](std::function<void(VtVarDef&)> f) {
    VtVarDef d;
    d.number = 1000;
    f(d);
    return VtVarDefsBytes({d});
  };
  add("variable type 4", LoadVariableTableBytes, vtv([](VtVarDef& d) { d.type = 4; }));
  add("variable type 0", LoadVariableTableBytes, vtv([](VtVarDef& d) { d.type = 0; }));
  add("nine dimensions", LoadVariableTableBytes, vtv([](VtVarDef& d) { d.dims.assign(9, 1); }));
  add("variable number beyond the slots", LoadVariableTableBytes,
      vtv([](VtVarDef& d) { d.number = 2000; }), 900070);
  add("text value with an unclosed literal", LoadVariableTableBytes, vtv([](VtVarDef& d) {
        d.type = 3;
        d.textValue = ExRecord('M', {'"', 'a'});
      }));
  VtBytes defs = vtv([](VtVarDef& d) {
    d.type = 3;
    d.textValue = ExText("abc");
  });
  defs[18] = 200;  // text length past the end
  add("text value length past the end", LoadVariableTableBytes, defs);

  VtBytes vtl = VtLabelTableBytes({{"a", 0, 0, 0, 0}});
  Patch32(vtl, 8, 2);
  add("label count beyond the labels", LoadLabelTableBytes, vtl);
  // The base list has scripts 0 and 1 only, so script 2 is out of range.
  add("label in a script beyond the list", LoadLabelTableBytes, VtLabelTableBytes({{"a", 0, 2}}));
  // IF and loop depths of 64 are each rejected.
  add("label IF depth 64", LoadLabelTableBytes, VtLabelTableBytes({{"a", 0, 0, 64, 0}}));
  add("label loop depth 64", LoadLabelTableBytes, VtLabelTableBytes({{"a", 0, 0, 0, 64}}));

  VtGameConfig cfg;
  // The caption length field is set to 20, which runs past the end of the data.
  cfg.captionLengthField = 20;
  add("caption length past the end", LoadGameConfigBytes, VtGameConfigBytes(cfg));

  // Compiled scripts: header areas, descriptor runs, expressions, blocks and keywords.
  VtBytes s = Script([](ScriptAsm& a) { a.Cmd(9).Cmd(9); });
  // Offset 8 claims three instructions where two were assembled.
  Patch32(s, 8, 3);
  add("instruction count beyond the instruction area", LoadScript0, s);
  s = Script([](ScriptAsm& a) { a.Cmd(9); });
  // Offset 20 is an area size; 1 or 2^32 - 1 makes the areas disagree with the file.
  Patch32(s, 20, 1);
  add("areas beyond the file", LoadScript0, s);
  s = Script([](ScriptAsm& a) { a.Cmd(9); });
  Patch32(s, 20, 0xFFFFFFFF);
  add("area size 2^32 - 1", LoadScript0, s);
  s = Script([](ScriptAsm& a) { a.Cmd(9); });
  // Offset 24 set to 0 leaves the line table shorter than the one instruction.
  Patch32(s, 24, 0);
  add("line table shorter than the instructions", LoadScript0, s);
  add("descriptor run beyond the area", LoadScript0, Script([](ScriptAsm& a) {
        a.Cmd(0).Arg(0, ExInt(1));
        // The command claims two descriptors but only one was written.
        a.code.back().argCount = 2;
      }));
  add("expression beyond the area", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(0).ArgRaw(0, 1, 0, 4, 1000); }));
  add("expression offset and length wrapping", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(0).Arg(0, ExInt(1)).ArgRaw(1, 1, 0, 0x20, 0xFFFFFFF0); }));
  add("unclosed text literal", LoadScript0, Script([](ScriptAsm& a) {
        a.Cmd(94).ArgText(0, ExRecord('M', {'"', 'a', 0x83, '"'}));
      }));
  add("short 32-bit literal", LoadScript0, Script([](ScriptAsm& a) {
        a.Cmd(0).Arg(0, ExRecord('I', {1, 2}));
      }));
  add("record longer than its run", LoadScript0, Script([](ScriptAsm& a) {
        a.Cmd(0).Arg(0, VtExpr{{'B', 5, 0, 1}});
      }));
  add("short variable payload", LoadScript0, Script([](ScriptAsm& a) {
        a.Cmd(0).Arg(0, ExRecord('H', {0, 1}));
      }));
  add("jump label expression beyond the area", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(43).ArgRaw(0, 3, 0, 9, 0); }));
  // IF needs three descriptors here; with two, or with its end or false target past the script's
  // instructions, it fails.
  add("IF with two descriptors", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(45).Arg(0, ExInt(1)).ArgPos(1, 0).Cmd(49); }));
  add("IF end beyond the script", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(45).Arg(0, ExInt(1)).ArgPos(1, 0).ArgPos(2, 2).Cmd(49); }));
  add("IF false target beyond the script", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(45).Arg(0, ExInt(1)).ArgPos(1, 7).ArgPos(2, 1).Cmd(49); }));
  add("ELSE-IF with one descriptor", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(11).Arg(0, ExInt(1)); }));
  add("LOOP with one descriptor", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(56).Arg(0, ExInt(1)).Cmd(59); }));
  add("LOOP end beyond the script", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(56).Arg(0, ExInt(1)).ArgPos(1, 5).Cmd(59); }));
  add("assignment with one descriptor", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(54).Arg(0, ExTarget(1000)); }));
  add("assignment value type 6", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(54).Arg(0, ExTarget(1000)).Arg(1, ExInt(1), kOpSet, 6); }));
  // 17 values of one kind fail for int call arguments and for double and text return values.
  add("call with 17 int arguments", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(44, ScriptAsmCallWord(17, 0, 0)).ArgText(0, ExText("x")); }));
  add("return with 17 double values", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(77, ScriptAsmCallWord(0, 17, 0)); }));
  add("return with 17 text values", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(77, ScriptAsmCallWord(0, 0, 17)); }));
  add("keyword beyond its command's list", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(94).ArgText(0, ExText("t")).Arg(1, ExInt(1)); }));
  // Command 16 has 150 keywords, yet keyword id 120 with this int argument must still fail.
  add("keyword id 120 inside a list of 150", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(16).Arg(120, ExInt(1)); }));
  add("number with value type 0", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(0).Arg(0, ExInt(1), kOpSet, 0); }));
  add("number with value type 6", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(0).Arg(0, ExInt(1), kOpSet, 6); }));
  add("message text beyond the area", LoadScript0,
      Script([](ScriptAsm& a) { a.Cmd(106).ArgRaw(0, 3, 0, 3, 0); }));
  add("raw argument with value type 5", LoadScript0, Script([](ScriptAsm& a) {
        a.Cmd(44, ScriptAsmCallWord(0, 1, 0))
            .ArgText(0, ExText("x"))
            .Arg(17, ExFloat(1), kOpSet, 5);
      }));

  // Each case gets a fresh base and its own exact-size copy.
  for (const Case& c : cases) ExpectFails(c.load, c.bytes, c.code, c.what);
}

TEST_F(LoadMalformed, UnusedAndSelfReadDescriptorsAreNotEvaluatedAtLoad) {
  // Descriptors of commands that never evaluate them, and raw positions, load as they are.
  LoadBase();
  VtBytes s = Script([](ScriptAsm& a) {
    a.Cmd(79).ArgRaw(7, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);   // message-block end: two data words
    a.Cmd(9).ArgRaw(200, 0, 0, 99, 99);                  // a command that does nothing
    a.Cmd(200).ArgRaw(200, 0, 0, 99, 99);                // a command byte without command
    a.Cmd(106).Arg(0, VtExpr{{0x01, 0xFF}}, kOpSet, 3);  // message text: raw text codes
    a.Loop(ExInt(2)).End();
  });
  ErrorReportsReset();
  // Loading must succeed and leave no report at all.
  EXPECT_EQ(0, ScriptFileLoadBytes(0, s.data(), s.size())) << ErrorLastReport().code;
  EXPECT_EQ(0u, ErrorReportCount());
}

TEST_F(LoadMalformed, CommandsBeyondAShortCommandTableAreUnavailable) {
  // A table of 44 commands defines neither the call nor the sound command; the call's label is
  // still checked, and the assignment (which reads its own descriptors) keeps its handler.
  ScriptHandler bound = [] { return 0; };
  ScrambleTablesInit();
  CommandHandlerBind(54, bound);
  CommandHandlerBind(87, bound);
  VtCommandTable t = VtDefaultCommandTable();
  // Keeping 44 commands leaves only numbers 0..43, so the call (44) and command 87 lie beyond the
  // table.
  t.commands.resize(44);
  VtBytes c = VtCommandTableBytes(t);
  VtBytes l = VtScriptListBytes({{0, "a.txt"}});
  ASSERT_EQ(0, LoadCommandTableBytes(c.data(), c.size()));
  ASSERT_EQ(0, LoadScriptFileListBytes(l.data(), l.size()));
  // The call is unavailable, but its label expression beyond the area still fails with 104010.
  VtBytes bad = Script([](ScriptAsm& a) { a.Cmd(44).ArgRaw(0, 3, 0, 40, 0); });
  ErrorReportsReset();
  EXPECT_NE(0, ScriptFileLoadBytes(0, bad.data(), bad.size()));
  EXPECT_EQ(104010u, ErrorLastReport().code);
  VtBytes good =
      Script([](ScriptAsm& a) { a.Cmd(87).Arg(5, ExInt(1)).Assign(ExTarget(1000), ExInt(1)); });
  ASSERT_EQ(0, ScriptFileLoadBytes(0, good.data(), good.size()));
  // Command 87 gets CmdUnavailable even though a handler was bound, while the assignment keeps
  // bound.
  EXPECT_EQ(CmdUnavailable, ScriptCache[0]->handlerArrays[1][0]);
  EXPECT_EQ(bound, ScriptCache[0]->handlerArrays[1][1]);
  // Unbinding keeps these handlers from carrying over into later tests.
  CommandHandlerBind(54, nullptr);
  CommandHandlerBind(87, nullptr);
}

TEST_F(LoadMalformed, ScriptListWithAMissingNumberGivesAnEmptyName) {
  // Number 0 appears twice and number 1 never; the later entry for 0 wins.
  VtBytes l = VtScriptListBytes({{0, "a.txt"}, {0, "b.txt"}, {2, "c.txt"}});
  ASSERT_EQ(0, LoadScriptFileListBytes(l.data(), l.size()));
  EXPECT_STREQ("b.txt", ScriptName(0));
  // The missing number 1, and number 3 past the list, both give an empty name.
  EXPECT_STREQ("", ScriptName(1));
  EXPECT_STREQ("", ScriptName(3));
}
