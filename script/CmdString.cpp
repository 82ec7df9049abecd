// Command 100 (text and array editing), command 101 (variable information) and the Shift-JIS
// width and case tables they use.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Sjis.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "script/CmdArgs.h"
#include "script/CmdGeneral.h"
#include "script/CommandNumbers.h"
#include "script/ScriptData.h"
#include "script/Var.h"

namespace {

// These are the value-type codes stored in VarRecord::type. TypeOf answers 0 when no variable is
// found.
enum : uint8_t { kTypeInt = 1, kTypeFloat = 2, kTypeText = 3 };

// ---- width and case tables ---------------------------------------------------------------------

// Full-width forms of the printable ASCII bytes 0x20..0x7E, as code page 932 encodes them.
constexpr uint16_t kFullAscii[95] = {
    0x8140, 0x8149, 0xEEFC, 0x8194, 0x8190, 0x8193, 0x8195, 0xEEFB, 0x8169, 0x816A, 0x8196, 0x817B,
    0x8143, 0x817C, 0x8144, 0x815E, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8260, 0x8261, 0x8262,
    0x8263, 0x8264, 0x8265, 0x8266, 0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, 0x8277, 0x8278, 0x8279, 0x816D,
    0x815F, 0x816E, 0x814F, 0x8151, 0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, 0x8290, 0x8291, 0x8292, 0x8293,
    0x8294, 0x8295, 0x8296, 0x8297, 0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160};

// JIS X 0201 katakana 0xA1..0xDF to their JIS X 0208 characters (the voiced marks to the
// separate marks).
constexpr uint16_t kFullKana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8383, 0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A,
    0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360,
    0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374,
    0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B};

// Second encodings of two full-width marks (IBM extensions) with a single-byte form.
struct WidthAlias {
  // code is the double-byte code; single is the byte it becomes in half width. The aliases are
  // used only in the half-width direction.
  uint16_t code;
  uint8_t single;
};
// These are searched after kFullAscii and kFullKana. They give a second double-byte code the same
// single byte as an entry of those tables.
constexpr WidthAlias kHalfAliases[] = {{0xFA56, 0x27}, {0xFA57, 0x22}};

// Code page 932 letters with a case: the double-byte range [first, last] maps to first + delta.
struct CaseRange {
  // The range is inclusive at both ends. delta may be negative.
  uint16_t first, last;
  int32_t delta;
};
// These ranges do not overlap, so the first match is the only one. Example: 0x8281 plus -0x21
// gives 0x8260, the start of the first lower-case range. 0xFA40 maps to 0x8754, which lowers back
// to 0xEEEF rather than to 0xFA40.
constexpr CaseRange kUpperRanges[] = {
    {0x8281, 0x829A, -0x21},            // full-width Latin
    {0x83BF, 0x83D6, -0x20},            // Greek
    {0x8470, 0x847E, -0x30},            // Cyrillic (row 7, before the gap at 0x847F)
    {0x8480, 0x8491, -0x31},            //
    {0xEEEF, 0xEEF8, 0x8754 - 0xEEEF},  // small Roman numerals (NEC-selected IBM extension)
    {0xFA40, 0xFA49, 0x8754 - 0xFA40},  // small Roman numerals (IBM extension)
};
// Example: 0x8260 plus 0x21 gives 0x8281. Both Roman-numeral ranges lower to the same run starting
// at 0xEEEF.
constexpr CaseRange kLowerRanges[] = {
    {0x8260, 0x8279, 0x21},
    {0x839F, 0x83B6, 0x20},
    {0x8440, 0x844E, 0x30},
    {0x844F, 0x8460, 0x31},
    {0x8754, 0x875D, 0xEEEF - 0x8754},  // Roman numerals (NEC row 13)
    {0xFA4A, 0xFA53, 0xEEEF - 0xFA4A},  // Roman numerals (IBM extension)
};

// Bytes of the character at p: 2 for a lead byte followed by a trail, else 1 (a lead byte
// before the terminator counts alone).
size_t CharBytes(const char* p) { return SjisIsLead(p[0]) && p[1] ? 2 : 1; }

