// The graphics query's window points (command 4 keywords 23, 24 and 25) from a script run by the
// whole engine: the cursor placed at a game position by command 70 in full screen reads back, in
// every scaling mode, the pixel of the object at that same game position; and a start-up whose
// window information hook is empty stops and names it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "platform/test/PlatformTest.h"
#include "script/CmdArgs.h"
#include "script/Var.h"
#include "tests/DisplayGameRun.h"

namespace {

void Pump() {
  PlatformMessage msg;
  while (PlatformPeekMessage(&msg)) {
    if (PlatformGetMessage(&msg) == 0) return;
    PlatformDispatchMessage(&msg);
  }
}

struct Point {
  int32_t x, y;
};
// Points that every scaling mode shows (the covering mode cuts 60 rows off the top and bottom).
const Point kPoints[] = {{0, 100}, {1, 61}, {320, 240}, {639, 419}, {123, 345}};
constexpr int kCount = sizeof kPoints / sizeof kPoints[0];
constexpr uint32_t kAlpha = 200;

// The picture's pixel names its own place: 0xAARRGGBB = alpha, x << 12 | y.
uint32_t PixelOf(int x, int y) { return kAlpha << 24 | uint32_t(x) << 12 | uint32_t(y); }

// vtcfg.dat: the engine's defaults with settings entry 7 (the full-screen scaling) = entry7.
std::vector<uint8_t> Settings(uint8_t entry7) {
  std::vector<uint8_t> b(32 * 4, 0);
  for (auto [i, v] :
       {std::pair<size_t, uint8_t>{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {8, 2}, {14, 1}})
    b[i * 4] = v;
  b[7 * 4] = entry7;
  return b;
}

VtGame Game() {
  ScriptAsm a(0, "points.txt");
  a.Label("SYSTEM_START");
  DisplayCmdObject(a, "pic").ArgText(kLsFile, ExText("pic.bmp")).Arg(kLsOrder, ExInt(0));
  a.Cmd(103).Arg(0, ExInt(0)).Arg(13, ExInt(1));  // full screen
  a.Cmd(102).Arg(0, ExInt(1));
  for (int i = 0; i < kCount; ++i) {
    a.Cmd(70).Arg(5, ExInt(kPoints[i].x)).Arg(6, ExInt(kPoints[i].y));
    a.Cmd(102).Arg(0, ExInt(1));  // the next frame's input update reads the cursor
    for (int k = 0; k < 3; ++k)
      a.Cmd(4)
          .ArgText(kLsName, ExText("pic"))
          .Arg(static_cast<uint8_t>(23 + k), ExInt(0))
          .Arg(30, ExElem(static_cast<uint16_t>(1000 + k), {ExInt(i)}));
  }
  VtGame game = DisplayGameEnd(a);
  for (uint16_t v = 1000; v < 1003; ++v) {
    VtVarDef d;
    d.number = v;
    d.dims = {kCount};
    game.variables.push_back(d);
  }
  return game;
}

TEST(WindowQuery, CursorPlacedByCommand70ReadsBackItsGamePositionInEveryScalingMode) {
  const auto pic = DisplayTestBmp(640, 480, true, PixelOf);
  // Entry 7 = 3, 0, 1, 2 give the scaling modes 0 (unscaled), 1 (fit), 2 (cover), 3 (stretch).
  for (uint8_t entry7 : {3, 0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "settings entry 7 = " << int(entry7));
    DisplayGameRun run(Game(), {{"pic.bmp", pic}, {"vtcfg.dat", Settings(entry7)}});
    ASSERT_EQ(run.startup, 0);
    PlatformTestFocus(EngineRun.GameWindowTable[0]->hwnd, true);
    // Passes of the main loop: the window's messages, the input snapshot, the frame.
    bool ended = false;
    for (int f = 0; f < 60 && !ended; ++f) {
      Pump();
      InputPollWindows();
      run.Frame();
      ended = DisplayGameRun::Find("W0/end") != nullptr;
    }
    ASSERT_TRUE(ended);
    ASSERT_EQ(EngineRun.FullscreenActive, 1);
    for (int i = 0; i < kCount; ++i) {
      SCOPED_TRACE(testing::Message() << "game point " << kPoints[i].x << ", " << kPoints[i].y);
      const uint32_t want = PixelOf(kPoints[i].x, kPoints[i].y);
      EXPECT_EQ(VarIntAt(1000, i), int64_t{want & 0xFFFFFF});
      EXPECT_EQ(VarIntAt(1001, i), int64_t{kAlpha});
      EXPECT_EQ(VarIntAt(1002, i), int64_t{want});
    }
    EXPECT_EQ(ErrorReportCount(), 0u);
  }
}

// The window information is the engine's own hook into the graphics query: start-up refuses to
// run without it, as without any entry of its tables.
TEST(WindowQuery, StartUpStopsWhenAHookIsEmpty) {
  TestEngineReset();
  EngineModulesInstall();
  EXPECT_TRUE(EngineHooksComplete());
  CmdArgsLayerWindowInfo = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(EngineHooksComplete());
  EXPECT_FALSE(EngineTablesComplete());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("CmdArgsLayerWindowInfo"), std::string::npos) << said;
  TestEngineReset();
  EXPECT_TRUE(EngineHooksComplete()) << "the process reset puts the engine's own hook back";
}

}  // namespace
