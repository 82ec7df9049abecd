// Game windows: the creation flags of GameWindowCreate, the region builder of window shapes, and
// the window commands 103, 104 and 105 run from scripts by the whole engine on the recording test
// backend (every keyword's effect, every error code, sub windows opened, moved, resized, retitled,
// hidden and read back).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/Sjis.h"
#include "core/ErrorCodes.h"
#include "core/SysInfo.h"
#include "engine/GameWindow.h"
#include "engine/Window.h"
#include "graphics/Layer.h"
#include "platform/test/PlatformTest.h"
#include "script/GameConfig.h"
#include "tests/DisplayGameRun.h"
#include "tests/EngineGameRun.h"

namespace {

// Dispatches every message waiting (the frame function alone does not).
void Pump() {
  // A zero from PlatformGetMessage stops the loop at once, so any messages still queued behind it
  // stay undispatched.
  PlatformMessage msg;
  while (PlatformPeekMessage(&msg)) {
    if (PlatformGetMessage(&msg) == 0) return;
    PlatformDispatchMessage(&msg);
  }
}

// Compares whole log lines exactly, so "show 3 0" does not match a longer line that merely starts
// with it.
bool LogHas(const std::string& line) {
  for (const std::string& l : PlatformTestWindowLog())
    if (l == line) return true;
  return false;
}

// Ends every line with a newline, including the last. The ordered search in EveryKeywordsEffect
// depends on this: it looks for each line plus "\n", so only whole lines match.
std::string LogText() {
  std::string all;
  for (const std::string& l : PlatformTestWindowLog()) all += l + "\n";
  return all;
}

// --- Creation flags ------------------------------------------------------------------------------

TEST(GameWindowCreate, StyleAndPlaceFromTheFlags) {
  // The four byte fields are written into the engine's globals before creation. style, x, y and
  // opacity are the values expected back.
  struct Case {
    const char* what;
    uint32_t index;
    uint8_t frame, screenSaver, thick, layered;
    uint32_t style;
    int32_t x, y;
    int32_t opacity;
  };
  // The test desktop is 1920 x 1080 with a work area of 1920 x 1040; windows are 640 x 480.
  const Case kCases[] = {
      {"main, framed", 0, 1, 0, 0, 0, 0, 640, 280, 255},
      {"main, thick frame", 0, 1, 0, 1, 0, PLATFORM_WINDOW_RESIZABLE, 640, 280, 255},
      {"main, no frame", 0, 0, 0, 1, 0, PLATFORM_WINDOW_BORDERLESS | PLATFORM_WINDOW_SKIP_TASKBAR,
       640, 280, 255},
      {"main, screen saver", 0, 1, 1, 0, 0, PLATFORM_WINDOW_BORDERLESS | PLATFORM_WINDOW_TOPMOST,
       640, 280, 255},
      {"main, layered", 0, 1, 0, 0, 1, 0, 640, 280, 160},
      {"sub, framed: the corner", 2, 1, 0, 1, 0, 0, 0, 0, 255},
      {"sub, no frame: centred", 2, 0, 0, 0, 0, 0, 640, 280, 255},
  };
  // Each case starts the backend and engine afresh, so flags, slots and log lines from the
  // previous case cannot leak into the next.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
    // Centred windows are placed in this work area, not the full 1920 x 1080 desktop. For 640 x
    // 480 that gives x = (1920 - 640) / 2 = 640 and y = (1040 - 480) / 2 = 280; the full height
    // would have given 300.
    PlatformTestUsableBoundsSet(PlatformRect{0, 0, 1920, 1040});
    GameConfig.windowFrameFlag = c.frame;
    EngineProcess.ScreenSaverMode = c.screenSaver;
    GameWindowFlags.thickFrame = c.thick;
    GameWindowFlags.layered = c.layered;
    GameWindow w{};
    GameWindowReset(&w, c.index);
    w.width = 640;
    w.height = 480;
    ASSERT_EQ(GameWindowCreate(&w, 1, "cls", "title"), 1);
    PlatformWindow* h = w.hwnd;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->style, c.style);
    EXPECT_EQ(h->x, c.x);
    EXPECT_EQ(h->y, c.y);
    EXPECT_EQ(GameWindowExtra[c.index].opacity, c.opacity);
    // Only the layered case may log the opacity line with 160. Only a frameless main window may
    // log the z-order line.
    EXPECT_EQ(LogHas("opacity 1 160"), c.layered == 1);
    EXPECT_EQ(LogHas("zorder 1 3"), c.index == 0 && c.frame == 0);
    EXPECT_TRUE(PlatformWindowIsVisible(h));
    EXPECT_EQ(EngineRun.GameWindowSlot[c.index], static_cast<int32_t>(c.index));
    // w lives on this iteration's stack. Its user data is cleared before the platform window is
    // destroyed, so the window no longer refers to it.
    PlatformWindowSetUserData(h, nullptr);
    PlatformWindowDestroy(h);
    // The window was destroyed directly rather than through the engine, so its slot is set back to
    // -1 by hand before the reset.
    EngineRun.GameWindowSlot[c.index] = -1;
    TestEngineReset();
    PlatformShutdown();
  }
}

