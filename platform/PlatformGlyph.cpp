// FreeType faces drawn in monochrome into the 1-bit glyph canvas (see PlatformGlyph.h).
#include "platform/PlatformGlyph.h"

#include <mutex>
#include <new>

#include "platform/PlatformFontLibraries.h"

struct PlatformGlyphFont {
  FT_Face face;
  int32_t baseline;  // row of the baseline in the cell
  int32_t ppem;
  bool embolden;
};

namespace {

// One library for the process, made on first use. The menus' font lives on the main thread and
// the text faces on the frame-loop thread: FreeType lets each face be drawn on its own thread, but
// the library's set-up and the creation and destruction of faces (which change the library's
// lists) are serialised here.
FT_Library gLibrary = nullptr;
std::mutex gLibraryLock;

// With gLibraryLock held.
bool LibraryReady() {
  if (gLibrary != nullptr) return true;
  return vtfont::FreetypeLoad() && vtfont::FT_Init_FreeType(&gLibrary) == 0;
}

}  // namespace

PlatformGlyphFont* PlatformGlyphFontOpen(const char* file, int32_t index, int32_t cellHeight,
                                         bool embolden) {
  if (file == nullptr || cellHeight < 1 || cellHeight > 4096) return nullptr;
  std::lock_guard<std::mutex> lock(gLibraryLock);
  if (!LibraryReady()) return nullptr;
  FT_Face face = nullptr;
  if (vtfont::FT_New_Face(gLibrary, file, index, &face) != 0) return nullptr;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    vtfont::FT_Done_Face(face);
    return nullptr;
  }
  // Ascent and descent by the Windows metrics, which define the cell a font height asks for.
  int64_t ascent = face->ascender, descent = -static_cast<int64_t>(face->descender);
  const TT_OS2* os2 = static_cast<const TT_OS2*>(vtfont::FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  }
  if (ascent + descent <= 0) {
    ascent = face->units_per_EM;
    descent = 0;
  }
  const int64_t cell = ascent + descent;
  int64_t ppem = (int64_t{cellHeight} * face->units_per_EM + cell / 2) / cell;
  if (ppem < 1) ppem = 1;
  if (vtfont::FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) {
    vtfont::FT_Done_Face(face);
    return nullptr;
  }
  PlatformGlyphFont* font = new (std::nothrow) PlatformGlyphFont;
  if (font == nullptr) {
    vtfont::FT_Done_Face(face);
    return nullptr;
  }
  font->face = face;
  font->baseline = static_cast<int32_t>((int64_t{cellHeight} * ascent + cell / 2) / cell);
  font->embolden = embolden;
  font->ppem = static_cast<int32_t>(ppem);
  return font;
}

void PlatformGlyphFontClose(PlatformGlyphFont* font) {
  if (font == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(gLibraryLock);
    vtfont::FT_Done_Face(font->face);
  }
  delete font;
}

int32_t PlatformGlyphFontPixelsPerEm(const PlatformGlyphFont* font) {
  return font != nullptr ? font->ppem : 0;
}

bool PlatformGlyphHas(PlatformGlyphFont* font, uint32_t cp) {
  return font != nullptr && vtfont::FT_Get_Char_Index(font->face, cp) != 0;
}

void PlatformGlyphDraw(PlatformGlyphFont* font, uint32_t cp, uint8_t* bits, int32_t side) {
  if (font == nullptr || bits == nullptr || side <= 0) return;
  FT_Face face = font->face;
  const FT_UInt glyph = vtfont::FT_Get_Char_Index(face, cp);
  if (vtfont::FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return;
  if (font->embolden && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    vtfont::FT_GlyphSlot_Embolden(face->glyph);
  if (vtfont::FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return;
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO || bm.buffer == nullptr) return;
  const int32_t left = face->glyph->bitmap_left;
  const int32_t top = font->baseline - face->glyph->bitmap_top;
  const int32_t stride = side / 8;
  // Rows that lie wholly inside the canvas take the bitmap a byte at a time (shifted into two
  // canvas bytes); rows that touch an edge go bit by bit with clipping.
  const bool inside = left >= 0 && int64_t{left} + bm.width <= side;
  const int32_t shift = left & 7;
  for (uint32_t r = 0; r < bm.rows; ++r) {
    const int64_t y = int64_t{top} + r;
    if (y < 0 || y >= side) continue;
    const unsigned char* src = bm.buffer + static_cast<int64_t>(r) * bm.pitch;
    uint8_t* row = bits + y * stride;
    if (inside) {
      uint8_t* dst = row + (left >> 3);
      const uint32_t bytes = (bm.width + 7) / 8;
      for (uint32_t j = 0; j < bytes; ++j) {
        uint32_t v = src[j];
        // Bits past the bitmap's width in its last byte are not pixels.
        if (j == bytes - 1 && (bm.width & 7)) v &= 0xFFu << (8 - (bm.width & 7)) & 0xFF;
        if (v == 0) continue;
        const uint32_t spread = v << (8 - shift);  // high byte: first canvas byte
        dst[j] &= static_cast<uint8_t>(~(spread >> 8));
        if (spread & 0xFF) dst[j + 1] &= static_cast<uint8_t>(~spread);
      }
      continue;
    }
    for (uint32_t c = 0; c < bm.width; ++c) {
      if (!(src[c >> 3] & (0x80 >> (c & 7)))) continue;
      const int64_t x = int64_t{left} + c;
      if (x < 0 || x >= side) continue;
      row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
  }
}

int32_t PlatformGlyphAdvance(PlatformGlyphFont* font, uint32_t cp) {
  if (font == nullptr) return 0;
  FT_Face face = font->face;
  if (vtfont::FT_Load_Glyph(face, vtfont::FT_Get_Char_Index(face, cp),
                            FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0)
    return 0;
  if (font->embolden && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    vtfont::FT_GlyphSlot_Embolden(face->glyph);
  return static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
}
