// Frame-bank writer (see FrameBankWriter.h).
#include "tools/lib/FrameBankWriter.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

// libjpeg's headers need size_t and FILE declared first.
#include <jpeglib.h>

#include "graphics/FrameBank.h"
#include "tools/lib/WriterBytes.h"

// Lays out a 32-byte header, then three tables of count words (frame offsets, colour sizes, alpha
// sizes), then each frame's colour and alpha bytes. Bytes 0 to 7 and 28 to 31 of the header stay
// zero.
std::vector<uint8_t> FrameBankWrite(const std::vector<FrameBankWriterFrame>& frames,
                                    uint32_t alphaFlag, const uint32_t values[3]) {
  uint32_t count = static_cast<uint32_t>(frames.size());
  // With 2 frames the output starts at 56 bytes: offsets at 32 and 36, colour sizes at 40 and 44,
  // alpha sizes at 48 and 52, and the first frame's data at 56.
  std::vector<uint8_t> out(32 + size_t{count} * 12, 0);
  WriterPutU32(&out, 8, count);
  WriterPutU32(&out, 12, alphaFlag);
  for (int i = 0; i < 3; ++i) WriterPutU32(&out, 16 + i * 4, values[i]);
  for (uint32_t i = 0; i < count; ++i) {
    const FrameBankWriterFrame& frame = frames[i];
    // A frame's offset is the output size before its colour is appended; its alpha follows the
    // colour directly, at offset plus colour size.
    WriterPutU32(&out, 32 + i * 4, static_cast<uint32_t>(out.size()));
    WriterPutU32(&out, 32 + (count + i) * 4, static_cast<uint32_t>(frame.colour.size()));
    WriterPutU32(&out, 32 + (2 * count + i) * 4, static_cast<uint32_t>(frame.alpha.size()));
    for (const std::vector<uint8_t>* part : {&frame.colour, &frame.alpha}) {
      size_t at = out.size();
      WriterAppend(&out, part->data(), part->size());
      // Each part is scrambled by its own call over just its bytes, after it is appended; an empty
      // alpha appends and scrambles nothing.
      FrameBankScramble(out.data() + at, part->size());
    }
  }
  return out;
}

// Compresses into a buffer that libjpeg allocates through jpeg_mem_dest, copies it into a vector
// and frees it with free. pixels must hold width * height * components bytes.
std::vector<uint8_t> FrameBankEncodeJpeg(uint32_t width, uint32_t height, int components,
                                         const std::vector<uint8_t>& pixels, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  // libjpeg needs the input colour space set before jpeg_set_defaults, which picks its settings
  // from it; 1 component is taken as grey, 4 as CMYK and any other count as RGB.
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // The TRUE forces baseline quantisation tables, each value limited to 8 bits.
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    // Rows are packed, so row r starts at r * width * components: row 2 of a 10-pixel RGB image
    // starts at byte 60.
    JSAMPROW row = const_cast<JSAMPLE*>(pixels.data()) +
                   size_t{cinfo.next_scanline} * width * static_cast<size_t>(components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}
