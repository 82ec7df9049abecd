// Image decoders: every fixture against an outside decoder (Pillow, djpeg, dwebp) after the
// loading rules, then the error paths and edge cases of each format.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/Error.h"
#include "graphics/ImageDecode.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/FrameBankWriter.h"
#include "tools/lib/VcgWriter.h"
#include "tools/lib/WriterBytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads every byte of the file; a file that cannot be opened gives an empty vector, which the
// reference-size check then rejects.
Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the command through the shell with all output discarded; true only for a zero exit status,
// which is how the fixture test checks for its outside tools.
bool CommandWorks(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Uses /usr/bin/python3 when it starts, otherwise whatever python3 the PATH finds.
std::string Python() { return CommandWorks("/usr/bin/python3 -c ''") ? "/usr/bin/python3" : "python3"; }

// The text after the last dot picks the type code, e.g. "a.b.png" gives the PNG code; an unknown
// extension gives 0. With no dot, rfind's npos plus one wraps to 0, so the whole name is compared.
int32_t TypeOfName(const std::string& name) {
  std::string ext = name.substr(name.rfind('.') + 1);
  if (ext == "bmp") return kImageTypeBmp;
  if (ext == "png") return kImageTypePng;
  if (ext == "jpg") return kImageTypeJpeg;
  if (ext == "gif") return kImageTypeGif;
  if (ext == "webp") return kImageTypeWebp;
  return 0;
}

// Pixels are four bytes each, rows width*4 bytes apart; the size_t cast keeps y*width from
// overflowing int32. Example: width 5, (4, 2) is at byte (2*5+4)*4 = 56. The four bytes are read
// as one host-order word.
uint32_t PixelAt(const DecodedImage& image, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, image.pixels + (static_cast<size_t>(y) * image.width + x) * 4, 4);
  return v;
}

// A fresh record decoded by type code, for the tests below (frees itself).
struct Decoded {
  // Zero-initialised, so a record whose decode failed keeps null pixels, which the refusal tests
  // check.
  DecodedImage image = {};
  int32_t result = 0;
  // Frees on every way out of a test, including an ASSERT that returns early.
  ~Decoded() { DecodedImageFree(&image); }
};

// Clears earlier reports first, so ErrorLastReport and ErrorBoxCount describe only this decode.
// "LOAD" is the command name that shows up in the unknown-type text.
void DecodeBytes(Decoded* out, int32_t type, const Bytes& bytes, const char* name = "test.img") {
  ErrorReportsReset();
  out->result =
      ImageDecodeByType(type, bytes.data(), bytes.size(), name, "LOAD", nullptr, &out->image);
}

// Sets the error table so that a code's text shows its arguments.
struct ErrorTextFixture {
  // One entry whose text prints two string arguments in brackets, so a test sees exactly which
  // arguments a report carried: "[pic.bmp][]" means the file name first and an empty second. Tests
  // retarget codes[0] between checks; the destructor empties the table again.
  explicit ErrorTextFixture(uint32_t code) {
    ErrorTextTable.count = 1;
    ErrorTextTable.codes[0] = code;
    ErrorTextTable.texts[0] = "[%s][%s]";
  }
  ~ErrorTextFixture() { ErrorTextTable.count = 0; }
};

// Little-endian write; at+3 must already lie inside the vector. Example: 8193 is written as 01 20
// 00 00.
void PutU32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every test starts and ends with a fresh engine.
class EngineCase : public ::testing::Test {
 protected:
  // Resetting on both sides keeps reports and hooks from one test out of the next.
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
};
class ImageDecode : public EngineCase {};
class ImageBmp : public EngineCase {};
class ImagePng : public EngineCase {};
class ImageJpeg : public EngineCase {};
class ImageWebp : public EngineCase {};
class ImageVcg : public EngineCase {};

}  // namespace

