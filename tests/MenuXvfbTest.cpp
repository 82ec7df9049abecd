// The menu bar and an open pop-up in a real window on an X server: the test runs itself again
// under xvfb-run with the SDL backend; that run starts a game whose script builds a menu, puts
// the bar on the main window and opens a pop-up, and a helper thread takes screenshots with
// ImageMagick's import until one shows both, then closes the pop-up with Escape. The first run
// checks the screenshot's pixels, among them the ink of the bar's Latin letters: the fonts are
// pinned to Droid Sans Fallback (a Japanese face without Latin letters, listed first) and the
// IPA fonts. Skipped when xvfb-run or ImageMagick is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/CompilerBridge.h"
#include "core/EngineState.h"
#include "core/Instance.h"
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "platform/Platform.h"
#include "platform/PlatformFont.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbRerun.h"
#include "tests/support/XvfbShot.h"
#include "text/Menu.h"
#include "tools/lib/VtBuild.h"

namespace {

constexpr const char* kFolderVariable = "VANTIR_XVFB_MENU";
constexpr uint32_t kFace = 0xF0F0F0u;

using Shot = XvfbShot;

// The bar across the top of the window, and a pop-up (menu face below the bar) in its picture.
bool BarAndPopupShown(const Shot& s, int x, int y) {
  if (s.At(x + 400, y + 5) != kFace || s.At(x + 400, y + 30) == kFace) return false;
  int face = 0;
  for (int yy = y + 30; yy < y + 480; ++yy)
    for (int xx = x; xx < x + 640; ++xx) face += s.At(xx, yy) == kFace;
  return face > 2000;
}

// The bar's last characters, "(V) Help", cut at blank columns: each has ink of its own (a
// missing glyph draws the same box, or nothing, for every one).
bool BarLettersInked(const Shot& s, int x, int y) {
  std::vector<std::string> chars;
  std::string shape;
  for (int xx = x; xx <= x + 640; ++xx) {
    std::string column;
    for (int yy = y; yy < y + kMenuBarHeight - 1; ++yy) column += s.At(xx, yy) == 0 ? '#' : '.';
    if (xx < x + 640 && column.find('#') != std::string::npos) {
      shape += column + "|";
    } else if (!shape.empty()) {
      chars.push_back(shape);
      shape.clear();
    }
  }
  if (chars.size() < 7) return false;
  for (size_t i = chars.size() - 7; i < chars.size(); ++i)
    for (size_t k = i + 1; k < chars.size(); ++k)
      if (chars[i] == chars[k]) return false;
  return true;
}

// A fontconfig file listing Droid Sans Fallback and the IPA fonts.
std::string PinnedFonts(const TempFolder& dir) {
  const std::string path = dir.Join("fonts.conf");
  std::ofstream f(path);
  f << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const char* d :
       {"/usr/share/fonts/truetype/droid", "/usr/share/fonts/opentype/ipafont-gothic",
        "/usr/share/fonts/opentype/ipafont-mincho"})
    f << "  <dir>" << d << "</dir>\n";
  f << "  <cachedir>" << dir.Join("cache") << "</cachedir>\n</fontconfig>\n";
  return path;
}

// A 640 x 480 picture: a vertical blue gradient with a band of red.
std::vector<uint8_t> Background() {
  const int32_t w = 640, h = 480;
  std::vector<uint8_t> f(54 + size_t(w) * h * 4, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  f[26] = 1;
  f[28] = 32;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &f[54 + size_t((h - 1 - y) * w + x) * 4];
      const bool band = y > 300 && y < 340;
      p[0] = static_cast<uint8_t>(80 + y * 160 / h);
      p[1] = band ? 40 : 30;
      p[2] = band ? 200 : 20;
      p[3] = 255;
    }
  return f;
}

// "ファイル", "開く", "保存", "終了", "表示", "全画面", "拡大"
const char kFile[] =
    "\x83t\x83@\x83"
    "C\x83\x8B";
const char kOpen[] = "\x8AJ\x82\xAD";
const char kSave[] = "\x95\xDB\x91\xB6";
const char kQuit[] =
    "\x8F"
    "I\x97\xB9";
const char kView[] = "\x95\\\x8E\xA6";
const char kFull[] = "\x91S\x89\xE6\x96\xCA";
const char kZoom[] = "\x8Ag\x91\xE5";

