// Conversion between the engine's Shift-JIS texts (code page 932) and UTF-8, for the platform
// edge only: window titles, message boxes, font rendering and names of files on disk.
#pragma once

#include <string>
#include <string_view>

// Bytes that do not convert are replaced by '?' so that a message always reaches the person.
std::string PlatformCp932ToUtf8(std::string_view sjis);
std::string PlatformUtf8ToCp932(std::string_view utf8);

// Strict forms: false when any byte does not convert (out is then unspecified).
bool PlatformCp932ToUtf8Strict(std::string_view sjis, std::string& out);
bool PlatformUtf8ToCp932Strict(std::string_view utf8, std::string& out);
