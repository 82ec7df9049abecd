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

std::string PlatformCp932ToUtf8(std::string_view sjis) {
  std::string out;
  Convert(gToUtf8, "UTF-8", "CP932", sjis, out, false);
  return out;
}

std::string PlatformUtf8ToCp932(std::string_view utf8) {
  std::string out;
  Convert(gFromUtf8, "CP932", "UTF-8", utf8, out, false);
  return out;
}

bool PlatformCp932ToUtf8Strict(std::string_view sjis, std::string& out) {
  return Convert(gToUtf8, "UTF-8", "CP932", sjis, out, true);
}

bool PlatformUtf8ToCp932Strict(std::string_view utf8, std::string& out) {
  return Convert(gFromUtf8, "CP932", "UTF-8", utf8, out, true);
}