TEST_F(ImageDecode, FixturesMatchOutsideDecoders) {
  std::string python = Python();
  // Skips rather than fails when any outside decoder or Pillow is missing.
  if (!CommandWorks(python + " -c 'import PIL'") || !CommandWorks("command -v djpeg") ||
      !CommandWorks("command -v cwebp") || !CommandWorks("command -v dwebp"))
    GTEST_SKIP() << "needs python3 with Pillow, djpeg, cwebp and dwebp (packages python3-pil, "
                    "libjpeg-turbo-progs, webp)";
  TempFolder folder;
  // The script writes each fixture, a .ref file for it and a manifest listing the fixture names.
  std::string command =
      python + " " VANTIR_SOURCE_DIR "/tests/ImageFixtures.py " + folder.path;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream manifest(folder.Join("manifest"));
  std::string name;
  int checked = 0;
  while (std::getline(manifest, name)) {
    // Blank manifest lines, such as one after a final newline, are skipped.
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    Bytes file = ReadWhole(folder.Join(name));
    // Reference layout: int32 width, int32 height, one alpha-flag byte, then width*height RGBA
    // pixels; a 3 x 2 image gives 9 + 24 = 33 bytes.
    Bytes ref = ReadWhole(folder.Join(name.substr(0, name.rfind('.')) + ".ref"));
    // At least the nine header bytes, so the memcpy calls and ref[8] stay inside the buffer.
    ASSERT_GE(ref.size(), 9u);
    int32_t width, height;
    std::memcpy(&width, ref.data(), 4);
    std::memcpy(&height, ref.data() + 4, 4);
    Decoded d;
    DecodeBytes(&d, TypeOfName(name), file, name.c_str());
    ASSERT_EQ(d.result, 0) << ErrorLastReport().code;
    ASSERT_EQ(d.image.width, width);
    ASSERT_EQ(d.image.height, height);
    EXPECT_EQ(d.image.hasAlpha, ref[8]);
    // Checked before the pixel loop so that it reads only inside ref.
    ASSERT_EQ(ref.size(), 9u + static_cast<size_t>(width) * height * 4);
    for (int32_t i = 0; i < width * height; ++i) {
      // Reports only the first differing pixel, as x = i % width, y = i / width, then stops so one
      // bad file gives one line.
      if (std::memcmp(d.image.pixels + i * 4, ref.data() + 9 + i * 4, 4) != 0) {
        uint32_t got, want;
        std::memcpy(&got, d.image.pixels + i * 4, 4);
        std::memcpy(&want, ref.data() + 9 + i * 4, 4);
        ADD_FAILURE() << "pixel " << i % width << "," << i / width << " got " << std::hex << got
                      << " want " << want;
        break;
      }
    }
    ++checked;
  }
  // An empty manifest would otherwise pass without checking anything.
  EXPECT_GT(checked, 0);
}

// ---------------------------------------------------------------- BMP

namespace {

// A BMP with a 40-byte info header, palette entries and rows as given (bottom-up, padded).
Bytes MakeBmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
              const std::vector<uint32_t>& palette, const Bytes& rows, uint32_t coloursUsed = 0,
              uint32_t infoBytes = 40) {
  // A 14-byte file header plus the info header, all zero except the fields set below; the
  // file-size field stays 0.
  Bytes b(14 + infoBytes, 0);
  b[0] = 'B';
  b[1] = 'M';
  // Pixel data follows the headers and palette: a 40-byte header with two colours gives 14 + 40 +
  // 8 = 62.
  uint32_t offset = static_cast<uint32_t>(14 + infoBytes + palette.size() * 4);
  PutU32(&b, 10, offset);
  PutU32(&b, 14, infoBytes);
  PutU32(&b, 18, static_cast<uint32_t>(width));
  PutU32(&b, 22, static_cast<uint32_t>(height));
  // One plane at byte 26, bit depth at 28, compression at 30 and colours used at 46, at the same
  // offsets whatever infoBytes is.
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  PutU32(&b, 30, compression);
  PutU32(&b, 46, coloursUsed);
  // Each palette entry is one little-endian word appended after the info header.
  for (uint32_t c : palette) {
    b.resize(b.size() + 4);
    PutU32(&b, b.size() - 4, c);
  }
  // Rows are appended as given; the caller supplies bottom-up, padded rows.
  WriterAppend(&b, rows.data(), rows.size());
  return b;
}

}  // namespace

