// Presentation on the test backend, after a real start-up: the frame composes and shows the main
// window's root (colours kept where alpha is 0), hidden windows (and a root without a canvas) are
// blanked once and shown whole again, a frame without changes presents nothing, and the table of
// screen modes picks the scaler, the size and the place of the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/TestSupport.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "display/Display.h"
#include "graphics/Layer.h"
#include "core/ObjectTree.h"
#include "graphics/PixelBuffer.h"
#include "platform/Platform.h"
#include "platform/test/PlatformTest.h"

namespace {

class Present : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
    DisplayStateReset();
    ASSERT_EQ(EngineStartup(), 0);
    w = EngineRun.GameWindowTable[0];
    root = static_cast<ObjectNode*>(w->rootLayer);
    ASSERT_NE(root, nullptr);
    m = LayerOf(root);
    ASSERT_EQ(std::string(root->name), "W0");
    ASSERT_EQ(m->width, 640u);
  }
  void TearDown() override {
    EngineShutdown();
    ObjectTreesReset();
    TestEngineReset();
    DisplayStateReset();
    PlatformShutdown();
  }
  // A leaf under W0 covering the window, every pixel from the generator (or one value).
  LayerImage* Picture(uint32_t fill = 0, bool random = false) {
    ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/pic", false, 0);
    LayerImage* p = LayerImageAttach(n);
    p->width = m->width;
    p->height = m->height;
    p->pixels = PixelBufferAlloc(p->width, p->height);
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < p->width * p->height; ++i) {
      const uint32_t v = random ? uint32_t(rng()) : fill;
      std::memcpy(p->pixels + i * 4, &v, 4);
    }
    LayerDirtyRectPropagate(n);
    return p;
  }
  uint64_t Frames() { return PlatformTestLastFrame().count; }
  GameWindow* w = nullptr;
  ObjectNode* root = nullptr;
  LayerImage* m = nullptr;
};

TEST_F(Present, FrameShowsTheRootOneToOneWithColoursWhereAlphaIsZero) {
  Picture(0x001E140A);  // blue 10, green 20, red 30, alpha 0
  FrameUpdate();
  const PlatformTestFrame& f = PlatformTestLastFrame();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  EXPECT_EQ(f.dst.left, 0);
  EXPECT_EQ(f.dst.right, 640);
  EXPECT_EQ(f.dst.bottom, 480);
  for (size_t at : {size_t{0}, size_t{640 * 240 + 320}, size_t{640 * 480 - 1}}) {
    EXPECT_EQ(f.pixels[at * 4], 10);
    EXPECT_EQ(f.pixels[at * 4 + 1], 20);
    EXPECT_EQ(f.pixels[at * 4 + 2], 30);
  }
  EXPECT_EQ(w->bitmapHeader.height, -480);
  // The frame reset the dirty state: the next frame presents nothing.
  const uint64_t before = Frames();
  FrameUpdate();
  EXPECT_EQ(Frames(), before);
}

