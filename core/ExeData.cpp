// Data appended to the executable and the screen-saver picture inside it (see ExeData.h).
#include "core/ExeData.h"

#include <cstdio>
#include <cstring>

#include "core/EngineState.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformVideo.h"

// Filled only by ExeAppendedDataCheckFile once a block passes its checks. ExeAppendedReset empties
// it, and ScreenSaverBitmapLoad reads an empty path as no picture.
ExeAppendedRecord ExeAppended;

// Absent (null) in programs other than the engine executable.
extern "C" const volatile uint8_t VtResExeSize[kExeSizeRecordSize] __attribute__((weak));

namespace {

// Little-endian assembly, so the record and block read the same on any host byte order: bytes 10
// 00 00 00 give 16.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads exactly n bytes at offset; false when the file is shorter or cannot be read.
bool ReadExact(int32_t fd, uint8_t* out, size_t n, uint64_t offset) {
  return PlatformFileReadAt(fd, out, n, offset) == static_cast<int64_t>(n);
}

constexpr int32_t kPictureSideLimit = 8192;

}  // namespace

void ExeAppendedReset() { ExeAppended = ExeAppendedRecord{}; }

uint32_t ExeResourceSize() {
  const volatile uint8_t* record = VtResExeSize;
  // A null address means the weak reference found no definition, so the program reads as built
  // without appended data.
  if (record == nullptr) return kExeSizeNoData;
  // A mismatch in any of the 12 marker bytes gives 0, the broken-executable value, whatever the
  // size bytes hold.
  for (uint32_t i = 0; i < sizeof kExeSizeMarker; ++i)
    if (record[i] != kExeSizeMarker[i]) return 0;
  uint8_t size[4];
  // The size is bytes 12..15 of the record. They are copied out of the volatile record one at a
  // time so ReadU32 can take a plain pointer.
  for (int i = 0; i < 4; ++i) size[i] = record[sizeof kExeSizeMarker + i];
  return ReadU32(size);
}

uint64_t ExeAppendedHeaderRead(const char* path, uint32_t builtSize, ExeAppendedHeader* out) {
  *out = ExeAppendedHeader{};
  int64_t fileSize = 0;
  const int32_t fd = PlatformFileOpenRead(path, &fileSize);
  if (fd < 0) return 0;
  uint8_t header[kExeAppendedHeaderSize];
  // With builtSize 0 there is no offset to inspect, so out stays zeroed while the file size is
  // still returned. A and B are read only after the magic matched.
  if (builtSize > 0 && ReadExact(fd, header, 4, builtSize) &&
      std::memcmp(header, kExeAppendedMagic, 4) == 0) {
    out->magic = true;
    if (ReadExact(fd, header + 4, 8, uint64_t{builtSize} + 4)) {
      out->dataOffset = ReadU32(header + 4);
      out->pictureSize = ReadU32(header + 8);
    }
  }
  PlatformFileClose(fd);
  // A zero or negative size from the platform becomes 0, which callers take as unreadable.
  return fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
}

int32_t ExeAppendedMagicCheck(const char* path, uint32_t builtSize) {
  const int32_t fd = PlatformFileOpenRead(path);
  if (fd < 0) return 0;
  uint8_t magic[4];
  const bool found =
      ReadExact(fd, magic, 4, builtSize) && std::memcmp(magic, kExeAppendedMagic, 4) == 0;
  PlatformFileClose(fd);
  return found ? 1 : 0;
}

int32_t ExeAppendedDataCheckFile(const char* path, uint32_t builtSize) {
  // Cleared first, so ExeAppended is empty after every return other than 1.
  ExeAppendedReset();
  ExeAppendedHeader h;
  const uint64_t fileSize = ExeAppendedHeaderRead(path, builtSize, &h);
  if (builtSize == 0) {
    PlatformMessageBox(nullptr, "FS", "", MB_OK);
    return -1;
  }
  // Record 4, an unreadable file, or a file exactly the built size all mean nothing follows the
  // engine.
  if (builtSize == kExeSizeNoData || fileSize == 0 || fileSize == builtSize) return 0;
  if (!ExeAppendedMagicCheck(path, builtSize)) return 0;
  // A block whose offsets point outside the file is not used: the game runs from its folder.
  const uint64_t room = fileSize > builtSize ? fileSize - builtSize : 0;
  // Example: fileSize 1000 and builtSize 600 give room 400. dataOffset 16..400 and pictureSize up
  // to 384 pass. The room check comes first, so room - 16 cannot wrap.
  if (room < kExeAppendedHeaderSize || h.dataOffset < kExeAppendedHeaderSize ||
      h.dataOffset > room || h.pictureSize > room - kExeAppendedHeaderSize) {
    std::fprintf(
        stderr,
        "vantir: the data appended to the executable is damaged (data at %u, picture of %u "
        "bytes, %llu bytes after the engine); it is not used\n",
        h.dataOffset, h.pictureSize, static_cast<unsigned long long>(room));
    return 0;
  }
  ExeAppended.path = path;
  ExeAppended.builtSize = builtSize;
  ExeAppended.dataOffset = h.dataOffset;
  ExeAppended.pictureSize = h.pictureSize;
  // Pack mounting starts reading at this absolute file offset.
  ExeAppended.dataBase = uint64_t{builtSize} + h.dataOffset;
  // Any non-zero picture size turns screen-saver mode on.
  EngineProcess.ScreenSaverMode = h.pictureSize > 0 ? 1 : 0;
  EngineProcess.ExeCarriesData = 1;
  return 1;
}

