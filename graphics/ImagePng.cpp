// PNG decoder through libpng, reading from the in-memory file.
//
// libpng is asked for 8-bit BGRA rows whatever the file holds: palette and low-depth grey are
// expanded, a transparency chunk becomes alpha, 16-bit channels keep their high byte, grey becomes
// RGB, and files without an alpha channel get a filler byte 255 (and has-alpha 0; palette and RGB
// files with a transparency chunk thus carry alpha without has-alpha). A gamma chunk is corrected
// against a screen gamma of 2.2. libpng's errors (including a file that ends early) jump back here
// and fail the load with kErrPngRead, the code of a PNG the library cannot read; interlaced files
// are read one pass after the other into the buffer.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/ImageDecode.h"
#include "graphics/ImageDecodeLocal.h"
#include "graphics/PixelBuffer.h"

namespace {

struct PngSource {
  const uint8_t* bytes;
  size_t size;
  size_t position;
};

void PngReadBytes(png_structp png, png_bytep out, size_t count) {
  PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->position) png_error(png, "file ends early");
  std::memcpy(out, source->bytes + source->position, count);
  source->position += count;
}

void PngWarning(png_structp, png_const_charp) {}

void PngErrorExit(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// State that must survive the error jump lives outside the function that calls setjmp.
struct PngDecodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* pixels = nullptr;
  png_bytep* rows = nullptr;
};

// Returns 0, or -1 after a reported error, or 1 after a failed allocation; -2 after a library error.
int32_t PngDecodeRun(PngDecodeState* state, PngSource* source, const char* fileName,
                     int32_t* outWidth, int32_t* outHeight, uint8_t* outAlpha) {
  png_structp png = state->png;
  png_infop info = state->info;
  if (setjmp(png_jmpbuf(png))) return -2;
  png_set_read_fn(png, source, PngReadBytes);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
  if (width > static_cast<png_uint_32>(kPixelBufferMaxWidth) ||
      height > static_cast<png_uint_32>(kPixelBufferMaxWidth)) {
    ReportErrorF(kErrImageSize, 1, fileName);
    return -1;
  }
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  png_set_bgr(png);
  uint8_t hasAlpha = 1;
  if (colourType != PNG_COLOR_TYPE_GRAY_ALPHA && colourType != PNG_COLOR_TYPE_RGB_ALPHA) {
    png_set_filler(png, 255, PNG_FILLER_AFTER);
    hasAlpha = 0;
  }
  double fileGamma = 0;
  if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, 2.2, fileGamma);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "row size");

  state->pixels = ImageDecodeAllocPixels(width, height, fileName);
  if (!state->pixels) return 1;
  state->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (!state->rows) {
    ReportErrorF(kErrFileMemory, 1, fileName);
    return 1;
  }
  for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->pixels + size_t{y} * width * 4;
  for (int pass = 0; pass < passes; ++pass) png_read_rows(png, state->rows, nullptr, height);
  *outWidth = static_cast<int32_t>(width);
  *outHeight = static_cast<int32_t>(height);
  *outAlpha = hasAlpha;
  return 0;
}

}  // namespace

int32_t PngDecode(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image) {
  PngDecodeState state;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorExit, PngWarning);
  if (state.png) state.info = png_create_info_struct(state.png);
  if (!state.png || !state.info) {
    png_destroy_read_struct(state.png ? &state.png : nullptr, nullptr, nullptr);
    ReportErrorF(kErrPngRead, 1, fileName);
    return -1;
  }
  PngSource source = {bytes, size, 0};
  int32_t width = 0, height = 0;
  uint8_t hasAlpha = 0;
  int32_t result = PngDecodeRun(&state, &source, fileName, &width, &height, &hasAlpha);
  png_destroy_read_struct(&state.png, &state.info, nullptr);
  std::free(state.rows);
  if (result == -2) {
    ReportErrorF(kErrPngRead, 1, fileName);
    result = -1;
  }
  if (result != 0) {
    std::free(state.pixels);
    return result;
  }
  ImageDecodeInstall(image, width, height, hasAlpha, state.pixels);
  return 0;
}
