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
//                 cover 0.5 % of the frame);
//   x_bandwidth_floor  Sprites: composition / the memory floor on as many threads as workers:
//                 the same threads count reading every byte the frame reads (each sprite's
//                 pixels and the background) and writing the frame once, split evenly, timed
//                 from the moment all of them are running (no wake-up, no blending);
//   floor_ms      Sprites: that floor's own time (how far the memory itself scales).
// SpritesChunks (5,000 sprites at 1080p) times where a chunked dispatch spends its time, from
// the pool's chunk trace, after a pause that lets the workers fall asleep as between a game's
// frames (medians): serial_ms (the frame outside the dispatch), of which walk_ms (the walk,
// listing and bucketing) and mark_reset_ms (marking the root dirty and the dirty reset after the
// frame), dispatch_ms, wake_us_mean / wake_us_max (dispatch to a woken worker's first chunk; the
// calling thread takes chunks at once), chunk_us (mean chunk), x_chunk_max (slowest chunk /
// mean), tail_us (the first thread out of chunks to the end of the last chunk), idle_pct (the
// drawing threads' time not in chunks), chunks, chunk_rows, visits_per_item (chunks that draw a
// part of an item, per item).
//
// Experiments (environment, read at start): VANTIR_CHUNK_ROWS=N draws every list in chunks of N
// rows; VANTIR_CHUNK_DISPATCH=0 makes the calling thread wait instead of taking chunks;
// VANTIR_AB=takesA,rowsA,takesB,rowsB adds rows Composite/SpritesAB/workers:N that time the
// 5,000-sprite 1080p frame with the two settings alternately (rows 0: chosen as in the engine)
// and report x_b_a, the median of B / A.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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
  std::vector<const LayerImage*> leaves;  // every leaf, background first
};

uint32_t gSeed = 0x9E3779B9u;
uint32_t Next() { return gSeed = gSeed * 1664525u + 1013904223u; }
uint8_t Rnd() { return uint8_t(Next() >> 24); }

std::vector<const LayerImage*>* gLeaves = nullptr;  // BuildScene's leaves while it builds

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
  if (gLeaves) gLeaves->push_back(m);
  return m;
}

ObjectNode* Find(const std::string& path) {
  return ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, path, kObjectFindLeaf);
}

Built BuildScene(SceneKind kind, int64_t w, int64_t h, int sprites) {
  gSeed = 0x9E3779B9u;
  Built b;
  gLeaves = &b.leaves;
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
    gLeaves = nullptr;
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
  gLeaves = nullptr;
  return b;
}

// Reads n bytes (a multiple of 32) in words; the sum keeps the reads.
uint64_t ReadAll(const uint8_t* p, size_t n) {
  uint64_t a[4] = {};
  for (size_t i = 0; i + 32 <= n; i += 32)
    for (int k = 0; k < 4; ++k) {
      uint64_t v;
      std::memcpy(&v, p + i + size_t(k) * 8, 8);
      a[k] += v;
    }
  return a[0] ^ a[1] ^ a[2] ^ a[3];
}

