// Glyph rasterising, ink measurement and the smooth and plain stamps.
//
// The canvas of a slot is a square of GlyphCanvasSide[size] pixels, 1 bit each, top-down, a 0
// bit being ink. A smooth glyph is drawn at four times its size and every output pixel covers a
// 4 x 4 block of canvas bits: the number n of ink bits among the 16 gives the alpha
// min(18 n, 255), so a fully covered pixel is opaque and a single bit gives 18. A plain glyph is
// drawn at its size and copied bit for bit.
//
// The cell is `size` columns by `advance` rows. Rows are sampled with the step
// q = 100 advance / size: output row r reads canvas row 100 r / q (plain) or the four rows from
// 400 r / q (smooth), so a cell taller than it is wide stretches the glyph. Columns map 1:1
// (plain) or 4:1 (smooth, one nibble of the canvas byte c / 2).
//
// Colours run from four corners: each channel along the left and right edges as
// corner + (other - corner) r / (advance - 1), then across as left + (right - left) c / (size - 1),
// every division truncating. The gradient mode turns the placed cell by quarter turns clockwise
// (mode 1 a quarter, 2 a half, 3 three quarters), the gradient turning with it.
#include <cstdlib>
#include <cstring>

#include "base/Sjis.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/Layer.h"
#include "platform/PlatformGlyph.h"
#include "text/TextLocal.h"

uint32_t GlyphNibbleCoverage[256];
uint8_t GlyphCoverageAlpha[32];
uint32_t GlyphCanvasSide[257];
GlyphCanvas GlyphCanvases[kTextStyleSlotCount];
GlyphCanvasDrawFn GlyphCanvasDrawHook = nullptr;
bool GlyphNoFaceReported = false;

