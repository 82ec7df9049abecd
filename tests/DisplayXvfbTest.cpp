// A real window on an X server: the test runs itself again under xvfb-run with the SDL backend;
// that run starts the engine, composes a scene in the main window's root, presents it and takes
// screenshots of the screen with ImageMagick's import until one shows the scene. The first run
// then reads pixels of that screenshot at the window's place. Skipped when xvfb-run or
// ImageMagick is missing.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "display/Display.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "core/ObjectTree.h"
#include "graphics/PixelBuffer.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbShot.h"

namespace {

constexpr const char* kShotFolderVariable = "VANTIR_XVFB_SHOT";

void AddLeaf(const char* path, int64_t key, int64_t x, int64_t y, uint32_t w, uint32_t h,
             uint32_t bgra, int opacity = 256, int mode = 0) {
  ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, path, false, key);
  LayerImage* m = LayerImageAttach(n);
  m->x = x;
  m->y = y;
  m->width = w;
  m->height = h;
  m->opacity = static_cast<int16_t>(opacity);
  m->blendMode = static_cast<int8_t>(mode);
  m->pixels = PixelBufferAlloc(w, h);
  for (uint32_t i = 0; i < w * h; ++i) std::memcpy(m->pixels + i * 4, &bgra, 4);
  LayerDirtyRectPropagate(n);
}

// How long the run under the X server waits for the scene to reach the screen before it gives
// up: long enough for a slow or busy machine, and only reached when it never shows.
constexpr auto kPatience = std::chrono::seconds(30);

// Dispatches every message waiting.
void Pump() {
  PlatformMessage msg;
  while (PlatformPeekMessage(&msg)) {
    if (PlatformGetMessage(&msg) == 0) return;
    PlatformDispatchMessage(&msg);
  }
}

using Shot = XvfbShot;

// The scene's colours (0xRRGGBB) at points of the window.
struct Probe {
  int x, y;
  uint32_t rgb;
};
const Probe kScene[] = {
    {10, 10, 0x0000C0u},    // background
    {140, 140, 0xFF0000u},  // red bar
    {340, 140, 0x000000u},  // green multiplied onto blue
    {10, 400, 0x7F7FDFu},   // white at 50 % over blue
    {140, 400, 0xFE7F7Fu},  // over red: the 50 % primitive halves both bytes
};