// The memory floor of a frame on `threads` threads: thread i reads its share of the sprites'
// pixels and copies its share of the background's rows into the frame. Timed from the moment
// the last thread is running to the end of the slowest, so thread start-up is not counted.
double BandwidthFloor(const Built& b, int threads) {
  const LayerImage* bg = b.leaves.front();
  uint8_t* frame = LayerOf(b.top)->pixels;
  const size_t rowBytes = size_t{bg->width} * 4;
  const size_t sprites = b.leaves.size() - 1;
  std::atomic<int> arrived{0};
  std::atomic<int64_t> startNs{0};
  std::vector<int64_t> endNs(size_t(threads), 0);
  std::vector<uint64_t> sums(size_t(threads), 0);
  auto now = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
  };
  auto body = [&](int i) {
    if (arrived.fetch_add(1) + 1 == threads) startNs.store(now());
    while (arrived.load() < threads) {
    }
    uint64_t sum = 0;
    for (size_t k = 1 + sprites * size_t(i) / size_t(threads);
         k < 1 + sprites * size_t(i + 1) / size_t(threads); ++k) {
      const LayerImage* m = b.leaves[k];
      sum += ReadAll(m->pixels, size_t{m->width} * m->height * 4);
    }
    const size_t r0 = size_t{bg->height} * size_t(i) / size_t(threads);
    const size_t r1 = size_t{bg->height} * size_t(i + 1) / size_t(threads);
    std::memcpy(frame + r0 * rowBytes, bg->pixels + r0 * rowBytes, (r1 - r0) * rowBytes);
    sums[size_t(i)] = sum;
    endNs[size_t(i)] = now();
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(body, i);
  body(0);
  for (std::thread& t : pool) t.join();
  benchmark::DoNotOptimize(sums.data());
  return double(*std::max_element(endNs.begin(), endNs.end()) - startNs.load()) * 1e-9;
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
  std::vector<double> times, xFloor, xPeer, xBandwidth, floorTimes;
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
      floorTimes.push_back(BandwidthFloor(b, workers));
      xBandwidth.push_back(t / floorTimes.back());
    } else if (kind == kScattered) {
      xPeer.push_back(t / TimeOnce([&] { Frame(b, true); }));
    }
  }
  state.counters["ms"] = Median(times) * 1e3;
  state.counters["x_floor"] = Median(xFloor);
  if (kind == kSprites) {
    state.counters["us_per_sprite"] = Median(times) * 1e6 / sprites;
    state.counters["x_one_thread"] = Median(xPeer);
    state.counters["x_bandwidth_floor"] = Median(xBandwidth);
    state.counters["floor_ms"] = Median(floorTimes) * 1e3;
  }
  if (kind == kScattered) state.counters["x_whole"] = Median(xPeer);
  ObjectTreesReset();
}

// Where the chunked dispatch of the 5,000-sprite frame spends its time (see the top).
void Chunks(benchmark::State& state, int workers) {
  PixelWorkersStop();
  PixelWorkersStart(workers);
  const Built b = BuildScene(kSprites, 1920, 1080, 5000);
  Frame(b, true);
  WorkerChunkTrace trace{};
  WorkerChunkTraceSet(&trace);
  std::vector<double> times, serial, walk, marks, dispatch, wakeMean, wakeMax, chunkMean, chunkMax, tail, idle;
  CompositeChunkCounts before = CompositeChunkCount;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Frame's steps, each timed.
    const double mark = TimeOnce([&] { LayerMarkDirty(b.top); });
    const double compose = TimeOnce([&] { CompositeLayerTree(b.top, 0, 0); });
    const double reset =
        TimeOnce([&] { LayerTreeResetDirty(ObjectTrees[kObjectTreeGraphics].root); });
    const double t = mark + compose + reset;
    state.SetIterationTime(t);
    times.push_back(t);
    const double span = double(trace.returnNs - trace.dispatchNs) * 1e-9;
    serial.push_back(t - span);
    walk.push_back(compose - span);
    marks.push_back(mark + reset);
    dispatch.push_back(span);
    // The calling thread is the last runner when it takes chunks; the others are woken.
    const int woken = WorkerChunkCallerTakes ? trace.runners - 1 : trace.runners;
    double wSum = 0, wMax = 0, doneMin = 1e300;
    for (int r = 0; r < trace.runners; ++r) {
      doneMin = std::min(doneMin, double(trace.runnerDoneNs[r] - trace.dispatchNs) * 1e-9);
      if (r >= woken) continue;
      const double w = double(trace.runnerWakeNs[r] - trace.dispatchNs) * 1e-9;
      wSum += w;
      wMax = std::max(wMax, w);
    }
    wakeMean.push_back(woken > 0 ? wSum / woken : 0.0);
    wakeMax.push_back(wMax);
    const int n = std::min(trace.chunkCount, WorkerChunkTrace::kChunkMax);
    double cSum = 0, cMax = 0, lastEnd = 0;
    for (int c = 0; c < n; ++c) {
      const double d = double(trace.chunkEndNs[c] - trace.chunkBeginNs[c]) * 1e-9;
      cSum += d;
      cMax = std::max(cMax, d);
      lastEnd = std::max(lastEnd, double(trace.chunkEndNs[c] - trace.dispatchNs) * 1e-9);
    }
    chunkMean.push_back(cSum / n);
    chunkMax.push_back(cMax / (cSum / n));
    tail.push_back(lastEnd - std::min(doneMin, lastEnd));
    idle.push_back(100.0 * (1.0 - cSum / (span * trace.runners)));
  }
  WorkerChunkTraceSet(nullptr);
  const CompositeChunkCounts& after = CompositeChunkCount;
  state.counters["ms"] = Median(times) * 1e3;
  state.counters["serial_ms"] = Median(serial) * 1e3;
  state.counters["walk_ms"] = Median(walk) * 1e3;
  state.counters["mark_reset_ms"] = Median(marks) * 1e3;
  state.counters["dispatch_ms"] = Median(dispatch) * 1e3;
  state.counters["wake_us_mean"] = Median(wakeMean) * 1e6;
  state.counters["wake_us_max"] = Median(wakeMax) * 1e6;
  state.counters["chunk_us"] = Median(chunkMean) * 1e6;
  state.counters["x_chunk_max"] = Median(chunkMax);
  state.counters["tail_us"] = Median(tail) * 1e6;
  state.counters["idle_pct"] = Median(idle);
  const double lists = double(std::max<int64_t>(after.lists - before.lists, 1));
  state.counters["chunks"] = double(after.chunks - before.chunks) / lists;
  state.counters["chunk_rows"] = after.chunkRows;
  state.counters["visits_per_item"] =
      double(after.visits - before.visits) / double(std::max<int64_t>(after.items - before.items, 1));
  ObjectTreesReset();
}

