// The image operations at 1080p: box blurs at radius 1, 16 and 256; each resize method from 720p
// to 1080p and from 1080p to 360p; the rule transition and the alpha paste in megapixels per
// second against the memcpy floor.
//
// Counters:
//   Mpx/s       output megapixels per second;
//   vs_memcpy   memcpy of the same output bytes (one thread), timed right after the operation in
//               every iteration / this time (1 = as fast as copying: the floor of any pass that
//               writes the output);
//   vs_pixman   pixman's separable convolution (a 4-tap cubic filter, one thread) of the same
//               resize, timed right after it in every iteration / this time; only when the build
//               links pixman (VANTIR_LAYEREDIT_PIXMAN).
#include <benchmark/benchmark.h>
#ifdef VANTIR_LAYEREDIT_PIXMAN
#include <pixman.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/ObjectTree.h"
#include "core/Workers.h"
#include "display/Display.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/LayerEffect.h"
#include "graphics/LayerPaste.h"
#include "graphics/LayerResize.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Picture {
  LayerImage m;
  Picture(int64_t w, int64_t h, uint32_t seed) {
    m.width = static_cast<uint32_t>(w);
    m.height = static_cast<uint32_t>(h);
    m.pixels = PixelBufferAlloc(w, h);
    std::mt19937 rng(seed);
    for (int64_t i = 0; i < w * h * 4; ++i) m.pixels[i] = static_cast<uint8_t>(rng());
  }
  ~Picture() { std::free(m.pixels); }
};

// Times each run of an operation and, right after it, its memcpy peer over the output bytes.
struct Timed {
  std::vector<uint8_t> from, to;
  double seconds = 0, copySeconds = 0;
  explicit Timed(int64_t outPixels)
      : from(static_cast<size_t>(outPixels) * 4, 1), to(from.size()) {}
  template <class F>
  void Run(benchmark::State& state, F&& operation) {
    auto t0 = Clock::now();
    operation();
    const double t = Since(t0);
    seconds += t;
    state.SetIterationTime(t);
    t0 = Clock::now();
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    copySeconds += Since(t0);
  }
};

void Setup() {
  static bool ready = false;
  if (ready) return;
  PixelOpsInit(true, true);
  BlendTablesInit();
  PixelWorkersStart(4);
  LayerResizeInstall();
  LayerResizeScalers = {ImageStretchNearest, ImageStretchSmooth, ImageStretchSse};
  ready = true;
}

void Report(benchmark::State& state, int64_t outPixels, const Timed& timed) {
  const double perIter = timed.seconds / static_cast<double>(state.iterations());
  state.counters["Mpx/s"] = static_cast<double>(outPixels) / perIter / 1e6;
  state.counters["vs_memcpy"] = timed.copySeconds / timed.seconds;
}

void BM_Blur(benchmark::State& state) {
  Setup();
  Picture src(1920, 1080, 1);
  std::vector<uint8_t> out(1920 * 1080 * 4);
  const EffectSource s{src.m.pixels, 1920, 1080, 0, 0, 1920, 1080, true};
  Timed timed(1920 * 1080);
  for (auto _ : state)
    timed.Run(state, [&] { EffectBlurRunning(out.data(), s, state.range(0), 0); });
  Report(state, 1920 * 1080, timed);
}
BENCHMARK(BM_Blur)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseManualTime();

#ifdef VANTIR_LAYEREDIT_PIXMAN
void PixmanConvolve(const LayerImage& src, uint8_t* dst, int64_t nw, int64_t nh) {
  pixman_image_t* s = pixman_image_create_bits(
      PIXMAN_a8r8g8b8, static_cast<int>(src.width), static_cast<int>(src.height),
      reinterpret_cast<uint32_t*>(src.pixels), static_cast<int>(src.width) * 4);
  pixman_image_t* d =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(nw), static_cast<int>(nh),
                               reinterpret_cast<uint32_t*>(dst), static_cast<int>(nw) * 4);
  const double sx = double(src.width) / double(nw), sy = double(src.height) / double(nh);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(s, &t);
  int n = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_IMPULSE,
      PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_CUBIC, 4, 4);
  pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, static_cast<int>(nw),
                           static_cast<int>(nh));
  free(params);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
#endif

// Arguments: method, then 0 for 720p -> 1080p, 1 for 1080p -> 360p.
void BM_Resize(benchmark::State& state) {
  Setup();
  const bool down = state.range(1) != 0;
  const int64_t sw = down ? 1920 : 1280, sh = down ? 1080 : 720, nw = down ? 640 : 1920,
                nh = down ? 360 : 1080;
  if (LayerTreeCreate(64, 64) == nullptr) {
    state.SkipWithError("no graphics tree");
    return;
  }
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  ObjectNode* a = ObjectNodeCreate(root, "W0/a", false, 0);
  ObjectNode* b = ObjectNodeCreate(root, "W0/b", false, 0);
  LayerImage* am = LayerImageAttach(a);
  LayerImageAttach(b);
  Picture src(sw, sh, 2);
  am->pixels = src.m.pixels;
  am->width = static_cast<uint32_t>(sw);
  am->height = static_cast<uint32_t>(sh);
  std::vector<uint8_t> peer(static_cast<size_t>(nw * nh * 4));
  double peerSeconds = 0;
  Timed timed(nw * nh);
  for (auto _ : state) {
    timed.Run(state, [&] {
      LayerResize(a, b, 0, 0, (sw - 1) * 100, (sh - 1) * 100, nw * 100, nh * 100, true,
                  state.range(0));
    });
#ifdef VANTIR_LAYEREDIT_PIXMAN
    const auto t1 = Clock::now();
    PixmanConvolve(src.m, peer.data(), nw, nh);
    peerSeconds += Since(t1);
#endif
  }
  Report(state, nw * nh, timed);
  if (peerSeconds > 0) state.counters["vs_pixman"] = peerSeconds / timed.seconds;
  am->pixels = nullptr;  // owned by src
  LayerNodeFree(a);
  LayerNodeFree(b);
}
BENCHMARK(BM_Resize)
    ->ArgsProduct({{10, 21, 31, 41, 51}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_RuleTransition(benchmark::State& state) {
  Setup();
  Picture a(1920, 1080, 3), b(1920, 1080, 4), mask(1920, 1080, 5), dst(1920, 1080, 6);
  Timed timed(1920 * 1080);
  for (auto _ : state)
    timed.Run(state, [&] { RuleTransition(&a.m, &b.m, &mask.m, &dst.m, 0, 0, 128, 64); });
  Report(state, 1920 * 1080, timed);
}
BENCHMARK(BM_RuleTransition)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_PasteOver(benchmark::State& state) {
  Setup();
  Picture src(1920, 1080, 7), dst(1920, 1080, 8);
  src.m.opacity = static_cast<int16_t>(state.range(0));
  Timed timed(1920 * 1080);
  for (auto _ : state) timed.Run(state, [&] { LayerPasteOver(&src.m, &dst.m, 0, 0); });
  Report(state, 1920 * 1080, timed);
}
BENCHMARK(BM_PasteOver)->Arg(256)->Arg(128)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
