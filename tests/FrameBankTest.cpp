// Frame banks: written by the tools' writer, opened, unscrambled and shown frame by frame; damaged
// banks are refused before anything is read outside the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Error.h"
#include "graphics/FrameBank.h"
#include "graphics/ImageDecode.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/FrameBankWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Gradient(uint32_t width, uint32_t height, int components, uint32_t seed) {
  Bytes p(size_t{width} * height * components);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 3 + seed * 40);
  return p;
}

// A bank of `count` frames of 12 x 8; frame i's alpha image is 12 x 8 grey (or the given size).
Bytes MakeBank(uint32_t count, uint32_t alphaFlag, uint32_t alphaWidth = 12, uint32_t alphaHeight = 8,
               std::vector<FrameBankWriterFrame>* keep = nullptr) {
  std::vector<FrameBankWriterFrame> frames(count);
  for (uint32_t i = 0; i < count; ++i) {
    frames[i].colour = FrameBankEncodeJpeg(12, 8, 3, Gradient(12, 8, 3, i), 90);
    if (alphaFlag)
      frames[i].alpha = FrameBankEncodeJpeg(alphaWidth, alphaHeight, 1,
                                            Gradient(alphaWidth, alphaHeight, 1, i + 1), 90);
  }
  if (keep) *keep = frames;
  const uint32_t values[3] = {11, 22, 33};
  return FrameBankWrite(frames, alphaFlag, values);
}

FrameBank* Open(const Bytes& file, int32_t* result = nullptr) {
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(file.size() ? file.size() : 1));
  std::memcpy(bytes, file.data(), file.size());
  FrameBank* bank = nullptr;
  ErrorReportsReset();
  int32_t r = FrameBankOpen(bytes, file.size(), "bank.dat", &bank);
  if (result) *result = r;
  return bank;
}

struct Image {
  DecodedImage image = {};
  ~Image() { DecodedImageFree(&image); }
};

// What the JPEG decoder makes of a frame's colour image on its own.
void DecodeAlone(const Bytes& jpeg, Image* out) {
  ASSERT_EQ(JpegDecode(jpeg.data(), jpeg.size(), "x", &out->image), 0);
}

// Every test starts and ends with a fresh engine.
class EngineCase : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
};
class FrameBankFile : public EngineCase {};

}  // namespace

TEST_F(FrameBankFile, KeyStreamRepeatsEvery16Bytes) {
  EXPECT_EQ(FrameBankKeyByte(0), 0xA7);
  EXPECT_EQ(FrameBankKeyByte(1), 0xE2);
  EXPECT_EQ(FrameBankKeyByte(15), static_cast<uint8_t>(0xA7 + 0x3B * 15));
  EXPECT_EQ(FrameBankKeyByte(16), 0xA7);
  // The stored bytes really are scrambled: a JPEG's start-of-image marker is not in the file.
  Bytes file = MakeBank(1, 0);
  EXPECT_NE(file[32 + 12], 0xFF);
}

TEST_F(FrameBankFile, ShowsColourAndAlphaOfTheChosenFrame) {
  std::vector<FrameBankWriterFrame> frames;
  Bytes file = MakeBank(10, 1, 12, 8, &frames);
  FrameBank* bank = Open(file);
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->frameCount, 10u);
  EXPECT_EQ(bank->values[0], 11u);
  EXPECT_EQ(bank->values[2], 33u);
  struct Case {
    int64_t asked;
    uint32_t shown;
  };
  for (Case c : {Case{3, 3}, Case{99, 9}, Case{-5, 0}}) {
    SCOPED_TRACE(c.asked);
    Image shown, colour, alpha;
    ASSERT_EQ(FrameBankShow(bank, c.asked, &shown.image), 0);
    DecodeAlone(frames[c.shown].colour, &colour);
    DecodeAlone(frames[c.shown].alpha, &alpha);
    ASSERT_EQ(shown.image.width, 12);
    ASSERT_EQ(shown.image.height, 8);
    EXPECT_EQ(shown.image.hasAlpha, 1);
    for (size_t i = 0; i < 12 * 8; ++i) {
      ASSERT_EQ(std::memcmp(shown.image.pixels + i * 4, colour.image.pixels + i * 4, 3), 0) << i;
      ASSERT_EQ(shown.image.pixels[i * 4 + 3], alpha.image.pixels[i * 4]) << i;
    }
  }
  FrameBankFree(bank);
}

TEST_F(FrameBankFile, WithoutAlphaAndWithMismatchedAlphaSizes) {
  FrameBank* plain = Open(MakeBank(2, 0));
  ASSERT_NE(plain, nullptr);
  Image a;
  ASSERT_EQ(FrameBankShow(plain, 1, &a.image), 0);
  EXPECT_EQ(a.image.hasAlpha, 0);
  EXPECT_EQ(a.image.pixels[3], 255);
  FrameBankFree(plain);

  // An alpha image larger than the colour image is clipped; a smaller one leaves alpha 255.
  for (uint32_t side : {40u, 5u}) {
    SCOPED_TRACE(side);
    std::vector<FrameBankWriterFrame> frames;
    FrameBank* bank = Open(MakeBank(1, 1, side, side, &frames));
    ASSERT_NE(bank, nullptr);
    Image b, alpha;
    ASSERT_EQ(FrameBankShow(bank, 0, &b.image), 0);
    DecodeAlone(frames[0].alpha, &alpha);
    EXPECT_EQ(b.image.width, 12);
    uint8_t lastAlpha = b.image.pixels[(12 * 8 - 1) * 4 + 3];
    EXPECT_EQ(lastAlpha, side < 12 ? 255 : alpha.image.pixels[(7 * side + 11) * 4]);
    EXPECT_EQ(b.image.pixels[3], alpha.image.pixels[0]);
    FrameBankFree(bank);
  }

  // Without a bank nothing happens.
  Image none;
  EXPECT_EQ(FrameBankShow(nullptr, 0, &none.image), 0);
  EXPECT_EQ(none.image.pixels, nullptr);
}

TEST_F(FrameBankFile, DamagedBanksAreRefused) {
  Bytes good = MakeBank(2, 1);
  Bytes zeroFrames = good, offsetOut = good, sizeOut = good, hugeCount = good;
  zeroFrames[8] = 0;
  offsetOut[32 + 4 + 3] = 0x7F;                  // frame 1's offset far past the end
  sizeOut[32 + 8 + 4] = 0xFF;                    // frame 1's colour size
  sizeOut[32 + 8 + 5] = 0xFF;
  hugeCount[8 + 3] = 0x40;                       // tables past the end
  std::vector<Bytes> cases = {zeroFrames, offsetOut, sizeOut, hugeCount,
                              Bytes(good.begin(), good.begin() + 20),
                              Bytes(good.begin(), good.end() - 1)};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    int32_t result = 0;
    EXPECT_EQ(Open(cases[i], &result), nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ErrorLastReport().code, 901040u);
  }

  // A frame whose JPEG is damaged reports 100210 and leaves the image as it was.
  std::vector<FrameBankWriterFrame> frames(1);
  frames[0].colour = {0xFF, 0xD8, 0x00, 0x01, 0x02};
  const uint32_t values[3] = {};
  FrameBank* bank = Open(FrameBankWrite(frames, 0, values));
  ASSERT_NE(bank, nullptr);
  Image kept;
  EXPECT_EQ(FrameBankShow(bank, 0, &kept.image), -1);
  EXPECT_EQ(kept.image.pixels, nullptr);
  EXPECT_EQ(ErrorLastReport().code, 100210u);
  FrameBankFree(bank);
}
