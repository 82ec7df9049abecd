// The main window procedure's bytes, dropped files, aspect sizing, the cursor mapping of
// full-screen presentation, the BMP writer and the program paths.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/EngineState.h"
#include "core/Settings.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "platform/test/PlatformTest.h"
#include "tests/support/TestSupport.h"

namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
    ASSERT_EQ(EngineStartup(), 0);
    w = EngineRun.GameWindowTable[0];
    h = w->hwnd;
  }
  void TearDown() override {
    EngineShutdown();
    TestEngineReset();
    PlatformShutdown();
  }
  intptr_t Send(uint32_t msg, uintptr_t wp, intptr_t lp = 0) { return PlatformSendMessage(h, msg, wp, lp); }
  GameWindow* w = nullptr;
  PlatformWindow* h = nullptr;
};

TEST_F(Window, MessagesSetTheEngineBytes) {
  Send(WM_ACTIVATE, WA_CLICKACTIVE);
  EXPECT_EQ(w->active, 1);
  Send(WM_ACTIVATE, WA_INACTIVE | 0x10000);
  EXPECT_EQ(w->active, 0);
  Send(WM_KEYDOWN, 'Q');
  EXPECT_EQ(EngineRun.LastKeyDown, static_cast<uint32_t>('Q'));
  Send(WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(-120)) << 16);
  EXPECT_EQ(EngineRun.WheelDelta, -120);
  Send(WM_MOUSEMOVE, 0, MsgMakeLParam(1, 2));
  EXPECT_EQ(EngineRun.MouseMoveByte, 0x80);
  for (auto [msg, button] : {std::pair{WM_RBUTTONDOWN, 2u}, {WM_MBUTTONDOWN, 4u}, {WM_LBUTTONDOWN, 1u}}) {
    Send(msg, 0);
    EXPECT_EQ(EngineRun.LastMouseButton, button);
  }
  Send(WM_COMMAND, 0x12345);
  EXPECT_EQ(EngineRun.LastMenuCommand, 0x2345);
  Send(WM_SYSCOMMAND, 30001);
  EXPECT_EQ(EngineRun.LastMenuCommand, 30001);
  // Alt and F10 are swallowed: the default procedure never sees them (no menu mode).
  EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_F10), 0);
  Send(WM_NCLBUTTONDBLCLK, HTCAPTION);
  EXPECT_EQ(EngineRun.DesktopRedrawCountdown, 1);
  EngineSettings.CaptionDoubleClickMaximize = 1;
  Send(WM_NCLBUTTONDBLCLK, HTCAPTION);
  EXPECT_EQ(EngineRun.MaximizeRequest, 1);
  // Repaints become requests for the frame's thread.
  Send(WM_PAINT, 0);
  EXPECT_EQ(EngineRun.WindowRepaintRequested[0], 1);
  WindowRepaintServe();
  EXPECT_EQ(EngineRun.WindowRepaintRequested[0], 0);
  EXPECT_EQ(PlatformTestLastFrame().width, 640);  // the black screen buffer for now
}

TEST_F(Window, MinimiseAndScreenSaverCommands) {
  w->minimizeAllowed = 0;
  EXPECT_EQ(OnSystemMenuCommand(w, SC_MINIMIZE), 0);
  EXPECT_EQ(EngineRun.MinimizeRequest, 1);
  w->minimizeAllowed = 1;
  EXPECT_EQ(OnSystemMenuCommand(w, SC_MINIMIZE | 0x2), 1);
  EXPECT_EQ(OnSystemMenuCommand(w, SC_SCREENSAVE), 0);
  EngineRun.ScreenSaverSuppress = 0;
  EXPECT_EQ(OnSystemMenuCommand(w, SC_SCREENSAVE), 1);
  EngineRun.GameWindowTable[1]->index = 1;
  GameWindowInit(EngineRun.GameWindowTable[1], "sub");
  EXPECT_EQ(OnSystemMenuCommand(EngineRun.GameWindowTable[1], SC_MAXIMIZE), 0);  // sub windows do not
  EXPECT_EQ(EngineRun.MaximizeRequest, 2);
}

TEST_F(Window, DroppedFilesKeepFoldersAndSkipNamesThatDoNotFit) {
  const std::string longName = "/" + std::string(519, 'f');  // 520 bytes: fits alone
  const std::string longFolder = "/" + std::string(519, 'd');  // 520 + '\' does not
  PlatformTestDrop(h, {"/tmp/a.png", "/tmp/pics", longName, longFolder}, {false, true, false, true});
  PlatformMessage m;
  while (PlatformPeekMessage(&m) && PlatformGetMessage(&m)) PlatformDispatchMessage(&m);
  std::lock_guard<EngineLockType> lock(EngineLock);
  ASSERT_EQ(EngineRun.DroppedFileCount, 3u);
  EXPECT_STREQ(EngineRun.DroppedFiles[0], "\\tmp\\a.png");
  EXPECT_STREQ(EngineRun.DroppedFiles[1], "\\tmp\\pics\\");
  EXPECT_EQ(std::strlen(EngineRun.DroppedFiles[2]), 520u);
}

