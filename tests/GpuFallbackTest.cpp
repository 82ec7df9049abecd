// A device rebuild that fails falls back to CPU drawing for good: a game with the E-mote test
// double beside it draws a character on the layer-mode device, then asks for a rebuild (window
// command keyword 14 = 0) that cannot make a device. The character becomes a plain object that
// the CPU compositor draws, and a character loaded afterwards is plain from the start.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "display/D3d.h"
#include "graphics/Layer.h"
#include "platform/PlatformGpu.h"
#include "platform/test/PlatformGpuTest.h"
#include "platform/test/PlatformTest.h"
#include "script/Var.h"
#include "tests/DisplayGameRun.h"

namespace {

VtGame Game() {
  ScriptAsm a(0, "fallback.txt");
  a.Label("SYSTEM_START");
  DisplayCaptureAndCharacter(a);
  a.Label("WAIT");  // until the test lets the device fail
  a.Cmd(102).Arg(0, ExInt(1));
  a.If(ExVar(1000) == ExInt(0));
  a.Jump("WAIT");
  a.End();
  a.Cmd(103).Arg(0, ExInt(0)).Arg(14, ExInt(0));  // restore: a rebuild before the next drawing
  DisplayCmdObject(a, "chara").Arg(kLsX, ExInt(1));
  a.Cmd(102).Arg(0, ExInt(1));
  DisplayCmdObject(a, "later").ArgText(kLsFile, ExText("chara.psb")).Arg(kLsOrder, ExInt(2));
  VtGame game = DisplayGameEnd(a);
  VtVarDef go;
  go.number = 1000;
  game.variables.push_back(go);
  return game;
}

TEST(GpuFallback, CharactersAreDrawnByTheCpuAfterAFailedRebuild) {
  PlatformTestGpuReset();
  // The game ships the helper library, so start-up loads the E-mote library beside it.
  DisplayGameRun run(
      Game(), {{"cap.bmp", DisplayTestBmp(640, 480, false, [](int, int) { return 0xFF000000u; })},
               {"chara.psb", {'P', 'S', 'B', 0, 1, 2, 3}},
               {"d3dx9_43.dll", {'M', 'Z'}},
               {"libvtemote.so", FileBytes(kDisplayEmoteDouble)}});
  ASSERT_EQ(run.startup, 0);
  ASSERT_EQ(LayerRenderFlags.d3dLayerMode, 1);
  for (int i = 0; i < 3; ++i) run.Frame();
  const LayerImage* chara = LayerOf(DisplayGameRun::Find("W0/chara"));
  ASSERT_NE(chara, nullptr);
  ASSERT_EQ(chara->kind, 2);
  PlatformTestBoxesClear();
  for (int32_t step : {kGpuStepOpenDevice, kGpuStepOpenSurfaceless, kGpuStepOpenPbuffer})
    PlatformTestGpuFail(step, 0, -1);
  VarSetNumber(1000, 0, 1);
  ASSERT_TRUE(run.RunUntil("end"));
  EXPECT_EQ(LayerRenderFlags.d3dLayerMode, 0);
  EXPECT_FALSE(PlatformGpuIsOpen());
  EXPECT_EQ(chara->kind, 0) << "the character is left to the CPU compositor";
  const LayerImage* later = LayerOf(DisplayGameRun::Find("W0/later"));
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->kind, 0) << "a character loaded after the fallback";
  bool said = false;
  for (const auto& b : PlatformTestBoxes())
    said = said || b.text.find("GPU\x95`\x89\xe6") != std::string::npos;  // "GPU描画..."
  EXPECT_TRUE(said);
  PlatformTestGpuReset();
}

}  // namespace
