// The scalers: position tables and the sharpening curve, the vector scaler against the plain
// one on any worker count, corner-to-corner spreading, nearest scaling at whole factors against
// ImageMagick's -sample (where the 16.16 step is exact), and hostile arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "graphics/PixelOps.h"
#include "core/Workers.h"
#include "display/Display.h"
#include "graphics/PixelBuffer.h"
#include "tests/support/TestSupport.h"

namespace {

struct Image {
  int64_t w, h;
  uint8_t* p;
  explicit Image(int64_t width, int64_t height, uint32_t seed = 1)
      : w(width), h(height), p(PixelBufferAlloc(width, height)) {
    std::mt19937 rng(seed);
    for (int64_t i = 0; i < w * h * 4; ++i) p[i] = static_cast<uint8_t>(rng());
  }
  ~Image() { std::free(p); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
};

class Scale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PixelOpsInit(true, true); }
  void TearDown() override { PixelWorkersStop(); }
};

TEST_F(Scale, PositionTablesAndCurve) {
  std::vector<int64_t> pos(1280);
  ScalePositionsNearest(0, 639, 1280, pos.data());
  EXPECT_EQ((std::vector<int64_t>(pos.begin(), pos.begin() + 6)),
            (std::vector<int64_t>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(pos[1279], 639);
  ScalePositionsSmooth(0, 63900, 128000, false, pos.data());
  EXPECT_EQ((std::vector<int64_t>(pos.begin(), pos.begin() + 3)), (std::vector<int64_t>{0, 127, 255}));
  EXPECT_EQ(pos[1279], 639 * 256);  // the last destination pixel falls on the last source pixel
  for (auto [f, v] : {std::pair{0, 0}, {128, 128}, {200, 218}, {255, 255}, {20, 0}, {240, 255}})
    EXPECT_EQ(ScaleCurve(f), v) << f;
  // The curve replaces the fraction only.
  ScalePositionsSmooth(0, 63900, 128000, true, pos.data());
  EXPECT_EQ(pos[1], 127 + (ScaleCurve(127) - 127));
  EXPECT_EQ(pos[2], ScaleCurve(255));
}

TEST_F(Scale, VectorScalerGivesThePlainBytesOnAnyWorkerCount) {
  struct Case {
    int64_t srcW, srcH, sx0, sy0, sx1, sy1, dstW100, dstH100;
  };
  const Case cases[] = {
      {64, 48, 0, 0, 6300, 4700, 9600, 7200},          // enlarge
      {64, 48, 0, 0, 6300, 4700, 3000, 2000},          // reduce
      {64, 48, 1050, 730, 4020, 3310, 12345, 6789},    // sub-rectangle, odd hundredths
      {64, 48, -2550, -1000, 9000, 7000, 8000, 8000},  // reaches outside on every side
      {33, 17, 0, 0, 3200, 1600, 3300, 1700},          // same size
      {5, 3, 0, 0, 400, 200, 100, 100},                // one pixel
      {7, 7, 600, 600, 0, 0, 2000, 2000},              // reversed corners
  };
  for (int workers : {1, 4}) {
    PixelWorkersStop();
    PixelWorkersStart(workers);
    for (const Case& c : cases) {
      Image src(c.srcW, c.srcH);
      const size_t bytes = size_t(c.dstW100 / 100) * size_t(c.dstH100 / 100) * 4;
      std::vector<uint8_t> plain(bytes, 0xAB), vector(bytes, 0xCD);
      ImageStretchSmooth(plain.data(), src.p, c.sx0, c.sy0, c.sx1, c.sy1, c.srcW, c.srcH,
                         c.dstW100, c.dstH100);
      ImageStretchSse(vector.data(), src.p, c.sx0, c.sy0, c.sx1, c.sy1, c.srcW, c.srcH,
                      c.dstW100, c.dstH100);
      EXPECT_EQ(plain, vector) << c.srcW << "x" << c.srcH << " -> " << c.dstW100;
    }
  }
}

TEST_F(Scale, SmoothSpreadsCornerToCornerAndInterpolates) {
  Image src(3, 2);
  const uint32_t corners[4] = {0x00000000, 0xFFFFFFFF, 0x40404040, 0x80808080};
  std::memcpy(src.p, &corners[0], 4);
  std::memcpy(src.p + 8, &corners[1], 4);
  std::memcpy(src.p + 12, &corners[2], 4);
  std::memcpy(src.p + 20, &corners[3], 4);
  std::vector<uint32_t> dst(9 * 5);
  ImageStretchSmooth(reinterpret_cast<uint8_t*>(dst.data()), src.p, 0, 0, 200, 100, 3, 2, 900, 500);
  EXPECT_EQ(dst[0], corners[0]);
  EXPECT_EQ(dst[8], corners[1]);
  EXPECT_EQ(dst[4 * 9], corners[2]);
  EXPECT_EQ(dst[4 * 9 + 8], corners[3]);
  // Midway down the left column: position 128/256 after the curve, so (0 * 128 + 0x40 * 128) >> 8.
  EXPECT_EQ(dst[2 * 9] & 0xFF, 0x20u);
}

// Writes the colour bytes of a BGRA image as a binary PPM.
void WritePpm(const std::string& path, const uint8_t* bgra, int64_t w, int64_t h) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  for (int64_t i = 0; i < w * h; ++i) f.put(char(bgra[i * 4 + 2])).put(char(bgra[i * 4 + 1])).put(char(bgra[i * 4]));
}

std::vector<uint8_t> ReadPpm(const std::string& path, int64_t* w, int64_t* h) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int max = 0;
  f >> magic >> *w >> *h >> max;
  f.get();
  std::vector<uint8_t> rgb(size_t(*w * *h * 3));
  f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  return f && magic == "P6" ? rgb : std::vector<uint8_t>{};
}

