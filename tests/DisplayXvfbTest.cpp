// A real window on an X server: the test runs itself again under xvfb-run with the SDL backend;
// that run starts the engine, composes a scene in the main window's root, presents it and takes
// a screenshot of the screen with ImageMagick's import. The first run then reads pixels of the
// screenshot at the window's place. Skipped when xvfb-run or ImageMagick is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

void Pump(int milliseconds) {
  for (int t = 0; t < milliseconds; t += 10) {
    PlatformMessage msg;
    while (PlatformPeekMessage(&msg)) {
      if (PlatformGetMessage(&msg) == 0) return;
      PlatformDispatchMessage(&msg);
    }
    usleep(10000);
  }
}

// The run under the X server.
TEST(DisplayXvfb, SceneInARealWindow) {
  const char* folder = std::getenv(kShotFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under DisplayXvfb.Screenshot";
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  DisplayStateReset();
  ASSERT_EQ(EngineStartup(), 0);
  GameWindow* w = EngineRun.GameWindowTable[0];
  // Blue background, a red bar, a half-opaque white panel and a green Multiply square (pixels
  // are 0xAARRGGBB).
  AddLeaf("W0/bg", 0, 0, 0, 640, 480, 0xFF0000C0);
  AddLeaf("W0/red", 1, 100, 100, 80, 320, 0xFFFF0000);
  AddLeaf("W0/panel", 2, 0, 360, 640, 120, 0xFFFFFFFF, 128);
  AddLeaf("W0/mul", 3, 300, 100, 80, 80, 0xFF00FF00, 256, kBlendMultiply);
  FrameUpdate();
  Pump(300);
  WindowRepaintNow(w);  // again, now that the window is mapped
  Pump(300);
  std::ofstream(std::string(folder) + "/place.txt") << w->hwnd.load()->x << " " << w->hwnd.load()->y << "\n";
  const std::string shot = "import -window root " + std::string(folder) + "/shot.png";
  EXPECT_EQ(std::system(shot.c_str()), 0);
  EngineShutdown();
  ObjectTreesReset();
  TestEngineReset();
  PlatformShutdown();
}

bool Have(const char* program) {
  return std::system(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0;
}

TEST(DisplayXvfb, Screenshot) {
  if (std::getenv(kShotFolderVariable) != nullptr) GTEST_SKIP();
  if (!Have("xvfb-run") || !Have("import") || !Have("convert")) GTEST_SKIP() << "no Xvfb or ImageMagick";
  TempFolder dir;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string cmd = "timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' env SDL_VIDEODRIVER=x11 "
                          "VANTIR_HEADLESS=0 ASAN_OPTIONS=detect_leaks=0 " +  // the X libraries' own
                          std::string(kShotFolderVariable) + "=" + dir.path +
                          " " + self + " --gtest_filter=DisplayXvfb.SceneInARealWindow > " +
                          dir.Join("log.txt") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  int x = -1, y = -1;
  std::ifstream(dir.Join("place.txt")) >> x >> y;
  ASSERT_GE(x, 0);
  ASSERT_GE(y, 0);
  const std::string ppm = dir.Join("shot.ppm");
  ASSERT_EQ(std::system(("convert " + dir.Join("shot.png") + " " + ppm).c_str()), 0);
  if (const char* keep = std::getenv("VANTIR_XVFB_KEEP"))
    std::system(("cp " + dir.Join("shot.png") + " " + keep).c_str());
  std::ifstream f(ppm, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  f >> magic >> width >> height >> max;
  f.get();
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  ASSERT_TRUE(f && magic == "P6");
  auto at = [&](int px, int py) {
    const size_t i = (size_t(y + py) * size_t(width) + size_t(x + px)) * 3;
    return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
  };
  EXPECT_EQ(at(10, 10), 0x0000C0u);     // background
  EXPECT_EQ(at(140, 140), 0xFF0000u);   // red square
  EXPECT_EQ(at(340, 140), 0x000000u);   // green multiplied onto blue
  EXPECT_EQ(at(10, 400), 0x7F7FDFu);    // white at 50 % over blue
  EXPECT_EQ(at(140, 400), 0xFE7F7Fu);   // over red: the 50 % primitive halves both bytes
}

}  // namespace
