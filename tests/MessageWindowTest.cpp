// The message window through compiled scripts run by the real runner: the typewriter's schedule
// on the fake clock, the advance keys, click waits, line breaking, page overflow, the append
// limits, the value formats and the text-style commands.
//
// Characters are drawn by a test canvas of full ink, so each advances the pen by its size.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "platform/test/PlatformTest.h"
#include "script/Var.h"
#include "tests/support/ScriptRunFixture.h"
#include "text/Text.h"

namespace {

const char kA[] = "\x82\xA0";      // あ
const char kMaru[] = "\x81\x42";   // 。
const char kTsu[] = "\x82\xC1";    // っ
const char kBang[] = "\x81\x49";   // ！
const char kQuery[] = "\x81\x48";  // ？
const char kOpen[] = "\x81\x75";   // 「

void FullInk(const char*, int32_t, uint8_t* bits, int32_t side, int32_t) {
  std::memset(bits, 0, static_cast<size_t>(side) * side / 8);
}

void BindText() {
  VarModuleInit();
  TextModuleInstall();
}

// Script pieces.
void Text(ScriptAsm& a, const std::string& bytes) {
  a.Cmd(106).Arg(0, VtExpr{std::vector<uint8_t>(bytes.begin(), bytes.end())}, kOpSet, 3);
}
void Window(ScriptAsm& a, uint8_t keyword, int64_t value) { a.Cmd(96).Arg(keyword, ExInt(value)); }
void BlockEnd(ScriptAsm& a) { a.Cmd(79); }
void Trace(ScriptAsm& a, int64_t v) { a.Cmd(29).Arg(0, ExInt(v)); }
void Stop(ScriptAsm& a) {
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
}
// Binds "msg" and turns the block-end codes off (only 'E'), unless kept.
ScriptAsm Start(bool endCodes = false) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(96).ArgText(0, ExText("msg"));
  if (!endCodes) {
    Window(a, 17, 0);
    Window(a, 18, 0);
    Window(a, 19, 0);
  }
  return a;
}

// A game with an int variable 1000 and a text variable 1001, and a "W0/msg" object.
struct MessageGame {
  std::unique_ptr<ScriptRunFixture> f;
  ObjectNode* msg = nullptr;

  MessageGame(ScriptAsm a, uint32_t width = 320, uint32_t height = 240,
              const std::vector<VtKeywordKind>& kinds = {}) {
    VtGame game;
    VtKeywordKindsSet(&game.commands, kinds);
    VtVarDef number;
    number.number = 1000;
    VtVarDef text;
    text.number = 1001;
    text.type = 3;
    text.textValue = ExText("");
    game.variables.push_back(number);
    game.variables.push_back(text);
    game.scripts.push_back(std::move(a));
    f = std::make_unique<ScriptRunFixture>(game, BindText);
    GlyphCanvasDrawHook = FullInk;
    PlatformTestClockSet(1000);
    EXPECT_NE(LayerTreeCreate(640, 480), nullptr);
    msg = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/msg", false, 0);
    LayerImage* m = LayerImageAttach(msg);
    m->width = width;
    m->height = height;
    m->pixels = PixelBufferAlloc(width, height);
    ErrorReportsReset();
  }
  ~MessageGame() { f.reset(); }
  void Frame() { f->Frame(); }
  std::vector<std::string> Take() { return f->Take(); }
  static void Key(int32_t key, int64_t count) { EngineRun.KeyHoldCounter[key] = count; }
  uint32_t Error() const { return ErrorReportCount() ? ErrorLastReport().code : 0; }
};

