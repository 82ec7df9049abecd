// Resize, zoom and rotation: rotations by 0, 360, 180 (against ImageMagick), 45 and negative
// angles; each resize method on constant and odd-sized images, with and without alpha; buffer
// reuse into another object; a target that is its own source; hostile rectangles and methods.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/ObjectTree.h"
#include "core/Workers.h"
#include "display/Display.h"
#include "graphics/Layer.h"
#include "graphics/LayerResize.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"
#include "tests/support/TestSupport.h"

namespace {

// Each test starts from a reset engine with a 640x480 layer tree and the three stretch functions
// installed as the resize scalers; TearDown stops the pixel workers and empties the scaler list,
// so no test inherits workers or scalers from another.
class LayerResizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestEngineReset();
    PixelOpsInit(true, true);
    LayerResizeInstall();
    LayerResizeScalers = {ImageStretchNearest, ImageStretchSmooth, ImageStretchSse};
    // An ASSERT failure here ends SetUp, and gtest then skips the test body, so root is only used
    // once the graphics tree exists.
    ASSERT_NE(LayerTreeCreate(640, 480), nullptr);
    root = ObjectTrees[kObjectTreeGraphics].root;
  }
  void TearDown() override {
    PixelWorkersStop();
    LayerResizeScalers = {};
    TestEngineReset();
  }
  // Builds a w x h image of 4 bytes per pixel under root and fills every byte from an mt19937
  // seeded with seed, or with constant when it is 0 or more; equal seeds and sizes give
  // byte-identical images, which the rotation test relies on for b and c.
  ObjectNode* Leaf(const char* path, uint32_t w, uint32_t h, uint32_t seed, int constant = -1) {
    ObjectNode* n = ObjectNodeCreate(root, path, false, 0);
    LayerImage* m = LayerImageAttach(n);
    m->width = w;
    m->height = h;
    m->pixels = PixelBufferAlloc(w, h);
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < w * h * 4; ++i)
      m->pixels[i] = static_cast<uint8_t>(constant >= 0 ? constant : int(rng() & 255));
    return n;
  }
  // Copies width * height * 4 bytes, with the product taken in size_t, so comparisons see the
  // whole current buffer after any resize.
  static std::vector<uint8_t> Bytes(const ObjectNode* n) {
    const LayerImage* m = LayerOf(n);
    return std::vector<uint8_t>(m->pixels, m->pixels + size_t{m->width} * m->height * 4);
  }
  ObjectNode* root = nullptr;
};

TEST_F(LayerResizeTest, RotationsByWholeTurnsHalfTurnsAndOddAngles) {
  // Both rotation methods must pass every check in this loop.
  for (int64_t method : {11, 12}) {
    ObjectNode* a = Leaf("W0/a", 9, 7, 1);
    const std::vector<uint8_t> before = Bytes(a);
    // Any multiple of 360, including 0, negative turns and two full turns, must leave every byte
    // as it was.
    for (int64_t angle : {0, 360, -360, 720}) {
      EXPECT_EQ(LayerRotate(a, nullptr, angle, false, method), 0);
      EXPECT_EQ(Bytes(a), before) << method << " " << angle;
    }
    // A negative angle turns as its remainder in 0..359.
    ObjectNode* b = Leaf("W0/b", 9, 7, 1);
    ObjectNode* c = Leaf("W0/c", 9, 7, 1);
    // b and c start identical (seed 1), so -90 must produce exactly what 270 does.
    LayerRotate(b, nullptr, -90, false, method);
    LayerRotate(c, nullptr, 270, false, method);
    EXPECT_EQ(Bytes(b), Bytes(c));
    // 45 degrees: has-alpha set, corners transparent black.
    LayerOf(a)->hasAlpha = 0;
    LayerRotate(a, nullptr, 45, false, method);
    EXPECT_EQ(LayerOf(a)->hasAlpha, 1);
    // The pixels at (0,0) and (8,6) must come out as 0.
    EXPECT_EQ(LayerPixelAt(LayerOf(a), 0, 0), 0);
    EXPECT_EQ(LayerPixelAt(LayerOf(a), 8, 6), 0);
    LayerNodeFree(a);
    LayerNodeFree(b);
    LayerNodeFree(c);
  }
  // Method 11 reverses exactly at 180 degrees, has-alpha kept.
  ObjectNode* a = Leaf("W0/a", 8, 5, 2);
  const std::vector<uint8_t> before = Bytes(a);
  LayerRotate(a, nullptr, 180, false, 11);
  EXPECT_EQ(LayerOf(a)->hasAlpha, 0);
  for (int64_t i = 0; i < 40; ++i)
    ASSERT_EQ(0, std::memcmp(Bytes(a).data() + i * 4, before.data() + (39 - i) * 4, 4));
}

