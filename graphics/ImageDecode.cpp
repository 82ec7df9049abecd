// Image loading below the layer record: buffer allocation with the loader's messages, the
// transparent fill, the decoder chosen by type code, and the two formats that need no decoding
// (PSD refused, PSB shown as a placeholder until the E-mote player takes over).
#include "graphics/ImageDecode.h"

#include <cstdlib>
#include <cstring>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/Gif.h"
#include "graphics/ImageDecodeLocal.h"
#include "graphics/PixelBuffer.h"

ImagePsbEmoteLoadFn ImagePsbEmoteLoad = nullptr;

namespace {

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
const char kTooWideText[] =
    "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81"
    "BX=%d, Y=%d";

}  // namespace

void ImageDecodeBox(const char* text) { ErrorBox("", "%s", text); }

void ImageDecodeTooWide(int64_t width, int64_t height) {
  ErrorBox("", kTooWideText, width, height);
  ReportError(kErrMemory, 1);
}

void DecodedImageFree(DecodedImage* image) {
  std::free(image->pixels);
  *image = DecodedImage{};
}

uint8_t* ImageDecodeAllocPixels(int64_t width, int64_t height, const char* fileName) {
  if (width > kPixelBufferMaxWidth) {
    ImageDecodeTooWide(width, height);
    return nullptr;
  }
  uint8_t* pixels = PixelBufferAlloc(width, height);
  if (!pixels) {
    if (fileName && fileName[0])
      ReportErrorF(kErrFileMemory, 1, fileName);
    else
      ReportError(kErrMemory, 1);
  }
  return pixels;
}

void ImageFillTransparent(uint8_t* pixels, int32_t width, int32_t height) {
  if (!pixels || width <= 0 || height <= 0) return;
  // Pixels are little-endian words with alpha in the top byte; the select below vectorises.
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) {
    uint32_t v;
    std::memcpy(&v, pixels + i * 4, 4);
    v = v < 0x01000000u ? kImageTransparentPixel : v;
    std::memcpy(pixels + i * 4, &v, 4);
  }
}

int32_t ImageDecodeBlank(DecodedImage* image) {
  uint8_t* pixels = ImageDecodeAllocPixels(1, 1, nullptr);
  if (!pixels) return 1;
  ImageFillTransparent(pixels, 1, 1);
  ImageDecodeInstall(image, 1, 1, 0, pixels);
  return 0;
}

int32_t PsdReject(const char* fileName) {
  ReportErrorF(kErrPsdRefused, 1, fileName ? fileName : "");
  return -1;
}

int32_t Load_PSB(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image) {
  // A character that cannot play shows where it stands: a half-transparent dark square with a
  // light frame and a cross, kImagePsbPlaceholderSide pixels wide and high.
  const int32_t n = kImagePsbPlaceholderSide;
  uint8_t* pixels = ImageDecodeAllocPixels(n, n, fileName);
  if (!pixels) return 1;
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      const bool frame = x < 2 || y < 2 || x >= n - 2 || y >= n - 2;
      const bool cross = std::abs(x - y) <= 1 || std::abs(x + y - (n - 1)) <= 1;
      const uint32_t v = frame ? 0xFFF0F0F0u : (cross ? 0xFFE040A0u : 0xA0303040u);
      std::memcpy(pixels + (static_cast<size_t>(y) * n + x) * 4, &v, 4);
    }
  }
  ImageDecodeInstall(image, n, n, 1, pixels);
  (void)bytes;
  (void)size;
  return 0;
}

int32_t ImageDecodeByType(int32_t type, const uint8_t* bytes, size_t size, const char* fileName,
                          const char* commandName, GifFrameTable** gifFrames, DecodedImage* image) {
  const char* name = fileName ? fileName : "";
  DecodedImage fresh = {};
  int32_t result = -1;
  switch (type) {
    case kImageTypeBmp: result = BmpDecode(bytes, size, name, &fresh); break;
    case kImageTypePng: result = PngDecode(bytes, size, name, &fresh); break;
    case kImageTypeJpeg:
      result = JpegDecode(bytes, size, name, &fresh);
      if (result == -2) ReportError(kErrJpegRead, 1);
      break;
    case kImageTypeGif:
      result = GifDecode(bytes, size, name, gifFrames, &fresh);
      if (result == -1) ReportError(kErrGifRead, 1);
      break;
    case kImageTypePsd: result = PsdReject(name); break;
    case kImageTypeVcg: result = VcgDecode(bytes, size, name, &fresh); break;
    case kImageTypePsb: result = Load_PSB(bytes, size, name, &fresh); break;
    case kImageTypeWebp: result = WebpDecode(bytes, size, name, &fresh); break;
    default: ReportErrorF(kErrImageType, 1, commandName ? commandName : "", name); break;
  }
  if (result != 0) {
    DecodedImageFree(&fresh);
    return -1;
  }
  // JPEG pixels are opaque by construction: the fill would change nothing.
  if (type != kImageTypeJpeg) ImageFillTransparent(fresh.pixels, fresh.width, fresh.height);
  std::free(image->pixels);
  *image = fresh;
  return 0;
}
