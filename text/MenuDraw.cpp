// Drawing of the menu bar and pop-ups: the system font (a chain of installed faces, those that
// cover both Latin and Japanese first, each character from the first face that has it) at a
// 14-pixel cell through the platform's glyph rasteriser, and flat boxes in the colours of a
// classic menu.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Sjis.h"
#include "platform/PlatformFont.h"
#include "platform/PlatformGlyph.h"
#include "text/MenuLocal.h"
#include "text/TextLocal.h"

namespace {

constexpr uint32_t kMenuFace = 0xF0F0F0, kMenuText = 0x000000, kMenuGrey = 0x8C8C8C;
constexpr uint32_t kMenuHot = 0x3399FF, kMenuHotText = 0xFFFFFF, kMenuBorder = 0x7A7A7A;
constexpr uint32_t kMenuLine = 0xC8C8C8;
constexpr int32_t kRowHeight = 20, kSeparatorHeight = 9, kCheckColumn = 22, kArrowColumn = 26;
constexpr int32_t kGlyphSide = 16;

// One character's 1-bit picture (0 bits are ink) and its advance.
struct CharPicture {
  uint8_t bits[kGlyphSide * kGlyphSide / 8];
  int32_t advance;
  bool drawn;
};

// One face of the system font's chain, opened when a character first needs it.
struct MenuFace {
  std::string file;
  int32_t index;
  PlatformGlyphFont* font;
  bool tried;
};

struct MenuFontState {
  bool listed = false;
  // The faces in order of preference: the first that has a character draws it.
  std::vector<MenuFace> faces;
  // Characters drawn so far, by code (menus and dialogs draw the same few again and again).
  std::unordered_map<uint32_t, CharPicture> cache;
};
MenuFontState gFont;

// The faces a character is looked for in, at most this many (a character no face has costs one
// walk along the chain, then it is cached).
constexpr size_t kMenuFaceMax = 24;

// Lists the chain. Menus and dialogs mix Latin and Japanese, so faces whose family covers both
// come first (the IPA fonts the engine is installed with before any other), then faces with
// Japanese only, then the rest; proportional before fixed pitch, then in the font list's order.
// A Japanese face without Latin letters (some fallback faces) still serves its own characters.
void SystemFontList() {
  gFont.listed = true;
  struct Ranked {
    const PlatformFontFace* face;
    int32_t rank;
    size_t position;
  };
  std::vector<Ranked> ranked;
  const std::vector<PlatformFontFace>& faces = FontListFaces();
  for (size_t i = 0; i < faces.size(); ++i) {
    const PlatformFontFace& f = faces[i];
    bool seen = false, japanese = false, latin = false;
    for (size_t k = 0; k < faces.size(); ++k) {
      if (faces[k].file != f.file || faces[k].index != f.index) continue;
      if (k < i) seen = true;
      (faces[k].scriptFlag == 0 ? japanese : latin) = true;
    }
    if (seen) continue;
    const bool ipa = f.name.compare(0, 3, "IPA") == 0;
    const int32_t coverage = japanese && latin ? (ipa ? 0 : 1) : japanese ? 2 : 3;
    ranked.push_back(Ranked{&f, coverage * 2 + (f.pitchFlag == 1 ? 0 : 1), i});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
  for (const Ranked& r : ranked) {
    if (gFont.faces.size() == kMenuFaceMax) break;
    gFont.faces.push_back(MenuFace{r.face->file, r.face->index, nullptr, false});
  }
}

PlatformGlyphFont* FaceAt(size_t i) {
  MenuFace& f = gFont.faces[i];
  if (!f.tried) {
    f.tried = true;
    f.font = PlatformGlyphFontOpen(f.file.c_str(), f.index, kMenuFontCell, false);
  }
  return f.font;
}

// The face that draws code point cp: the first of the chain that has it, else the first that
// opens (its missing-character glyph); null when none opens. Faces whose line metrics are far
// taller than their em (mathematical and symbol faces) would draw a character a few pixels high
// in the 14-pixel cell: they serve only characters no other face has.
PlatformGlyphFont* SystemFont(uint32_t cp) {
  if (!gFont.listed) SystemFontList();
  PlatformGlyphFont* first = nullptr;
  for (int32_t pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < gFont.faces.size(); ++i) {
      PlatformGlyphFont* font = FaceAt(i);
      if (!font) continue;
      if (!first) first = font;
      const bool small = PlatformGlyphFontPixelsPerEm(font) * 3 < kMenuFontCell * 2;
      if (small == (pass == 1) && PlatformGlyphHas(font, cp)) return font;
    }
  return first;
}

CharPicture CharDraw(uint32_t code, bool dbcs) {
  CharPicture c{};
  std::memset(c.bits, 0xFF, sizeof c.bits);
  const uint32_t cp = PlatformCp932ToCodepoint(code);
  PlatformGlyphFont* font = SystemFont(cp == 0 ? '?' : cp);
  if (!font) {
    // No face installed: a hollow box per character keeps the layout readable.
    c.advance = dbcs ? kMenuFontCell : 7;
    if (code == ' ') return c;
    for (int32_t y = 3; y < 13; ++y)
      for (int32_t x = 1; x < c.advance - 1; ++x)
        if (y == 3 || y == 12 || x == 1 || x == c.advance - 2)
          c.bits[y * (kGlyphSide / 8) + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
    c.drawn = true;
    return c;
  }
  if (cp == 0 || cp == ' ' || cp == 0x3000) {
    c.advance = cp == 0x3000 ? kMenuFontCell : 4;
    return c;
  }
  PlatformGlyphDraw(font, cp, c.bits, kGlyphSide);
  int32_t right = -1;
  for (int32_t y = 0; y < kGlyphSide; ++y)
    for (int32_t x = 0; x < kGlyphSide; ++x)
      if (!(c.bits[y * (kGlyphSide / 8) + x / 8] & (0x80u >> (x % 8)))) right = std::max(right, x);
  c.drawn = right >= 0;
  c.advance = dbcs ? kMenuFontCell + 1 : std::max(right + 2, 4);
  return c;
}

// The window procedure (main thread) may measure the bar while the frame-loop thread draws.
std::mutex gFontLock;

CharPicture CharAt(const char* p, size_t length) {
  const uint8_t b0 = static_cast<uint8_t>(p[0]);
  const bool dbcs = length == 2;
  const uint32_t code = dbcs ? b0 * 256u + static_cast<uint8_t>(p[1]) : b0;
  std::lock_guard<std::mutex> g(gFontLock);
  auto it = gFont.cache.find(code);
  if (it == gFont.cache.end()) it = gFont.cache.emplace(code, CharDraw(code, dbcs)).first;
  return it->second;
}

// Calls fn(picture, x) for each character of the text from pen 0.
template <class Fn>
int32_t ForEachChar(const std::string& text, Fn fn) {
  int32_t pen = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = SjisIsLead(text[i]) && i + 1 < text.size() && text[i + 1] != '\0' ? 2 : 1;
    // '&' marks a mnemonic in menu texts; it is not shown ("&&" shows one '&').
    if (n == 1 && text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&') {
      ++i;
      continue;
    }
    const CharPicture c = CharAt(text.data() + i, n);
    fn(c, pen);
    pen += c.advance;
    i += (n == 1 && text[i] == '&') ? 2 : n;
  }
  return pen;
}

void Fill(const MenuCanvas& c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min<int64_t>(int64_t{x} + w, c.width),
                y1 = std::min<int64_t>(int64_t{y} + h, c.height);
  for (int32_t yy = y0; yy < y1; ++yy) {
    uint8_t* row = c.pixels + static_cast<size_t>(yy) * static_cast<size_t>(c.stride);
    for (int32_t xx = x0; xx < x1; ++xx) {
      uint8_t* p = row + static_cast<size_t>(xx) * 4;
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
      p[3] = 255;
    }
  }
}

void Frame(const MenuCanvas& c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
  Fill(c, x, y, w, 1, rgb);
  Fill(c, x, y + h - 1, w, 1, rgb);
  Fill(c, x, y, 1, h, rgb);
  Fill(c, x + w - 1, y, 1, h, rgb);
}

void CheckMark(const MenuCanvas& c, int32_t x, int32_t y, uint32_t rgb) {
  static const int8_t kMark[][2] = {{0, 3}, {1, 4}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 1}, {7, 0}};
  for (const auto& m : kMark) Fill(c, x + m[0], y + m[1], 1, 3, rgb);
}

void Arrow(const MenuCanvas& c, int32_t x, int32_t y, uint32_t rgb) {
  for (int32_t i = 0; i < 4; ++i) Fill(c, x + i, y + i, 1, 8 - 2 * i, rgb);
}

}  // namespace

