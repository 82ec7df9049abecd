// Game windows on a real X server: the test runs itself again under xvfb-run with the SDL
// backend. That run opens a sub window and moves, resizes, retitles, hides and shows it, reading
// each change back from the X server; shapes a window from an image and reads the shape back with
// the X shape extension; switches a 16:9 game to full screen on a 4:3 screen and back (the window
// gets its size and place again), places the cursor at a game position in the letterboxed
// picture and reads it back through the input update, and keeps a screenshot of the letterboxed
// picture. Skipped when xvfb-run or ImageMagick is missing.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "core/Instance.h"
#include "core/ObjectTree.h"
#include "display/Display.h"
#include "engine/Cursor.h"
#include "engine/EngineModules.h"
#include "engine/GameWindow.h"
#include "engine/MainLoop.h"
#include "engine/ScreenMode.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbRerun.h"

namespace {

constexpr const char* kFolderVariable = "VANTIR_XVFB_WINDOWS";
constexpr auto kPatience = std::chrono::seconds(10);

void Pump() {
  PlatformMessage msg;
  while (PlatformPeekMessage(&msg)) {
    if (PlatformGetMessage(&msg) == 0) return;
    PlatformDispatchMessage(&msg);
  }
}

// Pumps (and runs frames) until the condition holds; false after kPatience.
bool Until(const std::function<bool()>& done, bool frames = false) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    if (frames) FrameUpdate();
    Pump();
    if (done()) return true;
    usleep(5000);
  }
  return false;
}

// The X11 window SDL made for the window titled `title` (UTF-8).
bool XWindowOf(const char* title, Display** display, ::Window* window) {
  for (Uint32 id = 1; id < 256; ++id) {
    SDL_Window* s = SDL_GetWindowFromID(id);
    if (!s || std::strcmp(SDL_GetWindowTitle(s), title) != 0) continue;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(s, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *window = info.info.x11.window;
    return true;
  }
  return false;
}

struct XPlace {
  int x = -1, y = -1;
  unsigned w = 0, h = 0;
  bool viewable = false;
  std::string name;
};
XPlace XPlaceOf(Display* d, ::Window win) {
  XPlace p;
  XSync(d, False);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, win, &a)) return p;
  ::Window child;
  XTranslateCoordinates(d, win, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
  p.w = static_cast<unsigned>(a.width);
  p.h = static_cast<unsigned>(a.height);
  p.viewable = a.map_state == IsViewable;
  // _NET_WM_NAME holds the UTF-8 title.
  Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, win, name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    p.name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return p;
}

void AddLeaf(const char* path, int64_t key, int64_t x, int64_t y, uint32_t w, uint32_t h,
             const std::function<uint32_t(int, int)>& px) {
  ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, path, false, key);
  LayerImage* m = LayerImageAttach(n);
  m->x = x;
  m->y = y;
  m->width = w;
  m->height = h;
  m->pixels = PixelBufferAlloc(w, h);
  for (uint32_t yy = 0; yy < h; ++yy)
    for (uint32_t xx = 0; xx < w; ++xx) {
      const uint32_t v = px(int(xx), int(yy));
      std::memcpy(m->pixels + (yy * w + xx) * 4, &v, 4);
    }
  LayerDirtyRectPropagate(n);
}

int32_t WideConfig() {
  GameWindow* w = EngineRun.GameWindowTable[0];
  w->width = 800;
  w->height = 450;
  w->shown = 1;
  return 0;
}

