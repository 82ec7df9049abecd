// Command 10's message boxes (every button set, default buttons and icons through the test
// backend's recorded boxes) and its input dialog driven by typed text (ASCII and Japanese), its
// limit and OK; command 114's comment editor and values; the registry command's failure path;
// the auxiliary-record query. Scripts run through the whole engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "core/ErrorCodes.h"
#include "platform/Platform.h"
#include "platform/PlatformClipboard.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"
#include "platform/test/PlatformTest.h"
#include "platform/test/PlatformTestClipboard.h"
#include "tests/EngineGameRun.h"
#include "text/Dialog.h"
#include "tools/lib/FrameBankWriter.h"

namespace {

// "あいう", "日本語" in Shift-JIS.
const char kAiu[] = "\x82\xA0\x82\xA2\x82\xA4";
const char kNihongo[] = "\x93\xFA\x96{\x8C\xEA";

// What a test types into the input dialog once it is open: text pieces and keys in order.
struct DialogInput {
  std::vector<std::string> text;  // UTF-8 pieces, typed before the keys
  std::vector<uint8_t> keys;
  bool closeButton = false;
};
DialogInput gInput;
bool gTyped = false;
int gDialogsSeen = 0;

void TypeWhenOpen(uint32_t) {
  PlatformWindow* w = InputDialogWindow();
  if (!w || gTyped) return;
  gTyped = true;
  ++gDialogsSeen;
  if (gInput.closeButton) PlatformTestCloseButton(w);
  for (const std::string& t : gInput.text) PlatformTestTypeText(w, t);
  for (uint8_t k : gInput.keys) PlatformTestKey(w, k, true);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gInput = DialogInput{};
    gTyped = false;
    gDialogsSeen = 0;
  }
  void TearDown() override { PlatformTestSetSleepHook(nullptr); }
};

ScriptAsm& Box(ScriptAsm& a, std::vector<uint8_t> flags, uint16_t answerVar, int64_t def = 0,
               int64_t icon = 0) {
  a.Cmd(10).ArgText(0, ExText("Title")).ArgText(1, ExText("Message")).Arg(11, ExVar(answerVar));
  for (uint8_t f : flags) a.Arg(f, ExInt(1));
  if (def) a.Arg(18, ExInt(def));
  if (icon) a.Arg(19, ExInt(icon));
  return a;
}

TEST_F(DialogTest, MessageBoxAnswersForEveryButtonSet) {
  struct Case {
    std::vector<uint8_t> flags;
    int32_t press;  // button index
    int64_t answer;
    size_t buttons;
  } cases[] = {
      {{}, 0, 1, 1},   {{13}, 0, 1, 2}, {{13}, 1, 2, 2}, {{14}, 0, 1, 2},     {{14}, 1, 2, 2},
      {{15}, 0, 1, 3}, {{15}, 1, 2, 3}, {{15}, 2, 3, 3}, {{13, 15}, 2, 3, 3},  // the later keyword
                                                                               // wins:
                                                                               // Yes/No/Cancel
  };
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  std::vector<VtVarDef> vars;
  for (size_t i = 0; i < std::size(cases); ++i) {
    Box(a, cases[i].flags, static_cast<uint16_t>(1000 + i));
    vars.push_back(GameVar(static_cast<uint16_t>(1000 + i), 1));
  }
  // A double variable takes the answer as a double; default button and icon reach the box.
  Box(a, {15}, 1020, 3, 2);
  vars.push_back(GameVar(1020, 2));
  // Keyword 20 ends the command before any box.
  Box(a, {}, 1021).Arg(20, ExInt(1));
  vars.push_back(GameVar(1021, 1));
  GameIdle(a);
  EngineGameRun run(GameOf({a}, vars));
  ASSERT_TRUE(run.Started());
  PlatformTestBoxesClear();
  for (const Case& c : cases) PlatformTestBoxAnswer(c.press);
  PlatformTestBoxAnswer(2);
  run.Frames(1);
  ASSERT_EQ(PlatformTestBoxes().size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(VarIntAt(static_cast<int64_t>(1000 + i), 0), cases[i].answer) << i;
    EXPECT_EQ(PlatformTestBoxes()[i].buttons.size(), cases[i].buttons) << i;
    EXPECT_EQ(PlatformTestBoxes()[i].title, "Title");
    EXPECT_EQ(PlatformTestBoxes()[i].text, "Message");
  }
  const PlatformTestBox& last = PlatformTestBoxes().back();
  EXPECT_EQ(last.defaultIndex, 2);
  EXPECT_EQ(last.iconType, static_cast<uint32_t>(MB_ICONQUESTION));
  EXPECT_EQ(VarGetDouble(1020, 0), 3.0);
  EXPECT_EQ(VarIntAt(1021, 0), 0);
  EXPECT_EQ(EngineGameRun::Error(), 0u);
}

