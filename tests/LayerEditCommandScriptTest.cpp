// The image-edit command run by the whole engine from a compiled script: an effect changes what
// the window shows, a missing target is passed over quietly, a missing object 1 is created for a
// paste, a value out of range stops the script with its error, text is drawn with the selected
// style slot, and two objects trade identities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/LayerEdit.h"
#include "tests/DisplayGameRun.h"
#include "text/Text.h"

namespace {

constexpr uint32_t kBg = 0xFF102030, kRed = 0xFFFF0000;

constexpr uint32_t kBlue = 0xFF0000FF;

std::vector<std::pair<std::string, std::vector<uint8_t>>> Files() {
  return {{"bg.bmp", DisplayTestBmp(640, 480, false, [](int, int) { return kBg; })},
          {"red.bmp", DisplayTestBmp(64, 32, false, [](int, int) { return kRed; })},
          {"blue.bmp", DisplayTestBmp(16, 16, false, [](int, int) { return kBlue; })}};
}

// Every glyph is solid ink over its whole cell, so what is drawn does not depend on a font.
void SolidInk(const char*, int32_t, uint8_t* bits, int32_t side, int32_t) {
  std::memset(bits, 0, static_cast<size_t>(side) * static_cast<size_t>(side) / 8);
}

// The rightmost column of row y whose pixel differs from the background, or -1.
int32_t LastInkColumn(const LayerImage* m, uint32_t y, uint32_t background) {
  for (int32_t x = static_cast<int32_t>(m->width) - 1; x >= 0; --x)
    if (LayerPixelAt(m, static_cast<uint32_t>(x), y) != background) return x;
  return -1;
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
  return DisplayGameEnd(a);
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
  // p1 declared a number or raw: the command checks the value it evaluated either way.
  for (uint8_t kind : {uint8_t{0}, uint8_t{2}}) {
    VtGame game = Game(
        [](ScriptAsm& a) { Edit(a, "r").Arg(kLeBrightness, ExInt(1)).Arg(kLeP1, ExInt(300)); });
    VtKeywordKindSet(&game.commands, 2, kLeP1, kind);
    DisplayGameRun run(game, Files());
    ASSERT_EQ(run.startup, 0);
    run.RunUntil("end");
    EXPECT_EQ(ErrorLastReport().code, 101000u) << int(kind);
  }
}

TEST(LayerEditCommandScript, TextIsDrawnWithTheSelectedSlotAndTheCommandGoesOn) {
  DisplayGameRun run(
      Game([](ScriptAsm& a) {
        for (const char* name : {"one", "two", "copy"}) {
          DisplayCmdObject(a, name)
              .ArgText(kLsFile, ExText("bg.bmp"))
              .Arg(kLsOrder, ExInt(2))
              .Arg(kLsShown, ExInt(0));
        }
        // Slot 3 is selected and stays selected; one character into "one".
        Edit(a, "one")
            .Arg(kLeFontSlot, ExInt(3))
            .ArgText(kLeText, ExText("a"))
            .Arg(kLeDrawText, ExInt(1))
            .Arg(kLeX0, ExInt(10))
            .Arg(kLeY0, ExInt(5));
        // Two characters (one of them a Shift-JIS pair) into "two", then, in the same command,
        // a paste of the result onto "copy" at (10, 5): text drawing does not end the command.
        Edit(a, "two")
            .ArgText(kLeText, ExText("a\x82\xa0"))
            .Arg(kLeDrawText, ExInt(1))
            .Arg(kLeX0, ExInt(10))
            .Arg(kLeY0, ExInt(5))
            .ArgText(kLeObject1, ExText("copy"))
            .Arg(kLePaste, ExInt(1));
      }),
      Files());
  ASSERT_EQ(run.startup, 0);
  GlyphCanvasDrawHook = SolidInk;
  ASSERT_TRUE(run.RunUntil("end")) << ErrorReportCount() << " " << ErrorLastReport().code;
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
  EXPECT_EQ(TextStyleSlots.current, 3);
  const LayerImage* one = LayerOf(DisplayGameRun::Find("W0/one"));
  const LayerImage* two = LayerOf(DisplayGameRun::Find("W0/two"));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // The glyph's ink starts at x 10 (the default style is white) and nothing left of it changed.
  const uint32_t row = 5 + 10;
  EXPECT_EQ(LayerPixelAt(one, 9, row), kBg);
  EXPECT_EQ(LayerPixelAt(one, 10, row) & 0xFFFFFF, 0xFFFFFFu);
  const int32_t endOne = LastInkColumn(one, row, kBg), endTwo = LastInkColumn(two, row, kBg);
  EXPECT_GT(endOne, 10);
  // The second character follows the first by the first one's width.
  EXPECT_GT(endTwo, endOne + 5);
  // The paste of "two" onto "copy" carries the drawn text.
  const LayerImage* copy = LayerOf(DisplayGameRun::Find("W0/copy"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(LayerPixelAt(copy, 19, row + 5), kBg);
  EXPECT_EQ(LayerPixelAt(copy, 20, row + 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(LayerEditCommandScript, ExchangeTradesIdentitiesOrderAndPlaces) {
  DisplayGameRun run(
      Game([](ScriptAsm& a) {
        // "r" (red, order 1, at 100,100) and "blue_object" (order 5, at 300,200) with "mid"
        // (order 3) between them; names of different lengths.
        DisplayCmdObject(a, "mid").ArgText(kLsFile, ExText("")).Arg(kLsOrder, ExInt(3));
        DisplayCmdObject(a, "blue_object")
            .ArgText(kLsFile, ExText("blue.bmp"))
            .Arg(kLsOrder, ExInt(5))
            .Arg(kLsX, ExInt(300))
            .Arg(kLsY, ExInt(200))
            .Arg(kLsOpacity, ExInt(200))
            .Arg(kLsBlendMode, ExInt(3));
        Edit(a, "r").ArgText(kLeObject1, ExText("blue_object")).Arg(kLeExchange1, ExInt(1));
        a.Cmd(102).Arg(0, ExInt(1));
        DisplayCmdObject(a, "half").ArgText(kLsFile, ExText("")).Arg(kLsOrder, ExInt(98));
        a.Cmd(102).Arg(0, ExInt(5));
        // Mode 2 (back again) also trades opacity and blend mode.
        Edit(a, "r").ArgText(kLeObject1, ExText("blue_object")).Arg(kLeExchange2, ExInt(1));
      }),
      Files());
  ASSERT_EQ(run.startup, 0);
  ASSERT_TRUE(run.RunUntil("half"));
  run.Frame();
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
  ObjectNode* nowBlue = DisplayGameRun::Find("W0/blue_object");
  ObjectNode* nowR = DisplayGameRun::Find("W0/r");
  ASSERT_NE(nowBlue, nullptr);
  ASSERT_NE(nowR, nullptr);
  // The object now named blue_object has r's red image at blue_object's place in the order and
  // at its position; the other way round for r.
  EXPECT_EQ(LayerOf(nowBlue)->width, 64u);
  EXPECT_EQ(nowBlue->orderKey, 5);
  EXPECT_EQ(nowR->orderKey, 1);
  EXPECT_EQ(LayerOf(nowBlue)->x, 300);
  EXPECT_EQ(LayerOf(nowR)->x, 100);
  // Mode 1 leaves opacity and blend mode with the images.
  EXPECT_EQ(LayerOf(nowR)->opacity, 200);
  EXPECT_EQ(run.ScreenAt(310, 210), kRed);
  EXPECT_EQ(run.ScreenAt(140, 110), kBg);  // where the larger red image was
  // The order in the folder follows the keys: r, mid, blue_object.
  std::vector<std::string> order;
  for (ObjectNode* n = nowR->parent->firstChild; n != nullptr; n = n->nextSibling)
    order.emplace_back(n->name, n->nameLength);
  const auto at = [&](const char* name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  EXPECT_LT(at("r"), at("mid"));
  EXPECT_LT(at("mid"), at("blue_object"));

  ASSERT_TRUE(run.RunUntil("end"));
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
  // Names, order and places are back; mode 2 also traded opacity and blend mode, so the red
  // image now has the blue one's and the other way round.
  ObjectNode* r = DisplayGameRun::Find("W0/r");
  const LayerImage* blue = LayerOf(DisplayGameRun::Find("W0/blue_object"));
  ASSERT_NE(r, nullptr);
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(LayerOf(r)->width, 64u);
  EXPECT_EQ(LayerOf(r)->x, 100);
  EXPECT_EQ(LayerOf(r)->opacity, 200);
  EXPECT_EQ(LayerOf(r)->blendMode, 3);
  EXPECT_EQ(blue->width, 16u);
  EXPECT_EQ(blue->x, 300);
  EXPECT_EQ(blue->opacity, 256);
  EXPECT_EQ(blue->blendMode, 0);
  // Lookups by name find the traded nodes (the folder's index follows the new names).
  EXPECT_EQ(DisplayGameRun::Find("W0/blue_object")->name, std::string("blue_object"));
}

// Every operation that reads p1 and p2, run once with the command table declaring them numbers
// and once raw (the command evaluates them itself): the pictures must be the same, and differ
// from the source where the values matter.
struct EditCase {
  uint8_t keyword;
  int64_t value, p1, p2;
};
constexpr EditCase kValueCases[] = {
    {kLeSaturation, 1, 255, 0},     {kLeSaturation, 1, 256, 0},   {kLeSaturation, 1, 40, 0},
    {kLeTone, 1, 0x4080C0, 0},      {kLeSepia, 1, 0x204060, 0},   {kLeBrightness, 1, 200, 0},
    {kLeThreshold, 1, 100, 0},      {kLeFlip, 1, 1, 0},           {kLeMirror, 1, 1, 0},
    {kLeMosaic, 1, 4, 0},           {kLeBlur, 1, 3, 0},           {kLeBlurH, 1, 3, 0},
    {kLeBlurV, 1, 3, 0},            {kLeBlurRunning, 1, 3, 0},    {kLeColourShadow, 1, 3, 0},
    {kLeShadow, 1, 3, 0},           {kLeScatter, 1, 5, 0},        {kLeWaveH, 1, 6, 3},
    {kLeWaveV, 1, 6, 3},            {kLeWaveBoth, 1, 6, 3},       {kLeSwirl, 1, 90, 20},
    {kLeNegative, 1, 1, 0},         {kLeFill1, 1, 0x123456, 200}, {kLeFill2, 2, 0x654321, 90},
    {kLeRotate, 0, 3000, 0},        {kLeRotate, 1, 4500, 0},      {kLeResize2x, 0, 0, 0},
    {kLeCrossFade, 1, 100, 0},      {kLeRule, 1, 128, 64},        {kLeRule, 1, 200, 255},
    {kLeFill3, 3, 0x0000FF, 128},   {kLeResizeNearest, 1, 0, 0},  {kLeResize3x, 2, 0, 0},
};

// Source pictures: a colour gradient with varying alpha, a second one and a grey rule mask.
std::vector<std::pair<std::string, std::vector<uint8_t>>> ValueFiles() {
  return {{"src.bmp", DisplayTestBmp(40, 30, true,
                                     [](int x, int y) {
                                       return uint32_t(0x80 + x * 3) << 24 |
                                              uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 |
                                              uint32_t(255 - x * 5);
                                     })},
          {"two.bmp", DisplayTestBmp(40, 30, false,
                                     [](int x, int y) {
                                       return 0xFF000000u | uint32_t(y * 7) << 16 |
                                              uint32_t(200 - x * 4) << 8 | uint32_t(x * y % 256);
                                     })},
          {"rule.bmp", DisplayTestBmp(40, 30, false, [](int x, int y) {
             const uint32_t g = uint32_t((x * 6 + y * 3) % 256);
             return 0xFF000000u | g << 16 | g << 8 | g;
           })}};
}

VtGame ValueGame(uint8_t kind) {
  ScriptAsm a(0, "case.txt");
  a.Label("SYSTEM_START");
  for (const char* name : {"src", "two", "rule"})
    DisplayCmdObject(a, name)
        .ArgText(kLsFile, ExText(std::string(name).append(".bmp")))
        .Arg(kLsOrder, ExInt(1))
        .Arg(kLsShown, ExInt(0));
  int i = 0;
  for (const EditCase& c : kValueCases) {
    const std::string out = std::string("o").append(std::to_string(i++));
    DisplayCmdObject(a, out)
        .ArgText(kLsFile, ExText("src.bmp"))
        .Arg(kLsOrder, ExInt(2))
        .Arg(kLsShown, ExInt(0));
    const bool mix = c.keyword == kLeCrossFade || c.keyword == kLeRule;
    ScriptAsm& e = Edit(a, mix ? "src" : out).Arg(c.keyword, ExInt64(c.value));
    // Values as expressions, not bare literals: 3 + (v - 3).
    e.Arg(kLeP1, ExInt(3) + ExInt64(c.p1 - 3)).Arg(kLeP2, ExInt(3) + ExInt64(c.p2 - 3));
    if (mix) e.ArgText(kLeObject1, ExText(out)).ArgText(kLeObject2, ExText("two"));
    if (c.keyword == kLeRule) e.ArgText(kLeObject3, ExText("rule"));
    if (c.keyword >= kLeResizeNearest && c.keyword <= kLeResize5x)
      e.Arg(kLeNewWidth, ExInt(57)).Arg(kLeNewHeight, ExInt(23));
  }
  VtGame game = DisplayGameEnd(a);
  VtKeywordKindsSet(&game.commands, {{2, kLeP1, kind}, {2, kLeP2, kind}});
  return game;
}

// Each case's picture: width, height, then every pixel.
std::vector<std::vector<int64_t>> ValuePictures(uint8_t kind) {
  DisplayGameRun run(ValueGame(kind), ValueFiles());
  std::vector<std::vector<int64_t>> out;
  EXPECT_EQ(run.startup, 0);
  if (run.startup != 0) return out;
  EXPECT_TRUE(run.RunUntil("end"));
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
  for (size_t i = 0; i < std::size(kValueCases); ++i) {
    const LayerImage* m = LayerOf(DisplayGameRun::Find("W0/o" + std::to_string(i)));
    std::vector<int64_t> picture;
    if (m != nullptr) {
      picture = {m->width, m->height};
      for (uint32_t y = 0; y < m->height; ++y)
        for (uint32_t x = 0; x < m->width; ++x) picture.push_back(LayerPixelAt(m, x, y));
    }
    out.push_back(picture);
  }
  return out;
}

TEST(LayerEditCommandScript, EffectValuesAreTheSameDeclaredRawOrNumber) {
  const std::vector<std::vector<int64_t>> number = ValuePictures(0), raw = ValuePictures(2);
  ASSERT_EQ(number.size(), std::size(kValueCases));
  ASSERT_EQ(raw.size(), number.size());
  for (size_t i = 0; i < number.size(); ++i) {
    EXPECT_GT(number[i].size(), 2u) << "case " << i;
    EXPECT_EQ(number[i], raw[i]) << "case " << i << " keyword " << int(kValueCases[i].keyword);
  }
  // The values reached the operations: saturation 255, 256 (the top of its range, not cut to
  // 255) and 40 give three pictures, and so do the two rule transitions.
  EXPECT_NE(number[0], number[1]);
  EXPECT_NE(number[0], number[2]);
  EXPECT_NE(number[28], number[29]);
  // Saturation 256 doubles each channel's distance from the grey where no channel leaves
  // 0..255: the source pixel (20, 15) is red 120, green 120, blue 155 with grey 131.
  const int64_t px = number[1][2 + 15 * 40 + 20];
  EXPECT_EQ(px & 0xFFFFFF, (109 << 16) | (109 << 8) | 179) << std::hex << px;
}

}  // namespace
