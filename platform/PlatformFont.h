// The installed font faces (through fontconfig, loaded at run time on the first listing) and the
// CP932 to Unicode table (through iconv), for the engine's glyph renderer.
//
// A face is listed once per script it serves, as the engine's font list expects: a family that
// covers Japanese gives an entry with script flag 0, one that covers Latin text an entry with
// script flag 1 (a Japanese family gives both, Japanese first). Families are listed in the order
// of their names, so the list is the same on every run. Names are the family's English name (the
// name games and the aliases use), converted to Shift-JIS. The pitch flag comes from the
// family's spacing: 0 for monospaced and dual-width faces (the half-width Latin of a Japanese
// fixed-pitch face), 1 for proportional ones.
//
// Standalone functions: no service table, no state outside this file but the configuration hook,
// the count of configurations loaded and the conversion table (built once, read-only afterwards).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlatformFontFace {
  std::string name;    // family name, Shift-JIS
  uint8_t scriptFlag;  // 0 Japanese, 1 any other script
  uint8_t pitchFlag;   // 0 fixed pitch, 1 variable pitch
  std::string file;    // the regular face's file and index in it
  int32_t index;
  std::string boldFile;  // the family's bold face; empty: the regular face is emboldened
  int32_t boldIndex;
};

// Lists the installed faces into out (cleared first). Returns the count; 0 when fontconfig finds
// no face or cannot be set up (out stays empty).
int32_t PlatformFontListRead(std::vector<PlatformFontFace>* out);

// Test hook: the fontconfig configuration file the next PlatformFontListRead loads instead of the
// system's (null: the system's configuration again). A file that lists no font folder gives an
// empty list.
void PlatformFontConfigFileSet(const char* path);

// How many times this process has loaded a fontconfig configuration (listing the faces or
// matching a pattern): 0 while nothing has needed a font.
int32_t PlatformFontConfigLoads();

// The face fontconfig picks for a pattern such as "sans-serif:lang=ja" (the system's
// configuration, or the one FONTCONFIG_FILE names): its file and index. False when none.
bool PlatformFontMatch(const char* pattern, std::string* file, int32_t* index);

// The Unicode code point of a CP932 character: a one-byte code (0x00..0xFF) or a two-byte code
// as lead x 256 + trail. 0 for a code without a character (and for 0 itself). The table is built
// with iconv "CP932" on first use.
uint32_t PlatformCp932ToCodepoint(uint32_t code);
