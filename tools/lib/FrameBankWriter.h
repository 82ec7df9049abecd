// Writer of frame-bank files (command 107) for tests and tools: the 32-byte header, the three
// frame tables and every frame's colour and alpha JPEG, scrambled with the engine's key stream.
#pragma once

#include <cstdint>
#include <vector>

struct FrameBankWriterFrame {
  std::vector<uint8_t> colour;  // a JPEG file
  std::vector<uint8_t> alpha;   // a JPEG file whose grey values are the alpha (may be empty)
};

std::vector<uint8_t> FrameBankWrite(const std::vector<FrameBankWriterFrame>& frames,
                                    uint32_t alphaFlag, const uint32_t values[3]);

// A baseline JPEG of width x height pixels with 1 (grey), 3 (red, green, blue) or 4 (CMYK)
// components per pixel, rows top to bottom: the colour and alpha images of frames.
std::vector<uint8_t> FrameBankEncodeJpeg(uint32_t width, uint32_t height, int components,
                                         const std::vector<uint8_t>& pixels, int quality);
