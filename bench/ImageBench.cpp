// Image decoding speed: the engine's decode entry (ImageDecodeByType: decoder, checks and the
// transparent fill) against the bare library decode of the same file to blue, green, red, alpha
// rows, measured alternately in each iteration. Counter "ratio" = engine time / bare time.
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// libjpeg's headers need size_t and FILE declared first.
#include <jpeglib.h>

#include "graphics/ImageDecode.h"
#include "tools/lib/FrameBankWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Photo-like content: smooth gradients with a little noise.
Bytes Content(uint32_t width, uint32_t height, int channels) {
  // The size is widened to size_t before multiplying, so the byte count is computed in that wider
  // type rather than in 32 bits.
  Bytes p(size_t{width} * height * channels);
  // The seed is fixed, so every call with the same arguments yields the same bytes, and each run
  // decodes identical content.
  uint32_t seed = 1;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        seed = seed * 1103515245u + 12345u;
        // Each channel mixes an x ramp and a y ramp with its own weights, plus noise of 0 to 7
        // taken from bits 16 to 18 of the seed; for example, x=10, y=8, c=0 gives 2 + 6 + noise.
        uint32_t v = (x * (c + 1) / 5 + y * (3 - c) / 4 + ((seed >> 16) & 7)) & 255;
        // Alpha overrides that value: 16 x 16 blocks alternate between opaque 255 and a horizontal
        // ramp, so at width 1280, x=640 gives 127.
        if (c == 3) v = (x / 16 + y / 16) & 1 ? 255 : (x * 255 / width);
        p[(size_t{y} * width + x) * channels + c] = static_cast<uint8_t>(v);
      }
  return p;
}

// This is the libpng write callback; it appends each encoded chunk to the vector registered as the
// io pointer in png_set_write_fn.
void PngWriteToVector(png_structp png, png_bytep data, size_t size) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// png_set_write_fn takes a flush callback, but the output is held in memory and there is nothing
// to flush.
void PngFlushNothing(png_structp) {}

Bytes EncodePng(uint32_t width, uint32_t height, int colourType) {
  // Palette and grey images get one byte per pixel, so Content's channel-0 values serve as palette
  // indices.
  int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  Bytes pixels = Content(width, height, channels);
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWriteToVector, PngFlushNothing);
  png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A palette image needs its PLTE chunk set before png_write_info; 256 entries make every byte
  // value a valid index.
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
      palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                    static_cast<png_byte>(i * 7)};
    png_set_PLTE(png, info, palette, 256);
  }
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, pixels.data() + size_t{y} * width * channels);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// This is the read cursor over an in-memory file, handed to libpng as the io pointer.
struct PngMemory {
  const Bytes* file;
  size_t position;
};

void PngReadFromMemory(png_structp png, png_bytep out, size_t size) {
  PngMemory* m = static_cast<PngMemory*>(png_get_io_ptr(png));
  // The test compares against the bytes left rather than adding to the position; since the
  // position never passes the size, the subtraction cannot wrap. png_error does not return here.
  if (size > m->file->size() - m->position) png_error(png, "short");
  std::memcpy(out, m->file->data() + m->position, size);
  m->position += size;
}

// What a program does with libpng alone to get 8-bit BGRA rows.
void BarePng(const Bytes& file, Bytes* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngMemory memory = {&file, 0};
  png_set_read_fn(png, &memory, PngReadFromMemory);
  png_read_info(png, info);
  // These transforms turn palette, RGB and RGBA input alike into 8-bit blue, green, red, alpha,
  // with opaque alpha added where the file has none.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 255, PNG_FILLER_AFTER);
  // This call must come after the transforms so the reported image matches the transformed output;
  // rows are then sized at 4 bytes per pixel.
  png_read_update_info(png, info);
  uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  out->resize(size_t{width} * height * 4);
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = out->data() + size_t{y} * width * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
}

void BareJpeg(const Bytes& file, Bytes* out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // This output colour space, from libjpeg-turbo, writes BGRA directly, so no conversion pass is
  // needed afterwards.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  size_t stride = size_t{cinfo.output_width} * 4;
  out->resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // output_scanline counts the rows already read, so it selects the destination row for the next
    // one.
    JSAMPROW row = out->data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

using Clock = std::chrono::steady_clock;

// Each iteration times the bare decode, then the engine decode. Only the engine time becomes the
// iteration time; the bare time feeds bare_ms and ratio. For example, 12 ms against 10 ms gives a
// ratio of 1.2.
void RunPair(benchmark::State& state, const Bytes& file, int32_t type,
             void (*bare)(const Bytes&, Bytes*)) {
  Bytes scratch;
  double engineSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    bare(file, &scratch);
    benchmark::DoNotOptimize(scratch.data());
    Clock::time_point t1 = Clock::now();
    DecodedImage image = {};
    ImageDecodeByType(type, file.data(), file.size(), "bench", "LOAD", nullptr, &image);
    benchmark::DoNotOptimize(image.pixels);
    Clock::time_point t2 = Clock::now();
    // The image is freed after t2, so freeing is not counted in the engine time.
    DecodedImageFree(&image);
    double engine = std::chrono::duration<double>(t2 - t1).count();
    bareSeconds += std::chrono::duration<double>(t1 - t0).count();
    engineSeconds += engine;
    // UseManualTime makes this call the source of the reported time.
    state.SetIterationTime(engine);
  }
  state.counters["bare_ms"] = bareSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = engineSeconds / bareSeconds;
}

void BM_Png(benchmark::State& state) {
  uint32_t width = static_cast<uint32_t>(state.range(0));
  uint32_t height = static_cast<uint32_t>(state.range(1));
  // The file is encoded once, outside the timed loop, so only decoding is measured.
  Bytes file = EncodePng(width, height, static_cast<int>(state.range(2)));
  RunPair(state, file, kImageTypePng, BarePng);
}

void BM_Jpeg(benchmark::State& state) {
  uint32_t width = static_cast<uint32_t>(state.range(0));
  uint32_t height = static_cast<uint32_t>(state.range(1));
  // The JPEG is built from the same 3-channel content, once per benchmark run.
  Bytes file = FrameBankEncodeJpeg(width, height, 3, Content(width, height, 3), 90);
  RunPair(state, file, kImageTypeJpeg, BareJpeg);
}

}  // namespace

// Arguments: width, height, PNG colour type (2 RGB, 6 RGBA, 3 palette).
BENCHMARK(BM_Png)
    ->ArgNames({"w", "h", "type"})
    ->ArgsProduct({{1280}, {720}, {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_PALETTE}})
    ->ArgsProduct({{1920}, {1080}, {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_PALETTE}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// This registers JPEG decoding at the same two sizes as PNG, also with manual timing.
BENCHMARK(BM_Jpeg)
    ->ArgNames({"w", "h"})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
