// CP932 <-> UTF-8 through iconv. "CP932" (not "SHIFT_JIS") keeps 0x5C as the backslash and knows
// the NEC and IBM extension rows that Windows texts use.
#include "platform/PlatformText.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace {

// One converter per direction, created on first use. iconv descriptors are not thread-safe, so
// each conversion holds the direction's mutex.
struct Converter {
  std::once_flag once;
  std::mutex mutex;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

Converter gToUtf8, gFromUtf8;

bool Convert(Converter& c, const char* to, const char* from, std::string_view in, std::string& out,
             bool strict) {
  std::call_once(c.once, [&] { c.cd = iconv_open(to, from); });
  out.clear();
  if (c.cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter on this system: pass ASCII through, replace the rest.
    bool ok = true;
    for (char ch : in) {
      if (static_cast<unsigned char>(ch) < 0x80) {
        out.push_back(ch);
      } else {
        out.push_back('?');
        ok = false;
      }
    }
    return ok;
  }
  std::lock_guard<std::mutex> lock(c.mutex);
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  bool ok = true;
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[1024];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(c.cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, sizeof buf - dstLeft);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      ok = false;
      if (strict) return false;
      // Skip the offending byte (or the truncated tail) and mark it.
      out.push_back('?');
      ++src;
      --srcLeft;
      iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  iconv(c.cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, sizeof buf - dstLeft);
  return ok;
}

}  // namespace

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Valid UTF-8 with at least one byte above 0x7F (no overlong forms, no surrogates).
bool IsNonAsciiUtf8(std::string_view s) {
  bool wide = false;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    wide = true;
    size_t n = c >= 0xC2 && c <= 0xDF   ? 1
               : c >= 0xE0 && c <= 0xEF ? 2
               : c >= 0xF0 && c <= 0xF4 ? 3
                                        : 0;
    if (n == 0 || i + n >= s.size()) return false;
    const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 > 0x8F))
      return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return wide;
}

}  // namespace

bool PlatformTextIsRawUtf8(std::string_view part) {
  if (!IsNonAsciiUtf8(part)) return false;
  std::string sjis;
  return !Convert(gFromUtf8, "CP932", "UTF-8", part, sjis, true);
}

size_t PlatformTextPartEnd(std::string_view s, size_t start) {
  size_t i = start;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (IsSeparator(s[i])) return i;
    if (IsLeadByte(c) && i + 1 < s.size()) {
      // A UTF-8 continuation byte in the lead-byte range that ends a raw UTF-8 part does not
      // take the separator after it as its trail byte.
      if (IsSeparator(s[i + 1]) && PlatformTextIsRawUtf8(s.substr(start, i + 1 - start)))
        return i + 1;
      i += 2;
      continue;
    }
    ++i;
  }
  return s.size();
}

std::string PlatformCp932ToUtf8(std::string_view sjis) {
  std::string out, converted;
  size_t start = 0;
  for (;;) {
    const size_t end = PlatformTextPartEnd(sjis, start);
    const std::string_view part = sjis.substr(start, end - start);
    if (PlatformTextIsRawUtf8(part)) {
      out.append(part);
    } else {
      Convert(gToUtf8, "UTF-8", "CP932", part, converted, false);
      out += converted;
    }
    if (end >= sjis.size()) break;
    out.push_back(sjis[end]);
    start = end + 1;
  }
  return out;
}

std::string PlatformUtf8ToCp932(std::string_view utf8) {
  std::string out, converted;
  size_t start = 0;
  auto flush = [&](size_t end) {
    const std::string_view part = utf8.substr(start, end - start);
    if (Convert(gFromUtf8, "CP932", "UTF-8", part, converted, true)) {
      out += converted;
    } else if (IsNonAsciiUtf8(part)) {
      out.append(part);  // no Shift-JIS spelling: the UTF-8 bytes as they are
    } else {
      Convert(gFromUtf8, "CP932", "UTF-8", part, converted, false);
      out += converted;
    }
  };
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (!IsSeparator(utf8[i])) continue;
    flush(i);
    out.push_back(utf8[i]);
    start = i + 1;
  }
  flush(utf8.size());
  return out;
}

bool PlatformCp932ToUtf8Strict(std::string_view sjis, std::string& out) {
  return Convert(gToUtf8, "UTF-8", "CP932", sjis, out, true);
}

bool PlatformUtf8ToCp932Strict(std::string_view utf8, std::string& out) {
  return Convert(gFromUtf8, "CP932", "UTF-8", utf8, out, true);
}
