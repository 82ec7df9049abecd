// The modal loop of the menus: a pop-up at a point, or the bar with its drop-downs, drawn over
// the main window's picture (and into the menu strip in full screen) while the loop takes the
// mouse and keyboard messages of the windows that show them. Other messages still reach their
// window procedures, so the windows keep repainting; input meant for other windows is dropped
// while a menu is open, as a modal menu does.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "core/EngineState.h"
#include "display/Display.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"
#include "text/MenuLocal.h"

namespace {

struct MenuLevel {
  int32_t set, menu, x, y, hot;
  int32_t first = 0;  // the first entry shown when the pop-up is taller than the picture
};

// A strip of a scrolling pop-up that the mouse rests on scrolls it a row at a time.
constexpr uint32_t kScrollPeriod = 50;  // milliseconds per row
constexpr int32_t kWheelRows = 3;       // rows per notch of the wheel

struct MenuTrackState {
  bool active = false;
  int32_t window = 0;   // the game window the open menus are drawn over and take input from
  bool bar = false;     // the bar's drop-downs (set 0), else a pop-up
  int32_t barHot = -1;  // the bar entry whose drop-down is open
  std::vector<MenuLevel> levels;
  bool done = false;
  int32_t result = 0;
  // Per game window, the last picture the overlay drew into: its size and where it was shown.
  int32_t imageW[kGameWindowCount] = {}, imageH[kGameWindowCount] = {};
  PlatformRect dst[kGameWindowCount] = {};
  int32_t barShownOn = -1;  // the window whose picture last carried the bar
  std::vector<uint8_t> stripPixels;
  // The scroll strip under the mouse: its level and direction (0: none), and the last step.
  size_t scrollLevel = 0;
  int32_t scrollStep = 0;
  uint32_t scrollLast = 0;
};
MenuTrackState gTrack;

// When the frame function runs on a thread of its own, the pop-up's loop runs there and cannot
// take messages from the window system: the main thread's window procedure hands the input of
// the main window and the strip over through this queue while a menu is open.
struct ForwardQueue {
  std::mutex lock;
  std::deque<PlatformMessage> messages;
  std::atomic<bool> open{false};
};
ForwardQueue gForward;

bool WindowIndexValid(int32_t i) { return i >= 0 && i < kGameWindowCount; }
GameWindow* WindowAt(int32_t i) {
  return WindowIndexValid(i) ? EngineRun.GameWindowTable[i] : nullptr;
}
PlatformWindow* HwndAt(int32_t i) { return WindowAt(i) ? WindowAt(i)->hwnd.load() : nullptr; }
PlatformWindow* MainHwnd() { return HwndAt(0); }

// Whether the bar of set 0 is drawn over the top of game window i's picture (the main window's
// goes to the strip in full screen instead).
bool BarOnWindow(int32_t i) {
  return MenuSetHasMenu(0) && WindowIndexValid(i) && MenuBar.window == i && !MenuBar.onStrip &&
         (i != 0 || !EngineRun.FullscreenActive);
}
bool BarOnStrip() { return MenuSetHasMenu(0) && MenuBar.onStrip && EngineRun.MenuStripWindow; }

// The picture's size and placement for client coordinates of window i: the last overlay drawing,
// else the client area itself.
void ImageGeometryOf(int32_t i, int32_t* w, int32_t* h, PlatformRect* dst) {
  if (WindowIndexValid(i) && gTrack.imageW[i] > 0 && gTrack.imageH[i] > 0) {
    *w = gTrack.imageW[i];
    *h = gTrack.imageH[i];
    *dst = gTrack.dst[i];
    return;
  }
  PlatformWindow* hwnd = HwndAt(i);
  *w = hwnd ? hwnd->width.load() : 0;
  *h = hwnd ? hwnd->height.load() : 0;
  *dst = PlatformRect{0, 0, *w, *h};
}

// The open menus' window.
void ImageGeometry(int32_t* w, int32_t* h, PlatformRect* dst) {
  ImageGeometryOf(gTrack.window, w, h, dst);
}

void ClientToImage(int32_t window, int32_t cx, int32_t cy, int32_t* ix, int32_t* iy) {
  int32_t w = 0, h = 0;
  PlatformRect d{};
  ImageGeometryOf(window, &w, &h, &d);
  const int64_t dw = std::max(1, d.right - d.left), dh = std::max(1, d.bottom - d.top);
  *ix = static_cast<int32_t>((int64_t{cx} - d.left) * w / dw);
  *iy = static_cast<int32_t>((int64_t{cy} - d.top) * h / dh);
}

// Places a pop-up of the given size at (x, y) inside the picture. A pop-up taller than the
// picture goes to its top and scrolls; a drop-down under the bar (keepTop) stays there and
// scrolls when it does not fit below.
void PlaceInside(int32_t* x, int32_t* y, const MenuPopupLayout& l, bool keepTop = false) {
  int32_t w = 0, h = 0;
  PlatformRect d{};
  ImageGeometry(&w, &h, &d);
  if (*x + l.width > w) *x = w - l.width;
  if (*y + l.height > h && !(keepTop && l.height > h - *y)) *y = h - l.height;
  *x = std::max(*x, 0);
  *y = std::max(*y, 0);
}

int32_t BarTop() { return 0; }

void Redraw() {
  if (GameWindow* w = WindowAt(gTrack.window)) WindowRepaintNow(w);
  if (BarOnStrip()) MenuStripPresent();
}

const std::vector<MenuEntry>& EntriesOf(const MenuLevel& l) {
  return MenuSets[l.set].menus[l.menu].entries;
}

// What of level l's pop-up shows: the picture's height below its top is its room.
MenuPopupView ViewOf(const MenuLevel& l, const MenuPopupLayout& pl) {
  int32_t w = 0, h = 0;
  PlatformRect d{};
  ImageGeometry(&w, &h, &d);
  return MenuViewOf(pl, h - l.y, l.first);
}

// Scrolls level i by `rows` (up when negative); deeper levels close.
void ScrollLevel(size_t i, int32_t rows) {
  MenuLevel& l = gTrack.levels[i];
  const MenuPopupLayout pl = MenuLayoutPopup(l.set, l.menu);
  const MenuPopupView before = ViewOf(l, pl);
  if (!before.scrolls) return;
  l.first = before.first + rows;
  l.first = ViewOf(l, pl).first;
  if (l.first != before.first) gTrack.levels.resize(i + 1);
}

// Scrolls level l so that its hot entry shows.
void Reveal(MenuLevel* l) {
  const MenuPopupLayout pl = MenuLayoutPopup(l->set, l->menu);
  MenuPopupView v = ViewOf(*l, pl);
  if (!v.scrolls || l->hot < 0) return;
  if (l->hot < v.first) l->first = l->hot;
  while (l->hot > v.last && v.first < l->hot) {
    l->first = v.first + 1;
    v = ViewOf(*l, pl);
  }
  l->first = ViewOf(*l, pl).first;
}
// Opens the submenu of level i's hot entry as level i + 1.
void OpenSub(size_t i, bool selectFirst) {
  gTrack.levels.resize(i + 1);
  const MenuLevel& l = gTrack.levels[i];
  if (l.hot < 0) return;
  const MenuEntry& e = EntriesOf(l)[static_cast<size_t>(l.hot)];
  if (e.submenu < 0 || e.greyed) return;
  const MenuPopupLayout pl = MenuLayoutPopup(l.set, l.menu);
  const MenuPopupLayout sl = MenuLayoutPopup(l.set, e.submenu);
  const MenuPopupView v = ViewOf(l, pl);
  int32_t x = l.x + pl.width - 3, y = l.y + MenuViewRowTop(pl, v, static_cast<size_t>(l.hot)) - 3;
  int32_t w = 0, h = 0;
  PlatformRect d{};
  ImageGeometry(&w, &h, &d);
  if (x + sl.width > w) x = l.x - sl.width + 3;
  PlaceInside(&x, &y, sl);
  MenuLevel sub{l.set, e.submenu, x, y, -1};
  if (selectFirst) {
    const std::vector<MenuEntry>& es = MenuSets[l.set].menus[e.submenu].entries;
    for (size_t k = 0; k < es.size(); ++k)
      if (!es[k].separator) {
        sub.hot = static_cast<int32_t>(k);
        break;
      }
  }
  gTrack.levels.push_back(sub);
}

// Opens the drop-down of bar entry i.
void OpenBarEntry(int32_t i, bool selectFirst) {
  gTrack.barHot = i;
  gTrack.levels.clear();
  const std::vector<MenuEntry>& top = MenuSets[0].menus[0].entries;
  if (i < 0 || i >= static_cast<int32_t>(top.size())) return;
  const MenuEntry& e = top[static_cast<size_t>(i)];
  if (e.submenu < 0 || e.greyed) return;
  const MenuBarLayout bl = MenuLayoutBar();
  const MenuPopupLayout sl = MenuLayoutPopup(0, e.submenu);
  int32_t x = bl.left[static_cast<size_t>(i)], y = BarOnStrip() ? 0 : BarTop() + kMenuBarHeight;
  PlaceInside(&x, &y, sl, true);
  MenuLevel l{0, e.submenu, x, y, -1};
  if (selectFirst)
    for (size_t k = 0; k < MenuSets[0].menus[e.submenu].entries.size(); ++k)
      if (!MenuSets[0].menus[e.submenu].entries[k].separator) {
        l.hot = static_cast<int32_t>(k);
        break;
      }
  gTrack.levels.push_back(l);
}

void Finish(int32_t id) {
  gTrack.done = true;
  gTrack.result = id;
}

// Chooses level i's hot entry: an item ends the loop with its id, a submenu opens.
void Activate(size_t i, bool fromKey) {
  const MenuLevel& l = gTrack.levels[i];
  if (l.hot < 0) return;
  const MenuEntry& e = EntriesOf(l)[static_cast<size_t>(l.hot)];
  if (e.submenu >= 0) {
    OpenSub(i, fromKey);
    return;
  }
  if (MenuEntryChoosable(e)) Finish(static_cast<int32_t>(e.id));
}

// The level and entry under a picture point (-1 when none; the deepest level first); strip is
// -1 or 1 on a scrolling pop-up's top or bottom strip, else 0.
bool HitLevel(int32_t x, int32_t y, size_t* level, int32_t* entry, int32_t* strip = nullptr) {
  for (size_t i = gTrack.levels.size(); i-- > 0;) {
    const MenuLevel& l = gTrack.levels[i];
    const MenuPopupLayout pl = MenuLayoutPopup(l.set, l.menu);
    const MenuPopupView v = ViewOf(l, pl);
    if (x < l.x || y < l.y || x >= l.x + pl.width || y >= l.y + v.height) continue;
    *level = i;
    *entry = -1;
    if (strip) *strip = 0;
    if (v.scrolls && y < l.y + 3 + kMenuScrollStrip) {
      if (strip) *strip = -1;
      return true;
    }
    if (v.scrolls && y >= l.y + v.height - 3 - kMenuScrollStrip) {
      if (strip) *strip = 1;
      return true;
    }
    for (int32_t k = v.first; k <= v.last; ++k) {
      const int32_t top = l.y + MenuViewRowTop(pl, v, static_cast<size_t>(k));
      if (y >= top && y < top + pl.rowHeight[static_cast<size_t>(k)]) *entry = k;
    }
    return true;
  }
  return false;
}

int32_t HitBar(int32_t x, int32_t y, bool strip) {
  if (!strip && !BarOnWindow(gTrack.window)) return -2;
  if (strip && !BarOnStrip()) return -2;
  if (y < 0 || y >= kMenuBarHeight) return -2;
  const MenuBarLayout bl = MenuLayoutBar();
  for (size_t i = 0; i < bl.left.size(); ++i)
    if (x >= bl.left[i] && x < bl.left[i] + bl.width[i]) return static_cast<int32_t>(i);
  return -1;
}

void MoveHot(MenuLevel* l, int32_t step) {
  const std::vector<MenuEntry>& es = EntriesOf(*l);
  const int32_t n = static_cast<int32_t>(es.size());
  if (n == 0) return;
  int32_t k = l->hot;
  for (int32_t tries = 0; tries < n; ++tries) {
    k = k < 0 ? (step > 0 ? 0 : n - 1) : (k + step + n) % n;
    if (!es[static_cast<size_t>(k)].separator) {
      l->hot = k;
      return;
    }
  }
}

void BarStep(int32_t step) {
  const int32_t n = static_cast<int32_t>(MenuSets[0].menus[0].entries.size());
  if (n == 0) return;
  int32_t k = gTrack.barHot;
  for (int32_t tries = 0; tries < n; ++tries) {
    k = (k + step + n) % n;
    if (!MenuSets[0].menus[0].entries[static_cast<size_t>(k)].separator) break;
  }
  OpenBarEntry(k, true);
}

void OnKey(uint32_t vk) {
  if (gTrack.levels.empty()) {
    if (!gTrack.bar) {
      Finish(0);
      return;
    }
    if (vk == VK_ESCAPE || vk == VK_F10 || vk == VK_MENU)
      Finish(0);
    else if (vk == VK_LEFT)
      BarStep(-1);
    else if (vk == VK_RIGHT)
      BarStep(1);
    else if (vk == VK_DOWN || vk == VK_RETURN)
      OpenBarEntry(gTrack.barHot, true);
    return;
  }
  const size_t top = gTrack.levels.size() - 1;
  MenuLevel& l = gTrack.levels[top];
  switch (vk) {
    case VK_UP:
      MoveHot(&l, -1);
      Reveal(&l);
      break;
    case VK_DOWN:
      MoveHot(&l, 1);
      Reveal(&l);
      break;
    case VK_RIGHT: {
      const bool sub = l.hot >= 0 && EntriesOf(l)[static_cast<size_t>(l.hot)].submenu >= 0;
      if (sub)
        OpenSub(top, true);
      else if (gTrack.bar)
        BarStep(1);
      break;
    }
    case VK_LEFT:
      if (top > 0)
        gTrack.levels.pop_back();
      else if (gTrack.bar)
        BarStep(-1);
      break;
    case VK_RETURN: Activate(top, true); break;
    case VK_ESCAPE:
      if (top > 0)
        gTrack.levels.pop_back();
      else
        Finish(0);
      break;
    case VK_F10:
    case VK_MENU: Finish(0); break;
    default: break;
  }
}

bool IsInput(uint32_t message) {
  return (message >= WM_KEYDOWN && message <= 0x0109) ||
         (message >= WM_MOUSEMOVE && message <= 0x020E);
}

// Takes one message while the loop runs; false leaves it to its window procedure.
bool TrackMessage(const PlatformMessage& m) {
  PlatformWindow* own = HwndAt(gTrack.window);
  PlatformWindow* strip = EngineRun.MenuStripWindow;
  const bool mine = m.window != nullptr && (m.window == own || m.window == strip);
  if (!IsInput(m.message)) return false;
  if (!mine) return true;
  const bool onStrip = m.window == strip;
  int32_t x = MsgPointX(m.lParam), y = MsgPointY(m.lParam);
  if (!onStrip) ClientToImage(gTrack.window, x, y, &x, &y);
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: OnKey(static_cast<uint32_t>(m.wParam)); return true;
    case WM_MOUSEMOVE: {
      if (gTrack.bar) {
        const int32_t b = HitBar(x, y, onStrip);
        if (b >= 0 && b != gTrack.barHot) {
          OpenBarEntry(b, false);
          return true;
        }
      }
      size_t level = 0;
      int32_t entry = -1, scroll = 0;
      const bool hit = !onStrip && HitLevel(x, y, &level, &entry, &scroll);
      if (hit && scroll != 0) {
        // Resting on a strip scrolls from the loop's clock, a row at a time.
        if (gTrack.scrollStep != scroll || gTrack.scrollLevel != level) {
          gTrack.scrollLevel = level;
          gTrack.scrollStep = scroll;
          gTrack.scrollLast = PlatformTimeGetTime();
        }
        return true;
      }
      gTrack.scrollStep = 0;
      if (!hit) return true;
      gTrack.levels.resize(level + 1);
      gTrack.levels[level].hot = entry;
      if (entry >= 0 && EntriesOf(gTrack.levels[level])[static_cast<size_t>(entry)].submenu >= 0)
        OpenSub(level, false);
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      if (gTrack.bar) {
        const int32_t b = HitBar(x, y, onStrip);
        if (b >= 0) {
          if (b == gTrack.barHot && !gTrack.levels.empty())
            Finish(0);
          else
            OpenBarEntry(b, false);
          return true;
        }
      }
      size_t level = 0;
      int32_t entry = -1;
      if (onStrip || !HitLevel(x, y, &level, &entry)) Finish(0);
      return true;
    }
    case WM_MOUSEWHEEL: {
      // The deepest pop-up that scrolls takes the wheel (a notch away from the person: up).
      const int32_t delta = static_cast<int16_t>(static_cast<uint16_t>(m.wParam >> 16));
      const int32_t rows = delta / 120 * -kWheelRows;
      for (size_t i = gTrack.levels.size(); rows != 0 && i-- > 0;) {
        const MenuLevel& l = gTrack.levels[i];
        if (!ViewOf(l, MenuLayoutPopup(l.set, l.menu)).scrolls) continue;
        ScrollLevel(i, rows);
        break;
      }
      return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      size_t level = 0;
      int32_t entry = -1, scroll = 0;
      if (onStrip || !HitLevel(x, y, &level, &entry, &scroll)) return true;
      if (scroll != 0) ScrollLevel(level, scroll);
      if (entry < 0) return true;
      gTrack.levels.resize(level + 1);
      gTrack.levels[level].hot = entry;
      Activate(level, false);
      return true;
    }
    default: return true;
  }
}