// An output run that never passes its capacity and never splits a character.
struct Out {
  // capacity counts the terminator; length is the number of bytes written so far. capacity must be
  // at least 1 so that End has room for the terminator.
  char* out;
  size_t capacity, length;
  bool Put(const char* bytes, size_t n) {
    // One byte is kept back for the terminator, and a character that does not fit is refused
    // whole. Example: with capacity 4 and 2 bytes written, a double-byte character needs 2 + 2 + 1
    // = 5 bytes and is refused, so nothing is split.
    if (length + n + 1 > capacity) return false;
    std::memcpy(out + length, bytes, n);
    length += n;
    return true;
  }
  bool Put16(uint16_t code) {
    const char b[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return Put(b, 2);
  }
  // Put keeps length below capacity, so the terminator always lands inside the buffer.
  size_t End() {
    out[length] = '\0';
    return length;
  }
};

// Walks the text one character at a time. At the first character that does not fit it stops, so
// the output is a prefix that ends on a character boundary.
template <size_t N>
size_t CaseMap(const char* text, char* out, size_t capacity, const CaseRange (&ranges)[N],
               bool upper) {
  Out o{out, capacity, 0};
  for (const char* p = text; *p;) {
    const size_t n = CharBytes(p);
    bool ok;
    if (n == 2) {
      // The code is lead byte times 256 plus trail byte, the same form the range tables use.
      const uint16_t code =
          static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
      uint16_t mapped = code;
      // A code outside every range is copied unchanged.
      for (const CaseRange& r : ranges)
        if (code >= r.first && code <= r.last) {
          mapped = static_cast<uint16_t>(code + r.delta);
          break;
        }
      ok = o.Put16(mapped);
    } else {
      // Single bytes are copied with only ASCII letters changed. This includes a lead byte just
      // before the terminator, which is copied as it is.
      char c = *p;
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      ok = o.Put(&c, 1);
    }
    // Once a character is refused, later shorter characters are not tried either.
    if (!ok) break;
    p += n;
  }
  return o.End();
}

}  // namespace

// Example: 'A' (0x41) becomes kFullAscii[0x41 - 0x20], which is kFullAscii[33]. Other single bytes
// outside both ranges and every double-byte character are copied unchanged.
size_t SjisToFullWidth(const char* text, char* out, size_t capacity) {
  Out o{out, capacity, 0};
  for (const char* p = text; *p;) {
    const size_t n = CharBytes(p);
    const uint8_t c = static_cast<uint8_t>(*p);
    bool ok;
    if (n == 1 && c >= 0x20 && c <= 0x7E)
      ok = o.Put16(kFullAscii[c - 0x20]);
    else if (n == 1 && c >= 0xA1 && c <= 0xDF)
      ok = o.Put16(kFullKana[c - 0xA1]);
    else
      ok = o.Put(p, n);
    if (!ok) break;
    p += n;
  }
  return o.End();
}

// Each double-byte character is searched linearly: kFullAscii first, then kFullKana, then the
// aliases. The first match wins, and a character with no match is copied.
size_t SjisToHalfWidth(const char* text, char* out, size_t capacity) {
  Out o{out, capacity, 0};
  for (const char* p = text; *p;) {
    const size_t n = CharBytes(p);
    bool ok = false, done = false;
    if (n == 2) {
      const uint16_t code =
          static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
      // 0 means no match. No table yields byte 0, because every result is 0x20 or above.
      char single = 0;
      for (int i = 0; i < 95 && !single; ++i)
        if (kFullAscii[i] == code) single = static_cast<char>(0x20 + i);
      for (int i = 0; i < 63 && !single; ++i)
        if (kFullKana[i] == code) single = static_cast<char>(0xA1 + i);
      for (const WidthAlias& a : kHalfAliases)
        if (!single && a.code == code) single = static_cast<char>(a.single);
      if (single) {
        ok = o.Put(&single, 1);
        done = true;
      }
    }
    // done separates a character already handled from one still to be copied. A refused single
    // byte therefore stops the walk just like a refused copy.
    if (!done) ok = o.Put(p, n);
    if (!ok) break;
    p += n;
  }
  return o.End();
}

