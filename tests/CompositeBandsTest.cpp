// Composition in row bands of the whole child list and over a set of dirty rectangles, against a
// plain reference: every canvas cleared and its children blended one at a time on this thread,
// each over its whole copy rectangle. Many random scenes (hundreds of sprites of every size,
// blend mode, opacity, alpha, rule transitions through masks, a nested folder, sprites beyond
// the edges) on 1, 2, 4 and 8 workers, composed whole and then frame after frame with scattered
// changes; plus the dirty set's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ObjectTree.h"
#include "core/Workers.h"
#include "display/Display.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"
#include "tests/support/TestSupport.h"

namespace {

class CompositeBands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PixelOpsInit(true, true);
    BlendTablesInit();
  }
  void SetUp() override { TestEngineReset(); }
  void TearDown() override {
    PixelWorkersStop();
    TestEngineReset();
  }
};

std::string Name(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// The reference: node's canvas cleared and every child blended one at a time, whole.
void ReferenceCompose(ObjectNode* node, bool nested) {
  LayerImage* m = LayerOf(node);
  m->hasAlpha = nested ? 0 : 1;
  std::memset(m->pixels, 0, size_t{m->width} * m->height * 4);
  const int64_t whole[4] = {0, 0, int64_t{m->width} - 1, int64_t{m->height} - 1};
  for (ObjectNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind == 1) ReferenceCompose(c, true);
    LayerImage* ci = LayerOf(c);
    if (ci == nullptr || ci->shown == 0 || LayerDrawOpacity(ci) == 0 || ci->kind != 0) continue;
    if (!ci->ruleMaskPath.empty() && ci->ruleProgress == 0) continue;
    if (ci->pixels == nullptr) continue;
    CompositeCopyRect cr;
    ClipChildRect(m, ci, whole, &cr);
    if (cr.width <= 0 || cr.height <= 0) continue;
    const LayerImage* mask = nullptr;
    if (LayerRuleInProgress(ci)) {
      const int found = LayerRuleMaskFind(ci, false, &mask);
      ASSERT_EQ(found, 1);
    }
    WorkerJob job{};
    job.type = ci->hasAlpha == 1 ? (mask ? kCompositeBandRuleAlpha : kCompositeBandAlpha)
                                 : (mask ? kCompositeBandRule : kCompositeBandPlain);
    if (mask) {
      CompositeRuleTableBuild(ci->ruleProgress, ci->ruleSoftness, ci->opacity);
      job.maskPixels = mask->pixels;
      job.maskRowPixels = int32_t(mask->width);
    }
    job.width = int32_t(cr.width);
    job.srcX = int32_t(cr.srcX);
    job.srcRowBase = int32_t(cr.srcY);
    job.dstX = int32_t(cr.dstX);
    job.dstRowBase = int32_t(cr.dstY);
    job.dstRowPixels = int32_t(m->width);
    job.dstPixels = m->pixels;
    job.srcRowPixels = int32_t(ci->width);
    job.srcPixels = ci->pixels;
    job.opacity = ci->opacity;
    job.ruleProgress = ci->ruleProgress;
    job.ruleSoftness = ci->ruleSoftness;
    job.blendMode = ci->blendMode;
    job.bandCount = 1;
    job.rowEnd = int32_t(cr.height);
    WorkerJobRun(&job);
  }
}

struct RandomScene {
  ObjectNode* top = nullptr;
  std::vector<ObjectNode*> sprites;  // what the frames change
  int64_t w = 0, h = 0;
};

LayerImage* Sprite(std::mt19937& rng, const std::string& path, int64_t key, int64_t x, int64_t y,
                   uint32_t w, uint32_t h) {
  ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, path.c_str(), false, key);
  LayerImage* m = LayerImageAttach(n);
  m->x = x;
  m->y = y;
  m->width = w;
  m->height = h;
  m->pixels = PixelBufferAlloc(w, h);
  for (uint32_t i = 0; i < w * h * 4; ++i) m->pixels[i] = uint8_t(rng());
  LayerDirtyRectPropagate(n);
  return m;
}

