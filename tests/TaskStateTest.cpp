// The task state text: encode, restore and encode again, restoring by script name, malformed
// texts that leave the task alone, and the round trip through commands 95 and 93.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/ScriptRunFixture.h"

namespace {

// The two scripts trade numbers: subNumber 1 makes main.txt script 0 and Sub.txt script 1, while
// subNumber 0 makes main.txt 1 and Sub.txt 0, so a text encoded under one game can be restored
// into the other by name.
VtGame TwoScripts(uint16_t subNumber) {
  ScriptAsm main(subNumber == 1 ? 0 : 1, "main.txt");
  main.Label("SYSTEM_START").Cmd(52);
  ScriptAsm sub(subNumber, "Sub.txt");
  for (int i = 0; i < 8; ++i) sub.Cmd(52);
  return ScriptGame({main, sub});
}

// A context with levels on every stack, standing in "Sub.txt".
void FillContext(TaskContext* t, int32_t script) {
  ASSERT_TRUE(TaskScriptEnter(t, script));
  t->ifDepth = 2;
  // Each IF level's record is made by TaskIfLevelEnsure before it is written; level k gets loop
  // depth k and the pcs 10 + k and 20 + k.
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(TaskIfLevelEnsure(t, k));
    *t->ifs[k] = IfRecord{static_cast<uint8_t>(k), 10u + k, 20u + k};
  }
  t->callDepth = 1;
  t->calls[0]->ifDepth = 1;
  t->calls[0]->loopDepth = 1;
  t->calls[0]->returnPc = 7;
  t->calls[0]->callerScript = 0;
  // The loop's limit below is 2^32 + 9, wider than the eight letters a field holds, and its
  // counter is negative; the round trip expects -5 and 9 back.
  t->loopDepth = 1;
  *t->loops[0] = LoopRecord{1, 3, 6, -5, (int64_t{1} << 32) + 9};
  t->blockValue1 = 0xDEADBEEF;
  t->pc = 5;
}

std::string Encode(const TaskContext* t) {
  char text[kTaskStateTextMax];
  int32_t n = TaskStateEncode(text, sizeof text, t);
  EXPECT_GE(n, 0);
  return n >= 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

// A scratch task with its own context.
struct Scratch {
  // node is declared before t, so the node exists when the context is attached to it.
  ObjectNode* node = ObjectNodeCreate(ObjectTrees[kObjectTreeTasks].root, "scratch", false, 1);
  TaskContext* t = TaskContextAttach(node);
};

}  // namespace

