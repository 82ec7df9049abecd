// Typed, bounded printf-style formatting: see Format.h for the rules.
#include "base/Format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/Sjis.h"

namespace {

// One parsed conversion. At most 7 flags are kept. A width or precision of -1 means it was not
// given.
struct Spec {
  char flags[8];
  int flagCount = 0;
  int width = -1;
  int precision = -1;
  char conv = 0;
};

// Text gives 0. A double outside the int64 range, or NaN (which fails both comparisons), gives
// INT64_MIN, so the cast below never goes out of range. For example, 1e19 gives INT64_MIN.
int64_t ArgAsInt(const FormatArg& a) {
  switch (a.kind) {
    case FormatArg::Int: return a.i;
    case FormatArg::Uint: return static_cast<int64_t>(a.u);
    case FormatArg::Double:
      if (!(a.d >= -9223372036854775808.0 && a.d < 9223372036854775808.0)) return INT64_MIN;
      return static_cast<int64_t>(a.d);
    case FormatArg::Text: return 0;
  }
  return 0;
}

double ArgAsDouble(const FormatArg& a) {
  switch (a.kind) {
    case FormatArg::Int: return static_cast<double>(a.i);
    case FormatArg::Uint: return static_cast<double>(a.u);
    case FormatArg::Double: return a.d;
    case FormatArg::Text: return 0.0;
  }
  return 0.0;
}

// Builds "%<flags><width>.<precision><length><conv>" for the C library, with the width and
// precision given as numbers (never '*').
void BuildCSpec(char* out, const Spec& s, const char* length, char conv) {
  char* p = out;
  *p++ = '%';
  for (int i = 0; i < s.flagCount; ++i) *p++ = s.flags[i];
  // Width and precision are clamped to 4096 during parsing, so each fits in a few digits and
  // cspec's 64 bytes hold the whole spec.
  if (s.width >= 0) p += std::snprintf(p, 16, "%d", s.width);
  if (s.precision >= 0) p += std::snprintf(p, 16, ".%d", s.precision);
  while (*length) *p++ = *length++;
  *p++ = conv;
  *p = 0;
}

// Formats first into a 512-byte buffer. If the count snprintf returns does not fit (e.g. "%600d"
// gives 600), it formats again into a buffer of exactly that size. A negative count appends
// nothing.
void AppendC(std::string& out, const char* cspec, auto value) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, cspec, value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), cspec, value);
  out.append(big.data(), static_cast<size_t>(n));
}

// A text under any conversion: precision limits the bytes (cut on a character boundary),
// width pads with spaces (left or right).
void AppendText(std::string& out, const char* text, const Spec& s) {
  if (!text) text = "(null)";
  size_t len = std::strlen(text);
  if (s.precision >= 0 && static_cast<size_t>(s.precision) < len)
    len = SjisCutLength(text, static_cast<size_t>(s.precision));
  bool left = std::memchr(s.flags, '-', static_cast<size_t>(s.flagCount)) != nullptr;
  // Padding counts bytes, so a double-byte character takes two columns.
  size_t pad = (s.width > 0 && static_cast<size_t>(s.width) > len) ? s.width - len : 0;
  if (!left) out.append(pad, ' ');
  out.append(text, len);
  if (left) out.append(pad, ' ');
}

// Picks the C conversion from both the spec and the argument's kind. Text under any conversion
// goes to AppendText. Integers are always widened to 64 bits and printed with "ll".
void AppendArg(std::string& out, const Spec& s, const FormatArg& a) {
  char cspec[64];
  switch (s.conv) {
    case 'd':
    case 'i':
      if (a.kind == FormatArg::Text) return AppendText(out, a.s, s);
      if (a.kind == FormatArg::Uint) {
        BuildCSpec(cspec, s, "ll", 'u');
        // An unsigned value under %d is printed as %llu, so 2^64-1 prints as 18446744073709551615,
        // not as -1.
        return AppendC(out, cspec, static_cast<unsigned long long>(a.u));
      }
      BuildCSpec(cspec, s, "ll", 'd');
      return AppendC(out, cspec, static_cast<long long>(ArgAsInt(a)));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (a.kind == FormatArg::Text) return AppendText(out, a.s, s);
      BuildCSpec(cspec, s, "ll", s.conv);
      // A negative integer is printed as its 64-bit unsigned form: -1 under %x gives
      // ffffffffffffffff.
      return AppendC(out, cspec, static_cast<unsigned long long>(ArgAsInt(a)));
    case 'c': {
      if (a.kind == FormatArg::Text) return AppendText(out, a.s, s);
      // Keeps only the low byte. Precision is cleared so that "%.0c" cannot cut the one character
      // away.
      char one[2] = {static_cast<char>(ArgAsInt(a) & 0xFF), 0};
      Spec t = s;
      t.precision = -1;
      return AppendText(out, one, t);
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (a.kind == FormatArg::Text) return AppendText(out, a.s, s);
      BuildCSpec(cspec, s, "", s.conv);
      return AppendC(out, cspec, ArgAsDouble(a));
    case 'p':
      if (a.kind == FormatArg::Text) return AppendText(out, a.s, s);
      // The value is printed as uppercase hexadecimal, with the spec's own flags and width.
      BuildCSpec(cspec, s, "ll", 'X');
      return AppendC(out, cspec, static_cast<unsigned long long>(ArgAsInt(a)));
    case 's':
    default:
      switch (a.kind) {
        case FormatArg::Text: return AppendText(out, a.s, s);
        case FormatArg::Int: {
          Spec t = s;
          // Precision is dropped for an integer under %s, because under %lld it would mean a
          // minimum digit count rather than a cut.
          t.precision = -1;
          BuildCSpec(cspec, t, "ll", 'd');
          return AppendC(out, cspec, static_cast<long long>(a.i));
        }
        case FormatArg::Uint: {
          Spec t = s;
          t.precision = -1;
          BuildCSpec(cspec, t, "ll", 'u');
          return AppendC(out, cspec, static_cast<unsigned long long>(a.u));
        }
        case FormatArg::Double:
          // A double under %s is printed as %g.
          BuildCSpec(cspec, s, "", 'g');
          return AppendC(out, cspec, a.d);
      }
  }
}

}  // namespace