int32_t ExeAppendedDataCheck() { return ExeAppendedDataCheckFile(kExeSelfPath, ExeResourceSize()); }

int32_t ScreenSaverBitmapDecode(const uint8_t* bytes, uint64_t size, ScreenSaverPicture* out) {
  *out = ScreenSaverPicture{};
  // File header (14 bytes) and at least the 40-byte information header.
  if (!bytes || size < 54 || bytes[0] != 'B' || bytes[1] != 'M') return -1;
  const uint32_t pixelOffset = ReadU32(bytes + 10);
  const uint32_t infoSize = ReadU32(bytes + 14);
  const int32_t width = ReadI32(bytes + 18);
  const int32_t height = ReadI32(bytes + 22);
  const uint16_t planes = ReadU16(bytes + 26);
  const uint16_t bits = ReadU16(bytes + 28);
  const uint32_t compression = ReadU32(bytes + 30);
  // Accepts only one-plane, 24-bit, uncompressed files whose information header fits in the bytes
  // given.
  if (infoSize < 40 || uint64_t{14} + infoSize > size || planes != 1 || bits != 24 ||
      compression != 0)
    return -1;
  if (width < 1 || width > kPictureSideLimit || height == 0 || height < -kPictureSideLimit ||
      height > kPictureSideLimit)
    return -1;
  const bool topDown = height < 0;
  // The height is widened before it is negated; both signs are limited to 8192 rows.
  const uint64_t rows = topDown ? static_cast<uint64_t>(-static_cast<int64_t>(height))
                                : static_cast<uint64_t>(height);
  // Rows are stored padded to 4 bytes, whatever the width.
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * 3 + 3) & ~uint64_t{3};
  // Example: width 5 gives 15 bytes per row, padded to a stride of 16. The pixel data must start
  // past the headers, and stride * rows must fit after it, so no row read leaves the buffer.
  if (pixelOffset < 14 + infoSize || pixelOffset > size || stride * rows > size - pixelOffset)
    return -1;
  out->width = width;
  out->height = static_cast<int32_t>(rows);
  out->pixels.resize(static_cast<size_t>(width) * 4 * rows);
  for (uint64_t y = 0; y < rows; ++y) {
    // Output row 0 is the top. A bottom-up file stores the top row last, so y = 0 reads file row
    // rows - 1.
    const uint64_t fileRow = topDown ? y : rows - 1 - y;
    const uint8_t* src = bytes + pixelOffset + fileRow * stride;
    uint8_t* dst = out->pixels.data() + y * static_cast<uint64_t>(width) * 4;
    for (int32_t x = 0; x < width; ++x) {
      // The BMP byte order (blue, green, red) is kept, and alpha is set to opaque.
      dst[4 * x] = src[3 * x];
      dst[4 * x + 1] = src[3 * x + 1];
      dst[4 * x + 2] = src[3 * x + 2];
      dst[4 * x + 3] = 255;
    }
  }
  return 0;
}

int32_t ScreenSaverBitmapLoad(ScreenSaverPicture* out) {
  *out = ScreenSaverPicture{};
  // An empty path means the start-up check accepted no block.
  if (ExeAppended.path.empty() || ExeAppended.pictureSize == 0) return -1;
  int64_t fileSize = 0;
  const int32_t fd = PlatformFileOpenRead(ExeAppended.path.c_str(), &fileSize);
  if (fd < 0) return -1;
  uint8_t sizeField[4];
  const uint64_t at = uint64_t{ExeAppended.builtSize};
  int32_t r = -1;
  // B is read again from the file at S + 8, and the picture is taken from S + 16.
  if (ReadExact(fd, sizeField, 4, at + 8)) {
    const uint64_t b = ReadU32(sizeField);
    // Example: S 600, B 300 and fileSize 1000 pass, because 600 + 16 + 300 = 916 fits.
    if (b > 0 && fileSize > 0 &&
        at + kExeAppendedHeaderSize + b <= static_cast<uint64_t>(fileSize)) {
      std::vector<uint8_t> bytes(static_cast<size_t>(b));
      if (ReadExact(fd, bytes.data(), bytes.size(), at + kExeAppendedHeaderSize))
        r = ScreenSaverBitmapDecode(bytes.data(), bytes.size(), out);
    }
  }
  PlatformFileClose(fd);
  return r;
}