int32_t MenuTextWidth(const std::string& text) {
  return ForEachChar(text, [](const CharPicture&, int32_t) {});
}

void MenuTextDraw(const MenuCanvas& c, int32_t x, int32_t y, const std::string& text,
                  uint32_t rgb) {
  ForEachChar(text, [&](const CharPicture& ch, int32_t pen) {
    if (!ch.drawn) return;
    for (int32_t gy = 0; gy < kGlyphSide; ++gy)
      for (int32_t gx = 0; gx < kGlyphSide; ++gx)
        if (!(ch.bits[gy * (kGlyphSide / 8) + gx / 8] & (0x80u >> (gx % 8))))
          Fill(c, x + pen + gx, y + gy, 1, 1, rgb);
  });
}

void MenuFontRelease() {
  std::lock_guard<std::mutex> g(gFontLock);
  for (MenuFace& f : gFont.faces) PlatformGlyphFontClose(f.font);
  gFont = MenuFontState{};
}

bool MenuEntryChoosable(const MenuEntry& e) { return !e.separator && !e.greyed; }

MenuPopupLayout MenuLayoutPopup(int32_t set, int32_t menu) {
  MenuPopupLayout l{0, 0, {}, {}};
  if (set < 0 || set >= kMenuSetCount || menu < 0 || menu >= kMenuSetMenus) return l;
  int32_t textWidth = 40, y = 3;
  for (const MenuEntry& e : MenuSets[set].menus[menu].entries) {
    const int32_t h = e.separator ? kSeparatorHeight : kRowHeight;
    l.top.push_back(y);
    l.rowHeight.push_back(h);
    y += h;
    if (!e.separator) textWidth = std::max(textWidth, MenuTextWidth(e.text));
  }
  l.width = std::min(kCheckColumn + textWidth + kArrowColumn + 6, 2000);
  l.height = y + 3;
  return l;
}

