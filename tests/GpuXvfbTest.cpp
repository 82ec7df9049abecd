// GPU drawing while SDL presents real frames on an X server: the test runs itself again under
// xvfb-run with the SDL backend. That run starts a whole game whose folder carries the E-mote test
// double (so start-up takes the layer-mode device), and whose script draws a texture object that
// moves 5 pixels a frame for 60 frames over an E-mote character, asking for a device rebuild half
// way. The capture object and a screenshot of the screen must show the object where it ended and
// the colour the double's player drew. Skipped when xvfb-run or ImageMagick is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/CompilerBridge.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Instance.h"
#include "core/ObjectTree.h"
#include "display/D3d.h"
#include "display/Display.h"
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "graphics/Layer.h"
#include "platform/Platform.h"
#include "platform/PlatformGpu.h"
#include "platform/PlatformSystem.h"
#include "tests/DisplayGameRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbRerun.h"
#include "tests/support/XvfbShot.h"

namespace {

constexpr const char* kFolderVariable = "VANTIR_XVFB_GPU";
constexpr auto kPatience = std::chrono::seconds(30);

constexpr int32_t kSteps = 60, kStep = 5, kBoxY = 100, kBoxSide = 32;
constexpr int32_t kBoxEndX = kSteps * kStep;  // where the moving object ends
constexpr uint32_t kBoxRgb = 0xFF0000u;
// The double's player fills its tile with its parameters as colour: 0, 128 / 256, 1.
constexpr uint32_t kEmoteRgb = 0x0080FFu;

void Pump() {
  PlatformMessage msg;
  while (PlatformPeekMessage(&msg)) {
    if (PlatformGetMessage(&msg) == 0) return;
    PlatformDispatchMessage(&msg);
  }
}

// Colours equal within one step per channel (the GPU rounds 0.5 either way).
bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255);
    if (d < -1 || d > 1) return false;
  }
  return true;
}

VtGame Game() {
  ScriptAsm a(0, "gpu.txt");
  a.Label("SYSTEM_START");
  // The capture object (opaque, the window's size), the character below, the object above.
  DisplayCaptureAndCharacter(a);
  a.Cmd(12).ArgText(0, ExText("chara")).Arg(5, ExInt(0)).Arg(6, ExInt(128)).Arg(7, ExInt(256));
  DisplayCmdObject(a, "box")
      .ArgText(kLsFile, ExText("box.bmp"))
      .Arg(kLsOrder, ExInt(2))
      .Arg(kLsY, ExInt(kBoxY))
      .Arg(kLsTextures, ExInt(1));
  for (int half = 0; half < 2; ++half) {
    a.Loop(ExInt(kSteps / 2));
    a.Cmd(102).Arg(0, ExInt(1));
    DisplayCmdObject(a, "box").Arg(kLsX, ExInt(kStep), kOpAdd);
    a.End();
    // Half way: the window's restore asks for a device rebuild.
    if (half == 0) a.Cmd(103).Arg(0, ExInt(0)).Arg(14, ExInt(0));
  }
  VtGame game = DisplayGameEnd(a);
  game.config.sound = 0;
  return game;
}