// Two settings (whether the calling thread takes chunks, chunk rows) timed alternately, each frame
// after a pause (VANTIR_AB).
void SpritesAB(benchmark::State& state, int workers, int takesA, int rowsA, int takesB, int rowsB) {
  PixelWorkersStop();
  PixelWorkersStart(workers);
  const Built b = BuildScene(kSprites, 1920, 1080, 5000);
  Frame(b, true);
  std::vector<double> ta, tb, x;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    WorkerChunkCallerTakes = takesA != 0;
    CompositeChunkRowsFixed = rowsA;
    const double a = TimeOnce([&] { Frame(b, false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    WorkerChunkCallerTakes = takesB != 0;
    CompositeChunkRowsFixed = rowsB;
    const double t = TimeOnce([&] { Frame(b, false); });
    state.SetIterationTime(t);
    ta.push_back(a);
    tb.push_back(t);
    x.push_back(t / a);
  }
  WorkerChunkCallerTakes = true;
  CompositeChunkRowsFixed = 0;
  state.counters["ms_a"] = Median(ta) * 1e3;
  state.counters["ms_b"] = Median(tb) * 1e3;
  state.counters["x_b_a"] = Median(x);
  ObjectTreesReset();
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* v = std::getenv("VANTIR_CHUNK_ROWS")) CompositeChunkRowsFixed = std::atoi(v);
  if (const char* v = std::getenv("VANTIR_CHUNK_DISPATCH")) WorkerChunkCallerTakes = std::atoi(v) != 0;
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
  for (int workers : workerCounts) {
    const std::string name = "Composite/SpritesChunks/5000/1080p/workers:" + std::to_string(workers);
    benchmark::RegisterBenchmark(name.c_str(), Chunks, workers)->UseManualTime()->MinTime(0.3);
  }
  if (const char* v = std::getenv("VANTIR_AB")) {
    int ma = 0, ra = 0, mb = 0, rb = 0;
    if (std::sscanf(v, "%d,%d,%d,%d", &ma, &ra, &mb, &rb) == 4)
      for (int workers : workerCounts) {
        const std::string name = "Composite/SpritesAB/workers:" + std::to_string(workers);
        benchmark::RegisterBenchmark(name.c_str(), SpritesAB, workers, ma, ra, mb, rb)
            ->UseManualTime()
            ->MinTime(0.5);
      }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PixelWorkersStop();
  return 0;
}
