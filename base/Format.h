// Typed, bounded printf-style formatting.
//
// Message texts come from data files (the error table, configuration captions), so a text's
// conversions cannot be trusted to match the arguments a caller supplies. Each conversion is
// bound to the next argument by position and printed according to the argument's own type:
// an integer under %s prints as a number, a text under %d prints the text, a missing argument
// prints nothing. Output is always cut to the buffer and never splits a Shift-JIS character.
//
// Supported: %d %i %u %x %X %o %c %s %f %F %e %E %g %G %p %%, flags "-+ #0", width and
// precision (digits or '*', taking an integer argument), length modifiers h hh l ll z j t L q I64
// (read and ignored: the argument's own type decides).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

struct FormatArg {
  enum Kind : uint8_t { Int, Uint, Double, Text } kind;
  union {
    int64_t i;
    uint64_t u;
    double d;
    const char* s;
  };
  FormatArg(const char* v) : kind(Text), s(v) {}
  FormatArg(char* v) : kind(Text), s(v) {}
  FormatArg(const std::string& v) : kind(Text), s(v.c_str()) {}
  FormatArg(double v) : kind(Double), d(v) {}
  FormatArg(float v) : kind(Double), d(v) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind(Int), i(v) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
  FormatArg(T v) : kind(Uint), u(v) {}
};

// Formats into out (capacity cap, cap >= 1), always NUL-terminated. Returns the length written.
size_t FormatTextV(char* out, size_t cap, const char* fmt, const FormatArg* args, size_t argCount);
std::string FormatStringV(const char* fmt, const FormatArg* args, size_t argCount);

template <class... A>
size_t FormatText(char* out, size_t cap, const char* fmt, const A&... a) {
  const FormatArg args[sizeof...(A) + 1] = {FormatArg(a)..., FormatArg(int64_t{0})};
  return FormatTextV(out, cap, fmt, args, sizeof...(A));
}

template <class... A>
std::string FormatString(const char* fmt, const A&... a) {
  const FormatArg args[sizeof...(A) + 1] = {FormatArg(a)..., FormatArg(int64_t{0})};
  return FormatStringV(fmt, args, sizeof...(A));
}
