// Blend kernels through the worker pool, each figure a ratio to a peer timed in the same run.
//
// Every mode x variant is composed on a 1920 x 1080 frame and on a 256 x 256 tile with 1, 2, 4
// and 8 workers (composition band jobs, as the compositor submits them). Counters:
//   Mpx/s, GB/s   pixels per second, bytes moved per second (source + destination read,
//                 destination written: 12 bytes per pixel);
//   vs_memcpy     memcpy's time over the same frame (one thread) / this time (Normal Full: >= 0.9);
//   vs_pixman     pixman's OVER of the same frame (one thread) / this time, Normal Alpha only
//                 (one worker >= 0.8, i.e. within 1.25x; four workers >= 2.5).
// The peers are timed alternately with the blend: every iteration times one blend, then one
// memcpy of the same rows (and for Normal Alpha one pixman OVER), and each ratio is the median
// of the iterations' ratios, so blend and peer see the same machine load. memcpy is the floor
// of any pass that reads and writes the frame; pixman's OVER is the same premultiplied-alpha
// operation in a well-kept SIMD library, on the same rows.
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

// A run of `reps` calls, timed as one: the tile is short, so its figures are per call of a batch.
template <typename F>
double TimeReps(int reps, F f) {
  return TimeOnce([&] {
           for (int r = 0; r < reps; ++r) f();
         }) /
         reps;
}

void Report(benchmark::State& state, const Frame& f, double perFrame) {
  const double px = double(f.w) * f.h;
  state.SetItemsProcessed(int64_t(px * double(state.iterations())));
  state.counters["Mpx/s"] = px / perFrame / 1e6;
  state.counters["GB/s"] = px * 12 / perFrame / 1e9;
}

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
  const int reps = k == 0 ? 1 : 20;
  const bool pixman = mode == 0 && v.type == kCompositeBandAlpha && v.opacity == 256;
  std::vector<double> times, vsMemcpy, vsPixman;
  for (auto _ : state) {
    const double t = TimeReps(reps, [&] { WorkerRunBands(&job, 0, f->h); });
    benchmark::ClobberMemory();
    state.SetIterationTime(t);
    times.push_back(t);
    vsMemcpy.push_back(TimeReps(reps, [&] { MemcpyFrame(*f); }) / t);
    if (pixman) vsPixman.push_back(TimeReps(reps, [&] { PixmanOver(*f); }) / t);
  }
  Report(state, *f, Median(times));
  state.counters["vs_memcpy"] = Median(vsMemcpy);
  if (pixman) state.counters["vs_pixman"] = Median(vsPixman);
}

void PeerMemcpy(benchmark::State& state, Frame* f) {
  std::vector<double> times;
  for (auto _ : state) {
    const double t = TimeOnce([&] { MemcpyFrame(*f); });
    benchmark::ClobberMemory();
    state.SetIterationTime(t);
    times.push_back(t);
  }
  Report(state, *f, Median(times));
}

void PeerPixmanOver(benchmark::State& state, Frame* f) {
  std::vector<double> times;
  for (auto _ : state) {
    const double t = TimeOnce([&] { PixmanOver(*f); });
    state.SetIterationTime(t);
    times.push_back(t);
  }
  Report(state, *f, Median(times));
}

}  // namespace

int main(int argc, char** argv) {
  PixelOpsInit(true, true);
  BlendTablesInit();
  Full = new Frame(1920, 1080);
  Tile = new Frame(256, 256);
  Frame* frames[2] = {Full, Tile};
  const char* sizes[2] = {"1920x1080", "256x256"};
  for (int k = 0; k < 2; ++k) {
    benchmark::RegisterBenchmark((std::string("Peer/memcpy/") + sizes[k]).c_str(), PeerMemcpy,
                                 frames[k])
        ->UseManualTime();
    benchmark::RegisterBenchmark((std::string("Peer/pixmanOver/") + sizes[k]).c_str(),
                                 PeerPixmanOver, frames[k])
        ->UseManualTime();
  }
  for (int k = 0; k < 2; ++k)
    for (int mode = 0; mode < kBlendModeCount; ++mode)
      for (const Variant& v : kVariants)
        for (int workers : {1, 2, 4, 8}) {
          const std::string name = std::string("Blend/") + kModeNames[mode] + "/" + v.name + "/" + sizes[k] +
                                   "/workers:" + std::to_string(workers);
          benchmark::RegisterBenchmark(name.c_str(), BlendFrame, frames[k], k, mode, v, workers)
              ->UseManualTime()
              ->MinTime(0.05);
        }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PixelWorkersStop();
  return 0;
}