// X errors (requests about the X window SDL replaced when it made the renderer) are not fatal:
// the checks report what the server shows.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The run under the X server.
TEST(WindowXvfb, WindowsInARealServer) {
  const char* folder = std::getenv(kFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under WindowXvfb.RealWindows";
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  StartupStepTable.loadGameConfig = WideConfig;
  StartupStepTable.gameWindowCreate = GameWindowCreateStep;
  WindowHookTable.afterResize = ScreenAfterResize;
  ASSERT_EQ(EngineStartup(), 0);
  GameWindow* main = EngineRun.GameWindowTable[0];
  PlatformWindow* mh = main->hwnd;

  // --- A sub window: opened, moved, resized, retitled, hidden, shown -------------------------
  GameWindow* sub = EngineRun.GameWindowTable[1];
  sub->width = 200;
  sub->height = 100;
  GameWindowInit(sub, "sub");
  ASSERT_EQ(GameWindowCreate(sub, 1, "vantir_sub_1", "sub"), 1);
  Display* d = nullptr;
  ::Window xs = 0;
  ASSERT_TRUE(XWindowOf("sub", &d, &xs));
  XSetErrorHandler(IgnoreXError);
  EXPECT_TRUE(Until([&] { return XPlaceOf(d, xs).viewable; })) << "the sub window is shown";
  // A sub window keeps its logical size (window command keywords 7 and 8 set both).
  sub->width = 300;
  sub->height = 150;
  PlatformWindowMove(sub->hwnd, 50, 60, 300, 150);
  EXPECT_TRUE(Until([&] {
    const XPlace p = XPlaceOf(d, xs);
    return p.x == 50 && p.y == 60 && p.w == 300 && p.h == 150;
  })) << "moved and resized: "
      << XPlaceOf(d, xs).x << "," << XPlaceOf(d, xs).y << " " << XPlaceOf(d, xs).w << "x"
      << XPlaceOf(d, xs).h;
  PlatformWindowSetTitle(sub->hwnd, "\x91\x8B sub");  // "窓 sub"
  EXPECT_TRUE(Until([&] { return XPlaceOf(d, xs).name == "\xE7\xAA\x93 sub"; })) << "retitled";
  PlatformWindowShow(sub->hwnd, SW_HIDE);
  EXPECT_TRUE(Until([&] { return !XPlaceOf(d, xs).viewable; })) << "hidden";
  PlatformWindowShow(sub->hwnd, SW_SHOW);
  EXPECT_TRUE(Until([&] { return XPlaceOf(d, xs).viewable; })) << "shown again";

  // --- A window shaped from an image with black corners ----------------------------------------
  GameWindow* shaped = EngineRun.GameWindowTable[2];
  shaped->width = 32;
  shaped->height = 16;
  GameWindowInit(shaped, "shaped");
  ASSERT_EQ(GameWindowCreate(shaped, 1, "vantir_sub_2", "shaped"), 1);
  ::Window xw = 0;
  ASSERT_TRUE(XWindowOf("shaped", &d, &xw));
  EXPECT_TRUE(Until([&] { return XPlaceOf(d, xw).viewable; }));
  std::vector<uint8_t> pic(32 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool corner = (x < 4 || x >= 28) && (y < 4 || y >= 12);
      const uint32_t v = corner ? 0xFF000000u : 0xFF3060C0u;
      std::memcpy(&pic[(y * 32 + x) * 4], &v, 4);
    }
  ASSERT_EQ(WindowShapeFromImage(shaped, pic.data(), 32, 16, 32 * 4), 0);
  XSync(d, False);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, xw, ShapeBounding, &count, &ordering);
  auto inside = [&](int x, int y) {
    for (int i = 0; i < count; ++i)
      if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
          y < rects[i].y + rects[i].height)
        return true;
    return false;
  };
  EXPECT_GT(count, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool corner = (x < 4 || x >= 28) && (y < 4 || y >= 12);
      EXPECT_EQ(inside(x, y), !corner) << x << ", " << y;
    }
  if (rects) XFree(rects);

  // --- Full screen and back ----------------------------------------------------------------------
  AddLeaf("W0/bg", 0, 0, 0, 800, 450,
          [](int x, int y) { return (x / 50 + y / 50) % 2 ? 0xFF2050C0u : 0xFFE0E0E0u; });
  AddLeaf("W0/mark", 1, 100, 50, 20, 20, [](int, int) { return 0xFFFF0000u; });
  // The first presentation may make the X window again (a renderer of another kind): the
  // window is looked up once it shows.
  EXPECT_TRUE(Until([&] { return PlatformWindowIsVisible(mh) && mh->width == 800; }, true));
  ::Window xm = 0;
  ASSERT_TRUE(XWindowOf("VANTIR", &d, &xm));
  EXPECT_TRUE(Until([&] { return XPlaceOf(d, xm).viewable; }, true));
  const XPlace before = XPlaceOf(d, xm);
  EngineRun.FullscreenResolutionChange = 0;
  ASSERT_EQ(ScreenModeSet(1), 1);
  EXPECT_TRUE(Until(
      [&] {
        const XPlace p = XPlaceOf(d, xm);
        return p.x == 0 && p.y == 0 && p.w == 1024 && p.h == 768 && mh->width == 1024;
      },
      true))
      << "covers the screen";
  EXPECT_EQ(EngineRun.PresentedWidth, 1024);
  EXPECT_EQ(EngineRun.PresentedHeight, 576);
  for (int i = 0; i < 5; ++i) {
    WindowRepaintNow(main);
    Pump();
  }
  EXPECT_EQ(EngineRun.LetterboxY, 96);
  // The cursor at a game position comes back as that position.
  main->active = 1;
  CursorPlaceAt(main, 100, 50);
  EXPECT_TRUE(Until([&] {
    InputPollWindows();
    return main->cursorX == 100 && main->cursorY == 50;
  })) << main->cursorX
      << ", " << main->cursorY;
  // The screenshot: black bars above and below, the picture scaled by 1.28 between them.
  const std::string shot = std::string(folder) + "/fullscreen";
  ASSERT_EQ(std::system(("import -window root -depth 8 " + shot + ".ppm").c_str()), 0);
  std::system(("convert " + shot + ".ppm " + shot + ".png").c_str());
  std::ifstream f(shot + ".ppm", std::ios::binary);
  std::string magic;
  int sw = 0, sh = 0, max = 0;
  f >> magic >> sw >> sh >> max;
  f.get();
  std::vector<uint8_t> rgb(size_t(sw) * size_t(sh) * 3);
  f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  ASSERT_TRUE(f && magic == "P6" && sw == 1024 && sh == 768);
  auto at = [&](int x, int y) {
    const size_t i = (size_t(y) * size_t(sw) + size_t(x)) * 3;
    return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
  };
  EXPECT_EQ(at(10, 10), 0x000000u) << "the bar above";
  EXPECT_EQ(at(500, 760), 0x000000u) << "the bar below";
  EXPECT_EQ(at(10, 106), 0xE0E0E0u) << "the picture's first square";
  EXPECT_EQ(at(133, 165), 0xFF0000u) << "the mark at game (100, 50)";
  ASSERT_EQ(ScreenModeSet(0), 1);
  EXPECT_TRUE(Until(
      [&] {
        const XPlace p = XPlaceOf(d, xm);
        return p.x == before.x && p.y == before.y && p.w == before.w && p.h == before.h;
      },
      true))
      << "back at " << before.x << "," << before.y << " " << before.w << "x" << before.h;
  EXPECT_EQ(EngineRun.PresentedWidth, 800);
  EXPECT_EQ(EngineRun.PresentedHeight, 450);
  EngineShutdown();
  TestEngineReset();
  PlatformShutdown();
}

