// GIF decoder (see Gif.h).
//
// The reader never fails: bytes past the end read as 0, so a truncated file runs into a block
// type that is not recognised and fails there. The LZW decoder fills one row at a time; a defective
// code ends the current row early and decoding goes on with the next. Entries are defined at
// "running code - 2"; once the table is full (code width 12 and running code past 4097) codes keep
// being read but define nothing, which is how a stream that defers its clear code stays correct.
#include "graphics/Gif.h"

#include <cstdlib>
#include <cstring>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/ImageDecode.h"
#include "graphics/ImageDecodeLocal.h"
#include "graphics/PixelBuffer.h"

namespace {

// Frames of one file together may hold at most this many index bytes.
constexpr uint64_t kGifFrameBytesCap = uint64_t{1} << 30;

struct GifReader {
  const uint8_t* bytes;
  size_t size;
  size_t position;
};

uint8_t GifReadByte(GifReader* r) { return r->position < r->size ? r->bytes[r->position++] : 0; }

uint32_t GifReadU16(GifReader* r) {
  uint32_t low = GifReadByte(r);
  return low | (uint32_t{GifReadByte(r)} << 8);
}

void GifReadBytes(GifReader* r, uint8_t* out, size_t count) {
  size_t available = r->size - r->position;
  size_t n = count < available ? count : available;
  std::memcpy(out, r->bytes + r->position, n);
  std::memset(out + n, 0, count - n);
  r->position += n;
}

void GifSkip(GifReader* r, size_t count) {
  size_t available = r->size - r->position;
  r->position += count < available ? count : available;
}

// Skips data sub-blocks up to and including the zero-length one.
void GifSkipSubBlocks(GifReader* r) {
  for (;;) {
    uint8_t length = GifReadByte(r);
    if (length == 0) return;
    GifSkip(r, length);
  }
}

struct GifLzw {
  uint32_t codeSize;
  uint32_t clearCode;
  uint32_t endCode;
  uint32_t runningCode;
  uint32_t runningBits;
  uint32_t maxCodePlus1;
  uint32_t lastCode;
  uint32_t stackPointer;
  uint32_t shiftState;
  uint32_t shiftRegister;
  uint64_t pixelCount;
  uint8_t block[256];
  uint32_t blockPosition;
  uint32_t blockLength;
  bool ended;      // the zero-length sub-block has been read
  bool exhausted;  // ended and no bits left: every further index is 0
  uint8_t stack[kGifMaxCode + 1];
  uint8_t suffix[kGifMaxCode + 1];
  uint16_t prefix[kGifMaxCode + 1];
};

void GifLzwResetTable(GifLzw* lzw) {
  for (uint16_t& p : lzw->prefix) p = static_cast<uint16_t>(kGifNoCode);
  lzw->runningCode = lzw->endCode + 1;
  lzw->runningBits = lzw->codeSize + 1;
  lzw->maxCodePlus1 = 1u << lzw->runningBits;
  lzw->lastCode = kGifNoCode;
}

uint8_t GifLzwNextByte(GifLzw* lzw, GifReader* r) {
  if (lzw->blockPosition >= lzw->blockLength) {
    if (lzw->ended) return 0;
    uint8_t length = GifReadByte(r);
    if (length == 0) {
      lzw->ended = true;
      return 0;
    }
    GifReadBytes(r, lzw->block, length);
    lzw->blockPosition = 0;
    lzw->blockLength = length;
  }
  return lzw->block[lzw->blockPosition++];
}

uint32_t GifLzwReadCode(GifLzw* lzw, GifReader* r) {
  while (lzw->shiftState < lzw->runningBits) {
    lzw->shiftRegister |= uint32_t{GifLzwNextByte(lzw, r)} << lzw->shiftState;
    lzw->shiftState += 8;
  }
  uint32_t code = lzw->shiftRegister & ((1u << lzw->runningBits) - 1);
  lzw->shiftRegister >>= lzw->runningBits;
  lzw->shiftState -= lzw->runningBits;
  // Past 4097 the running code defines nothing any more; holding it there keeps it bounded.
  if (lzw->runningCode <= kGifMaxCode + 2) ++lzw->runningCode;
  if (lzw->runningCode > lzw->maxCodePlus1 && lzw->runningBits < 12) {
    lzw->maxCodePlus1 <<= 1;
    ++lzw->runningBits;
  }
  return code;
}

// Fills row[0..length) with colour indices; stops early on a defective code.
void GifLzwDecodeRow(GifLzw* lzw, GifReader* r, uint8_t* row, uint32_t length) {
  uint32_t i = 0;
  while (lzw->stackPointer > 0 && i < length) row[i++] = lzw->stack[--lzw->stackPointer];
  while (i < length) {
    if (lzw->ended && lzw->shiftRegister == 0) {
      // Only zero bits remain: every further code is the literal 0, which the zeroed frame holds.
      lzw->exhausted = true;
      return;
    }
    uint32_t code = GifLzwReadCode(lzw, r);
    if (code == lzw->endCode) {
      if (i == length - 1 && lzw->pixelCount == 0) ++i;
      return;
    }
    if (code == lzw->clearCode) {
      GifLzwResetTable(lzw);
      continue;
    }
    uint32_t defining = lzw->runningCode - 2;  // the entry this code defines
    if (code < lzw->clearCode) {
      row[i++] = static_cast<uint8_t>(code);
    } else {
      uint32_t current;
      if (lzw->prefix[code] == kGifNoCode) {
        if (code != defining || lzw->lastCode > kGifMaxCode) return;
        current = lzw->lastCode;
        uint8_t first =
            static_cast<uint8_t>(GifPrefixChar(lzw->prefix, lzw->lastCode, lzw->clearCode));
        lzw->suffix[defining] = first;
        lzw->stack[lzw->stackPointer++] = first;
      } else {
        current = code;
      }
      uint32_t steps = 0;
      while (current > lzw->clearCode) {
        if (current > kGifMaxCode || ++steps > kGifMaxCode ||
            lzw->stackPointer >= kGifMaxCode) {
          lzw->stackPointer = 0;
          return;
        }
        lzw->stack[lzw->stackPointer++] = lzw->suffix[current];
        current = lzw->prefix[current];
      }
      lzw->stack[lzw->stackPointer++] = static_cast<uint8_t>(current);
      while (lzw->stackPointer > 0 && i < length) row[i++] = lzw->stack[--lzw->stackPointer];
    }
    if (lzw->lastCode != kGifNoCode && defining <= kGifMaxCode) {
      lzw->prefix[defining] = static_cast<uint16_t>(lzw->lastCode);
      uint32_t from = code == defining ? lzw->lastCode : code;
      lzw->suffix[defining] =
          static_cast<uint8_t>(GifPrefixChar(lzw->prefix, from, lzw->clearCode));
    }
    lzw->lastCode = code;
  }
}

// Decodes the image data of one frame into frame->indices (zeroed). Returns false when the
// minimum code size is outside 1..8.
bool GifDecodeFrameData(GifReader* r, GifLzw* lzw, GifFrame* frame, bool interlaced) {
  uint8_t codeSize = GifReadByte(r);
  if (codeSize < 1 || codeSize > 8) return false;
  std::memset(lzw, 0, sizeof *lzw);
  lzw->codeSize = codeSize;
  lzw->clearCode = 1u << codeSize;
  lzw->endCode = lzw->clearCode + 1;
  GifLzwResetTable(lzw);
  lzw->pixelCount = uint64_t{frame->width} * frame->height;
  static const uint32_t kStart[4] = {0, 4, 2, 1};
  static const uint32_t kStep[4] = {8, 8, 4, 2};
  uint32_t passes = interlaced ? 4 : 1;
  for (uint32_t pass = 0; pass < passes && !lzw->exhausted; ++pass) {
    uint32_t start = interlaced ? kStart[pass] : 0;
    uint32_t step = interlaced ? kStep[pass] : 1;
    for (uint32_t y = start; y < frame->height && !lzw->exhausted; y += step) {
      lzw->pixelCount -= frame->width;
      GifLzwDecodeRow(lzw, r, frame->indices + size_t{y} * frame->width, frame->width);
    }
  }
  if (!lzw->ended) GifSkipSubBlocks(r);
  return true;
}

void GifReadColourTable(GifReader* r, uint8_t packed, uint8_t* table) {
  GifReadBytes(r, table, size_t{3} << ((packed & 7) + 1));
}

}  // namespace

