// GIF decoder: the frame table and graphic-control values, frame 0's placement, defective code
// streams, refusals, and the prefix-chain walk. Pixel decoding of real files is compared with
// Pillow in ImageDecodeTest.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Error.h"
#include "graphics/Gif.h"
#include "graphics/ImageDecode.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs codes of the given widths, least significant bit first, into data sub-blocks.
struct CodeStream {
  Bytes bytes;
  uint32_t bits = 0;
  uint32_t held = 0;
  // Appends the code's low `width` bits above the bits already held, then moves out each full
  // byte, low byte first. For example, Put(4,3), Put(1,3), Put(7,3) holds 4, then 12, then 460
  // with 9 bits, so it writes 0xCC and keeps 1 bit.
  void Put(uint32_t code, uint32_t width) {
    held |= code << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(static_cast<uint8_t>(held));
      held >>= 8;
      bits -= 8;
    }
  }
  // Works on a copy, so the stream can still be extended. It pads any partial last byte, splits
  // the data into sub-blocks of at most 255 bytes, each led by its length, and ends with a
  // zero-length terminator. For example, 300 bytes become a 255 block, a 45 block, and then 0.
  Bytes Blocks() {
    Bytes data = bytes;
    if (bits) data.push_back(static_cast<uint8_t>(held));
    Bytes out;
    for (size_t i = 0; i < data.size(); i += 255) {
      size_t n = data.size() - i < 255 ? data.size() - i : 255;
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    out.push_back(0);
    return out;
  }
};

// Image data that codes every index as a literal right after a clear code, so the code width
// never grows: code size, then the sub-blocks.
Bytes LiteralData(const std::vector<uint8_t>& indices, uint32_t codeSize) {
  CodeStream s;
  // For code size 2 the clear code is 4 and the end code is 5, both written 3 bits wide.
  uint32_t clear = 1u << codeSize;
  for (uint8_t index : indices) {
    s.Put(clear, codeSize + 1);
    s.Put(index, codeSize + 1);
  }
  s.Put(clear + 1, codeSize + 1);
  // The first byte of image data is the minimum code size, which the sub-blocks follow.
  Bytes out = {static_cast<uint8_t>(codeSize)};
  Bytes blocks = s.Blocks();
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// Little-endian 16-bit field, as every GIF size and position is stored.
void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

// sizeBits is the smallest value with 2 << sizeBits >= globalColours. For 4 colours it is 1,
// giving flag 0x81 and 4 entries. Entry i is (10i, 10i+1, 10i+2), so index 3 reads back as
// 0x1E1F20.
Bytes Header(uint32_t width, uint32_t height, int globalColours) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(&b, width);
  Put16(&b, height);
  int sizeBits = 0;
  while ((2 << sizeBits) < globalColours) ++sizeBits;
  b.push_back(globalColours ? static_cast<uint8_t>(0x80 | sizeBits) : 0);
  // Background colour index and pixel aspect ratio, both 0.
  b.push_back(0);
  b.push_back(0);
  for (int i = 0; i < (globalColours ? (2 << sizeBits) : 0); ++i) {
    b.push_back(static_cast<uint8_t>(i * 10));
    b.push_back(static_cast<uint8_t>(i * 10 + 1));
    b.push_back(static_cast<uint8_t>(i * 10 + 2));
  }
  return b;
}

void Control(Bytes* b, uint32_t disposal, bool transparent, uint32_t delay, uint8_t index) {
  // Graphic control extension with block size 4. Disposal sits in bits 2-4 and transparency in bit
  // 0, so disposal 2 with transparency packs to 0x09.
  Bytes gce = {0x21, 0xF9, 4, static_cast<uint8_t>((disposal << 2) | (transparent ? 1 : 0))};
  b->insert(b->end(), gce.begin(), gce.end());
  Put16(b, delay);
  b->push_back(index);
  b->push_back(0);
}

// An image descriptor with an optional local table of `localColours` entries (value 200 + i).
void Image(Bytes* b, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
           const std::vector<uint8_t>& indices, int localColours = 0, uint32_t codeSize = 2) {
  // Image separator, followed by left, top, width and height.
  b->push_back(0x2C);
  Put16(b, left);
  Put16(b, top);
  Put16(b, width);
  Put16(b, height);
  int sizeBits = 0;
  while ((2 << sizeBits) < localColours) ++sizeBits;
  b->push_back(localColours ? static_cast<uint8_t>(0x80 | sizeBits) : 0);
  // The loop counts table bytes, not colours, so byte i is 200 + i and a frame's first palette
  // byte is 200.
  for (int i = 0; i < (localColours ? (2 << sizeBits) * 3 : 0); ++i)
    b->push_back(static_cast<uint8_t>(200 + i));
  Bytes data = LiteralData(indices, codeSize);
  b->insert(b->end(), data.begin(), data.end());
}