namespace {

int32_t ZeroBits(uint32_t nibble) {
  int32_t n = 0;
  for (int b = 0; b < 4; ++b) n += (nibble >> b & 1) ? 0 : 1;
  return n;
}

GlyphCanvas& CurrentCanvas() { return GlyphCanvases[TextStyleSlots.current & 7]; }

void CanvasKeyClear(GlyphCanvas* cv) {
  cv->keyValid = false;
  cv->lastLength = 0;
}

void CanvasFontClose(GlyphCanvas* cv) {
  PlatformGlyphFontClose(cv->font);
  cv->font = nullptr;
  cv->fontFace = -1;
}

PlatformGlyphFont* FaceOpen(int32_t face, int32_t height, int32_t bold) {
  const std::vector<PlatformFontFace>& faces = FontListFaces();
  if (face < 0 || static_cast<size_t>(face) >= faces.size()) return nullptr;
  const PlatformFontFace& f = faces[face];
  if (bold && !f.boldFile.empty()) {
    if (PlatformGlyphFont* font =
            PlatformGlyphFontOpen(f.boldFile.c_str(), f.boldIndex, height, false))
      return font;
  }
  return PlatformGlyphFontOpen(f.file.c_str(), f.index, height, bold != 0);
}

// Length of the character at ch: 2 for a lead byte followed by a trail byte, else 1 (a lead
// byte before the terminating NUL is drawn alone).
int32_t CharLength(const char* ch) { return SjisIsLead(ch[0]) && ch[1] != '\0' ? 2 : 1; }

// Ink measurement of a proportional face: the right-most ink column and the first ink row.
void InkMeasure(const GlyphCanvas& cv, int32_t size, int32_t advance, int32_t* width,
                int32_t* top) {
  const int32_t stride = cv.side / 8;
  int32_t right = -1, firstRow = -1;
  for (int32_t r = 0; r < cv.side; ++r) {
    const uint8_t* row = cv.bits + static_cast<size_t>(r) * stride;
    for (int32_t b = stride - 1; b >= 0; --b) {
      if (row[b] == 0xFF) continue;
      if (firstRow < 0) firstRow = r;
      // The right-most 0 bit of the byte (bit 0 is the right-most pixel).
      int32_t col = b * 8 + 7;
      for (uint8_t v = row[b]; v & 1; v >>= 1) --col;
      if (col > right) right = col;
      break;
    }
  }
  if (firstRow < 0) {
    *width = size < 4 ? size : 4;
    *top = advance < 4 ? advance : 4;
    return;
  }
  const int32_t w = right / 4 + 4, t = (cv.side - firstRow) / 4 + 4;
  *width = size < w ? size : w;
  *top = advance < t ? advance : t;
}

struct Rgb {
  int32_t r, g, b;
};
Rgb RgbOf(uint32_t c) {
  return {static_cast<int32_t>(c >> 16 & 0xFF), static_cast<int32_t>(c >> 8 & 0xFF),
          static_cast<int32_t>(c & 0xFF)};
}

// The cell's coverage, computed once from the canvas and stamped as often as an effect needs:
// per cell pixel (row-major, size x advance) the alpha of a smooth stamp, or for a plain stamp
// 255 for an ink bit and 0 for another; kCellSkip where the pixel is left as it is (a row whose
// first sampled canvas row lies beyond the canvas, a column whose canvas byte lies beyond it).
constexpr uint16_t kCellSkip = 0xFFFF;
struct CellMap {
  int32_t size = 0, advance = 0;
  uint16_t value[kGlyphSizeMax * kGlyphSizeMax];
};
CellMap gCell;

// The cell is size x advance with 2 <= size <= 256, 2 <= advance <= 256 and q >= 1 (checked by
// the caller).
void CellMapBuild(bool smooth, int32_t size, int32_t advance) {
  const GlyphCanvas& cv = CurrentCanvas();
  const int32_t q = advance * 100 / size, stride = cv.side / 8;
  gCell.size = size;
  gCell.advance = advance;
  for (int32_t r = 0; r < advance; ++r) {
    uint16_t* out = gCell.value + static_cast<size_t>(r) * size;
    const int32_t first = smooth ? 400 * r / q : 100 * r / q;
    if (first >= cv.side) {
      for (int32_t c = 0; c < size; ++c) out[c] = kCellSkip;
      continue;
    }
    if (!smooth) {
      const uint8_t* row = cv.bits + static_cast<size_t>(first) * stride;
      for (int32_t c = 0; c < size; ++c) out[c] = (row[c >> 3] & (0x80 >> (c & 7))) ? 0 : 255;
      continue;
    }
    // Rows past the canvas hold no ink.
    const uint8_t* rows[4] = {};
    for (int32_t i = 0; i < 4; ++i)
      if (first + i < cv.side) rows[i] = cv.bits + static_cast<size_t>(first + i) * stride;
    for (int32_t c = 0; c < size; ++c) {
      const int32_t b = c >> 1;
      if (b >= stride) {
        out[c] = kCellSkip;
        continue;
      }
      int32_t n = 0;
      for (int32_t i = 0; i < 4; ++i) {
        if (rows[i] == nullptr) continue;
        const uint32_t cover = GlyphNibbleCoverage[rows[i][b]];
        n += static_cast<int32_t>((c & 1) ? (cover & 0xFF) : (cover >> 8));
      }
      out[c] = GlyphCoverageAlpha[n];
    }
  }
}

// Whether a cell of this size can be stamped at all: cells below 2 pixels would divide by zero
// in the gradient, and a step q of 0 (a cell far wider than tall) in the row sampling.
bool CellDrawable(int32_t size, int32_t advance) {
  return size >= 2 && advance >= 2 && size <= kGlyphSizeMax && advance <= kGlyphSizeMax &&
         advance * 100 / size > 0;
}

// Stamps the cell map at (x, y); false when the placed cell does not lie wholly in the image.
bool CellStamp(bool smooth, uint32_t colour, uint32_t colour2, int32_t direction, int32_t mode,
               int64_t x, int64_t y, int32_t glyphFlag, LayerImage* m) {
  const int32_t size = gCell.size, advance = gCell.advance;
  // A quarter-turned cell is advance wide and size tall: the fit test takes the placed cell.
  const bool turned = mode == 1 || mode == 3;
  const int64_t placedW = turned ? advance : size, placedH = turned ? size : advance;
  const int64_t W = m->width, H = m->height;
  if (x < 0 || y < 0 || x + placedW - 1 >= W || y + placedH - 1 >= H) return false;
  m->hasAlpha = 1;

  uint8_t k[12];
  GlyphGradientCorners(direction, mode, colour, colour2, k);
  const bool uniform = std::memcmp(k, k + 3, 3) == 0 && std::memcmp(k, k + 6, 3) == 0 &&
                       std::memcmp(k, k + 9, 3) == 0;
  // Cell pixel (c, r) lands at base + c * stepC + r * stepR (pixels of the image).
  int64_t bx = x, by = y, cx = 1, cy = 0, rx = 0, ry = 1;
  switch (mode) {
    case 1:
      bx = x + advance - 1;
      cx = 0;
      cy = 1;
      rx = -1;
      ry = 0;
      break;
    case 2:
      bx = x + size - 1;
      by = y + advance - 1;
      cx = -1;
      ry = -1;
      break;
    case 3:
      by = y + size - 1;
      cx = 0;
      cy = -1;
      rx = 1;
      ry = 0;
      break;
    default: break;  // 0, and modes 4..8 unturned
  }
  const int64_t stepC = cy * W + cx, stepR = ry * W + rx;
  uint32_t* px = reinterpret_cast<uint32_t*>(m->pixels) + (by * W + bx);
  const int32_t lastRow = advance - 1, lastCol = size - 1;
  for (int32_t r = 0; r < advance; ++r) {
    const uint16_t* cell = gCell.value + static_cast<size_t>(r) * size;
    uint32_t* rowStart = px + r * stepR;
    int32_t lr = k[0], lg = k[1], lb = k[2], rr = 0, rg = 0, rb = 0;
    if (!uniform) {
      lr = k[0] + (k[6] - k[0]) * r / lastRow;
      lg = k[1] + (k[7] - k[1]) * r / lastRow;
      lb = k[2] + (k[8] - k[2]) * r / lastRow;
      rr = k[3] + (k[9] - k[3]) * r / lastRow;
      rg = k[4] + (k[10] - k[4]) * r / lastRow;
      rb = k[5] + (k[11] - k[5]) * r / lastRow;
    }
    if (uniform && glyphFlag != 1 && stepC == 1) {
      // The common cases: one colour, replaced, unturned.
      const uint32_t rgb = static_cast<uint32_t>(lr) << 16 | static_cast<uint32_t>(lg) << 8 |
                           static_cast<uint32_t>(lb);
      if (smooth) {
        for (int32_t c = 0; c < size; ++c) {
          if (cell[c] != kCellSkip) rowStart[c] = static_cast<uint32_t>(cell[c]) << 24 | rgb;
        }
      } else {
        for (int32_t c = 0; c < size; ++c) {
          if (cell[c] != kCellSkip) rowStart[c] = cell[c] == 0 ? 0xFF000000u : (0xFF000000u | rgb);
        }
      }
      continue;
    }
    for (int32_t c = 0; c < size; ++c) {
      const uint16_t v = cell[c];
      if (v == kCellSkip) continue;
      if (!smooth && v == 0 && glyphFlag == 1) continue;
      int32_t cr = lr, cg = lg, cb = lb;
      if (!uniform) {
        cr = lr + (rr - lr) * c / lastCol;
        cg = lg + (rg - lg) * c / lastCol;
        cb = lb + (rb - lb) * c / lastCol;
      }
      uint32_t& d = rowStart[c * stepC];
      const uint32_t rgb = static_cast<uint32_t>(cr) << 16 | static_cast<uint32_t>(cg) << 8 |
                           static_cast<uint32_t>(cb);
      if (!smooth) {
        // Ink as the colour, other bits as opaque black (replace) or untouched (compose).
        d = v == 0 ? 0xFF000000u : (0xFF000000u | rgb);
      } else if (glyphFlag != 1) {
        d = static_cast<uint32_t>(v) << 24 | rgb;
      } else {
        // Compose over: w = a + 1, new alpha = d + w - (d w >> 8) - 1, and each channel moves
        // toward the colour by w / (new alpha + 1).
        const int32_t w = v + 1, da = static_cast<int32_t>(d >> 24);
        const int32_t na = (da + w - ((da * w) >> 8) - 1) & 0xFF;
        auto mix = [&](int32_t dst, int32_t src) { return dst + (src - dst) * w / (na + 1); };
        const int32_t nr = mix(static_cast<int32_t>(d >> 16 & 0xFF), cr);
        const int32_t ng = mix(static_cast<int32_t>(d >> 8 & 0xFF), cg);
        const int32_t nb = mix(static_cast<int32_t>(d & 0xFF), cb);
        d = static_cast<uint32_t>(na) << 24 | static_cast<uint32_t>(nr) << 16 |
            static_cast<uint32_t>(ng) << 8 | static_cast<uint32_t>(nb);
      }
    }
  }
  return true;
}

// One stamp of the current canvas (the public stamps): 1 when drawn.
int32_t Stamp(bool smooth, uint32_t colour, uint32_t colour2, int32_t direction, int32_t mode,
              int32_t size, int32_t advance, int32_t x, int32_t y, int32_t glyphFlag,
              ObjectNode* node) {
  LayerImage* m = LayerOf(node);
  if (m == nullptr || m->pixels == nullptr || CurrentCanvas().bits == nullptr ||
      !CellDrawable(size, advance))
    return 0;
  CellMapBuild(smooth, size, advance);
  if (!CellStamp(smooth, colour, colour2, direction, mode, x, y, glyphFlag, m)) return 0;
  LayerMarkDirty(node);
  return 1;
}

}  // namespace