TEST(GameWindowCreate, AFailedWindowGivesZero) {
  ASSERT_EQ(PlatformInit("test"), 0);
  TestEngineReset();
  // With creation made to fail, GameWindowCreate must return 0 and leave hwnd null rather than
  // hold a partial window.
  PlatformTestFailWindowCreate(1);
  GameWindow w{};
  GameWindowReset(&w, 1);
  w.width = 128;
  w.height = 128;
  EXPECT_EQ(GameWindowCreate(&w, 1, "cls", "t"), 0);
  EXPECT_EQ(w.hwnd.load(), nullptr);
  TestEngineReset();
  PlatformShutdown();
}

// --- Region builder ------------------------------------------------------------------------------

std::vector<uint8_t> Image(int32_t w, int32_t h, const std::vector<uint32_t>& bgra) {
  // The size is computed in size_t before multiplying. Each 32-bit word is split low byte first,
  // so 0xFF123456 becomes bytes 56, 34, 12, FF (blue, green, red, alpha). Pixels beyond
  // bgra.size() stay zero.
  std::vector<uint8_t> b(size_t(w) * h * 4);
  for (size_t i = 0; i < bgra.size(); ++i)
    for (int c = 0; c < 4; ++c) b[i * 4 + c] = uint8_t(bgra[i] >> (8 * c));
  return b;
}

TEST(WindowRegion, RunsOfPixelsThatAreNotPureBlack) {
  std::vector<PlatformRect> rects;
  // All black, whatever the alpha: an empty region.
  std::vector<uint8_t> black = Image(4, 3, std::vector<uint32_t>(12, 0xFF000000u));
  // Clears the alpha byte of pixel 5. The result stays empty, which shows that alpha plays no part
  // in deciding what counts as black.
  black[5 * 4 + 3] = 0;
  EXPECT_EQ(WindowRegionBuild(black.data(), 4, 3, 16, &rects), 0);
  EXPECT_TRUE(rects.empty());
  // A 3 x 3 pattern: a cross of colour. The centre is transparent but has a colour: kept.
  const uint32_t K = 0xFF000000u, C = 0xFF123456u, T = 0x00010000u;
  std::vector<uint8_t> cross = Image(3, 3, {K, C, K, C, T, C, K, C, K});
  // Traced row by row, with right and bottom exclusive. Row 0 is K C K, giving the run 1..2. Row 1
  // is C T C; T has red 1 and alpha 0, so it is not black and the run is 0..3. Row 2 gives 1..2
  // again.
  ASSERT_EQ(WindowRegionBuild(cross.data(), 3, 3, 12, &rects), 3);
  const PlatformRect want[] = {{1, 0, 2, 1}, {0, 1, 3, 2}, {1, 2, 2, 3}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rects[i].left, want[i].left);
    EXPECT_EQ(rects[i].top, want[i].top);
    EXPECT_EQ(rects[i].right, want[i].right);
    EXPECT_EQ(rects[i].bottom, want[i].bottom);
  }
  // Black in the middle splits a row into two runs.
  std::vector<uint8_t> split = Image(3, 1, {C, K, C});
  ASSERT_EQ(WindowRegionBuild(split.data(), 3, 1, 12, &rects), 2);
  // In C K C the first run covers x 0..1 and the second starts at x 2.
  EXPECT_EQ(rects[1].left, 2);
  // A stride wider than the row: the padding is never read as pixels.
  std::vector<uint8_t> padded(2 * 16, 0xFF);
  // Each row is 16 bytes, but only its first 8 hold the two zeroed pixels. The 0xFF padding would
  // form runs if it were read as pixels, so a count of 0 proves it is skipped.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) std::memset(&padded[y * 16 + x * 4], 0, 4);
  EXPECT_EQ(WindowRegionBuild(padded.data(), 2, 2, 16, &rects), 0);
  // More than 2000 runs: refused, nothing built.
  std::vector<uint32_t> stripes(4002);
  // C sits at every even index. With 4002 pixels that is indices 0, 2, ..., 4000, which gives 2001
  // one-pixel runs. That exceeds the 2000 limit, so the result is -1 and rects is left empty.
  for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = i % 2 ? K : C;
  std::vector<uint8_t> many = Image(4002, 1, stripes);
  EXPECT_EQ(WindowRegionBuild(many.data(), 4002, 1, 4002 * 4, &rects), -1);
  EXPECT_TRUE(rects.empty());
  std::vector<uint8_t> exact =
      Image(4000, 1, std::vector<uint32_t>(stripes.begin(), stripes.begin() + 4000));
  // The first 4000 pixels hold C at 0..3998, which is exactly 2000 runs. The limit itself is
  // accepted.
  EXPECT_EQ(WindowRegionBuild(exact.data(), 4000, 1, 4000 * 4, &rects), 2000);
  // Nothing to read.
  EXPECT_EQ(WindowRegionBuild(nullptr, 3, 3, 12, &rects), 0);
  // A stride of 8 is shorter than a 3-pixel row of 12 bytes, so nothing is read and the result is
  // 0, the same as for null pixels.
  EXPECT_EQ(WindowRegionBuild(cross.data(), 3, 3, 8, &rects), 0);
}

