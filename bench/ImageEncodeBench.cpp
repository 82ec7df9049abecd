// Screenshot encoding speed: the engine's writers (graphics/ImageEncode.h) on the pixels of a
// 1280 x 720 object against the reference command-line encoders on the same pixels: ImageMagick
// `convert` for PNG (level 5), `cjpeg` for JPEG (quality 90) and `cwebp` for WebP (quality 90,
// method 6; lossless with effort 75). The tools are timed as whole runs (process start, reading
// a raw file, writing the result), so their numbers include what a program around a library
// call costs; "bytes" is each output's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/ImageEncode.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;

// A game screen's content: gradients, flat areas and some detail, opaque.
const std::vector<uint8_t>& Pixels() {
  static std::vector<uint8_t> p = [] {
    std::vector<uint8_t> v(size_t{kWidth} * kHeight * 4);
    uint32_t seed = 7;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint8_t* px = &v[(size_t{y} * kWidth + x) * 4];
        seed = seed * 1103515245u + 12345u;
        const bool panel = x > 100 && x < 1180 && y > 500;
        px[0] = static_cast<uint8_t>(panel ? 40 : (x / 5 + ((seed >> 16) & 3)));
        px[1] = static_cast<uint8_t>(panel ? 30 : (y / 3));
        px[2] = static_cast<uint8_t>(panel ? 20 : ((x + y) / 8));
        px[3] = 255;
      }
    return v;
  }();
  return p;
}

ImageEncodeSource Source() { return ImageEncodeSource{Pixels().data(), kWidth, kHeight, false}; }

std::string TempName(const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/vantir-encode-bench" + suffix;
}

// The pixels as a binary PPM (for cjpeg and cwebp) and as raw RGBA (for convert).
void WriteInputs() {
  static bool done = false;
  if (done) return;
  done = true;
  std::vector<uint8_t> rgb, rgba;
  for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) {
    const uint8_t* p = &Pixels()[i * 4];
    rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
  }
  FILE* f = std::fopen(TempName(".ppm").c_str(), "wb");
  if (f) {
    std::fprintf(f, "P6\n%u %u\n255\n", kWidth, kHeight);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
  }
  f = std::fopen(TempName(".rgba").c_str(), "wb");
  if (f) {
    std::fwrite(rgba.data(), 1, rgba.size(), f);
    std::fclose(f);
  }
}

void Engine(benchmark::State& state,
            bool (*fn)(const ImageEncodeSource&, int, std::vector<uint8_t>*), int level) {
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!fn(Source(), level, &out)) state.SkipWithError("encoder failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

void Tool(benchmark::State& state, const std::string& command, const char* outSuffix) {
  WriteInputs();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  FILE* f = std::fopen(TempName(outSuffix).c_str(), "rb");
  if (f) {
    std::fseek(f, 0, SEEK_END);
    state.counters["bytes"] = static_cast<double>(std::ftell(f));
    std::fclose(f);
  }
}

void BM_EnginePng(benchmark::State& s) { Engine(s, ImageEncodePng, 5); }
void BM_EngineJpeg(benchmark::State& s) { Engine(s, ImageEncodeJpeg, 90); }
void BM_EngineWebp(benchmark::State& s) { Engine(s, ImageEncodeWebp, 90); }
void BM_EngineWebpLossless(benchmark::State& s) { Engine(s, ImageEncodeWebp, 101); }
void BM_EngineBmp(benchmark::State& s) {
  std::vector<uint8_t> out;
  for (auto _ : s) {
    ImageEncodeBmp(Source(), &out);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_ToolConvertPng(benchmark::State& s) {
  Tool(s,
       "convert -size 1280x720 -depth 8 rgba:" + TempName(".rgba") + " -quality 55 " +
           TempName("-convert.png") + " 2>/dev/null",
       "-convert.png");
}
void BM_ToolCjpeg(benchmark::State& s) {
  Tool(s, "cjpeg -quality 90 -outfile " + TempName("-cjpeg.jpg") + " " + TempName(".ppm"),
       "-cjpeg.jpg");
}
void BM_ToolCwebp(benchmark::State& s) {
  Tool(s, "cwebp -quiet -q 90 -m 6 " + TempName(".ppm") + " -o " + TempName("-cwebp.webp"),
       "-cwebp.webp");
}
void BM_ToolCwebpLossless(benchmark::State& s) {
  Tool(s,
       "cwebp -quiet -lossless -q 75 -m 6 -exact " + TempName(".ppm") + " -o " +
           TempName("-cwebp-ll.webp"),
       "-cwebp-ll.webp");
}

}  // namespace

BENCHMARK(BM_EngineBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolConvertPng)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolCjpeg)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWebp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolCwebp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWebpLossless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolCwebpLossless)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
