// The image-edit command below its decoding: quiet missing targets, objects created on demand,
// the order in which operation keywords win, the error table, trim, canvas extension, difference
// and common images, pastes onto object 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Error.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/LayerEdit.h"
#include "graphics/LayerEffect.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"
#include "tests/support/TestSupport.h"

namespace {

// Test-side builder for LayerCmdArgs. Each call marks keyword k as given and stores its value,
// then returns the same Args, so a case reads Args().Text(...).Num(...).a. This Num never touches
// the op field, so every number keeps the op value that a{} value-initialised.
struct Args {
  LayerCmdArgs a{};
  Args& Num(int k, int64_t v) {
    a.given[k] = 1;
    a.num[k] = v;
    return *this;
  }
  Args& Text(int k, const char* s) {
    a.given[k] = 1;
    a.text[k] = s;
    return *this;
  }
};

// Every test starts from a reset engine with a fresh 320 x 240 graphics tree. TearDown resets
// again, so objects a test leaves behind never reach the next one.
class LayerEditCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    TestEngineReset();
    // Pixel ops and blend tables are set up before the tree is made and before any edit command
    // runs.
    PixelOpsInit(true, true);
    BlendTablesInit();
    ASSERT_NE(LayerTreeCreate(320, 240), nullptr);
    root = ObjectTrees[kObjectTreeGraphics].root;
    ctx.commandName = "CGEDIT";
  }
  void TearDown() override { TestEngineReset(); }
  // A leaf in the graphics current path ("W0"), where the command's names are joined.
  ObjectNode* Leaf(const char* name, uint32_t w, uint32_t h, uint32_t seed) {
    ObjectNode* n = ObjectNodeCreate(root, (std::string("W0/") + name).c_str(), false, 0);
    LayerImage* m = LayerImageAttach(n);
    m->width = w;
    m->height = h;
    // The buffer holds w * h * 4 bytes, filled from mt19937 with the low byte of each draw. Alpha
    // is random too, and the same seed always gives the same picture.
    m->pixels = PixelBufferAlloc(w, h);
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < w * h * 4; ++i) m->pixels[i] = static_cast<uint8_t>(rng());
    return n;
  }
  static std::vector<uint8_t> Bytes(const ObjectNode* n) {
    const LayerImage* m = LayerOf(n);
    // size_t{m->width} widens the product before it is multiplied, so large images don't wrap in
    // 32 bits.
    return std::vector<uint8_t>(m->pixels, m->pixels + size_t{m->width} * m->height * 4);
  }
  ObjectNode* Find(const char* name) {
    // Only leaves are found, so a folder with the same name gives null.
    return ObjectNodeFind(root, (std::string("W0/") + name).c_str(), kObjectFindLeaf);
  }
  ObjectNode* root = nullptr;
  LayerCmdContext ctx;
};

TEST_F(LayerEditCommand, MissingTargetIsQuietAndObject1IsCreated) {
  // The target "nothing" does not exist, so the command returns 0 and files no report. The code is
  // still 0 because SetUp reset the reports.
  EXPECT_EQ(
      LayerCmdEdit(Args().Text(kLeTarget, "nothing").Num(kLeBrightness, 1).Num(kLeP1, 200).a, ctx),
      0);
  EXPECT_EQ(ErrorLastReport().code, 0u);
  Leaf("a", 5, 4, 1);
  // Object 1 "fresh" with number 3 is looked up as "fresh.3". It does not exist, so it is created
  // as a 1 x 1 image with alpha before a's image is pasted into it.
  EXPECT_EQ(LayerCmdEdit(Args()
                             .Text(kLeTarget, "a")
                             .Text(kLeObject1, "fresh")
                             .Num(kLeObject1Number, 3)
                             .Num(kLePaste, 1)
                             .a,
                         ctx),
            0);
  ObjectNode* fresh = Find("fresh.3");
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(LayerOf(fresh)->pixels, nullptr);  // a 1 x 1 image, pasted into
  EXPECT_EQ(LayerOf(fresh)->width, 1u);
  EXPECT_EQ(LayerOf(fresh)->hasAlpha, 1);
}

