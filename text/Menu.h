// Menus: the menu tree that scripts build, the three menu sets built from it, and the engine's
// own menu strip and pop-up menus.
//
// Scripts describe menus as nodes of the menu tree (ObjectTrees[kObjectTreeMenus], current path
// "M0"): a folder is a submenu, a leaf an item; each node carries a MenuItem. From a subtree the
// module builds one of three menu sets (0 the window's menu bar, 1 the script's pop-up menu, 2 the
// task-tray icon's menu). A set holds up to 128 menus; menu 0 is the set's root and every submenu
// of a build takes the next menu of the set. A build that needs a 129th menu fails and nothing is
// attached.
//
// There is no system menu to lean on: the module draws the bar and its pop-ups itself with the
// system font through the platform's glyph rasteriser. The bar of set 0 is drawn over the top of
// its window's picture (the main window windowed, or a sub window) or into the menu-strip window
// (the main window in full screen). The bar's drop-downs are drawn over its window's picture and
// pop-ups over the main window's picture while their modal loop runs (mouse: move, click; keys:
// arrows, Enter, Escape; F10 or Alt opens the bar). A chosen item reaches the procedure of the
// window that showed it as WM_COMMAND with its id; a pop-up closed without a choice posts 0 (the
// frame function posts the pop-up's answer).
//
// Engine-wide state: the menu sets, the bar's attachment and the tracking state. Main thread
// only; MenuModuleReset puts everything back (run lifetime).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformVideo.h"

struct ObjectNode;
struct GameWindow;

constexpr int32_t kMenuSetCount = 3;
constexpr int32_t kMenuSetMenus = 128;
constexpr int32_t kMenuTextSize = 261;  // text buffer of an item, NUL included

// The record of a menu-tree node.
struct MenuItem {
  char text[kMenuTextSize];  // Shift-JIS, cut on a character boundary
  uint8_t shown;             // 0: left out of built menus
  uint16_t enabled;          // 0: greyed
  uint8_t check;             // 1: checked
  int64_t commandId;         // low 32 bits become the item id
};

// One entry of a built menu.
struct MenuEntry {
  std::string text;  // Shift-JIS; empty for a separator
  uint32_t id;
  bool separator;
  bool greyed;
  bool checked;
  int32_t submenu;  // index of the submenu in the set, -1 for none
};
struct MenuList {
  bool used;
  std::vector<MenuEntry> entries;
};
struct MenuSetRecord {
  MenuList menus[kMenuSetMenus];
  int32_t counter;  // menus handed out by the running build
};
extern MenuSetRecord MenuSets[kMenuSetCount];

// Where set 0 is shown: the window index (-1: nowhere) and whether it went to the menu strip.
struct MenuBarRecord {
  int32_t window;
  bool onStrip;
};
extern MenuBarRecord MenuBar;

// ---- the menu tree ------------------------------------------------------------------------------

// Creates the menu tree's root and its "M0" folder when they do not exist yet; the current path
// becomes "M0" when it is empty. 0, or -1 after kErrMemory.
int32_t MenuTreeCreate();
// A new record with the text (cut on a character boundary), shown 1, enabled 256, attached to
// node; null for a null node or after kErrMemory.
MenuItem* MenuItemAttach(ObjectNode* node, const char* text);
// The record of a node, null when it has none.
MenuItem* MenuItemOf(const ObjectNode* node);

// Commands 63 (create or change an item), 64 (pop-up), 65 (delete) and 66 (query).
int32_t MenuItemCreate();
int32_t MenuPopup();
// Asks the frame function to open menu set `set` as a pop-up at the cursor (its position in
// the picture: the letterbox offset taken off).
void MenuPopupRequestAtCursor(uint8_t set);
int32_t MenuItemDelete();
int32_t MenuItemGet();

// ---- the menu sets ------------------------------------------------------------------------------

// Fills the next menu of `set` with the children of node; submenus recursively. The menu's index,
// or -1 when the set has no menu left (nothing is attached then).
int32_t MenuBuildLevel(int32_t set, const ObjectNode* node);
// Destroys every menu of the set and restarts its counter.
void MenuSetDestroy(int32_t set);
void MenusDestroyAll();
// Whether the set has a root menu.
bool MenuSetHasMenu(int32_t set);
// Destroys the set and builds it again: a root with one item "MENUSET" whose submenu is built
// from node. 0, or -1 when the build failed (the set is left empty).
int32_t MenuSetBuildRooted(int32_t set, const ObjectNode* node);
// Window command keyword 22: a path builds set 0 from that node and attaches it to the window
// (kErrArgObjectMissing, fatal, when the path names no node); an empty path removes the bar.
// 0, or -1.
int32_t MenuBuildFromObjects(const char* path, int32_t window);
// Shows set 0's root menu as the bar of window (windowed), or in the menu strip (full screen).
void MenuAttach(int32_t window, bool attach);
// A text picture of a set for logs and tests: each menu as "[text(id) ...]" with separators "-",
// greyed items "~", checked "*", and submenus nested, from menu `menu`.
std::string MenuSetDescribe(int32_t set, int32_t menu = 0);

// ---- drawing and tracking -----------------------------------------------------------------------

// Shows submenu 0 of set's root menu at a screen point over the main window and runs its modal
// loop; the chosen id, 0 when nothing was chosen (the frame function's pop-up step). The request
// kMenuBarRequest runs the bar that the window procedure opened while the frame function runs on
// a thread of its own (the loop then takes the input the window procedure hands over).
constexpr uint8_t kMenuBarRequest = 3;
int32_t PopupMenuTrack(uint8_t set, int32_t screenX, int32_t screenY);
// Input of a window that may carry the bar (a game window, the menu strip): a click on the bar,
// F10 or Alt opens it and runs the modal loop, whose choice is posted to that window as
// WM_COMMAND; true when the message was taken.
bool MenuBarInput(GameWindow* w, PlatformWindow* hwnd, uint32_t message, uintptr_t wParam,
                  intptr_t lParam);
// Draws the bar and the open pop-ups over a picture about to be presented to game window
// `window` (width x height pixels shown in the client rectangle dst). Whether anything is drawn
// is MenuOverlayActive(window).
bool MenuOverlayActive(int32_t window = 0);
void MenuOverlayDraw(int32_t window, uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                     const PlatformRect& dst);
// Presents the menu strip window's bar (full screen).
void MenuStripPresent();
// Height of the bar in pixels.
constexpr int32_t kMenuBarHeight = 20;

// A menu's picture: entries laid out and drawn into a BGRA image (for the tray host and tests).
struct MenuPicture {
  int32_t width, height;
  std::vector<uint8_t> pixels;  // width * 4 bytes per row
};
MenuPicture MenuPictureOf(int32_t set, int32_t menu, int32_t hot);

// Module life: binds commands 63..66 and the record release (start-up); reset (run lifetime).
void MenuModuleInstall();
void MenuModuleReset();
