// The script assembler: block positions, label depths, literals and the CALL/RETURN word, read
// back through the engine's script loader.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Error.h"
#include "core/Pack.h"
#include "script/ScriptData.h"
#include "tools/lib/ScriptAsm.h"
#include "tools/lib/VtBuild.h"

namespace {

// Loads the script as script 0 of a one-script list with the default command table.
const ScriptRecord* Load(const ScriptAsm& a) {
  ScriptDataReset();
  ScrambleTablesInit();
  static const VtBytes c = VtCommandTableBytes(VtDefaultCommandTable());
  VtBytes l = VtScriptListBytes({{0, a.name}});
  uint8_t key[4];
  VtScriptKey(key);
  VtBytes s = a.Bytes(key);
  if (LoadCommandTableBytes(c.data(), c.size()) || LoadScriptFileListBytes(l.data(), l.size()) ||
      ScriptFileLoadBytes(0, s.data(), s.size()))
    return nullptr;
  return ScriptCache[0];
}

uint32_t Field(const ScriptRecord* s, uint32_t instruction, int descriptor) {
  return ArgDescLength(s->descriptors[instruction] + 12 * descriptor);
}

}  // namespace

// ElseIf emits two instructions, an ELSE (46) and then an ELSE-IF (11), which is why the numbering
// comments below skip from 2 to 3 on one call.
TEST(ScriptAsm, IfElseIfElseBlocksGetTheirPositions) {
  ScriptAsm a(0, "a.txt");
  a.If(ExVar(1000) == ExInt(1));      // 0
  a.Cmd(9);                           // 1
  a.ElseIf(ExVar(1000) == ExInt(2));  // 2 ELSE, 3 ELSE-IF
  a.Cmd(9);                           // 4
  a.Else();                           // 5
  a.Cmd(9);                           // 6
  a.End();                            // 7
  // The chained form is one IF with no ELSE: 45, 9, 49 at positions 8 to 10.
  a.If(ExInt(0)).Cmd(9).End();        // 8, 9, 10
  const ScriptRecord* s = Load(a);
  ASSERT_NE(nullptr, s) << ErrorLastReport().code;
  // Command ids read back from the loader: 45 IF, 46 ELSE, 11 ELSE-IF, 49 block end, 9 the plain
  // command used as a body.
  const uint8_t want[] = {45, 9, 46, 11, 9, 46, 9, 49, 45, 9, 49};
  ASSERT_EQ(sizeof want, s->instructionCount);
  for (uint32_t i = 0; i < sizeof want; ++i) EXPECT_EQ(want[i], s->commands[i]) << i;
  EXPECT_EQ(3u, Field(s, 0, 1));  // IF false: the ELSE-IF
  EXPECT_EQ(7u, Field(s, 0, 2));  // IF end
  EXPECT_EQ(6u, Field(s, 3, 1));  // ELSE-IF false: after the ELSE
  EXPECT_EQ(0u, Field(s, 8, 1));  // no ELSE: 0, the end position applies
  EXPECT_EQ(10u, Field(s, 8, 2));
}

TEST(ScriptAsm, LoopsAndLabelsKeepTheirDepths) {
  ScriptAsm a(0, "a.txt");
  a.Label("top");
  a.Loop(ExInt(-1));  // 0
  a.If(ExInt(1));     // 1
  a.Label("inner");
  a.Loop(ExInt(3)).Continue(2).Break(2).End();  // 2, 3, 4, 5
  a.End();                                      // 6
  a.End();                                      // 7
  a.Label("after");
  const ScriptRecord* s = Load(a);
  ASSERT_NE(nullptr, s) << ErrorLastReport().code;
  EXPECT_EQ(7u, Field(s, 0, 1));
  EXPECT_EQ(5u, Field(s, 2, 1));
  // An END closing a LOOP is stored as 59, one closing an IF as 49, so the assembler tracks which
  // kind of block each End closes; 58 is the Continue inside the inner loop.
  EXPECT_EQ(59, s->commands[5]);
  EXPECT_EQ(49, s->commands[6]);
  EXPECT_EQ(59, s->commands[7]);
  EXPECT_EQ(58, s->commands[3]);
  ASSERT_EQ(3u, a.labels.size());
  // "top" is placed before the outer loop, so it sits at depth 0 and position 0.
  EXPECT_EQ(0, a.labels[0].loopDepth);
  EXPECT_EQ(1, a.labels[1].ifDepth);
  EXPECT_EQ(1, a.labels[1].loopDepth);
  EXPECT_EQ(2u, a.labels[1].position);
  // "after" follows all three ends, so its position is 8, one past the last instruction, with both
  // depths back to 0.
  EXPECT_EQ(8u, a.labels[2].position);
  EXPECT_EQ(0, a.labels[2].ifDepth);
}

