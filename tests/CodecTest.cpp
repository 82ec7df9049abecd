// Companion codecs: the result codes callers branch on, and round trips.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/Codec.h"

TEST(Codec, ZlibResultCodes) {
  std::vector<uint8_t> plain(10000);
  // The repeating i * 7 % 13 pattern gives the compressor something to shrink.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 % 13);
  uint32_t zn = ZlibCompressBound(static_cast<uint32_t>(plain.size()));
  std::vector<uint8_t> z(zn);
  ASSERT_EQ(ZlibCompress2(z.data(), &zn, plain.data(), static_cast<uint32_t>(plain.size()), 9), 0);
  // ZlibCompress2 writes the real compressed size back through zn.
  z.resize(zn);

  std::vector<uint8_t> out(plain.size());
  uint32_t n = static_cast<uint32_t>(out.size());
  EXPECT_EQ(ZlibUncompress(out.data(), &n, z.data(), zn), CodecOk);
  EXPECT_EQ(out, plain);

  // A 100-byte output cannot hold 10000 bytes, so the result is a buffer error, not a data error.
  n = 100;  // output too small
  EXPECT_EQ(ZlibUncompress(out.data(), &n, z.data(), zn), CodecBufError);
  n = static_cast<uint32_t>(out.size());  // stream cut short
  // Half a stream is a data error even though the output is large enough.
  EXPECT_EQ(ZlibUncompress(out.data(), &n, z.data(), zn / 2), CodecDataError);
  std::vector<uint8_t> bad = z;
  // The last bytes of a zlib stream are its checksum, so flipping one is caught as a data error.
  bad[zn - 1] ^= 0xFF;  // checksum
  n = static_cast<uint32_t>(out.size());
  EXPECT_EQ(ZlibUncompress(out.data(), &n, bad.data(), zn), CodecDataError);
  uint32_t small = 4;
  // Four bytes cannot hold any compressed form of 1000 bytes.
  EXPECT_EQ(ZlibCompress2(out.data(), &small, plain.data(), 1000, 9), CodecBufError);
}

TEST(Codec, SnappyRoundTripAndErrors) {
  std::vector<uint8_t> plain(5000, 'v');
  uint32_t cap = SnpCompressedLength(static_cast<uint32_t>(plain.size()));
  std::vector<uint8_t> c(cap);
  uint32_t cn = cap;
  ASSERT_EQ(SnpCompress(plain.data(), static_cast<uint32_t>(plain.size()), c.data(), &cn), 0);
  uint32_t len = 0;
  ASSERT_EQ(SnpUncompressedLength(c.data(), cn, &len), 0);
  EXPECT_EQ(len, plain.size());
  std::vector<uint8_t> out(len);
  uint32_t on = len;
  ASSERT_EQ(SnpUncompress(c.data(), cn, out.data(), &on), 0);
  EXPECT_EQ(out, plain);
  // An output capacity one byte short of the announced length must fail.
  on = len - 1;
  EXPECT_NE(SnpUncompress(c.data(), cn, out.data(), &on), 0);
  on = len;
  EXPECT_NE(SnpUncompress(c.data(), cn / 2, out.data(), &on), 0);
}

TEST(Codec, WebpLosslessRoundTrip) {
  const int32_t w = 5, h = 3;
  std::vector<uint8_t> px(w * h * 4);
  // i * 37 wraps modulo 256, so every channel gets varied values.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37);
  uint8_t* enc = nullptr;
  size_t n = WebpEncode(px.data(), w, h, 101, &enc);
  ASSERT_GT(n, 0u);
  int32_t gw = 0, gh = 0;
  ASSERT_EQ(WebpImageSize(enc, static_cast<uint32_t>(n), &gw, &gh), 0);
  EXPECT_EQ(gw, w);
  EXPECT_EQ(gh, h);
  std::vector<uint8_t> back(px.size());
  ASSERT_EQ(WebpDecode(enc, back.data(), static_cast<uint32_t>(n), w, h), 0);
  EXPECT_EQ(back, px);
  // A size that disagrees with the file is refused rather than overrunning the buffer.
  EXPECT_EQ(WebpDecode(enc, back.data(), static_cast<uint32_t>(n), w + 1, h), -1);
  // Ten bytes are too few to read the image size from.
  EXPECT_EQ(WebpImageSize(enc, 10, &gw, &gh), -1);
  // Frees the buffer that WebpEncode allocated through enc.
  WebpFree(enc);
}