// The next message handed over by the main thread (threaded frame loop); false when none.
bool ForwardedTake(PlatformMessage* m) {
  std::lock_guard<std::mutex> g(gForward.lock);
  if (gForward.messages.empty()) return false;
  *m = gForward.messages.front();
  gForward.messages.pop_front();
  return true;
}

// While the mouse rests on a scroll strip, a row per period; true when it scrolled.
bool ScrollTick() {
  if (gTrack.scrollStep == 0 || gTrack.scrollLevel >= gTrack.levels.size()) return false;
  const uint32_t now = PlatformTimeGetTime();
  if (now - gTrack.scrollLast < kScrollPeriod) return false;
  gTrack.scrollLast = now;
  const int32_t before = gTrack.levels[gTrack.scrollLevel].first;
  ScrollLevel(gTrack.scrollLevel, gTrack.scrollStep);
  return gTrack.scrollLevel < gTrack.levels.size() &&
         gTrack.levels[gTrack.scrollLevel].first != before;
}

int32_t RunLoop() {
  gTrack.active = true;
  gTrack.done = false;
  gTrack.result = 0;
  gTrack.scrollStep = 0;
  const bool mainThread = PlatformIsMainThread();
  if (!mainThread) {
    std::lock_guard<std::mutex> g(gForward.lock);
    gForward.messages.clear();
    gForward.open = true;
  }
  const uint32_t signals = PlatformQuitSignalCount();
  Redraw();
  while (!gTrack.done) {
    if (EngineRun.QuitRequested || PlatformQuitSignalCount() != signals) break;
    PlatformMessage m{};
    if (ScrollTick()) Redraw();
    if (!mainThread) {
      if (!ForwardedTake(&m)) {
        PlatformSleep(10);
        continue;
      }
      TrackMessage(m);
      if (!gTrack.done) Redraw();
      continue;
    }
    if (!PlatformPeekMessage(&m)) {
      PlatformSleep(10);
      continue;
    }
    if (PlatformGetMessage(&m) == 0) {
      // The loop ends; the quit goes on to the engine's own loop.
      PlatformPostQuitMessage(static_cast<int32_t>(m.wParam));
      break;
    }
    if (!TrackMessage(m)) {
      PlatformDispatchMessage(&m);
      continue;
    }
    if (!gTrack.done) Redraw();
  }
  const int32_t id = gTrack.done ? gTrack.result : 0;
  gForward.open = false;
  gTrack.active = false;
  gTrack.levels.clear();
  gTrack.barHot = -1;
  gTrack.bar = false;
  Redraw();
  return id;
}

