// Composition of game scenes, in milliseconds per frame, each ratio from a peer timed alternately
// in the same benchmark (every iteration times one composition, then its peer; a ratio is the
// median of the iterations' ratios, so both sides see the same machine load).
//
// Scenes (the whole frame recomposed unless said otherwise):
//   Scene         at 720p and 1080p: an opaque background, two alpha sprites, a translucent
//                 message panel and 200 glyph-sized alpha layers on it;
//   MultiplyRule  the same with a full-frame Multiply layer and a full-frame rule transition;
//   Glyphs        the Scene with only the 200 small layers changed each frame;
//   Sprites       an opaque background and 10, 100, 1,000 or 5,000 64 x 64 alpha sprites at
//                 random places, at 720p, 1080p and 2160p;
//   Scattered     the 1080p Sprites scene of 1,000 with ten 32 x 32 alpha sprites at random
//                 places changed each frame.
// Each on 1, 2, 4 and 8 pixel workers. Counters:
//   ms            composition time per frame (median);
//   x_floor       composition / memcpy of one frame on one thread (the floor of any pass that
//                 writes the frame; Scene at 1080p on 4 workers: <= 3);
//   us_per_sprite Sprites: composition time / sprites;
//   x_one_thread  Sprites: composition / the same composition on the calling thread alone (the
//                 pool stopped, so every band runs in order there: the single-thread figure of
//                 the same code; 4 workers on 5,000 sprites at 1080p: <= 1/3);
//   x_whole       Scattered: composition of the changes / composition of the whole frame of the
//                 same scene (what one bounding dirty rectangle costs at worst; the changes
//                 cover 0.5 % of the frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ObjectTree.h"
#include "core/Workers.h"
#include "display/Display.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}
template <typename F>
double TimeOnce(F f) {
  const auto t0 = Clock::now();
  f();
  return Since(t0);
}
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

enum SceneKind { kScene, kMultiplyRule, kGlyphs, kSprites, kScattered };

struct Built {
  ObjectNode* top = nullptr;
  std::vector<ObjectNode*> changed;  // marked dirty each frame (none: the whole frame)
};

uint32_t gSeed = 0x9E3779B9u;
uint32_t Next() { return gSeed = gSeed * 1664525u + 1013904223u; }
uint8_t Rnd() { return uint8_t(Next() >> 24); }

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

ObjectNode* Find(const std::string& path) {
  return ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, path, kObjectFindLeaf);
}