void LookupTablesInit() {
  for (uint32_t b = 0; b < 256; ++b)
    GlyphNibbleCoverage[b] = static_cast<uint32_t>(ZeroBits(b >> 4) * 256 + ZeroBits(b & 0xF));
  for (int32_t n = 0; n < 32; ++n)
    GlyphCoverageAlpha[n] = static_cast<uint8_t>(n * 18 < 255 ? n * 18 : 255);
  for (uint32_t n = 0; n <= 256; ++n) GlyphCanvasSide[n] = ((4 * n + 32) & ~31u) + 32;
  for (TextStyleSlot& s : TextStyleSlots.slots) TextStyleSlotDefaults(&s);
}

void GlyphCanvasesFree() {
  for (GlyphCanvas& cv : GlyphCanvases) {
    CanvasFontClose(&cv);
    std::free(cv.bits);
    cv = GlyphCanvas{};
    cv.fontFace = -1;
  }
}

int32_t GlyphCanvasPrepare(int32_t size, int32_t advance, int32_t bold, int32_t fontHeight,
                           int32_t side) {
  GlyphCanvas& cv = CurrentCanvas();
  // A canvas the test hook draws needs no face: the font list is not read for it.
  const int32_t face = GlyphCanvasDrawHook != nullptr
                           ? TextStyleSlots.slots[TextStyleSlots.current & 7].face
                           : FontGetFaceIndex();
  if (cv.keyValid && cv.keySize == size && cv.keyAdvance == advance && cv.keyHeight == fontHeight &&
      cv.keyBold == bold && cv.keyFace == face && cv.side == side)
    return 0;
  CanvasKeyClear(&cv);
  CanvasFontClose(&cv);
  if (cv.side != side || cv.bits == nullptr) {
    std::free(cv.bits);
    cv.side = 0;
    cv.bits = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(side) * side / 8));
    if (cv.bits == nullptr) {
      ReportError(kErrMemory, 1);
      return -1;
    }
    cv.side = side;
  }
  // An empty canvas until a character is drawn into it: a failed preparation leaves no ink.
  std::memset(cv.bits, 0xFF, static_cast<size_t>(side) * side / 8);
  if (GlyphCanvasDrawHook == nullptr) {
    // The slot's face; a face FreeType refuses falls back to the others in list order.
    cv.font = FaceOpen(face, fontHeight, bold);
    cv.fontFace = face;
    const int32_t faceCount = static_cast<int32_t>(FontListFaces().size());
    for (int32_t f = 0; cv.font == nullptr && f < faceCount; ++f) {
      if (f == face) continue;
      cv.font = FaceOpen(f, fontHeight, bold);
      cv.fontFace = f;
    }
    if (cv.font == nullptr) {
      // No face to draw with (none installed, or none opens): nothing is drawn. Reported once,
      // not fatal, so that a game without fonts still runs.
      if (!GlyphNoFaceReported) {
        GlyphNoFaceReported = true;
        ReportError(kErrFontCreate, 0);
      }
      cv.fontFace = -1;
      return -1;
    }
  }
  cv.keySize = size;
  cv.keyAdvance = advance;
  cv.keyHeight = fontHeight;
  cv.keyBold = bold;
  cv.keyFace = face;
  cv.keyValid = true;
  return 1;
}