TEST(MessageWindow, DelayZeroTypesTheBlockInOneFrame) {
  ScriptAsm a = Start();
  Text(a, std::string(kA) + "ab" + kA);
  BlockEnd(a);
  Trace(a, 1);
  Stop(a);
  MessageGame g(std::move(a));
  g.Frame();  // collected, the block end waits
  EXPECT_TRUE(g.Take().empty());
  EXPECT_EQ(MessageWindow->textRead, 0);
  g.Frame();  // typed whole, cleared, and the task runs on
  EXPECT_EQ(g.Take(), std::vector<std::string>{"SYSTEM:1"});
  EXPECT_EQ(MessageWindow->penX, 80);
  EXPECT_EQ(MessageWindow->textCount, 0);  // the block was cleared
  const uint32_t* px = reinterpret_cast<const uint32_t*>(LayerOf(g.msg)->pixels);
  EXPECT_EQ(px[0], 0xFFFFFFFFu);
  EXPECT_EQ(px[79], 0xFFFFFFFFu);
  EXPECT_EQ(px[80], 0u);
  EXPECT_EQ(g.Error(), 0u);
}

TEST(MessageWindow, DelaysAreChargedAgainstTheTypingClock) {
  ScriptAsm a = Start();
  Window(a, 10, 50);
  Text(a, std::string(kA) + kA + kA + kA + kA + kA);
  BlockEnd(a);
  Text(a, "abcd");
  BlockEnd(a);
  Trace(a, 1);
  Stop(a);
  MessageGame g(std::move(a));
  g.Frame();
  // Two-byte characters every 50 ms, the first at once; a 200 ms frame types four.
  struct Step {
    uint32_t now;
    int32_t textRead;
  };
  for (const Step& s : {Step{1000, 2}, Step{1049, 2}, Step{1050, 4}}) {
    PlatformTestClockSet(s.now);
    g.Frame();
    EXPECT_EQ(MessageWindow->textRead, s.textRead) << "at " << s.now;
  }
  PlatformTestClockSet(1250);
  g.Frame();  // the last four: the block ends, and the next one is collected in the same frame
  EXPECT_EQ(MessageWindow->textRead, 0);
  EXPECT_EQ(MessageWindow->textCount, 4);
  // One-byte characters at half the delay.
  for (const Step& s : {Step{2000, 1}, Step{2024, 1}, Step{2025, 2}, Step{2074, 3}}) {
    PlatformTestClockSet(s.now);
    g.Frame();
    EXPECT_EQ(MessageWindow->textRead, s.textRead) << "at " << s.now;
  }
  EXPECT_TRUE(g.Take().empty());
  PlatformTestClockSet(2075);
  g.Frame();
  EXPECT_EQ(g.Take(), std::vector<std::string>{"SYSTEM:1"});
}

TEST(MessageWindow, EnterEndsClickWaitsAndShowsTheRest) {
  ScriptAsm a = Start(true);  // block end: click wait, new line, page clear
  Window(a, 10, 50);
  Text(a, std::string(kA) + kA + kA);
  Window(a, 15, 1);  // click wait; the task yields here
  Text(a, std::string(kA) + kA);
  BlockEnd(a);
  Trace(a, 1);
  Stop(a);
  MessageGame g(std::move(a));
  g.Frame();
  g.Frame();  // the rest collected, the block end waits
  g.Frame();  // the first character
  EXPECT_EQ(MessageWindow->textRead, 2);
  // Enter while typing: the rest up to the click wait, without delays, on the next frame.
  g.Key(13, 1);
  g.Frame();
  g.Key(13, 2);  // held: not a fresh press
  g.Frame();
  EXPECT_EQ(MessageWindow->textRead, 6);
  EXPECT_EQ(MessageWindow->clickWait, 1);
  g.Frame();
  EXPECT_EQ(MessageWindow->clickWait, 1);  // a held Enter does not end it
  // Enter at the click wait steps over it and restarts the clock: the next character comes
  // one delay after the press, not at once for the time spent waiting.
  PlatformTestClockSet(5000);
  g.Key(13, 1);
  g.Frame();
  EXPECT_EQ(MessageWindow->clickWait, 0);
  g.Key(13, 0);
  g.Frame();
  EXPECT_EQ(MessageWindow->textRead, 6);
  PlatformTestClockSet(5050);
  g.Frame();
  EXPECT_EQ(MessageWindow->textRead, 8);
  PlatformTestClockSet(5100);
  g.Frame();
  EXPECT_EQ(MessageWindow->textRead, 10);
  EXPECT_EQ(MessageWindow->clickWait, 1);  // the block end's click wait
  EXPECT_TRUE(g.Take().empty());
  g.Key(1, 1);  // the left button ends it too; the new line, page clear and end follow
  g.Frame();
  g.Key(1, 0);
  g.Frame();
  EXPECT_EQ(g.Take(), std::vector<std::string>{"SYSTEM:1"});
  EXPECT_EQ(MessageWindow->penX, 0);
  EXPECT_EQ(MessageWindow->penY, 0);
}

