// Screen modes: the presented-size fit and the display-mode choice as pure tables, then whole
// games that switch the main window to full screen and back through the window command (103,
// keyword 13) on the test backend: with and without a change of the display's mode, a mode the
// system refuses (the window comes back with every size it had), and the letterbox the picture
// gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ErrorCodes.h"
#include "display/Display.h"
#include "engine/ScreenMode.h"
#include "platform/test/PlatformTest.h"
#include "tests/EngineGameRun.h"

namespace {

// Each row holds the arguments of ScreenFitCompute in order, followed by the width, height and
// kind it must return. In these rows, kind 1 comes with a width equal to the target's and kind 2
// with a height equal to it. For example, mode 1 fits 800 x 600 into 1080 rows at a factor of 1.8,
// which gives 1440 x 1080 and kind 2.
TEST(ScreenFit, EveryScalingModeAndTheEdges) {
  struct Case {
    int32_t mode;
    bool maximized;
    int32_t lw, lh, tw, th, sw, sh;
    int32_t w, h, kind;
  };
  // The wide row in mode 2 covers the target by height: 1280 * 768 / 720 is 1365.33, and the
  // result is truncated to 1365.
  const Case kCases[] = {
      // 800 x 600 in 1920 x 1080.
      {0, false, 800, 600, 1920, 1080, 1920, 1080, 800, 600, 0},
      {1, false, 800, 600, 1920, 1080, 1920, 1080, 1440, 1080, 2},
      {2, false, 800, 600, 1920, 1080, 1920, 1080, 1920, 1440, 1},
      {3, false, 800, 600, 1920, 1080, 1920, 1080, 1920, 1080, 3},
      // A maximised window fits inside whatever the mode.
      {0, true, 800, 600, 1920, 1080, 1920, 1080, 1440, 1080, 2},
      {2, true, 800, 600, 1920, 1080, 1920, 1080, 1440, 1080, 2},
      // Wide logical screen in a 4:3 target: by width.
      {1, false, 1280, 720, 1024, 768, 1024, 768, 1024, 576, 1},
      {2, false, 1280, 720, 1024, 768, 1024, 768, 1365, 768, 2},
      // Larger than the screen: half the screen, except when covering.
      {0, false, 2560, 1440, 2560, 1440, 1920, 1080, 960, 540, 0},
      {3, false, 800, 600, 4000, 3000, 1920, 1080, 960, 540, 3},
      {2, false, 800, 600, 4000, 3000, 1920, 1080, 4000, 3000, 1},
      // Zero sizes: divisions by 1, sides at least 1.
      {1, false, 0, 600, 1920, 1080, 1920, 1080, 1, 1080, 2},
      {1, false, 800, 0, 1920, 1080, 1920, 1080, 1920, 1, 1},
      {1, false, 800, 600, 0, 0, 1920, 1080, 1, 1, 2},
      {2, false, 0, 0, 0, 0, 0, 0, 1, 1, 1},
      // An unknown screen never halves.
      {0, false, 2560, 1440, 0, 0, 0, 0, 2560, 1440, 0},
  };
  for (const Case& c : kCases) {
    // The trace names the failing row, since every row runs through the same three checks.
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.maximized ? " maximised " : " ")
                                    << c.lw << "x" << c.lh << " in " << c.tw << "x" << c.th);
    const ScreenFit f = ScreenFitCompute(c.mode, c.maximized, c.lw, c.lh, c.tw, c.th, c.sw, c.sh);
    EXPECT_EQ(f.width, c.w);
    EXPECT_EQ(f.height, c.h);
    EXPECT_EQ(f.kind, c.kind);
  }
}

