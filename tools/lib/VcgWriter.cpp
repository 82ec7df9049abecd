// vcg writer (see VcgWriter.h).
#include "tools/lib/VcgWriter.h"

#include <zlib.h>

#include "tools/lib/WriterBytes.h"

namespace {

std::vector<uint8_t> VcgCompress(const uint8_t* data, size_t size) {
  // The buffer starts at zlib's worst-case size and is cut to the length compress reports back in
  // packed.
  uLongf packed = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> out(packed);
  compress(out.data(), &packed, data, static_cast<uLong>(size));
  out.resize(packed);
  return out;
}

}  // namespace

std::vector<uint8_t> VcgWrite(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                              uint32_t compression) {
  // The header is 56 zero bytes with "VCG" written over the first three and each field stored at
  // its fixed offset.
  std::vector<uint8_t> out(kVcgHeaderSize, 0);
  out[0] = 'V';
  out[1] = 'C';
  out[2] = 'G';
  WriterPutU32(&out, kVcgFieldWidth, width);
  WriterPutU32(&out, kVcgFieldHeight, height);
  WriterPutU32(&out, kVcgFieldCompression, compression);
  // Any compression value other than 1 puts the pixels uncompressed after the header, with the
  // size fields left zero.
  if (compression != 1) {
    WriterAppend(&out, pixels.data(), pixels.size());
    return out;
  }
  // The split falls on a row boundary: height 5 and width 10 give 2 rows, 80 bytes, leaving 120 of
  // 200 for the second stream; size_t arithmetic keeps large images from wrapping, and short pixel
  // data pulls the split down to its end.
  size_t split = size_t{height / 2} * width * 4;
  if (split > pixels.size()) split = pixels.size();
  std::vector<uint8_t> first = VcgCompress(pixels.data(), split);
  std::vector<uint8_t> second = VcgCompress(pixels.data() + split, pixels.size() - split);
  WriterPutU32(&out, kVcgFieldSize1, static_cast<uint32_t>(split));
  WriterPutU32(&out, kVcgFieldPacked1, static_cast<uint32_t>(first.size()));
  WriterPutU32(&out, kVcgFieldSize2, static_cast<uint32_t>(pixels.size() - split));
  WriterPutU32(&out, kVcgFieldPacked2, static_cast<uint32_t>(second.size()));
  WriterAppend(&out, first.data(), first.size());
  WriterAppend(&out, second.data(), second.size());
  return out;
}