bool SceneShown(const Shot& shot, int x, int y) {
  for (const Probe& p : kScene)
    if (shot.At(x + p.x, y + p.y) != p.rgb) return false;
  return true;
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The run under the X server.
TEST(DisplayXvfb, SceneInARealWindow) {
  const char* folder = std::getenv(kShotFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under DisplayXvfb.Screenshot";
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  ASSERT_EQ(EngineStartup(), 0);
  GameWindow* w = EngineRun.GameWindowTable[0];
  // Blue background, a red bar, a half-opaque white panel and a green Multiply square (pixels
  // are 0xAARRGGBB).
  AddLeaf("W0/bg", 0, 0, 0, 640, 480, 0xFF0000C0);
  AddLeaf("W0/red", 1, 100, 100, 80, 320, 0xFFFF0000);
  AddLeaf("W0/panel", 2, 0, 360, 640, 120, 0xFFFFFFFF, 128);
  AddLeaf("W0/mul", 3, 300, 100, 80, 80, 0xFF00FF00, 256, kBlendMultiply);
  FrameUpdate();
  // The window is painted again (it may have been mapped after the frame) until a screenshot
  // shows the scene at the window's place.
  const std::string shotPath = std::string(folder) + "/shot.ppm";
  const std::string shoot = "import -window root -depth 8 " + shotPath;
  const auto end = std::chrono::steady_clock::now() + kPatience;
  bool shown = false;
  int x = -1, y = -1;
  while (!shown && std::chrono::steady_clock::now() < end) {
    Pump();
    WindowRepaintNow(w);
    Pump();
    x = w->hwnd.load()->x;
    y = w->hwnd.load()->y;
    Shot shot;
    shown = std::system(shoot.c_str()) == 0 && shot.Read(shotPath) && SceneShown(shot, x, y);
    if (!shown) usleep(5000);
  }
  EXPECT_TRUE(shown) << "the scene never reached the screen";
  std::ofstream(std::string(folder) + "/place.txt") << x << " " << y << "\n";
  EngineShutdown();
  TestEngineReset();
  PlatformShutdown();
}

TEST(DisplayXvfb, Screenshot) {
  if (std::getenv(kShotFolderVariable) != nullptr) GTEST_SKIP();
  if (!ToolPresent("xvfb-run") || !ToolPresent("import")) GTEST_SKIP() << "no Xvfb or ImageMagick";
  TempFolder dir;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The outer time limit lies well past the run's own patience, so a run that gives up still
  // reports what it saw.
  const std::string cmd = kXvfbRun + "-s '-screen 0 1024x768x24' env SDL_VIDEODRIVER=x11 "
                          "VANTIR_HEADLESS=0 ASAN_OPTIONS=detect_leaks=0 " +  // the X libraries' own
                          std::string(kShotFolderVariable) + "=" + dir.path +
                          " " + self + " --gtest_filter=DisplayXvfb.SceneInARealWindow > " +
                          dir.Join("log.txt") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << ReadText(dir.Join("log.txt"));
  int x = -1, y = -1;
  std::ifstream(dir.Join("place.txt")) >> x >> y;
  ASSERT_GE(x, 0);
  ASSERT_GE(y, 0);
  if (const char* keep = std::getenv("VANTIR_XVFB_KEEP"))
    std::system(("cp " + dir.Join("shot.ppm") + " " + keep).c_str());
  Shot shot;
  ASSERT_TRUE(shot.Read(dir.Join("shot.ppm")));
  for (const Probe& p : kScene)
    EXPECT_EQ(shot.At(x + p.x, y + p.y), p.rgb) << "at " << p.x << ", " << p.y;
}

// --- Window size at start-up -------------------------------------------------------------------

constexpr const char* kSizeFolderVariable = "VANTIR_XVFB_SIZES";

struct SizeCase {
  int32_t gameW, gameH;      // the game's logical size
  int32_t clientW, clientH;  // the client area expected on a 1024 x 768 screen
};
const SizeCase kSizeCases[] = {
    {640, 480, 640, 480},
    {1024, 768, 1024, 768},
    {1280, 960, 1024, 768},
    {1600, 900, 1024, 576},
};

int32_t gSizeW, gSizeH;
int32_t SizeConfig() {
  GameWindow* w = EngineRun.GameWindowTable[0];
  w->width = gSizeW;
  w->height = gSizeH;
  w->shown = 1;
  return 0;
}

// The run under the X server: for each game size, start-up, then frames and message pumps until
// the window's client area (as the X server reports it through SDL) equals the presented size.
// Writes "gameW gameH clientW clientH presentedW presentedH" per case.
TEST(DisplayXvfb, ClientSizeInARealWindow) {
  const char* folder = std::getenv(kSizeFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under DisplayXvfb.ClientSizeOnASmallScreen";
  std::ofstream out(std::string(folder) + "/sizes.txt");
  // One connection to the X server for all cases (each case is a fresh engine).
  ASSERT_EQ(PlatformInit("sdl"), 0);
  for (const SizeCase& c : kSizeCases) {
    TestEngineReset();
    gSizeW = c.gameW;
    gSizeH = c.gameH;
    StartupStepTable.loadGameConfig = SizeConfig;
    ASSERT_EQ(EngineStartup(), 0);
    GameWindow* w = EngineRun.GameWindowTable[0];
    PlatformWindow* h = w->hwnd.load();
    const auto end = std::chrono::steady_clock::now() + kPatience;
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < end) {
      Pump();
      FrameUpdate();
      Pump();
      settled = PlatformWindowIsVisible(h) && h->width == c.clientW && h->height == c.clientH &&
                EngineRun.PresentedWidth == h->width && EngineRun.PresentedHeight == h->height;
      if (!settled) usleep(5000);
    }
    out << c.gameW << " " << c.gameH << " " << h->width.load() << " " << h->height.load() << " "
        << EngineRun.PresentedWidth.load() << " " << EngineRun.PresentedHeight.load() << "\n";
    EngineShutdown();
    TestEngineReset();
  }
  PlatformShutdown();
}

TEST(DisplayXvfb, ClientSizeOnASmallScreen) {
  if (std::getenv(kSizeFolderVariable) != nullptr || std::getenv(kShotFolderVariable) != nullptr) GTEST_SKIP();
  if (!ToolPresent("xvfb-run")) GTEST_SKIP() << "no Xvfb";
  TempFolder dir;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string cmd = kXvfbRun + "-s '-screen 0 1024x768x24' env SDL_VIDEODRIVER=x11 "
                          "VANTIR_HEADLESS=0 ASAN_OPTIONS=detect_leaks=0 " +
                          std::string(kSizeFolderVariable) + "=" + dir.path + " " + self +
                          " --gtest_filter=DisplayXvfb.ClientSizeInARealWindow > " + dir.Join("log.txt") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << ReadText(dir.Join("log.txt"));
  std::ifstream in(dir.Join("sizes.txt"));
  for (const SizeCase& c : kSizeCases) {
    int32_t gw = 0, gh = 0, cw = 0, ch = 0, pw = 0, ph = 0;
    ASSERT_TRUE(in >> gw >> gh >> cw >> ch >> pw >> ph) << ReadText(dir.Join("log.txt"));
    SCOPED_TRACE(testing::Message() << c.gameW << "x" << c.gameH);
    EXPECT_EQ(gw, c.gameW);
    EXPECT_EQ(gh, c.gameH);
    EXPECT_EQ(cw, c.clientW);
    EXPECT_EQ(ch, c.clientH);
    EXPECT_EQ(pw, cw);
    EXPECT_EQ(ph, ch);
  }
}

// --- The engine's own message box ----------------------------------------------------------------

constexpr const char* kBoxFolderVariable = "VANTIR_XVFB_BOX";
constexpr uint32_t kFocusRgb = 0x2F5FC8;  // the focused button's frame, nothing else has it

// How many pixels of the focused button's frame a screenshot of the screen shows.
int FocusPixels(const Shot& shot) {
  int n = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) n += shot.At(x, y) == kFocusRgb;
  return n;
}

// Waits until the box is on the screen (its focused button shows); false after kPatience.
bool WaitForBox(const std::string& shotPath) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    Shot shot;
    if (std::system(("import -window root -depth 8 " + shotPath).c_str()) == 0 && shot.Read(shotPath) &&
        FocusPixels(shot) > 40)
      return true;
    usleep(20000);
  }
  return false;
}

