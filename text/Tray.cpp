// Command 98, the tray icon's removal and its notifications.
#include "text/Tray.h"

#include <atomic>
#include <string>
#include <vector>

#include "base/Format.h"
#include "base/Sjis.h"
#include "core/EngineState.h"
#include "core/ObjectTree.h"
#include "core/SysInfo.h"
#include "display/Display.h"
#include "graphics/Layer.h"
#include "platform/PlatformTray.h"
#include "script/CmdArgs.h"
#include "script/ScriptData.h"
#include "text/Menu.h"

// TrayIconRemove returns this record to all zeros. Its shown field decides whether removal calls
// the platform.
TrayRecord Tray{0, 0};
// This is called on a left-button press on the tray icon. A null pointer skips the repaint.
void (*TrayWindowRepaint)(GameWindow* w) = WindowRepaintNow;

namespace {

constexpr int32_t kCmdTray = 98;
constexpr int32_t kIconSide = 16;

// "ICON ERR.\nレイヤサイズが %dx%d ではありません。"
const char kIconSizeText[] =
    "ICON ERR.\n\x83\x8C\x83"
    "C\x83\x84\x83T\x83"
    "C\x83Y\x82\xAA %dx%d \x82\xC5\x82\xCD\x82\xA0"
    "\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";
// "ICON CreateDIBSection エラー"
const char kIconPixelsText[] = "ICON CreateDIBSection \x83G\x83\x89\x81[";

// The exchange makes the "no tray host" message appear once until the module reset clears this
// flag.
std::atomic<uint8_t> gNoHostLogged{0};
PlatformTrayState gState;
// gState holds an icon made from the script's object: an update that names no object keeps it
// until the tray icon is removed.
bool gIconMade = false;

// The program's own icon: a framed square in the engine's colours.
void ProgramIcon(PlatformTrayState* s) {
  // Each pixel has 4 bytes in A, R, G, B order and is fully opaque. The V covers rows 3..12, where
  // x - 3 or 12 - x equals (y - 3) / 2. For example, row 11 lights x = 7 and x = 8.
  s->iconWidth = s->iconHeight = kIconSide;
  s->iconArgb.assign(kIconSide * kIconSide * 4, 0);
  for (int32_t y = 0; y < kIconSide; ++y)
    for (int32_t x = 0; x < kIconSide; ++x) {
      uint8_t* p = &s->iconArgb[static_cast<size_t>(y * kIconSide + x) * 4];
      const bool edge = x == 0 || y == 0 || x == kIconSide - 1 || y == kIconSide - 1;
      const bool v = (y >= 3 && y <= 12) && (x - 3 == (y - 3) / 2 || 12 - x == (y - 3) / 2);
      p[0] = 255;
      p[1] = edge ? 0x20 : v ? 0xFF : 0x30;
      p[2] = edge ? 0x40 : v ? 0xFF : 0x60;
      p[3] = edge ? 0x80 : v ? 0xFF : 0xC0;
    }
}

// The icon from a 16 x 16 object's pixels (B, G, R, A to A, R, G, B); false after its box.
bool IconFromLayer(const LayerImage* m, PlatformTrayState* s) {
  GameWindow* main = EngineRun.GameWindowTable[0];
  PlatformWindow* owner = main ? main->hwnd.load() : nullptr;
  // A layer that is not 16 x 16, or has no pixels, gets a message box owned by the main window.
  // The caller then falls back to the program's icon.
  if (m->width != kIconSide || m->height != kIconSide) {
    const std::string text = FormatString(kIconSizeText, kIconSide, kIconSide);
    PlatformMessageBox(owner, text.c_str(), "", MB_OK);
    return false;
  }
  if (!m->pixels) {
    PlatformMessageBox(owner, kIconPixelsText, "", MB_OK);
    return false;
  }
  s->iconWidth = s->iconHeight = kIconSide;
  s->iconArgb.resize(kIconSide * kIconSide * 4);
  // Source bytes B, G, R, A become A, R, G, B. A layer without alpha is made fully opaque.
  for (size_t i = 0; i < kIconSide * kIconSide; ++i) {
    const uint8_t* p = m->pixels + i * 4;
    uint8_t* q = &s->iconArgb[i * 4];
    q[0] = m->hasAlpha ? p[3] : 255;
    q[1] = p[2];
    q[2] = p[1];
    q[3] = p[0];
  }
  return true;
}

// Set 2's menu for the tray: the entries below the root's "MENUSET" item, depth first.
void ExportMenu(int32_t menu, int32_t parent, std::vector<PlatformTrayMenuEntry>* out,
                int32_t depth) {
  // The index range check and the depth limit stop the recursion, even when submenu links form a
  // cycle.
  if (menu < 0 || menu >= kMenuSetMenus || depth > kMenuSetMenus) return;
  for (const MenuEntry& e : MenuSets[2].menus[menu].entries) {
    out->push_back(PlatformTrayMenuEntry{parent, e.text, e.id, e.separator, !e.greyed, e.checked,
                                         e.submenu >= 0});
    // A child's parent is the position of the entry pushed just before it in the output list.
    if (e.submenu >= 0)
      ExportMenu(e.submenu, static_cast<int32_t>(out->size()) - 1, out, depth + 1);
  }
}

std::vector<PlatformTrayMenuEntry> TrayMenu() {
  std::vector<PlatformTrayMenuEntry> out;
  if (!MenuSetHasMenu(2)) return out;
  const std::vector<MenuEntry>& root = MenuSets[2].menus[0].entries;
  // Only the first root entry's submenu is exported.
  if (!root.empty()) ExportMenu(root[0].submenu, -1, &out, 0);
  return out;
}

}  // namespace