// The bar asked for by the window procedure while the frame function runs on its own thread:
// the frame function's pop-up step runs it (request kMenuBarRequest).
struct BarRequest {
  std::atomic<int32_t> x{-1};  // the click's x on the bar, -1 for F10 or Alt
  std::atomic<bool> onStrip{false};
};
BarRequest gBarRequest;
bool gAltAlone = false;  // Alt went down and no other key since (main thread)

// The bar entry a key opens (the first that is not a separator) or the one under x; -1: none.
int32_t BarStart(int32_t x, bool onStrip) {
  if (!MenuSetHasMenu(0)) return -1;
  gTrack.window = MenuBar.onStrip || !WindowIndexValid(MenuBar.window) ? 0 : MenuBar.window;
  if (x >= 0) return HitBar(x, 0, onStrip);
  const std::vector<MenuEntry>& es = MenuSets[0].menus[0].entries;
  for (size_t i = 0; i < es.size(); ++i)
    if (!es[i].separator) return static_cast<int32_t>(i);
  return -1;
}

int32_t RunBar(int32_t start, bool byKey) {
  if (!MenuSetHasMenu(0) || start < 0) return 0;
  // The bar's drop-downs open over the window that carries it (the main window for the strip).
  gTrack.window = MenuBar.onStrip || !WindowIndexValid(MenuBar.window) ? 0 : MenuBar.window;
  gTrack.bar = true;
  OpenBarEntry(start, byKey);
  return RunLoop();
}

}  // namespace