TEST_F(LayerResizeTest, HalfTurnAgreesWithImageMagick) {
  // The comparison needs the ImageMagick convert tool; without it the test is skipped, not failed.
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  TempFolder dir;
  ObjectNode* a = Leaf("W0/a", 37, 23, 3);
  const std::vector<uint8_t> before = Bytes(a);
  const std::string in = dir.Join("in.ppm"), out = dir.Join("out.ppm");
  {
    std::ofstream f(in, std::ios::binary);
    // Binary PPM: the header gives 37 x 23 at max value 255, then each pixel is written with byte
    // 2 as red, byte 1 as green and byte 0 as blue, dropping byte 3.
    f << "P6\n37 23\n255\n";
    for (size_t i = 0; i < before.size(); i += 4)
      f.put(char(before[i + 2])).put(char(before[i + 1])).put(char(before[i]));
  }
  ASSERT_EQ(std::system(("convert " + in + " -rotate 180 " + out).c_str()), 0);
  std::ifstream f(out, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  // After the max value, f.get consumes the single whitespace byte that separates the header from
  // the binary pixel data.
  f >> magic >> w >> h >> max;
  f.get();
  std::vector<uint8_t> rgb(size_t(w * h * 3));
  f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  LayerRotate(a, nullptr, 180, false, 11);
  const std::vector<uint8_t> ours = Bytes(a);
  // The size check comes first so the loop never indexes past ours.
  ASSERT_EQ(w * h, 37 * 23);
  for (size_t i = 0; i < size_t(w * h); ++i) {
    // Our bytes are reordered into red, green, blue to match the PPM layout written above.
    ASSERT_EQ((std::array<uint8_t, 3>{ours[i * 4 + 2], ours[i * 4 + 1], ours[i * 4]}),
              (std::array<uint8_t, 3>{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]}))
        << i;
  }
}

// ImageMagick's -sample at factors whose 16.16 step is exact (see the presentation scaler).
TEST_F(LayerResizeTest, NearestAgreesWithImageMagickSample) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  TempFolder dir;
  // Integer factors 2x2, 4x1 and 1x8 take 37x23 to 74x46, 148x23 and 37x184.
  for (auto [fx, fy] : {std::pair{2, 2}, {4, 1}, {1, 8}}) {
    ObjectNode* a = Leaf("W0/a", 37, 23, 12);
    const std::vector<uint8_t> src = Bytes(a);
    const std::string in = dir.Join("in.ppm"), out = dir.Join("out.ppm");
    {
      std::ofstream f(in, std::ios::binary);
      f << "P6\n37 23\n255\n";
      for (size_t i = 0; i < src.size(); i += 4)
        f.put(char(src[i + 2])).put(char(src[i + 1])).put(char(src[i]));
    }
    // Each factor becomes a percentage, e.g. fx = 2, fy = 2 gives "-sample 200%x200%".
    const std::string cmd = "convert " + in + " -sample " + std::to_string(fx * 100) + "%x" +
                            std::to_string(fy * 100) + "% " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    f >> magic >> w >> h >> max;
    f.get();
    std::vector<uint8_t> rgb(size_t(w * h * 3));
    f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    // Coordinates are in hundredths of a pixel: 3600,2200 is the last pixel (36,22), so the
    // rectangle spans the whole image, and w * 100 by h * 100 is the target size, e.g. 7400 by
    // 4600 for 2x2; method 10 is the nearest scaler.
    ASSERT_EQ(
        LayerResize(a, nullptr, 0, 0, 3600, 2200, int64_t(w) * 100, int64_t(h) * 100, false, 10),
        0);
    const std::vector<uint8_t> ours = Bytes(a);
    ASSERT_EQ(ours.size(), size_t(w * h * 4));
    for (size_t i = 0; i < size_t(w * h); ++i) {
      ASSERT_EQ((std::array<uint8_t, 3>{ours[i * 4 + 2], ours[i * 4 + 1], ours[i * 4]}),
                (std::array<uint8_t, 3>{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]}))
          << fx << "x" << fy << " pixel " << i;
    }
    LayerNodeFree(a);
  }
}

TEST_F(LayerResizeTest, EveryMethodKeepsAConstantImage) {
  // Three pixel workers run, so the methods are also checked with the work spread over them.
  PixelWorkersStart(3);
  struct Size {
    uint32_t w, h, nw, nh;
  } sizes[] = {{13, 7, 29, 11}, {31, 17, 9, 5}, {5, 5, 1, 1}, {1, 9, 7, 3}};
  for (int64_t method : {10, 21, 31, 41, 51}) {
    for (const Size& s : sizes) {
      ObjectNode* a = Leaf("W0/a", s.w, s.h, 0, 200);
      // The source rectangle runs from pixel 0 to the last pixel, (w - 1) * 100, and the target is
      // nw x nh pixels.
      ASSERT_EQ(LayerResize(a, nullptr, 0, 0, int64_t(s.w - 1) * 100, int64_t(s.h - 1) * 100,
                            s.nw * 100, s.nh * 100, false, method),
                0);
      EXPECT_EQ(LayerOf(a)->width, s.nw);
      EXPECT_EQ(LayerOf(a)->height, s.nh);
      const std::vector<uint8_t> out = Bytes(a);
      for (size_t i = 0; i < out.size(); ++i) {
        // The Lanczos pass divides by one more than its weight sum, so a level may drop by 1 per
        // pass.
        const int lo = method == 51 ? 198 : 200;
        ASSERT_GE(out[i], lo) << method << " " << s.w << "x" << s.h << " -> " << s.nw << "x" << s.nh
                              << " byte " << i;
        ASSERT_LE(out[i], 200) << method << " byte " << i;
      }
      LayerNodeFree(a);
    }
  }
}

