// The presentation scalers, 1280 x 720 onto 1920 x 1080, each figure a ratio to a peer measured
// in the same run.
//
// Counters:
//   ms          milliseconds per frame;
//   vs_pixman   pixman's bilinear scaling of the same picture (one thread) / this time
//               (target for the vector scaler on the workers: >= 1, no slower);
//   vs_memcpy   memcpy of the destination frame (one thread) / this time.
// The peers are timed before the benchmarks start (median of 15 runs) and also run as benchmarks.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/PixelOps.h"
#include "core/Workers.h"
#include "display/Display.h"
#include "graphics/PixelBuffer.h"

namespace {

constexpr int kSrcW = 1280, kSrcH = 720, kDstW = 1920, kDstH = 1080;

uint8_t* Src;
std::vector<uint8_t>* Dst;
double PixmanSeconds, MemcpySeconds;

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void PixmanBilinear() {
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrcW, kSrcH,
                                               reinterpret_cast<uint32_t*>(Src), kSrcW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kDstW, kDstH,
                                               reinterpret_cast<uint32_t*>(Dst->data()), kDstW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kSrcW) / kDstW),
                              pixman_double_to_fixed(double(kSrcH) / kDstH));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

std::vector<uint8_t> MemcpySource;
void MemcpyFrame() { std::memcpy(Dst->data(), MemcpySource.data(), Dst->size()); }

void MeasurePeers() {
  std::vector<double> a, b;
  for (int i = 0; i < 15; ++i) {
    auto t0 = Clock::now();
    PixmanBilinear();
    a.push_back(Since(t0));
    t0 = Clock::now();
    MemcpyFrame();
    b.push_back(Since(t0));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  PixmanSeconds = a[a.size() / 2];
  MemcpySeconds = b[b.size() / 2];
}

void Report(benchmark::State& state, double seconds) {
  const double perFrame = seconds / double(state.iterations());
  state.counters["ms"] = perFrame * 1e3;
  state.counters["vs_pixman"] = PixmanSeconds / perFrame;
  state.counters["vs_memcpy"] = MemcpySeconds / perFrame;
}

enum Scaler { kSse, kSmooth, kNearest, kPeerPixman, kPeerMemcpy };

void Run(benchmark::State& state, Scaler which, int workers) {
  PixelWorkersStop();
  PixelWorkersStart(workers);
  const auto t0 = Clock::now();
  for (auto _ : state) {
    switch (which) {
      case kSse:
        ImageStretchSse(Dst->data(), Src, 0, 0, (kSrcW - 1) * 100, (kSrcH - 1) * 100, kSrcW, kSrcH,
                        kDstW * 100, kDstH * 100);
        break;
      case kSmooth:
        ImageStretchSmooth(Dst->data(), Src, 0, 0, (kSrcW - 1) * 100, (kSrcH - 1) * 100, kSrcW,
                           kSrcH, kDstW * 100, kDstH * 100);
        break;
      case kNearest:
        ImageStretchNearest(Dst->data(), Src, 0, 0, kSrcW - 1, kSrcH - 1, kSrcW, kSrcH, kDstW, kDstH);
        break;
      case kPeerPixman: PixmanBilinear(); break;
      case kPeerMemcpy: MemcpyFrame(); break;
    }
    benchmark::ClobberMemory();
  }
  Report(state, Since(t0));
}

}  // namespace

int main(int argc, char** argv) {
  PixelOpsInit(true, true);
  Src = PixelBufferAlloc(kSrcW, kSrcH);
  uint32_t seed = 0x9E3779B9u;
  for (size_t i = 0; i < size_t(kSrcW) * kSrcH * 4; ++i) Src[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  Dst = new std::vector<uint8_t>(size_t(kDstW) * kDstH * 4);
  MemcpySource.assign(Dst->size(), 7);
  MeasurePeers();
  benchmark::RegisterBenchmark("Peer/pixmanBilinear/720p->1080p", Run, kPeerPixman, 1)->UseRealTime();
  benchmark::RegisterBenchmark("Peer/memcpy/1080p", Run, kPeerMemcpy, 1)->UseRealTime();
  benchmark::RegisterBenchmark("Scale/smooth/720p->1080p/caller", Run, kSmooth, 1)->UseRealTime();
  for (int workers : {1, 2, 4, 8}) {
    const std::string w = "/workers:" + std::to_string(workers);
    benchmark::RegisterBenchmark(("Scale/sse/720p->1080p" + w).c_str(), Run, kSse, workers)->UseRealTime();
    benchmark::RegisterBenchmark(("Scale/nearest/720p->1080p" + w).c_str(), Run, kNearest, workers)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PixelWorkersStop();
  std::free(Src);
  delete Dst;
  return 0;
}