// plain: no nested folder and no rule masks (the walk then never looks for covers beforehand);
// some opaque sprites big enough to cover a scattered change's rectangle.
RandomScene BuildRandomScene(uint32_t seed, bool plain) {
  std::mt19937 rng(seed);
  RandomScene s;
  s.w = 200 + rng() % 440;
  s.h = 150 + rng() % 330;
  s.top = LayerTreeCreate(s.w, s.h);
  auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  LayerImage* bg = Sprite(rng, "W0/bg", 0, 0, 0, uint32_t(s.w), uint32_t(s.h));
  bg->shown = rng() % 4 != 0;  // sometimes no cover: the canvas is cleared
  // A nested folder with sprites of its own.
  if (!plain) {
    LayerImage* f = LayerImageCreate("W0/f", s.w / 2, s.h / 2, 50);
    f->x = pick(-40, int(s.w / 2));
    f->y = pick(-40, int(s.h / 2));
    LayerDirtyRectPropagate(
        ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, "W0/f", kObjectFindFolder));
  }
  const int count = pick(150, 700);
  for (int i = 0; i < count; ++i) {
    const bool inFolder = !plain && i % 7 == 0;
    const std::string path = (inFolder ? Name("W0/f/s", i) : Name("W0/s", i));
    const uint32_t w = uint32_t(pick(4, i % 50 == 0 ? 300 : 90));
    const uint32_t h = uint32_t(pick(4, i % 50 == 0 ? 200 : 90));
    LayerImage* m = Sprite(rng, path, pick(0, 100), pick(-60, int(s.w)), pick(-60, int(s.h)), w, h);
    m->hasAlpha = rng() % 3 != 0;
    m->blendMode = int8_t(rng() % 4 == 0 ? rng() % 19 : 0);
    m->opacity = int16_t(rng() % 3 == 0 ? rng() % 257 : 256);
    if (plain && i % 30 == 5) {
      // Opaque, plain and big: it hides what lies below it wherever it covers a rectangle.
      m->hasAlpha = 0;
      m->blendMode = 0;
      m->opacity = 256;
    }
    if (!plain && i % 40 == 3) {
      // A rule transition through a hidden mask of the sprite's size.
      LayerImage* mask = Sprite(rng, Name("W0/m", i), 200, 0, 0, w, h);
      mask->shown = 0;
      m->ruleMaskPath = ":/" + Name("W0/m", i);
      m->ruleProgress = pick(1, 255);
      m->ruleSoftness = pick(0, 256);
    }
    s.sprites.push_back(
        ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, path, kObjectFindLeaf));
  }
  return s;
}

TEST_F(CompositeBands, RandomScenesGiveTheOneAtATimeBytesOnAnyWorkerCount) {
  for (uint32_t seed = 1; seed <= 15; ++seed) {
    for (int workers : {1, 2, 4, 8}) {
      const bool plain = seed > 10;
      PixelWorkersStop();
      ASSERT_EQ(PixelWorkersStart(workers), workers);
      RandomScene s = BuildRandomScene(seed, plain);
      ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
      LayerImage* top = LayerOf(s.top);
      const size_t bytes = size_t(s.w * s.h * 4);
      std::vector<uint8_t> engine(bytes);
      std::mt19937 rng(seed * 77);
      for (int frame = 0; frame < 12; ++frame) {
        if (frame > 0) {
          // Scattered small changes: moves and pixel edits of a few sprites.
          for (int k = 0; k < 1 + int(rng() % 10); ++k) {
            ObjectNode* n = s.sprites[rng() % s.sprites.size()];
            LayerImage* m = LayerOf(n);
            if (rng() % 2) {
              LayerDirtyRectPropagate(n);  // where it was
              m->x += int64_t(rng() % 41) - 20;
              m->y += int64_t(rng() % 41) - 20;
              LayerDirtyRectPropagate(n);
            } else {
              for (uint32_t i = 0; i < 64 && i < m->width * m->height * 4; ++i)
                m->pixels[i] = uint8_t(rng());
              LayerMarkDirty(n);
            }
          }
        }
        LayerTreeCommit(root->firstChild);
        ASSERT_EQ(CompositeLayerTree(s.top, 0, 0), 0);
        std::memcpy(engine.data(), top->pixels, bytes);
        ReferenceCompose(s.top, false);
        ASSERT_EQ(std::memcmp(engine.data(), top->pixels, bytes), 0)
            << "seed " << seed << (plain ? " plain" : "") << ", " << workers
            << " workers, frame " << frame;
        LayerTreeResetDirty(root);
      }
      ObjectTreesReset();
    }
  }
}