TEST_F(ImageBmp, RefusalsCarryTheirCodes) {
  // 2 x 2 at 24 bits: each 6-byte row is padded to 8, so two rows take 16 bytes.
  Bytes good = MakeBmp(2, 2, 24, 0, {}, Bytes(16, 7));
  struct Case {
    const char* what;
    Bytes file;
    uint32_t code;
  };
  // Each variant is the good file with a single field changed, so each case meets only one fault.
  Bytes wide = good, tall = good, topDown = good, zeroWidth = good, lowOffset = good;
  PutU32(&wide, 18, 8193);
  PutU32(&tall, 22, 8193);
  // A negative height is stored in two's complement; it is refused with its own code.
  PutU32(&topDown, 22, static_cast<uint32_t>(-2));
  PutU32(&zeroWidth, 18, 0);
  // An offset of 10 points inside the 14-byte file header.
  PutU32(&lowOffset, 10, 10);
  Bytes bad = good;
  bad[1] = 'A';
  // The last case sets 3 colours used on a 1-bit image, whose depth holds only 2.
  std::vector<Case> cases = {
      {"signature", bad, 100070},
      {"short header", Bytes(good.begin(), good.begin() + 30), 100080},
      {"pixel offset below 11", lowOffset, 100080},
      {"pixel data past the end", Bytes(good.begin(), good.end() - 1), 100080},
      {"width above 8192", wide, 100091},
      {"height above 8192", tall, 100091},
      {"width 0", zeroWidth, 100091},
      {"top-down rows", topDown, 100092},
      {"run-length 8-bit", MakeBmp(2, 2, 8, 1, {0}, Bytes(8, 0)), 100090},
      {"run-length 4-bit", MakeBmp(2, 2, 4, 2, {0}, Bytes(8, 0)), 100090},
      {"16-bit", MakeBmp(2, 2, 16, 0, {}, Bytes(8, 0)), 100090},
      {"more colours than the depth holds", MakeBmp(2, 2, 1, 0, {0, 0, 0}, Bytes(8, 0), 3),
       100090},
  };
  // The table starts on code 0, and each case points codes[0] at its own code so that its text
  // shows the bracketed arguments.
  ErrorTextFixture text(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorTextTable.codes[0] = c.code;
    Decoded d;
    DecodeBytes(&d, kImageTypeBmp, c.file, "pic.bmp");
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.image.pixels, nullptr);
    EXPECT_EQ(ErrorLastReport().code, c.code);
    EXPECT_EQ(ErrorLastReport().fatal, 1);
    // Every one of these refusals passes the file name first and an empty second argument.
    EXPECT_EQ(ErrorLastReport().text, "[pic.bmp][]");
  }
}

TEST_F(ImageBmp, PaletteBoundsAndLongerInfoHeaders) {
  // Two stored colours; indices 2 and 255 lie past them and read as opaque black.
  Bytes rows = {0, 1, 2, 255};
  Decoded d;
  // Colours used 2 limits the palette to two entries; an 8-bit row of 4 pixels needs no padding.
  DecodeBytes(&d, kImageTypeBmp, MakeBmp(4, 1, 8, 0, {0x112233, 0x445566}, rows, 2));
  ASSERT_EQ(d.result, 0);
  // The stored word 0x112233 becomes opaque 0xFF112233.
  EXPECT_EQ(PixelAt(d.image, 0, 0), 0xFF112233u);
  EXPECT_EQ(PixelAt(d.image, 1, 0), 0xFF445566u);
  EXPECT_EQ(PixelAt(d.image, 2, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(d.image, 3, 0), 0xFF000000u);
  // A 124-byte info header: the palette follows it.
  Decoded v5;
  // 1 x 1 at one bit: row byte 0x80 sets the top bit, picking index 1 (0x010203); the row is
  // padded to 4 bytes, and the pixel data starts at 14 + 124 + 8 = 146.
  DecodeBytes(&v5, kImageTypeBmp, MakeBmp(1, 1, 1, 0, {0xABCDEF, 0x010203}, {0x80, 0, 0, 0}, 0, 124));
  ASSERT_EQ(v5.result, 0);
  EXPECT_EQ(PixelAt(v5.image, 0, 0), 0xFF010203u);
}

// ---------------------------------------------------------------- PNG

namespace {

// Chunk layout: big-endian length, type, data, then a big-endian CRC-32 over type and data only.
// An empty IEND has length 0 and a CRC over its four type bytes.
Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes out(4, 0);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(data.size() >> (24 - 8 * i));
  WriterAppend(&out, reinterpret_cast<const uint8_t*>(type), 4);
  WriterAppend(&out, data.data(), data.size());
  uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(data.size() + 4)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
  return out;
}

// An 8-bit RGB PNG of the given size whose rows are all zero.
Bytes MakePng(uint32_t width, uint32_t height) {
  // The fixed eight-byte PNG signature.
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr(13, 0);
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  // Bit depth 8, colour type 2 (RGB); the zero bytes leave compression, filter and interlace at
  // their only or plain values.
  ihdr[8] = 8;
  ihdr[9] = 2;
  // Each row is a filter byte 0 followed by width*3 zero samples: 5 x 3 gives 3 * 16 = 48 bytes.
  Bytes raw(static_cast<size_t>(height) * (1 + width * 3), 0);
  // compressBound gives a buffer large enough for any input; compress writes the zlib stream that
  // IDAT holds.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  for (const Bytes& chunk : {PngChunk("IHDR", ihdr), PngChunk("IDAT", packed), PngChunk("IEND", {})})
    WriterAppend(&out, chunk.data(), chunk.size());
  return out;
}

}  // namespace