struct InputCase {
  const char* name;
  std::string initial;  // Shift-JIS
  int64_t limit;
  DialogInput input;
  std::string expected;  // Shift-JIS
};

class DialogInputTest : public DialogTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(DialogInputTest, TypedTextReachesTheVariable) {
  const InputCase& c = GetParam();
  gInput = c.input;
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(10)
      .ArgText(0, ExText("Name"))
      .ArgText(1, ExText("Your name?"))
      .ArgText(9, ExText(c.initial))
      .Arg(10, ExVar(1000))
      .Arg(11, ExVar(1001))
      .Arg(16, ExInt(1))
      .Arg(17, ExInt(c.limit));
  GameIdle(a);
  EngineGameRun run(GameOf({a}, {GameVar(1000, 3), GameVar(1001, 1)}));
  ASSERT_TRUE(run.Started());
  PlatformTestSetSleepHook(TypeWhenOpen);
  run.Frames(1);
  EXPECT_EQ(gDialogsSeen, 1);
  EXPECT_EQ(std::string(VarStringAt(1000, 0)), c.expected);
  EXPECT_EQ(VarIntAt(1001, 0), 1);
  EXPECT_EQ(InputDialogWindow(), nullptr);
  EXPECT_FALSE(PlatformTestTextInputOn());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogInputTest,
    ::testing::Values(
        InputCase{"ascii", "ab", 0, {{"c d"}, {VK_RETURN}}, "abc d"},
        InputCase{"japanese", "", 0, {{"日本語"}, {VK_RETURN}}, kNihongo},
        // The limit counts CP932 bytes: the third character would pass 5.
        InputCase{"limit", "", 5, {{"あいう"}, {VK_RETURN}}, std::string(kAiu, 4)},
        InputCase{"initialCut", kAiu, 3, {{}, {VK_RETURN}}, std::string(kAiu, 2)},
        // Characters without a CP932 form are not typed; Backspace removes a whole character.
        InputCase{"outsideCp932AndBackspace",
                  "",
                  0,
                  {{"x\xF0\x9F\x98\x80あい"}, {VK_BACK, VK_RETURN}},
                  "x\x82\xA0"},
        // Escape and the close button do not close it: there is only OK.
        InputCase{"onlyOk", "ok", -3, {{}, {VK_ESCAPE, VK_RETURN}, true}, "ok"}),
    [](const ::testing::TestParamInfo<InputCase>& i) { return std::string(i.param.name); });

TEST_F(DialogTest, TheInputDialogPastesTheClipboardAndHoldsAt4095Bytes) {
  gInput.keys = {VK_CONTROL, 'V', VK_RETURN};
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(10).ArgText(9, ExText(std::string(4000, 'a'))).Arg(10, ExVar(1000)).Arg(16, ExInt(1));
  GameIdle(a);
  EngineGameRun run(GameOf({a}, {GameVar(1000, 3)}));
  ASSERT_TRUE(run.Started());
  PlatformTestClipboardSet(std::string(200, 'b'));
  PlatformTestSetSleepHook(TypeWhenOpen);
  run.Frames(1);
  const std::string got = VarStringAt(1000, 0);
  EXPECT_EQ(got.size(), 4095u);
  EXPECT_EQ(got.substr(3990, 20), std::string(10, 'a') + std::string(10, 'b'));
}