// Reads the 32-bit pixel at row-major offset (y * width + x) * 4. The expectations read it as
// alpha in the top byte, then red, green and blue.
uint32_t PixelAt(const DecodedImage& image, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, image.pixels + (static_cast<size_t>(y) * image.width + x) * 4, 4);
  return v;
}

// Owns the frame table and the image and frees both on scope exit. Decode passes &table, so a
// later Decode on the same object reuses the table.
struct GifResult {
  GifFrameTable* table = nullptr;
  DecodedImage image = {};
  int32_t result = 0;
  ~GifResult() {
    GifFrameTableFree(table);
    DecodedImageFree(&image);
  }
  void Decode(const Bytes& file) {
    // Clears earlier reports, so ErrorLastReport reflects only this decode.
    ErrorReportsReset();
    result = ImageDecodeByType(kImageTypeGif, file.data(), file.size(), "a.gif", "LOAD", &table,
                               &image);
  }
};

// Every test starts and ends with a fresh engine.
class EngineCase : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
};
class GifDecode : public EngineCase {};

}  // namespace

TEST_F(GifDecode, FramesKeepTheirControlValuesAndTables) {
  Bytes f = Header(2, 2, 4);
  // NETSCAPE2.0 application extension: one 3-byte sub-block (1, then loop count 5 as 5,0) and a
  // terminator.
  Bytes loop = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 5, 0, 0};
  f.insert(f.end(), loop.begin(), loop.end());
  Image(&f, 0, 0, 2, 2, {0, 1, 2, 3});
  // Applies to frame 1: disposal 2, transparent index 1, delay 7.
  Control(&f, 2, true, 7, 1);
  Image(&f, 0, 0, 2, 2, {1, 1, 0, 0}, 4);
  Image(&f, 1, 1, 1, 1, {3});  // no local table: keeps frame 1's
  f.push_back(0x3B);
  GifResult r;
  r.Decode(f);
  ASSERT_EQ(r.result, 0);
  ASSERT_NE(r.table, nullptr);
  EXPECT_EQ(r.table->count, 3);
  const GifFrame* f0 = r.table->frames[0];
  const GifFrame* f1 = r.table->frames[1];
  const GifFrame* f2 = r.table->frames[2];
  EXPECT_EQ(f0->transparent, 0u);
  EXPECT_EQ(f0->loopCount, 5u);
  EXPECT_EQ(f1->disposal, 2u);
  EXPECT_EQ(f1->transparent, 1u);
  EXPECT_EQ(f1->delay, 7u);
  EXPECT_EQ(f1->transparentIndex, 1u);
  EXPECT_EQ(f1->palette[0], 200);
  EXPECT_EQ(std::memcmp(f1->palette, f2->palette, 768), 0);
  EXPECT_EQ(f2->left, 1u);
  EXPECT_EQ(f2->indices[0], 3);
  EXPECT_EQ(f2->delay, 7u);  // control values stay until the next control block
  // Frame 0 draws opaque (its own control values); the last control block had transparency.
  EXPECT_EQ(r.image.hasAlpha, 1);
  // Index 0 of the global table is (0,1,2), and index 3 at (1,1) is (30,31,32).
  EXPECT_EQ(PixelAt(r.image, 0, 0), 0xFF000102u);
  EXPECT_EQ(PixelAt(r.image, 1, 1), 0xFF1E1F20u);

  // The table is kept for the next load into the object; frames beyond the new file are dropped.
  Bytes one = Header(1, 1, 2);
  Image(&one, 0, 0, 1, 1, {1});
  one.push_back(0x3B);
  GifFrameTable* kept = r.table;
  r.Decode(one);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.table, kept);
  EXPECT_EQ(r.table->count, 1);
  EXPECT_EQ(r.table->frames[1], nullptr);
  EXPECT_EQ(r.image.hasAlpha, 0);
}

TEST_F(GifDecode, FrameZeroIsPlacedAndClippedOnTheCanvas) {
  Bytes f = Header(4, 3, 4);
  Control(&f, 0, true, 0, 3);
  std::vector<uint8_t> indices(25, 1);
  indices[0] = 3;  // the transparent index
  // A 5x5 frame placed at (2,1) on a 4x3 screen, so only columns 2-3 of rows 1-2 land on the
  // canvas. Index 1 is (10,11,12).
  Image(&f, 2, 1, 5, 5, indices);
  f.push_back(0x3B);
  GifResult r;
  r.Decode(f);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.image.width, 4);
  EXPECT_EQ(r.image.height, 3);
  EXPECT_EQ(PixelAt(r.image, 0, 0), kImageTransparentPixel);  // outside the frame
  EXPECT_EQ(PixelAt(r.image, 2, 1), kImageTransparentPixel);  // transparent index
  EXPECT_EQ(PixelAt(r.image, 3, 1), 0xFF0A0B0Cu);
  EXPECT_EQ(PixelAt(r.image, 3, 2), 0xFF0A0B0Cu);
}

