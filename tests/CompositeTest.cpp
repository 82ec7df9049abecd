// Composition of the graphics tree: hand-checked pixels of the four job kinds, the covering
// child, the mask errors, and a long differential run in which every frame's incremental result
// must equal a recomposition of every canvas from scratch, with the same bytes for 1, 4 and 7
// workers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "base/Hash.h"
#include "graphics/PixelOps.h"
#include "engine/Window.h"
#include "core/Workers.h"
#include "display/Display.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "core/ObjectTree.h"
#include "graphics/PixelBuffer.h"
#include "tests/support/TestSupport.h"

namespace {

uint32_t Px(const LayerImage* m, int64_t x, int64_t y) {
  uint32_t v;
  std::memcpy(&v, m->pixels + (y * m->width + x) * 4, 4);
  return v;
}

class Composite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PixelOpsInit(true, true);
    BlendTablesInit();
  }
  void SetUp() override { TestEngineReset(); }
  void TearDown() override {
    // The engine's reset leaves the pixel worker pool alone; the one these tests start goes.
    PixelWorkersStop();
    TestEngineReset();
  }
  void Tree(int64_t w, int64_t h) {
    w0 = LayerTreeCreate(w, h);
    ASSERT_NE(w0, nullptr);
    root = ObjectTrees[kObjectTreeGraphics].root;
  }
  // A leaf filled with one pixel value.
  ObjectNode* Leaf(const char* path, int64_t key, int64_t x, int64_t y, uint32_t w, uint32_t h,
                   uint32_t fill, uint8_t hasAlpha = 0) {
    ObjectNode* n = ObjectNodeCreate(root, path, false, key);
    LayerImage* m = LayerImageAttach(n);
    m->x = x;
    m->y = y;
    m->width = w;
    m->height = h;
    m->hasAlpha = hasAlpha;
    m->pixels = PixelBufferAlloc(w, h);
    for (uint32_t i = 0; i < w * h; ++i) std::memcpy(m->pixels + i * 4, &fill, 4);
    LayerDirtyRectPropagate(n);
    return n;
  }
  ObjectNode* Folder(const char* path, int64_t key, int64_t x, int64_t y, int64_t w, int64_t h) {
    LayerImage* m = LayerImageCreate(path, w, h, key);
    EXPECT_NE(m, nullptr);
    ObjectNode* n = ObjectNodeFind(root, path, kObjectFindFolder);
    m->x = x;
    m->y = y;
    LayerDirtyRectPropagate(n);
    return n;
  }
  int Compose() {
    LayerTreeCommit(root->firstChild);
    return CompositeLayerTree(w0, 0, 0);
  }
  ObjectNode* root = nullptr;
  ObjectNode* w0 = nullptr;
};