namespace {

// GlyphRasterize; false when nothing could be drawn (no canvas to stamp).
bool Rasterize(const char* ch, int32_t size, int32_t advance, int32_t bold, int32_t antiAlias,
               int32_t* inkWidth, int32_t* inkTop) {
  GlyphCanvas& cv = CurrentCanvas();
  *inkWidth = 0;
  *inkTop = 0;
  cv.inkWidth = 0;
  cv.inkTop = 0;
  if (ch == nullptr || size < 1 || size > kGlyphSizeMax) return false;
  const int32_t side = static_cast<int32_t>(GlyphCanvasSide[size]);
  const int32_t height = antiAlias == 1 ? 4 * size : size;
  const int32_t prepared = GlyphCanvasPrepare(size, advance, bold != 0, height, side);
  if (prepared < 0) return false;
  const int32_t length = CharLength(ch);
  // The canvas still holds this character when nothing about the slot changed.
  if (prepared != 0 || cv.lastLength != length || std::memcmp(cv.lastChar, ch, length) != 0) {
    std::memset(cv.bits, 0xFF, static_cast<size_t>(side) * side / 8);
    if (GlyphCanvasDrawHook != nullptr) {
      GlyphCanvasDrawHook(ch, length, cv.bits, side, height);
    } else {
      const uint32_t code = length == 2
                                ? static_cast<uint8_t>(ch[0]) * 256u + static_cast<uint8_t>(ch[1])
                                : static_cast<uint8_t>(ch[0]);
      const uint32_t cp = PlatformCp932ToCodepoint(code);
      if (cp != 0) PlatformGlyphDraw(cv.font, cp, cv.bits, side);
    }
    std::memcpy(cv.lastChar, ch, length);
    cv.lastLength = length;
  }
  // Drawn by the test hook: measured by its ink, as a proportional face.
  const int32_t pitch = GlyphCanvasDrawHook != nullptr ? 1 : FontGetPitchFlag();
  int32_t w, t;
  if (pitch == 1) {
    InkMeasure(cv, size, advance, &w, &t);
  } else if (pitch == 0) {
    w = length == 2 ? size : size / 2;
    t = advance;
  } else {
    w = size < 4 ? size : 4;
    t = advance < 4 ? advance : 4;
  }
  cv.inkWidth = *inkWidth = w;
  cv.inkTop = *inkTop = t;
  return true;
}

}  // namespace