// --- Commands 103, 104, 105 ----------------------------------------------------------------------

using Steps = std::function<void(ScriptAsm&)>;

// Variables 1000..1029 are numbers, 1030..1034 texts, 1035 a float.
VtGame Game(const Steps& steps) {
  // Each game is one script whose SYSTEM_START label runs the given steps and then idles. The
  // variable table declares the ranges listed above, with type codes 1, 3 and 2.
  ScriptAsm a(0, "win.txt");
  a.Label("SYSTEM_START");
  steps(a);
  GameIdle(a);
  std::vector<VtVarDef> vars;
  for (uint16_t n = 1000; n < 1030; ++n) vars.push_back(GameVar(n, 1));
  for (uint16_t n = 1030; n < 1035; ++n) vars.push_back(GameVar(n, 3));
  vars.push_back(GameVar(1035, 2));
  return GameOf({a}, vars);
}

// Command 103 takes the window number as argument 0, and every other setting is chained on as
// further keyword arguments.
ScriptAsm& Win(ScriptAsm& a, int64_t window) { return a.Cmd(103).Arg(0, ExInt(window)); }
// Command 105 selects what to read by which keyword argument is present; the value 1 is only a
// marker. The same keyword number means different things for 103 and 105: 7 and 8 set the logical
// size in 103 but read the position in 105.
ScriptAsm& Get(ScriptAsm& a, int64_t window, uint8_t keyword, uint16_t var) {
  return a.Cmd(105).Arg(0, ExInt(window)).Arg(1, ExVar(var)).Arg(keyword, ExInt(1));
}
// In these tests, steps after a Wait run only on the next Frames call, so one script can be
// checked in stages.
ScriptAsm& Wait(ScriptAsm& a) { return a.Cmd(102).Arg(0, ExInt(1)); }