TEST_F(ImagePng, SizeLimitDamageAndTruncation) {
  ErrorTextFixture text(100091);
  Decoded wide;
  // One past the 8192 width limit gives the same 100091 as BMP, with the file name as the first
  // argument.
  DecodeBytes(&wide, kImageTypePng, MakePng(8193, 1), "w.png");
  EXPECT_EQ(wide.result, -1);
  EXPECT_EQ(ErrorLastReport().code, 100091u);
  EXPECT_EQ(ErrorLastReport().text, "[w.png][]");

  Bytes good = MakePng(5, 3);
  Decoded ok;
  DecodeBytes(&ok, kImageTypePng, good);
  ASSERT_EQ(ok.result, 0);
  // The last pixel of an all-zero RGB image is opaque black, and RGB carries no alpha.
  EXPECT_EQ(PixelAt(ok.image, 4, 2), 0xFF000000u);
  EXPECT_EQ(ok.image.hasAlpha, 0);

  // Cut before the pixels are complete, or a flipped byte in the compressed data: a clean 100200.
  Bytes flipped = good;
  // IEND takes the last 12 bytes and IDAT's CRC the 4 before them, so this flips the first of
  // IDAT's last four data bytes.
  flipped[good.size() - 20] ^= 0x55;
  std::vector<Bytes> damaged = {flipped};
  // Cuts at 0 (empty), 8 (signature only), 20 (inside IHDR), 40 (past IHDR's 33 bytes into IDAT)
  // and 20 bytes short of the end must all give the same code.
  for (size_t cut : {size_t{0}, size_t{8}, size_t{20}, size_t{40}, good.size() - 20})
    damaged.emplace_back(good.begin(), good.begin() + cut);
  for (const Bytes& file : damaged) {
    SCOPED_TRACE(file.size());
    Decoded d;
    DecodeBytes(&d, kImageTypePng, file);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(ErrorLastReport().code, 100200u);
  }
}

// ---------------------------------------------------------------- JPEG

namespace {

// A grey JPEG of the given size.
Bytes GreyJpeg(uint32_t width, uint32_t height) {
  // One component, every sample 100, quality 90; size_t{width} makes the buffer-size multiply
  // 64-bit.
  return FrameBankEncodeJpeg(width, height, 1, Bytes(size_t{width} * height, 100), 90);
}

}  // namespace

TEST_F(ImageJpeg, SizeLimitAndLibraryErrors) {
  ErrorTextFixture text(100091);
  DecodedImage image = {};
  Bytes wide = GreyJpeg(8193, 1);
  ErrorReportsReset();
  // Called directly, JpegDecode returns -3 with a report for the size limit but -2 with no report
  // for a library failure, leaving pixels null.
  EXPECT_EQ(JpegDecode(wide.data(), wide.size(), "w.jpg", &image), -3);
  EXPECT_EQ(ErrorLastReport().code, 100091u);
  EXPECT_EQ(ErrorLastReport().text, "[w.jpg][]");

  Bytes garbage = {0xFF, 0xD8, 0x12, 0x34};
  ErrorReportsReset();
  EXPECT_EQ(JpegDecode(garbage.data(), garbage.size(), "g.jpg", &image), -2);
  EXPECT_EQ(ErrorReportCount(), 0u);
  EXPECT_EQ(image.pixels, nullptr);

  // Through the by-type path the same bytes give -1 and a fatal 100210, a report JpegDecode alone
  // did not make.
  Decoded d;
  DecodeBytes(&d, kImageTypeJpeg, garbage);
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(ErrorLastReport().code, 100210u);
  EXPECT_EQ(ErrorLastReport().fatal, 1);
}

