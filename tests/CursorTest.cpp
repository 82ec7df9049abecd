// The cursor: keyword 7's shapes and the inverse placement as tables, then command 70 run from
// scripts by the whole engine on the recording test backend (every keyword, made cursors and their
// refusals), and a cursor placed at a game position in letterboxed full screen read back by the
// input update as the same game position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Cursor.h"
#include "engine/Input.h"
#include "engine/MainLoop.h"
#include "platform/test/PlatformTest.h"
#include "tests/DisplayGameRun.h"

namespace {

// Dispatches every message already queued, so that a focus change reaches the window before the
// input update reads it. A get that returns 0 ends the pump at once and leaves any later messages
// in the queue.
void Pump() {
  PlatformMessage msg;
  while (PlatformPeekMessage(&msg)) {
    if (PlatformGetMessage(&msg) == 0) return;
    PlatformDispatchMessage(&msg);
  }
}

// Returns the window log entries from index from onwards. from is clamped to the log's size, so a
// mark past the end gives an empty vector instead of an iterator beyond end().
std::vector<std::string> LogFrom(size_t from) {
  const std::vector<std::string>& log = PlatformTestWindowLog();
  return std::vector<std::string>(
      log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end());
}

// Ends every line with a newline, so that find() can look for an entry and a failed expectation
// can print the whole log.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// Values 1 to 13 each name a system shape, and anything else falls back to the arrow. The last
// case has 3 in its low 32 bits and still gives the arrow, so the whole 64-bit value is checked
// rather than a truncated one.
TEST(CursorShape, KeywordSevenValues) {
  const struct {
    int64_t value;
    int32_t shape;
  } kCases[] = {{1, PLATFORM_CURSOR_IBEAM},
                {2, PLATFORM_CURSOR_WAIT},
                {3, PLATFORM_CURSOR_CROSS},
                {4, PLATFORM_CURSOR_UPARROW},
                {5, PLATFORM_CURSOR_SIZENWSE},
                {6, PLATFORM_CURSOR_SIZENESW},
                {7, PLATFORM_CURSOR_SIZEWE},
                {8, PLATFORM_CURSOR_SIZENS},
                {9, PLATFORM_CURSOR_SIZEALL},
                {10, PLATFORM_CURSOR_NO},
                {11, PLATFORM_CURSOR_HAND},
                {12, PLATFORM_CURSOR_APPSTARTING},
                {13, PLATFORM_CURSOR_HELP},
                {0, PLATFORM_CURSOR_ARROW},
                {99, PLATFORM_CURSOR_ARROW},
                {-1, PLATFORM_CURSOR_ARROW},
                {(int64_t{1} << 32) + 3, PLATFORM_CURSOR_ARROW}};
  for (const auto& c : kCases) EXPECT_EQ(CursorSystemShapeOf(c.value), c.shape) << c.value;
}

// The input update's mapping of a client coordinate into the picture.
int64_t Forward(int64_t client, int64_t offset, int64_t logical, int64_t presented) {
  // The letterbox offset is removed first, then the point is scaled by logical / presented with
  // integer division, which truncates toward zero. A presented size of 0 leaves the point
  // unscaled. Example: client 465, offset 240, 640 -> 1440 gives 225 * 640 / 1440 = 100.
  int64_t c = client - offset;
  if (presented != 0) c = c * logical / presented;
  return c;
}

TEST(CursorPlacement, TheExactInverseOfTheInputMapping) {
  const struct {
    int64_t offset, logical, presented;
  } kScales[] = {{0, 640, 640},  {240, 640, 1440}, {0, 480, 1080},  {160, 800, 1440},
                 {0, 1280, 720}, {-120, 640, 960}, {37, 333, 1000}, {0, 640, 0}};
  for (const auto& s : kScales) {
    SCOPED_TRACE(testing::Message() << s.offset << " " << s.logical << " -> " << s.presented);
    // Runs from three positions before the picture to two past its end, so points outside the
    // picture are placed too.
    for (int64_t g = -3; g < s.logical + 3; ++g) {
      const int64_t c = CursorClientFromGame(g, s.offset, s.logical, s.presented);
      const int64_t back = Forward(c, s.offset, s.logical, s.presented);
      // When the picture is not scaled down, each game position has a client point, and the
      // placement must map back to exactly that position.
      if (s.presented == 0 || s.presented >= s.logical) {
        ASSERT_EQ(back, g) << "game " << g << " placed at " << c;
        // The point nearest the picture's origin: one nearer maps elsewhere.
        if (s.presented > 0 && g > 0) {
          // Checks that the placement is minimal. With offset 240 and 640 -> 1440, game 100 is
          // placed at 465; 464 maps to 224 * 640 / 1440 = 99.
          ASSERT_NE(Forward(c - 1, s.offset, s.logical, s.presented), g);
        }
      } else {
        // Scaled down, some game positions have no client point: the nearest.
        ASSERT_LE(std::llabs(back - g), s.logical / s.presented + 1) << "game " << g;
      }
    }
  }
  // With a logical size of 0 the offset alone is returned.
  EXPECT_EQ(CursorClientFromGame(5, 10, 0, 100), 10) << "a zero logical size";
  // Forward(37, 37, 333, 1000) is 0, so the origin is placed exactly at the offset.
  EXPECT_EQ(CursorClientFromGame(0, 37, 333, 1000), 37) << "the origin stays inside the picture";
}

// A 16 x 16 cursor picture, a 300 x 20 one (too large) and the scene's background.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Files() {
  // Makes a BMP of one colour at every pixel.
  auto solid = [](int32_t w, int32_t h, uint32_t c) {
    return DisplayTestBmp(w, h, true, [c](int, int) { return c; });
  };
  return {{"arrow.bmp", solid(16, 16, 0xFFFF8000u)},
          {"wide.bmp", solid(300, 20, 0xFF00FF00u)},
          {"bg.bmp", solid(640, 480, 0xFF202020u)}};
}