TEST(WindowCommand, ASubWindowOpensMovesResizesRetitlesHidesAndReadsBack) {
  EngineGameRun run(Game([](ScriptAsm& a) {
    // Reading back from a window that does not exist yet gives zero, an empty text and 0.0 rather
    // than an error.
    Get(a, 1, 2, 1000);  // before it exists: 0
    Get(a, 1, 6, 1030);  // and an empty title
    a.Cmd(105).Arg(0, ExInt(1)).Arg(1, ExVar(1035)).Arg(10, ExInt(1));
    Win(a, 1)
        .ArgText(1, ExText("sub"))
        .Arg(7, ExInt(200))
        .Arg(8, ExInt(100))
        .Arg(4, ExInt(50))
        .Arg(5, ExInt(60));
    // For 105 the keywords traced here read: 2 exists, 10 and 11 logical size, 7 and 8 position, 4
    // visible, 12 and 13 client size, 6 title, 3 opacity.
    Get(a, 1, 2, 1001);
    Get(a, 1, 10, 1002);
    Get(a, 1, 11, 1003);
    Get(a, 1, 7, 1004);
    Get(a, 1, 8, 1005);
    Get(a, 1, 4, 1006);
    Wait(a);
    Win(a, 1)
        .ArgText(1, ExText("renamed"))
        .Arg(7, ExInt(300))
        .Arg(8, ExInt(150))
        .Arg(2, ExInt(300));
    Get(a, 1, 12, 1007);
    Get(a, 1, 13, 1008);
    Get(a, 1, 6, 1031);
    Get(a, 1, 3, 1009);
    // Command 104 hides the window; the later keyword 3 with value 1 on command 103 shows it
    // again.
    a.Cmd(104).Arg(0, ExInt(1));
    Get(a, 1, 4, 1010);
    Win(a, 1).Arg(3, ExInt(1));
    Get(a, 1, 4, 1011);
    Get(a, 1, 17, 1012);
    Get(a, 0, 15, 1013);
    Get(a, 0, 16, 1014);
    Get(a, 1, 14, 1015);
    Win(a, 1).Arg(2, ExInt(-5));
    Get(a, 1, 3, 1016);
  }));
  ASSERT_TRUE(run.Started());
  PlatformTestWindowLogClear();
  run.Frames(1);
  // The window class is the instance mutex name plus "_sub_" and the window number.
  const std::string cls = std::string(EngineProcess.InstanceMutexName) + "_sub_1";
  EXPECT_EQ(VarIntAt(1000, 0), 0);
  EXPECT_STREQ(VarStringAt(1030, 0), "");
  EXPECT_EQ(VarGetDouble(1035, 0), 0.0);
  EXPECT_TRUE(LogHas("create 3 " + cls + " 200x100")) << LogText();
  EXPECT_TRUE(LogHas("show 3 5")) << LogText();
  EXPECT_TRUE(LogHas("move 3 50,60 200x100")) << LogText();
  EXPECT_EQ(VarIntAt(1001, 0), 1);
  EXPECT_EQ(VarIntAt(1002, 0), 200);
  EXPECT_EQ(VarIntAt(1003, 0), 100);
  EXPECT_EQ(VarIntAt(1004, 0), 50);
  EXPECT_EQ(VarIntAt(1005, 0), 60);
  EXPECT_EQ(VarIntAt(1006, 0), 1);
  run.Frames(1);
  EXPECT_TRUE(LogHas("title 3 renamed")) << LogText();
  EXPECT_TRUE(LogHas("move 3 50,60 300x150")) << LogText();
  EXPECT_EQ(VarIntAt(1007, 0), 300);
  EXPECT_EQ(VarIntAt(1008, 0), 150);
  EXPECT_STREQ(VarStringAt(1031, 0), "renamed");
  EXPECT_EQ(VarIntAt(1009, 0), 255) << "opacity 300 is kept within 0..255";
  EXPECT_TRUE(LogHas("show 3 0"));
  EXPECT_EQ(VarIntAt(1010, 0), 0);
  EXPECT_EQ(VarIntAt(1011, 0), 1);
  // Keywords 17, 15, 16 and 14 all read 0 here, for this sub window and for the main window.
  EXPECT_EQ(VarIntAt(1012, 0), 0);
  EXPECT_EQ(VarIntAt(1013, 0), 0);
  EXPECT_EQ(VarIntAt(1014, 0), 0);
  EXPECT_EQ(VarIntAt(1015, 0), 0);
  // Setting opacity to -5 reads back as 0, the lower end of the same 0..255 clamp.
  EXPECT_EQ(VarIntAt(1016, 0), 0);
  EXPECT_EQ(run.Error(), 0u);
  EXPECT_FALSE(QuitIsRequested());
}

TEST(WindowCommand, KeywordsNineAndTenScaleTheClient) {
  struct Case {
    int32_t w, h;
    uint8_t keyword;
    int64_t value;
    const char* size;
  };
  // The test screen is 1920 x 1080.
  const Case kCases[] = {
      {640, 480, 9, 800, "800x600"},  {640, 480, 9, 2000, "1920x1440"},
      {640, 480, 10, 300, "400x300"}, {640, 480, 10, 5000, "1440x1080"},
      {300, 100, 9, 150, "150x50"},   {128, 128, 10, 1, "1x1"},
  };
  // The client keeps the aspect ratio and is clamped to the screen along the set axis. Keyword 9
  // sets the width: for 640 x 480, 2000 is cut to 1920, giving 1920 x 1440, even though 1440 is
  // taller than the screen. Keyword 10 sets the height: 5000 is cut to 1080, and 1080 * 640 / 480
  // gives 1440.
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.w << "x" << c.h << " keyword " << int(c.keyword) << " = " << c.value);
    EngineGameRun run(Game([&](ScriptAsm& a) {
      Win(a, 2).ArgText(1, ExText("s")).Arg(7, ExInt(c.w)).Arg(8, ExInt(c.h));
      Win(a, 2).Arg(c.keyword, ExInt(c.value));
      Get(a, 2, 12, 1000);
      Get(a, 2, 13, 1001);
      Get(a, 2, 10, 1002);
    }));
    ASSERT_TRUE(run.Started());
    run.Frames(1);
    EXPECT_EQ(std::to_string(VarIntAt(1000, 0)) + "x" + std::to_string(VarIntAt(1001, 0)), c.size);
    EXPECT_EQ(VarIntAt(1002, 0), c.w) << "the logical size stays";
  }
}