TEST_F(ImageJpeg, FourComponentsReadAsOneGreyBytePerPixel) {
  // A uniform CMYK picture: each decoded row holds C, M, Y, K per pixel, and pixel x takes the
  // row's byte x.
  Bytes row;
  // 16 pixels of four bytes make a 64-byte row, matching a 16 x 8 image with 4 components.
  for (int x = 0; x < 16; ++x) row.insert(row.end(), {40, 90, 160, 220});
  Bytes pixels;
  for (int y = 0; y < 8; ++y) pixels.insert(pixels.end(), row.begin(), row.end());
  Bytes file = FrameBankEncodeJpeg(16, 8, 4, pixels, 100);
  Decoded d;
  DecodeBytes(&d, kImageTypeJpeg, file);
  ASSERT_EQ(d.result, 0);
  for (int x = 0; x < 4; ++x) {
    int want = row[x];
    // A tolerance of 3 allows for JPEG rounding even at quality 100; red equal to blue shows a
    // grey pixel, and alpha is opaque.
    EXPECT_NEAR(d.image.pixels[x * 4], want, 3) << x;
    EXPECT_EQ(d.image.pixels[x * 4], d.image.pixels[x * 4 + 2]);
    EXPECT_EQ(d.image.pixels[x * 4 + 3], 255);
  }
}

// ---------------------------------------------------------------- WebP

TEST_F(ImageWebp, SignatureAndSizeChecks) {
  Decoded notRiff;
  // "RIFX" instead of "RIFF"; WebP failures are shown as a message box with an empty title instead
  // of a coded report.
  DecodeBytes(&notRiff, kImageTypeWebp, Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'E', 'B', 'P'});
  EXPECT_EQ(notRiff.result, -1);
  EXPECT_EQ(ErrorBoxCount(), 1u);
  EXPECT_EQ(ErrorLastBox().text, "File Check Error.");
  EXPECT_EQ(ErrorLastBox().title, "");

  // A lossless header declaring 8193 x 10: refused before any buffer exists.
  Bytes wide = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 5, 0, 0, 0, 0x2F};
  // After the 0x2F signature byte at offset 20, the lossless header packs width-1 into the low 14
  // bits and height-1 into the next 14, written little-endian at offset 21.
  uint32_t bits = (8193 - 1) | ((10 - 1) << 14);
  for (int i = 0; i < 4; ++i) wide.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  // Seven zero bytes follow the header; the RIFF size counts everything after its first 8 bytes.
  wide.resize(wide.size() + 7, 0);
  PutU32(&wide, 4, static_cast<uint32_t>(wide.size() - 8));
  Decoded big;
  DecodeBytes(&big, kImageTypeWebp, wide, "big.webp");
  EXPECT_EQ(big.result, -1);
  EXPECT_EQ(ErrorLastReport().code, 100091u);

  // A header that is fine but data that is not: the box, not a success.
  PutU32(&wide, 21, (16 - 1) | ((10 - 1) << 14));
  Decoded broken;
  DecodeBytes(&broken, kImageTypeWebp, wide);
  EXPECT_EQ(broken.result, -1);
  EXPECT_EQ(ErrorLastBox().text, "File Check Error.");
}

// ---------------------------------------------------------------- vcg

namespace {

// A linear congruential sequence; each byte takes bits 16 to 23 of the state, so a given seed
// always gives the same pixels.
Bytes RandomPixels(uint32_t width, uint32_t height, uint32_t seed) {
  Bytes p(static_cast<size_t>(width) * height * 4);
  for (uint8_t& b : p) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  for (size_t i = 3; i < p.size(); i += 4) p[i] |= 1;  // no pixel with alpha 0
  return p;
}

// Counts how many times the decoder used the hook.
int gPairCalls = 0;
// Runs job on a and on b on two threads and joins both before returning, so the caller sees both
// halves finished.
void RunPairOnThreads(void (*job)(void*), void* a, void* b) {
  ++gPairCalls;
  std::thread first(job, a), second(job, b);
  first.join();
  second.join();
}

}  // namespace