TEST_F(Window, AspectSizingFollowsTheDraggedEdge) {
  w->width = 800;
  w->height = 600;
  struct Case {
    uint32_t edge;
    PlatformRect in, out;
  } cases[] = {
      {2, {0, 0, 840, 600}, {0, 0, 840, 630}},      // right edge by 40: the bottom grows by 30
      {6, {0, 0, 800, 630}, {0, 0, 840, 630}},      // bottom edge by 30: the right grows by 40
      {8, {0, 0, 840, 600}, {0, 0, 840, 630}},      // bottom-right, dw < 1: the bottom moves
      {4, {0, 30, 800, 630}, {0, 30, 800, 630}},    // top-left, already in aspect
  };
  for (const Case& c : cases) {
    PlatformRect r = c.in;
    Send(WM_SIZING, c.edge, reinterpret_cast<intptr_t>(&r));
    EXPECT_EQ(r.right, c.out.right) << c.edge;
    EXPECT_EQ(r.bottom, c.out.bottom) << c.edge;
    EXPECT_EQ(r.left, c.out.left) << c.edge;
    EXPECT_EQ(r.top, c.out.top) << c.edge;
  }
  w->height = 0;  // no division by a zero height: aspect 1
  PlatformRect r{0, 0, 300, 200};
  WindowAspectSizing(w, 2, &r, 0, 0);
  EXPECT_EQ(r.bottom, 300);
}

TEST_F(Window, CursorInFullScreenIsMappedThroughTheLetterbox) {
  w->active = 1;
  // A 640 x 480 picture shown at 1280 x 960 with 100 pixels of border left and top.
  EngineRun.PresentedWidth = 1280;
  EngineRun.PresentedHeight = 960;
  EngineRun.LetterboxX = 100;
  EngineRun.LetterboxY = 100;
  struct Case {
    int32_t cx, cy;  // client point
    int32_t x, y;
    uint8_t outside, outsidePicture;
  } cases[] = {
      {100, 100, 0, 0, 0, 0},  {1379, 1059, 639, 479, 0, 0}, {50, 500, -25, 200, 1, 0},
      {1400, 500, 650, 200, 1, 0}, {-2, 500, -51, 200, 1, 1},
  };
  for (const Case& c : cases) {
    PlatformTestCursorSet(h->x + c.cx, h->y + c.cy);
    InputPollWindows();
    EXPECT_EQ(EngineRun.FocusWindowIndex, 0);
    EXPECT_EQ(w->cursorX, c.x) << c.cx;
    EXPECT_EQ(w->cursorY, c.y) << c.cy;
    EXPECT_EQ(w->cursorOutside, c.outside) << c.cx;
    EXPECT_EQ(w->cursorOutsidePicture, c.outsidePicture) << c.cx;
  }
  // Windows without a system window read (0, 0), outside.
  EXPECT_EQ(EngineRun.GameWindowTable[2]->cursorOutsidePicture, 1);
  EXPECT_EQ(EngineRun.GameWindowTable[2]->cursorX, 0);
}

TEST_F(Window, RestoreAfterMaximiseBringsBackTheKeptSizes) {
  Send(WM_SYSCOMMAND, SC_MAXIMIZE);
  EXPECT_EQ(EngineRun.WindowMaximized, 1);
  // While maximised the display subsystem changes the sizes.
  w->width = 1000;
  PresentedSizeSet(1000, 800);
  Send(WM_SYSCOMMAND, SC_RESTORE);
  EXPECT_EQ(EngineRun.RestorePending, 1);
  Send(WM_WINDOWPOSCHANGED, 0);
  EXPECT_EQ(EngineRun.RestorePending, 0);
  EXPECT_EQ(EngineRun.WindowMaximized, 0);
  EXPECT_EQ(w->width, 640);
  EXPECT_EQ(EngineRun.PresentedWidth, 640);
  EXPECT_EQ(EngineRun.PresentedHeight, 480);
}

