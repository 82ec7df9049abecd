// GIF decoder: reads GIF87a/GIF89a block structure from memory, keeps every frame of the file with
// its graphic-control values in the object's frame table, and draws frame 0 into a canvas of the
// logical screen's size. LZW data is decoded row by row by our own decoder.
//
// Hostile files are bounded: codes never define entries past 4095, a prefix chain is followed at
// most 4096 steps, the minimum code size must be 1..8, frames past 8192 are skipped, frames are
// capped in size, and frame 0 is clipped to the canvas. A frame whose data ends early keeps index 0
// for the rest of its pixels without decoding further.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodedImage;

constexpr int32_t kGifFrameTableSize = 8192;
// A code that stands for "no such code" in the prefix table and as the last code.
constexpr uint32_t kGifNoCode = 4098;
constexpr uint32_t kGifMaxCode = 4095;

// One frame: its rectangle in the logical screen, the graphic-control values in force when it was
// read, the colour table it was drawn with (red, green, blue) and one colour index per pixel, rows
// top to bottom.
struct GifFrame {
  uint32_t left;
  uint32_t top;
  uint32_t width;
  uint32_t height;
  uint32_t disposal;
  uint32_t transparent;  // 1 when transparentIndex draws with alpha 0
  uint32_t delay;        // hundredths of a second, as stored
  uint32_t transparentIndex;
  uint32_t loopCount;
  uint8_t palette[768];
  uint8_t* indices;  // width x height bytes, in the same allocation as the record
};

// The frame table of one graphics object: created zeroed by the first GIF load into the object,
// kept for later loads (each load replaces frames 0..count-1 and drops any older frames beyond).
struct GifFrameTable {
  int32_t count;
  GifFrame* frames[kGifFrameTableSize];
};

// Frees the frames and the table (null is allowed).
void GifFrameTableFree(GifFrameTable* table);

// Decodes a whole GIF file. *table is the object's frame table slot (created when null; a null
// slot keeps the frames only for the decode). On success
// the canvas (frame 0 drawn on a zeroed buffer) is installed into image and 0 returned. Failure
// returns -1 when nothing has been reported (the caller reports it), 1 after a reported allocation
// failure, -3 after kErrImageSize (fatal, file name) for a logical screen above 8192.
int32_t GifDecode(const uint8_t* bytes, size_t size, const char* fileName, GifFrameTable** table,
                  DecodedImage* image);

// The first code of a string: follows the prefix table from code while the code is above the clear
// code (and is a table entry), at most 4096 steps. prefix has 4096 entries.
uint32_t GifPrefixChar(const uint16_t* prefix, uint32_t code, uint32_t clearCode);