int32_t TrayIconCommand() {
  if (CmdDecodeArgs(kCmdTray) != 0) return -1;
  const LayerImage* icon = nullptr;
  // Keyword 2 names the icon object in the graphics tree. An unresolved name ends the command
  // before any tray change.
  if (const char* path = CmdArgText(2)) {
    std::string joined;
    const int8_t folder =
        ObjectPathJoin(&joined, path, ObjectTrees[kObjectTreeGraphics].currentPath.c_str(), false);
    if (folder < 0) return -1;
    ObjectNode* node = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, joined,
                                      folder ? kObjectFindFolder : kObjectFindLeaf);
    if (!node) return 0;
    icon = LayerOf(node);
  }
  if (CmdArgGiven(0)) {
    // Keyword 0 set to 1 shows the icon, with keyword 1 as the tip cut to kTrayTipSize. Any other
    // value removes the icon.
    if (CmdArgInt(0, 0) == 1) {
      char tip[kTrayTipSize];
      SjisCopy(tip, sizeof tip, CmdArgText(1) ? CmdArgText(1) : "");
      gState.tip = tip;
      if (icon) gIconMade = IconFromLayer(icon, &gState);
      // Without an object, an icon made earlier from an object is kept. If none was made, the
      // program's icon is used.
      if (!gIconMade) ProgramIcon(&gState);
      gState.menu = TrayMenu();
      GameWindow* main = EngineRun.GameWindowTable[0];
      Tray.visible = PlatformTrayShow(main ? main->hwnd.load() : nullptr, gState) ? 1 : 0;
      if (!Tray.visible && gNoHostLogged.exchange(1) == 0)
        DebugLog("task-tray icon: no session bus or no tray host; the icon stays hidden");
      Tray.shown = 1;
    } else {
      TrayIconRemove();
    }
  }
  // Keyword 3 names a menu in the menu tree. A found menu rebuilds set 2 and replaces the tray's
  // menu.
  if (const char* menuPath = CmdArgText(3)) {
    MenuTreeCreate();
    std::string joined;
    const int8_t folder =
        ObjectPathJoin(&joined, menuPath, ObjectTrees[kObjectTreeMenus].currentPath.c_str(), false);
    if (folder < 0) return -1;
    const ObjectNode* node = ObjectNodeFind(ObjectTrees[kObjectTreeMenus].root, joined,
                                            folder ? kObjectFindFolder : kObjectFindAny);
    if (node && MenuSetBuildRooted(2, node) == 0) {
      gState.menu = TrayMenu();
      PlatformTrayMenuSet(gState.menu);
    }
  }
  return 0;
}

void TrayIconRemove() {
  // Clearing gIconMade means the next show without an object uses the program's icon.
  if (Tray.shown) PlatformTrayRemove();
  Tray = TrayRecord{0, 0};
  gIconMade = false;
}

intptr_t TrayCallback(GameWindow* w, uintptr_t wParam, intptr_t lParam) {
  // Only the main window's tray icon is handled. lParam carries the mouse message, and 0 is always
  // returned.
  if (!w || w->index != 0 || wParam != kTrayIconId) return 0;
  PlatformWindow* hwnd = w->hwnd.load();
  const uint32_t mouse = static_cast<uint32_t>(lParam);
  if (mouse == WM_LBUTTONDOWN) {
    if (hwnd) PlatformWindowRaise(hwnd);
    if (TrayWindowRepaint) TrayWindowRepaint(w);
  } else if (mouse == WM_LBUTTONDBLCLK || mouse == WM_RBUTTONUP) {
    if (hwnd) PlatformWindowRaise(hwnd);
    if (w->rootLayer) LayerMarkDirty(static_cast<ObjectNode*>(w->rootLayer));
    MenuPopupRequestAtCursor(2);
  }
  return 0;
}

void TrayModuleInstall() { CommandHandlerBind(kCmdTray, TrayIconCommand); }

void TrayModuleReset() {
  TrayIconRemove();
  // A reset also empties the tray state and allows the "no tray host" message to be logged again.
  gState = PlatformTrayState{};
  gNoHostLogged = 0;
}
