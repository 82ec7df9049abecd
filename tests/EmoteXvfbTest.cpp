// An E-mote character in a whole game on a real X server (Xvfb): the player library beside the
// engine draws it through the GPU drawing, the capture object brings it into the window, and
// screenshots show it where the script put it: at its first place, moved and scaled by the
// script, and after the device was rebuilt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/CompilerBridge.h"
#include "core/EngineState.h"
#include "core/Instance.h"
#include "display/D3d.h"
#include "display/Emote.h"
#include "emote/EmoteCharacter.h"
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "graphics/Layer.h"
#include "platform/Platform.h"
#include "platform/PlatformMessage.h"
#include "platform/PlatformSystem.h"
#include "script/Var.h"
#include "tests/DisplayGameRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbRerun.h"
#include "tests/support/XvfbShot.h"

namespace {

constexpr const char* kFolderVariable = "VANTIR_XVFB_EMOTE";
constexpr auto kPatience = std::chrono::seconds(20);

void Pump() {
  PlatformMessage msg;
  while (PlatformPeekMessage(&msg)) {
    if (PlatformGetMessage(&msg) == 0) return;
    PlatformDispatchMessage(&msg);
  }
}

// A character of one part: a red 40 x 30 block, its middle on the origin.
std::vector<uint8_t> RedBlock() {
  std::vector<uint8_t> rgba(40 * 30 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 0xE0;
    rgba[i + 1] = 0x20;
    rgba[i + 2] = 0x20;
    rgba[i + 3] = 0xFF;
  }
  VtEmoteCharacter c;
  VtEmoteImage im;
  im.name = "block";
  im.png = VtEmotePngEncode(rgba.data(), 40, 30);
  c.images = {im};
  VtEmotePart p;
  p.name = "block";
  p.image = 0;
  p.pivotX = 20;
  p.pivotY = 15;
  c.parts = {p};
  return VtEmoteWrite(c);
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

constexpr uint32_t kRed = 0xE02020u, kBlue = 0x2040C0u;

// Colours within 3 per channel (the compositor's primitives may round a level away).
bool Near(uint32_t a, uint32_t b) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > 3) return false;
  return true;
}

// Frames until a screenshot of the screen (kept at `shotPath`) satisfies `done`, given the
// window's place; false after kPatience.
bool ShotUntil(const GameWindow* w, const std::string& shotPath,
               const std::function<bool(const XvfbShot&, int, int)>& done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 3; ++i) {
      Pump();
      FrameUpdate();
    }
    XvfbShot shot;
    if (std::system(("import -window root -depth 8 " + shotPath).c_str()) != 0 ||
        !shot.Read(shotPath))
      continue;
    if (done(shot, w->hwnd.load()->x, w->hwnd.load()->y)) return true;
  }
  return false;
}

}  // namespace

// The run under the X server: the script shows the character at (200, 300), waits for the marker
// "go", then moves it to (400, 300) at 150 %; the test then rebuilds the device and the script
// moves it to (300, 200). Each step ends when a screenshot shows it. Writes "ok N" lines.
TEST(EmoteXvfb, CharacterInARealWindow) {
  const char* folder = std::getenv(kFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under EmoteXvfb.CharacterOnScreen";
  TempFolder dir;
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  DisplayCmdObject(a, "bg").ArgText(kLsFile, ExText("bg.bmp")).Arg(kLsOrder, ExInt(0));
  DisplayCmdObject(a, "cap")
      .ArgText(kLsFile, ExText("cap.bmp"))
      .Arg(kLsOrder, ExInt(5))
      .Arg(kLsCapture, ExInt(1));
  DisplayCmdObject(a, "chara")
      .ArgText(kLsFile, ExText("chara.psb"))
      .Arg(kLsOrder, ExInt(1))
      .Arg(kLsTextures, ExInt(1))
      .Arg(kLsX, ExInt(200))
      .Arg(kLsY, ExInt(300));
  for (const char* step : {"go", "again"}) {
    a.Label(std::string("WAIT_") + step);
    a.Cmd(102).Arg(0, ExInt(1));
    a.If(ExVar(1000) == ExInt(step[0] == 'g' ? 1 : 2));
    if (step[0] == 'g')
      DisplayCmdObject(a, "chara").Arg(kLsX, ExInt(400)).Arg(kLsScaleX, ExInt(15000));
    else
      DisplayCmdObject(a, "chara").Arg(kLsX, ExInt(300)).Arg(kLsY, ExInt(200));
    a.Else();
    a.Jump(std::string("WAIT_") + step);
    a.End();
  }
  DisplayGameIdle(a);
  VtGame game;
  game.config.sound = 0;  // no audio device is opened
  game.scripts.push_back(a);
  VtVarDef step;
  step.number = 1000;
  game.variables.push_back(step);
  std::string error;
  ASSERT_TRUE(VtGameWriteFolder(game, dir.path, &error)) << error;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"libvtemote.so", FileBytes(VANTIR_BINARY_DIR "/libvtemote.so")},
      {"chara.psb", RedBlock()},
      {"bg.bmp", DisplayTestBmp(640, 480, false, [](int, int) { return 0xFF000000u | kBlue; })},
      {"cap.bmp", DisplayTestBmp(640, 480, true, [](int, int) { return 0u; })}};
  for (const auto& [name, bytes] : files) ASSERT_TRUE(VtWriteFile(dir.Join(name), bytes, &error));

  const std::string cwd = PlatformCurrentFolder();
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  ASSERT_NO_FATAL_FAILURE(XvfbEngineStart(dir.Join("vantir"), dir.path, true));
  ASSERT_TRUE(EmoteAvailable);
  std::ofstream out(std::string(folder) + "/result.txt");

  GameWindow* w = EngineRun.GameWindowTable[0];
  const std::string shotPath = std::string(folder) + "/shot.ppm";
  // Frames until a screenshot shows `red` inside the window and `blue` at the other points.
  auto shows = [&](std::vector<std::pair<int, int>> red, std::vector<std::pair<int, int>> blue) {
    return ShotUntil(w, shotPath, [&](const XvfbShot& shot, int x, int y) {
      bool ok = true;
      for (auto [px, py] : red) ok &= Near(shot.At(x + px, y + py), kRed);
      for (auto [px, py] : blue) ok &= Near(shot.At(x + px, y + py), kBlue);
      return ok;
    });
  };
  // Each step needs the one before (a device that no longer draws would make the rebuild
  // show its boxes, which wait for a click on a real display).
  const bool first = shows({{200, 300}, {185, 290}}, {{225, 300}, {400, 300}});
  EXPECT_TRUE(first) << "the character at its first place";
  out << "first " << first << std::endl;
  if (first) {
    VarSetNumber(1000, 0, 1);
    const bool moved = shows({{400, 300}, {425, 318}}, {{200, 300}, {435, 300}});
    EXPECT_TRUE(moved) << "moved and scaled by the script";
    out << "moved " << moved << std::endl;
    if (moved) {
      D3dRebuildRequest();
      VarSetNumber(1000, 0, 2);
      const bool rebuilt = shows({{300, 200}, {325, 215}}, {{400, 300}, {300, 300}});
      EXPECT_TRUE(rebuilt) << "after the device was rebuilt";
      out << "rebuilt " << rebuilt << std::endl;
    }
  }
  out.close();
  XvfbEngineEnd(cwd);
}