MenuPopupView MenuViewOf(const MenuPopupLayout& l, int32_t room, int32_t first) {
  const int32_t n = static_cast<int32_t>(l.top.size());
  if (l.height <= room || n == 0) return MenuPopupView{l.height, false, 0, n - 1, 3};
  // Room for two strips and one row at least; a smaller picture clips the pop-up.
  const int32_t height = std::max(room, 2 * kMenuScrollStrip + 6 + kRowHeight);
  const int32_t area = height - 6 - 2 * kMenuScrollStrip;
  auto bottom = [&](int32_t k) { return l.top[k] + l.rowHeight[k]; };
  int32_t maxFirst = n - 1;
  while (maxFirst > 0 && bottom(n - 1) - l.top[maxFirst - 1] <= area) --maxFirst;
  first = std::clamp(first, 0, maxFirst);
  int32_t last = first - 1;
  while (last + 1 < n && bottom(last + 1) - l.top[first] <= area) ++last;
  return MenuPopupView{height, true, first, last, 3 + kMenuScrollStrip};
}

int32_t MenuViewRowTop(const MenuPopupLayout& l, const MenuPopupView& v, size_t k) {
  return v.rowsTop + l.top[k] - l.top[static_cast<size_t>(v.first)];
}

void MenuDrawPopup(const MenuCanvas& c, int32_t x, int32_t y, int32_t set, int32_t menu,
                   int32_t hot, int32_t room, int32_t first) {
  const MenuPopupLayout l = MenuLayoutPopup(set, menu);
  const MenuPopupView v = MenuViewOf(l, room, first);
  Fill(c, x, y, l.width, v.height, kMenuFace);
  Frame(c, x, y, l.width, v.height, kMenuBorder);
  const std::vector<MenuEntry>& entries = MenuSets[set].menus[menu].entries;
  for (int32_t k = v.first; k <= v.last; ++k) {
    const size_t i = static_cast<size_t>(k);
    const MenuEntry& e = entries[i];
    const int32_t top = y + MenuViewRowTop(l, v, i);
    if (e.separator) {
      Fill(c, x + 3 + kCheckColumn, top + kSeparatorHeight / 2, l.width - kCheckColumn - 6, 1,
           kMenuLine);
      continue;
    }
    const bool isHot = k == hot;
    if (isHot) Fill(c, x + 3, top, l.width - 6, l.rowHeight[i], kMenuHot);
    const uint32_t ink = e.greyed ? kMenuGrey : isHot ? kMenuHotText : kMenuText;
    if (e.checked) CheckMark(c, x + 8, top + 6, ink);
    MenuTextDraw(c, x + 3 + kCheckColumn, top + 3, e.text, ink);
    if (e.submenu >= 0) Arrow(c, x + l.width - 14, top + 6, ink);
  }
  if (!v.scrolls) return;
  // The strips' arrows, grey where the rows end.
  const int32_t mid = x + l.width / 2;
  const int32_t upTop = y + 3 + (kMenuScrollStrip - 4) / 2;
  const int32_t downTop = y + v.height - 3 - kMenuScrollStrip + (kMenuScrollStrip - 4) / 2;
  const uint32_t upInk = v.first > 0 ? kMenuText : kMenuGrey;
  const uint32_t downInk =
      v.last + 1 < static_cast<int32_t>(entries.size()) ? kMenuText : kMenuGrey;
  for (int32_t i = 0; i < 4; ++i) {
    Fill(c, mid - i, upTop + i, 2 * i + 1, 1, upInk);
    Fill(c, mid - i, downTop + 3 - i, 2 * i + 1, 1, downInk);
  }
}