TEST(MessageWindow, CtrlHeldTypesThroughClickWaits) {
  ScriptAsm a = Start(true);
  Text(a, kA);
  Window(a, 15, 1);
  Text(a, kA);
  BlockEnd(a);
  Trace(a, 1);
  Stop(a);
  MessageGame g(std::move(a));
  g.Frame();
  g.Frame();
  g.Frame();  // typed up to the first click wait
  EXPECT_EQ(MessageWindow->clickWait, 1);
  EXPECT_EQ(MessageWindow->textRead, 2);
  // Ctrl held: the frame ends the standing wait, types up to the next one and ends that too.
  g.Key(17, 5);
  g.Frame();
  EXPECT_EQ(MessageWindow->textRead, 4);
  EXPECT_EQ(MessageWindow->clickWait, 0);
  EXPECT_TRUE(g.Take().empty());
  g.Frame();
  EXPECT_EQ(g.Take(), std::vector<std::string>{"SYSTEM:1"});
  g.Key(17, 0);
}

TEST(MessageWindow, LineBreakingKeepsHangingPunctuationAndPairs) {
  // Size and advance 20, width 150: after six characters (x = 120) one more fits only as the
  // last column; with x = 100 there is room for two or three.
  struct Case {
    const char* what;
    std::string text;
    int32_t penX, penY;
  };
  const std::string six = std::string(kA) + kA + kA + kA + kA + kA, five = six.substr(2);
  const Case cases[] = {
      {"ordinary character in the last column", six + kA, 20, 20},
      {"full stop hangs", six + kMaru, 140, 0},
      {"small tsu hangs", six + kTsu, 140, 0},
      {"one-byte character in the last column", six + "a", 20, 20},
      {"exclamation and question stay together", five + kBang + kQuery, 140, 0},
      {"question alone does not hang", six + kQuery, 20, 20},
      {"opening bracket goes to the next line", five + kOpen, 20, 20},
      {"opening bracket with room stays", std::string(kA) + kOpen, 40, 0},
  };
  for (const Case& c : cases) {
    ScriptAsm a = Start();
    Text(a, c.text);
    BlockEnd(a);
    Stop(a);
    MessageGame g(std::move(a), 150, 200);
    g.Frame();
    g.Frame();
    EXPECT_EQ(MessageWindow->penX, c.penX) << c.what;
    EXPECT_EQ(MessageWindow->penY, c.penY) << c.what;
  }
}

TEST(MessageWindow, PageOverflowDropsTheRestButWaitsStillWork) {
  // Height 50: lines at y = 0 and 20; the third would pass the bottom.
  ScriptAsm a = Start();
  Window(a, 19, 1);  // the block end's click wait
  std::string text;
  for (int i = 0; i < 20; ++i) text += kA;
  Text(a, text);
  BlockEnd(a);
  Trace(a, 1);
  Window(a, 19, 0);
  Window(a, 12, 1);  // a page clear in the next block
  BlockEnd(a);
  Trace(a, 2);
  Stop(a);
  MessageGame g(std::move(a), 150, 50);
  g.Frame();
  g.Frame();
  EXPECT_EQ(MessageWindow->penY, 40);  // the new line that found the page full
  EXPECT_EQ(MessageWindow->textRead, MessageWindow->textCount);
  EXPECT_EQ(MessageWindow->clickWait, 1);
  g.Key(13, 1);
  g.Frame();
  g.Key(13, 0);
  g.Frame();
  EXPECT_EQ(g.Take(), std::vector<std::string>{"SYSTEM:1"});
  g.Frame();
  g.Frame();
  EXPECT_EQ(g.Take(), std::vector<std::string>{"SYSTEM:2"});
  EXPECT_EQ(g.Error(), 0u);
}