size_t SjisUpper932(const char* text, char* out, size_t capacity) {
  return CaseMap(text, out, capacity, kUpperRanges, true);
}

size_t SjisLower932(const char* text, char* out, size_t capacity) {
  return CaseMap(text, out, capacity, kLowerRanges, false);
}

void StrUpperSjis(char* text) {
  for (size_t i = 0; text[i];) {
    if (SjisIsLead(text[i])) {
      // A lead byte right before the terminator ends the walk. Stepping two bytes there would pass
      // the terminator.
      if (!text[i + 1]) break;
      i += 2;
      continue;
    }
    // Trail bytes are never tested because the loop jumps over them. A trail byte that falls in
    // 'a'..'z' therefore stays unchanged.
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
    ++i;
  }
}

namespace {

// ---- command 100 -------------------------------------------------------------------------------

constexpr size_t kTextCapacity = 4096;

// "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。"
constexpr const char kTextResizeNot1D[] =
    "\x94z\x97\xF1\x83T\x83"
    "C\x83Y\x82\xF0\x95\xCF\x8DX\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82"
    "\xB5\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81"
    "A\x82\xB1\x82\xCC\x95\xCF\x90\x94\x82\xCD\x82P"
    "\x8E\x9F\x8C\xB3\x94z\x97\xF1\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";
// "変更後の配列サイズが不正です。"
constexpr const char kTextResizeBad[] =
    "\x95\xCF\x8DX\x8C\xE3\x82\xCC\x94z\x97\xF1\x83T\x83"
    "C\x83Y\x82\xAA\x95s\x90\xB3\x82\xC5"
    "\x82\xB7\x81"
    "B";
// "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。"
constexpr const char kTextInsertNot1D[] =
    "\x94z\x97\xF1\x91}\x93\xFC\x8F\x88\x97\x9D\x82\xF0\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5"
    "\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81"
    "A\x82\xB1\x82\xCC\x95\xCF\x90\x94\x82\xCD\x82P\x8E"
    "\x9F\x8C\xB3\x94z\x97\xF1\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";
// "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。"
constexpr const char kTextDeleteNot1D[] =
    "\x94z\x97\xF1\x8D\xED\x8F\x9C\x8F\x88\x97\x9D\x82\xF0\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82"
    "\xB5\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81"
    "A\x82\xB1\x82\xCC\x95\xCF\x90\x94\x82\xCD\x82P"
    "\x8E\x9F\x8C\xB3\x94z\x97\xF1\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";

// For a keyword that was not given, the defaults stay: variable -1 and given false.
struct Element {
  int64_t variable = -1, element = 0;
  bool given = false;
};

Element RefOf(int32_t keyword) {
  Element e;
  const uint32_t s = CmdArgSlotOf(keyword);
  if (s) {
    e.variable = CmdArgSlots[s].refVariable;
    e.element = CmdArgSlots[s].refElement;
    e.given = true;
  }
  return e;
}

// Answers 0 for a variable that cannot be found, such as the -1 of an absent keyword.
uint8_t TypeOf(const Element& e) {
  const VarRecord* v = VarRecordFind(e.variable);
  return v ? v->type : 0;
}

// Reports code and returns -1, so callers can return the result directly.
int32_t Fail(uint32_t code) {
  ReportScriptError(code, 1);
  return -1;
}

// Shows text in a message box with an empty title and returns -1.
int32_t Box(const char* text) {
  ErrorBox("", "%s", text);
  return -1;
}

bool OneDimensional(const Element& e) {
  const VarRecord* v = VarRecordFind(e.variable);
  return v && v->dimensionCount == 1;
}

// Number/text conversion from a into b.
int32_t Convert(const Element& a, const Element& b) {
  const uint8_t ta = TypeOf(a), tb = TypeOf(b);
  const bool numA = ta == kTypeInt || ta == kTypeFloat, numB = tb == kTypeInt || tb == kTypeFloat;
  // Number to number, text to text and any missing side are refused. After this check exactly one
  // side is text and the other a number.
  if ((numA && numB) || ta == tb || ta == 0 || tb == 0) return Fail(kErrVarConvertTypes);
  if (ta == kTypeInt || ta == kTypeFloat) {
    // An integer prints in decimal. A float prints with six decimals, so 1.5 becomes "1.500000".
    char text[512];
    if (ta == kTypeInt)
      std::snprintf(text, sizeof text, "%lld",
                    static_cast<long long>(VarIntAt(a.variable, a.element)));
    else
      std::snprintf(text, sizeof text, "%f", VarGetDouble(a.variable, a.element));
    VarSetString(b.variable, b.element, text);
    return 0;
  }
  const std::string text = VarStringAt(a.variable, a.element);
  const char* s = text.c_str();
  // Only a lower-case "0x" selects hex. "0X1F" takes the decimal path and is refused at the 'X'.
  if (s[0] == '0' && s[1] == 'x') {
    uint64_t value = 0;
    int digits = 0;
    for (const char* p = s + 2; *p; ++p, ++digits) {
      const char c = *p;
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        break;
      // Digits are read up to the first non-hex character, and the rest of the text is ignored:
      // "0x1Fzz" gives 31. More than 16 digits, or none, ends with -1 and stores nothing. Sixteen
      // F digits give -1 after the cast.
      if (digits < 16) value = value << 4 | static_cast<uint64_t>(d);
    }
    if (digits < 1 || digits > 16) return -1;
    VarSetNumber(b.variable, b.element, static_cast<int64_t>(value));
    return 0;
  }
  // Digits, '.' and '-' are accepted in any position; any other character, as in "12a", gives
  // kErrVarTextNotNumber. A '.' anywhere selects strtod. An empty text passes and stores 0.
  bool point = false;
  size_t i = 0;
  for (; s[i]; ++i) {
    const char c = s[i];
    if (c == '.')
      point = true;
    else if (!(c >= '0' && c <= '9') && c != '-')
      break;
  }
  if (s[i]) return Fail(kErrVarTextNotNumber);
  if (point)
    VarSetFloat(b.variable, b.element, std::strtod(s, nullptr));
  else
    // strtoll saturates a value beyond int64 at its ends.
    VarSetNumber(b.variable, b.element, static_cast<int64_t>(std::strtoll(s, nullptr, 10)));
  return 0;
}

// Steps over `count` characters from p; false when the terminator is reached on the way (or
// is where the steps end, for a start).
bool Skip(const char*& p, int64_t count, bool endIsFault) {
  for (int64_t i = 0; i < count; ++i) {
    if (!*p) return false;
    p += CharBytes(p);
  }
  // For a start, landing on the terminator after at least one step fails. Example: "abc" with
  // start 3 fails, while start 0 succeeds even on an empty text. A count of 0 or less takes no
  // steps.
  return !(endIsFault && count > 0 && !*p);
}

// Substring (remove false) or removal (remove true) of A's text into B, or A without B.
int32_t Cut(const Element& a, const Element& b, bool remove) {
  // A must be a text variable, and so must B when it is given.
  if (TypeOf(a) != kTypeText || (b.given && TypeOf(b) != kTypeText)) return Fail(kErrVarNotText);
  const std::string text = VarStringAt(a.variable, a.element);
  const char* start = text.c_str();
  // Example: "abcdef" with start 2 and count 3 puts start at 'c' and end at 'f'. The substring is
  // "cde" and the removal leaves "abf".
  if (!Skip(start, CmdArgInt(4, 0), true))
    return Fail(remove ? kErrStrRemoveStart : kErrStrSubStart);
  const char* end = start;
  // A count that runs past the end fails. "abc" with start 1 and count 3 fails; count 2 reaches
  // the terminator exactly and succeeds.
  if (!Skip(end, CmdArgInt(5, 0), false))
    return Fail(remove ? kErrStrRemoveCount : kErrStrSubCount);
  const Element& to = b.given ? b : a;
  if (!remove) {
    VarSetStringN(to.variable, to.element, start, static_cast<size_t>(end - start));
  } else {
    // start and end point into the local copy text, not into A's storage. Storing into A itself
    // cannot move them.
    std::string rest(text.c_str(), static_cast<size_t>(start - text.c_str()));
    rest.append(end);
    VarSetStringN(to.variable, to.element, rest.data(), rest.size());
  }
  return 0;
}

// Stores a conversion of A's text into B.
int32_t Transform(const Element& a, const Element& b, size_t (*fn)(const char*, char*, size_t)) {
  // Without B nothing is stored and the result is 0; A is never written.
  if (!b.given) return 0;
  if (TypeOf(a) != kTypeText || TypeOf(b) != kTypeText) return Fail(kErrVarNotText);
  const std::string text = VarStringAt(a.variable, a.element);
  // The conversion is cut to 4095 bytes at a character boundary.
  char out[kTextCapacity];
  const size_t n = fn(text.c_str(), out, sizeof out);
  VarSetStringN(b.variable, b.element, out, n);
  return 0;
}

// This is the ASCII-only case change, with the same signature as the width functions so that
// Transform can take either.
size_t AsciiUpper(const char* text, char* out, size_t capacity) {
  SjisCopy(out, capacity, text);
  StrUpperSjis(out);
  return std::strlen(out);
}
size_t AsciiLower(const char* text, char* out, size_t capacity) {
  SjisCopy(out, capacity, text);
  StrLowerSjis(out);
  return std::strlen(out);
}

}  // namespace