// The newest SDL window (the box, made after the main window).
Uint32 NewestWindowId() {
  Uint32 newest = 0;
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_GetWindowFromID(id)) newest = id;
  return newest;
}

void PushKey(Uint32 window, SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = window;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

void PushClose(Uint32 window) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

// The run under an X server without core fonts, where SDL has no message box: the main window's
// close button asks in the engine's own box. Right and Enter answer No (the game goes on); the
// next time a quit signal arrives while the box is open, which closes it and ends the game.
TEST(DisplayXvfb, OwnBoxInARealWindow) {
  const char* folder = std::getenv(kBoxFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under DisplayXvfb.CloseButtonAsksInTheEnginesOwnBox";
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  PlatformQuitSignalsInstall([] { QuitRequestSet(); });
  ASSERT_EQ(EngineStartup(), 0);
  FrameUpdate();  // shows the main window
  Pump();
  const Uint32 mainId = SDL_GetWindowID(SDL_GetWindowFromID(1));
  ASSERT_NE(mainId, 0u);
  const std::string shotPath = std::string(folder) + "/box.ppm";

  std::atomic<bool> seen{false};
  std::thread person([&] {
    if (!WaitForBox(shotPath)) return;
    seen = true;
    std::system(("convert " + shotPath + " " + folder + "/box.png").c_str());
    const Uint32 box = NewestWindowId();
    PushKey(box, SDLK_RIGHT);
    PushKey(box, SDLK_RETURN);
  });
  PushClose(mainId);
  Pump();  // the close button's WM_SYSCOMMAND opens the box here and waits for the answer
  person.join();
  EXPECT_TRUE(seen) << "the box never reached the screen";
  EXPECT_EQ(EngineRun.QuitRequested.load(), 0);  // No: the game goes on
  EXPECT_EQ(EngineRun.CloseConfirmOpen.load(), 0);

  seen = false;
  std::thread signaller([&] {
    if (!WaitForBox(shotPath)) return;
    seen = true;
    raise(SIGTERM);
  });
  PushClose(mainId);
  Pump();
  signaller.join();
  EXPECT_TRUE(seen) << "the box never reached the screen";
  EXPECT_EQ(EngineRun.QuitRequested.load(), 1);  // the signal closed the box and ends the game
  EngineShutdown();
  TestEngineReset();
  PlatformShutdown();
}

TEST(DisplayXvfb, CloseButtonAsksInTheEnginesOwnBox) {
  if (std::getenv(kBoxFolderVariable) != nullptr || std::getenv(kShotFolderVariable) != nullptr ||
      std::getenv(kSizeFolderVariable) != nullptr)
    GTEST_SKIP();
  if (!ToolPresent("xvfb-run") || !ToolPresent("import") || !ToolPresent("convert")) GTEST_SKIP() << "no Xvfb or ImageMagick";
  TempFolder dir;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The engine's own box is asked for by name, so the test sees it also where the X server has
  // its core fonts (and SDL a box of its own).
  const std::string cmd = kXvfbRun + "-s '-screen 0 1024x768x24' env SDL_VIDEODRIVER=x11 "
                          "VANTIR_HEADLESS=0 VANTIR_OWN_BOXES=1 ASAN_OPTIONS=detect_leaks=0 " +
                          std::string(kBoxFolderVariable) + "=" + dir.path + " " + self +
                          " --gtest_filter=DisplayXvfb.OwnBoxInARealWindow > " + dir.Join("log.txt") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << ReadText(dir.Join("log.txt"));
  // The screenshot of the box, for a person to look at.
  const char* keep = std::getenv("VANTIR_XVFB_BOX_PNG");
  const std::string png = keep ? keep : "/tmp/vantir-own-box.png";
  EXPECT_EQ(std::system(("cp " + dir.Join("box.png") + " " + png).c_str()), 0);
}

}  // namespace
