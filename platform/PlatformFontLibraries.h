// fontconfig and FreeType, loaded at run time on first use (the headers give the types only): a
// program that never lists or draws a face never maps either library. Internal to the font list
// (PlatformFont.cpp) and the glyph renderer (PlatformGlyph.cpp), which call the entries below by
// their library names inside namespace vtfont.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#define VT_FONTCONFIG_ENTRIES(X) \
  X(FcConfigBuildFonts)          \
  X(FcConfigCreate)              \
  X(FcConfigDestroy)             \
  X(FcConfigParseAndLoad)        \
  X(FcConfigSubstitute)          \
  X(FcDefaultSubstitute)         \
  X(FcFontList)                  \
  X(FcFontMatch)                 \
  X(FcFontSetDestroy)            \
  X(FcInitLoadConfigAndFonts)    \
  X(FcLangSetHasLang)            \
  X(FcNameParse)                 \
  X(FcObjectSetBuild)            \
  X(FcObjectSetDestroy)          \
  X(FcPatternAddBool)            \
  X(FcPatternBuild)              \
  X(FcPatternDestroy)            \
  X(FcPatternGetInteger)         \
  X(FcPatternGetLangSet)         \
  X(FcPatternGetString)

#define VT_FREETYPE_ENTRIES(X) \
  X(FT_Done_Face)              \
  X(FT_Get_Char_Index)         \
  X(FT_Get_Sfnt_Table)         \
  X(FT_GlyphSlot_Embolden)     \
  X(FT_Init_FreeType)          \
  X(FT_Load_Glyph)             \
  X(FT_New_Face)               \
  X(FT_Render_Glyph)           \
  X(FT_Set_Pixel_Sizes)

namespace vtfont {

#define VT_FONT_ENTRY_DECLARE(name) extern decltype(&::name) name;
VT_FONTCONFIG_ENTRIES(VT_FONT_ENTRY_DECLARE)
VT_FREETYPE_ENTRIES(VT_FONT_ENTRY_DECLARE)
#undef VT_FONT_ENTRY_DECLARE

// Loads libfontconfig.so.1 (with FontConfig) or libfreetype.so.6 (with FreeType) once per
// process and takes its entries. False when the library does not load or lacks an entry: the
// font list is then empty, and no face opens.
bool FontconfigLoad();
bool FreetypeLoad();

}  // namespace vtfont