// Both cursor sources are created hidden, so they exist only to be read by command 70. Their
// orders 1 and 2 put them above bg, which has order 0. The caller's steps come after these three
// objects.
VtGame Game(const std::function<void(ScriptAsm&)>& steps) {
  ScriptAsm a(0, "cursor.txt");
  a.Label("SYSTEM_START");
  DisplayCmdObject(a, "bg").ArgText(kLsFile, ExText("bg.bmp")).Arg(kLsOrder, ExInt(0));
  DisplayCmdObject(a, "arrow")
      .ArgText(kLsFile, ExText("arrow.bmp"))
      .Arg(kLsOrder, ExInt(1))
      .Arg(kLsShown, ExInt(0));
  DisplayCmdObject(a, "wide")
      .ArgText(kLsFile, ExText("wide.bmp"))
      .Arg(kLsOrder, ExInt(2))
      .Arg(kLsShown, ExInt(0));
  steps(a);
  return DisplayGameEnd(a);
}

// Cur starts command 70 with no arguments, and each call adds its own. Wait inserts command 102
// with argument 0 set to 1 between cursor commands, so each Frame() below sees the result of a
// single mode.
ScriptAsm& Cur(ScriptAsm& a) { return a.Cmd(70); }
ScriptAsm& Wait(ScriptAsm& a) { return a.Cmd(102).Arg(0, ExInt(1)); }

TEST(CursorCommand, ModesIdleHidingAndTheShowAgainSwitches) {
  DisplayGameRun run(Game([](ScriptAsm& a) {
                       Cur(a).Arg(0, ExInt(0));
                       Wait(a);
                       Cur(a).Arg(0, ExInt(2));
                       Wait(a);
                       // By the assertions below, argument 1 becomes the idle-hiding delay of 700,
                       // and arguments 2, 3 and 4 become the show-again switches for move, button
                       // and wheel.
                       Cur(a)
                           .Arg(0, ExInt(1))
                           .Arg(1, ExInt(700))
                           .Arg(2, ExInt(0))
                           .Arg(3, ExInt(1))
                           .Arg(4, ExInt(0));
                     }),
                     Files());
  ASSERT_EQ(run.startup, 0);
  GameWindow* main = EngineRun.GameWindowTable[0];
  // Everything logged before this mark comes from start-up and is ignored.
  const size_t start = PlatformTestWindowLog().size();
  run.Frame();  // mode 0: hidden through the request the input update serves
  EXPECT_EQ(EngineRun.CursorShown, 0);
  EXPECT_EQ(EngineGame.CursorAutoHideOn, 0);
  EXPECT_EQ(CursorState.mode, 0);
  run.Frame();  // the hide request was served; mode 2: shown at once, no idle hiding
  const std::string log = Joined(LogFrom(start));
  const size_t hidden = log.find("cursor 0");
  EXPECT_NE(hidden, std::string::npos) << log;
  // The search starts at the hide, so the show must come after it in the log.
  EXPECT_NE(log.find("cursor 1", hidden), std::string::npos) << log;
  EXPECT_EQ(EngineRun.CursorShown, 1);
  EXPECT_EQ(EngineGame.CursorAutoHideOn, 0);
  EXPECT_EQ(CursorState.mode, 2);
  ASSERT_TRUE(run.RunUntil("end"));
  EXPECT_EQ(CursorState.mode, 1);
  EXPECT_EQ(EngineGame.CursorAutoHideOn, 1);
  EXPECT_EQ(EngineGame.CursorAutoHideDelay, 700u);
  EXPECT_EQ(main->showCursorOnMove, 0);
  EXPECT_EQ(main->showCursorOnButton, 1);
  EXPECT_EQ(main->showCursorOnWheel, 0);
  EXPECT_EQ(ErrorReportCount(), 0u);
}

