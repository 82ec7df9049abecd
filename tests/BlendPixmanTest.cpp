// Outside check: every (s, d) pair composed by the engine's full-opacity kernels and by pixman.
//
// One 256 x 256 image holds all pairs: the source pixel at (x, y) is grey x, the destination
// grey y, both opaque. Where pixman has the operator (ADD and the PDF separable modes) the
// engine's result is compared with pixman's; Subtract, Linear Burn and Pin Light are built from
// pixman's ADD, DARKEN and LIGHTEN on inverted or doubled images, so they too come from outside
// arithmetic. Normal, Divide, Vivid Light and Linear Light have no pixman counterpart and are
// covered by the reference model of BlendKernelsTest only.
//
// Allowed differences (largest |engine - pixman| over the image):
//   exact (0): Add, Subtract, Lighten, Darken, Difference, Linear Burn, Pin Light.
//   Multiply 1: the engine rounds d * (s + 1) / 256, pixman rounds s * d / 255 to nearest.
//   Screen 1: the engine truncates s * d / 255, pixman rounds it.
//   Exclusion 2: the engine doubles the truncated s * d / 255.
//   Overlay, Hard Light 3: the engine's upper half is s * (512 - 2d) / 255 + 2d - 257, truncated
//     (pixman: 255 - 2 (255 - s)(255 - d) / 255, rounded), and its lower half 2ds / 255 truncated.
//   Color Dodge, Color Burn 127: the engine divides by 256 - s and s + 1 (a 256-step scale),
//     pixman by 255 - s and s; at the steep ends (dodge s = 254, burn s = 1) that halves or
//     doubles the quotient, e.g. dodge at s 254, d 1: engine 256 / 2 = 128, pixman 255.
//   Soft Light 64: the engine's own curve (not the PDF one); at s 1, d 254 the engine moves d
//     by about (s - 128) / 2 where the PDF curve moves it by almost nothing.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/PixelOps.h"
#include "graphics/Blend.h"

namespace {

constexpr int kSize = 256;

struct Image {
  std::vector<uint32_t> px;
  pixman_image_t* image;
  explicit Image(uint32_t (*f)(int x, int y)) : px(kSize * kSize) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) px[size_t(y) * kSize + x] = f(x, y);
    image = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, px.data(), kSize * 4);
  }
  ~Image() { pixman_image_unref(image); }
  uint8_t Grey(int x, int y) const { return uint8_t(px[size_t(y) * kSize + x]); }
};

uint32_t GreyX(int x, int) { return 0xFF000000u | uint32_t(x) * 0x010101u; }
uint32_t GreyY(int, int y) { return 0xFF000000u | uint32_t(y) * 0x010101u; }
uint32_t InvX(int x, int) { return 0xFF000000u | uint32_t(255 - x) * 0x010101u; }
uint32_t InvY(int, int y) { return 0xFF000000u | uint32_t(255 - y) * 0x010101u; }

void Composite(pixman_op_t op, const Image& src, Image& dst) {
  pixman_image_composite32(op, src.image, nullptr, dst.image, 0, 0, 0, 0, 0, 0, kSize, kSize);
}