// Each case gives several operation keywords and only one runs. The expected bytes come from
// calling the winning effect on a saved copy of the original, with the same p1 1 and p2 0. For
// example, negative plus brightness must equal brightness alone.
TEST_F(LayerEditCommand, TheFirstOperationInTheCommandsOrderRuns) {
  struct Case {
    std::vector<int> keywords;  // all given (value 1)
    int wins;                   // the effect number expected to run, in place on the whole image
  } cases[] = {
      {{kLeNegative, kLeBrightness}, kEffectBrightness},
      {{kLeSaturation, kLeBrightness}, kEffectSaturation},
      {{kLeMirror, kLeFlip}, kEffectFlipVertical},
      {{kLeNegative, kLeSwirl}, kEffectSwirl},
      {{kLeNegative, kLeCopy, kLePaste, kLeTrim}, kEffectNegative},
      {{kLeBlurRunning, kLeBlurH, kLeShadow}, kEffectBlurHorizontal},
  };
  for (const Case& c : cases) {
    ObjectNode* a = Leaf("a", 7, 5, 2);
    const std::vector<uint8_t> before = Bytes(a);
    Args args;
    args.Text(kLeTarget, "a").Num(kLeP1, 1).Num(kLeP2, 0);
    for (int k : c.keywords) args.Num(k, 1);
    ASSERT_EQ(LayerCmdEdit(args.a, ctx), 0);
    std::vector<uint8_t> expect(before.size());
    const EffectSource s{before.data(), 7, 5, 0, 0, 7, 5, false};
    EffectOf(c.wins)(expect.data(), s, 1, 0);
    EXPECT_EQ(Bytes(a), expect) << c.wins;
    LayerNodeFree(a);
  }
  // Resize comes before every effect.
  ObjectNode* a = Leaf("a", 7, 5, 3);
  // Resize 3x with a new size of 3 x 2 and negative are both given. The image ends up 3 x 2, so
  // the resize won.
  ASSERT_EQ(LayerCmdEdit(Args()
                             .Text(kLeTarget, "a")
                             .Num(kLeResize3x, 1)
                             .Num(kLeNewWidth, 3)
                             .Num(kLeNewHeight, 2)
                             .Num(kLeNegative, 1)
                             .a,
                         ctx),
            0);
  EXPECT_EQ(LayerOf(a)->width, 3u);
  EXPECT_EQ(LayerOf(a)->height, 2u);
}

// Each case must return -1 and leave its own code as the last report. Reports are reset before
// each case, so an earlier case cannot supply the code.
TEST_F(LayerEditCommand, ErrorTable) {
  Leaf("a", 6, 6, 4);
  ObjectNodeCreate(root, "W0/dir", true, 0);
  struct Case {
    Args args;
    uint32_t code;
  };
  std::vector<Case> cases;
  auto base = [] { return Args().Text(kLeTarget, "a"); };
  cases.push_back({base().Num(kLeBrightness, 1).Num(kLeP1, 257), kErrArgRange});
  cases.push_back({base().Num(kLeFlip, 1).Num(kLeP1, 2), kErrArgRange});
  cases.push_back({base().Num(kLeTone, 1).Num(kLeP1, 0x1000000), kErrArgRange});
  // Only the low 32 bits are checked. They hold 300, which is above saturation's top of 256, so
  // the range error follows.
  cases.push_back({base().Num(kLeSaturation, 1).Num(kLeP1, (int64_t{1} << 32) + 300),
                   kErrArgRange});  // low 32 bits
  cases.push_back({base().Num(kLeMosaic, 1).Num(kLeP1, 4).Num(kLeX1, 2), kErrEditMosaicRect});
  cases.push_back({base().Num(kLeScatter, 1).Num(kLeP1, 4).Num(kLeY0, 0), kErrEditScatterRect});
  cases.push_back({base().Num(kLeRotate, 1).Num(kLeX0, 0), kErrEditRotateRect});
  cases.push_back({base().Num(kLePaste, 1), kErrEditPasteNoObject});
  cases.push_back({base().Num(kLeRule, 1), kErrEditPasteNoObject});
  cases.push_back({base().Num(kLeCopyAll, 1), kErrEditCopyNoObject});
  cases.push_back({base().Num(kLeExchange1, 1).Num(kLeX0, 1), kErrEditExchangeRect});
  cases.push_back({base().Num(kLeExchange2, 1), kErrEditExchangeNoObject});
  cases.push_back({base().Text(kLeObject1, "dir/").Num(kLeCopy, 1), kErrEditObjectFolder});
  cases.push_back(
      {base().Num(kLeResizeNearest, 1).Num(kLeNewWidth, 0).Num(kLeNewHeight, 5), kErrArgRange});
  cases.push_back(
      {base().Num(kLeResizeNearest, 1).Num(kLeNewWidth, 8193).Num(kLeNewHeight, 5), kErrArgRange});
  cases.push_back(
      {base().Num(kLeResize4x, 1).Num(kLeNewWidth100, 500).Num(kLeNewHeight100, 99), kErrArgRange});
  for (size_t i = 0; i < cases.size(); ++i) {
    ErrorReportsReset();
    EXPECT_EQ(LayerCmdEdit(cases[i].args.a, ctx), -1) << i;
    EXPECT_EQ(ErrorLastReport().code, cases[i].code) << i;
  }
  // In range at the bounds: no report.
  ErrorReportsReset();
  EXPECT_EQ(LayerCmdEdit(base().Num(kLeBrightness, 1).Num(kLeP1, 256).a, ctx), 0);
  EXPECT_EQ(LayerCmdEdit(
                base().Num(kLeResizeNearest, 1).Num(kLeNewWidth, 8192).Num(kLeNewHeight, 1).a, ctx),
            0);
  EXPECT_EQ(ErrorLastReport().code, 0u);
}