// The run under the X server.
TEST(GpuXvfb, MovingObjectAndCharacterInARealWindow) {
  const char* folder = std::getenv(kFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under GpuXvfb.DrawingGoesOnWhileSdlPresents";
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  ErrorReportsReset();
  TempFolder dir;
  std::string error;
  ASSERT_TRUE(VtGameWriteFolder(Game(), dir.path, &error)) << error;
  const auto solid = [](int32_t w, int32_t h, uint32_t c) {
    return DisplayTestBmp(w, h, false, [c](int, int) { return c; });
  };
  ASSERT_TRUE(VtWriteFile(dir.Join("cap.bmp"), solid(640, 480, 0xFF000000u)));
  ASSERT_TRUE(VtWriteFile(dir.Join("box.bmp"), solid(kBoxSide, kBoxSide, 0xFF000000u | kBoxRgb)));
  ASSERT_TRUE(VtWriteFile(dir.Join("chara.psb"), {'P', 'S', 'B', 0, 1, 2, 3}));
  // The game ships the helper library, so start-up loads the E-mote library beside it.
  ASSERT_TRUE(VtWriteFile(dir.Join("d3dx9_43.dll"), {'M', 'Z'}));
  ASSERT_EQ(symlink(kDisplayEmoteDouble.c_str(), dir.Join("libvtemote.so").c_str()), 0);
  const std::string cwd = PlatformCurrentFolder();
  ASSERT_NO_FATAL_FAILURE(XvfbEngineStart(dir.Join("vantir"), dir.path, true));
  ASSERT_EQ(LayerRenderFlags.d3dLayerMode, 1) << "no layer-mode device";
  GameWindow* w = EngineRun.GameWindowTable[0];

  // The frames, each presented through SDL, until the script's last step.
  bool ended = false;
  for (int i = 0; i < 400 && !ended; ++i) {
    Pump();
    FrameUpdate();
    ended = DisplayGameRun::Find("W0/end") != nullptr;
  }
  ASSERT_TRUE(ended);
  FrameUpdate();
  EXPECT_EQ(LayerRenderFlags.d3dLayerMode, 1) << "the rebuild fell back to CPU drawing";
  EXPECT_EQ(ErrorBoxCount(), 0u) << ErrorLastBox().text;

  // The capture object: the object where it ended, the character's colour around it.
  const LayerImage* cap = LayerOf(DisplayGameRun::Find("W0/cap"));
  ASSERT_NE(cap, nullptr);
  ASSERT_NE(cap->pixels, nullptr);
  const auto capAt = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, cap->pixels + (size_t(y) * cap->width + size_t(x)) * 4, 4);
    return v & 0xFFFFFFu;
  };
  const int mid = kBoxY + kBoxSide / 2;
  EXPECT_EQ(capAt(kBoxEndX, mid), kBoxRgb);
  EXPECT_EQ(capAt(kBoxEndX + kBoxSide - 1, mid), kBoxRgb);
  EXPECT_TRUE(Near(capAt(kBoxEndX - 1, mid), kEmoteRgb)) << std::hex << capAt(kBoxEndX - 1, mid);
  EXPECT_TRUE(Near(capAt(kBoxEndX + kBoxSide, mid), kEmoteRgb));
  EXPECT_TRUE(Near(capAt(5, 5), kEmoteRgb)) << std::hex << capAt(5, 5);

  // The screen: painted again until a screenshot shows the same at the window's place.
  const std::string shotPath = std::string(folder) + "/shot.ppm";
  const std::string shoot = "import -window root -depth 8 " + shotPath;
  const auto end = std::chrono::steady_clock::now() + kPatience;
  bool shown = false;
  XvfbShot shot;
  int x = 0, y = 0;
  while (!shown && std::chrono::steady_clock::now() < end) {
    Pump();
    WindowRepaintNow(w);
    Pump();
    x = w->hwnd.load()->x;
    y = w->hwnd.load()->y;
    shown = std::system(shoot.c_str()) == 0 && shot.Read(shotPath) &&
            shot.At(x + kBoxEndX, y + mid) == kBoxRgb &&
            shot.At(x + kBoxEndX + kBoxSide - 1, y + mid) == kBoxRgb &&
            Near(shot.At(x + kBoxEndX - 1, y + mid), kEmoteRgb) &&
            Near(shot.At(x + kBoxEndX + kBoxSide, y + mid), kEmoteRgb) &&
            Near(shot.At(x + 5, y + 5), kEmoteRgb);
    if (!shown) usleep(5000);
  }
  EXPECT_TRUE(shown) << "the screen never showed the object at " << kBoxEndX << " over the "
                     << "character's colour; at the object's place: " << std::hex
                     << shot.At(x + kBoxEndX, y + mid) << ", beside it "
                     << shot.At(x + kBoxEndX - 1, y + mid);
  EngineShutdown();
  EXPECT_EQ(PlatformGpuLiveObjects(), 0);
  MutexesRelease();
  TestEngineReset();
  PlatformShutdown();
  PlatformSetCurrentFolder(cwd.c_str());
}

TEST(GpuXvfb, DrawingGoesOnWhileSdlPresents) {
  if (std::getenv(kFolderVariable) != nullptr) GTEST_SKIP();
  if (!ToolPresent("xvfb-run") || !ToolPresent("import")) GTEST_SKIP() << "no Xvfb or ImageMagick";
  TempFolder dir;
  // GLX for SDL's renderer (the X server's own), so its GL context is current on the presenting
  // thread as on a desktop.
  EXPECT_TRUE(XvfbRerun("-screen 0 1024x768x24 +extension GLX", "",
                        "GpuXvfb.MovingObjectAndCharacterInARealWindow", kFolderVariable, dir));
}

}  // namespace