// The calls pass 1920 x 1080 as the monitor's size, so only modes with its integer aspect count. A
// 640 x 480 screen therefore gets 1024 x 576 rather than the smaller 800 x 600, and 1280 x 1024
// and 1680 x 1050 are never chosen.
TEST(ScreenModeChoice, SmallestModeOfTheMonitorsAspectThatHoldsTheScreen) {
  const std::vector<PlatformDisplayMode> all = {
      {1920, 1080, 32, 60}, {1680, 1050, 32, 60}, {1600, 900, 32, 60},
      {1366, 768, 32, 60},  {1280, 1024, 32, 60}, {1280, 720, 32, 60},
      {1280, 720, 16, 60},  {1024, 576, 32, 60},  {800, 600, 32, 60}};
  // Only the 32-bit 1280 x 720 mode is removed. The 16-bit one stays, so the 32-bit request falls
  // through to the next fitting mode of that aspect.
  std::vector<PlatformDisplayMode> no720;
  for (const PlatformDisplayMode& m : all)
    if (!(m.width == 1280 && m.bitsPerPixel == 32 && m.height == 720)) no720.push_back(m);
  struct Case {
    const char* what;
    const std::vector<PlatformDisplayMode>* modes;
    int32_t lw, lh, bpp;
    bool found;
    int32_t w, h;
  };
  const Case kCases[] = {
      {"1280x720 offered", &all, 1280, 720, 32, true, 1280, 720},
      {"1280x720 not offered at this depth", &no720, 1280, 720, 32, true, 1600, 900},
      {"another depth", &all, 1280, 720, 16, true, 1280, 720},
      {"a depth nobody offers", &all, 1280, 720, 8, false, 0, 0},
      // 1366 x 768 is not 16:9 by the integer aspect (1778 against 1777).
      {"1366x768 has another aspect", &all, 1300, 740, 32, true, 1600, 900},
      {"small screen", &all, 640, 480, 32, true, 1024, 576},
      {"larger than every mode", &all, 2560, 1440, 32, false, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PlatformDisplayMode chosen{};
    EXPECT_EQ(ScreenModeChoose(c.modes->data(), static_cast<int32_t>(c.modes->size()), 1920, 1080,
                               c.lw, c.lh, c.bpp, &chosen),
              c.found);
    if (c.found) {
      EXPECT_EQ(chosen.width, c.w);
      EXPECT_EQ(chosen.height, c.h);
      EXPECT_EQ(chosen.bitsPerPixel, c.bpp);
    }
  }
  // A null list or a zero monitor height must make the call return false before it writes through
  // the null output pointer.
  EXPECT_FALSE(ScreenModeChoose(nullptr, 3, 1920, 1080, 640, 480, 32, nullptr));
  EXPECT_FALSE(ScreenModeChoose(all.data(), 9, 1920, 0, 640, 480, 32, nullptr));
}

// vtcfg.dat with the change-resolution entry (6: 0 on, 1 off) and the scaling entry (7: 0 -> 1).
VtBytes Settings(bool changeResolution) {
  // The buffer holds 32 little-endian entries of four bytes each, and every byte not set here
  // stays 0.
  VtBytes b(128, 0);
  // Entry 6 is inverted: 0 turns the display-mode change on and 1 turns it off.
  b[6 * 4] = changeResolution ? 0 : 1;
  b[2 * 4] = 1;
  b[3 * 4] = 1;
  return b;
}

// A 640 x 480 game: full screen at its second frame, windowed two frames later; variables 1000
// and 1001 get the full-screen flag read by command 105 after each switch.
VtGame FullscreenGame() {
  ScriptAsm a(0, "screen.txt");
  a.Label("SYSTEM_START");
  a.Cmd(102).Arg(0, ExInt(1));
  // Window 0 goes full screen only after the first wait, so the first frame shows it windowed.
  a.Cmd(103).Arg(0, ExInt(0)).Arg(13, ExInt(1));
  a.Cmd(105).Arg(0, ExInt(0)).Arg(1, ExVar(1000)).Arg(15, ExInt(1));
  a.Cmd(102).Arg(0, ExInt(2));
  // Two frames after the switch on, the same keyword with 0 returns the window to windowed.
  a.Cmd(103).Arg(0, ExInt(0)).Arg(13, ExInt(0));
  a.Cmd(105).Arg(0, ExInt(0)).Arg(1, ExVar(1001)).Arg(15, ExInt(1));
  // The script idles after the second read, so later frames change nothing.
  GameIdle(a);
  return GameOf({a}, {GameVar(1000, 1), GameVar(1001, 1)});
}

// Only whole-line matches count; a log line that merely contains the text does not.
bool LogHas(const std::string& line) {
  for (const std::string& l : PlatformTestWindowLog())
    if (l == line) return true;
  return false;
}

// A snapshot of position, size and style, taken so that a window's place before full screen can be
// compared with its place afterwards.
struct WindowPlace {
  int32_t x, y, w, h;
  uint32_t style;
};
WindowPlace PlaceOf(const PlatformWindow* h) {
  return WindowPlace{h->x, h->y, h->width, h->height, h->style};
}

// The settings turn the mode change off, so the display keeps 1920 x 1080. The picture is scaled
// by 1080 / 480 = 2.25 to 1440 x 1080 and centred, which gives a letterbox of (1920 - 1440) / 2 =
// 240 on the left.
TEST(ScreenModeGame, FullScreenAtTheDesktopsModeAndBack) {
  EngineGameRun run(FullscreenGame(), {}, Settings(false));
  ASSERT_TRUE(run.Started());
  GameWindow* w = EngineRun.GameWindowTable[0];
  PlatformWindow* h = w->hwnd;
  run.Frames(1);  // shows the window
  const WindowPlace before = PlaceOf(h);
  EXPECT_EQ(EngineRun.PresentedWidth, 640);
  PlatformTestWindowLogClear();
  run.Frames(1);
  EXPECT_EQ(VarIntAt(1000, 0), 1);
  EXPECT_EQ(EngineRun.FullscreenActive, 1);
  EXPECT_TRUE(LogHas("fullscreen 1 1")) << "the display keeps its mode";
  // Scaling mode 1: 640 x 480 fitted into 1920 x 1080 and centred.
  EXPECT_EQ(EngineRun.PresentedWidth, 1440);
  EXPECT_EQ(EngineRun.PresentedHeight, 1080);
  EXPECT_EQ(DisplayMode.screenAreaWidth, 1920);
  EXPECT_EQ(DisplayMode.screenAreaHeight, 1080);
  EXPECT_EQ(ScreenMode.fitKind, 2);
  EXPECT_TRUE(h->style & PLATFORM_WINDOW_BORDERLESS);
  EXPECT_EQ(h->width, 1920);
  // The letterbox offsets are checked one frame after the switch, not in the frame that made it.
  run.Frames(1);
  EXPECT_EQ(EngineRun.LetterboxX, 240);
  EXPECT_EQ(EngineRun.LetterboxY, 0);
  // These three frames take the script past its second wait and its switch back to windowed.
  run.Frames(3);
  EXPECT_EQ(VarIntAt(1001, 0), 0);
  EXPECT_EQ(EngineRun.FullscreenActive, 0);
  EXPECT_TRUE(LogHas("fullscreen 1 0"));
  const WindowPlace after = PlaceOf(h);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.w, before.w);
  EXPECT_EQ(after.h, before.h);
  EXPECT_EQ(after.style, before.style);
  EXPECT_EQ(EngineRun.PresentedWidth, 640);
  EXPECT_EQ(EngineRun.PresentedHeight, 480);
  // A zero screen area marks the windowed state.
  EXPECT_EQ(DisplayMode.screenAreaWidth, 0);
  EXPECT_EQ(run.Error(), 0u);
}

