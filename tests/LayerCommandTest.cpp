// The graphics commands below their argument decoding: create-and-set, delete, query, frame-bank
// drop, driven with plain keyword values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Error.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "tests/support/TestSupport.h"

namespace {

struct Args {
  LayerCmdArgs a{};
  Args& Num(int k, int64_t v, int op = kOpSet) {
    a.given[k] = 1;
    a.num[k] = v;
    a.op[k] = static_cast<uint8_t>(op);
    return *this;
  }
  Args& Text(int k, const char* s) {
    a.given[k] = 1;
    a.text[k] = s;
    return *this;
  }
};

// A 2x2 opaque image, pixel i = 0xFF000010 + i, standing in for the image decoder.
int FakeLoad(ObjectNode*, LayerImage* m, const char* name) {
  if (std::strcmp(name, "missing.png") == 0) return -3;
  uint8_t* p = ImageAllocBuffer(m->pixels, 2, 2, name);
  if (p == nullptr) return -3;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t v = 0xFF000010u + i;
    std::memcpy(p + i * 4, &v, 4);
  }
  m->pixels = p;
  m->width = 2;
  m->height = 2;
  return 0;
}

class LayerCommandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TestEngineReset();
    LayerHooks.loadImage = FakeLoad;
    ASSERT_NE(LayerTreeCreate(320, 240), nullptr);
    root = ObjectTrees[kObjectTreeGraphics].root;
    ctx.commandName = "CG";
  }
  void TearDown() override { TestEngineReset(); }
  ObjectNode* Find(const char* path, int mode = kObjectFindLeaf) {
    return ObjectNodeFind(root, path, mode);
  }
  LayerQueryAnswer Query(Args args) {
    LayerQueryAnswer answer;
    EXPECT_EQ(LayerCmdQuery(args.a, ctx, &answer), 0);
    return answer;
  }
  ObjectNode* root = nullptr;
  LayerCmdContext ctx;
};

TEST_F(LayerCommandFixture, CreationRules) {
  // A new folder without width or height: nothing, no report.
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "f/").Num(6, 3).Num(7, 10).a, ctx), 0);
  EXPECT_EQ(Find("W0/f", kObjectFindFolder), nullptr);
  EXPECT_EQ(ErrorReportCount(), 0u);
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "f/").Num(6, 3).Num(7, 10).Num(8, 5).a, ctx), 0);
  ObjectNode* f = Find("W0/f", kObjectFindFolder);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->orderKey, 3);
  EXPECT_EQ(LayerOf(f)->width, 10u);

  // A folder takes neither a file nor another object's image.
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "g/").Text(33, "x.png").a, ctx), -1);
  EXPECT_EQ(ErrorLastReport().code, 101280u);

  // A new leaf needs a file or another object: reported while option byte 1 is set.
  ErrorReportsReset();
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "leaf").Num(6, 1).a, ctx), -1);
  EXPECT_EQ(ErrorLastReport().code, 101230u);
  ErrorReportsReset();
  ctx.reportMissingLeaf = 0;
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "leaf").Num(6, 1).a, ctx), 0);
  EXPECT_EQ(ErrorReportCount(), 0u);
  EXPECT_EQ(Find("W0/leaf"), nullptr);

  // Without an order key a new leaf is refused.
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "leaf").Text(33, "a.png").a, ctx), -1);
  EXPECT_EQ(ErrorLastReport().code, 100240u);

  // "a" with number 5 is the leaf a.5 with order key 5; the file name reaches the loader.
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "a").Num(1, 5).Text(33, "Dir/A.PNG").a, ctx), 0);
  ObjectNode* a5 = Find("W0/a.5");
  ASSERT_NE(a5, nullptr);
  EXPECT_EQ(a5->orderKey, 5);
  EXPECT_EQ(LayerOf(a5)->width, 2u);
  EXPECT_EQ(LayerRenderFlags.sceneChanged, 1);

  // Order keys: subtraction stops at 1, division by zero keeps the key.
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "a").Num(1, 5).Num(6, 100, kOpSub).a, ctx), 0);
  EXPECT_EQ(a5->orderKey, 1);
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "a").Num(1, 5).Num(6, 0, kOpDiv).a, ctx), 0);
  EXPECT_EQ(a5->orderKey, 1);

  // Sharing another object's image; a missing one is reported and nothing is made.
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "b").Num(6, 2).Text(34, "a.5").a, ctx), 0);
  ObjectNode* b = Find("W0/b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(LayerOf(b), LayerOf(a5));
  EXPECT_EQ(LayerOf(a5)->refCount, 2u);
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "c").Num(6, 2).Text(34, "nothing").a, ctx), -1);
  EXPECT_EQ(ErrorLastReport().code, 101250u);
  EXPECT_EQ(Find("W0/c"), nullptr);

  // Deleting one sharer keeps the image for the other.
  EXPECT_EQ(LayerCmdDelete(Args().Text(0, "a").Num(1, 5).a, ctx), 0);
  EXPECT_EQ(Find("W0/a.5"), nullptr);
  EXPECT_EQ(LayerOf(b)->refCount, 1u);
  EXPECT_EQ(LayerPixelAt(LayerOf(b), 1, 1), 0xFF000013);
  EXPECT_EQ(LayerCmdDelete(Args().Text(0, "never").a, ctx), 0);
  EXPECT_EQ(LayerCmdDelete(Args().Text(0, "f/").a, ctx), 0);
  EXPECT_EQ(Find("W0/f", kObjectFindFolder), nullptr);

  // A failed load ends the command and asks to quit.
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "b").Text(33, "missing.png").a, ctx), -1);
}