TEST_F(DialogTest, CommentEditorFunctions) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(114).Arg(0, ExInt(1)).Arg(1, ExVar(1000));
  a.Cmd(114).Arg(0, ExInt(1)).Arg(1, ExVar(1001));
  a.Cmd(114).Arg(0, ExInt(1 + (int64_t{1} << 32))).Arg(1, ExVar(1002));
  a.Cmd(114).Arg(0, ExInt(10201)).Arg(22, ExVar(1003));  // OK with the initial text and more
  a.Cmd(114).Arg(0, ExInt(10205)).Arg(1, ExVar(1004));
  a.Cmd(114).Arg(0, ExInt(10201)).Arg(22, ExVar(1003));  // Cancel: the result stays
  a.Cmd(114).Arg(0, ExInt(10205)).Arg(1, ExVar(1005));
  a.Cmd(114).Arg(0, ExInt(1001)).Arg(2, ExVar(1000)).Arg(3, ExVar(1000));
  a.Cmd(114).Arg(0, ExInt(1002));
  GameIdle(a);
  VtVarDef init = GameVar(1003, 3);
  init.textValue = ExText("memo");
  EngineGameRun run(GameOf({a}, {GameVar(1000, 1), GameVar(1001, 2), GameVar(1002, 1), init,
                                 GameVar(1004, 3), GameVar(1005, 3)}));
  ASSERT_TRUE(run.Started());
  static int round = 0;
  round = 0;
  PlatformTestSetSleepHook([](uint32_t) {
    PlatformWindow* w = InputDialogWindow();
    if (!w || round == 2) return;
    if (PlatformWindowIsVisible(w) && round == 0) {
      PlatformTestTypeText(w, "!");
      PlatformTestKey(w, VK_RETURN, true);
      round = 1;
    } else if (round == 1) {
      PlatformTestTypeText(w, "lost");
      PlatformTestKey(w, VK_ESCAPE, true);
      round = 2;
    }
  });
  run.Frames(1);
  EXPECT_EQ(round, 2);
  EXPECT_EQ(VarIntAt(1000, 0), 502);
  EXPECT_EQ(VarGetDouble(1001, 0), 502.0);
  EXPECT_EQ(VarIntAt(1002, 0), 0);
  EXPECT_STREQ(VarStringAt(1004, 0), "memo!");
  EXPECT_STREQ(VarStringAt(1005, 0), "memo!");
  EXPECT_EQ(EngineGameRun::Error(), 0u);
}

TEST_F(DialogTest, RegistryReadsTakeTheFailurePath) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  const char* key = "HKEY_CURRENT_USER/Software/Vantir";
  a.Cmd(76).ArgText(0, ExText(key)).ArgText(1, ExText("Volume")).Arg(2, ExVar(1000));
  a.Cmd(76).ArgText(0, ExText(key)).Arg(2, ExVar(1001));
  a.Cmd(76).ArgText(0, ExText("HKEY_LOCAL_MACHINE\\x")).ArgText(1, ExText("v")).Arg(2, ExVar(1002));
  // A prefix in lower case names no root; without a result nothing happens either.
  a.Cmd(76).ArgText(0, ExText("hkey_current_user\\x")).Arg(2, ExVar(1003));
  a.Cmd(76).ArgText(0, ExText(key));
  GameIdle(a);
  VtVarDef i = GameVar(1000, 1), d = GameVar(1001, 2), t = GameVar(1002, 3),
           kept = GameVar(1003, 1);
  i.intValue = 7;
  d.doubleValue = 7.5;
  t.textValue = ExText("old");
  kept.intValue = 9;
  EngineGameRun run(GameOf({a}, {i, d, t, kept}));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  EXPECT_EQ(VarIntAt(1000, 0), 0);
  EXPECT_EQ(VarGetDouble(1001, 0), 0.0);
  EXPECT_STREQ(VarStringAt(1002, 0), "");
  EXPECT_EQ(VarIntAt(1003, 0), 9);
  EXPECT_EQ(EngineGameRun::Error(), 0u);
}