// The window system's answer to the resize (WM_SIZE) keeps a sub window's scaled client; a new
// logical size (keywords 7 and 8) sizes the client again.
TEST(WindowCommand, KeywordsNineAndTenOutliveTheResizeHandler) {
  // Each pair of waits lets the Pump in the loop below deliver the resize answer before the size
  // is read. Traced: 320 x 240 scaled to width 480 gives 480 x 360. Height 120 gives 160 x 120. A
  // new logical size of 200 x 100 resets the client to 200 x 100.
  EngineGameRun run(Game([](ScriptAsm& a) {
    Win(a, 1).ArgText(1, ExText("s")).Arg(7, ExInt(320)).Arg(8, ExInt(240));
    Win(a, 1).Arg(9, ExInt(480));
    Wait(a);
    Wait(a);
    Get(a, 1, 12, 1000);
    Get(a, 1, 13, 1001);
    Win(a, 1).Arg(10, ExInt(120));
    Wait(a);
    Wait(a);
    Get(a, 1, 12, 1002);
    Get(a, 1, 13, 1003);
    Win(a, 1).Arg(7, ExInt(200)).Arg(8, ExInt(100));
    Wait(a);
    Wait(a);
    Get(a, 1, 12, 1004);
    Get(a, 1, 13, 1005);
    Get(a, 1, 10, 1006);
  }));
  ASSERT_TRUE(run.Started());
  for (int i = 0; i < 10; ++i) {
    Pump();
    run.Frames(1);
  }
  EXPECT_EQ(VarIntAt(1000, 0), 480);
  EXPECT_EQ(VarIntAt(1001, 0), 360);
  EXPECT_EQ(VarIntAt(1002, 0), 160);
  EXPECT_EQ(VarIntAt(1003, 0), 120);
  EXPECT_EQ(VarIntAt(1004, 0), 200);
  EXPECT_EQ(VarIntAt(1005, 0), 100);
  EXPECT_EQ(VarIntAt(1006, 0), 200);
}

TEST(WindowCommand, EveryKeywordsEffect) {
  EngineGameRun run(Game([](ScriptAsm& a) {
    Win(a, 3).ArgText(1, ExText("k"));
    // Keyword 6 values 1, 2, 3, 0 are expected to log as z-order 1, 3, 2, 0, so values 2 and 3
    // swap on their way to the backend.
    Win(a, 3).Arg(6, ExInt(1));  // topmost
    Win(a, 3).Arg(6, ExInt(2));  // leaves topmost, to the bottom
    Win(a, 3).Arg(6, ExInt(3));  // just above the windows that are not on top
    Win(a, 3).Arg(6, ExInt(0));  // to the top
    Win(a, 3).Arg(16, ExInt(1)).Arg(17, ExInt(0)).Arg(18, ExInt(3)).Arg(19, ExInt(4));
    Win(a, 3).Arg(12, ExInt(1)).Arg(11, ExInt(1));
    Win(a, 3).Arg(14, ExInt(2));
    Win(a, 3).Arg(14, ExInt(0));
    Win(a, 3).Arg(14, ExInt(1));
    Win(a, 3).Arg(25, ExInt(1));
    Win(a, 3).Arg(15, ExInt(1));
    Win(a, 0).Arg(18, ExInt(2)).Arg(13, ExInt(0));
    Get(a, 3, 2, 1000);
  }));
  ASSERT_TRUE(run.Started());
  PlatformTestWindowLogClear();
  run.Frames(1);
  // The lines must appear in this order but need not be adjacent; other log lines may fall between
  // them.
  const std::vector<std::string> want = {"zorder 3 1", "zorder 3 3", "zorder 3 2", "zorder 3 0",
                                         "flash 3 4",  "raise 3",    "show 3 6",   "show 3 9",
                                         "show 3 0",   "style 3 1"};
  std::string log = LogText();
  size_t at = 0;
  for (const std::string& line : want) {
    const size_t found = log.find(line + "\n", at);
    EXPECT_NE(found, std::string::npos) << line << " in order in\n" << log;
    // The next search starts after this match, so a line logged earlier cannot satisfy a later
    // expectation.
    if (found != std::string::npos) at = found + line.size();
  }
  GameWindow* w = EngineRun.GameWindowTable[3];
  EXPECT_EQ(w->maximizeAllowed, 1);
  EXPECT_EQ(GameWindowExtra[3].closeAllowed, 0);
  EXPECT_EQ(w->closeMode, 3);
  EXPECT_EQ(GameWindowExtra[3].maximizeBox, 1);
  EXPECT_EQ(GameWindowFlags.thickFrame, 1);
  EXPECT_EQ(EngineRun.GameWindowTable[0]->closeMode, 2);
  EXPECT_EQ(VarIntAt(1000, 0), 1);
  EXPECT_EQ(run.Error(), 0u);
  // Before this point MaximizeRequest is not checked. Only after dispatch does it read 4 and the
  // log show "show 3 3".
  Pump();  // the posted maximise reaches the window procedure
  EXPECT_EQ(EngineRun.MaximizeRequest, 4);
  EXPECT_TRUE(LogHas("show 3 3")) << LogText();
}