TEST_F(LayerResizeTest, NearestGoesThroughThePresentationScaler) {
  ObjectNode* a = Leaf("W0/a", 37, 23, 4);
  std::vector<uint8_t> expect(74 * 46 * 4);
  // The expected image comes from calling the nearest scaler directly with source rectangle
  // (0,0)-(36,22) of a 37x23 image into 74x46.
  ImageStretchNearest(expect.data(), LayerOf(a)->pixels, 0, 0, 36, 22, 37, 23, 74, 46);
  ASSERT_EQ(LayerResize(a, nullptr, 0, 0, 3600, 2200, 7400, 4600, false, 10), 0);
  EXPECT_EQ(Bytes(a), expect);
  // Without the scalers installed the result is cleared, never unwritten.
  LayerResizeScalers = {};
  ASSERT_EQ(LayerResize(a, nullptr, 0, 0, 3600, 2200, 1000, 1000, false, 10), 0);
  EXPECT_EQ(Bytes(a), std::vector<uint8_t>(10 * 10 * 4, 0));
}

TEST_F(LayerResizeTest, IntoAnotherObjectAndIntoItself) {
  ObjectNode* a = Leaf("W0/a", 19, 11, 5);
  ObjectNode* b = Leaf("W0/b", 7, 5, 6);
  // a has alpha and b does not, so each call below shows which object's has-alpha the target ends
  // with.
  LayerOf(a)->hasAlpha = 1;
  const uint8_t* bBuffer = LayerOf(b)->pixels;
  // Same size: b's buffer is reused and b keeps its has-alpha.
  ASSERT_EQ(LayerResize(a, b, 0, 0, 1800, 1000, 700, 500, true, 31), 0);
  EXPECT_EQ(LayerOf(b)->pixels, bBuffer);
  EXPECT_EQ(LayerOf(b)->hasAlpha, 0);
  const std::vector<uint8_t> viaOther = Bytes(b);
  // Another size: a new buffer, has-alpha from the source.
  ASSERT_EQ(LayerResize(a, b, 0, 0, 1800, 1000, 800, 500, true, 31), 0);
  EXPECT_EQ(LayerOf(b)->width, 8u);
  EXPECT_EQ(LayerOf(b)->hasAlpha, 1);
  // The object as its own target reads its old pixels.
  ASSERT_EQ(LayerResize(a, a, 0, 0, 1800, 1000, 700, 500, true, 31), 0);
  EXPECT_EQ(Bytes(a), viaOther);
}

TEST_F(LayerResizeTest, HostileArgumentsChangeNothingOrStayInside) {
  PixelWorkersStart(2);
  ObjectNode* a = Leaf("W0/a", 9, 7, 7);
  const std::vector<uint8_t> before = Bytes(a);
  // 0, 11, 52 and -1 are not resize methods; each returns 0 without touching a.
  for (int64_t method : {0, 11, 52, -1})
    EXPECT_EQ(LayerResize(a, nullptr, 0, 0, 800, 600, 500, 500, false, method), 0);
  // A target width of 0 or a negative height likewise returns 0 and leaves the bytes as before.
  EXPECT_EQ(LayerResize(a, nullptr, 0, 0, 800, 600, 0, 500, false, 31), 0);
  EXPECT_EQ(LayerResize(a, nullptr, 0, 0, 800, 600, 500, -100, false, 31), 0);
  EXPECT_EQ(Bytes(a), before);
  // Rectangles far outside, inverted or huge: defined (zero where nothing lies) results.
  for (int64_t method : {10, 21, 31, 41, 51}) {
    // Full int64 range, an inverted rectangle, one lying wholly left of the image, and one 2^50
    // wide: each must return 0 and give 1300 / 100 = 13 pixels of width.
    for (auto r :
         {std::array<int64_t, 4>{INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX},
          std::array<int64_t, 4>{800, 600, 0, 0}, std::array<int64_t, 4>{-100000, 0, -50000, 600},
          std::array<int64_t, 4>{0, 0, int64_t{1} << 50, 600}}) {
      ObjectNode* b = Leaf("W0/b", 9, 7, 8);
      EXPECT_EQ(LayerResize(b, nullptr, r[0], r[1], r[2], r[3], 1300, 500, false, method), 0)
          << method;
      EXPECT_EQ(LayerOf(b)->width, 13u);
      LayerNodeFree(b);
    }
  }
  // A new width above 8192 is refused with the image kept.
  EXPECT_EQ(LayerResize(a, nullptr, 0, 0, 800, 600, 819300, 100, false, 31), -1);
  EXPECT_EQ(Bytes(a), before);
}

}  // namespace