// Decoding the word: ints sit in bits 3 to 7, texts in bits 9 to 13, and doubles are split with
// four times bits 0 to 2 plus bits 14 and 15; for example 13 doubles give 3 in bits 0 to 2 and 1
// in bits 14 and 15. The loops cover counts up to 16 for ints and doubles and the texts 0, 1, 15
// and 16.
TEST(ScriptAsm, CallWordDecodesToItsCounts) {
  for (int ints = 0; ints <= 16; ++ints)
    for (int doubles = 0; doubles <= 16; ++doubles)
      for (int texts : {0, 1, 15, 16}) {
        uint16_t b = ScriptAsmCallWord(ints, doubles, texts);
        ASSERT_EQ(ints, (b & 255) >> 3);
        ASSERT_EQ(doubles, (b & 7) * 4 + (b >> 14));
        ASSERT_EQ(texts, (b >> 9) & 31);
      }
}

TEST(ScriptAsm, CallAndReturnKeywords) {
  ScriptAsm a(0, "a.txt");
  a.Label("f");
  // The missing second int produces no descriptor, so the call has four: the label (keyword 0),
  // the first int (1), the double (17) and the text (33).
  a.Call("f",
         {.ints = {ExInt(1), std::nullopt}, .doubles = {ExFloat(0.5)}, .texts = {ExText("x")}});
  a.Return({.ints = {ExInt(9)}, .doubles = {}, .texts = {ExText("r")}});
  const ScriptRecord* s = Load(a);
  ASSERT_NE(nullptr, s) << ErrorLastReport().code;
  ASSERT_EQ(4, s->argCounts[0]);
  const uint8_t callKw[] = {0, 1, 17, 33};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(callKw[k], ArgDescKeyword(s->descriptors[0] + 12 * k));
  EXPECT_EQ(kValueFloat, ArgDescValueType(s->descriptors[0] + 24));
  ASSERT_EQ(2, s->argCounts[1]);
  // Return numbers its ints from keyword 0 and its texts from 32, while the call reserves keyword
  // 0 for its label.
  EXPECT_EQ(0, ArgDescKeyword(s->descriptors[1]));
  EXPECT_EQ(32, ArgDescKeyword(s->descriptors[1] + 12));
  EXPECT_EQ(ScriptAsmCallWord(1, 0, 1), s->extraWords[1]);
}

// Each literal is a type byte, a two-byte little-endian length and the payload: -128 fits one byte
// (B), 128 needs two (W), -70000 four (I) and 2^40 eight (L). A text containing a double quote is
// wrapped in single quotes. Variables are H records holding a prefix byte and the number, an
// element is a V record followed by its indexes and a closing ')', and operators follow their
// operands.
TEST(ScriptAsm, LiteralsPickTheirSizeAndQuote) {
  struct Case {
    VtExpr e;
    std::vector<uint8_t> want;
  } cases[] = {
      {ExInt(-128), {'B', 1, 0, 0x80}},
      {ExInt(128), {'W', 2, 0, 0x80, 0}},
      {ExInt(-70000), {'I', 4, 0, 0x90, 0xEE, 0xFE, 0xFF}},
      {ExInt(1ll << 40), {'L', 8, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {ExText("a\\b\n"), {'M', 8, 0, '"', 'a', '\\', '\\', 'b', '\\', 'n', '"'}},
      {ExText("say \"x\""), {'M', 9, 0, '\'', 's', 'a', 'y', ' ', '"', 'x', '"', '\''}},
      // A trail byte equal to the quote does not make the quote unusable.
      {ExText("\x83\x22"), {'M', 4, 0, '"', 0x83, 0x22, '"'}},
      {ExElem(1000, {ExInt(1), ExVar(1001, '`')}),
       {'V', 3, 0, 0, 0xE8, 0x03, 'B', 1, 0, 1, 'H', 3, 0, '`', 0xE9, 0x03, ')', 0, 0}},
      {ExVar(5) - ExInt(1), {'H', 3, 0, 0, 5, 0, 'B', 1, 0, 1, '-', 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, c.e.code);
    EXPECT_TRUE(ScriptExprValidate(c.e.code.data(), c.e.code.size()));
  }
  char out[64];
  VtExpr joined = ExText("a\\q") + ExText("\x83\x5c\t");
  // The folded constant is 6 characters, 3 from each literal after unescaping; the 0x5C after 0x83
  // stays as a character.
  ASSERT_EQ(6, ScriptLabelTextConstant(joined.code.data(),
                                       static_cast<uint32_t>(joined.code.size()), out, sizeof out));
  EXPECT_STREQ("a\\q\x83\x5c\t", out);
  // Without the assembler's escaping a lone backslash is dropped.
  VtExpr raw = ExRecord('M', {'"', 'a', '\\', 'q', 'b', '"'});
  // The count is of decoded characters: three, not the four between the quotes.
  ASSERT_EQ(3, ScriptLabelTextConstant(raw.code.data(), static_cast<uint32_t>(raw.code.size()), out,
                                       sizeof out));
  EXPECT_STREQ("aqb", out);
}
