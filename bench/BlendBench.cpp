// Blend kernels through the worker pool, each figure a ratio to a peer measured in the same run.
//
// Every mode x variant is composed on a 1920 x 1080 frame and on a 256 x 256 tile with 1, 2, 4
// and 8 workers (composition band jobs, as the compositor submits them). Counters:
//   Mpx/s, GB/s   pixels per second, bytes moved per second (source + destination read,
//                 destination written: 12 bytes per pixel);
//   vs_memcpy     memcpy's time over the same frame (one thread) / this time (Normal Full: >= 0.9);
//   vs_pixman     pixman's OVER of the same frame (one thread) / this time (Normal Alpha: one
//                 worker >= 0.8, i.e. within 1.25x; four workers >= 2.5).
// The peers are timed before the benchmarks start (median of 15 runs) and also run as benchmarks.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/PixelOps.h"
#include "core/Workers.h"
#include "graphics/Blend.h"

namespace {

struct Frame {
  int w, h;
  std::vector<uint32_t> src, dst, mask;
  Frame(int width, int height) : w(width), h(height), src(size_t(width) * height), dst(src.size()), mask(src.size()) {
    uint32_t seed = 0x9E3779B9u;
    auto rnd = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (size_t i = 0; i < src.size(); ++i) src[i] = rnd(), dst[i] = rnd() | 0xFF000000u, mask[i] = rnd();
  }
};

Frame* Full;
Frame* Tile;
double MemcpySeconds[2];  // [frame, tile]
double PixmanSeconds[2];

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double TimeOnce(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void MemcpyFrame(Frame& f) {
  for (int y = 0; y < f.h; ++y)
    std::memcpy(f.dst.data() + size_t(y) * f.w, f.src.data() + size_t(y) * f.w, size_t(f.w) * 4);
}

void PixmanOver(Frame& f) {
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, f.w, f.h, f.src.data(), f.w * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, f.w, f.h, f.dst.data(), f.w * 4);
  pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, f.w, f.h);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void MeasurePeers() {
  Frame* frames[2] = {Full, Tile};
  for (int k = 0; k < 2; ++k) {
    Frame& f = *frames[k];
    const int reps = k == 0 ? 1 : 60;  // the tile is short: time batches
    std::vector<double> a, b;
    for (int i = 0; i < 15; ++i) {
      a.push_back(TimeOnce([&] { for (int r = 0; r < reps; ++r) MemcpyFrame(f); }) / reps);
      b.push_back(TimeOnce([&] { for (int r = 0; r < reps; ++r) PixmanOver(f); }) / reps);
    }
    MemcpySeconds[k] = Median(a);
    PixmanSeconds[k] = Median(b);
  }
}

const char* kModeNames[kBlendModeCount] = {
    "Normal",    "Add",     "Subtract",   "Multiply",  "Divide",    "Screen",     "Lighten",
    "Darken",    "Difference", "Exclusion", "Overlay", "ColorDodge", "ColorBurn", "LinearBurn",
    "HardLight", "SoftLight", "VividLight", "LinearLight", "PinLight"};

struct Variant {
  const char* name;
  WorkerJobType type;
  int opacity;
};
const Variant kVariants[] = {
    {"Full", kCompositeBandPlain, 256},  {"Opacity", kCompositeBandPlain, 200},
    {"Alpha", kCompositeBandAlpha, 256}, {"AlphaOpacity", kCompositeBandAlpha, 200},
    {"Rule", kCompositeBandRule, 200},   {"RuleAlpha", kCompositeBandRuleAlpha, 200},
};

// Figures from the loop's own wall-clock time (seconds for all iterations).
void Report(benchmark::State& state, const Frame& f, int k, double seconds) {
  const double iterations = double(state.iterations());
  const double perFrame = seconds / iterations;
  const double px = double(f.w) * f.h;
  state.SetItemsProcessed(int64_t(px * iterations));
  state.counters["Mpx/s"] = px / perFrame / 1e6;
  state.counters["GB/s"] = px * 12 / perFrame / 1e9;
  state.counters["vs_memcpy"] = MemcpySeconds[k] / perFrame;
  state.counters["vs_pixman"] = PixmanSeconds[k] / perFrame;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void BlendFrame(benchmark::State& state, Frame* f, int k, int mode, Variant v, int workers) {
  PixelWorkersStop();
  PixelWorkersStart(workers);
  RuleTableBuild(128, 64);
  WorkerJob job{};
  job.type = v.type;
  job.width = f->w;
  job.srcRowPixels = job.dstRowPixels = job.maskRowPixels = f->w;
  job.srcPixels = reinterpret_cast<const uint8_t*>(f->src.data());
  job.dstPixels = reinterpret_cast<uint8_t*>(f->dst.data());
  job.maskPixels = reinterpret_cast<const uint8_t*>(f->mask.data());
  job.opacity = v.opacity;
  job.blendMode = mode;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    WorkerRunBands(&job, 0, f->h);
    benchmark::ClobberMemory();
  }
  Report(state, *f, k, Since(t0));
}

void PeerMemcpy(benchmark::State& state, Frame* f, int k) {
  const auto t0 = Clock::now();
  for (auto _ : state) {
    MemcpyFrame(*f);
    benchmark::ClobberMemory();
  }
  Report(state, *f, k, Since(t0));
}

void PeerPixmanOver(benchmark::State& state, Frame* f, int k) {
  const auto t0 = Clock::now();
  for (auto _ : state) PixmanOver(*f);
  Report(state, *f, k, Since(t0));
}

}  // namespace

int main(int argc, char** argv) {
  PixelOpsInit(true, true);
  BlendTablesInit();
  Full = new Frame(1920, 1080);
  Tile = new Frame(256, 256);
  MeasurePeers();
  Frame* frames[2] = {Full, Tile};
  const char* sizes[2] = {"1920x1080", "256x256"};
  for (int k = 0; k < 2; ++k) {
    benchmark::RegisterBenchmark((std::string("Peer/memcpy/") + sizes[k]).c_str(), PeerMemcpy, frames[k], k);
    benchmark::RegisterBenchmark((std::string("Peer/pixmanOver/") + sizes[k]).c_str(), PeerPixmanOver, frames[k], k);
  }
  for (int k = 0; k < 2; ++k)
    for (int mode = 0; mode < kBlendModeCount; ++mode)
      for (const Variant& v : kVariants)
        for (int workers : {1, 2, 4, 8}) {
          const std::string name = std::string("Blend/") + kModeNames[mode] + "/" + v.name + "/" + sizes[k] +
                                   "/workers:" + std::to_string(workers);
          benchmark::RegisterBenchmark(name.c_str(), BlendFrame, frames[k], k, mode, v, workers)
              ->UseRealTime()
              ->MinTime(0.05);
        }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PixelWorkersStop();
  return 0;
}
