// JPEG decoder through libjpeg (interface 62), reading from memory with a source manager of our
// own.
//
// The source hands libjpeg the whole file at once; should the library ask for more, the file has
// ended early and it gets an end-of-image marker (libjpeg then finishes the picture with what it
// has), never the file again. Skips past the end stop at the end. The error manager's exit jumps
// back into the decoder, which destroys the object and fails with -2.
//
// Colour and grey files are converted by libjpeg straight into blue, green, red, alpha 255 rows of
// the pixel buffer; files with another component count (CMYK) are read as one grey byte per pixel
// from the start of each decoded row.
//
// libjpeg's time grows with a progressive file's scan count (each scan walks every block of the
// picture, however little it carries), so a small file of thousands of near-empty scans would
// stall the game for many seconds. The progress monitor, which libjpeg calls while it absorbs
// the scans, refuses a file past kJpegScanLimit scans as damaged; real progressive files have a
// few dozen at most.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// libjpeg's headers need size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/ImageDecode.h"
#include "graphics/ImageDecodeLocal.h"
#include "graphics/PixelBuffer.h"

namespace {

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

constexpr int kJpegScanLimit = 300;

void JpegSourceInit(j_decompress_ptr) {}
void JpegSourceTerm(j_decompress_ptr) {}

boolean JpegSourceFill(j_decompress_ptr cinfo) {
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

void JpegSourceSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  size_t n = static_cast<size_t>(count);
  if (n > src->bytes_in_buffer) n = src->bytes_in_buffer;
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

struct JpegErrorJump {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegErrorJump*>(cinfo->err)->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

// Ends the decoding through the error exit once the file has more scans than a picture needs.
void JpegProgressMonitor(j_common_ptr common) {
  if (!common->is_decompressor) return;
  const j_decompress_ptr cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (cinfo->input_scan_number > kJpegScanLimit) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

enum JpegMode { kJpegColour, kJpegAlpha };

// Buffers that must survive the error jump.
struct JpegDecodeState {
  jpeg_decompress_struct cinfo;
  JpegErrorJump error;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  uint8_t* pixels = nullptr;
  JSAMPLE* scanline = nullptr;
};

int32_t JpegDecodeRun(JpegDecodeState* state, const uint8_t* bytes, size_t size,
                      const char* fileName, JpegMode mode, DecodedImage* image) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  if (setjmp(state->error.jump)) return -2;
  jpeg_create_decompress(cinfo);
  state->source.init_source = JpegSourceInit;
  state->source.fill_input_buffer = JpegSourceFill;
  state->source.skip_input_data = JpegSourceSkip;
  state->source.resync_to_restart = jpeg_resync_to_restart;
  state->source.term_source = JpegSourceTerm;
  state->source.next_input_byte = bytes;
  state->source.bytes_in_buffer = size;
  cinfo->src = &state->source;
  state->progress.progress_monitor = JpegProgressMonitor;
  cinfo->progress = &state->progress;
  jpeg_read_header(cinfo, TRUE);
  // Checked before the library allocates for the picture; the output is never scaled.
  if (cinfo->image_width > static_cast<JDIMENSION>(kPixelBufferMaxWidth) ||
      cinfo->image_height > static_cast<JDIMENSION>(kPixelBufferMaxWidth)) {
    ReportErrorF(kErrImageSize, 1, fileName);
    return -3;
  }
  J_COLOR_SPACE space = cinfo->jpeg_color_space;
  bool direct = mode == kJpegColour &&
                (space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB);
  if (direct) cinfo->out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(cinfo);
  JDIMENSION width = cinfo->output_width;
  JDIMENSION height = cinfo->output_height;
  if (width > static_cast<JDIMENSION>(kPixelBufferMaxWidth) ||
      height > static_cast<JDIMENSION>(kPixelBufferMaxWidth)) {
    ReportErrorF(kErrImageSize, 1, fileName);
    return -3;
  }
  int components = cinfo->output_components;

  if (mode == kJpegAlpha) {
    state->scanline = static_cast<JSAMPLE*>(std::malloc(size_t{width} * components + 16));
    if (!state->scanline) {
      ReportErrorF(kErrFileMemory, 1, fileName);
      return -3;
    }
    uint32_t rows = height < static_cast<uint32_t>(image->height) ? height : image->height;
    uint32_t cols = width < static_cast<uint32_t>(image->width) ? width : image->width;
    while (cinfo->output_scanline < height) {
      JDIMENSION y = cinfo->output_scanline;
      jpeg_read_scanlines(cinfo, &state->scanline, 1);
      if (components != 1 || y >= rows || !image->pixels) continue;
      uint8_t* dst = image->pixels + size_t{y} * static_cast<size_t>(image->width) * 4 + 3;
      for (uint32_t x = 0; x < cols; ++x) dst[x * 4] = state->scanline[x];
    }
    jpeg_finish_decompress(cinfo);
    return 0;
  }

  state->pixels = ImageDecodeAllocPixels(width, height, fileName);
  if (!state->pixels) return -3;
  size_t stride = size_t{width} * 4;
  if (direct) {
    while (cinfo->output_scanline < height) {
      JSAMPROW rows[4];
      JDIMENSION y = cinfo->output_scanline;
      int count = 0;
      for (; count < 4 && y + count < height; ++count)
        rows[count] = state->pixels + (y + count) * stride;
      jpeg_read_scanlines(cinfo, rows, count);
    }
  } else {
    state->scanline = static_cast<JSAMPLE*>(std::malloc(size_t{width} * components + 16));
    if (!state->scanline) {
      ReportErrorF(kErrFileMemory, 1, fileName);
      return -3;
    }
    while (cinfo->output_scanline < height) {
      uint8_t* dst = state->pixels + cinfo->output_scanline * stride;
      jpeg_read_scanlines(cinfo, &state->scanline, 1);
      for (JDIMENSION x = 0; x < width; ++x) {
        uint8_t grey = state->scanline[x];
        dst[x * 4 + 0] = grey;
        dst[x * 4 + 1] = grey;
        dst[x * 4 + 2] = grey;
        dst[x * 4 + 3] = 255;
      }
    }
  }
  jpeg_finish_decompress(cinfo);
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  return 0;
}

int32_t JpegDecodeBytes(const uint8_t* bytes, size_t size, const char* fileName, JpegMode mode,
                        DecodedImage* image) {
  JpegDecodeState* state = static_cast<JpegDecodeState*>(std::calloc(1, sizeof(JpegDecodeState)));
  if (!state) {
    ReportErrorF(kErrFileMemory, 1, fileName);
    return -3;
  }
  state->cinfo.err = jpeg_std_error(&state->error.manager);
  state->error.manager.error_exit = JpegErrorExit;
  state->error.manager.output_message = JpegOutputMessage;
  DecodedImage decoded = {};
  int32_t result = JpegDecodeRun(state, bytes, size, fileName, mode,
                                 mode == kJpegAlpha ? image : &decoded);
  jpeg_destroy_decompress(&state->cinfo);
  std::free(state->scanline);
  if (result == 0 && mode == kJpegColour) {
    ImageDecodeInstall(image, decoded.width, decoded.height, 0, state->pixels);
  } else if (mode == kJpegColour) {
    std::free(state->pixels);
  }
  std::free(state);
  return result;
}

}  // namespace

int32_t JpegDecode(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image) {
  return JpegDecodeBytes(bytes, size, fileName, kJpegColour, image);
}

int32_t JpegDecodeMemory(const uint8_t* bytes, size_t size, const char* fileName,
                         DecodedImage* image) {
  return JpegDecodeBytes(bytes, size, fileName, kJpegColour, image);
}

int32_t JpegDecodeAlphaMemory(const uint8_t* bytes, size_t size, const char* fileName,
                              DecodedImage* image) {
  return JpegDecodeBytes(bytes, size, fileName, kJpegAlpha, image);
}