// Runs the test `child` of this program under an X server of its own; its folder is `dir`.
void RunUnderXvfb(const TempFolder& dir, const char* child) {
  EXPECT_TRUE(
      XvfbRerun("-screen 0 1024x768x24", "SDL_AUDIODRIVER=dummy ", child, kFolderVariable, dir));
}

TEST(EmoteXvfb, CharacterOnScreen) {
  if (std::getenv(kFolderVariable) != nullptr) GTEST_SKIP();
  if (!ToolPresent("xvfb-run") || !ToolPresent("import")) GTEST_SKIP() << "no Xvfb or ImageMagick";
  TempFolder dir;
  RunUnderXvfb(dir, "EmoteXvfb.CharacterInARealWindow");
  const std::string result = ReadText(dir.Join("result.txt"));
  EXPECT_NE(result.find("first 1"), std::string::npos) << result;
  EXPECT_NE(result.find("moved 1"), std::string::npos) << result;
  EXPECT_NE(result.find("rebuilt 1"), std::string::npos) << result;
  if (const char* keep = std::getenv("VANTIR_XVFB_KEEP"))
    std::system(("cp " + dir.Join("shot.ppm") + " " + keep).c_str());
}

// The demo game under the X server: frames until a screenshot shows its character (the shirt
// and the face, drawn by the player library) where the demo's script places it.
TEST(EmoteXvfb, DemoInARealWindow) {
  const char* folder = std::getenv(kFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs under EmoteXvfb.DemoCharacterOnScreen";
  std::string cwd;
  ASSERT_NO_FATAL_FAILURE(XvfbDemoStart(&cwd));
  ASSERT_TRUE(EmoteAvailable);
  GameWindow* w = EngineRun.GameWindowTable[0];
  const std::string shotPath = std::string(folder) + "/demo.ppm";
  const bool shown = ShotUntil(w, shotPath, [](const XvfbShot& shot, int x, int y) {
    // The character stands at (130, 440): its shirt, and its face above the neck.
    return Near(shot.At(x + 130, y + 410), 0x3C6EC8u) &&
           Near(shot.At(x + 110, y + 420), 0x3C6EC8u) && Near(shot.At(x + 130, y + 334), 0xF8DCC0u);
  });
  EXPECT_TRUE(shown) << "the demo's character never reached the screen";
  std::ofstream(std::string(folder) + "/result.txt") << "demo " << shown << std::endl;
  XvfbEngineEnd(cwd);
}

TEST(EmoteXvfb, DemoCharacterOnScreen) {
  if (std::getenv(kFolderVariable) != nullptr) GTEST_SKIP();
  if (!ToolPresent("xvfb-run") || !ToolPresent("import")) GTEST_SKIP() << "no Xvfb or ImageMagick";
  TempFolder dir;
  RunUnderXvfb(dir, "EmoteXvfb.DemoInARealWindow");
  EXPECT_NE(ReadText(dir.Join("result.txt")).find("demo 1"), std::string::npos);
  // The screenshot, for a person to look at.
  const char* keep = std::getenv("VANTIR_XVFB_DEMO_EMOTE_PNG");
  const std::string png = keep ? keep : "/tmp/vantir-demo-emote.png";
  std::system(("convert " + dir.Join("demo.ppm") + " " + png).c_str());
}
