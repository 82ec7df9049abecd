// One face at one cell height, drawn through FreeType (loaded at run time when the first face
// opens) in monochrome into the engine's 1-bit glyph canvas.
//
// The size of a face follows the cell-height rule of the engine's text: a font height h is the
// height of the character cell, ascent plus descent, where ascent and descent are the face's
// Windows metrics (OS/2 win ascent and descent; the horizontal header's when a face has no OS/2
// table). So the face is set to ppem = h x units per em / (ascent + descent), and the baseline
// lies at row h x ascent / (ascent + descent) of the cell.
//
// The canvas is top-down, side x side pixels, side / 8 bytes per row, the left-most pixel in the
// high bit of a byte; a 0 bit is ink (the canvas is filled with 0xFF before a character is
// drawn). A character is drawn with its cell's top-left corner at (0, 0) and its pen at x = 0,
// clipped to the canvas.
//
// Faces may be opened, drawn and closed on any thread; one face is used by one thread at a time.
#pragma once

#include <cstdint>

struct PlatformGlyphFont;

// Opens the face at index `index` of `file` at cell height `cellHeight` (1..4096); embolden makes
// strokes heavier with FreeType's emboldening (for a family without a bold face). Null when
// FreeType refuses the file or the size.
PlatformGlyphFont* PlatformGlyphFontOpen(const char* file, int32_t index, int32_t cellHeight,
                                         bool embolden);
void PlatformGlyphFontClose(PlatformGlyphFont* font);

// The face's pixels per em at its cell height.
int32_t PlatformGlyphFontPixelsPerEm(const PlatformGlyphFont* font);
// Whether the face has a glyph of its own for code point cp (not its missing-character glyph).
bool PlatformGlyphHas(PlatformGlyphFont* font, uint32_t cp);

// Draws code point cp into the canvas (ink bits cleared, nothing else touched). A code point the
// face lacks draws the face's missing-character glyph.
void PlatformGlyphDraw(PlatformGlyphFont* font, uint32_t cp, uint8_t* bits, int32_t side);

// How far the pen moves after code point cp, in whole pixels (0 when the face cannot load it).
int32_t PlatformGlyphAdvance(PlatformGlyphFont* font, uint32_t cp);