// Conversion (6), substring (3) and removal (2) each end the command. The width and case keywords
// run in the order 11, 12, 7, 8, 9, 10, and each one reads A afresh. With 11 and 7 both given, B
// ends as the upper case of A, not of its full-width form. Resize, insert, delete and the
// definition reset can all run in one call.
int32_t VarStringCommand() {
  if (CmdDecodeArgs(kCmdVarString) != 0) return -1;
  const Element a = RefOf(0), b = RefOf(1);
  // Without B, Convert receives an empty Element whose type is 0, which gives kErrVarConvertTypes.
  if (CmdArgGiven(6)) return Convert(a, b.given ? b : Element{});
  if (CmdArgGiven(3)) return Cut(a, b, false);
  if (CmdArgGiven(2)) return Cut(a, b, true);
  if (CmdArgGiven(11) && Transform(a, b, SjisToFullWidth) != 0) return -1;
  if (CmdArgGiven(12) && Transform(a, b, SjisToHalfWidth) != 0) return -1;
  if (CmdArgGiven(7) && Transform(a, b, AsciiUpper) != 0) return -1;
  if (CmdArgGiven(8) && Transform(a, b, SjisUpper932) != 0) return -1;
  if (CmdArgGiven(9) && Transform(a, b, AsciiLower) != 0) return -1;
  if (CmdArgGiven(10) && Transform(a, b, SjisLower932) != 0) return -1;
  if (const uint32_t s = CmdArgSlotOf(13)) {
    if (!OneDimensional(a)) return Box(kTextResizeNot1D);
    const int64_t current = VarRecordFind(a.variable)->dimensions[0];
    const uint32_t op = CmdArgSlots[s].op;
    // The slot's operator is applied to the current first dimension and the slot's value. An
    // operator code above 4 is read as 0.
    const int64_t size =
        VarOpInt(static_cast<uint8_t>(op <= 4 ? op : 0), current, CmdArgSlots[s].value);
    if (size <= 0) return Box(kTextResizeBad);
    // A size equal to the current one skips the resize.
    if (size != current && VarResize1D(a.variable, size) != 0) return -1;
  }
  if (CmdArgGiven(14)) {
    if (!OneDimensional(a)) return Box(kTextInsertNot1D);
    VarInsert1D(a.variable, CmdArgInt(14, 0));
  }
  if (CmdArgGiven(15)) {
    if (!OneDimensional(a)) return Box(kTextDeleteNot1D);
    VarDelete1D(a.variable, CmdArgInt(15, 0));
  }
  if (CmdArgGiven(16)) {
    // Keywords 17..28 form three groups of four, by variable type. Keyword 17 + type * 4 + c sets
    // bit c of masks[type]. Example: keyword 22 sets bit 1 (value 2) of masks[1].
    uint8_t masks[3] = {};
    for (int type = 0; type < 3; ++type)
      for (int c = 0; c < 4; ++c)
        if (CmdArgGiven(17 + type * 4 + c))
          masks[type] = static_cast<uint8_t>(masks[type] | 1 << c);
    if (VarDefsReset(1, masks[0], masks[1], masks[2]) != 0) return -1;
  }
  return 0;
}

