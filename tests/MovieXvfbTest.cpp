// A movie in a real window on an X server: the test runs itself again under xvfb-run with the SDL
// backend; that run starts a game whose script plays a movie made by ffmpeg over a blue scene,
// and takes screenshots with ImageMagick's import until one shows the movie's picture in its
// rectangle with the scene around it. The first run then checks that screenshot (kept where
// VANTIR_XVFB_KEEP names, to be looked at). Skipped without xvfb-run, ImageMagick or ffmpeg.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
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
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "platform/Platform.h"
#include "platform/PlatformMovie.h"
#include "platform/PlatformSystem.h"
#include "script/Var.h"
#include "tests/EngineGameRun.h"
#include "tests/MovieFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbRerun.h"
#include "tests/support/XvfbShot.h"
#include "tools/lib/ScriptAsm.h"

namespace {

constexpr const char* kShotFolderVariable = "VANTIR_XVFB_MOVIE";
constexpr auto kPatience = std::chrono::seconds(30);
constexpr uint32_t kBlue = 0x0000C0;
// The movie's rectangle in the window.
constexpr int kMovieX = 100, kMovieY = 80, kMovieW = 320, kMovieH = 240;

using Shot = XvfbShot;

// The scene around the movie is blue; inside its rectangle most pixels are not (the test
// picture's colours).
bool MovieShown(const Shot& s, int x, int y) {
  for (const auto& p : {std::pair{10, 10},
                        {kMovieX - 5, kMovieY + 10},
                        {kMovieX + kMovieW + 5, kMovieY + 10},
                        {kMovieX + 10, kMovieY + kMovieH + 5},
                        {600, 460}})
    if (s.At(x + p.first, y + p.second) != kBlue) return false;
  int other = 0, all = 0;
  for (int yy = kMovieY + 2; yy < kMovieY + kMovieH - 2; yy += 4)
    for (int xx = kMovieX + 2; xx < kMovieX + kMovieW - 2; xx += 4, ++all)
      other += s.At(x + xx, y + yy) != kBlue;
  return other * 10 > all * 9;
}

void Pump() {
  PlatformMessage msg;
  while (PlatformPeekMessage(&msg)) {
    if (PlatformGetMessage(&msg) == 0) return;
    PlatformDispatchMessage(&msg);
  }
}

// Plays "op.mpg" in the rectangle once variable 1000 is 1, then idles.
VtGame MovieGame() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Label("WAIT");
  a.If(ExVar(1000) == ExInt(0)).Cmd(102).Arg(0, ExInt(1)).Jump("WAIT").End();
  a.Cmd(71)
      .ArgText(0, ExText("op.mpg"))
      .Arg(2, ExInt(kMovieX))
      .Arg(3, ExInt(kMovieY))
      .Arg(4, ExInt(kMovieW))
      .Arg(5, ExInt(kMovieH))
      .Arg(1, ExInt(1));
  GameIdle(a);
  return GameOf({a}, {GameVar(1000, 1)});
}

TEST(MovieXvfb, MovieInARealWindow) {
  const char* folder = std::getenv(kShotFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under MovieXvfb.Screenshot";
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  TempFolder dir;
  std::string error;
  ASSERT_TRUE(VtGameWriteFolder(MovieGame(), dir.path, &error)) << error;
  ASSERT_TRUE(MovieMake(dir.Join("op.mpg"), "-c:v mpeg1video -c:a mp2", 10.0, "320x240"));
  const std::string cwd = PlatformCurrentFolder();
  // The compiled data lies loose in the game folder: no compiler runs.
  ASSERT_NO_FATAL_FAILURE(XvfbEngineStart(dir.Join("vantir"), dir.path, true));
  // The blue scene.
  ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/bg", false, 0);
  LayerImage* m = LayerImageAttach(n);
  m->width = 640;
  m->height = 480;
  m->pixels = PixelBufferAlloc(640, 480);
  const uint32_t blue = 0xFF000000u | kBlue;
  for (uint32_t i = 0; i < 640 * 480; ++i) std::memcpy(m->pixels + i * 4, &blue, 4);
  LayerDirtyRectPropagate(n);
  GameWindow* w = EngineRun.GameWindowTable[0];
  // Frames until the scene is on the screen, then the movie.
  for (int i = 0; i < 20; ++i) {
    Pump();
    FrameUpdate();
    usleep(10000);
  }
  VarSetNumber(1000, 0, 1);
  const std::string shotPath = std::string(folder) + "/shot.ppm";
  const std::string shoot = "import -window root -depth 8 " + shotPath;
  const auto end = std::chrono::steady_clock::now() + kPatience;
  bool shown = false;
  int x = -1, y = -1;
  while (!shown && std::chrono::steady_clock::now() < end) {
    Pump();
    FrameUpdate();
    Pump();
    x = w->hwnd.load()->x;
    y = w->hwnd.load()->y;
    Shot shot;
    shown = EngineRun.MoviePlaying && std::system(shoot.c_str()) == 0 && shot.Read(shotPath) &&
            MovieShown(shot, x, y);
    if (!shown) usleep(20000);
  }
  EXPECT_TRUE(shown) << "the movie never reached the screen";
  EXPECT_GT(PlatformMovieStatsGet().framesShown, 0);
  std::ofstream(std::string(folder) + "/place.txt") << x << " " << y << "\n";
  XvfbEngineEnd(cwd);
}

TEST(MovieXvfb, Screenshot) {
  if (std::getenv(kShotFolderVariable) != nullptr) GTEST_SKIP();
  if (!ToolPresent("xvfb-run") || !ToolPresent("import") || !MovieToolsPresent())
    GTEST_SKIP() << "no Xvfb, ImageMagick or ffmpeg";
  TempFolder dir;
  ASSERT_TRUE(XvfbRerun("-screen 0 1024x768x24",
                        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null ",
                        "MovieXvfb.MovieInARealWindow", kShotFolderVariable, dir));
  int x = -1, y = -1;
  std::ifstream(dir.Join("place.txt")) >> x >> y;
  ASSERT_GE(x, 0);
  ASSERT_GE(y, 0);
  if (const char* keep = std::getenv("VANTIR_XVFB_KEEP"))
    std::system(("cp " + dir.Join("shot.ppm") + " " + keep).c_str());
  Shot shot;
  ASSERT_TRUE(shot.Read(dir.Join("shot.ppm")));
  EXPECT_TRUE(MovieShown(shot, x, y));
}

}  // namespace