MenuBarLayout MenuLayoutBar() {
  MenuBarLayout l;
  if (!MenuSetHasMenu(0)) return l;
  int32_t x = 2;
  for (const MenuEntry& e : MenuSets[0].menus[0].entries) {
    const int32_t w = e.separator ? 8 : MenuTextWidth(e.text) + 16;
    l.left.push_back(x);
    l.width.push_back(w);
    x += w;
  }
  return l;
}

void MenuDrawBar(const MenuCanvas& c, int32_t y, int32_t hot, bool open) {
  Fill(c, 0, y, c.width, kMenuBarHeight, kMenuFace);
  Fill(c, 0, y + kMenuBarHeight - 1, c.width, 1, kMenuLine);
  if (!MenuSetHasMenu(0)) return;
  const MenuBarLayout l = MenuLayoutBar();
  const std::vector<MenuEntry>& entries = MenuSets[0].menus[0].entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    if (e.separator) continue;
    const bool isHot = static_cast<int32_t>(i) == hot;
    if (isHot)
      Fill(c, l.left[i], y + 1, l.width[i], kMenuBarHeight - 2, open ? kMenuHot : kMenuLine);
    const uint32_t ink = e.greyed ? kMenuGrey : isHot && open ? kMenuHotText : kMenuText;
    MenuTextDraw(c, l.left[i] + 8, y + 3, e.text, ink);
  }
}

MenuPicture MenuPictureOf(int32_t set, int32_t menu, int32_t hot) {
  MenuPicture p{0, 0, {}};
  const MenuPopupLayout l = MenuLayoutPopup(set, menu);
  if (l.width <= 0 || l.height <= 0) return p;
  p.width = l.width;
  p.height = l.height;
  p.pixels.assign(static_cast<size_t>(l.width) * static_cast<size_t>(l.height) * 4, 0);
  MenuDrawPopup(MenuCanvas{p.pixels.data(), l.width, l.height, l.width * 4}, 0, 0, set, menu, hot);
  return p;
}