TEST_F(ImageVcg, RawAndCompressedLoadAsStored) {
  Bytes one = {1, 2, 3, 4};
  // Compression 0 stores pixels raw; a 1 x 1 image makes a 60-byte file.
  Bytes raw = VcgWrite(1, 1, one, 0);
  EXPECT_EQ(raw.size(), 60u);
  Decoded d1;
  DecodeBytes(&d1, kImageTypeVcg, raw);
  ASSERT_EQ(d1.result, 0);
  // Stored bytes 1, 2, 3, 4 come back in order, read as 0x04030201 on a little-endian host, with
  // alpha kept.
  EXPECT_EQ(PixelAt(d1.image, 0, 0), 0x04030201u);
  EXPECT_EQ(d1.image.hasAlpha, 1);

  Bytes pixels = RandomPixels(37, 23, 5);
  // Compressed mode 1 at the odd size 37 x 23, once on the caller's thread and once through the
  // two-thread hook.
  for (bool workers : {false, true}) {
    SCOPED_TRACE(workers);
    gPairCalls = 0;
    ImageVcgRunPair = workers ? RunPairOnThreads : nullptr;
    Decoded d;
    DecodeBytes(&d, kImageTypeVcg, VcgWrite(37, 23, pixels, 1));
    // Cleared straight after the decode, before any ASSERT can return early.
    ImageVcgRunPair = nullptr;
    ASSERT_EQ(d.result, 0);
    // A null hook must leave the count at 0; with the hook, one decode makes exactly one pair
    // call.
    EXPECT_EQ(gPairCalls, workers ? 1 : 0);
    EXPECT_EQ(std::memcmp(d.image.pixels, pixels.data(), pixels.size()), 0);
  }

  // An unknown compression leaves zero pixels, which the transparent fill turns grey.
  Decoded other;
  // Compression 5 is not a known mode, yet the load still succeeds.
  DecodeBytes(&other, kImageTypeVcg, VcgWrite(2, 1, RandomPixels(2, 1, 1), 5));
  ASSERT_EQ(other.result, 0);
  EXPECT_EQ(PixelAt(other.image, 1, 0), kImageTransparentPixel);
}

TEST_F(ImageVcg, DamagedFilesAreRefused) {
  Bytes pixels = RandomPixels(16, 8, 9);
  Bytes good = VcgWrite(16, 8, pixels, 1);
  // Little-endian 16-bit length of the first compressed stream, which locates the second stream
  // right after it.
  uint32_t packed1 = good[kVcgFieldPacked1] | (good[kVcgFieldPacked1 + 1] << 8);
  struct Case {
    const char* what;
    Bytes file;
    const char* box;
  };
  Bytes badMagic = good, overSize = good, overPacked = good, secondDamaged = good,
        firstDamaged = good;
  // A changed magic byte.
  badMagic[3] = 1;
  // Declares the second half as large as the whole 16 x 8 image, 512 bytes.
  PutU32(&overSize, kVcgFieldSize2, 16 * 8 * 4);
  PutU32(&overPacked, kVcgFieldPacked2, 1000);
  // Damages the third byte of each stream in turn; the box names which stream failed.
  secondDamaged[kVcgHeaderSize + packed1 + 3] ^= 0xFF;
  firstDamaged[kVcgHeaderSize + 3] ^= 0xFF;
  // A raw file one byte short of its pixels.
  Bytes shortRaw = VcgWrite(16, 8, pixels, 0);
  shortRaw.pop_back();
  std::vector<Case> cases = {
      {"magic", badMagic, "File Check Error."},
      {"short header", Bytes(good.begin(), good.begin() + 40), "File Check Error."},
      {"halves larger than the image", overSize, "File Check Error."},
      {"streams past the end", overPacked, "File Check Error."},
      {"short raw data", shortRaw, "File Check Error."},
      {"second stream damaged", secondDamaged, "Uncompress Status Error 2."},
      {"first stream damaged", firstDamaged, "Uncompress Status Error 1."},
  };
  // Both paths must give one box with the same text, so worker decoding reports failures exactly
  // as the caller's thread does.
  for (bool workers : {false, true}) {
    ImageVcgRunPair = workers ? RunPairOnThreads : nullptr;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (workers ? " (workers)" : ""));
      Decoded d;
      DecodeBytes(&d, kImageTypeVcg, c.file);
      EXPECT_EQ(d.result, -1);
      EXPECT_EQ(d.image.pixels, nullptr);
      EXPECT_EQ(ErrorBoxCount(), 1u);
      EXPECT_EQ(ErrorLastBox().text, c.box);
    }
  }
  ImageVcgRunPair = nullptr;

  Bytes wide = good;
  // Width past 8192 gives 100091 here as in the other formats.
  PutU32(&wide, kVcgFieldWidth, 8193);
  Decoded d;
  DecodeBytes(&d, kImageTypeVcg, wide, "wide.vcg");
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(ErrorLastReport().code, 100091u);
}

