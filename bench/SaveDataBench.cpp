// Save items: a 1920 x 1080 graphics object (zlib level 9) and 1,000 integer variables plus a
// 4,000,000-element integer array (snappy), each through the engine's item writers
// (SaveItemAppendImage / SaveItemAppendVariable: serialisation into the scratch buffer, the
// compression, the item header) against the bare compressor on the same raw bytes, measured
// alternately in each iteration. The peer is fair: it is the compression the item format
// requires, of exactly the bytes the engine compresses, so the ratio shows what serialising and
// framing add. Counter "ratio" = engine time / bare time.
#include <benchmark/benchmark.h>
#include <snappy-c.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "script/SaveData.h"
#include "script/ScriptData.h"
#include "script/Var.h"
#include "tools/lib/VtBuild.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kScalars = 1000;
constexpr int32_t kArray = 4000000;
// The scalars fill variables 1000 to 1999, so the array is variable 2000.
constexpr int64_t kArrayVar = 1000 + kScalars;

// Little-endian: 0x01020304 is pushed as 04 03 02 01.
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A picture-like image: smooth gradients with a little noise.
ObjectNode* Picture() {
  // Built once and reused by every run; the recurrence is seeded with 1, so the picture is the
  // same on each run.
  static ObjectNode* node = [] {
    ObjectNode* w0 = LayerTreeCreate(kWidth, kHeight);
    LayerImage* m = LayerOf(w0);
    uint32_t s = 1;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        s = s * 1103515245u + 12345u;
        // Four bytes per pixel, rows of kWidth pixels laid out one after another.
        uint8_t* p = m->pixels + (static_cast<size_t>(y) * kWidth + x) * 4;
        // The top three bits of s add noise of 0 to 7 to the gradient; x = 1919 gives 239 plus at
        // most 7, which stays under 256.
        p[0] = static_cast<uint8_t>(x / 8 + (s >> 29));
        p[1] = static_cast<uint8_t>(y / 5 + (s >> 30));
        p[2] = static_cast<uint8_t>((x + y) / 12);
        p[3] = 255;
      }
    }
    return w0;
  }();
  return node;
}

// Variables 1000..1999 (scalars) and 2000 (the array), with game-like values.
void Variables() {
  // The setup runs once per process, so later calls reuse the variables that are already filled.
  static const bool done = [] {
    ScriptDataReset();
    VarModuleInit();
    VtBytes slots = VtVariableSlotsBytes(2100);
    LoadVariableSlotsBytes(slots.data(), slots.size());
    // Each scalar v is set to v * 37; variable 1500 holds 55500.
    for (int64_t v = 1000; v < kArrayVar; ++v) VarAllocInt(v, v * 37);
    VarRecord* r = VarRecordFind(kArrayVar);
    // The dimensions are set before VarAllocInt, and the loop after it then writes all 4,000,000
    // elements through r->ints.
    r->dimensionCount = 1;
    r->dimensions[0] = kArray;
    VarAllocInt(kArrayVar, 0);
    // Example: i = 1234 gives 234 * 2 - 300 = 168.
    for (int64_t i = 0; i < kArray; ++i) r->ints[i] = (i % 1000) * (i % 7) - 300;
    return true;
  }();
  (void)done;
}