TEST_F(LayerCommandFixture, PropertiesAndResizes) {
  ASSERT_EQ(LayerCmdSetObject(Args().Text(0, "p").Num(6, 1).Text(33, "").a, ctx), 0);
  ObjectNode* p = Find("W0/p");
  LayerImage* m = LayerOf(p);
  EXPECT_EQ(m->width, 1u);  // the empty name gives the blank 1x1 image

  EXPECT_EQ(LayerCmdSetObject(
                Args().Text(0, "p").Num(3, 300).Num(2, 0).Num(4, 7).Num(41, 3).Num(45, 9).a, ctx),
            0);
  EXPECT_EQ(m->opacity, 256);  // pending until the commit
  EXPECT_EQ(m->x, 7);
  EXPECT_EQ(m->blendMode, 3);
  EXPECT_EQ(m->userA, 9);
  LayerTreeCommit(root);
  EXPECT_EQ(m->opacity, 300);  // set is not clamped
  EXPECT_EQ(m->shown, 0);
  LayerCmdSetObject(Args().Text(0, "p").Num(3, 100, kOpAdd).a, ctx);
  LayerTreeCommit(root);
  EXPECT_EQ(m->opacity, 256);
  LayerCmdSetObject(Args().Text(0, "p").Num(3, 300, kOpSub).a, ctx);
  LayerTreeCommit(root);
  EXPECT_EQ(m->opacity, 0);

  // A leaf is resized only together with a file and both sides.
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "p").Num(7, 4).Num(8, 4).a, ctx), -1);
  EXPECT_EQ(ErrorLastReport().code, 100244u);
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "p").Text(33, "a.png").Num(7, 4).a, ctx), -1);
  EXPECT_EQ(ErrorLastReport().code, 100243u);
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "p").Text(33, "a.png").Num(7, 3).Num(8, 3).a, ctx),
            0);
  EXPECT_EQ(LayerPixelAt(m, 1, 1), 0xFF000013);
  EXPECT_EQ(LayerPixelAt(m, 2, 2), 0xFF000000);

  // A folder's canvas follows keywords 7 and 8; a refused size keeps the old one.
  ASSERT_EQ(LayerCmdSetObject(Args().Text(0, "f/").Num(6, 1).Num(7, 8).Num(8, 8).a, ctx), 0);
  ObjectNode* f = Find("W0/f", kObjectFindFolder);
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "f/").Num(8, 20).a, ctx), 0);
  EXPECT_EQ(LayerOf(f)->height, 20u);
  // A side of 0 is kept without a canvas.
  ErrorReportsReset();
  EXPECT_EQ(LayerCmdSetObject(Args().Text(0, "f/").Num(7, 0).a, ctx), 0);
  EXPECT_EQ(LayerOf(f)->width, 0u);
  EXPECT_EQ(LayerOf(f)->height, 20u);
  EXPECT_EQ(LayerOf(f)->pixels, nullptr);
  EXPECT_EQ(ErrorReportCount(), 0u);

  // Rule mask path with its number; cross-fade partner.
  LayerCmdSetObject(Args().Text(0, "p").Text(38, "rule").Num(39, 2).Text(30, "q").a, ctx);
  EXPECT_EQ(m->ruleMaskPath, "rule.2");
  EXPECT_EQ(m->crossFadePath, "q");
}