// Walks fmt once, binding every conversion and every '*' to the next argument in order. Literal
// runs are copied in one append.
std::string FormatStringV(const char* fmt, const FormatArg* args, size_t argCount) {
  std::string out;
  if (!fmt) return out;
  size_t next = 0;
  auto takeInt = [&](int& dst) {
    // A missing argument reads as 0. The value is clamped to ±4096 before narrowing to int.
    int64_t v = next < argCount ? ArgAsInt(args[next]) : 0;
    ++next;
    if (v > 4096) v = 4096;  // a width or precision beyond this is never meant
    if (v < -4096) v = -4096;
    dst = static_cast<int>(v);
  };
  const char* p = fmt;
  while (*p) {
    if (*p != '%') {
      const char* start = p;
      while (*p && *p != '%') ++p;
      out.append(start, static_cast<size_t>(p - start));
      continue;
    }
    ++p;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    Spec s;
    while (*p && std::strchr("-+ #0", *p)) {
      if (s.flagCount < 7) s.flags[s.flagCount++] = *p;
      ++p;
    }
    if (*p == '*') {
      takeInt(s.width);
      // A negative '*' width means left-justify with the absolute width, as in C: -5 becomes '-'
      // and 5.
      if (s.width < 0) {
        if (s.flagCount < 7) s.flags[s.flagCount++] = '-';
        s.width = -s.width;
      }
      ++p;
    } else {
      int w = -1;
      while (*p >= '0' && *p <= '9') {
        // w starts at -1 so that "no digits" stays "no width".
        w = (w < 0 ? 0 : w) * 10 + (*p - '0');
        if (w > 4096) w = 4096;
        ++p;
      }
      s.width = w;
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        takeInt(s.precision);
        // A negative '*' precision counts as none given.
        if (s.precision < 0) s.precision = -1;
        ++p;
      } else {
        int v = 0;
        while (*p >= '0' && *p <= '9') {
          v = v * 10 + (*p - '0');
          if (v > 4096) v = 4096;
          ++p;
        }
        // A '.' with no digits means precision 0.
        s.precision = v;
      }
    }
    // Length modifiers are read and ignored: the argument's own type decides.
    for (;;) {
      if (*p && std::strchr("hlLqjzt", *p)) {
        ++p;
      } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        p += 3;
      } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        p += 3;
      } else {
        break;
      }
    }
    // A spec cut short by the end of fmt prints nothing.
    if (!*p) break;
    s.conv = *p++;
    if (s.conv == '%') {  // "%5%" prints one '%', as the C library does
      out.push_back('%');
      continue;
    }
    if (!std::strchr("diuxXocsfFeEgGp", s.conv)) {
      // Unknown conversion: print it as it stands, consume nothing.
      out.push_back('%');
      out.push_back(s.conv);
      continue;
    }
    // next advances even past the last argument. Every later conversion then finds no argument and
    // prints nothing.
    if (next < argCount) AppendArg(out, s, args[next]);
    ++next;
  }
  return out;
}

size_t FormatTextV(char* out, size_t cap, const char* fmt, const FormatArg* args, size_t argCount) {
  // A cap of 0 writes nothing, not even the NUL.
  if (!out || cap == 0) return 0;
  std::string s = FormatStringV(fmt, args, argCount);
  size_t n = s.size();
  // Cuts to cap - 1 bytes on a character boundary. With cap 3 and an output of "a" followed by a
  // double-byte character, only "a" is kept.
  if (n > cap - 1) n = SjisCutLength(s.c_str(), cap - 1);
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return n;
}
