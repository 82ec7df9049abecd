// vcg decoder: the engine's own 56-byte header and 32-bit pixels, raw or as two zlib streams.
//
// A compressed file splits the pixel bytes in two halves, each compressed on its own, so that two
// pixel workers can inflate them at once into disjoint parts of the buffer (ImageVcgRunPair). Every
// size in the header is checked against the file and the buffer first; both halves' statuses are
// looked at whichever way they ran. zlib is called directly here.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/ImageDecode.h"
#include "graphics/ImageDecodeLocal.h"
#include "graphics/PixelBuffer.h"

ImageVcgRunPairFn ImageVcgRunPair = nullptr;

namespace {

constexpr size_t kVcgHeaderBytes = 56;

struct VcgHalfJob {
  const uint8_t* packed;
  uint64_t packedSize;
  uint8_t* out;
  uint64_t room;
  int status;
};

void VcgInflateHalf(void* arg) {
  VcgHalfJob* job = static_cast<VcgHalfJob*>(arg);
  uLongf room = static_cast<uLongf>(job->room);
  job->status = uncompress(job->out, &room, job->packed, static_cast<uLong>(job->packedSize));
}

int32_t VcgCheckFailed() {
  ImageDecodeBox("File Check Error.");
  return -1;
}

}  // namespace

int32_t VcgDecode(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image) {
  if (size < kVcgHeaderBytes || std::memcmp(bytes, "VCG\0", 4) != 0) return VcgCheckFailed();
  uint32_t width = ImageReadU32(bytes + 4);
  uint32_t height = ImageReadU32(bytes + 8);
  uint32_t compression = ImageReadU32(bytes + 16);
  uint64_t size1 = ImageReadU32(bytes + 32);
  uint64_t packed1 = ImageReadU32(bytes + 36);
  uint64_t size2 = ImageReadU32(bytes + 48);
  uint64_t packed2 = ImageReadU32(bytes + 52);
  if (width > static_cast<uint32_t>(kPixelBufferMaxWidth) ||
      height > static_cast<uint32_t>(kPixelBufferMaxWidth) || width == 0 || height == 0) {
    ReportErrorF(kErrImageSize, 1, fileName);
    return -1;
  }
  uint64_t pixelBytes = uint64_t{width} * 4 * height;
  const uint8_t* data = bytes + kVcgHeaderBytes;
  uint64_t dataBytes = size - kVcgHeaderBytes;
  if (compression == 0 && pixelBytes > dataBytes) return VcgCheckFailed();
  if (compression == 1 && (packed1 + packed2 > dataBytes || size1 + size2 > pixelBytes))
    return VcgCheckFailed();

  uint8_t* pixels = ImageDecodeAllocPixels(width, height, fileName);
  if (!pixels) return 1;
  if (compression == 0) {
    std::memcpy(pixels, data, static_cast<size_t>(pixelBytes));
  } else if (compression == 1) {
    VcgHalfJob halves[2] = {{data, packed1, pixels, size1, Z_OK},
                            {data + packed1, packed2, pixels + size1, size2, Z_OK}};
    if (ImageVcgRunPair) {
      ImageVcgRunPair(VcgInflateHalf, &halves[0], &halves[1]);
    } else {
      VcgInflateHalf(&halves[0]);
      VcgInflateHalf(&halves[1]);
    }
    bool failed = false;
    if (halves[0].status != Z_OK) {
      ImageDecodeBox("Uncompress Status Error 1.");
      failed = true;
    }
    if (halves[1].status != Z_OK) {
      ImageDecodeBox("Uncompress Status Error 2.");
      failed = true;
    }
    if (failed) {
      std::free(pixels);
      return -1;
    }
  }
  // Other compression values leave the pixels zero.
  ImageDecodeInstall(image, static_cast<int32_t>(width), static_cast<int32_t>(height), 1, pixels);
  return 0;
}
