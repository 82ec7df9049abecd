// Frame banks (command 107): one file holding N frames, each a colour JPEG optionally followed by
// an alpha JPEG whose grey values become the frame's alpha. Both parts of every frame are stored
// XOR-scrambled with a key stream that depends on the byte's position within the part and repeats
// every 16 bytes; the bank is unscrambled once when it is opened.
//
// File layout, little-endian u32 fields: 0, 1 unused; 2 frame count N; 3 alpha flag (1 = every
// frame has an alpha image); 4, 5, 6 three values kept for the engine-information command; 7
// unused; from byte 32: N frame offsets, N colour sizes, N alpha sizes. Frame i is the bytes
// offset[i] .. offset[i] + colour[i] - 1, followed directly by alpha[i] bytes.
//
// Opening checks the tables and every frame's extent against the file and keeps a copy of the
// checked tables, so no frame is read or unscrambled outside the file.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodedImage;

struct FrameBank {
  uint32_t frameCount;
  uint32_t alphaFlag;
  uint32_t values[3];
  uint8_t* bytes;  // the whole file, owned
  size_t size;
  // The three tables, copied out of the file when it was checked (frames may overlap the tables
  // in a damaged file; unscrambling must not change what was checked). Owned.
  uint32_t* tables;  // offsets, colour sizes, alpha sizes: frameCount each
  char fileName[512];  // for messages, cut at a character boundary
};

// The key byte for position i within a part.
inline uint8_t FrameBankKeyByte(uint64_t i) {
  return static_cast<uint8_t>(0xA7 + 0x3B * (i % 16));
}
// XORs a part with the key stream (scrambling and unscrambling are the same).
void FrameBankScramble(uint8_t* part, size_t size);

// Frame i's colour and alpha parts (offsets into bank->bytes); i must be below frameCount.
uint32_t FrameBankFrameOffset(const FrameBank* bank, uint32_t i);
uint32_t FrameBankColourSize(const FrameBank* bank, uint32_t i);
uint32_t FrameBankAlphaSize(const FrameBank* bank, uint32_t i);

// Takes ownership of a whole file's bytes (malloc'ed; freed here on failure), checks it,
// unscrambles every frame and returns the new bank in *bank. A damaged file (no frames, tables or
// frames outside the file) reports kErrPackOpen (fatal) with the file name and returns -1; a failed
// allocation kErrMemory.
int32_t FrameBankOpen(uint8_t* bytes, size_t size, const char* fileName, FrameBank** bank);

// Frees the bank and its bytes (null is allowed).
void FrameBankFree(FrameBank* bank);

// Decodes frame `frame` (clamped to 0..N-1) into image: the colour JPEG gives the pixels, the alpha
// JPEG (when the alpha flag is set and it has one component) the alpha bytes, clipped to the colour
// image; has-alpha = the alpha flag. Without a bank nothing happens (0). A frame that does not
// decode reports kErrJpegRead (fatal) and returns -1, leaving image as it was.
int32_t FrameBankShow(const FrameBank* bank, int64_t frame, DecodedImage* image);