// --- The demo game in full screen ---------------------------------------------------------------

constexpr const char* kDemoVariable = "VANTIR_XVFB_DEMO";

// The run under a 16:9 X server: the bundled demo started as the program starts it, switched to
// full screen: its 800 x 600 picture is shown at 960 x 720 between black bars.
TEST(WindowXvfb, DemoInARealServer) {
  const char* folder = std::getenv(kDemoVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under WindowXvfb.DemoFullScreenLetterboxed";
  std::string cwd;
  ASSERT_NO_FATAL_FAILURE(XvfbDemoStart(&cwd));
  XSetErrorHandler(IgnoreXError);
  GameWindow* main = EngineRun.GameWindowTable[0];
  PlatformWindow* mh = main->hwnd;
  EXPECT_TRUE(
      Until([&] { return PlatformWindowIsVisible(mh) && EngineRun.FrameCounter > 30; }, true));
  ASSERT_EQ(ScreenModeSet(1), 1);
  EXPECT_TRUE(Until([&] { return mh->x == 0 && mh->width == 1280 && mh->height == 720; }, true));
  for (int i = 0; i < 30; ++i) {
    Pump();
    FrameUpdate();
  }
  EXPECT_EQ(EngineRun.PresentedWidth, 960);
  EXPECT_EQ(EngineRun.PresentedHeight, 720);
  EXPECT_EQ(EngineRun.LetterboxX, 160);
  const std::string shot = std::string(folder) + "/demo";
  ASSERT_EQ(std::system(("import -window root -depth 8 " + shot + ".ppm").c_str()), 0);
  std::system(("convert " + shot + ".ppm " + shot + ".png").c_str());
  std::ifstream f(shot + ".ppm", std::ios::binary);
  std::string magic;
  int sw = 0, sh = 0, max = 0;
  f >> magic >> sw >> sh >> max;
  f.get();
  std::vector<uint8_t> rgb(size_t(sw) * size_t(sh) * 3);
  f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  ASSERT_TRUE(f && sw == 1280 && sh == 720);
  auto lit = [&](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < sh; y += 4)
      for (int x = x0; x < x1; x += 4) {
        const size_t i = (size_t(y) * size_t(sw) + size_t(x)) * 3;
        n += rgb[i] + rgb[i + 1] + rgb[i + 2] > 0;
      }
    return n;
  };
  EXPECT_EQ(lit(0, 160), 0) << "the bar on the left";
  EXPECT_EQ(lit(1120, 1280), 0) << "the bar on the right";
  EXPECT_GT(lit(160, 1120), 1000) << "the picture between";
  ASSERT_EQ(ScreenModeSet(0), 1);
  EXPECT_TRUE(Until([&] { return mh->width == 800 && mh->height == 600; }, true));
  XvfbEngineEnd(cwd);
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(WindowXvfb, RealWindows) {
  if (std::getenv(kFolderVariable) != nullptr || std::getenv(kDemoVariable) != nullptr)
    GTEST_SKIP();
  if (!ToolPresent("xvfb-run") || !ToolPresent("import")) GTEST_SKIP() << "no Xvfb or ImageMagick";
  TempFolder dir;
  EXPECT_TRUE(XvfbRerun("-screen 0 1024x768x24 +extension SHAPE", "",
                        "WindowXvfb.WindowsInARealServer", kFolderVariable, dir));
  if (std::getenv("VANTIR_XVFB_LOG"))
    std::fprintf(stderr, "%s", ReadText(dir.Join("log.txt")).c_str());
  // The full-screen screenshot, for a person to look at.
  const char* keep = std::getenv("VANTIR_XVFB_FULLSCREEN_PNG");
  const std::string png = keep ? keep : "/tmp/vantir-fullscreen.png";
  EXPECT_EQ(std::system(("cp " + dir.Join("fullscreen.png") + " " + png).c_str()), 0);
}

}  // namespace

namespace {

TEST(WindowXvfb, DemoFullScreenLetterboxed) {
  if (std::getenv(kDemoVariable) != nullptr || std::getenv(kFolderVariable) != nullptr)
    GTEST_SKIP();
  if (!ToolPresent("xvfb-run") || !ToolPresent("import") || !ToolPresent("convert"))
    GTEST_SKIP() << "no Xvfb or ImageMagick";
  TempFolder dir;
  EXPECT_TRUE(XvfbRerun("-screen 0 1280x720x24", "SDL_AUDIODRIVER=dummy ",
                        "WindowXvfb.DemoInARealServer", kDemoVariable, dir));
  // The screenshot of the letterboxed demo, for a person to look at.
  const char* keep = std::getenv("VANTIR_XVFB_DEMO_PNG");
  const std::string png = keep ? keep : "/tmp/vantir-demo-fullscreen.png";
  EXPECT_EQ(std::system(("cp " + dir.Join("demo.png") + " " + png).c_str()), 0);
}

}  // namespace