void GlyphRasterize(const char* ch, int32_t size, int32_t advance, int32_t bold, int32_t antiAlias,
                    int32_t* inkWidth, int32_t* inkTop) {
  Rasterize(ch, size, advance, bold, antiAlias, inkWidth, inkTop);
}

void GlyphGradientCorners(int32_t direction, int32_t mode, uint32_t colourA, uint32_t colourB,
                          uint8_t corners[12]) {
  if (colourB == 0xFFFFFFFFu) colourB = colourA;
  const Rgb a = RgbOf(colourA), b = RgbOf(colourB);
  const Rgb mid = {a.r + (b.r - a.r) / 2, a.g + (b.g - a.g) / 2, a.b + (b.b - a.b) / 2};
  enum Pattern { kDown, kUp, kRight, kLeft, kDownRight, kDownLeft, kUpRight, kUpLeft };
  // Pattern by direction 1..8 and gradient mode 0..3.
  static const uint8_t kTable[8][4] = {
      {kDown, kRight, kUp, kLeft},
      {kUp, kLeft, kDown, kRight},
      {kRight, kUp, kLeft, kDown},
      {kLeft, kDown, kRight, kUp},
      {kDownRight, kUpRight, kUpLeft, kDownLeft},
      {kDownLeft, kDownRight, kUpRight, kUpLeft},
      {kUpLeft, kDownLeft, kDownRight, kUpRight},
      {kUpRight, kUpLeft, kDownLeft, kDownRight},
  };
  const Rgb* c[4] = {&a, &a, &a, &a};
  // Direction 0 and directions above 8 draw in the plain colour.
  if (direction >= 1 && direction <= 8) {
    const int m = (mode >= 1 && mode <= 3) ? mode : 0;
    switch (kTable[direction - 1][m]) {
      case kDown: c[2] = c[3] = &b; break;
      case kUp: c[0] = c[1] = &b; break;
      case kRight: c[1] = c[3] = &b; break;
      case kLeft: c[0] = c[2] = &b; break;
      case kDownRight:
        c[1] = c[2] = &mid;
        c[3] = &b;
        break;
      case kDownLeft:
        c[0] = c[3] = &mid;
        c[2] = &b;
        break;
      case kUpRight:
        c[0] = c[3] = &mid;
        c[1] = &b;
        break;
      case kUpLeft:
        c[0] = &b;
        c[1] = c[2] = &mid;
        break;
    }
  }
  for (int i = 0; i < 4; ++i) {
    corners[i * 3] = static_cast<uint8_t>(c[i]->r);
    corners[i * 3 + 1] = static_cast<uint8_t>(c[i]->g);
    corners[i * 3 + 2] = static_cast<uint8_t>(c[i]->b);
  }
}

