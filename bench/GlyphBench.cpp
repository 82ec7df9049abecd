// Glyph drawing speed with the installed Japanese fonts: microseconds per GlyphDraw at 20, 48,
// 128 and 256 px, smooth and plain, with no effect, an outline of 2 and a shadow of 12, for the
// same character again (the canvas kept: cached) and for a new character every call (rasterised
// each time: uncached); and a 400-character outlined page, which must fit one 60 fps frame
// (16.7 ms) on one core. Peer measured in the same run: FreeType drawing the same characters
// into the same canvas (the raster alone, without measuring and stamping).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "platform/PlatformFont.h"
#include "platform/PlatformGlyph.h"
#include "text/Text.h"

namespace {

// 64 different two-byte characters: hiragana from "ぁ" on.
std::vector<std::string> Characters() {
  std::vector<std::string> out;
  for (int i = 0; i < 64; ++i) {
    const char c[3] = {'\x82', static_cast<char>(0x9F + i), '\0'};
    out.emplace_back(c);
  }
  return out;
}

ObjectNode* Target() {
  static ObjectNode* node = nullptr;
  if (node == nullptr) {
    FontListInit();
    LayerTreeCreate(800, 600);
    node = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/text", false, 0);
    LayerImage* m = LayerImageAttach(node);
    m->width = 800;
    m->height = 600;
    m->pixels = PixelBufferAlloc(800, 600);
  }
  return node;
}

void BM_GlyphDraw(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const int aa = static_cast<int>(state.range(1));
  const int effect = static_cast<int>(state.range(2));
  const bool cached = state.range(3) != 0;
  ObjectNode* node = Target();
  if (FontGetFaceCount() == 0) {
    state.SkipWithError("no fonts installed");
    return;
  }
  const std::vector<std::string> chars = Characters();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& c = chars[cached ? 0 : (i++ & 63)];
    benchmark::DoNotOptimize(GlyphDraw(c.c_str(), 0xFFFFFF, 0xFFFFFFFF, 0, 0, size, size, 0, aa,
                                       effect, 20, 20, 0, node));
  }
  state.SetItemsProcessed(state.iterations());
}

void GlyphArgs(benchmark::internal::Benchmark* b) {
  for (int size : {20, 48, 128, 256})
    for (int aa : {1, 0})
      for (int effect : {0, 2, 12})
        for (int cached : {1, 0}) b->Args({size, aa, effect, cached});
  b->ArgNames({"px", "aa", "effect", "cached"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_GlyphDraw)->Apply(GlyphArgs);

// FreeType alone: the same characters at the font height a smooth glyph uses (4 x size), into a
// canvas of the same side, filled before each as the engine does.
void BM_PeerFreeTypeRaster(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  // The face the engine draws with (its default face).
  Target();
  std::vector<PlatformFontFace> faces;
  PlatformFontListRead(&faces);
  const PlatformFontFace* face = nullptr;
  for (const PlatformFontFace& f : faces)
    if (!face && f.name == FontGetFaceName()) face = &f;
  if (face == nullptr) {
    state.SkipWithError("no fonts installed");
    return;
  }
  PlatformGlyphFont* font = PlatformGlyphFontOpen(face->file.c_str(), face->index, 4 * size, false);
  const int side = static_cast<int>(GlyphCanvasSide[size]);
  std::vector<uint8_t> bits(static_cast<size_t>(side) * side / 8);
  uint32_t i = 0;
  for (auto _ : state) {
    std::memset(bits.data(), 0xFF, bits.size());
    PlatformGlyphDraw(font, 0x3041 + (i++ & 63), bits.data(), side);
    benchmark::DoNotOptimize(bits.data());
  }
  PlatformGlyphFontClose(font);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerFreeTypeRaster)
    ->Arg(20)
    ->Arg(48)
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond);

// A page of 400 characters at 20 px with an outline of 2, as the typewriter draws a full window
// of text: 20 lines of 20 different characters. The counter frame_share is the page's time as a
// share of one 60 fps frame (below 1 meets the budget).
void BM_OutlinedPage(benchmark::State& state) {
  ObjectNode* node = Target();
  if (FontGetFaceCount() == 0) {
    state.SkipWithError("no fonts installed");
    return;
  }
  const std::vector<std::string> chars = Characters();
  for (auto _ : state) {
    int k = 0;
    for (int line = 0; line < 20; ++line)
      for (int col = 0; col < 20; ++col, ++k)
        GlyphDraw(chars[static_cast<size_t>(k) % 53].c_str(), 0xFFFFFF, 0xFFFFFFFF, 0, 0, 20, 24, 0,
                  1, 2, 10 + col * 22, 10 + line * 26, 0, node);
  }
  state.counters["frame_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.0166667,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OutlinedPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