TEST_F(Window, TrackSizesKeepTheAspectInsideTheDesktop) {
  struct Case {
    int32_t dw, dh, lw, lh;
    PlatformMinMaxInfo want;
  } cases[] = {
      {1920, 1080, 640, 480, {160, 120, 1440, 1080}},  // the desktop's height limits
      {1024, 1280, 640, 480, {160, 120, 1024, 768}},   // a tall desktop: its width limits
      {1920, 1080, 800, 0, {0, 0, 1080, 1080}},        // no height: aspect 1
  };
  for (const Case& c : cases) {
    EngineProcess.DesktopWidth = c.dw;
    EngineProcess.DesktopHeight = c.dh;
    w->width = c.lw;
    w->height = c.lh;
    PlatformMinMaxInfo info{};
    Send(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_EQ(info.maxWidth, c.want.maxWidth) << c.dw;
    EXPECT_EQ(info.maxHeight, c.want.maxHeight) << c.dw;
    EXPECT_EQ(info.minWidth, c.want.minWidth) << c.dw;
    EXPECT_EQ(info.minHeight, c.want.minHeight) << c.dw;
    // The buffer has room for the largest picture; the presented size stays.
    EXPECT_EQ(EngineRun.ScreenBufferSize, 4u * c.want.maxWidth + 4 + 4u * c.want.maxWidth * c.want.maxHeight);
    EXPECT_EQ(EngineRun.PresentedWidth, 640);
  }
}

TEST_F(Window, SizeChangesWaitForTheFrameThreadWhileItRuns) {
  EngineRun.ThreadedGameLoop = 1;
  EngineRun.GameLoopThreadState = 0;  // as if the frame-loop thread ran
  const size_t before = EngineRun.ScreenBufferSize;
  PlatformMinMaxInfo info{};
  Send(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
  EXPECT_EQ(EngineRun.ScreenBufferSize, before);
  WindowRepaintServe();  // the frame thread's turn
  EXPECT_EQ(EngineRun.ScreenBufferSize, 4u * info.maxWidth + 4 + 4u * info.maxWidth * info.maxHeight);
  EXPECT_EQ(EngineRun.PresentedWidth, 640);
  EngineRun.ThreadedGameLoop = 0;
  EngineRun.GameLoopThreadState = -1;
}

TEST_F(Window, PlayTimersStandStillWhileTheGameIsInactive) {
  PlatformTestClockSet(10000);
  PlayTimersStart();
  EngineGame.PlayTimers[0].run = 1;  // timer 1 does not run: it keeps its start
  EngineRun.BackgroundPlay = 0;
  w->active = 0;
  PlayTimersUpdate();
  EXPECT_EQ(EngineGame.GamePaused, 1);
  PlatformTestClockAdvance(500);
  PlayTimersUpdate();  // still inactive: nothing moves
  w->active = 1;
  PlayTimersUpdate();
  EXPECT_EQ(EngineGame.GamePaused, 0);
  EXPECT_EQ(EngineGame.PlayTimers[0].start, 10500u);
  EXPECT_EQ(EngineGame.PlayTimers[1].start, 10000u);
  // With background play nothing pauses.
  EngineRun.BackgroundPlay = 1;
  w->active = 0;
  PlayTimersUpdate();
  EXPECT_EQ(EngineGame.GamePaused, 0);
}

void* gDirtied;
TEST_F(Window, MenuStripFollowsTheCursorInFullScreen) {
  ASSERT_NE(EngineRun.MenuStripWindow, nullptr);
  static int layer;
  w->rootLayer = &layer;
  FrameStepTable.menuSetHasMenu = [](int32_t set) { return set == 0; };
  FrameStepTable.layerMarkAllDirty = [](void* l) { gDirtied = l; };
  EngineRun.FullscreenActive = 1;
  w->cursorY = 5;
  PlatformTestCursorSet(h->x + 10, h->y + 5);
  FullscreenMenuAutoShow();
  EXPECT_EQ(EngineRun.MenuStripShown, 1);
  EXPECT_TRUE(PlatformWindowIsVisible(EngineRun.MenuStripWindow));
  w->cursorY = 100;
  FullscreenMenuAutoShow();
  EXPECT_EQ(EngineRun.MenuStripShown, 0);
  EXPECT_FALSE(PlatformWindowIsVisible(EngineRun.MenuStripWindow));
  EXPECT_EQ(gDirtied, &layer);
  // Leaving full screen hides a shown strip.
  w->cursorY = 5;
  FullscreenMenuAutoShow();
  ASSERT_EQ(EngineRun.MenuStripShown, 1);
  EngineRun.FullscreenActive = 0;
  FullscreenMenuAutoShow();
  EXPECT_EQ(EngineRun.MenuStripShown, 0);
}

// The real backend under SDL's dummy driver: the screen saver is held off while the main window
// is active and the suppression byte asks for it, and let run again otherwise.
TEST(WindowScreenSaver, HeldOffWhileTheMainWindowIsActive) {
  TempFolder runtime;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  ASSERT_EQ(EngineStartup(), 0);
  GameWindow* w = EngineRun.GameWindowTable[0];
  ASSERT_NE(w->hwnd.load(), nullptr);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  struct Case {
    bool active;
    uint8_t suppress, saverMode;
    bool enabled;
  } cases[] = {
      {true, 1, 0, false}, {false, 1, 0, true}, {true, 0, 0, true},
      {true, 1, 1, true},  {true, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "active " << c.active << " suppress " << int(c.suppress)
                                    << " saver mode " << int(c.saverMode));
    EngineRun.ScreenSaverSuppress = c.suppress;
    EngineProcess.ScreenSaverMode = c.saverMode;
    PlatformSendMessage(w->hwnd, WM_ACTIVATE, c.active ? WA_ACTIVE : WA_INACTIVE, 0);
    EXPECT_EQ(SDL_IsScreenSaverEnabled() == SDL_TRUE, c.enabled);
  }
  // A script that clears the suppression byte lets the saver run from the next frame on.
  EngineRun.ScreenSaverSuppress = 0;
  FrameUpdate();
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  EngineRun.ScreenSaverSuppress = 1;
  FrameUpdate();
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  // The window goes: the saver runs again.
  GameWindowDestroyHwnd(w);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  EngineShutdown();
  TestEngineReset();
  PlatformShutdown();
}

TEST(MakeBmpImage, HeaderFieldsAndSizesBeyond32Bits) {
  const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  size_t size = 0;
  uint8_t* bmp = MakeBmpImage(2, 1, px, &size);
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(size, 62u);
  const uint8_t header[54] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                              2,   0,   0,  0, 1, 0, 0, 0, 1, 0, 32, 0};
  EXPECT_EQ(std::memcmp(bmp, header, 54), 0);
  EXPECT_EQ(std::memcmp(bmp + 54, px, 8), 0);
  std::free(bmp);
  bmp = MakeBmpImage(3, 2, nullptr, &size);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(size, 78u);
  for (size_t i = 54; i < size; ++i) EXPECT_EQ(bmp[i], 0);
  std::free(bmp);
  // 40000 x 40000 x 4 overflows 32 bits: refused instead of wrapping to a small block.
  EXPECT_EQ(MakeBmpImage(40000, 40000, nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(MakeBmpImage(-1, 5, nullptr, &size), nullptr);
}

TEST(ProgramPaths, AbsoluteLoweredBackslashedAndLinksKept) {
  ASSERT_EQ(PlatformInit("test"), 0);
  TempFolder t;
  std::filesystem::create_directories(t.Join("Game Dir"));
  std::filesystem::create_symlink("/bin/true", t.Join("Game Dir/Vantir"));
  const std::string cwd = PlatformCurrentFolder();
  ASSERT_EQ(PlatformSetCurrentFolder(t.path.c_str()), 0);
  ASSERT_EQ(ProgramPathsInit("./Game Dir/../Game Dir/Vantir"), 0);
  PlatformSetCurrentFolder(cwd.c_str());
  EXPECT_EQ(EngineProcess.ExePathReal, t.Join("Game Dir/Vantir"));  // the link itself, not /bin/true
  EXPECT_EQ(EngineProcess.ExeFolderReal, t.Join("Game Dir/"));
  std::string lowered = t.path + "/game dir/";
  for (char& c : lowered) c = c == '/' ? '\\' : static_cast<char>(std::tolower(c));
  EXPECT_EQ(std::string(EngineProcess.ExeFolder), lowered);
  EXPECT_EQ(std::string(EngineProcess.ExePath), lowered + "vantir");
  std::string mutexName = lowered + "vantir";
  for (char& c : mutexName) c = c == '\\' ? ':' : c;
  EXPECT_EQ(std::string(EngineProcess.InstanceMutexName), mutexName);
  // A bare name is found in PATH; a path too long for the engine's buffers is refused.
  ASSERT_EQ(ProgramPathsInit("sh"), 0);
  EXPECT_EQ(EngineProcess.ExePathReal.substr(EngineProcess.ExePathReal.size() - 3), "/sh");
  EXPECT_EQ(ProgramPathsInit(("/" + std::string(300, 'x') + "/vantir").c_str()), -1);
  EXPECT_EQ(ProgramPathsInit(""), -1);
  PlatformShutdown();
}

TEST(ProgramPaths, OsCodesOfKnownAndUnknownBuilds) {
  EXPECT_EQ(OsVersionCode(2600), 50);
  EXPECT_EQ(OsVersionCode(1381), 13);
  EXPECT_EQ(OsVersionCode(7600), 80);
  EXPECT_EQ(OsVersionCode(12345), 255);
  EXPECT_EQ(OsVersionCode(0), 255);
}

}  // namespace
