// Commands 5 and 6: clipboard round trips through the test backend's clipboard (UTF-8 on the
// system side), characters outside CP932, control bytes, the 1024-byte take and its last
// character, an empty clipboard.
#include <gtest/gtest.h>

#include <string>

#include "platform/PlatformClipboard.h"
#include "platform/test/PlatformTestClipboard.h"
#include "script/CmdSystem.h"
#include "tests/EngineGameRun.h"

namespace {

// "日本語" in Shift-JIS.
const char kNihongo[] = "\x93\xFA\x96{\x8C\xEA";

TEST(ClipboardTest, SetAndGetRoundTripJapanese) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(5).Arg(0, ExInt(1)).ArgText(1, ExText(std::string(kNihongo) + "abc"));
  a.Cmd(6).Arg(0, ExInt(1)).Arg(1, ExVar(1000));
  a.Cmd(5).ArgText(1, ExText("not set: keyword 0 is missing"));
  GameIdle(a);
  EngineGameRun run(GameOf({a}, {GameVar(1000, 3)}));
  ASSERT_TRUE(run.Started());
  PlatformTestClipboardClear();
  run.Frames(1);
  std::string utf8;
  ASSERT_TRUE(PlatformTestClipboardGet(&utf8));
  EXPECT_EQ(utf8, "日本語abc");
  EXPECT_EQ(std::string(VarStringAt(1000, 0)), std::string(kNihongo) + "abc");
}

TEST(ClipboardTest, GetKeepsCharactersAndDropsControlBytes) {
  struct Case {
    std::string clipboard;  // UTF-8
    std::string expected;   // Shift-JIS
  } cases[] = {
      {"a\tb\r\nc", "abc"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80!", "caf? ?!"},  // é and the emoji have no CP932 form
      {std::string(2000, 'x'), std::string(1024, 'x')},
      // A character that starts at the last byte taken is kept whole.
      {std::string(1023, 'x') + "日本", std::string(1023, 'x') + "\x93\xFA"},
  };
  for (const Case& c : cases) {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    a.Cmd(6).Arg(0, ExInt(1)).Arg(1, ExVar(1000));
    GameIdle(a);
    EngineGameRun run(GameOf({a}, {GameVar(1000, 3)}));
    ASSERT_TRUE(run.Started());
    PlatformTestClipboardSet(c.clipboard);
    run.Frames(1);
    EXPECT_EQ(std::string(VarStringAt(1000, 0)), c.expected) << c.clipboard.substr(0, 20);
  }
}

TEST(ClipboardTest, AnEmptyClipboardEndsTheTurnAndLeavesTheVariable) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(6).Arg(0, ExInt(1)).Arg(1, ExVar(1000));
  a.Assign(ExVar(1001), ExInt(1));
  GameIdle(a);
  VtVarDef v = GameVar(1000, 3);
  v.textValue = ExText("kept");
  EngineGameRun run(GameOf({a}, {v, GameVar(1001, 1)}));
  ASSERT_TRUE(run.Started());
  PlatformTestClipboardClear();
  run.Frames(1);
  EXPECT_STREQ(VarStringAt(1000, 0), "kept");
  EXPECT_EQ(VarIntAt(1001, 0), 0);
  run.Frames(1);
  EXPECT_EQ(VarIntAt(1001, 0), 1);
}

TEST(ClipboardTest, FilterDropsALeadByteAtTheEnd) {
  EXPECT_EQ(ClipboardTextFilter("ab\x82"), "ab");
  EXPECT_EQ(ClipboardTextFilter(std::string("a\x82\0b", 4)), "a");
  EXPECT_EQ(ClipboardTextFilter("\x82\xA0\x01z"), "\x82\xA0z");
  EXPECT_EQ(PlatformUtf8ToCp932Lossy("A\xFF"
                                     "B"),
            "A?B");
}

}  // namespace