TEST_F(DialogTest, AuxiliaryRecordQuery) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(1).ArgText(0, ExText("chara")).Arg(1, ExInt(3)).Arg(6, ExInt(1)).ArgText(33, ExText("pic"));
  a.Cmd(109).ArgText(0, ExText("chara")).Arg(1, ExInt(3)).Arg(2, ExVar(1000)).Arg(3, ExInt(1));
  a.Cmd(107)
      .ArgText(0, ExText("chara"))
      .Arg(1, ExInt(3))
      .ArgText(2, ExText("bank.bnk"))
      .Arg(3, ExInt(0));
  a.Cmd(109).ArgText(0, ExText("chara.3")).Arg(2, ExVar(1001)).Arg(3, ExInt(1));
  a.Cmd(109).ArgText(0, ExText("chara.3")).Arg(2, ExVar(1002)).Arg(5, ExInt(1));
  a.Cmd(109).ArgText(0, ExText("chara.3")).Arg(2, ExVar(1003)).Arg(6, ExInt(1));
  a.Cmd(109).ArgText(0, ExText("chara")).Arg(1, ExInt(4)).Arg(2, ExVar(1004)).Arg(3, ExInt(1));
  GameIdle(a);
  VtVarDef v = GameVar(1000, 1);
  v.intValue = 5;
  EngineGameRun run(
      GameOf({a}, {v, GameVar(1001, 1), GameVar(1002, 1), GameVar(1003, 1), GameVar(1004, 1)}));
  ASSERT_TRUE(run.Started());
  std::vector<FrameBankWriterFrame> frames(2);
  for (FrameBankWriterFrame& f : frames)
    f.colour = FrameBankEncodeJpeg(4, 3, 1, std::vector<uint8_t>(12, 7), 90);
  const uint32_t values[3] = {11, 0xFFFFFFFEu, 33};
  ASSERT_TRUE(VtWriteFile(run.dir.Join("bank.bnk"), FrameBankWrite(frames, 0, values)));
  ASSERT_TRUE(VtWriteFile(run.dir.Join("pic.jpg"), frames[0].colour));
  run.Frames(1);
  EXPECT_EQ(VarIntAt(1000, 0), 0);
  EXPECT_EQ(VarIntAt(1001, 0), 2);
  EXPECT_EQ(VarIntAt(1002, 0), -2);
  EXPECT_EQ(VarIntAt(1003, 0), 33);
  EXPECT_EQ(EngineGameRun::Error(), kErrArgObjectMissing);
}

// The dialogs under the engine's own loop, with the frame function on the main thread and on a
// thread of its own (the game's configuration): the input dialog answered with typed text, the
// comment editor answered OK, then Cancel. The main thread's loop shows them in both.
class DialogLoopTest : public DialogTest, public ::testing::WithParamInterface<uint32_t> {};

// The window id of the last dialog answered (a new dialog gets a new window).
uint32_t gAnsweredId = 0;
int gAnswered = 0;

void AnswerInTurn(uint32_t) {
  PlatformWindow* w = InputDialogWindow();
  if (!PlatformIsMainThread() || !w || !PlatformWindowIsVisible(w) || w->id == gAnsweredId) return;
  gAnsweredId = w->id;
  switch (gAnswered++) {
    case 0:
      PlatformTestTypeText(w, "typed");
      PlatformTestKey(w, VK_RETURN, true);
      break;
    case 1:
      PlatformTestTypeText(w, "!");
      PlatformTestKey(w, VK_RETURN, true);
      break;
    default:
      PlatformTestTypeText(w, "lost");
      PlatformTestKey(w, VK_ESCAPE, true);
      break;
  }
}