TEST(MessageWindow, ModeZeroShowsNothingAndRunsOn) {
  ScriptAsm a = Start(true);
  Window(a, 1, 0);
  Text(a, kA);
  BlockEnd(a);
  Trace(a, 1);
  Stop(a);
  MessageGame g(std::move(a));
  g.Frame();
  EXPECT_TRUE(g.Take().empty());
  g.Frame();
  EXPECT_EQ(g.Take(), std::vector<std::string>{"SYSTEM:1"});
  EXPECT_EQ(MessageWindow->penX, 0);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(LayerOf(g.msg)->pixels)[0], 0u);
}

TEST(MessageWindow, DeletedObjectStillEndsTheBlock) {
  ScriptAsm a = Start();
  Window(a, 10, 50);
  Text(a, std::string(kA) + kA + kA);
  BlockEnd(a);
  Trace(a, 1);
  Stop(a);
  MessageGame g(std::move(a));
  g.Frame();
  g.Frame();
  LayerNodeFree(g.msg);
  EXPECT_EQ(MessageWindow->bound, nullptr);
  PlatformTestClockSet(1200);
  g.Frame();
  EXPECT_EQ(g.Take(), std::vector<std::string>{"SYSTEM:1"});
}

TEST(MessageWindow, TextLimits) {
  struct Case {
    const char* what;
    std::vector<size_t> runs;  // lengths of one-byte runs
    uint32_t error;
    int32_t textCount;
  };
  const Case cases[] = {
      {"8190 bytes fit", {4095, 4095}, 0, 8190},
      {"one byte past 8190", {4095, 4095, 1}, kErrMessageTextFull, 8190},
  };
  for (const Case& c : cases) {
    ScriptAsm a = Start();
    for (size_t n : c.runs) Text(a, std::string(n, 'a'));
    Stop(a);
    MessageGame g(std::move(a));
    g.Frame();
    EXPECT_EQ(g.Error(), c.error) << c.what;
    EXPECT_EQ(QuitIsRequested(), c.error != 0) << c.what;
    EXPECT_EQ(MessageWindow->textCount, c.textCount) << c.what;
    EXPECT_EQ(MessageWindow->codeCount, c.textCount) << c.what;
  }
  // A lead byte that ends a run is a one-byte character and takes nothing after it.
  ScriptAsm a = Start();
  Text(a, std::string(4095, 'a') + "\x82");
  Text(a, "b");
  Stop(a);
  MessageGame g(std::move(a));
  g.Frame();
  EXPECT_EQ(MessageWindow->codeCount, 4097);
  EXPECT_EQ(MessageWindow->codes[4095], '1');
  EXPECT_EQ(MessageWindow->codes[4096], '1');
}