TEST_F(Present, HiddenWindowIsBlankedOnceAndShownAgainWhole) {
  Picture(0xFF808080);
  // Never drawn: hiding does not blank.
  w->shown = 0;
  uint64_t count = Frames();
  FrameUpdate();
  EXPECT_EQ(WindowDrawn[0], 0);
  EXPECT_EQ(Frames(), count);
  // Drawn, then hidden: one black rectangle over the logical height, width rounded past 4.
  w->shown = 1;
  FrameUpdate();
  EXPECT_EQ(WindowDrawn[0], 1);
  w->shown = 0;
  count = Frames();
  FrameUpdate();
  {
    const PlatformTestFrame& f = PlatformTestLastFrame();
    ASSERT_EQ(Frames(), count + 1);
    EXPECT_EQ(f.width, 1);
    EXPECT_EQ(f.pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(f.dst.right, 644);
    EXPECT_EQ(f.dst.bottom, 480);
  }
  FrameUpdate();
  EXPECT_EQ(Frames(), count + 1);
  // Shown again with nothing changed meanwhile: the next frame presents the whole root again,
  // and the one after it nothing.
  w->shown = 1;
  FrameUpdate();
  {
    const PlatformTestFrame& f = PlatformTestLastFrame();
    ASSERT_EQ(Frames(), count + 2);
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    EXPECT_TRUE(f.pixels == std::vector<uint8_t>(m->pixels, m->pixels + 640 * 480 * 4));
    EXPECT_EQ(f.pixels[(640 * 479 + 639) * 4], 0x80);
  }
  FrameUpdate();
  EXPECT_EQ(Frames(), count + 2);
}

TEST_F(Present, RootWithoutACanvasCountsAsHidden) {
  Picture(0xFF405060);
  FrameUpdate();
  const uint64_t count = Frames();
  // A side of 0 leaves the root without a canvas: nothing of the old picture stays on screen.
  ASSERT_EQ(LayerFolderResize(root, 0, 480), 0);
  EXPECT_EQ(m->pixels, nullptr);
  FrameUpdate();
  ASSERT_EQ(Frames(), count + 1);
  EXPECT_EQ(PlatformTestLastFrame().width, 1);
  EXPECT_EQ(PlatformTestLastFrame().pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
  FrameUpdate();
  EXPECT_EQ(Frames(), count + 1);
  // Both sides again: a new canvas, composed and shown whole.
  ASSERT_EQ(LayerFolderResize(root, 640, 480), 0);
  FrameUpdate();
  ASSERT_EQ(Frames(), count + 2);
  const PlatformTestFrame& f = PlatformTestLastFrame();
  ASSERT_EQ(f.width, 640);
  for (size_t at : {size_t{0}, size_t{640 * 240 + 320}, size_t{640 * 480 - 1}}) {
    EXPECT_EQ(f.pixels[at * 4], 0x60);
    EXPECT_EQ(f.pixels[at * 4 + 2], 0x40);
  }
  EXPECT_EQ(ErrorReportCount(), 0u);
}

int gD3dFrames;

TEST_F(Present, Direct3dLayerModeRedrawsTheWholeSceneWhenItChanged) {
  Picture(0xFF102030);
  FrameUpdate();
  EngineRun.D3dLayerMode = 1;
  LayerHooks.d3dRenderFrame = [] { ++gD3dFrames; };
  gD3dFrames = 0;
  LayerRenderFlags.sceneChanged = 1;
  const uint64_t count = Frames();
  FrameUpdate();
  EXPECT_EQ(gD3dFrames, 1);
  EXPECT_EQ(LayerRenderFlags.sceneChanged, 0);
  EXPECT_EQ(Frames(), count + 1);  // the root was marked wholly dirty, composed and presented
  FrameUpdate();
  EXPECT_EQ(gD3dFrames, 1);
  LayerHooks = {};
}

TEST_F(Present, ScreenModesPickScalerSizeAndPlace) {
  Picture(0, true);
  FrameUpdate();
  const std::vector<uint8_t> rootPixels(m->pixels, m->pixels + 640 * 480 * 4);
  enum Expect { kRoot, kNearest, kSmooth };
  struct Case {
    uint8_t fullscreen, maximised, scalingMode, smooth;
    int32_t presentedW, presentedH, areaW, areaH;
    int64_t dirtyW, dirtyH;  // accumulated rectangle from (0, 0)
    Expect what;
    PlatformRect dst;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 640, 480, 0, 0, 100, 100, kRoot, {0, 0, 640, 480}},       // same size: 1:1
      {0, 0, 1, 1, 960, 720, 0, 0, 640, 480, kSmooth, {0, 0, 960, 720}},
      {0, 0, 1, 0, 320, 240, 0, 0, 320, 240, kNearest, {0, 0, 320, 240}},    // not a crop
      {1, 0, 0, 1, 800, 600, 1024, 768, 640, 480, kRoot, {112, 84, 912, 684}},  // stretched
      {0, 1, 0, 0, 800, 600, 1000, 700, 640, 480, kSmooth, {100, 50, 900, 650}},
      {1, 0, 1, 1, 800, 600, 1024, 768, 640, 480, kSmooth, {112, 84, 912, 684}},
      {1, 0, 1, 0, 800, 600, 1024, 768, 640, 480, kNearest, {112, 84, 912, 684}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.presentedW << "x" << c.presentedH << " fs "
                                    << int(c.fullscreen) << " max " << int(c.maximised));
    EngineRun.FullscreenActive = c.fullscreen;
    EngineRun.WindowMaximized = c.maximised;
    EngineSettings.FullScreenScaleMode = c.scalingMode;
    DisplayMode.screenAreaWidth = c.areaW;
    DisplayMode.screenAreaHeight = c.areaH;
    EngineRun.SmoothScaling = c.smooth;
    ASSERT_EQ(PresentedSizeSet(c.presentedW, c.presentedH), 0);
    m->accRect[0] = m->accRect[1] = 0;
    m->accRect[2] = c.dirtyW - 1;
    m->accRect[3] = c.dirtyH - 1;
    m->changed = 1;
    WindowPresent(w);
    const PlatformTestFrame& f = PlatformTestLastFrame();
    EXPECT_EQ(f.dst.left, c.dst.left);
    EXPECT_EQ(f.dst.top, c.dst.top);
    EXPECT_EQ(f.dst.right, c.dst.right);
    EXPECT_EQ(f.dst.bottom, c.dst.bottom);
    EXPECT_EQ(EngineRun.LetterboxX, c.fullscreen || c.maximised ? c.dst.left : 0);
    std::vector<uint8_t> expected = rootPixels;
    if (c.what != kRoot) {
      expected.assign(size_t(c.presentedW) * c.presentedH * 4, 0);
      if (c.what == kNearest)
        ImageStretchNearest(expected.data(), rootPixels.data(), 0, 0, 639, 479, 640, 480,
                            c.presentedW, c.presentedH);
      else
        ImageStretchSmooth(expected.data(), m->pixels, 0, 0, 63900, 47900, 640, 480,
                           c.presentedW * 100, c.presentedH * 100);
    }
    EXPECT_EQ(f.width, c.what == kRoot ? 640 : c.presentedW);
    EXPECT_TRUE(f.pixels == expected);
  }
}

TEST_F(Present, SubWindowShowsItsRootAtItsPlace) {
  GameWindow* sub = EngineRun.GameWindowTable[1];
  PlatformWindowDesc d;
  d.width = 200;
  d.height = 100;
  sub->hwnd = PlatformWindowCreate(&d);
  sub->shown = 1;
  LayerImage* r = LayerImageCreate("W1", 50, 40, 1);
  ASSERT_NE(r, nullptr);
  r->x = 5;
  r->y = 7;
  sub->rootLayer = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, "W1", kObjectFindFolder);
  FrameUpdate();
  const PlatformTestFrame& f = PlatformTestLastFrame();
  EXPECT_EQ(f.windowId, sub->hwnd.load()->id);
  EXPECT_EQ(f.width, 50);
  EXPECT_EQ(f.dst.left, 5);
  EXPECT_EQ(f.dst.top, 7);
  EXPECT_EQ(f.dst.right, 55);
  EXPECT_EQ(f.dst.bottom, 47);
  // Freeing the root drops the window's pointer to it.
  LayerNodeFree(static_cast<ObjectNode*>(sub->rootLayer));
  EXPECT_EQ(sub->rootLayer, nullptr);
  sub->hwnd = nullptr;
}

}  // namespace