// pixman's answer for a mode, as a function of (x = s, y = d); -1 when pixman has no operator.
int PixmanResult(int mode, std::vector<uint8_t>* out) {
  out->assign(size_t(kSize) * kSize, 0);
  auto take = [out](const Image& img) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) (*out)[size_t(y) * kSize + x] = img.Grey(x, y);
  };
  pixman_op_t op;
  switch (mode) {
    case kBlendAdd: op = PIXMAN_OP_ADD; break;
    case kBlendMultiply: op = PIXMAN_OP_MULTIPLY; break;
    case kBlendScreen: op = PIXMAN_OP_SCREEN; break;
    case kBlendLighten: op = PIXMAN_OP_LIGHTEN; break;
    case kBlendDarken: op = PIXMAN_OP_DARKEN; break;
    case kBlendDifference: op = PIXMAN_OP_DIFFERENCE; break;
    case kBlendExclusion: op = PIXMAN_OP_EXCLUSION; break;
    case kBlendOverlay: op = PIXMAN_OP_OVERLAY; break;
    case kBlendColorDodge: op = PIXMAN_OP_COLOR_DODGE; break;
    case kBlendColorBurn: op = PIXMAN_OP_COLOR_BURN; break;
    case kBlendHardLight: op = PIXMAN_OP_HARD_LIGHT; break;
    case kBlendSoftLight: op = PIXMAN_OP_SOFT_LIGHT; break;
    case kBlendSubtract: {  // max(s - d, 0) = 255 - min((255 - s) + d, 255)
      Image s(InvX), d(GreyY);
      Composite(PIXMAN_OP_ADD, s, d);
      take(d);
      for (uint8_t& v : *out) v = uint8_t(255 - v);
      return 0;
    }
    case kBlendLinearBurn: {  // max(s + d - 255, 0) = 255 - min((255 - s) + (255 - d), 255)
      Image s(InvX), d(InvY);
      Composite(PIXMAN_OP_ADD, s, d);
      take(d);
      for (uint8_t& v : *out) v = uint8_t(255 - v);
      return 0;
    }
    case kBlendPinLight: {  // s < 128: min(d, 2s); else max(d, 2s - 255) = max(d, 255 - 2(255 - s))
      Image twice(GreyX), twiceSrc(GreyX);
      Composite(PIXMAN_OP_ADD, twiceSrc, twice);  // min(2s, 255)
      Image low(GreyY);
      Composite(PIXMAN_OP_DARKEN, twice, low);
      Image inv(InvX), invSrc(InvX);
      Composite(PIXMAN_OP_ADD, invSrc, inv);  // min(2(255 - s), 255)
      Image upper(InvX);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
          upper.px[size_t(y) * kSize + x] = 0xFF000000u | uint32_t(255 - inv.Grey(x, y)) * 0x010101u;
      Image high(GreyY);
      Composite(PIXMAN_OP_LIGHTEN, upper, high);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) (*out)[size_t(y) * kSize + x] = x < 128 ? low.Grey(x, y) : high.Grey(x, y);
      return 0;
    }
    default: return -1;
  }
  Image s(GreyX), d(GreyY);
  Composite(op, s, d);
  take(d);
  return 0;
}

TEST(BlendOutsideCheck, FullKernelsAgainstPixmanWithinTheDocumentedDifferences) {
  PixelOpsInit(true, true);
  BlendTablesInit();
  struct {
    int mode;
    int tolerance;
  } table[] = {
      {kBlendAdd, 0},        {kBlendSubtract, 0},   {kBlendLighten, 0},    {kBlendDarken, 0},
      {kBlendDifference, 0}, {kBlendLinearBurn, 0}, {kBlendPinLight, 0},   {kBlendMultiply, 1},
      {kBlendScreen, 1},     {kBlendExclusion, 2},  {kBlendOverlay, 3},    {kBlendHardLight, 3},
      {kBlendColorDodge, 127}, {kBlendColorBurn, 127}, {kBlendSoftLight, 64},
  };
  std::vector<uint8_t> theirs;
  for (const auto& entry : table) {
    ASSERT_EQ(PixmanResult(entry.mode, &theirs), 0) << entry.mode;
    Image dst(GreyY);
    const Image src(GreyX);
    for (int y = 0; y < kSize; ++y) {
      uint8_t* d = reinterpret_cast<uint8_t*>(dst.px.data() + size_t(y) * kSize);
      const uint8_t* s = reinterpret_cast<const uint8_t*>(src.px.data() + size_t(y) * kSize);
      BlendKernelTable.plain[2 * entry.mode + 1](d, s, 256, kSize * 4);
    }
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const int diff = std::abs(int(dst.Grey(x, y)) - int(theirs[size_t(y) * kSize + x]));
        if (diff > worst) worst = diff, wx = x, wy = y;
      }
    printf("mode %2d: largest difference %3d at s %3d d %3d\n", entry.mode, worst, wx, wy);
    EXPECT_LE(worst, entry.tolerance) << "mode " << entry.mode << " at s " << wx << " d " << wy;
  }
}

}  // namespace