// The modes are set after start-up but before the switching frame, so the choice sees only these
// four. 800 x 600 is not 16:9, which leaves 1280 x 720; 720 / 480 = 1.5 scales the picture to 960
// x 720.
TEST(ScreenModeGame, FullScreenSwitchesToTheSmallestFittingMode) {
  EngineGameRun run(FullscreenGame(), {}, Settings(true));
  ASSERT_TRUE(run.Started());
  PlatformTestDisplayModesSet(
      {{1920, 1080, 32, 60}, {1600, 900, 32, 60}, {1280, 720, 32, 60}, {800, 600, 32, 60}});
  run.Frames(2);
  EXPECT_EQ(EngineRun.FullscreenActive, 1);
  EXPECT_TRUE(LogHas("fullscreen 1 2 1280x720"));
  EXPECT_EQ(EngineRun.PresentedWidth, 960);
  EXPECT_EQ(EngineRun.PresentedHeight, 720);
  EXPECT_EQ(DisplayMode.screenAreaWidth, 1280);
  EXPECT_EQ(ScreenMode.modeChanged, 1);
  run.Frames(3);
  EXPECT_EQ(EngineRun.FullscreenActive, 0);
  EXPECT_EQ(EngineRun.PresentedWidth, 640);
  EXPECT_EQ(ScreenMode.modeChanged, 0);
}