TEST_F(CompositeBands, DirtySetKeepsDisjointRectanglesAndMergesTheRest) {
  LayerTreeCreate(1000, 1000);
  ObjectNode* w0 = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, "W0", kObjectFindFolder);
  LayerImage* m = LayerOf(w0);
  LayerTreeResetDirty(ObjectTrees[kObjectTreeGraphics].root);
  std::mt19937 rng(5);
  auto leaf = [&](int i, int64_t x, int64_t y, uint32_t size) {
    LayerImage* c = Sprite(rng, Name("W0/d", i), i, x, y, size, size);
    (void)c;
  };
  // Ten scattered squares: ten rectangles whose bounds are frameRect.
  for (int i = 0; i < 10; ++i) leaf(i, i * 97, (i * 131) % 900, 20);
  EXPECT_EQ(m->dirtyRectCount, 10);
  EXPECT_TRUE(std::equal(m->frameRect, m->frameRect + 4, m->dirtyRectBox));
  // A mark overlapping one of them is joined with it; one overlapping two joins all three.
  leaf(10, 10, 5, 30);  // d0 at (0, 0)
  EXPECT_EQ(m->dirtyRectCount, 10);
  leaf(11, 100, 140, 170);  // d1 at (97, 131) and d2 at (194, 262)
  EXPECT_EQ(m->dirtyRectCount, 9);
  // Past sixteen the set stays within sixteen, disjoint, inside frameRect, covering every mark.
  std::vector<std::array<int64_t, 4>> marks;
  for (int i = 12; i < 60; ++i) {
    const int64_t x = int64_t(rng() % 980), y = int64_t(rng() % 980);
    leaf(i, x, y, 8);
    marks.push_back({x, y, x + 7, y + 7});
  }
  ASSERT_GE(m->dirtyRectCount, 1);
  ASSERT_LE(m->dirtyRectCount, kLayerDirtyRects);
  for (int a = 0; a < m->dirtyRectCount; ++a) {
    const int32_t* r = m->dirtyRects[a];
    EXPECT_GE(r[0], m->frameRect[0]);
    EXPECT_LE(r[2], m->frameRect[2]);
    for (int b = a + 1; b < m->dirtyRectCount; ++b) {
      const int32_t* q = m->dirtyRects[b];
      EXPECT_FALSE(r[0] <= q[2] && q[0] <= r[2] && r[1] <= q[3] && q[1] <= r[3]);
    }
  }
  for (const auto& k : marks) {
    bool covered = false;
    for (int a = 0; a < m->dirtyRectCount && !covered; ++a) {
      const int32_t* r = m->dirtyRects[a];
      covered = r[0] <= k[0] && r[1] <= k[1] && r[2] >= k[2] && r[3] >= k[3];
    }
    EXPECT_TRUE(covered);
  }
  // A frameRect written directly leaves the set behind: it is not used and not kept.
  m->frameRect[2] = 999;
  leaf(60, 500, 500, 8);
  EXPECT_EQ(m->dirtyRectCount, 0);
  // The reset starts a new set with the next mark.
  LayerTreeResetDirty(ObjectTrees[kObjectTreeGraphics].root);
  leaf(61, 5, 5, 8);
  EXPECT_EQ(m->dirtyRectCount, 1);
  // Marks in two opposite corners: the set's bounds span the canvas, the set two squares.
  // Every other writer of frameRect gives the set up, even when it writes the same bounds: the
  // resets and a block read.
  leaf(62, 992, 992, 8);
  ASSERT_EQ(m->dirtyRectCount, 2);
  EXPECT_EQ(m->frameRect[2], 999);
  uint8_t block[kLayerBlockSize];
  LayerImageBlockWrite(m, block);
  LayerImageBlockRead(m, block);
  EXPECT_EQ(m->dirtyRectCount, 0);
  leaf(63, 100, 100, 8);
  EXPECT_EQ(m->dirtyRectCount, 0);
  LayerTreeResetDirty(ObjectTrees[kObjectTreeGraphics].root);
  EXPECT_EQ(m->dirtyRectCount, 0);
}

}  // namespace