// ---------------------------------------------------------------- PSD, PSB, type codes, buffers

TEST_F(ImageDecode, BlankPsdPsbUnknownTypesAndTooWideBuffers) {
  ErrorTextFixture text(100220);
  Decoded psd;
  // PSD is refused with 100220, file name first.
  DecodeBytes(&psd, kImageTypePsd, Bytes{'8', 'B', 'P', 'S'}, "a.psd");
  EXPECT_EQ(psd.result, -1);
  EXPECT_EQ(ErrorLastReport().code, 100220u);
  EXPECT_EQ(ErrorLastReport().text, "[a.psd][]");

  Decoded blank;
  // The blank image is 1 x 1, without alpha, holding the transparent fill pixel.
  ASSERT_EQ(ImageDecodeBlank(&blank.image), 0);
  EXPECT_EQ(blank.image.width, 1);
  EXPECT_EQ(blank.image.hasAlpha, 0);
  EXPECT_EQ(PixelAt(blank.image, 0, 0), kImageTransparentPixel);

  Decoded psb;
  // Three bytes of PSB content still succeed, giving the 64 x 64 placeholder.
  DecodeBytes(&psb, kImageTypePsb, Bytes{1, 2, 3});
  ASSERT_EQ(psb.result, 0);
  // The placeholder is seen: an opaque frame and cross over a half-transparent square.
  EXPECT_EQ(psb.image.width, 64);
  EXPECT_EQ(psb.image.height, 64);
  EXPECT_EQ(psb.image.hasAlpha, 1);
  EXPECT_EQ(PixelAt(psb.image, 0, 0) >> 24, 0xFFu);
  EXPECT_EQ(PixelAt(psb.image, 32, 32) >> 24, 0xFFu);
  EXPECT_EQ(PixelAt(psb.image, 20, 40) >> 24, 0xA0u);

  ErrorTextTable.codes[0] = 100030;
  Decoded unknown;
  // Type 5 is not among this file's known codes; here the arguments are the command name then the
  // file name, the reverse of the decoder refusals.
  DecodeBytes(&unknown, 5, Bytes{0}, "x.tga");
  EXPECT_EQ(unknown.result, -1);
  EXPECT_EQ(ErrorLastReport().code, 100030u);
  EXPECT_EQ(ErrorLastReport().text, "[LOAD][x.tga]");

  // A failed load leaves the record as it was.
  Decoded kept;
  DecodeBytes(&kept, kImageTypeVcg, VcgWrite(1, 1, {9, 9, 9, 9}, 0));
  uint8_t* before = kept.image.pixels;
  ErrorReportsReset();
  // Null data with size 0 fails; the record keeps its earlier pixels, which its destructor then
  // frees.
  EXPECT_EQ(ImageDecodeByType(kImageTypeBmp, nullptr, 0, "x", "LOAD", nullptr, &kept.image), -1);
  EXPECT_EQ(kept.image.pixels, before);
  EXPECT_EQ(kept.image.width, 1);

  ErrorReportsReset();
  // Width 8193 is refused with a box whose text ends with the requested size, plus a fatal 100010
  // report.
  EXPECT_EQ(ImageDecodeAllocPixels(8193, 2, "f"), nullptr);
  EXPECT_EQ(ErrorLastBox().text,
            "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc"
            "\x82\xb7\x81" "BX=8193, Y=2");
  EXPECT_EQ(ErrorLastReport().code, 100010u);
  EXPECT_EQ(ErrorLastReport().fatal, 1);
  // Pointed at 104030 to show that this code ignores the table.
  ErrorTextTable.codes[0] = 104030;
  // Width at the limit but height 70000 gives 104030 rather than 100010.
  EXPECT_EQ(ImageDecodeAllocPixels(8192, 70000, "huge.png"), nullptr);
  EXPECT_EQ(ErrorLastReport().code, 104030u);
  // 104030 always shows its built-in text; the file name goes into it.
  EXPECT_NE(ErrorLastReport().text.find("[huge.png]"), std::string::npos);
}
