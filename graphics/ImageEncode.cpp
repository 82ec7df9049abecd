/*
 * Turns a read-only buffer of blue, green, red, alpha pixels (stride width x 4) into a whole BMP,
 * PNG, JPEG or WebP file in memory. Each encoder first checks the source with SourceValid and
 * clamps its setting. It then builds the file in a local buffer that reaches *out only on success,
 * so a failure leaves *out untouched. BMP is written by hand with the little-endian Put16/Put32
 * helpers. libpng and libjpeg errors longjmp back to a setjmp in their encoder, which frees the
 * library state and returns false.
 */
#include "graphics/ImageEncode.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace {

// Little-endian, low 16 bits only: 0x1234 is written as 0x34, 0x12.
void Put16(std::vector<uint8_t>* o, uint32_t v) {
  o->push_back(static_cast<uint8_t>(v));
  o->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}

bool SourceValid(const ImageEncodeSource& s) {
  // The 65535 bound keeps width * 3 and width * 4 far inside 32 bits for the row arithmetic below.
  return s.pixels && s.width >= 1 && s.height >= 1 && s.width <= 65535 && s.height <= 65535;
}

// One source row as the writer needs it: alpha forced to 255 when the image has none.
const uint8_t* RowBgra(const ImageEncodeSource& s, uint32_t y, std::vector<uint8_t>* scratch) {
  // y is widened to size_t before multiplying, because y * width * 4 can pass 32 bits for tall,
  // wide images.
  const uint8_t* row = s.pixels + static_cast<size_t>(y) * s.width * 4;
  if (s.hasAlpha) return row;
  // Alpha is forced in a scratch copy, so the caller's pixels are never written.
  scratch->assign(row, row + static_cast<size_t>(s.width) * 4);
  for (size_t i = 3; i < scratch->size(); i += 4) (*scratch)[i] = 255;
  return scratch->data();
}

// ---- PNG ----

struct PngOut {
  std::vector<uint8_t>* out;
};

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* o = static_cast<PngOut*>(png_get_io_ptr(png));
  o->out->insert(o->out->end(), data, data + n);
}
// Output goes to a vector, so there is nothing to flush.
void PngFlush(png_structp) {}

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
  // The cast works only because mgr is JpegError's first member, so cinfo->err points at the whole
  // struct.
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void JpegQuiet(j_common_ptr, int) {}

}  // namespace

bool ImageEncodeBmp(const ImageEncodeSource& src, std::vector<uint8_t>* out) {
  if (!SourceValid(src)) return false;
  // Rows are rounded up to 4 bytes: width 5 gives 15 bytes, and (15 + 3) & ~3 gives 16.
  const uint32_t rowBytes = (src.width * 3 + 3) & ~3u;
  const uint64_t pixelBytes = static_cast<uint64_t>(rowBytes) * src.height;
  // 54 is the 14-byte file header plus the 40-byte info header, and the file-size field holds only
  // 32 bits.
  if (pixelBytes + 54 > UINT32_MAX) return false;
  std::vector<uint8_t> o;
  o.reserve(static_cast<size_t>(pixelBytes) + 54);
  o.push_back('B');
  o.push_back('M');
  Put32(&o, static_cast<uint32_t>(pixelBytes + 54));
  Put32(&o, 0);
  Put32(&o, 54);
  Put32(&o, 40);
  Put32(&o, src.width);
  // A positive height means rows are stored bottom-up, so the loop below starts at the last source
  // row.
  Put32(&o, src.height);
  Put16(&o, 1);
  Put16(&o, 24);
  for (int i = 0; i < 6; ++i) Put32(&o, 0);
  // Counting down with y-- > 0 visits height-1 through 0 without unsigned wrap-around.
  for (uint32_t y = src.height; y-- > 0;) {
    const uint8_t* row = src.pixels + static_cast<size_t>(y) * src.width * 4;
    for (uint32_t x = 0; x < src.width; ++x) {
      // BMP's blue, green, red order matches the source bytes, so only alpha is skipped.
      o.push_back(row[x * 4]);
      o.push_back(row[x * 4 + 1]);
      o.push_back(row[x * 4 + 2]);
    }
    for (uint32_t pad = src.width * 3; pad < rowBytes; ++pad) o.push_back(0);
  }
  out->swap(o);
  return true;
}