TEST(WindowCommand, ATitleLongerThanTheFieldIsCutOnACharacterBoundary) {
  std::string title;
  // Every character is two bytes, so any cut must fall on an even byte count to avoid splitting
  // one.
  for (int i = 0; i < 2000; ++i) title += "\x82\xA0";  // 4000 bytes of "あ"
  std::string odd = "a";
  odd += title.substr(0, 3000);
  EngineGameRun run(Game([&](ScriptAsm& a) {
    Win(a, 1).ArgText(1, ExText(title));
    Get(a, 1, 6, 1030);
    Win(a, 1).ArgText(1, ExText(odd));
    Get(a, 1, 6, 1031);
    Win(a, 1).ArgText(1, ExText(""));
    Get(a, 1, 6, 1032);
  }));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  // The field holds at most 259 bytes. For the plain title, 259 bytes would end halfway through a
  // character, so it backs off to 258. With the single-byte "a" in front, 1 + 129 * 2 = 259 fits
  // exactly.
  EXPECT_EQ(std::string(VarStringAt(1030, 0)), title.substr(0, 258));
  EXPECT_EQ(std::string(VarStringAt(1031, 0)), odd.substr(0, 259));
  EXPECT_STREQ(VarStringAt(1032, 0), " ") << "an empty title becomes a space";
  EXPECT_EQ(run.Error(), 0u);
}

TEST(WindowCommand, ErrorCodes) {
  struct Case {
    const char* what;
    Steps steps;
    uint32_t error;
  };
  // Traced from these cases: window numbers run 0..3 and sizes 1..8192. Keyword 6 value 3 and
  // keyword 18 value 3 are refused on the main window, although EveryKeywordsEffect accepts both
  // on window 3. Hiding window 0 and hiding window 9 give the same code.
  const std::vector<Case> kCases = {
      {"window 4", [](ScriptAsm& a) { Win(a, 4).ArgText(1, ExText("x")); }, kErrWindowValue},
      {"window -1", [](ScriptAsm& a) { Win(a, -1).ArgText(1, ExText("x")); }, kErrWindowValue},
      {"no title", [](ScriptAsm& a) { Win(a, 1).Arg(7, ExInt(100)); }, kErrWindowTitleMissing},
      {"width 0", [](ScriptAsm& a) { Win(a, 1).ArgText(1, ExText("x")).Arg(7, ExInt(0)); },
       kErrWindowValue},
      {"height -3", [](ScriptAsm& a) { Win(a, 1).ArgText(1, ExText("x")).Arg(8, ExInt(-3)); },
       kErrWindowValue},
      {"width 8193", [](ScriptAsm& a) { Win(a, 1).ArgText(1, ExText("x")).Arg(7, ExInt(8193)); },
       kErrWindowValue},
      {"keyword 9 = 0", [](ScriptAsm& a) { Win(a, 1).ArgText(1, ExText("x")).Arg(9, ExInt(0)); },
       kErrWindowValue},
      {"keyword 10 = 9000", [](ScriptAsm& a) { Win(a, 0).Arg(10, ExInt(9000)); }, kErrWindowValue},
      {"main z-order 3", [](ScriptAsm& a) { Win(a, 0).Arg(6, ExInt(3)); }, kErrWindowValue},
      {"main close mode 3", [](ScriptAsm& a) { Win(a, 0).Arg(18, ExInt(3)); }, kErrWindowValue},
      {"missing root",
       [](ScriptAsm& a) { Win(a, 1).ArgText(1, ExText("x")).ArgText(21, ExText("none")); },
       kErrArgObjectMissing},
      {"missing shape", [](ScriptAsm& a) { Win(a, 0).ArgText(23, ExText("none")); },
       kErrArgObjectMissing},
      {"missing drag object", [](ScriptAsm& a) { Win(a, 0).ArgText(24, ExText("none")); },
       kErrArgObjectMissing},
      {"hide the main window", [](ScriptAsm& a) { a.Cmd(104).Arg(0, ExInt(0)); },
       kErrWindowHideMain},
      {"hide window 9", [](ScriptAsm& a) { a.Cmd(104).Arg(0, ExInt(9)); }, kErrWindowHideMain},
      {"a number into a text", [](ScriptAsm& a) { Get(a, 0, 10, 1030); }, kErrArgVarMismatch},
      {"the title into a number", [](ScriptAsm& a) { Get(a, 0, 6, 1000); }, kErrArgVarMismatch},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EngineGameRun run(Game(c.steps));
    ASSERT_TRUE(run.Started());
    // Two frames are run. Every case must end with its error code, a quit request, and the main
    // window still there at width 640.
    run.Frames(2);
    EXPECT_EQ(run.Error(), c.error);
    EXPECT_TRUE(QuitIsRequested()) << "fatal";
    // The main window stays as it was and usable.
    PlatformWindow* h = EngineRun.GameWindowTable[0]->hwnd;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->width, 640);
  }
}