// Alpha is 255 only for x 10..19 and y 5..9, which is a 10 x 5 box; every other pixel is fully
// transparent.
TEST_F(LayerEditCommand, TrimAndCanvasExtension) {
  ObjectNode* a = Leaf("a", 30, 12, 5);
  LayerImage* m = LayerOf(a);
  for (uint32_t y = 0; y < 12; ++y) {
    for (uint32_t x = 0; x < 30; ++x)
      m->pixels[(y * 30 + x) * 4 + 3] = (x >= 10 && x <= 19 && y >= 5 && y <= 9) ? 255 : 0;
  }
  ObjectNode* b = Leaf("b", 1, 1, 0);
  // Trim with value 0 and object 1 "b" gives b the full 30 x 12 size, so nothing was cut at value
  // 0.
  ASSERT_EQ(LayerCmdEdit(Args().Text(kLeTarget, "a").Text(kLeObject1, "b").Num(kLeTrim, 0).a, ctx),
            0);
  EXPECT_EQ(LayerOf(b)->width, 30u);
  EXPECT_EQ(LayerOf(b)->height, 12u);
  // With value 15 the image is cut in place to the 10 x 5 opaque box.
  ASSERT_EQ(LayerCmdEdit(Args().Text(kLeTarget, "a").Num(kLeTrim, 15).a, ctx), 0);
  EXPECT_EQ(LayerOf(a)->width, 10u);
  EXPECT_EQ(LayerOf(a)->height, 5u);
  // Trimming an image with no visible pixel changes nothing.
  ObjectNode* clear = Leaf("clear", 4, 4, 6);
  for (int i = 0; i < 16; ++i) LayerOf(clear)->pixels[i * 4 + 3] = 0;
  // Every alpha is 0, so there is no box to keep and the width stays 4.
  ASSERT_EQ(LayerCmdEdit(Args().Text(kLeTarget, "clear").Num(kLeTrim, 15).a, ctx), 0);
  EXPECT_EQ(LayerOf(clear)->width, 4u);

  ObjectNode* e = Leaf("e", 4, 4, 7);
  const std::vector<uint8_t> before = Bytes(e);
  // Margins of 2 on the left and 2 on the right turn width 4 into 4 + 2 + 2 = 8, and the height
  // stays 4. New pixels are transparent grey 0x00808080, and the old ones sit at x 2..5.
  ASSERT_EQ(LayerCmdEdit(Args()
                             .Text(kLeTarget, "e")
                             .Num(kLeExtend, 1)
                             .Num(kLeX0, 2)
                             .Num(kLeY0, 0)
                             .Num(kLeX1, 2)
                             .Num(kLeY1, 0)
                             .a,
                         ctx),
            0);
  ASSERT_EQ(LayerOf(e)->width, 8u);
  ASSERT_EQ(LayerOf(e)->height, 4u);
  EXPECT_EQ(LayerOf(e)->hasAlpha, 1);
  for (int64_t y = 0; y < 4; ++y) {
    for (int64_t x = 0; x < 8; ++x) {
      uint32_t got;
      std::memcpy(&got, LayerOf(e)->pixels + (y * 8 + x) * 4, 4);
      uint32_t expect = 0x00808080u;
      if (x >= 2 && x <= 5) std::memcpy(&expect, before.data() + (y * 4 + x - 2) * 4, 4);
      ASSERT_EQ(got, expect) << x << "," << y;
    }
  }
  // Negative margins crop; a size below 1 is refused with the message box.
  ASSERT_EQ(LayerCmdEdit(
                Args().Text(kLeTarget, "e").Num(kLeExtend, 1).Num(kLeX0, -2).Num(kLeX1, -2).a, ctx),
            0);
  EXPECT_EQ(LayerOf(e)->width, 4u);
  EXPECT_EQ(0, std::memcmp(LayerOf(e)->pixels, before.data(), 16));
  const uint64_t boxes = ErrorBoxCount();
  // Taking 4 from width 4 leaves 0. The command is refused and exactly one more message box is
  // counted.
  EXPECT_EQ(LayerCmdEdit(Args().Text(kLeTarget, "e").Num(kLeExtend, 1).Num(kLeX0, -4).a, ctx), -1);
  EXPECT_EQ(ErrorBoxCount(), boxes + 1);
  // Margins at INT64_MAX also end the command with -1.
  EXPECT_EQ(LayerCmdEdit(Args()
                             .Text(kLeTarget, "e")
                             .Num(kLeExtend, 1)
                             .Num(kLeX0, INT64_MAX)
                             .Num(kLeX1, INT64_MAX)
                             .a,
                         ctx),
            -1);
}

