// Internals of the menu module shared by its files: text measuring and drawing with the system
// font, the layout of a pop-up and of the bar, and their drawing into BGRA pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/Menu.h"

// A BGRA picture being drawn into (the caller's pixels; clipped to width x height).
struct MenuCanvas {
  uint8_t* pixels;
  int32_t width, height, stride;
};

// Pixels of the system font's cell, and the widths of texts drawn with it.
constexpr int32_t kMenuFontCell = 14;
int32_t MenuTextWidth(const std::string& text);
void MenuTextDraw(const MenuCanvas& c, int32_t x, int32_t y, const std::string& text, uint32_t rgb);
// Closes the system font (module reset).
void MenuFontRelease();

// A pop-up's size and its entries' rows (top and height, relative to the pop-up).
struct MenuPopupLayout {
  int32_t width, height;
  std::vector<int32_t> top, rowHeight;
};
MenuPopupLayout MenuLayoutPopup(int32_t set, int32_t menu);
// What of a pop-up shows in `room` pixels of height: all of it when it fits; else, as a desktop
// menu taller than the screen, `room` pixels with a scroll strip along its top and bottom edges
// and the whole rows from entry `first` on between them.
struct MenuPopupView {
  int32_t height;       // the height shown
  bool scrolls;
  int32_t first, last;  // the entries shown (last < first: none)
  int32_t rowsTop;      // where entry `first` starts, relative to the pop-up
};
constexpr int32_t kMenuScrollStrip = 12;
// `first` is brought into range: the rows from it on fill the space between the strips.
MenuPopupView MenuViewOf(const MenuPopupLayout& l, int32_t room, int32_t first);
// The top of entry k (first <= k <= last), relative to the pop-up.
int32_t MenuViewRowTop(const MenuPopupLayout& l, const MenuPopupView& v, size_t k);
void MenuDrawPopup(const MenuCanvas& c, int32_t x, int32_t y, int32_t set, int32_t menu,
                   int32_t hot, int32_t room = INT32_MAX, int32_t first = 0);
// The bar of set 0's root: each entry's left edge and width.
struct MenuBarLayout {
  std::vector<int32_t> left, width;
};
MenuBarLayout MenuLayoutBar();
void MenuDrawBar(const MenuCanvas& c, int32_t y, int32_t hot, bool open);

// Whether an entry can be chosen (not a separator, not greyed).
bool MenuEntryChoosable(const MenuEntry& e);
