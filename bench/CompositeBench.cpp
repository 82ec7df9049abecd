// Composition of game scenes, in milliseconds per frame and as a ratio to the memory-bandwidth
// floor: memcpy of one frame (one thread), measured in the same run.
//
// Scenes, at 1280 x 720 and 1920 x 1080:
//   Scene         an opaque background, two alpha sprites, a translucent message panel and 200
//                 glyph-sized alpha layers on it; the whole frame recomposed;
//   MultiplyRule  the same with a full-frame Multiply layer and a full-frame rule transition;
//   Glyphs        the Scene with only the 200 small layers changed each frame.
// Counters: ms (per frame), x_floor (this time / the memcpy floor; target for Scene at 1080p on
// 4 workers: <= 3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/PixelOps.h"
#include "core/Workers.h"
#include "display/Display.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "core/ObjectTree.h"
#include "graphics/PixelBuffer.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

enum SceneKind { kScene, kMultiplyRule, kGlyphs };

struct Built {
  ObjectNode* top = nullptr;
  std::vector<ObjectNode*> glyphs;
};

uint32_t gSeed = 0x9E3779B9u;
uint8_t Rnd() { return uint8_t((gSeed = gSeed * 1664525u + 1013904223u) >> 24); }

LayerImage* Leaf(const std::string& path, int64_t key, int64_t x, int64_t y, int64_t w, int64_t h,
                 uint8_t alpha) {
  ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, path.c_str(), false, key);
  LayerImage* m = LayerImageAttach(n);
  m->x = x;
  m->y = y;
  m->width = uint32_t(w);
  m->height = uint32_t(h);
  m->hasAlpha = alpha;
  m->pixels = PixelBufferAlloc(w, h);
  for (int64_t i = 0; i < w * h * 4; ++i) m->pixels[i] = Rnd();
  if (!alpha)
    for (int64_t i = 0; i < w * h; ++i) m->pixels[i * 4 + 3] = 0xFF;
  return m;
}

Built BuildScene(SceneKind kind, int64_t w, int64_t h) {
  Built b;
  b.top = LayerTreeCreate(w, h);
  Leaf("W0/bg", 0, 0, 0, w, h, 0);
  Leaf("W0/spriteA", 1, w / 8, h / 6, h / 2, h * 2 / 3, 1);
  Leaf("W0/spriteB", 2, w / 2, h / 8, h / 2, h * 2 / 3, 1);
  const int64_t panelY = h * 3 / 4;
  Leaf("W0/panel", 3, 0, panelY, w, h / 4, 0)->opacity = 192;
  for (int i = 0; i < 200; ++i) {
    const std::string p = "W0/g" + std::to_string(i);
    Leaf(p, 4, 40 + (i % 50) * (w - 80) / 50, panelY + 16 + (i / 50) * 36, 24, 28, 1);
    b.glyphs.push_back(ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, p, kObjectFindLeaf));
  }
  if (kind == kMultiplyRule) {
    Leaf("W0/mul", 5, 0, 0, w, h, 0)->blendMode = kBlendMultiply;
    Leaf("W0/mask", 6, 0, 0, w, h, 0)->shown = 0;
    LayerImage* r = Leaf("W0/rule", 7, 0, 0, w, h, 0);
    r->ruleMaskPath = "mask";
    r->ruleProgress = 128;
    r->ruleSoftness = 64;
  }
  return b;
}

double FloorSeconds(int64_t w, int64_t h) {
  std::vector<uint8_t> a(size_t(w * h * 4), 1), b(a.size());
  std::vector<double> t;
  for (int i = 0; i < 15; ++i) {
    const auto t0 = Clock::now();
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    t.push_back(Since(t0));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void Compose(benchmark::State& state, SceneKind kind, int64_t w, int64_t h, int workers) {
  PixelWorkersStop();
  PixelWorkersStart(workers);
  Built b = BuildScene(kind, w, h);
  const double floor = FloorSeconds(w, h);
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  CompositeLayerTree(b.top, 0, 0);
  LayerTreeResetDirty(root);
  const auto t0 = Clock::now();
  for (auto _ : state) {
    if (kind == kGlyphs) {
      for (ObjectNode* g : b.glyphs) LayerMarkDirty(g);
    } else {
      LayerMarkDirty(b.top);
    }
    CompositeLayerTree(b.top, 0, 0);
    LayerTreeResetDirty(root);
    benchmark::ClobberMemory();
  }
  const double perFrame = Since(t0) / double(state.iterations());
  state.counters["ms"] = perFrame * 1e3;
  state.counters["x_floor"] = perFrame / floor;
  state.counters["floor_ms"] = floor * 1e3;
  ObjectTreesReset();
}

}  // namespace

int main(int argc, char** argv) {
  PixelOpsInit(true, true);
  BlendTablesInit();
  struct Size {
    const char* name;
    int64_t w, h;
  };
  const Size sizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}};
  const std::pair<SceneKind, const char*> kinds[] = {
      {kScene, "Scene"}, {kMultiplyRule, "MultiplyRule"}, {kGlyphs, "Glyphs"}};
  for (const auto& [kind, kindName] : kinds)
    for (const Size& s : sizes)
      for (int workers : {1, 2, 4, 8}) {
        const std::string name = std::string("Composite/") + kindName + "/" + s.name +
                                 "/workers:" + std::to_string(workers);
        benchmark::RegisterBenchmark(name.c_str(), Compose, kind, s.w, s.h, workers)
            ->UseRealTime()
            ->MinTime(0.2);
      }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PixelWorkersStop();
  return 0;
}
