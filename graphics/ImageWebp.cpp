// WebP decoder through libwebp: the RIFF/WEBP signature is checked, the size is read from the
// file's headers and checked against the width limit before any buffer exists, then libwebp
// decodes straight into the blue, green, red, alpha pixel buffer. Has-alpha is always set.
#include <webp/decode.h>

#include <cstdlib>
#include <cstring>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/ImageDecode.h"
#include "graphics/ImageDecodeLocal.h"
#include "graphics/PixelBuffer.h"

int32_t WebpDecode(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WEBP", 4) != 0) {
    ImageDecodeBox("File Check Error.");
    return -1;
  }
  int width = 0, height = 0;
  if (!WebPGetInfo(bytes, size, &width, &height) || width <= 0 || height <= 0) {
    ImageDecodeBox("File Check Error.");
    return -1;
  }
  if (width > kPixelBufferMaxWidth || height > kPixelBufferMaxWidth) {
    ReportErrorF(kErrImageSize, 1, fileName);
    return -1;
  }
  uint8_t* pixels = ImageDecodeAllocPixels(width, height, fileName);
  if (!pixels) return 1;
  size_t stride = static_cast<size_t>(width) * 4;
  if (!WebPDecodeBGRAInto(bytes, size, pixels, stride * static_cast<size_t>(height),
                          static_cast<int>(stride))) {
    std::free(pixels);
    ImageDecodeBox("File Check Error.");
    return -1;
  }
  ImageDecodeInstall(image, width, height, 1, pixels);
  return 0;
}
