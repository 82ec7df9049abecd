// BMP decoder: Windows bitmaps with the 40-byte info header (or a longer one), bottom-up rows
// padded to 4 bytes, 1/4/8-bit palette images and 24/32-bit direct colour. Run-length compressed
// palette images, other depths and top-down files are refused with their codes.
#include <cstring>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/ImageDecode.h"
#include "graphics/ImageDecodeLocal.h"
#include "graphics/PixelBuffer.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;

// Reports the code as fatal with the file name and returns -1, the failure result every check
// below uses.
int32_t BmpFail(uint32_t code, const char* fileName) {
  ReportErrorF(code, 1, fileName);
  return -1;
}

}  // namespace

int32_t BmpDecode(const uint8_t* bytes, size_t size, const char* fileName, DecodedImage* image) {
  if (size < 2 || bytes[0] != 'B' || bytes[1] != 'M') return BmpFail(kErrBmpSignature, fileName);
  // 54 bytes cover both fixed headers, so every field read below, up to the colour count at offset
  // 46, lies inside the file.
  if (size < kFileHeaderBytes + kInfoHeaderBytes) return BmpFail(kErrBmpTruncated, fileName);
  uint32_t dataOffset = ImageReadU32(bytes + 10);
  uint32_t infoBytes = ImageReadU32(bytes + 14);
  int32_t width = static_cast<int32_t>(ImageReadU32(bytes + 18));
  int32_t height = static_cast<int32_t>(ImageReadU32(bytes + 22));
  uint32_t bits = ImageReadU16(bytes + 28);
  uint32_t compression = ImageReadU32(bytes + 30);
  uint32_t coloursUsed = ImageReadU32(bytes + 46);

  if (dataOffset < 11) return BmpFail(kErrBmpTruncated, fileName);
  // Width must be 1..8192; a negative height marks top-down rows and is refused separately just
  // below.
  if (width > kPixelBufferMaxWidth || height > kPixelBufferMaxWidth || width <= 0 || height == 0)
    return BmpFail(kErrImageSize, fileName);
  if (height < 0) return BmpFail(kErrBmpTopDown, fileName);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return BmpFail(kErrBmpFormat, fileName);
  if ((bits == 4 || bits == 8) && compression != 0) return BmpFail(kErrBmpFormat, fileName);

  // Palette: opaque entries; indices past the stored entries read as opaque black. The palette
  // follows the info header, whatever that header's size.
  uint32_t palette[256];
  for (uint32_t& entry : palette) entry = 0xFF000000u;
  if (bits <= 8) {
    uint32_t capacity = 1u << bits;
    // A stored count of 0 means a full table: an 8-bit file then reads 256 entries, 1024 bytes.
    uint32_t count = coloursUsed ? coloursUsed : capacity;
    if (count > capacity) return BmpFail(kErrBmpFormat, fileName);
    // An info header size below 40, or not below the file size, falls back to a palette at offset
    // 54.
    uint64_t start = infoBytes >= kInfoHeaderBytes && infoBytes < size
                         ? kFileHeaderBytes + uint64_t{infoBytes}
                         : kFileHeaderBytes + kInfoHeaderBytes;
    if (start + uint64_t{count} * 4 > size) return BmpFail(kErrBmpTruncated, fileName);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = bytes + start + i * 4;
      // Entries are stored blue, green, red, reserved; the reserved byte is replaced by alpha 255.
      palette[i] = p[0] | (p[1] << 8) | (p[2] << 16) | 0xFF000000u;
    }
  }

  // Rows are padded to 4 bytes: width 10 at 4 bits is 40 bits, (40 + 31) / 32 = 2 words, 8 bytes.
  uint64_t rowBytes = ((uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32) * 4;
  if (uint64_t{dataOffset} + rowBytes * static_cast<uint64_t>(height) > size)
    return BmpFail(kErrBmpTruncated, fileName);

  uint8_t* pixels = ImageDecodeAllocPixels(width, height, fileName);
  if (!pixels) return 1;
  for (int32_t y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so file row height-1-y becomes buffer row y.
    const uint8_t* src = bytes + dataOffset + rowBytes * static_cast<uint64_t>(height - 1 - y);
    uint8_t* dst = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    switch (bits) {
      case 1:
        for (int32_t x = 0; x < width; ++x) {
          // The most significant bit is the leftmost pixel: x = 9 reads byte 1, shifted right by
          // 6.
          uint32_t c = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
          std::memcpy(dst + x * 4, &c, 4);
        }
        break;
      case 4:
        for (int32_t x = 0; x < width; ++x) {
          // The high nibble holds the even pixel.
          uint32_t c = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
          std::memcpy(dst + x * 4, &c, 4);
        }
        break;
      case 8:
        for (int32_t x = 0; x < width; ++x) {
          uint32_t c = palette[src[x]];
          std::memcpy(dst + x * 4, &c, 4);
        }
        break;
      case 24:
        for (int32_t x = 0; x < width; ++x) {
          // The file's blue, green, red order is already the buffer's order.
          dst[x * 4 + 0] = src[x * 3 + 0];
          dst[x * 4 + 1] = src[x * 3 + 1];
          dst[x * 4 + 2] = src[x * 3 + 2];
          dst[x * 4 + 3] = 255;
        }
        break;
      // 32-bit rows are copied as stored, alpha byte included, which is why has-alpha is 1 only
      // for this depth.
      default: std::memcpy(dst, src, static_cast<size_t>(width) * 4); break;
    }
  }
  ImageDecodeInstall(image, width, height, bits == 32 ? 1 : 0, pixels);
  return 0;
}