int32_t PopupMenuTrack(uint8_t set, int32_t screenX, int32_t screenY) {
  if (set == kMenuBarRequest) {
    if (gTrack.active) return 0;
    const int32_t x = gBarRequest.x.exchange(-1);
    return RunBar(BarStart(x, gBarRequest.onStrip), x < 0);
  }
  if (gTrack.active || set >= kMenuSetCount || !MenuSetHasMenu(set)) return 0;
  const std::vector<MenuEntry>& root = MenuSets[set].menus[0].entries;
  if (root.empty() || root[0].submenu < 0) return 0;
  PlatformWindow* main = MainHwnd();
  if (!main) return 0;
  int32_t cx = screenX, cy = screenY;
  PlatformScreenToClient(main, &cx, &cy);
  int32_t x = 0, y = 0;
  gTrack.window = 0;
  ClientToImage(0, cx, cy, &x, &y);
  const MenuPopupLayout l = MenuLayoutPopup(set, root[0].submenu);
  PlaceInside(&x, &y, l);
  gTrack.bar = false;
  gTrack.levels.assign(1, MenuLevel{set, root[0].submenu, x, y, -1});
  return RunLoop();
}

bool MenuBarInput(GameWindow* w, PlatformWindow* hwnd, uint32_t message, uintptr_t wParam,
                  intptr_t lParam) {
  const bool onStrip = hwnd != nullptr && hwnd == EngineRun.MenuStripWindow;
  // A menu open on the frame-loop thread takes this window's input.
  if (gForward.open && IsInput(message) &&
      (onStrip || (w && static_cast<int32_t>(w->index) == gTrack.window))) {
    std::lock_guard<std::mutex> g(gForward.lock);
    gForward.messages.push_back(PlatformMessage{hwnd, message, wParam, lParam});
    return true;
  }
  // The strip shows the bar again whenever the system asks for a repaint (when it is shown).
  if (onStrip && message == WM_PAINT && BarOnStrip() && PlatformIsMainThread() &&
      !EngineRun.ThreadedGameLoop)
    MenuStripPresent();
  if (gTrack.active || !MenuSetHasMenu(0)) return false;
  const int32_t index = w ? static_cast<int32_t>(w->index) : -1;
  if (onStrip ? !BarOnStrip() : !BarOnWindow(index)) return false;
  // With the frame function on its own thread the menus belong to that thread: the bar's area
  // is told by its height alone, and the frame function's pop-up step opens the bar.
  const bool threaded = EngineRun.ThreadedGameLoop != 0;
  int32_t clickX = -1;
  const bool keyDown = message == WM_SYSKEYDOWN || message == WM_KEYDOWN;
  const bool keyUp = message == WM_SYSKEYUP || message == WM_KEYUP;
  if (keyDown && wParam == VK_MENU) {
    // Alt opens the bar when it is let go without another key in between.
    gAltAlone = true;
    return false;
  }
  if (keyDown) gAltAlone = false;
  if (keyUp && wParam == VK_MENU) {
    const bool alone = gAltAlone;
    gAltAlone = false;
    if (!alone) return false;
  } else if (keyDown && wParam == VK_F10) {
  } else if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_MOUSEMOVE ||
             message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) {
    int32_t x = MsgPointX(lParam), y = MsgPointY(lParam);
    if (!onStrip) ClientToImage(index, x, y, &x, &y);
    if (y < 0 || y >= kMenuBarHeight) return false;
    if (message != WM_LBUTTONDOWN) return true;  // the bar's own area
    clickX = std::max(x, 0);
  } else {
    return false;
  }
  if (threaded) {
    gBarRequest.onStrip = onStrip;
    gBarRequest.x = clickX;
    EngineRun.PopupMenuRequest = kMenuBarRequest;
    return true;
  }
  const int32_t id = RunBar(BarStart(clickX, onStrip), clickX < 0);
  if (id != 0 && hwnd) PlatformPostMessage(hwnd, WM_COMMAND, static_cast<uint32_t>(id), 0);
  return true;
}