// Both paths must undo every change when the backend refuses. Variable 1000 reads 0, the error
// code is recorded, and the window keeps its place and style.
TEST(ScreenModeGame, ARefusedModeComesBackWindowedWithTheOldSizes) {
  for (bool change : {false, true}) {
    SCOPED_TRACE(change ? "mode change" : "desktop mode");
    EngineGameRun run(FullscreenGame(), {}, Settings(change));
    ASSERT_TRUE(run.Started());
    PlatformTestDisplayModesSet({{1920, 1080, 32, 60}, {1280, 720, 32, 60}});
    PlatformTestRefuseFullscreen(true);
    run.Frames(1);
    PlatformWindow* h = EngineRun.GameWindowTable[0]->hwnd;
    const WindowPlace before = PlaceOf(h);
    run.Frames(1);
    EXPECT_EQ(VarIntAt(1000, 0), 0);
    EXPECT_EQ(EngineRun.FullscreenActive, 0);
    EXPECT_EQ(run.Error(), kErrFullscreenChange);
    EXPECT_FALSE(QuitIsRequested()) << "the refusal is not fatal";
    const WindowPlace after = PlaceOf(h);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.w, before.w);
    EXPECT_EQ(after.h, before.h);
    EXPECT_EQ(after.style, before.style);
    EXPECT_EQ(EngineRun.PresentedWidth, 640);
    EXPECT_EQ(EngineRun.PresentedHeight, 480);
    EXPECT_EQ(DisplayMode.screenAreaWidth, 0);
    // The window stays usable: the next frames present at its size.
    run.Frames(3);
    // The size of the last frame the backend presented shows that drawing continues at the old
    // window size.
    EXPECT_EQ(PlatformTestLastFrame().width, 640);
  }
}

// Full screen is switched on before the first wait, so the first frame already fits 640 x 480 to
// 1440 wide. The new 1280 x 720 size is exactly 16:9, so it fills 1920 x 1080 at a factor of 1.5.
TEST(ScreenModeGame, ANewLogicalSizeInFullScreenIsFittedAgain) {
  ScriptAsm a(0, "resize.txt");
  a.Label("SYSTEM_START");
  a.Cmd(103).Arg(0, ExInt(0)).Arg(13, ExInt(1));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Cmd(91).Arg(2, ExInt(1280)).Arg(3, ExInt(720));
  GameIdle(a);
  EngineGameRun run(GameOf({a}), {}, Settings(false));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  EXPECT_EQ(EngineRun.PresentedWidth, 1440);
  run.Frames(1);
  EXPECT_EQ(EngineRun.GameWindowTable[0]->width, 1280);
  EXPECT_EQ(EngineRun.PresentedWidth, 1920);
  EXPECT_EQ(EngineRun.PresentedHeight, 1080);
  EXPECT_EQ(ScreenMode.fitKind, 2);
}

// Dispatches every queued message at once, so that the engine's state reflects a backend event
// before the checks. It stops early when the get call returns 0.
void Pump() {
  PlatformMessage msg;
  while (PlatformPeekMessage(&msg)) {
    if (PlatformGetMessage(&msg) == 0) return;
    PlatformDispatchMessage(&msg);
  }
}

// A maximised client area of 1920 x 1040 fits 640 x 480 by height. 1040 / 480 * 640 is 1386.67,
// which is truncated to 1386.
TEST(ScreenModeGame, AMaximisedWindowFitsThePictureIntoItsClient) {
  EngineGameRun run(GameOf({[] {
    ScriptAsm a(0, "idle.txt");
    a.Label("SYSTEM_START");
    return GameIdle(a);
  }()}));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  PlatformWindow* h = EngineRun.GameWindowTable[0]->hwnd;
  // The window must be marked maximised and pumped before it is resized; otherwise the resize is
  // not fitted as maximised.
  PlatformTestWindowState(h, SIZE_MAXIMIZED);
  Pump();
  ASSERT_EQ(EngineRun.WindowMaximized, 1);
  PlatformTestResize(h, 1920, 1040);
  Pump();
  EXPECT_EQ(EngineRun.PresentedWidth, 1386);
  EXPECT_EQ(EngineRun.PresentedHeight, 1040);
  EXPECT_EQ(ScreenMode.fitKind, 2);
}

// ScreenModeSet returns 0 windowed before any frame and full screen after two frames. Asking for 7
// while full screen is active also returns 0.
TEST(ScreenModeGame, SwitchingToTheModeInForceDoesNothing) {
  EngineGameRun run(FullscreenGame(), {}, Settings(false));
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(ScreenModeSet(0), 0);
  run.Frames(2);
  EXPECT_EQ(ScreenModeSet(1), 0);
  EXPECT_EQ(ScreenModeSet(7), 0) << "any non-zero mode is full screen";
}

}  // namespace
