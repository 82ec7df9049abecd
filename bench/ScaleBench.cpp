// The presentation scalers, 1280 x 720 onto 1920 x 1080, each figure a ratio to a peer measured
// in the same run.
//
// Counters:
//   ms          milliseconds per frame;
//   vs_pixman   pixman's bilinear scaling of the same picture (one thread), timed right after
//               this scaler in every iteration / this time (target for the vector scaler on the
//               workers: >= 1, no slower);
//   vs_memcpy   memcpy of the destination frame (one thread), timed right after pixman in every
//               iteration / this time: the floor of any pass that writes the frame.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/PixelOps.h"
#include "core/Workers.h"
#include "display/Display.h"
#include "graphics/PixelBuffer.h"

namespace {

constexpr int kSrcW = 1280, kSrcH = 720, kDstW = 1920, kDstH = 1080;

uint8_t* Src;
std::vector<uint8_t>* Dst;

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

enum Scaler { kSse, kSmooth, kNearest, kPeerPixman, kPeerMemcpy };

void Scale(Scaler which) {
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

// Each iteration times this scaler and then pixman's bilinear on the same picture, so the ratio
// holds even while the shared machine's load changes.
void Run(benchmark::State& state, Scaler which, int workers) {
  PixelWorkersStop();
  PixelWorkersStart(workers);
  double own = 0, pixman = 0, copy = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Scale(which);
    const double t = Since(t0);
    own += t;
    state.SetIterationTime(t);
    t0 = Clock::now();
    PixmanBilinear();
    pixman += Since(t0);
    t0 = Clock::now();
    MemcpyFrame();
    benchmark::ClobberMemory();
    copy += Since(t0);
  }
  const double iterations = double(state.iterations());
  state.counters["ms"] = own / iterations * 1e3;
  state.counters["vs_pixman"] = pixman / own;
  state.counters["vs_memcpy"] = copy / own;
}

}  // namespace

int main(int argc, char** argv) {
  PixelOpsInit(true, true);
  Src = PixelBufferAlloc(kSrcW, kSrcH);
  uint32_t seed = 0x9E3779B9u;
  for (size_t i = 0; i < size_t(kSrcW) * kSrcH * 4; ++i) Src[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  Dst = new std::vector<uint8_t>(size_t(kDstW) * kDstH * 4);
  MemcpySource.assign(Dst->size(), 7);
  benchmark::RegisterBenchmark("Peer/pixmanBilinear/720p->1080p", Run, kPeerPixman, 1)->UseManualTime();
  benchmark::RegisterBenchmark("Peer/memcpy/1080p", Run, kPeerMemcpy, 1)->UseManualTime();
  benchmark::RegisterBenchmark("Scale/smooth/720p->1080p/caller", Run, kSmooth, 1)->UseManualTime();
  for (int workers : {1, 2, 4, 8}) {
    const std::string w = "/workers:" + std::to_string(workers);
    benchmark::RegisterBenchmark(("Scale/sse/720p->1080p" + w).c_str(), Run, kSse, workers)->UseManualTime();
    benchmark::RegisterBenchmark(("Scale/nearest/720p->1080p" + w).c_str(), Run, kNearest, workers)->UseManualTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PixelWorkersStop();
  std::free(Src);
  delete Dst;
  return 0;
}
