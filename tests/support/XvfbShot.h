// A screenshot taken under Xvfb (ImageMagick's `import -window root`, saved as PPM with one byte
// per colour), read back for tests that look at what a real window showed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct XvfbShot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int max = 0;
    f >> magic >> width >> height >> max;
    f.get();
    if (!f || magic != "P6" || max != 255 || width <= 0 || height <= 0) return false;
    rgb.assign(size_t(width) * size_t(height) * 3, 0);
    f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    return bool(f);
  }
  // The colour (0xRRGGBB) at a screen point; 0xFFFFFFFF outside the shot.
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
  }
};