// ---- command 101 -------------------------------------------------------------------------------

int32_t VarInfoCommand() {
  // An absent or unknown X stores nothing and gives 0. Otherwise the first given query in the
  // order 2, 3, 4, 5..12, 14, 13 is answered.
  if (CmdDecodeArgs(kCmdVarInfo) != 0) return -1;
  const Element x = RefOf(0), r = RefOf(1);
  const VarRecord* v = VarRecordFind(x.variable);
  if (!v) return 0;
  int64_t answer = 0;
  if (CmdArgGiven(2)) {
    answer = v->type;
  } else if (CmdArgGiven(3)) {
    if (v->type != kTypeText) return Fail(kErrVarNotText);
    const char* text = VarStringAt(x.variable, x.element);
    if (!text[0]) {
      const CommandDef& def = CommandTable.commands[kCmdVarInfo];
      // The keyword's name is read only when the table has that keyword; otherwise an empty name
      // is reported.
      const char* keyword = def.keywordCount > 3 && def.keywords ? def.keywords[3].name : "";
      ReportScriptErrorF(kErrStrFirstCharEmpty, 1, def.name ? def.name : "",
                         keyword ? keyword : "");
      return -1;
    }
    // The answer is the byte length of the first character, 1 or 2.
    answer = static_cast<int64_t>(CharBytes(text));
  } else if (CmdArgGiven(4)) {
    answer = v->dimensionCount;
  } else {
    int dim = 0;
    for (int k = 5; k <= 12 && !dim; ++k)
      if (CmdArgGiven(k)) dim = k - 4;
    if (dim) {
      // Keyword k asks for dimension k - 4, so keyword 5 gives the first dimension. A dimension
      // beyond the variable's count answers 0.
      answer = dim <= v->dimensionCount ? v->dimensions[dim - 1] : 0;
    } else if (CmdArgGiven(14)) {
      // The search end is the first dimension limited by the element count. A variable without
      // dimensions searches one element.
      const int64_t count = v->dimensionCount >= 1 ? v->dimensions[0] : 1;
      const int64_t last = count < v->elementCount ? count : v->elementCount;
      // -1 stays as the answer when nothing matches.
      answer = -1;
      const int64_t from = CmdArgInt(18, 0);
      const double wanted = CmdSlotDouble(CmdArgSlotOf(16), -1);
      const int64_t wantedInt = CmdArgInt(15, 0);
      const char* wantedText = CmdArgText(17);
      // A negative start begins at 0. An integer variable matches only when keyword 15 is given, a
      // float variable only with keyword 16, and a text variable only with a text in keyword 17.
      // Example: {3, 7, 7} with 7 wanted answers 1 from start 0 and 2 from start 2.
      for (int64_t i = from < 0 ? 0 : from; i < last && answer < 0; ++i) {
        if (v->type == kTypeInt && CmdArgGiven(15) && VarIntAt(x.variable, i) == wantedInt)
          answer = i;
        else if (v->type == kTypeFloat && CmdArgGiven(16) && VarGetDouble(x.variable, i) == wanted)
          answer = i;
        else if (v->type == kTypeText && wantedText &&
                 std::strcmp(VarStringAt(x.variable, i), wantedText) == 0)
          answer = i;
      }
    } else if (CmdArgGiven(13)) {
      // Counts characters, not bytes, with a lone lead byte at the end counting as one. Example:
      // "a" followed by one double-byte character answers 2.
      if (v->type != kTypeText) return Fail(kErrVarNotText);
      for (const char* p = VarStringAt(x.variable, x.element); *p; p += CharBytes(p)) ++answer;
    } else {
      return 0;
    }
  }
  // Without keyword 1 the answer is computed but not stored.
  if (r.given) VarSetNumber(r.variable, r.element, answer);
  return 0;
}