TEST_F(LayerEditCommand, DifferenceAndCommonImages) {
  // The same layout is run for difference (false) and for common (true). Both nodes are freed at
  // the end of each pass.
  for (bool common : {false, true}) {
    ObjectNode* a = Leaf("a", 4, 3, 8);
    ObjectNode* b = Leaf("b", 6, 5, 9);
    // Make two of a's pixels equal to b's at the paste position (1, 1).
    std::memcpy(LayerOf(b)->pixels + (1 * 6 + 1) * 4, LayerOf(a)->pixels, 4);
    std::memcpy(LayerOf(b)->pixels + (3 * 6 + 4) * 4, LayerOf(a)->pixels + (2 * 4 + 3) * 4, 4);
    const std::vector<uint8_t> bBefore = Bytes(b);
    ASSERT_EQ(LayerCmdEdit(Args()
                               .Text(kLeTarget, "a")
                               .Text(kLeObject1, "b")
                               .Num(common ? kLeCommon : kLeDifference, 1)
                               .Num(kLeX0, 1)
                               .Num(kLeY0, 1)
                               .a,
                           ctx),
              0);
    for (int64_t y = 0; y < 5; ++y) {
      for (int64_t x = 0; x < 6; ++x) {
        uint32_t got, was, av = 0;
        std::memcpy(&got, LayerOf(b)->pixels + (y * 6 + x) * 4, 4);
        std::memcpy(&was, bBefore.data() + (y * 6 + x) * 4, 4);
        const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 3;
        if (inside) std::memcpy(&av, LayerOf(a)->pixels + ((y - 1) * 4 + x - 1) * 4, 4);
        // Outside the pasted 4 x 3 area b is unchanged. Inside, difference keeps a's pixel where
        // it differs from b and writes 0 where it matches; common does the reverse.
        const uint32_t expect = !inside ? was : ((av == was) == common ? av : 0u);
        ASSERT_EQ(got, expect) << common << " " << x << "," << y;
      }
    }
    EXPECT_EQ(LayerOf(b)->hasAlpha, 1);
    LayerNodeFree(a);
    LayerNodeFree(b);
  }
}

TEST_F(LayerEditCommand, RectangleIsClampedForEffectsAndUnknownDirect3dActsWithoutDevice) {
  ObjectNode* a = Leaf("a", 6, 4, 10);
  // The rectangle is clamped: x0 -100 becomes 0 and y1 1000 becomes 3. The negative of columns
  // 0..2 replaces the image, so it becomes 3 x 4.
  ASSERT_EQ(LayerCmdEdit(Args()
                             .Text(kLeTarget, "a")
                             .Num(kLeNegative, 1)
                             .Num(kLeX0, -100)
                             .Num(kLeX1, 2)
                             .Num(kLeY1, 1000)
                             .a,
                         ctx),
            0);
  EXPECT_EQ(LayerOf(a)->width, 3u);
  EXPECT_EQ(LayerOf(a)->height, 4u);
  // Sprite paste returns -1, capture returns 0, and drawing text with no text given returns -1.
  EXPECT_EQ(LayerCmdEdit(Args().Text(kLeTarget, "a").Num(kLeSpritePaste, 1).a, ctx), -1);
  EXPECT_EQ(LayerCmdEdit(Args().Text(kLeTarget, "a").Num(kLeCapture, 1).a, ctx), 0);
  EXPECT_EQ(LayerCmdEdit(Args().Text(kLeTarget, "a").Num(kLeDrawText, 1).a, ctx), -1);  // no text
}

}  // namespace