int32_t GlyphStampSmooth(uint32_t colour, uint32_t colour2, int32_t direction, int32_t mode,
                         int32_t size, int32_t advance, int32_t bold, int32_t x, int32_t y,
                         int32_t glyphFlag, ObjectNode* node) {
  return Stamp(true, colour, colour2, direction, mode, size, advance, x, y, glyphFlag, node);
}

int32_t GlyphStampPlain(uint32_t colour, uint32_t colour2, int32_t direction, int32_t mode,
                        int32_t size, int32_t advance, int32_t bold, int32_t x, int32_t y,
                        int32_t glyphFlag, ObjectNode* node) {
  return Stamp(false, colour, colour2, direction, mode, size, advance, x, y, glyphFlag, node);
}

int32_t GlyphDraw(const char* ch, uint32_t colour, uint32_t colour2, int32_t direction,
                  int32_t mode, int32_t size, int32_t advance, int32_t bold, int32_t antiAlias,
                  int32_t effect, int32_t x, int32_t y, int32_t glyphFlag, ObjectNode* node) {
  int32_t inkWidth = 0, inkTop = 0;
  if (!Rasterize(ch, size, advance, bold, antiAlias, &inkWidth, &inkTop)) return 0;
  LayerImage* m = LayerOf(node);
  if (m == nullptr || m->pixels == nullptr || !CellDrawable(size, advance)) return inkWidth;
  // The cell's coverage once, then every stamp of the effect from it; the object is marked
  // once for all of them.
  const bool smooth = antiAlias == 1;
  CellMapBuild(smooth, size, advance);
  bool drawn = false;
  auto stamp = [&](int64_t sx, int64_t sy) {
    drawn |= CellStamp(smooth, colour, colour2, direction, mode, sx, sy, glyphFlag, m);
  };
  if (effect >= 1 && effect <= 10) {
    // Outline: dx = +e, 0, -e and for each dy = -e, 0, +e.
    const int64_t e = effect;
    const int64_t dxs[3] = {e, 0, -e}, dys[3] = {-e, 0, e};
    for (int64_t dx : dxs)
      for (int64_t dy : dys) stamp(int64_t{x} + dx, int64_t{y} + dy);
  } else if (effect >= 11) {
    // Shadow: right, down and diagonally by e - 10, none at (x, y).
    const int64_t o = int64_t{effect} - 10;
    stamp(int64_t{x} + o, y);
    stamp(x, int64_t{y} + o);
    stamp(int64_t{x} + o, int64_t{y} + o);
  } else {
    stamp(x, y);
  }
  if (drawn) LayerMarkDirty(node);
  return inkWidth;
}

void TextDrawIntoObject(ObjectNode* node, const char* text, int64_t x, int64_t y) {
  if (node == nullptr || text == nullptr || y < INT32_MIN || y > INT32_MAX) return;
  const TextStyleSlot& s = TextStyleSlots.slots[TextStyleSlots.current];
  for (const char* p = text; *p != '\0';) {
    if (x < INT32_MIN || x > INT32_MAX) return;
    const int32_t length = SjisIsLead(*p) && p[1] != '\0' ? 2 : 1;
    x += GlyphDraw(p, s.colour, s.colour2, s.gradientDirection, s.gradientMode, s.size, s.advance,
                   s.bold, s.antiAlias, 0, static_cast<int32_t>(x), static_cast<int32_t>(y),
                   s.glyphFlag, node);
    p += length;
  }
}

GlyphCanvasView GlyphCanvasCurrent() {
  const GlyphCanvas& cv = CurrentCanvas();
  return {cv.bits, cv.side, cv.inkWidth, cv.inkTop};
}