VtGame MenuGame() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(1).ArgText(0, ExText("bg")).Arg(6, ExInt(1)).ArgText(33, ExText("bg"));
  auto item = [&](const std::string& path, const std::string& text, int64_t key,
                  int64_t id) -> ScriptAsm& {
    return a.Cmd(63)
        .ArgText(0, ExText(path))
        .ArgText(1, ExText(text))
        .Arg(2, ExInt(key))
        .Arg(6, ExInt(id));
  };
  item("file/", std::string(kFile) + "(&F)", 1, 0);
  item("file/open", std::string(kOpen) + "...", 1, 1);
  item("file/save", kSave, 2, 2).Arg(4, ExInt(0));
  item("file/sep", "", 3, 0);
  item("file/quit", kQuit, 4, 3);
  item("view/", std::string(kView) + "(&V)", 2, 0);
  item("view/full", kFull, 1, 11).Arg(5, ExInt(1));
  item("view/zoom/", kZoom, 2, 0);
  item("view/zoom/x1", "x1", 1, 21);
  item("view/zoom/x2", "x2", 2, 22);
  item("help", "Help", 3, 31);
  a.Cmd(102).Arg(0, ExInt(3));
  a.Cmd(64).ArgText(0, ExText("view/")).Arg(1, ExInt(1));
  a.Label("IDLE").Cmd(102).Arg(0, ExInt(1));
  a.Jump("IDLE");
  VtGame game;
  game.scripts.push_back(a);
  return game;
}

// The run under the X server.
TEST(MenuXvfb, BarAndPopupInARealWindow) {
  const char* folder = std::getenv(kFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under MenuXvfb.Screenshot";
  TempFolder dir;
  std::string error;
  ASSERT_TRUE(VtGameWriteFolder(MenuGame(), dir.path, &error)) << error;
  ASSERT_TRUE(VtWriteFile(dir.Join("bg.bmp"), Background(), &error)) << error;
  const std::string cwd = PlatformCurrentFolder();
  PlatformFontConfigFileSet(PinnedFonts(dir).c_str());
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  // The compiled data lies loose in the game folder: no compiler runs.
  ASSERT_NO_FATAL_FAILURE(XvfbEngineStart(dir.Join("vantir"), dir.path, true));
  GameWindow* w = EngineRun.GameWindowTable[0];
  w->shown = 1;
  PlatformWindowShow(w->hwnd, SW_SHOW);
  FrameUpdate();
  ASSERT_EQ(MenuBuildFromObjects(":M0/", 0), 0);
  // The shots are taken beside the pop-up's own loop; the helper closes it once one shows it.
  const std::string shotPath = std::string(folder) + "/shot.ppm";
  std::atomic<bool> shown{false};
  std::atomic<int> place[2] = {{-1}, {-1}};
  std::thread shooter([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!shown && std::chrono::steady_clock::now() < end) {
      usleep(100000);
      const int x = w->hwnd.load()->x, y = w->hwnd.load()->y;
      Shot shot;
      if (std::system(("import -window root -depth 8 " + shotPath).c_str()) == 0 &&
          shot.Read(shotPath) && BarAndPopupShown(shot, x, y)) {
        place[0] = x;
        place[1] = y;
        shown = true;
      }
    }
    PlatformPostMessage(w->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  for (int i = 0; i < 10; ++i) {
    FrameUpdate();
    PlatformMessage m;
    while (PlatformPeekMessage(&m) && PlatformGetMessage(&m) != 0) PlatformDispatchMessage(&m);
  }
  shooter.join();
  EXPECT_TRUE(shown) << "the bar and the pop-up never reached the screen";
  std::ofstream(std::string(folder) + "/place.txt") << place[0] << " " << place[1] << "\n";
  XvfbEngineEnd(cwd);
  PlatformFontConfigFileSet(nullptr);
}

TEST(MenuXvfb, Screenshot) {
  if (std::getenv(kFolderVariable) != nullptr) GTEST_SKIP();
  if (!ToolPresent("xvfb-run") || !ToolPresent("import")) GTEST_SKIP() << "no Xvfb or ImageMagick";
  TempFolder dir;
  ASSERT_TRUE(XvfbRerun("-screen 0 1024x768x24", "SDL_AUDIODRIVER=dummy ",
                        "MenuXvfb.BarAndPopupInARealWindow", kFolderVariable, dir));
  int x = -1, y = -1;
  std::ifstream(dir.Join("place.txt")) >> x >> y;
  ASSERT_GE(x, 0);
  ASSERT_GE(y, 0);
  if (const char* keep = std::getenv("VANTIR_XVFB_KEEP"))
    std::system(("cp " + dir.Join("shot.ppm") + " " + keep).c_str());
  Shot shot;
  ASSERT_TRUE(shot.Read(dir.Join("shot.ppm")));
  EXPECT_TRUE(BarAndPopupShown(shot, x, y));
  EXPECT_TRUE(BarLettersInked(shot, x, y)) << "the bar's Latin letters have no ink of their own";
}

}  // namespace