TEST_F(Scale, NearestAtWholeFactorsMatchesImageMagickSample) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  PixelWorkersStart(3);
  TempFolder dir;
  Image src(37, 23);
  const std::string in = dir.Join("in.ppm"), out = dir.Join("out.ppm");
  WritePpm(in, src.p, src.w, src.h);
  // Factors whose 16.16 step is exact. At 3x or 5x the step is truncated (21845 for 3x), so each
  // source pixel's run starts one destination pixel later than -sample puts it.
  for (auto [fx, fy] : {std::pair{2, 2}, {4, 1}, {1, 8}, {2, 4}}) {
    const std::string cmd = "convert " + in + " -sample " + std::to_string(fx * 100) + "%x" +
                            std::to_string(fy * 100) + "% " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int64_t w = 0, h = 0;
    const std::vector<uint8_t> expected = ReadPpm(out, &w, &h);
    ASSERT_EQ(w, src.w * fx);
    ASSERT_EQ(h, src.h * fy);
    std::vector<uint8_t> dst(size_t(w * h * 4));
    ImageStretchNearest(dst.data(), src.p, 0, 0, src.w - 1, src.h - 1, src.w, src.h, w, h);
    std::vector<uint8_t> rgb(size_t(w * h * 3));
    for (int64_t i = 0; i < w * h; ++i) {
      rgb[size_t(i * 3)] = dst[size_t(i * 4 + 2)];
      rgb[size_t(i * 3 + 1)] = dst[size_t(i * 4 + 1)];
      rgb[size_t(i * 3 + 2)] = dst[size_t(i * 4)];
    }
    EXPECT_EQ(rgb, expected) << fx << "x" << fy;
  }
}

TEST_F(Scale, OutsideTheSourceIsZeroAndHostileArgumentsAreHarmless) {
  Image src(4, 4);
  std::vector<uint32_t> dst(8 * 8, 0xDEADBEEF);
  // The source window starts 2 pixels left of and above the image.
  ImageStretchNearest(reinterpret_cast<uint8_t*>(dst.data()), src.p, -2, -2, 5, 5, 4, 4, 8, 8);
  EXPECT_EQ(dst[0], 0u);
  EXPECT_EQ(dst[1 * 8 + 7], 0u);
  uint32_t first;
  std::memcpy(&first, src.p, 4);
  EXPECT_EQ(dst[2 * 8 + 2], first);
  // Null or empty buffers and absurd sizes write nothing outside the destination.
  std::fill(dst.begin(), dst.end(), 0xDEADBEEF);
  ImageStretchNearest(reinterpret_cast<uint8_t*>(dst.data()), nullptr, 0, 0, 3, 3, 4, 4, 8, 8);
  EXPECT_EQ(dst[63], 0u);
  for (int64_t big : {INT64_MIN, INT64_MAX, int64_t{-1}, int64_t{0}}) {
    ImageStretchNearest(reinterpret_cast<uint8_t*>(dst.data()), src.p, big, 0, 3, big, 4, 4, 8, 8);
    ImageStretchSmooth(reinterpret_cast<uint8_t*>(dst.data()), src.p, big, 0, 300, big, 4, 4, 800, 800);
    ImageStretchSse(reinterpret_cast<uint8_t*>(dst.data()), src.p, 0, big, big, 300, 4, 4, 800, 800);
    ImageStretchSmooth(reinterpret_cast<uint8_t*>(dst.data()), src.p, 0, 0, 300, 300, 4, 4, big, 800);
    ImageStretchNearest(reinterpret_cast<uint8_t*>(dst.data()), src.p, 0, 0, 3, 3, 4, big, 8, 8);
  }
  ImageStretchNearest(nullptr, src.p, 0, 0, 3, 3, 4, 4, 8, 8);
  ImageStretchSse(nullptr, src.p, 0, 0, 300, 300, 4, 4, 800, 800);
}

}  // namespace
