/*
 * Shift-JIS byte-string walkers. Every one advances over a lead byte and its trail as one unit, so
 * trail bytes are never folded, swapped or counted as separators. A lead byte just before the end
 * is treated as the end of the text. SjisCutLength is the boundary finder that the copy routine
 * and the formatter rely on.
 */
#include "base/Sjis.h"

#include <cstring>

size_t SjisCutLength(const char* text, size_t maxBytes) {
  size_t i = 0;
  while (text[i]) {
    size_t step = 1;
    if (SjisIsLead(text[i])) {
      if (!text[i + 1]) break;  // a lone lead byte at the end is not a character
      step = 2;
    }
    // Stops before a character that would cross the limit. With maxBytes 2 and a text of "a"
    // followed by a double-byte character, the result is 1.
    if (i + step > maxBytes) break;
    i += step;
  }
  return i;
}

size_t SjisCopy(char* dst, size_t cap, const char* src) {
  if (!dst || cap == 0) return 0;
  if (!src) {
    dst[0] = 0;
    return 0;
  }
  // cap - 1 leaves room for the NUL. The copy uses memmove, so dst and src may overlap.
  size_t n = SjisCutLength(src, cap - 1);
  std::memmove(dst, src, n);
  dst[n] = 0;
  return n;
}

void StrLowerSjis(char* text) {
  for (size_t i = 0; text[i];) {
    if (SjisIsLead(text[i])) {
      if (!text[i + 1]) break;
      i += 2;
      continue;
    }
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
    ++i;
  }
}

namespace {
void SwapSeparator(char* text, char from, char to) {
  for (size_t i = 0; text[i];) {
    if (SjisIsLead(text[i])) {
      if (!text[i + 1]) break;
      i += 2;
      continue;
    }
    if (text[i] == from) text[i] = to;
    ++i;
  }
}
}  // namespace

void SjisSlashToBackslash(char* text) { SwapSeparator(text, '/', '\\'); }
void SjisBackslashToSlash(char* text) { SwapSeparator(text, '\\', '/'); }

static inline char SjisFoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SjisEqualsNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength;) {
    // A lead byte in the last position has no trail within the length, so it is compared as a
    // single folded byte.
    if (SjisIsLead(a[i]) && i + 1 < aLength) {
      // Both bytes of a double-byte character compare exactly.
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      i += 2;
      continue;
    }
    if (SjisFoldAscii(a[i]) != SjisFoldAscii(b[i])) return false;
    ++i;
  }
  return true;
}

bool SjisEqualsNoCase(const char* a, const char* b) {
  return SjisEqualsNoCase(a, std::strlen(a), b, std::strlen(b));
}

bool StrEndsWith(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  if (n < m) return false;
  for (size_t i = 0; i < m; ++i)
    if (SjisFoldAscii(text[n - m + i]) != SjisFoldAscii(suffix[i])) return false;
  return true;
}

void SjisTrailingSeparatorsTrim(std::string* text, bool slash) {
  // Scans the whole text forwards, because a '\' byte can only be judged as a separator by knowing
  // whether a lead byte comes before it.
  size_t keep = 0;  // the end of the last character that is not a separator
  for (size_t i = 0; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (SjisIsLead(c) && i + 1 < text->size()) {
      // Moves i onto the trail byte and keeps both bytes, even when the trail byte is 0x5C.
      keep = ++i + 1;
      continue;
    }
    if (c != '\\' && !(slash && c == '/')) keep = i + 1;
  }
  // A text of separators only, such as "\\\\", leaves keep at 0 and is cut to its first byte. An
  // empty text stays empty.
  if (keep == 0 && !text->empty()) keep = 1;
  text->resize(keep);
}

void SjisFolderSeparatorEnsure(std::string* text) {
  bool separatorLast = false;
  for (size_t i = 0; i < text->size(); ++i) {
    separatorLast = (*text)[i] == '\\';
    // Skipping the trail byte leaves separatorLast as it was set for the lead byte, which is never
    // '\'. So a text ending in a double-byte character always gets a '\' appended.
    if (SjisIsLead((*text)[i]) && i + 1 < text->size()) ++i;
  }
  if (!separatorLast) *text += '\\';
}
