// Shared helpers every module uses: the hashes, the Shift-JIS walkers and the typed formatter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Format.h"
#include "base/Hash.h"
#include "base/Sjis.h"

TEST(Hash, MurmurHash2MatchesSmhasherVerification) {
  // SMHasher's check: hash keys {0}, {0,1}, ... {0..254} with seed 256 - length, then hash the
  // concatenated results with seed 0.
  uint8_t key[256];
  uint8_t hashes[256 * 4];
  for (int i = 0; i < 256; ++i) {
    key[i] = static_cast<uint8_t>(i);
    uint32_t h = MurmurHash2(key, static_cast<size_t>(i), static_cast<uint32_t>(256 - i));
    for (int b = 0; b < 4; ++b) hashes[i * 4 + b] = static_cast<uint8_t>(h >> (8 * b));
  }
  EXPECT_EQ(MurmurHash2(hashes, sizeof hashes, 0), 0x27864C1Eu);
}

TEST(Hash, Crc32CheckValue) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(Crc32("1234", 4), "56789", 5), 0xCBF43926u);
}

TEST(Sjis, CutNeverSplitsACharacter) {
  // "a" + two double-byte characters (the second has the trail byte 0x5C).
  const char text[] = "a\x83\x41\x95\x5C";
  EXPECT_EQ(SjisCutLength(text, 0), 0u);
  EXPECT_EQ(SjisCutLength(text, 2), 1u);
  EXPECT_EQ(SjisCutLength(text, 3), 3u);
  EXPECT_EQ(SjisCutLength(text, 4), 3u);
  EXPECT_EQ(SjisCutLength(text, 100), 5u);
  // A lead byte followed by the NUL ends the text there.
  EXPECT_EQ(SjisCutLength("ab\x83", 10), 2u);
}

TEST(Sjis, FoldingAndSeparatorsLeaveTrailBytesAlone) {
  char text[] = "A/\x83\x41/B\x95\x5C\\C";
  StrLowerSjis(text);
  EXPECT_STREQ(text, "a/\x83\x41/b\x95\x5C\\c");
  SjisSlashToBackslash(text);
  EXPECT_STREQ(text, "a\\\x83\x41\\b\x95\x5C\\c");
  SjisBackslashToSlash(text);
  EXPECT_STREQ(text, "a/\x83\x41/b\x95\x5C/c");
}

TEST(Format, BindsEachConversionToATypedArgument) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {FormatString("[%s] %d", "a.png", 7), "[a.png] 7"},
      {FormatString("%d", "text"), "text"},             // a text under %d prints the text
      {FormatString("%s", 42), "42"},                   // a number under %s prints the number
      {FormatString("%s and %s", "one"), "one and "},   // a missing argument prints nothing
      {FormatString("%lld", INT64_MIN), "-9223372036854775808"},
      {FormatString("%u", UINT64_MAX), "18446744073709551615"},
      {FormatString("%05.1f|%-4d|%4s", 3.14159, 5, "ab"), "003.1|5   |  ab"},
      {FormatString("%x %X %%", 255, 255), "ff FF %"},
      {FormatString("%c%c", 'o', 'k'), "ok"},
      {FormatString("%*d", 4, 7), "   7"},
      {FormatString("%d", 2.9), "2"},
      {FormatString("%y"), "%y"},
      {FormatString("%.2s", "\x83\x41\x83\x42"), "\x83\x41"},
      {FormatString("%.3s", "\x83\x41\x83\x42"), "\x83\x41"},  // never half a character
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, BoundedOutputIsCutOnACharacterBoundary) {
  char out[4];
  EXPECT_EQ(FormatText(out, sizeof out, "a%s", "\x83\x41\x83\x42"), 3u);
  EXPECT_STREQ(out, "a\x83\x41");
  std::string big(5000, 'x');
  char small[16];
  EXPECT_EQ(FormatText(small, sizeof small, "%s", big), 15u);
}

#include "graphics/PixelBuffer.h"
#include "platform/PlatformText.h"

TEST(PlatformText, Cp932RoundTripKeepsBackslash) {
  const std::string sjis = "\x95\x5C\\a";  // 表 (trail byte 0x5C), a backslash, 'a'
  std::string utf8 = PlatformCp932ToUtf8(sjis);
  EXPECT_EQ(utf8, "\xE8\xA1\xA8\\a");
  EXPECT_EQ(PlatformUtf8ToCp932(utf8), sjis);
  std::string out;
  EXPECT_FALSE(PlatformCp932ToUtf8Strict("\x83", out));  // a lone lead byte
  EXPECT_EQ(PlatformCp932ToUtf8("a\x83"), "a?");
}

TEST(PixelBuffer, SizesAndCaps) {
  EXPECT_EQ(PixelBufferBytes(1, 1), 4u + 4u + 4u);
  EXPECT_EQ(PixelBufferBytes(8192, 2), 8192u * 4 * 3 + 4);
  EXPECT_EQ(PixelBufferBytes(8193, 1), 0u);
  EXPECT_EQ(PixelBufferBytes(0, 5), 0u);
  EXPECT_EQ(PixelBufferBytes(5, 0), 0u);
  EXPECT_EQ(PixelBufferBytes(8192, 1 << 20), 0u);  // beyond 2^31 bytes
}
