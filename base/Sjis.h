// Shift-JIS (code page 932) byte-string helpers.
//
// Engine texts are Shift-JIS bytes. A lead byte (0x81-0x9F, 0xE0-0xFC) and the byte after it form
// one character; the trail byte may be any value from 0x40, including '\' (0x5C) and the ASCII
// letters, so every walker steps over pairs as units and stops at a NUL that follows a lead byte.
// Case folding is ASCII-only and never touches trail bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline bool SjisIsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
inline bool SjisIsLead(char c) { return SjisIsLead(static_cast<uint8_t>(c)); }

// Largest length <= maxBytes that ends on a character boundary of the NUL-terminated text
// (never more than the text's own length).
size_t SjisCutLength(const char* text, size_t maxBytes);

// Copies src into dst (capacity cap >= 1), cut on a character boundary, NUL-terminated.
// Returns the number of bytes copied (without the NUL).
size_t SjisCopy(char* dst, size_t cap, const char* src);

// Lowers ASCII capitals in place, stepping over double-byte characters.
void StrLowerSjis(char* text);

// Turns every '/' into '\' (or back) outside double-byte characters, in place.
void SjisSlashToBackslash(char* text);
void SjisBackslashToSlash(char* text);
// Appends '\' unless the text already ends in a single-byte '\' (a final 0x5C may be the trail
// byte of a double-byte character, as in "表").
void SjisFolderSeparatorEnsure(std::string* text);

// Removes the trailing single-byte separators ('\', and '/' when `slash`) of a name; a text
// of separators only keeps its first byte. A final 0x5C that is the trail byte of a double-byte
// character (as in "ソ") is part of the name and stays.
void SjisTrailingSeparatorsTrim(std::string* text, bool slash);

// Equality of two names with ASCII letters folded, comparing double-byte characters byte for byte
// (their trail bytes are never folded). Lengths are explicit; embedded NULs compare as bytes.
bool SjisEqualsNoCase(const char* a, size_t aLength, const char* b, size_t bLength);
bool SjisEqualsNoCase(const char* a, const char* b);

// True when text is at least as long as suffix and ends with it, ASCII letters folded.
bool StrEndsWith(const char* text, const char* suffix);