TEST_F(LayerCommandFixture, Queries) {
  EXPECT_EQ(Query(Args().Text(0, "none").Num(2, 0)).kind, LayerQueryAnswer::kNone);
  ASSERT_EQ(LayerCmdSetObject(Args().Text(0, "p").Num(6, 4).Text(33, "").Num(4, 3).a, ctx), 0);
  // The first given keyword in the command's order decides.
  EXPECT_EQ(Query(Args().Text(0, "p").Num(5, 0).Num(4, 0)).number, 256);
  EXPECT_EQ(Query(Args().Text(0, "p").Num(7, 0)).number, 4);
  EXPECT_EQ(Query(Args().Text(0, "p").Num(5, 0)).number, 3);
  EXPECT_EQ(Query(Args().Text(0, "p")).number, 0);
  LayerQueryAnswer text = Query(Args().Text(0, "p").Num(10, 0));
  EXPECT_EQ(text.kind, LayerQueryAnswer::kText);
  EXPECT_EQ(text.text, "");
  // The blank image is one transparent pixel, filled with the transparent grey 0x00808080.
  EXPECT_EQ(Query(Args().Text(0, "p").Num(27, 0).Num(31, 1)).number, -1);
  EXPECT_EQ(Query(Args().Text(0, "p").Num(26, 0).Num(31, 0).Num(32, 0)).number, 0x00808080);
  EXPECT_EQ(Query(Args().Text(0, "p").Num(26, 0).Num(31, 5).Num(32, 0)).number, -1);
  LayerQueryAnswer answer;
  EXPECT_EQ(LayerCmdQuery(Args().Text(0, "p").Num(26, 0).Num(31, 0).a, ctx, &answer), -1);
  EXPECT_EQ(ErrorLastReport().code, 101295u);

  // Window points: the cursor unless keywords 31 and 32 say otherwise.
  ASSERT_EQ(LayerCmdSetObject(Args().Text(0, "q").Num(6, 5).Text(33, "q.png").Num(4, 10).a, ctx),
            0);
  EXPECT_EQ(Query(Args().Text(0, "q").Num(25, 0)).number, -1);  // no window module
  ctx.windowInfo = [](int window, int64_t* w, int64_t* h, int64_t* cx, int64_t* cy) {
    *w = 320;
    *h = 240;
    *cx = 11;
    *cy = window;  // window 1 puts the cursor on row 1
    return true;
  };
  EXPECT_EQ(Query(Args().Text(0, "q").Num(25, 0)).number, 0xFF000011);
  EXPECT_EQ(Query(Args().Text(0, "q").Num(23, 1)).number, 0x000013);
  EXPECT_EQ(Query(Args().Text(0, "q").Num(24, 9).Num(31, 10).Num(32, 0)).number, 0xFF);
  EXPECT_EQ(Query(Args().Text(0, "q").Num(24, 9).Num(31, 10)).number, -1);  // window 3: row 3
  EXPECT_EQ(Query(Args().Text(0, "q").Num(25, 0).Num(31, 12)).number, -1);

  // Dropping the frame bank.
  LayerOf(Find("W0/q"))->frameBank =
      static_cast<LayerFrameBank*>(std::calloc(1, sizeof(LayerFrameBank)));
  EXPECT_EQ(LayerCmdAuxDrop(Args().Text(0, "q").a, ctx), 0);
  EXPECT_EQ(LayerOf(Find("W0/q"))->frameBank, nullptr);
  EXPECT_EQ(LayerCmdAuxDrop(Args().Text(0, "zz").a, ctx), -1);
  EXPECT_EQ(ErrorLastReport().code, 101250u);
}

}  // namespace

namespace {

// A stand-in for the script engine's decoder: the arguments of the next instruction.
LayerCmdArgs gNextArgs;
int gDecodedCommand;
LayerQueryAnswer gStored;

TEST_F(LayerCommandFixture, HandlersDecodeThroughTheScriptSeam) {
  LayerScript = {};
  EXPECT_EQ(LayerHandlerSetObject(), -1);  // no decoder yet
  LayerScript.decode = [](int command, LayerCmdArgs* args, LayerCmdContext* c) {
    gDecodedCommand = command;
    *args = gNextArgs;
    c->commandName = "CG";
    return 0;
  };
  LayerScript.storeAnswer = [](const LayerCmdArgs&, const LayerQueryAnswer& answer) {
    gStored = answer;
  };
  gNextArgs = Args().Text(0, "h").Num(6, 2).Text(33, "").Num(4, 8).a;
  EXPECT_EQ(LayerHandlerSetObject(), 0);
  EXPECT_EQ(gDecodedCommand, 1);
  gNextArgs = Args().Text(0, "h").Num(5, 0).a;
  EXPECT_EQ(LayerHandlerQuery(), 0);
  EXPECT_EQ(gDecodedCommand, 4);
  EXPECT_EQ(gStored.number, 8);
  gNextArgs = Args().Text(0, "h").a;
  EXPECT_EQ(LayerHandlerAuxDrop(), 0);
  EXPECT_EQ(gDecodedCommand, 108);
  EXPECT_EQ(LayerHandlerDelete(), 0);
  EXPECT_EQ(gDecodedCommand, 3);
  EXPECT_EQ(Find("W0/h"), nullptr);
  LayerScript = {};
}

}  // namespace
