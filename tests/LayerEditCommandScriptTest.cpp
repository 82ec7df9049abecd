// The image-edit command run by the whole engine from a compiled script: an effect changes what
// the window shows, a missing target is passed over quietly, a missing object 1 is created for a
// paste, and a value out of range stops the script with its error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/LayerEdit.h"
#include "tests/DisplayGameRun.h"

namespace {

constexpr uint32_t kBg = 0xFF102030, kRed = 0xFFFF0000;

std::vector<std::pair<std::string, std::vector<uint8_t>>> Files() {
  return {{"bg.bmp", DisplayTestBmp(640, 480, false, [](int, int) { return kBg; })},
          {"red.bmp", DisplayTestBmp(64, 32, false, [](int, int) { return kRed; })}};
}

ScriptAsm& Edit(ScriptAsm& a, const std::string& target) {
  return a.Cmd(2).ArgText(kLeTarget, ExText(target));
}

VtGame Game(void (*steps)(ScriptAsm&)) {
  ScriptAsm a(0, "case.txt");
  a.Label("SYSTEM_START");
  DisplayCmdObject(a, "bg").ArgText(kLsFile, ExText("bg.bmp")).Arg(kLsOrder, ExInt(0));
  DisplayCmdObject(a, "r")
      .ArgText(kLsFile, ExText("red.bmp"))
      .Arg(kLsOrder, ExInt(1))
      .Arg(kLsX, ExInt(100))
      .Arg(kLsY, ExInt(100));
  steps(a);
  a.Cmd(102).Arg(0, ExInt(1));
  DisplayCmdObject(a, "end")
      .ArgText(kLsFile, ExText(""))
      .Arg(kLsOrder, ExInt(99))
      .Arg(kLsX, ExInt(-10));
  DisplayGameIdle(a);
  VtGame game;
  game.scripts.push_back(a);
  return game;
}

TEST(LayerEditCommandScript, EffectsPastesAndQuietTargets) {
  DisplayGameRun run(
      Game([](ScriptAsm& a) {
        Edit(a, "nothing").Arg(kLeNegative, ExInt(1));
        Edit(a, "r").Arg(kLeNegative, ExInt(1)).Arg(kLeX1, ExInt(31));  // the left half
        Edit(a, "r").ArgText(kLeObject1, ExText("copy")).Arg(kLePaste, ExInt(1));
      }),
      Files());
  ASSERT_EQ(run.startup, 0);
  ASSERT_TRUE(run.RunUntil("end"));
  run.Frame();
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
  // The effect's result replaced r's image with the 32 x 32 negative of its left half.
  ObjectNode* r = DisplayGameRun::Find("W0/r", kObjectFindLeaf);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(LayerOf(r)->width, 32u);
  EXPECT_EQ(run.ScreenAt(110, 110), 0xFF00FFFFu);
  EXPECT_EQ(run.ScreenAt(140, 110), kBg);
  // Object 1 did not exist: it was created as a 1 x 1 leaf and pasted into.
  ObjectNode* copy = DisplayGameRun::Find("W0/copy", kObjectFindLeaf);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(LayerOf(copy)->width, 1u);
  EXPECT_EQ(LayerPixelAt(LayerOf(copy), 0, 0), 0xFF00FFFF);
}

TEST(LayerEditCommandScript, ValueOutOfRangeIsReported) {
  DisplayGameRun run(
      Game([](ScriptAsm& a) { Edit(a, "r").Arg(kLeBrightness, ExInt(1)).Arg(kLeP1, ExInt(300)); }),
      Files());
  ASSERT_EQ(run.startup, 0);
  run.RunUntil("end");
  EXPECT_EQ(ErrorLastReport().code, 101000u);
}

}  // namespace
