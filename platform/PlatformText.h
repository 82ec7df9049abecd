// Conversion between the engine's Shift-JIS texts (code page 932) and UTF-8, for the platform
// edge only: window titles, message boxes, font rendering and names of files on disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts and the paths the engine builds go through these, and must survive the round trip: a
// system folder named "René" or "café game" has no Shift-JIS spelling, yet the engine keeps it,
// joins names to it and hands it back to the system. So both directions work part by part (the
// parts between '/' and '\' separators; the Shift-JIS side is split outside double-byte
// characters):
//   to the engine   a part that has a Shift-JIS spelling gets it; a part that has none keeps its
//                   UTF-8 bytes as they are (the raw-bytes fallback of file names);
//   to the system   a part that is such raw UTF-8 (valid UTF-8 with bytes above 0x7F whose text
//                   has no Shift-JIS spelling) is given back as it is; any other part is
//                   converted, and bytes that do not convert become '?' so that a message always
//                   reaches the person.
// One spelling can be read both ways only when Shift-JIS bytes happen to form valid UTF-8 of a
// text without a Shift-JIS spelling (some runs of half-width katakana); such a part is read as
// UTF-8.
std::string PlatformCp932ToUtf8(std::string_view sjis);
std::string PlatformUtf8ToCp932(std::string_view utf8);
// Whether a part of an engine text is UTF-8 kept raw (see above).
bool PlatformTextIsRawUtf8(std::string_view part);
// Where the part of an engine text that begins at start ends: at the first '/' or '\' outside
// double-byte characters (a byte of raw UTF-8 never pairs with the separator after it), or at the
// end of the text.
size_t PlatformTextPartEnd(std::string_view s, size_t start);

// Strict forms: false when any byte does not convert (out is then unspecified).
bool PlatformCp932ToUtf8Strict(std::string_view sjis, std::string& out);
bool PlatformUtf8ToCp932Strict(std::string_view utf8, std::string& out);