TEST_F(Composite, JobKindsBlendAsTheirKernelsSay) {
  Tree(8, 4);
  Leaf("W0/bg", 0, 0, 0, 8, 4, 0xFF000000);                       // opaque black
  LayerOf(Leaf("W0/half", 1, 0, 0, 2, 1, 0xFFFFFFFF))->opacity = 128;  // plain at 50 %
  Leaf("W0/clear", 2, 2, 0, 1, 1, 0x00FFFFFF, 1);                 // alpha 0: nothing shows
  // Hard-edged rule at progress 128: mask grey 200 is past the edge, grey 100 is not.
  ObjectNode* mask = Leaf("W0/mask", 3, 0, 0, 2, 1, 0xFF0000C8);
  LayerOf(mask)->shown = 0;
  std::memcpy(LayerOf(mask)->pixels + 4, "\x64\x00\x00\xFF", 4);
  LayerImage* r = LayerOf(Leaf("W0/rule", 4, 4, 1, 2, 1, 0xFF00FF00));
  r->ruleMaskPath = "mask";
  r->ruleProgress = 128;
  r->ruleSoftness = 256;
  LayerImage* ra = LayerOf(Leaf("W0/ruleAlpha", 5, 4, 2, 2, 1, 0xFF0000FF, 1));
  ra->ruleMaskPath = "mask";
  ra->ruleProgress = 128;
  ra->ruleSoftness = 256;
  ASSERT_EQ(Compose(), 0);
  const LayerImage* m = LayerOf(w0);
  EXPECT_EQ(Px(m, 0, 0) & 0xFFFFFF, 0x7F7F7Fu);
  EXPECT_EQ(Px(m, 2, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(Px(m, 4, 1), 0xFF00FF00u);
  EXPECT_EQ(Px(m, 5, 1), 0xFF000000u);
  EXPECT_EQ(Px(m, 4, 2) & 0xFFFFFF, 0x0000FEu);  // weight t * a = 256 * 255 in 1/65536
  EXPECT_EQ(Px(m, 5, 2) & 0xFFFFFF, 0u);
  EXPECT_EQ(m->hasAlpha, 1);
  // The accumulated rectangle took the whole canvas.
  EXPECT_EQ(m->accRect[2], 7);
  EXPECT_EQ(m->accRect[3], 3);

  // A mask of another size stops the walk with a fatal 100310.
  LayerImage* mm = LayerOf(mask);
  mm->width = 1;
  LayerMarkDirty(w0);
  EXPECT_EQ(Compose(), -1);
  EXPECT_EQ(ErrorLastReport().code, 100310u);
  EXPECT_EQ(ErrorLastReport().fatal, 1);
  // A mask path that names nothing draws the child without a mask; one without pixels likewise.
  EngineRun.QuitRequested = 0;
  r->ruleMaskPath = "nothing";
  ra->ruleMaskPath = "nothing";
  LayerMarkDirty(w0);
  ASSERT_EQ(Compose(), 0);
  EXPECT_EQ(Px(m, 5, 1), 0xFF00FF00u);
  std::free(mm->pixels);
  mm->pixels = nullptr;
  r->ruleMaskPath = "mask";
  LayerMarkDirty(w0);
  ASSERT_EQ(Compose(), 0);
  EXPECT_EQ(Px(m, 5, 1), 0xFF00FF00u);
}

TEST_F(Composite, CoverSkipsClearingButFoldersBelowItStayCurrent) {
  Tree(16, 16);
  ObjectNode* f = Folder("W0/f", 0, 0, 0, 16, 16);
  ObjectNode* inner = Leaf("W0/f/a", 0, 0, 0, 4, 4, 0xFF112233);
  ObjectNode* cover = Leaf("W0/cover", 1, 0, 0, 16, 16, 0xFF445566);
  ASSERT_EQ(Compose(), 0);
  EXPECT_EQ(Px(LayerOf(w0), 0, 0), 0xFF445566u);
  LayerTreeResetDirty(root);
  // An edit inside the covered folder: its canvas is composed although nothing of it shows.
  uint32_t v = 0xFF778899;
  std::memcpy(LayerOf(inner)->pixels, &v, 4);
  LayerMarkDirty(inner);
  ASSERT_EQ(Compose(), 0);
  EXPECT_EQ(Px(LayerOf(f), 0, 0), 0xFF778899u);
  LayerTreeResetDirty(root);
  // The cover goes: the folder shows its current canvas.
  LayerPropSet(cover, kLsShown, kOpSet, 0);
  ASSERT_EQ(Compose(), 0);
  EXPECT_EQ(Px(LayerOf(w0), 0, 0), 0xFF778899u);
  EXPECT_EQ(Px(LayerOf(w0), 8, 8), 0u);  // cleared where nothing is
  LayerTreeResetDirty(root);
  // A cover without pixels is no cover: the canvas is cleared and drawn.
  LayerImage* c = LayerOf(cover);
  c->shown = 1;
  std::free(c->pixels);
  c->pixels = nullptr;
  std::memset(LayerOf(w0)->pixels, 0xEE, 16 * 16 * 4);
  LayerMarkDirty(w0);
  ASSERT_EQ(Compose(), 0);
  EXPECT_EQ(Px(LayerOf(w0), 8, 8), 0u);
  // An object drawn elsewhere (kind 1) that covers still spares the clearing and is not drawn.
  c->pixels = PixelBufferAlloc(16, 16);
  c->kind = 1;
  std::memset(LayerOf(w0)->pixels, 0xEE, 16 * 16 * 4);
  LayerMarkDirty(w0);
  ASSERT_EQ(Compose(), 0);
  EXPECT_EQ(Px(LayerOf(w0), 8, 8), 0xEEEEEEEEu);
}

TEST_F(Composite, HostileGeometryIsHarmless) {
  Tree(16, 16);
  ObjectNode* n = Leaf("W0/a", 0, 0, 0, 8, 8, 0xFF00FF00);
  LayerImage* a = LayerOf(n);
  LayerImage* m = LayerOf(w0);
  const int64_t edges[] = {INT64_MIN, INT64_MIN + 1, -9, -1, 0, 15, 16, INT64_MAX - 1, INT64_MAX};
  for (int64_t x : edges)
    for (int64_t y : edges) {
      a->x = x;
      a->y = y;
      m->frameRectValid = 1;
      m->frameRect[0] = y;  // any corners, in any order
      m->frameRect[1] = x;
      m->frameRect[2] = x;
      m->frameRect[3] = INT64_MAX;
      ASSERT_EQ(CompositeLayerTree(w0, 0, 0), 0);
    }
  a->x = a->y = 4;
  LayerMarkDirty(w0);
  ASSERT_EQ(CompositeLayerTree(w0, 0, 0), 0);
  EXPECT_EQ(Px(m, 4, 4), 0xFF00FF00u);
  EXPECT_EQ(Px(m, 3, 4), 0u);
}

// --- the differential run ------------------------------------------------------------------------
//
// Two copies of one scene: "W0" is composed frame by frame as the engine does, "W1" receives the
// same changes but every one of its canvases is filled with garbage and recomposed wholly each
// frame. Any dirty rectangle that is too small, any canvas left stale and any cover that hides
// what it should not makes the two differ.

struct Scene {
  ObjectNode* top = nullptr;
  std::vector<ObjectNode*> folders, all;  // all: what the changes may touch
};

void RecomposeFromScratch(const Scene& s) {
  for (ObjectNode* n : s.folders) {
    LayerImage* m = LayerOf(n);
    std::memset(m->pixels, 0xCD, size_t{m->width} * m->height * 4);
    m->frameRectValid = 1;
    m->dirtyRectCount = 0;
    m->frameRect[0] = m->frameRect[1] = 0;
    m->frameRect[2] = int64_t{m->width} - 1;
    m->frameRect[3] = int64_t{m->height} - 1;
  }
  ASSERT_EQ(CompositeLayerTree(s.top, 0, 0), 0);
}

class CompositeRun : public Composite {
 protected:
  // Scene scale: large enough that the bigger objects are split into bands across the workers
  // and the small ones are blended on the calling thread.
  static constexpr int kS = 3;
  // The scene below top ("W0" or "W1"); the pixels come from a generator seeded alike for both.
  void Build(const std::string& top, Scene* s) {
    std::mt19937 px(99);
    auto path = [&](const char* p) { return top + p; };
    auto leaf = [&](const char* p, int64_t k, int64_t x, int64_t y, uint32_t w, uint32_t h,
                    uint8_t alpha) {
      ObjectNode* n = Leaf(path(p).c_str(), k, x * kS, y * kS, w * kS, h * kS, 0, alpha);
      LayerImage* m = LayerOf(n);
      for (uint32_t i = 0; i < m->width * m->height * 4; ++i) m->pixels[i] = static_cast<uint8_t>(px());
      s->all.push_back(n);
      return m;
    };
    auto folder = [&](const char* p, int64_t k, int64_t x, int64_t y, int64_t w, int64_t h) {
      ObjectNode* n = Folder(path(p).c_str(), k, x * kS, y * kS, w * kS, h * kS);
      s->folders.push_back(n);
      s->all.push_back(n);
    };
    s->top = ObjectNodeFind(root, top, kObjectFindFolder);
    s->folders.push_back(s->top);
    leaf("/bg", 0, 0, 0, 160, 120, 0);
    folder("/f1", 1, 10, 10, 90, 70);
    leaf("/f1/a", 0, 5, 5, 30, 30, 1);
    leaf("/f1/mul", 1, 20, 10, 40, 40, 0)->blendMode = kBlendMultiply;
    folder("/f1/f2", 2, 30, 20, 50, 40);
    leaf("/f1/f2/s", 0, -5, -5, 30, 30, 1);
    leaf("/f1/f2/scr", 1, 15, 10, 30, 25, 0)->blendMode = kBlendScreen;
    leaf("/f1/f2/dif", 2, 0, 0, 12, 12, 1)->blendMode = kBlendDifference;
    leaf("/cover", 2, 5, 5, 100, 80, 0)->shown = 0;
    leaf("/spriteA", 3, 40, 30, 32, 32, 1);
    leaf("/spriteB", 4, 90, 50, 24, 24, 1)->blendMode = kBlendOverlay;
    leaf("/panel", 5, 0, 90, 160, 30, 0)->opacity = 128;
    LayerImage* r = leaf("/rule", 7, 60, 20, 70, 70, 0);
    r->ruleMaskPath = ":/W0/m40";
    r->ruleProgress = 100;
    r->ruleSoftness = 64;
    LayerImage* ra = leaf("/ruleAlpha", 8, 100, 60, 70, 70, 1);
    ra->ruleMaskPath = ":/W0/m40";
    ra->ruleProgress = 180;
    ra->ruleSoftness = 256;
  }

  // One random change, made to node i of both scenes the way the graphics commands make it.
  void Mutate(Scene* scenes) {
    uint32_t r[8];
    for (uint32_t& v : r) v = rng();
    const size_t index = r[0] % scenes[0].all.size();
    const uint32_t what = r[1] % 10;
    const int64_t hostileModes[] = {-1, 19, 100};
    const int16_t hostileOpacities[] = {-1, 600};
    for (int k = 0; k < 2; ++k) {
      Scene& s = scenes[k];
      ObjectNode* n = s.all[index];
      LayerImage* m = LayerOf(n);
      auto propagate = [&] { LayerDirtyRectPropagate(n); };
      switch (what) {
        case 0:
          if (LayerPropSet(n, kLsX, kOpAdd, int64_t(r[2] % 41) - 20) == 1) propagate();
          if (LayerPropSet(n, kLsY, kOpAdd, int64_t(r[3] % 41) - 20) == 1) propagate();
          break;
        case 1: LayerPropSet(n, kLsShown, kOpSet, m->shown ? 0 : 1); break;
        case 2: LayerPropSet(n, kLsOpacity, kOpSet, int64_t(r[2] % 257)); break;
        case 3:
          // Blend modes and opacities as a script may store them, in and out of range.
          m->blendMode = static_cast<int8_t>(r[2] % 4 == 0 ? hostileModes[r[3] % 3] : r[3] % 19);
          if (r[4] % 4 == 0) {
            m->pendingOpacity = hostileOpacities[r[5] % 2];
            m->pendingOpacitySet = 1;
          }
          propagate();
          break;
        case 4:
          if (LayerPropSet(n, kLsRuleProgress, kOpSet, int64_t(r[2] % 300)) == 1) propagate();
          if (r[3] % 2 && LayerPropSet(n, kLsRuleSoftness, kOpSet, int64_t(r[4] % 300)) == 1)
            propagate();
          break;
        case 5:
          if (NodeReorder(n, int64_t(r[2] % 10))) propagate();
          break;
        case 6:
        case 7:
          // A pixel edit, often inside a folder that something covers.
          if (n->kind == 0 && m->width > 0) {
            const size_t bytes = size_t{m->width} * m->height * 4;
            const size_t at = r[2] % bytes, len = std::min<size_t>(bytes - at, 4 * (r[3] % 64));
            for (size_t i = 0; i < len; ++i) m->pixels[at + i] = static_cast<uint8_t>(r[4] + i * 77);
            LayerMarkDirty(n);
          }
          break;
        case 8:
          // A width of 0 for a while, then the real one back (masked objects keep their size).
          if (n->kind != 0 || !m->ruleMaskPath.empty()) break;
          propagate();
          std::swap(m->width, savedWidth[n]);
          propagate();
          break;
        case 9: {
          const char* names[] = {"/cover", "/spriteA", "/panel"};
          ObjectNode* c = ObjectNodeFind(root, s.top->name + std::string(names[r[2] % 3]),
                                         kObjectFindLeaf);
          LayerPropSet(c, kLsShown, kOpSet, LayerOf(c)->shown ? 0 : 1);
          if (n->kind == 0) {
            m->hasAlpha = m->hasAlpha ? 0 : 1;
            propagate();
          }
          break;
        }
      }
    }
  }

  // Runs the frames; returns the hash of the composed root after each.
  std::vector<uint32_t> Run(int workers, int frames) {
    PixelWorkersStop();
    EXPECT_EQ(PixelWorkersStart(workers), workers);
    rng.seed(1234);
    savedWidth.clear();
    Tree(160 * kS, 120 * kS);
    Folder("W1", 1, 0, 0, 160 * kS, 120 * kS);
    LayerImage* mask = LayerOf(Leaf("W0/m40", 6, 0, 0, 70 * kS, 70 * kS, 0));
    mask->shown = 0;
    for (uint32_t i = 0; i < mask->width * mask->height * 4; ++i) mask->pixels[i] = static_cast<uint8_t>(i * 13);
    Scene scenes[2];
    Build("W0", &scenes[0]);
    Build("W1", &scenes[1]);
    std::vector<uint32_t> hashes;
    const LayerImage* a = LayerOf(scenes[0].top);
    const LayerImage* b = LayerOf(scenes[1].top);
    const size_t bytes = size_t{a->width} * a->height * 4;
    for (int frame = 0; frame < frames; ++frame) {
      for (uint32_t k = 1 + rng() % 2; k > 0; --k) Mutate(scenes);
      LayerTreeCommit(root->firstChild);
      EXPECT_EQ(CompositeLayerTree(scenes[0].top, 0, 0), 0);
      RecomposeFromScratch(scenes[1]);
      if (std::memcmp(a->pixels, b->pixels, bytes) != 0) {
        ADD_FAILURE() << "frame " << frame << " with " << workers << " workers";
        break;
      }
      hashes.push_back(MurmurHash2(a->pixels, bytes));
      LayerTreeResetDirty(root);
    }
    TestEngineReset();
    return hashes;
  }

  std::mt19937 rng;
  std::unordered_map<ObjectNode*, uint32_t> savedWidth;
};

TEST_F(CompositeRun, IncrementalFramesEqualRecompositionForAnyWorkerCount) {
  const std::vector<uint32_t> one = Run(1, 300);
  ASSERT_EQ(one.size(), 300u);
  for (int workers : {4, 7}) EXPECT_EQ(Run(workers, 300), one) << workers << " workers";
}

}  // namespace