bool ImageEncodePng(const ImageEncodeSource& src, int level, std::vector<uint8_t>* out) {
  if (!SourceValid(src)) return false;
  level = level < 0 ? 0 : level > 9 ? 9 : level;
  std::vector<uint8_t> bytes;
  PngOut sink{&bytes};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> scratch;
  // setjmp must come after the structs exist. A later libpng error returns here with info set, so
  // both structs are destroyed.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, src.width, src.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_gAMA(png, info, 1.0 / 2.2);
  png_write_info(png, info);
  // Set after png_write_info, this makes libpng take the source's blue-first bytes as RGBA.
  png_set_bgr(png);
  for (uint32_t y = 0; y < src.height; ++y)
    png_write_row(png, const_cast<png_bytep>(RowBgra(src, y, &scratch)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  out->swap(bytes);
  return true;
}

bool ImageEncodeJpeg(const ImageEncodeSource& src, int quality, std::vector<uint8_t>* out) {
  if (!SourceValid(src)) return false;
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegQuiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> rgb(static_cast<size_t>(src.width) * 3);
  // libjpeg's memory destination may have allocated buffer by the time an error jumps here, so it
  // is freed.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = src.width;
  cinfo.image_height = src.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* row = src.pixels + static_cast<size_t>(cinfo.next_scanline) * src.width * 4;
    for (uint32_t x = 0; x < src.width; ++x) {
      // JPEG input is RGB, so blue and red swap places and alpha is dropped.
      rgb[x * 3] = row[x * 4 + 2];
      rgb[x * 3 + 1] = row[x * 4 + 1];
      rgb[x * 3 + 2] = row[x * 4];
    }
    JSAMPROW line = rgb.data();
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The bytes are copied out because buffer belongs to the jpeg_mem_dest allocation and is freed
  // just after.
  out->assign(buffer, buffer + size);
  free(buffer);
  return true;
}

bool ImageEncodeWebp(const ImageEncodeSource& src, int quality, std::vector<uint8_t>* out) {
  if (!SourceValid(src) || src.width > WEBP_MAX_DIMENSION || src.height > WEBP_MAX_DIMENSION)
    return false;
  quality = quality < 0 ? 0 : quality > 101 ? 101 : quality;
  WebPConfig config;
  if (!WebPConfigInit(&config)) return false;
  config.method = 6;
  if (quality == 101) {
    config.lossless = 1;
    // For lossless output the quality is the effort: 75 (the library's default) writes the same
    // pixels in a fraction of the time of 100 (seconds for a 1280 x 720 screen at method 6).
    config.quality = 75;
    config.exact = 1;  // lossless keeps every pixel as it is, transparent ones too
  } else {
    config.quality = static_cast<float>(quality);
  }
  if (!WebPValidateConfig(&config)) return false;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return false;
  pic.use_argb = 1;
  pic.width = static_cast<int>(src.width);
  pic.height = static_cast<int>(src.height);
  bool ok;
  if (src.hasAlpha) {
    ok = WebPPictureImportBGRA(&pic, src.pixels, static_cast<int>(src.width) * 4) != 0;
  } else {
    // BGRX ignores the fourth byte, so an image without alpha encodes as opaque.
    ok = WebPPictureImportBGRX(&pic, src.pixels, static_cast<int>(src.width) * 4) != 0;
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  ok = ok && WebPEncode(&config, &pic) != 0;
  // The picture is freed either way. The encoded bytes live in writer, which is cleared after the
  // copy.
  WebPPictureFree(&pic);
  if (ok) out->assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return ok;
}
