// Frame banks (see FrameBank.h).
#include "graphics/FrameBank.h"

#include <cstdlib>
#include <cstring>

#include "base/Sjis.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/ImageDecode.h"
#include "graphics/ImageDecodeLocal.h"

namespace {

// The fixed header size; the three per-frame tables start right after it.
constexpr size_t kFrameBankHeaderBytes = 32;

// The tables sit back to back, frameCount entries each: table 0 holds offsets, 1 colour sizes, 2
// alpha sizes. So frame i of table t is at t * frameCount + i.
uint32_t FrameBankTable(const FrameBank* bank, uint32_t table, uint32_t i) {
  return bank->tables[size_t{table} * bank->frameCount + i];
}

}  // namespace

void FrameBankScramble(uint8_t* part, size_t size) {
  uint8_t key[16];
  // i & 15 picks the same key position as i % 16, so the stream repeats every 16 bytes, counted
  // from the start of each part.
  for (uint32_t i = 0; i < 16; ++i) key[i] = FrameBankKeyByte(i);
  for (size_t i = 0; i < size; ++i) part[i] ^= key[i & 15];
}

uint32_t FrameBankFrameOffset(const FrameBank* bank, uint32_t i) { return FrameBankTable(bank, 0, i); }
uint32_t FrameBankColourSize(const FrameBank* bank, uint32_t i) { return FrameBankTable(bank, 1, i); }
uint32_t FrameBankAlphaSize(const FrameBank* bank, uint32_t i) { return FrameBankTable(bank, 2, i); }

int32_t FrameBankOpen(uint8_t* bytes, size_t size, const char* fileName, FrameBank** out) {
  const char* name = fileName ? fileName : "";
  // The count is read only when the header fits; otherwise it stays 0 and is rejected below.
  uint32_t count = size >= kFrameBankHeaderBytes ? ImageReadU32(bytes + 8) : 0;
  // Each frame needs three u32 entries, 12 bytes. The 64-bit sum cannot wrap: for example, count 2
  // needs 32 + 24 = 56 bytes.
  if (count == 0 || kFrameBankHeaderBytes + uint64_t{count} * 12 > size) {
    std::free(bytes);
    ReportErrorF(kErrPackOpen, 1, name);
    return -1;
  }
  FrameBank* bank = static_cast<FrameBank*>(std::calloc(1, sizeof(FrameBank)));
  uint32_t* tables = static_cast<uint32_t*>(std::malloc(size_t{count} * 12));
  if (!bank || !tables) {
    std::free(bytes);
    std::free(bank);
    std::free(tables);
    ReportError(kErrMemory, 1);
    return -1;
  }
  // The tables are copied before any unscrambling, so later frame changes cannot alter the checked
  // values.
  for (size_t i = 0; i < size_t{count} * 3; ++i)
    tables[i] = ImageReadU32(bytes + kFrameBankHeaderBytes + i * 4);
  bank->frameCount = count;
  bank->tables = tables;
  for (uint32_t i = 0; i < count; ++i) {
    // The three u32 values are summed in 64 bits so a huge size cannot wrap below the file size.
    uint64_t end = uint64_t{FrameBankFrameOffset(bank, i)} + FrameBankColourSize(bank, i) +
                   FrameBankAlphaSize(bank, i);
    if (end > size) {
      // bank->bytes is still null from calloc here, so the file bytes are freed separately, once.
      FrameBankFree(bank);
      std::free(bytes);
      ReportErrorF(kErrPackOpen, 1, name);
      return -1;
    }
  }
  bank->alphaFlag = ImageReadU32(bytes + 12);
  for (int i = 0; i < 3; ++i) bank->values[i] = ImageReadU32(bytes + 16 + i * 4);
  bank->bytes = bytes;
  bank->size = size;
  // The room left for a terminator and the zeroed calloc memory keep fileName terminated.
  size_t nameLength = SjisCutLength(name, sizeof bank->fileName - 1);
  std::memcpy(bank->fileName, name, nameLength);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* colour = bytes + FrameBankFrameOffset(bank, i);
    uint32_t colourSize = FrameBankColourSize(bank, i);
    // Each part is unscrambled on its own, so the alpha part's key restarts at position 0.
    FrameBankScramble(colour, colourSize);
    FrameBankScramble(colour + colourSize, FrameBankAlphaSize(bank, i));
  }
  *out = bank;
  return 0;
}

void FrameBankFree(FrameBank* bank) {
  if (!bank) return;
  std::free(bank->bytes);
  std::free(bank->tables);
  std::free(bank);
}

int32_t FrameBankShow(const FrameBank* bank, int64_t frame, DecodedImage* image) {
  if (!bank || !bank->bytes || bank->frameCount == 0) return 0;
  if (frame < 0) frame = 0;
  // Out-of-range frames clamp to the ends: frame 7 of a 3-frame bank shows frame 2.
  if (frame > int64_t{bank->frameCount} - 1) frame = bank->frameCount - 1;
  uint32_t i = static_cast<uint32_t>(frame);
  const uint8_t* colour = bank->bytes + FrameBankFrameOffset(bank, i);
  uint32_t colourSize = FrameBankColourSize(bank, i);
  DecodedImage decoded = {};
  int32_t result = JpegDecodeMemory(colour, colourSize, bank->fileName, &decoded);
  if (result == 0 && bank->alphaFlag != 0)
    result = JpegDecodeAlphaMemory(colour + colourSize, FrameBankAlphaSize(bank, i),
                                   bank->fileName, &decoded);
  if (result != 0) {
    DecodedImageFree(&decoded);
    if (result == -2) ReportErrorF(kErrJpegRead, 1, bank->fileName);
    return -1;
  }
  decoded.hasAlpha = bank->alphaFlag != 0 ? 1 : 0;
  // The old pixels are freed only after both decodes succeed, so a failure leaves image untouched.
  std::free(image->pixels);
  *image = decoded;
  return 0;
}