bool MenuOverlayActive(int32_t window) {
  return BarOnWindow(window) ||
         (gTrack.active && gTrack.window == window && !gTrack.levels.empty());
}

void MenuOverlayDraw(int32_t window, uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                     const PlatformRect& dst) {
  if (!WindowIndexValid(window)) return;
  gTrack.imageW[window] = width;
  gTrack.imageH[window] = height;
  gTrack.dst[window] = dst;
  const MenuCanvas c{pixels, width, height, stride};
  const bool tracked = gTrack.active && gTrack.window == window;
  if (BarOnWindow(window)) {
    gTrack.barShownOn = window;
    MenuDrawBar(c, BarTop(), tracked && gTrack.bar ? gTrack.barHot : -1, tracked && gTrack.bar);
  }
  if (!tracked) return;
  for (const MenuLevel& l : gTrack.levels)
    MenuDrawPopup(c, l.x, l.y, l.set, l.menu, l.hot, height - l.y, l.first);
}

void MenuStripPresent() {
  PlatformWindow* strip = EngineRun.MenuStripWindow;
  if (!strip) return;
  const int32_t w = std::max(1, strip->width.load());
  gTrack.stripPixels.assign(static_cast<size_t>(w) * kMenuBarHeight * 4, 0);
  MenuDrawBar(MenuCanvas{gTrack.stripPixels.data(), w, kMenuBarHeight, w * 4}, 0,
              gTrack.bar ? gTrack.barHot : -1, gTrack.bar);
  PlatformWindowPresent(strip, gTrack.stripPixels.data(), w, kMenuBarHeight, w * 4,
                        PlatformRect{0, 0, w, kMenuBarHeight});
}

