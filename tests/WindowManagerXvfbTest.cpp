// Game windows under a window manager (openbox on Xvfb): the test runs itself again under
// xvfb-run with openbox and the SDL backend. That run starts a game whose script opens a sub
// window with its place given in the same command, and maximises the main window (which has no
// thick frame, so the user cannot resize it). The sub window's frame must stand where the script
// asked and command 105 must read that place back; the main window must be maximised and read
// so. Skipped when xvfb-run or openbox is missing.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/CompilerBridge.h"
#include "core/EngineState.h"
#include "core/Instance.h"
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "script/Var.h"
#include "tests/EngineGameRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbRerun.h"

namespace {

constexpr const char* kFolderVariable = "VANTIR_XVFB_WM";
constexpr auto kPatience = std::chrono::seconds(20);
constexpr int32_t kAskX = 50, kAskY = 60;

void Pump() {
  PlatformMessage msg;
  while (PlatformPeekMessage(&msg)) {
    if (PlatformGetMessage(&msg) == 0) return;
    PlatformDispatchMessage(&msg);
  }
}

// Passes of the main loop until the condition holds; false after kPatience.
bool Until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    InputPollWindows();
    FrameUpdate();
    Pump();
    if (done()) return true;
    usleep(5000);
  }
  return false;
}

// The window manager's frame of the X window SDL made for the window titled `title`: the
// frame's outer top-left on the root window (client place less _NET_FRAME_EXTENTS).
bool FrameOf(const char* title, int* x, int* y) {
  for (Uint32 id = 1; id < 256; ++id) {
    SDL_Window* s = SDL_GetWindowFromID(id);
    if (!s || std::strcmp(SDL_GetWindowTitle(s), title) != 0) continue;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(s, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* d = info.info.x11.display;
    ::Window w = info.info.x11.window, child;
    XSync(d, False);
    int cx = 0, cy = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &cx, &cy, &child);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    long left = 0, top = 0;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 4) {
      const long* e = reinterpret_cast<const long*>(data);
      left = e[0];
      top = e[2];
    }
    if (data) XFree(data);
    *x = cx - static_cast<int>(left);
    *y = cy - static_cast<int>(top);
    return count == 4;
  }
  return false;
}

// Each frame the script reads the sub window's outer place (105 keywords 7, 8) into 1000 and
// 1001 and the main window's maximised flag (keyword 16) into 1002.
VtGame Game() {
  ScriptAsm a(0, "wm.txt");
  a.Label("SYSTEM_START");
  // The sub window's picture: a folder of its size.
  a.Cmd(1).ArgText(0, ExText("S1/")).Arg(6, ExInt(0)).Arg(7, ExInt(200)).Arg(8, ExInt(100));
  a.Cmd(103)
      .Arg(0, ExInt(1))
      .ArgText(1, ExText("sub"))
      .ArgText(21, ExText("S1"))
      .Arg(7, ExInt(200))
      .Arg(8, ExInt(100))
      .Arg(4, ExInt(kAskX))
      .Arg(5, ExInt(kAskY));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Cmd(103).Arg(0, ExInt(0)).Arg(15, ExInt(1));  // maximise
  a.Label("READ");
  a.Cmd(105).Arg(0, ExInt(1)).Arg(1, ExVar(1000)).Arg(7, ExInt(1));
  a.Cmd(105).Arg(0, ExInt(1)).Arg(1, ExVar(1001)).Arg(8, ExInt(1));
  a.Cmd(105).Arg(0, ExInt(0)).Arg(1, ExVar(1002)).Arg(16, ExInt(1));
  a.Cmd(105).Arg(0, ExInt(0)).Arg(1, ExVar(1003)).Arg(12, ExInt(1));
  // When the test sets 1005 (the window was seen maximised), keyword 15 again restores it.
  a.If(ExVar(1005) == ExInt(1));
  a.If(ExVar(1004) == ExInt(0));
  a.Assign(ExVar(1004), ExInt(1));
  a.Cmd(103).Arg(0, ExInt(0)).Arg(15, ExInt(1));
  a.End();
  a.End();
  a.Cmd(102).Arg(0, ExInt(1));
  a.Jump("READ");
  VtGame game = GameOf({a}, {GameVar(1000, 1), GameVar(1001, 1), GameVar(1002, 1), GameVar(1003, 1),
                             GameVar(1004, 1), GameVar(1005, 1)});
  game.config.sound = 0;
  return game;
}