// The raw bodies the engine compresses, built here by hand for the peer.
std::vector<uint8_t> ImageRaw() {
  // Body: the value 1600, the pixel byte count (1920 * 4 * 1080 = 8,294,400), a 1600-byte block
  // written at offset 8, then the pixels; 8,296,008 bytes in all.
  const LayerImage* m = LayerOf(Picture());
  std::vector<uint8_t> raw;
  Put32(&raw, 1600);
  Put32(&raw, kWidth * 4 * kHeight);
  raw.resize(raw.size() + 1600);
  LayerImageBlockWrite(m, raw.data() + 8);
  raw.insert(raw.end(), m->pixels, m->pixels + static_cast<size_t>(kWidth) * 4 * kHeight);
  return raw;
}
std::vector<std::vector<uint8_t>> VariableRaws() {
  std::vector<std::vector<uint8_t>> raws;
  // One raw body per variable, 1000 to 2000 inclusive, the same range SaveItemAppendVariable is
  // called for.
  for (int64_t v = 1000; v <= kArrayVar; ++v) {
    const VarRecord* r = VarRecordFind(v);
    std::vector<uint8_t> raw;
    Put32(&raw, 1);
    Put32(&raw, static_cast<uint32_t>(r->dimensionCount));
    for (int i = 0; i < r->dimensionCount; ++i)
      Put32(&raw, static_cast<uint32_t>(r->dimensions[i]));
    // For the array this is 32,000,000; each element then follows as 8 little-endian bytes.
    Put32(&raw, static_cast<uint32_t>(8 * r->elementCount));
    const size_t at = raw.size();
    raw.resize(at + 8 * r->elementCount);
    for (int64_t i = 0; i < r->elementCount; ++i) {
      const uint64_t x = static_cast<uint64_t>(r->ints[i]);
      for (int k = 0; k < 8; ++k) raw[at + 8 * i + k] = static_cast<uint8_t>(x >> (8 * k));
    }
    raws.push_back(std::move(raw));
  }
  return raws;
}

void Finish(benchmark::State& state, double engineSeconds, double bareSeconds) {
  // bare_ms is the mean bare time per iteration; ratio divides the total engine time by the total
  // bare time.
  state.counters["bare_ms"] = bareSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = engineSeconds / bareSeconds;
}

void BM_SaveImage1080p(benchmark::State& state) {
  ObjectNode* node = Picture();
  const std::vector<uint8_t> raw = ImageRaw();
  // compressBound gives room for the worst case, so one buffer serves every iteration.
  std::vector<uint8_t> peer(compressBound(raw.size()));
  std::vector<uint8_t> item;
  double engineSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    uLongf len = peer.size();
    if (compress2(peer.data(), &len, raw.data(), raw.size(), 9) != Z_OK)
      state.SkipWithError("zlib");
    benchmark::DoNotOptimize(peer.data());
    const Clock::time_point t1 = Clock::now();
    item.clear();
    if (SaveItemAppendImage(&item, node, "W0", 84) < 0) state.SkipWithError("item");
    benchmark::DoNotOptimize(item.data());
    const Clock::time_point t2 = Clock::now();
    const double engine = std::chrono::duration<double>(t2 - t1).count();
    bareSeconds += std::chrono::duration<double>(t1 - t0).count();
    engineSeconds += engine;
    // With UseManualTime, the reported time is the engine's alone; the bare compression is timed
    // from t0 to t1 only to feed the counters.
    state.SetIterationTime(engine);
  }
  // Taken from the last iteration's item.
  state.counters["stored_mb"] = static_cast<double>(item.size()) / 1e6;
  Finish(state, engineSeconds, bareSeconds);
}
BENCHMARK(BM_SaveImage1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaveVariables(benchmark::State& state) {
  Variables();
  const std::vector<std::vector<uint8_t>> raws = VariableRaws();
  // The array's body is the last and the largest, so this buffer fits every compressed body.
  std::vector<uint8_t> peer(snappy_max_compressed_length(raws.back().size()));
  std::vector<uint8_t> items;
  double engineSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (const std::vector<uint8_t>& raw : raws) {
      size_t len = peer.size();
      snappy_compress(reinterpret_cast<const char*>(raw.data()), raw.size(),
                      reinterpret_cast<char*>(peer.data()), &len);
      benchmark::DoNotOptimize(peer.data());
    }
    const Clock::time_point t1 = Clock::now();
    for (int64_t v = 1000; v <= kArrayVar; ++v) {
      // Cleared for each variable, so the buffer holds one item at a time and keeps its capacity.
      items.clear();
      if (SaveItemAppendVariable(&items, v, true, 0, 84) < 0) state.SkipWithError("item");
      benchmark::DoNotOptimize(items.data());
    }
    const Clock::time_point t2 = Clock::now();
    const double engine = std::chrono::duration<double>(t2 - t1).count();
    bareSeconds += std::chrono::duration<double>(t1 - t0).count();
    engineSeconds += engine;
    state.SetIterationTime(engine);
  }
  Finish(state, engineSeconds, bareSeconds);
}
BENCHMARK(BM_SaveVariables)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
