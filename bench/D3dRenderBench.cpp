// GPU drawing over OpenGL ES (Mesa's software renderer where there is no GPU) against the CPU
// compositor, in milliseconds per frame and as a ratio measured in the same run.
//
// Frame/<size>/layers:N  N full-screen translucent layers over an opaque background, drawn by
//   D3dRenderFrame (tree drawn into the back buffer and read back into the capture object) and,
//   alternating frame by frame, by the CPU compositor (CompositeLayerTree, whole frame) from the
//   same objects. The peer is fair: the same pixels, the same blend (Normal), the whole frame
//   each time, both with four threads (four pixel workers; LP_NUM_THREADS=4 for llvmpipe), and
//   the GPU path pays its read-back. Counters: gpu_ms, cpu_ms, gpu_per_cpu.
// Hop  small device calls (clears of a 64 x 64 target) each handed to the device's thread and
//   waited for, against the same calls made on that thread itself (PlatformGpuRun): what a
//   call from the frame's thread costs over the call. Counters: us_per_call, x_on_thread.
// Upload/2048  the tiles of a 2048 x 2048 object built and uploaded (LayerTexturesBuild, 32
//   tiles of 512 x 256), against a memcpy of the same bytes timed alternately (the floor of
//   any upload). Counters: ms, x_memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "core/ObjectTree.h"
#include "core/Workers.h"
#include "display/D3d.h"
#include "display/Display.h"
#include "engine/Startup.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"
#include "platform/Platform.h"
#include "platform/PlatformGpu.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

uint32_t gSeed = 0x9E3779B9u;
uint8_t Rnd() { return uint8_t((gSeed = gSeed * 1664525u + 1013904223u) >> 24); }

LayerImage* Leaf(const std::string& path, int64_t key, int64_t w, int64_t h, bool opaque) {
  ObjectNode* n = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, path.c_str(), false, key);
  LayerImage* m = LayerImageAttach(n);
  m->width = uint32_t(w);
  m->height = uint32_t(h);
  m->hasAlpha = opaque ? 0 : 1;
  m->pixels = PixelBufferAlloc(w, h);
  for (int64_t i = 0; i < w * h * 4; ++i) m->pixels[i] = Rnd();
  for (int64_t i = 0; i < w * h; ++i)
    m->pixels[i * 4 + 3] = opaque ? 0xFF : uint8_t(m->pixels[i * 4 + 3] | 0x40);
  return m;
}

struct Scene {
  ObjectNode* top = nullptr;
  std::vector<LayerImage*> layers;
};

// Window 0 of w x h with its device, the capture object, and the layers' tiles.
bool SceneBuild(Scene* s, int64_t w, int64_t h, int layers) {
  if (WindowObjectsCreate() != 0) return false;
  GameWindow* main = EngineRun.GameWindowTable[0];
  main->width = int32_t(w);
  main->height = int32_t(h);
  s->top = LayerTreeCreate(w, h);
  main->rootLayer = s->top;
  EngineRun.D3dLayerMode = 1;
  if (D3dInit() != 0) return false;
  ObjectNode* cap = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "cap", false, 0);
  LayerImage* cm = LayerImageAttach(cap);
  cm->width = uint32_t(w);
  cm->height = uint32_t(h);
  cm->pixels = PixelBufferAlloc(w, h);
  LayerCaptureObject = cap;
  s->layers.push_back(Leaf("W0/bg", 0, w, h, true));
  for (int i = 0; i < layers; ++i) {
    LayerImage* m = Leaf("W0/l" + std::to_string(i), i + 1, w, h, false);
    m->opacity = 200;
    s->layers.push_back(m);
  }
  for (LayerImage* m : s->layers) {
    m->kind = 1;
    if (LayerTexturesBuild(m, 0, 0) != 0) return false;
    m->centreX = m->centreY = 0;
  }
  return true;
}

void SceneEnd() {
  D3dRelease();
  ObjectTreesReset();
  LayerCaptureObject = nullptr;
  EngineRun.GameWindowTable[0]->rootLayer = nullptr;
}

void Frame(benchmark::State& state, int64_t w, int64_t h, int layers) {
  Scene s;
  if (!SceneBuild(&s, w, h, layers)) {
    state.SkipWithError("no GPU device");
    SceneEnd();
    return;
  }
  double gpu = 0, cpu = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    D3dRenderFrame();
    gpu += Since(t0);
    for (LayerImage* m : s.layers) m->kind = 0;
    t0 = Clock::now();
    LayerMarkWhole(s.top);
    CompositeLayerTree(s.top, 0, 0);
    LayerTreeResetDirty(ObjectTrees[kObjectTreeGraphics].root);
    cpu += Since(t0);
    for (LayerImage* m : s.layers) m->kind = 1;
    benchmark::ClobberMemory();
  }
  const double n = double(state.iterations());
  state.counters["gpu_ms"] = gpu / n * 1e3;
  state.counters["cpu_ms"] = cpu / n * 1e3;
  state.counters["gpu_per_cpu"] = gpu / cpu;
  SceneEnd();
}

void Upload(benchmark::State& state) {
  Scene s;
  if (!SceneBuild(&s, 64, 64, 0)) {
    state.SkipWithError("no GPU device");
    SceneEnd();
    return;
  }
  LayerImage* big = Leaf("W0/big", 9, 2048, 2048, false);
  big->kind = 1;
  std::vector<uint8_t> copy(size_t(2048) * 2048 * 4);
  double up = 0, mem = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    LayerTexturesBuild(big, 512, 256);
    up += Since(t0);
    t0 = Clock::now();
    std::memcpy(copy.data(), big->pixels, copy.size());
    benchmark::DoNotOptimize(copy.data());
    mem += Since(t0);
  }
  state.counters["ms"] = up / double(state.iterations()) * 1e3;
  state.counters["x_memcpy"] = up / mem;
  SceneEnd();
}

constexpr int kHopCalls = 200;

void ClearsOnThread(void*) {
  for (int i = 0; i < kHopCalls; ++i) PlatformGpuClear(0);
}

void Hop(benchmark::State& state) {
  Scene s;
  if (!SceneBuild(&s, 64, 64, 0) || PlatformGpuTargetSet(D3dState.backBuffer) != 0) {
    state.SkipWithError("no GPU device");
    SceneEnd();
    return;
  }
  double hop = 0, on = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kHopCalls; ++i) PlatformGpuClear(0);
    hop += Since(t0);
    t0 = Clock::now();
    PlatformGpuRun(ClearsOnThread, nullptr);
    on += Since(t0);
  }
  state.counters["us_per_call"] = hop / double(state.iterations()) / kHopCalls * 1e6;
  state.counters["x_on_thread"] = hop / on;
  SceneEnd();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "4", 0);
  if (PlatformInit("test") != 0) return 1;
  PixelOpsInit(true, true);
  BlendTablesInit();
  PixelWorkersStart(4);
  struct Size {
    const char* name;
    int64_t w, h;
  };
  const Size sizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}};
  for (const Size& s : sizes)
    for (int layers : {1, 4, 8}) {
      const std::string name = std::string("Frame/") + s.name + "/layers:" + std::to_string(layers);
      benchmark::RegisterBenchmark(name.c_str(), Frame, s.w, s.h, layers)
          ->UseRealTime()
          ->MinTime(0.3);
    }
  benchmark::RegisterBenchmark("Upload/2048", Upload)->UseRealTime()->MinTime(0.3);
  benchmark::RegisterBenchmark("Hop", Hop)->UseRealTime()->MinTime(0.3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PixelWorkersStop();
  PlatformShutdown();
  return 0;
}