// The run under the X server and the window manager.
TEST(WindowManagerXvfb, WindowsUnderOpenbox) {
  const char* folder = std::getenv(kFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under WindowManagerXvfb.PlaceAndMaximise";
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  TempFolder dir;
  std::string error;
  ASSERT_TRUE(VtGameWriteFolder(Game(), dir.path, &error)) << error;
  const std::string cwd = PlatformCurrentFolder();
  ASSERT_NO_FATAL_FAILURE(XvfbEngineStart(dir.Join("vantir"), dir.path, true));

  int fx = -1, fy = -1;
  const bool placed = Until([&] {
    return VarIntAt(1000, 0) == kAskX && VarIntAt(1001, 0) == kAskY && FrameOf("sub", &fx, &fy) &&
           fx == kAskX && fy == kAskY;
  });
  FrameOf("sub", &fx, &fy);
  EXPECT_TRUE(placed) << "the sub window's frame stands at " << fx << ", " << fy
                      << "; command 105 reads " << VarIntAt(1000, 0) << ", " << VarIntAt(1001, 0);
  const bool maximised = Until([&] { return VarIntAt(1002, 0) == 1 && VarIntAt(1003, 0) > 640; });
  EXPECT_TRUE(maximised) << "maximised flag " << VarIntAt(1002, 0) << ", client width "
                         << VarIntAt(1003, 0);
  VarSetNumber(1005, 0, 1);
  // Restored: its own size, and the user cannot resize it again.
  SDL_Window* main = nullptr;
  for (Uint32 id = 1; id < 256 && !main; ++id)
    if (SDL_Window* s = SDL_GetWindowFromID(id);
        s && std::strcmp(SDL_GetWindowTitle(s), "VANTIR") == 0)
      main = s;
  ASSERT_NE(main, nullptr);
  const bool restored = Until([&] {
    return VarIntAt(1004, 0) == 1 && VarIntAt(1002, 0) == 0 && VarIntAt(1003, 0) == 640 &&
           !(SDL_GetWindowFlags(main) & SDL_WINDOW_RESIZABLE);
  });
  EXPECT_TRUE(restored) << "maximised flag " << VarIntAt(1002, 0) << ", client width "
                        << VarIntAt(1003, 0) << ", resizable "
                        << ((SDL_GetWindowFlags(main) & SDL_WINDOW_RESIZABLE) != 0);
  XvfbEngineEnd(cwd);
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(WindowManagerXvfb, PlaceAndMaximise) {
  if (std::getenv(kFolderVariable) != nullptr) GTEST_SKIP();
  if (!ToolPresent("xvfb-run") || !ToolPresent("openbox") || !ToolPresent("xprop"))
    GTEST_SKIP() << "no Xvfb, openbox or xprop";
  TempFolder dir;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // openbox first, then the run once openbox manages the screen (it sets the root's
  // _NET_SUPPORTING_WM_CHECK); openbox goes when the X server goes.
  const std::string inner =
      "openbox --sm-disable & "
      "for i in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK | "
      "grep -q 'window id' && break; sleep 0.05; done; "
      "SDL_VIDEODRIVER=x11 VANTIR_HEADLESS=0 ASAN_OPTIONS=detect_leaks=0 " +
      std::string(kFolderVariable) + "=" + dir.path + " " + self +
      " --gtest_filter=WindowManagerXvfb.WindowsUnderOpenbox";
  std::ofstream(dir.Join("run.sh")) << inner << "\n";
  const std::string cmd = kXvfbRun + "-s '-screen 0 1024x768x24' sh " + dir.Join("run.sh") + " > " +
                          dir.Join("log.txt") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << ReadText(dir.Join("log.txt"));
}

}  // namespace