TEST(WindowCommand, ClosingTakenOverByTheScriptsOnlyRecordsTheWindow) {
  EngineGameRun run(Game([](ScriptAsm& a) {
    // Keyword 17 with 0 hands closing to the scripts. The close button then only stores a window
    // number plus one: 3 for window 2, 1 for the main window. The window stays open, no box is
    // shown and no quit is requested.
    Win(a, 2).ArgText(1, ExText("c")).Arg(17, ExInt(0));
    Win(a, 0).Arg(17, ExInt(0));
  }));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  PlatformTestCloseButton(EngineRun.GameWindowTable[2]->hwnd);
  Pump();
  EXPECT_EQ(EngineRun.CloseRequestByte, 3);
  EXPECT_NE(EngineRun.GameWindowTable[2]->hwnd.load(), nullptr);
  PlatformTestCloseButton(EngineRun.GameWindowTable[0]->hwnd);
  Pump();
  EXPECT_EQ(EngineRun.CloseRequestByte, 1);
  EXPECT_TRUE(PlatformTestBoxes().empty()) << "no confirmation box";
  EXPECT_FALSE(QuitIsRequested());
}

TEST(WindowCommand, AScriptOnTheFrameLoopThreadGetsItsWindowsFromTheMainThread) {
  EngineGameRun run(Game([](ScriptAsm& a) {
    Win(a, 1).ArgText(1, ExText("threaded")).Arg(4, ExInt(10)).Arg(5, ExInt(20));
    Get(a, 1, 2, 1000);
    Get(a, 1, 7, 1001);
    Win(a, 0).Arg(13, ExInt(1));
    Get(a, 0, 15, 1002);
  }));
  ASSERT_TRUE(run.Started());
  std::atomic<bool> done{false};
  // FrameUpdate runs on a second thread while this thread keeps servicing platform requests until
  // it finishes. The windows the script asks for are created through those requests.
  std::thread frame([&] {
    FrameUpdate();
    done = true;
  });
  while (!done) {
    PlatformPumpRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  frame.join();
  EXPECT_EQ(VarIntAt(1000, 0), 1);
  EXPECT_EQ(VarIntAt(1001, 0), 10);
  EXPECT_EQ(VarIntAt(1002, 0), 1);
  EXPECT_NE(EngineRun.GameWindowTable[1]->hwnd.load(), nullptr);
  EXPECT_EQ(run.Error(), 0u);
}

TEST(WindowCommand, HidingAWindowThatDoesNotExistDoesNothing) {
  EngineGameRun run(Game([](ScriptAsm& a) {
    // Hiding window 2 before it exists raises no error and does not create it; existence still
    // reads 0.
    a.Cmd(104).Arg(0, ExInt(2));
    Get(a, 2, 2, 1000);
  }));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  EXPECT_EQ(VarIntAt(1000, 0), 0);
  EXPECT_EQ(run.Error(), 0u);
}

// --- Roots, shapes and the drag object (with graphics objects) --------------------------------

std::vector<uint8_t> Corners(int32_t w, int32_t h) {
  // Colour with black corners of 4 x 4 pixels (black is what a shape cuts out).
  return DisplayTestBmp(w, h, false, [w, h](int x, int y) -> uint32_t {
    // Only pixels in both the first or last four columns and the first or last four rows are
    // black, which gives four 4 x 4 corners.
    const bool cx = x < 4 || x >= w - 4, cy = y < 4 || y >= h - 4;
    return cx && cy ? 0xFF000000u : 0xFF3060C0u;
  });
}

TEST(WindowCommand, RootShapeAndDragObjects) {
  ScriptAsm a(0, "objects.txt");
  a.Label("SYSTEM_START");
  DisplayCmdObject(a, "pic").ArgText(kLsFile, ExText("corners.bmp")).Arg(kLsOrder, ExInt(1));
  DisplayCmdObject(a, "sub/")
      .Arg(kLsWidth, ExInt(32))
      .Arg(kLsHeight, ExInt(16))
      .Arg(kLsOrder, ExInt(2));
  Win(a, 1)
      .ArgText(1, ExText("shaped"))
      .Arg(7, ExInt(32))
      .Arg(8, ExInt(16))
      .ArgText(21, ExText("sub/"))
      .ArgText(23, ExText("pic"))
      .ArgText(24, ExText("pic"));
  Win(a, 0).ArgText(23, ExText("pic"));
  VtGame game = DisplayGameEnd(a);
  DisplayGameRun run(game, {{"corners.bmp", Corners(32, 16)}});
  ASSERT_EQ(run.startup, 0);
  ASSERT_TRUE(run.RunUntil("end"));
  GameWindow* sub = EngineRun.GameWindowTable[1];
  ASSERT_NE(sub->hwnd.load(), nullptr);
  // The root is the folder found under the path "W0/sub", and its layer is marked with window
  // number 1.
  EXPECT_EQ(sub->rootLayer, DisplayGameRun::Find("W0/sub", kObjectFindFolder));
  EXPECT_EQ(LayerOf(static_cast<ObjectNode*>(sub->rootLayer))->windowRoot, 1);
  // Shape: rows 0..3 and 12..15 lose 4 pixels at each end; the rows between are whole.
  int32_t count = 0;
  const std::vector<PlatformRect>& shape = PlatformTestShape(&count);
  // A 32 x 16 image gives one run per row. Rows 0..3 and 12..15 span x 4..28 and the rows between
  // span 0..32, so there are 16 rectangles. The main window keeps the same 16.
  ASSERT_EQ(count, 16);
  EXPECT_EQ(shape[0].left, 4);
  EXPECT_EQ(shape[0].right, 28);
  EXPECT_EQ(shape[5].left, 0);
  EXPECT_EQ(shape[5].right, 32);
  EXPECT_EQ(GameWindowExtra[0].shape.size(), 16u);
  // The drag object: its coloured pixels hit, the black corners do not.
  EXPECT_TRUE(WindowCaptionDragHit(sub, 10, 8));
  EXPECT_FALSE(WindowCaptionDragHit(sub, 1, 1));
  EXPECT_FALSE(WindowCaptionDragHit(sub, 100, 100));
  EXPECT_EQ(EngineGame.CaptionDragEnabled, 1);
  EXPECT_EQ(ErrorReportCount(), 0u);
}

TEST(WindowCommand, AShapeWithoutShapedWindowsIsKeptAndTheWindowStaysUsable) {
  ScriptAsm a(0, "noshape.txt");
  a.Label("SYSTEM_START");
  DisplayCmdObject(a, "pic").ArgText(kLsFile, ExText("corners.bmp")).Arg(kLsOrder, ExInt(1));
  Win(a, 0).ArgText(23, ExText("pic"));
  VtGame game = DisplayGameEnd(a);
  // The sink takes a lambda with no captures, so the collected lines must live in a static rather
  // than a captured local.
  static std::vector<std::string> lines;
  lines.clear();
  DebugLogSetSink([](const char* line) { lines.emplace_back(line); });
  DisplayGameRun run(game, {{"corners.bmp", Corners(32, 16)}});
  PlatformTestShapeUnavailable(true);
  ASSERT_TRUE(run.RunUntil("end"));
  DebugLogSetSink(nullptr);
  int said = 0;
  for (const std::string& l : lines)
    said += l.find("window shapes are not available") != std::string::npos;
  // The note must appear exactly once. The shape is still recorded as set and no error is
  // reported, so the run carries on normally.
  EXPECT_EQ(said, 1) << "said once";
  EXPECT_TRUE(LogHas("shape-unavailable 1"));
  EXPECT_EQ(GameWindowExtra[0].shapeSet, 1);
  EXPECT_EQ(ErrorReportCount(), 0u);
  EXPECT_FALSE(QuitIsRequested());
}

}  // namespace