TEST(MessageWindow, ValueFormats) {
  // The value is written by its value type whether the table declares it raw, a number or a
  // text.
  for (uint8_t kind : {uint8_t{2}, uint8_t{0}, uint8_t{1}}) {
    ScriptAsm a = Start();
    a.Cmd(110).Arg(0, ExInt(-15), kOpSet, 1);
    a.Cmd(110).Arg(0, ExFloat(1.5), kOpSet, 2);
    a.Cmd(110).Arg(0, ExText("a\tb"), kOpSet, 3);
    a.Cmd(110).Arg(0, ExText(std::string(kA)), kOpSet, 3);
    a.Cmd(110).Arg(0, ExInt(7), kOpSet, 4);  // no text for other value types
    Stop(a);
    MessageGame g(std::move(a), 320, 240, {{110, 0, kind}});
    g.Frame();
    EXPECT_EQ(g.Error(), 0u) << int(kind);
    EXPECT_EQ(std::string(MessageWindow->text), std::string("-151.500000a b") + kA) << int(kind);
  }

  // A value text past 1024 bytes.
  ScriptAsm b = Start();
  b.Cmd(110).Arg(0, ExText(std::string(1025, 'x')), kOpSet, 3);
  Stop(b);
  MessageGame h(std::move(b));
  h.Frame();
  EXPECT_EQ(h.Error(), kErrMessageValueLong);
  EXPECT_EQ(MessageWindow->textCount, 0);
}

TEST(MessageWindow, WindowQueriesAndBindErrors) {
  ScriptAsm a = Start();
  Text(a, std::string(kA) + kA);
  BlockEnd(a);
  a.Cmd(97).Arg(2, ExInt(1)).Arg(8, ExVar(1000));  // pen x
  a.Cmd(96).ArgText(0, ExText("nothing"));
  Stop(a);
  MessageGame g(std::move(a));
  g.Frame();
  g.Frame();
  EXPECT_EQ(VarIntAt(1000, 0), 40);
  EXPECT_EQ(g.Error(), kErrArgObjectMissing);
  EXPECT_EQ(MessageWindow->bound, g.msg);  // the old binding stays
}

TEST(MessageWindow, StyleCommands) {
  ScriptAsm a = Start();
  a.Cmd(27).Arg(9, ExInt(30)).Arg(4, ExInt(0x123456));
  a.Cmd(27).Arg(9, ExInt(250), kOpAdd);          // 280, capped at 256
  a.Cmd(27).Arg(10, ExInt(50), kOpSub);          // 20 - 50: 0
  a.Cmd(27).Arg(0, ExInt(3)).Arg(11, ExInt(1));  // slot 3 only: the window keeps bold 0
  a.Cmd(28).Arg(8, ExInt(1)).Arg(18, ExVar(1000));
  Trace(a, 0);
  a.Cmd(28).Arg(1, ExInt(1)).Arg(18, ExVar(1001));  // the current face's name
  Stop(a);
  MessageGame g(std::move(a));
  ASSERT_GT(FontGetFaceCount(), 0) << "no fonts installed";
  g.Frame();
  EXPECT_EQ(g.Error(), 0u);
  EXPECT_EQ(MessageWindow->size, 256);
  EXPECT_EQ(MessageWindow->lineAdvance, 0);
  EXPECT_EQ(MessageWindow->colour, 0x123456u);
  EXPECT_EQ(MessageWindow->bold, 0);
  EXPECT_EQ(TextStyleSlots.slots[3].bold, 1);
  EXPECT_EQ(TextStyleSlots.current, 0);
  EXPECT_EQ(VarIntAt(1000, 0), 256);
  EXPECT_STREQ(VarStringAt(1001, 0), FontGetFaceName());

  // Face numbers below 1 and above the count, and slots outside 0..7, are fatal errors.
  struct Case {
    uint8_t keyword;
    int64_t value;
    uint32_t error;
  };
  for (const Case& c : {Case{1, 0, kErrArgBelow}, Case{1, 100000, kErrFaceNumberAbove},
                        Case{0, 8, kErrArgBelow}, Case{0, -1, kErrArgBelow}}) {
    ScriptAsm b = Start();
    b.Cmd(27).Arg(c.keyword, ExInt(c.value)).Arg(9, ExInt(40));
    Stop(b);
    MessageGame h(std::move(b));
    h.Frame();
    EXPECT_EQ(h.Error(), c.error) << int(c.keyword) << " " << c.value;
    EXPECT_EQ(MessageWindow->size, 20);  // nothing changed
  }
}

}  // namespace