TEST(CursorCommand, SystemShapesAndMadeCursors) {
  DisplayGameRun run(
      Game([](ScriptAsm& a) {
        // The three shape commands log shapes 3, 0 and 0, because 99 falls back to the arrow.
        Cur(a).Arg(7, ExInt(3));
        Cur(a).Arg(7, ExInt(0));
        Cur(a).Arg(7, ExInt(99));
        Cur(a).Arg(8, ExInt(3)).Arg(9, ExInt(4)).ArgText(10, ExText("arrow"));
        // Hot spot outside the picture: clamped; only the low 16 bits count.
        Cur(a).Arg(8, ExInt(100)).Arg(9, ExInt(0x10002)).ArgText(10, ExText("arrow"));
        Cur(a).ArgText(10, ExText("missing"));  // nothing happens
        Cur(a).ArgText(10, ExText("wide"));     // too large: refused, the cursor stays
      }),
      Files());
  ASSERT_EQ(run.startup, 0);
  const size_t start = PlatformTestWindowLog().size();
  // Clears earlier boxes, so the single box left is the refusal of the 300 x 20 picture.
  PlatformTestBoxesClear();
  ASSERT_TRUE(run.RunUntil("end"));
  const std::vector<std::string> want = {"cursor-shape 3", "cursor-shape 0",
                                         "cursor-shape 0", "cursor-create 1 16x16 3,4",
                                         "cursor-use 1",   "cursor-create 2 16x16 15,2",
                                         "cursor-use 2",   "cursor-destroy 1"};
  std::vector<std::string> got;
  for (const std::string& l : LogFrom(start))
    if (l.rfind("cursor-", 0) == 0) got.push_back(l);
  EXPECT_EQ(got, want) << Joined(got);
  EXPECT_EQ(CursorState.made, 2u);
  EXPECT_EQ(PlatformTestCursorsAlive(), 1u);
  ASSERT_EQ(PlatformTestBoxes().size(), 1u);
  EXPECT_NE(PlatformTestBoxes()[0].text.find("CURSOR ERR."), std::string::npos);
  EXPECT_NE(PlatformTestBoxes()[0].text.find("300x20"), std::string::npos);
  EXPECT_EQ(ErrorReportCount(), 0u);
  EXPECT_FALSE(QuitIsRequested());
}

TEST(CursorCommand, PlacedAtAGamePositionInLetterboxedFullScreen) {
  DisplayGameRun run(Game([](ScriptAsm& a) {
                       a.Cmd(103).Arg(0, ExInt(0)).Arg(13, ExInt(1));
                       Wait(a);
                       Cur(a).Arg(5, ExInt(100)).Arg(6, ExInt(50));
                     }),
                     Files());
  ASSERT_EQ(run.startup, 0);
  GameWindow* main = EngineRun.GameWindowTable[0];
  ASSERT_TRUE(run.RunUntil("end"));
  // The assertions below show that command 103 left full screen active, with 640 presented as 1440
  // at a horizontal offset of 240.
  ASSERT_EQ(EngineRun.FullscreenActive, 1);
  EXPECT_EQ(EngineRun.PresentedWidth, 1440);
  EXPECT_EQ(EngineRun.LetterboxX, 240);
  // The client point: 240 + 100 * 1440 / 640, and the smallest y whose image is 50.
  const std::vector<std::string> log = PlatformTestWindowLog();
  // The warp's x is 240 + 100 * 1440 / 640 = 465. Its y is the smallest client row that maps back
  // to 50.
  EXPECT_NE(Joined(log).find("warp 1 465,113"), std::string::npos) << Joined(log);
  // The focus has to arrive through the message pump before InputPollWindows reads the cursor,
  // which is why Pump runs between the two.
  PlatformTestFocus(main->hwnd, true);
  Pump();
  InputPollWindows();
  EXPECT_EQ(main->cursorX, 100);
  EXPECT_EQ(main->cursorY, 50);
  EXPECT_EQ(main->cursorOutside, 0);
  // Every other game point comes back as itself too.
  for (int32_t gx : {0, 1, 319, 639})
    for (int32_t gy : {0, 1, 239, 479}) {
      // Corners, near-corners and the centre of the 640 x 480 picture must each come back through
      // the input update unchanged.
      CursorPlaceAt(main, gx, gy);
      InputPollWindows();
      ASSERT_EQ(main->cursorX, gx);
      ASSERT_EQ(main->cursorY, gy);
    }
}

}  // namespace