void MenuAttach(int32_t window, bool attach) {
  if (!attach) {
    MenuBar = MenuBarRecord{-1, false};
  } else {
    MenuBar.window = window;
    MenuBar.onStrip = window == 0 && EngineRun.FullscreenActive;
  }
  // The window that showed the bar until now and the one that shows it now are drawn again
  // (the main window always: its picture may carry the bar or have lost it to the strip).
  const int32_t before = gTrack.barShownOn;
  gTrack.barShownOn = -1;
  for (int32_t i = 0; i < kGameWindowCount; ++i) {
    if (i != 0 && i != before && !BarOnWindow(i)) continue;
    if (GameWindow* w = WindowAt(i))
      if (w->hwnd) WindowRepaintNow(w);
  }
  if (MenuBar.onStrip) MenuStripPresent();
}

void MenuModuleReset() {
  MenusDestroyAll();
  MenuBar = MenuBarRecord{-1, false};
  gTrack.active = false;
  gTrack.levels.clear();
  for (int32_t i = 0; i < kGameWindowCount; ++i) {
    gTrack.imageW[i] = gTrack.imageH[i] = 0;
    gTrack.dst[i] = PlatformRect{0, 0, 0, 0};
  }
  gTrack.window = 0;
  gTrack.barShownOn = -1;
  gTrack.stripPixels.clear();
  MenuFontRelease();
}