Built BuildScene(SceneKind kind, int64_t w, int64_t h, int sprites) {
  gSeed = 0x9E3779B9u;
  Built b;
  b.top = LayerTreeCreate(w, h);
  Leaf("W0/bg", 0, 0, 0, w, h, 0);
  if (kind == kSprites || kind == kScattered) {
    for (int i = 0; i < sprites; ++i)
      Leaf("W0/s" + std::to_string(i), 1 + i, int64_t(Next() % uint32_t(w - 64)),
           int64_t(Next() % uint32_t(h - 64)), 64, 64, 1);
    if (kind == kScattered) {
      for (int i = 0; i < 10; ++i) {
        const std::string p = "W0/c" + std::to_string(i);
        Leaf(p, 1 + sprites + i, int64_t(Next() % uint32_t(w - 32)),
             int64_t(Next() % uint32_t(h - 32)), 32, 32, 1);
        b.changed.push_back(Find(p));
      }
    }
    return b;
  }
  Leaf("W0/spriteA", 1, w / 8, h / 6, h / 2, h * 2 / 3, 1);
  Leaf("W0/spriteB", 2, w / 2, h / 8, h / 2, h * 2 / 3, 1);
  const int64_t panelY = h * 3 / 4;
  Leaf("W0/panel", 3, 0, panelY, w, h / 4, 0)->opacity = 192;
  for (int i = 0; i < 200; ++i) {
    const std::string p = "W0/g" + std::to_string(i);
    Leaf(p, 4, 40 + (i % 50) * (w - 80) / 50, panelY + 16 + (i / 50) * 36, 24, 28, 1);
    if (kind == kGlyphs) b.changed.push_back(Find(p));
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

// One frame: the changes marked (or the whole root), composed, the dirty state reset.
void Frame(const Built& b, bool whole) {
  if (whole || b.changed.empty()) {
    LayerMarkDirty(b.top);
  } else {
    for (ObjectNode* g : b.changed) LayerMarkDirty(g);
  }
  CompositeLayerTree(b.top, 0, 0);
  LayerTreeResetDirty(ObjectTrees[kObjectTreeGraphics].root);
  benchmark::ClobberMemory();
}

void Compose(benchmark::State& state, SceneKind kind, int64_t w, int64_t h, int sprites,
             int workers) {
  PixelWorkersStop();
  PixelWorkersStart(workers);
  const Built b = BuildScene(kind, w, h, sprites);
  std::vector<uint8_t> a(size_t(w * h * 4), 1), c(a.size());
  Frame(b, true);
  std::vector<double> times, xFloor, xPeer;
  for (auto _ : state) {
    const double t = TimeOnce([&] { Frame(b, false); });
    state.SetIterationTime(t);
    times.push_back(t);
    const double copy = TimeOnce([&] {
      std::memcpy(c.data(), a.data(), a.size());
      benchmark::DoNotOptimize(c.data());
    });
    xFloor.push_back(t / copy);
    if (kind == kSprites) {
      // The peer: the same frame with the pool stopped (its bands run on this thread).
      PixelWorkersStop();
      xPeer.push_back(t / TimeOnce([&] { Frame(b, false); }));
      PixelWorkersStart(workers);
    } else if (kind == kScattered) {
      xPeer.push_back(t / TimeOnce([&] { Frame(b, true); }));
    }
  }
  state.counters["ms"] = Median(times) * 1e3;
  state.counters["x_floor"] = Median(xFloor);
  if (kind == kSprites) {
    state.counters["us_per_sprite"] = Median(times) * 1e6 / sprites;
    state.counters["x_one_thread"] = Median(xPeer);
  }
  if (kind == kScattered) state.counters["x_whole"] = Median(xPeer);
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
  const Size sizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}, {"2160p", 3840, 2160}};
  const std::pair<SceneKind, const char*> kinds[] = {
      {kScene, "Scene"}, {kMultiplyRule, "MultiplyRule"}, {kGlyphs, "Glyphs"}};
  const int workerCounts[] = {1, 2, 4, 8};
  for (const auto& [kind, kindName] : kinds)
    for (int s = 0; s < 2; ++s)
      for (int workers : workerCounts) {
        const std::string name = std::string("Composite/") + kindName + "/" + sizes[s].name +
                                 "/workers:" + std::to_string(workers);
        benchmark::RegisterBenchmark(name.c_str(), Compose, kind, sizes[s].w, sizes[s].h, 0,
                                     workers)
            ->UseManualTime()
            ->MinTime(0.2);
      }
  for (int sprites : {10, 100, 1000, 5000})
    for (const Size& s : sizes)
      for (int workers : workerCounts) {
        const std::string name = "Composite/Sprites/" + std::to_string(sprites) + "/" + s.name +
                                 "/workers:" + std::to_string(workers);
        benchmark::RegisterBenchmark(name.c_str(), Compose, kSprites, s.w, s.h, sprites, workers)
            ->UseManualTime()
            ->MinTime(0.5);
      }
  for (int workers : workerCounts) {
    const std::string name = "Composite/Scattered/1000/1080p/workers:" + std::to_string(workers);
    benchmark::RegisterBenchmark(name.c_str(), Compose, kScattered, int64_t{1920}, int64_t{1080},
                                 1000, workers)
        ->UseManualTime()
        ->MinTime(0.1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PixelWorkersStop();
  return 0;
}