TEST(TaskState, EncodeRestoreEncodeGivesTheSameText) {
  ScriptRunFixture f(TwoScripts(1));
  Scratch a, b;
  FillContext(a.t, 1);
  const std::string text = Encode(a.t);
  EXPECT_EQ(0, std::memcmp(text.data(), "\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  // Header 8, IF count 2 and two IF records of 18, call count 2 and one frame of 20, loop count 2
  // and one loop of 34, three 8-letter fields, then the 7 bytes of "Sub.txt".
  EXPECT_EQ(8u + 2 + 2 * 18 + 2 + 20 + 2 + 34 + 24 + 7, text.size());
  EXPECT_EQ("Sub.txt", text.substr(text.size() - 7));
  EXPECT_EQ(1, TaskStateRestore(text.c_str(), b.t));
  EXPECT_EQ(text, Encode(b.t));
  EXPECT_EQ(5u, b.t->pc);
  EXPECT_EQ(1, b.t->script);
  EXPECT_EQ(-5, b.t->loops[0]->counter);
  EXPECT_EQ(9, b.t->loops[0]->limit);  // the low 32 bits, sign-extended
  EXPECT_EQ(ScriptCache[1]->handlerArrays, b.t->handlerArrays);
}

// The text is made where Sub.txt is script 1 and its name is upper-cased; it is then restored
// where Sub.txt is script 0, and the task must land in script 0 with that script's handler arrays.
TEST(TaskState, RestoreFindsTheScriptByNameWhateverItsNumberAndCase) {
  std::string text;
  {
    ScriptRunFixture f(TwoScripts(1));
    Scratch a;
    FillContext(a.t, 1);
    text = Encode(a.t);
  }
  text.replace(text.size() - 7, 7, "SUB.TXT");
  ScriptRunFixture f(TwoScripts(0));
  Scratch b;
  EXPECT_EQ(1, TaskStateRestore(text.c_str(), b.t));
  EXPECT_EQ(0, b.t->script);
  EXPECT_EQ(ScriptCache[0]->handlerArrays, b.t->handlerArrays);
}

TEST(TaskState, MalformedTextsLeaveTheTaskUnchanged) {
  ScriptRunFixture f(TwoScripts(1));
  Scratch a, b;
  FillContext(a.t, 1);
  const std::string good = Encode(a.t);
  // b stands at pc 0 of script 0, and its encoded text is what every refused restore must leave
  // unchanged.
  ASSERT_TRUE(TaskScriptEnter(b.t, 0));
  b.t->pc = 0;
  const std::string before = Encode(b.t);

  auto refused = [&](const std::string& text, uint32_t code) {
    // Reports are cleared first, so the last report's code is the one this restore gave.
    ErrorReportsReset();
    EXPECT_EQ(-1, TaskStateRestore(text.c_str(), b.t)) << text.size();
    EXPECT_EQ(code, ErrorLastReport().code);
    EXPECT_EQ(before, Encode(b.t));
  };
  // Every cut short of the whole text.
  for (size_t n = 0; n < good.size(); ++n) refused(good.substr(0, n), 900000);
  std::string bad = good;
  // A byte of the fixed eight-byte header is changed.
  bad[3] = 9;
  refused(bad, 900000);
  bad = good;
  bad[12] = 'q';  // not a letter a..p
  refused(bad, 900000);
  bad = good;
  // "ea" is the digits 4 and 0, so the IF count reads 0x40 = 64.
  bad.replace(8, 2, "ea");  // IF depth 64
  refused(bad, 900000);
  bad = good;
  // A name that no script in the game has is refused with a code of its own.
  bad.replace(bad.size() - 7, 7, "Nop.txt");
  refused(bad, 102130);
  // A null text, a null context, a null buffer and a 16-byte buffer too small for the text all
  // give -1.
  EXPECT_EQ(-1, TaskStateRestore(nullptr, b.t));
  EXPECT_EQ(-1, TaskStateRestore(good.c_str(), nullptr));
  EXPECT_EQ(-1, TaskStateEncode(nullptr, 10, a.t));
  char tiny[16];
  EXPECT_EQ(-1, TaskStateEncode(tiny, sizeof tiny, a.t));
}

namespace {

char g_stateText[kTaskStateTextMax];
char* g_stateTexts[1] = {g_stateText};

// The setter that command 95 writes through: it takes only variable 1000, element 0, and a length
// that leaves room for the terminating zero.
int32_t StoreText(int64_t variable, int64_t element, const char* text, size_t length) {
  if (variable != 1000 || element != 0 || length >= sizeof g_stateText) return -1;
  std::memcpy(g_stateText, text, length);
  g_stateText[length] = 0;
  return 0;
}

}  // namespace

TEST(TaskState, CommandsCarryTheStateThroughAStringVariable) {
  ScriptAsm a(0, "main.txt");
  // SYSTEM writes its own state into variable 1000 with command 95; command 93 then starts T at TL
  // and gives it that text, so T takes SYSTEM's position instead.
  a.Label("SYSTEM_START").Cmd(95).Arg(1, ExVar(1000)).Arg(19, ExInt(1));
  a.Cmd(93).ArgText(0, ExText("T")).ArgText(34, ExText("TL")).ArgText(35, ExVar(1000));
  a.Cmd(52);
  a.Label("TL").Cmd(52);
  ScriptRunFixture f(ScriptGame({a}));
  // Variable 1000 becomes a one-element text variable backed by g_stateText; the setter and the
  // texts pointer are unhooked right after the frame, since both point at this file's globals.
  VarRecords[1000].type = 3;
  VarRecords[1000].elementCount = 1;
  VarRecords[1000].texts = g_stateTexts;
  CmdVarSetters.setString = StoreText;
  g_stateText[0] = 0;
  f.Frame();
  CmdVarSetters.setString = nullptr;
  VarRecords[1000].texts = nullptr;
  ObjectNode* t = ObjectNodeFind(ObjectTrees[kObjectTreeTasks].root, "T", kObjectFindLeaf);
  ASSERT_NE(nullptr, t);
  // SYSTEM's state after command 95 ran: pc 1 in main.txt.
  EXPECT_EQ(1u, TaskContextOf(t)->pc);
  EXPECT_EQ(std::string(g_stateText), Encode(TaskContextOf(t)));
  EXPECT_FALSE(QuitIsRequested());
}