TEST_F(GifDecode, DefectiveCodeEndsOnlyItsRow) {
  // Code size 2: clear 4, end 5. Row 0: literal 1, then code 7, which is not defined yet.
  CodeStream s;
  s.Put(4, 3);
  s.Put(1, 3);
  s.Put(7, 3);
  for (uint32_t index : {2u, 3u, 1u}) {
    s.Put(4, 3);
    s.Put(index, 3);
  }
  s.Put(5, 3);
  Bytes f = Header(3, 2, 4);
  // Separator, left 0, top 0, width 3, height 2, packed 0, code size 2. The code stream follows
  // with no local table.
  Bytes descriptor = {0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0, 2};
  f.insert(f.end(), descriptor.begin(), descriptor.end());
  Bytes blocks = s.Blocks();
  f.insert(f.end(), blocks.begin(), blocks.end());
  f.push_back(0x3B);
  GifResult r;
  r.Decode(f);
  ASSERT_EQ(r.result, 0);
  const uint8_t* idx = r.table->frames[0]->indices;
  // Row 0 keeps the literal 1 and stays 0 after code 7. Row 1 gets the three clear-and-literal
  // pairs that follow.
  EXPECT_EQ(std::vector<uint8_t>(idx, idx + 6), (std::vector<uint8_t>{1, 0, 0, 2, 3, 1}));
}

TEST_F(GifDecode, RefusedFiles) {
  struct Case {
    const char* what;
    Bytes file;
    uint32_t code;
  };
  auto with = [](std::initializer_list<uint8_t> tail) {
    Bytes f = Header(2, 2, 4);
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
  };
  Bytes codeSize0 = Header(1, 1, 2), codeSize9 = Header(1, 1, 2), noTrailer = Header(1, 1, 2);
  Image(&noTrailer, 0, 0, 1, 1, {1});
  for (Bytes* f : {&codeSize0, &codeSize9}) {
    // A 1x1 descriptor with code size 0 or 9, then a sub-block of length 1 holding 0, the
    // terminator, and the trailer.
    Bytes d = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, static_cast<uint8_t>(f == &codeSize0 ? 0 : 9), 1, 0, 0, 0x3B};
    f->insert(f->end(), d.begin(), d.end());
  }
  Bytes comment = Header(1, 1, 2);
  // Comment extension with two sub-blocks, of 3 and 2 bytes, before its terminator.
  Bytes longComment = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
  comment.insert(comment.end(), longComment.begin(), longComment.end());
  Image(&comment, 0, 0, 1, 1, {1});
  comment.push_back(0x3B);
  // A screen width one above 8192.
  Bytes tooWide = Header(8193, 1, 2);
  std::vector<Case> cases = {
      {"no image before the trailer", with({0x3B}), 100215},
      {"unknown extension", with({0x21, 0x33, 0, 0x3B}), 100215},
      {"unknown block", with({0x99}), 100215},
      {"code size 0", codeSize0, 100215},
      {"code size 9", codeSize9, 100215},
      {"no trailer", noTrailer, 100215},
      {"screen above 8192", tooWide, 100091},
  };
  // Each refused file must give -1, no pixels, and its error code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GifResult r;
    r.Decode(c.file);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.image.pixels, nullptr);
    EXPECT_EQ(ErrorLastReport().code, c.code);
  }
  // A comment in several sub-blocks is passed over.
  GifResult r;
  r.Decode(comment);
  EXPECT_EQ(r.result, 0);
}

TEST(GifPrefixChar, FollowsChainsAndStopsOnCycles) {
  // Every code starts with no prefix. 300 leads through 290 to literal 65, and codes below 256 are
  // their own first character.
  std::vector<uint16_t> prefix(4096, static_cast<uint16_t>(kGifNoCode));
  prefix[300] = 290;
  prefix[290] = 65;
  EXPECT_EQ(GifPrefixChar(prefix.data(), 300, 256), 65u);
  EXPECT_EQ(GifPrefixChar(prefix.data(), 65, 256), 65u);
  EXPECT_EQ(GifPrefixChar(prefix.data(), kGifNoCode, 256), kGifNoCode);
  // A two-code cycle must still return, ending on one of its members rather than looping forever.
  prefix[400] = 401;
  prefix[401] = 400;
  uint32_t end = GifPrefixChar(prefix.data(), 400, 256);
  EXPECT_TRUE(end == 400 || end == 401);
  // A code of 256 or above with no prefix gives kGifNoCode.
  prefix[500] = static_cast<uint16_t>(kGifNoCode);
  EXPECT_EQ(GifPrefixChar(prefix.data(), 500, 256), kGifNoCode);
}