uint32_t GifPrefixChar(const uint16_t* prefix, uint32_t code, uint32_t clearCode) {
  for (uint32_t steps = 0; steps < 4096 && code > clearCode && code <= kGifMaxCode; ++steps)
    code = prefix[code];
  return code;
}

void GifFrameTableFree(GifFrameTable* table) {
  if (!table) return;
  for (GifFrame*& frame : table->frames) {
    std::free(frame);
    frame = nullptr;
  }
  std::free(table);
}

namespace {

int32_t GifDecodeInto(const uint8_t* bytes, size_t size, const char* fileName,
                      GifFrameTable** table, DecodedImage* image) {
  GifReader reader = {bytes, size, 0};
  GifReader* r = &reader;
  GifSkip(r, 6);
  uint32_t screenWidth = GifReadU16(r);
  uint32_t screenHeight = GifReadU16(r);
  uint8_t packed = GifReadByte(r);
  GifSkip(r, 2);  // background index, aspect
  uint8_t colours[768] = {};
  if (packed & 0x80) GifReadColourTable(r, packed, colours);
  if (screenWidth > static_cast<uint32_t>(kPixelBufferMaxWidth) ||
      screenHeight > static_cast<uint32_t>(kPixelBufferMaxWidth)) {
    ReportErrorF(kErrImageSize, 1, fileName);
    return -3;
  }
  if (screenWidth == 0 || screenHeight == 0) return -1;
  if (!*table) {
    *table = static_cast<GifFrameTable*>(std::calloc(1, sizeof(GifFrameTable)));
    if (!*table) {
      ReportErrorF(kErrFileMemory, 1, fileName);
      return 1;
    }
  }
  GifFrameTable* frames = *table;
  GifLzw* lzw = static_cast<GifLzw*>(std::malloc(sizeof(GifLzw)));
  if (!lzw) {
    ReportErrorF(kErrFileMemory, 1, fileName);
    return 1;
  }

  uint32_t disposal = 0, transparent = 0, delay = 0, transparentIndex = 0, loopCount = 1;
  int32_t count = 0;
  uint64_t frameBytes = 0;
  int32_t result = -1;
  for (;;) {
    uint8_t block = GifReadByte(r);
    if (block == 0x3B) {
      result = count > 0 ? 0 : -1;
      break;
    }
    if (block == 0x21) {
      uint8_t label = GifReadByte(r);
      if (label == 0xF9) {
        GifSkip(r, 1);
        uint8_t control = GifReadByte(r);
        disposal = (control & 0x1C) >> 2;
        transparent = control & 1;
        delay = GifReadU16(r);
        transparentIndex = GifReadByte(r);
        GifSkipSubBlocks(r);
      } else if (label == 0xFE) {
        GifSkipSubBlocks(r);
      } else if (label == 0x01) {
        GifSkip(r, 13);  // block size, text grid, cell size, colours
        GifSkipSubBlocks(r);
      } else if (label == 0xFF) {
        GifSkip(r, 12);  // block size, application identifier
        uint8_t length = GifReadByte(r);
        if (length >= 3) {
          uint8_t id = GifReadByte(r);
          uint32_t value = GifReadU16(r);
          if (id == 1) loopCount = value;
          GifSkip(r, length - 3u);
        } else {
          GifSkip(r, length);
        }
        if (length != 0) GifSkipSubBlocks(r);
      } else {
        break;
      }
      continue;
    }
    if (block != 0x2C) break;

    uint32_t left = GifReadU16(r), top = GifReadU16(r);
    uint32_t width = GifReadU16(r), height = GifReadU16(r);
    uint8_t descriptor = GifReadByte(r);
    if (descriptor & 0x80) GifReadColourTable(r, descriptor, colours);
    if (count >= kGifFrameTableSize) {
      // Beyond the frame table: the data is passed over.
      GifSkip(r, 1);
      GifSkipSubBlocks(r);
      continue;
    }
    uint64_t pixels = uint64_t{width} * height;
    frameBytes += pixels;
    if (frameBytes > kGifFrameBytesCap) break;
    GifFrame* frame =
        static_cast<GifFrame*>(std::calloc(1, sizeof(GifFrame) + static_cast<size_t>(pixels)));
    if (!frame) {
      ReportErrorF(kErrFileMemory, 1, fileName);
      result = 1;
      break;
    }
    frame->left = left;
    frame->top = top;
    frame->width = width;
    frame->height = height;
    frame->disposal = disposal;
    frame->transparent = transparent;
    frame->delay = delay;
    frame->transparentIndex = transparentIndex;
    frame->loopCount = loopCount;
    std::memcpy(frame->palette, colours, sizeof colours);
    frame->indices = reinterpret_cast<uint8_t*>(frame + 1);
    std::free(frames->frames[count]);
    frames->frames[count] = frame;
    ++count;
    if (!GifDecodeFrameData(r, lzw, frame, (descriptor & 0x40) != 0)) break;
  }
  std::free(lzw);
  for (int32_t i = count; i < kGifFrameTableSize; ++i) {
    std::free(frames->frames[i]);
    frames->frames[i] = nullptr;
  }
  frames->count = count;
  if (result != 0) return result;

  uint8_t* canvas = ImageDecodeAllocPixels(screenWidth, screenHeight, fileName);
  if (!canvas) return 1;
  const GifFrame* first = frames->frames[0];
  uint32_t right = first->left + first->width;
  uint32_t bottom = first->top + first->height;
  if (right > screenWidth) right = screenWidth;
  if (bottom > screenHeight) bottom = screenHeight;
  for (uint32_t y = first->top; y < bottom; ++y) {
    const uint8_t* src = first->indices + size_t{y - first->top} * first->width;
    uint8_t* dst = canvas + (size_t{y} * screenWidth + first->left) * 4;
    for (uint32_t x = first->left; x < right; ++x, ++src, dst += 4) {
      const uint8_t* rgb = first->palette + size_t{*src} * 3;
      dst[0] = rgb[2];
      dst[1] = rgb[1];
      dst[2] = rgb[0];
      dst[3] = first->transparent && *src == first->transparentIndex ? 0 : 255;
    }
  }
  ImageDecodeInstall(image, static_cast<int32_t>(screenWidth), static_cast<int32_t>(screenHeight),
                     transparent ? 1 : 0, canvas);
  return 0;
}

}  // namespace

int32_t GifDecode(const uint8_t* bytes, size_t size, const char* fileName, GifFrameTable** table,
                  DecodedImage* image) {
  if (table) return GifDecodeInto(bytes, size, fileName, table, image);
  // No object to keep the frames: a table just for this decode.
  GifFrameTable* local = nullptr;
  int32_t result = GifDecodeInto(bytes, size, fileName, &local, image);
  GifFrameTableFree(local);
  return result;
}