VtGame DialogGame(uint32_t threaded, bool thenEnd) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(10)
      .ArgText(1, ExText("Name?"))
      .Arg(10, ExVar(1000))
      .Arg(11, ExVar(1001))
      .Arg(16, ExInt(1));
  a.Cmd(114).Arg(0, ExInt(10201)).Arg(22, ExVar(1002));
  a.Cmd(114).Arg(0, ExInt(10205)).Arg(1, ExVar(1003));
  a.Cmd(114).Arg(0, ExInt(10201)).Arg(22, ExVar(1002));
  a.Cmd(114).Arg(0, ExInt(10205)).Arg(1, ExVar(1004));
  a.Assign(ExVar(1005), ExInt(1));
  if (thenEnd) a.Cmd(14);
  GameIdle(a);
  VtVarDef memo = GameVar(1002, 3);
  memo.textValue = ExText("memo");
  VtGame game = GameOf({a}, {GameVar(1000, 3), GameVar(1001, 1), memo, GameVar(1003, 3),
                             GameVar(1004, 3), GameVar(1005, 1)});
  game.config.threaded = threaded;
  return game;
}

TEST_P(DialogLoopTest, DialogsAnswerTheSameOnEitherThread) {
  gAnsweredId = 0;
  gAnswered = 0;
  EngineGameRun run(DialogGame(GetParam(), true));
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(EngineRun.ThreadedGameLoop, GetParam());
  PlatformTestSetSleepHook(AnswerInTurn);
  EXPECT_EQ(MainLoopRun(), 0);
  GameLoopThreadJoin();
  EXPECT_EQ(gAnswered, 3);
  EXPECT_STREQ(VarStringAt(1000, 0), "typed");
  EXPECT_EQ(VarIntAt(1001, 0), 1);
  EXPECT_STREQ(VarStringAt(1003, 0), "memo!");
  EXPECT_STREQ(VarStringAt(1004, 0), "memo!");  // Cancel keeps the result
  EXPECT_EQ(VarIntAt(1005, 0), 1);
  EXPECT_EQ(InputDialogWindow(), nullptr);
  EXPECT_EQ(EngineGameRun::Error(), 0u);
}

// A quit signal while the input dialog is open closes it and ends the engine's loop.
TEST_P(DialogLoopTest, AQuitSignalWhileTheDialogIsOpenEndsTheEngine) {
  PlatformQuitSignalsInstall([] { QuitRequestSet(); });
  EngineGameRun run(DialogGame(GetParam(), false));
  ASSERT_TRUE(run.Started());
  static std::atomic<int> raised;
  static std::chrono::steady_clock::time_point giveUp;
  raised = 0;
  giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  PlatformTestSetSleepHook([](uint32_t) {
    if (!PlatformIsMainThread()) return;
    PlatformWindow* w = InputDialogWindow();
    if (w && PlatformWindowIsVisible(w) && raised++ == 0) raise(SIGTERM);
    // A dialog that never opens: the loop is ended from here so that the test fails, not hangs.
    if (raised == 0 && std::chrono::steady_clock::now() > giveUp) QuitRequestSet();
  });
  EXPECT_EQ(MainLoopRun(), 0);
  GameLoopThreadJoin();
  EXPECT_EQ(raised.load(), 1);
  EXPECT_EQ(EngineRun.QuitRequested.load(), 1);
  EXPECT_EQ(InputDialogWindow(), nullptr);
  if (GetParam() != 0) {
    EXPECT_EQ(EngineRun.GameLoopThreadState.load(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(FrameLoop, DialogLoopTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           return std::string(i.param ? "threaded" : "mainThread");
                         });

}  // namespace
