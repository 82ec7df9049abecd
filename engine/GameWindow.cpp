// Game windows and the window commands 103, 104 and 105 (see GameWindow.h).
#include "engine/GameWindow.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/Sjis.h"
#include "core/Error.h"
#include "core/SysInfo.h"
#include "core/ErrorCodes.h"
#include "core/ObjectTree.h"
#include "engine/ScreenMode.h"
#include "engine/Window.h"
#include "graphics/Layer.h"
#include "script/CmdArgs.h"
#include "script/CommandNumbers.h"
#include "script/GameConfig.h"
#include "script/ScriptData.h"
#include "script/Var.h"

// Keeps per-window state beside the GameWindow table and carries out the script's window commands.
// Command 103 sets a window's size, title, opacity, visibility, position, stacking, root object,
// menu, shape and modes, and creates the system window on first use. Command 104 hides a sub
// window, and command 105 reads one value back into a variable. GameWindowCreate builds the system
// window from the configuration's frame flag, the screen-saver mode and the GameWindowFlags
// switches, and records the outer position and topmost state in GameWindowExtra at the window's
// index, where command 103 and WindowCaptionDragHit also keep their paths.
GameWindowExtraRecord GameWindowExtra[kGameWindowCount];
// Shared by all windows: GameWindowCreate reads the layered and thickFrame switches, and command
// 103 keyword 25 changes thickFrame.
GameWindowFlagsRecord GameWindowFlags{};
// Called by command 103 keyword 22 only when set; a nonzero result makes the whole command fail.
int32_t (*GameWindowMenuBuild)(GameWindow* w, const char* path) = nullptr;

namespace {

// clang-format off
// "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。"
const char kRootEmptyText[] =
    "\x83T\x83" "C\x83Y\x82\xAA 0x0 \x82\xCC\x83\x8C\x83" "C\x83\x84\x83Z\x83" "b\x83g\x82\xF0"
    "\x95\\\x8E\xA6\x91\xCE\x8F\xDB\x82\xC9\x8Ew\x92\xE8\x82\xB7\x82\xE9\x82\xB1\x82\xC6\x82\xCD"
    "\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// clang-format on

const char kLayeredErrorText[] = "SetLayeredWindowAttributes Error.";

// Upper bound for keywords 7 to 10; a value outside 1..8192 is reported and the command stops.
constexpr int32_t kSizeMax = 8192;
// Cap on the row runs of a shape: an image with more than 2000 non-black runs leaves the stored
// shape untouched.
constexpr int32_t kShapeRectMax = 2000;

// Falls back to an empty text so the error report always has a keyword name.
const char* KeywordName(int32_t command, int32_t keyword) {
  const CommandKeyword* k = CommandKeywordFind(command, keyword);
  return k && k->name ? k->name : "";
}

// Reports the offending value with the command and keyword names; callers then return -1.
void ValueError(int32_t command, int32_t keyword, int64_t value) {
  ReportScriptErrorF(kErrWindowValue, 1, CommandName(command), KeywordName(command, keyword),
                     value);
}

// Cap for keyword 9: the screen mode's width once known, otherwise the desktop width.
int32_t ScreenW() {
  return ScreenMode.screenWidth > 0 ? ScreenMode.screenWidth : EngineProcess.DesktopWidth;
}
int32_t ScreenH() {
  return ScreenMode.screenHeight > 0 ? ScreenMode.screenHeight : EngineProcess.DesktopHeight;
}

// The graphics object a keyword names (joined with the current graphics path); null after the
// report of a missing object (or of a path that cannot be joined).
ObjectNode* ObjectArg(int32_t keyword, std::string* joined) {
  // A missing text counts as an empty path, which the join resolves against the current graphics
  // path.
  const char* path = CmdArgText(keyword);
  if (!path) path = "";
  ObjectTreeRecord& tree = ObjectTrees[kObjectTreeGraphics];
  // A failed join returns null without a report from here.
  if (ObjectPathJoin(joined, path, tree.currentPath.c_str(), false) < 0) return nullptr;
  // With no graphics tree there is nothing to search, so the missing-object report follows.
  ObjectNode* node = tree.root ? LayerNodeFindQuiet(*joined, kObjectFindAny) : nullptr;
  // A node that exists but holds no graphics object is reported the same as a missing one.
  if (!node || !LayerOf(node)) {
    ReportScriptErrorF(kErrArgObjectMissing, 1, CommandName(kCmdWindow), path);
    return nullptr;
  }
  return node;
}

// 0 when no record is found; command 105 treats 2 as a floating variable, 3 as a string and any
// other type as a number.
uint8_t VarTypeOf(int64_t v) {
  const VarRecord* r = VarRecordFind(v);
  return r ? r->type : 0;
}

}  // namespace

// Both records go back to their default values, dropping stored shapes, paths and switches.
void GameWindowStateReset() {
  for (GameWindowExtraRecord& e : GameWindowExtra) e = GameWindowExtraRecord{};
  GameWindowFlags = GameWindowFlagsRecord{};
}

// Returns 1 on success and 0 otherwise. The index must lie in the window table, because it selects
// the GameWindowExtra record.
int32_t GameWindowCreate(GameWindow* w, int32_t show, const char* className, const char* title) {
  if (!w || w->index >= static_cast<uint32_t>(kGameWindowCount)) return 0;
  const bool frame = GameConfig.windowFrameFlag != 0;
  const bool fullStart = EngineProcess.ScreenSaverMode != 0;
  uint32_t style = 0;
  // A screen-saver start is always borderless, and so is a frameless main window. A framed main
  // window with the thick-frame switch is resizable; other windows keep style 0.
  if (fullStart) {
    style = PLATFORM_WINDOW_BORDERLESS;
  } else if (w->index == 0 && !frame) {
    style = PLATFORM_WINDOW_BORDERLESS;
  } else if (w->index == 0 && GameWindowFlags.thickFrame) {
    style = PLATFORM_WINDOW_RESIZABLE;
  }
  // Screen-saver start in a framed game: the borderless window is also topmost.
  if (frame && fullStart) style |= PLATFORM_WINDOW_TOPMOST;
  if (!frame && w->index == 0) style |= PLATFORM_WINDOW_SKIP_TASKBAR;
  // Sub windows of a framed game start at the work area's corner; the others are centred in it.
  PlatformRect bounds, usable;
  PlatformDisplayBounds(0, &bounds, &usable);
  int32_t x = usable.left, y = usable.top;
  if (w->index == 0 || !frame) {
    // Centred in 64 bits: usable 0..1920 with width 800 gives x = 560. A window wider than the
    // area gives a negative offset, clamped to the left edge.
    x = static_cast<int32_t>(usable.left + (int64_t{usable.right - usable.left} - w->width) / 2);
    y = static_cast<int32_t>(usable.top + (int64_t{usable.bottom - usable.top} - w->height) / 2);
    if (x < usable.left) x = usable.left;
    if (y < usable.top) y = usable.top;
  }
  PlatformWindowDesc d;
  d.className = className ? className : "";
  d.title = title ? title : "";
  d.x = x;
  d.y = y;
  // A zero or negative size is raised to 1 so the platform always gets a real window.
  d.width = w->width > 0 ? w->width : 1;
  d.height = w->height > 0 ? w->height : 1;
  d.style = style;
  d.proc = MainWndProc;
  // The window procedure finds this GameWindow through the user data.
  d.userData = w;
  PlatformWindow* h = PlatformWindowCreate(&d);
  if (!h) return 0;
  GameWindowExtraRecord& e = GameWindowExtra[w->index];
  // With the layered switch the window starts at opacity 160. On failure the user data is cleared
  // before destruction so the procedure no longer reaches w, and w->hwnd stays unset.
  if (GameWindowFlags.layered) {
    if (!PlatformWindowSetOpacity(h, 160)) {
      ErrorBox("", kLayeredErrorText);
      PlatformWindowSetUserData(h, nullptr);
      PlatformWindowDestroy(h);
      return 0;
    }
    e.opacity = 160;
  }
  // The handle is stored only once creation and opacity have both succeeded.
  w->hwnd = h;
  EngineRun.GameWindowSlot[w->index] = static_cast<int32_t>(w->index);
  const PlatformFrame f = PlatformWindowFrameGet(h);
  // Outer position: the client origin minus the frame offsets, the inverse of what keywords 4 and
  // 5 apply.
  e.x = h->x - f.left;
  e.y = h->y - f.top;
  e.topmost = (style & PLATFORM_WINDOW_TOPMOST) ? 1 : 0;
  // A frameless main window is placed explicitly among the non-topmost windows.
  if (w->index == 0 && !frame) PlatformWindowSetZOrder(h, PLATFORM_ZORDER_NOTOPMOST);
  // GameWindowCreateStep passes 0 for the main window and 1 for sub windows; command 103 passes
  // the window's shown flag.
  if (show) PlatformWindowShow(h, SW_SHOW);
  return 1;
}

// Returns 0 or -1. The main window's class name is the instance mutex name; sub windows append
// "_sub_<index>", as command 103 does.
int32_t GameWindowCreateStep(int32_t index) {
  if (index < 0 || index >= kGameWindowCount || !EngineRun.GameWindowTable[index]) return -1;
  GameWindow* w = EngineRun.GameWindowTable[index];
  char className[300];
  if (index == 0)
    std::snprintf(className, sizeof className, "%s", EngineProcess.InstanceMutexName);
  else
    std::snprintf(className, sizeof className, "%s_sub_%d", EngineProcess.InstanceMutexName, index);
  return GameWindowCreate(w, index == 0 ? 0 : 1, className, w->title) == 1 ? 0 : -1;
}

// Row runs of non-black pixels become one-pixel-high rectangles, e.g. a row black, red, red,
// black, blue gives {1,y,3,y+1} and {4,y,5,y+1}. Returns the count, 0 on bad input, or -1 with the
// list emptied when more than max runs appear.
int32_t WindowRegionBuild(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                          std::vector<PlatformRect>* out, int32_t max) {
  out->clear();
  // The stride must cover four bytes per pixel.
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    int32_t x = 0;
    while (x < width) {
      // Pure black (whatever the alpha) is cut out.
      auto kept = [row](int32_t i) {
        const uint8_t* p = row + static_cast<size_t>(i) * 4;
        return (p[0] | p[1] | p[2]) != 0;
      };
      while (x < width && !kept(x)) ++x;
      if (x >= width) break;
      const int32_t start = x;
      while (x < width && kept(x)) ++x;
      // Checked before each push, so exactly max runs still fit.
      if (static_cast<int32_t>(out->size()) >= max) {
        out->clear();
        return -1;
      }
      out->push_back(PlatformRect{start, y, x, y + 1});
    }
  }
  return static_cast<int32_t>(out->size());
}

// The shape is stored in the window's record even when no system window exists yet. Returns 0 only
// when the platform accepts the shape.
int32_t WindowShapeFromImage(GameWindow* w, const uint8_t* pixels, int32_t width, int32_t height,
                             int32_t stride) {
  std::vector<PlatformRect> rects;
  if (WindowRegionBuild(pixels, width, height, stride, &rects, kShapeRectMax) < 0) return -1;
  GameWindowExtraRecord& e = GameWindowExtra[w->index];
  e.shape = rects;
  e.shapeSet = 1;
  PlatformWindow* h = w->hwnd;
  if (!h) return -1;
  if (PlatformWindowSetShape(h, rects.data(), static_cast<int32_t>(rects.size())) == 0) return 0;
  // The note is logged once per process, whichever window fails first.
  static std::atomic<uint8_t> logged{0};
  if (logged.exchange(1) == 0)
    DebugLog("window shapes are not available here (X11 with the shape extension): windows stay "
             "rectangular");
  return -1;
}

// Clearing topmost first lets a topmost window drop back before it is raised; keyword 6 value 3
// uses this.
void WindowSetZOrder(GameWindow* w) {
  PlatformWindow* h = w ? w->hwnd.load() : nullptr;
  if (!h) return;
  PlatformWindowSetZOrder(h, PLATFORM_ZORDER_NOTOPMOST);
  PlatformWindowSetZOrder(h, PLATFORM_ZORDER_TOP);
}

// A zero or negative count becomes 0.
int32_t WindowFlash(GameWindow* w, int32_t count) {
  PlatformWindow* h = w ? w->hwnd.load() : nullptr;
  if (!h) return -1;
  return PlatformWindowFlash(h, count > 0 ? static_cast<uint32_t>(count) : 0) ? 0 : -1;
}

// True when the drag object's pixel under (x, y) is not black. The point is made relative to the
// object's position; a negative pixel value means outside it.
bool WindowCaptionDragHit(GameWindow* w, int32_t x, int32_t y) {
  if (!w || w->index >= static_cast<uint32_t>(kGameWindowCount)) return false;
  const std::string& path = GameWindowExtra[w->index].dragPath;
  if (path.empty() || !ObjectTrees[kObjectTreeGraphics].root) return false;
  const ObjectNode* node = LayerNodeFindQuiet(path, kObjectFindAny);
  const LayerImage* m = node ? LayerOf(node) : nullptr;
  if (!m) return false;
  const int64_t px = LayerPixelAt(m, int64_t{x} - m->x, int64_t{y} - m->y);
  return px >= 0 && (px & 0xFFFFFF) != 0;
}

// --- Command 103 -------------------------------------------------------------------------------

int32_t WindowCommand() {
  // Only the low byte of the decoder's result decides failure.
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdWindow)) != 0) return -1;
  const int64_t index = CmdArgInt(0, 0);
  if (index < 0 || index >= kGameWindowCount || !EngineRun.GameWindowTable[index]) {
    ValueError(kCmdWindow, 0, index);
    return -1;
  }
  GameWindow* w = EngineRun.GameWindowTable[index];
  GameWindowExtraRecord& e = GameWindowExtra[index];
  PlatformWindow* h = w->hwnd;
  // 7, 8: the logical client size (the main window only while in a plain window).
  int32_t newW = w->width > 0 ? w->width : 128, newH = w->height > 0 ? w->height : 128;
  if (!h) {
    newW = 128;
    newH = 128;
  }
  bool sized = false;
  // The main window takes keywords 7 and 8 only in a plain window, but their range is still
  // checked.
  const bool sizable = index != 0 || IsPlainWindowed();
  for (int32_t k : {7, 8}) {
    if (!CmdArgGiven(k)) continue;
    const int64_t v = CmdArgInt(k, 0);
    if (v < 1 || v > kSizeMax) {
      ValueError(kCmdWindow, k, v);
      return -1;
    }
    if (!sizable) continue;
    (k == 7 ? newW : newH) = static_cast<int32_t>(v);
    sized = true;
  }
  // 9, 10: the client scaled to a width (height), capped by the screen, keeping the aspect.
  for (int32_t k : {9, 10}) {
    if (!CmdArgGiven(k)) continue;
    const int64_t v = CmdArgInt(k, 0);
    if (v < 1 || v > kSizeMax) {
      ValueError(kCmdWindow, k, v);
      return -1;
    }
    const int64_t cap = k == 9 ? ScreenW() : ScreenH();
    const int64_t side = cap > 0 && v > cap ? cap : v;
    const int64_t cw = k == 9 ? side : int64_t{newW} * side / newH;
    const int64_t ch = k == 9 ? int64_t{newH} * side / newW : side;
    if (h && cw > 0 && ch > 0) {
      if (index != 0) {
        e.clientW = static_cast<int32_t>(cw);
        e.clientH = static_cast<int32_t>(ch);
      }
      PlatformWindowMove(h, h->x, h->y, static_cast<int32_t>(cw), static_cast<int32_t>(ch));
    }
  }
  // The logical size changes only when it differs. The remembered client size is dropped, and the
  // main window also asks the screen code for the new size.
  if (sized && h && (newW != w->width || newH != w->height)) {
    w->width = newW;
    w->height = newH;
    w->rect = PlatformRect{0, 0, newW, newH};
    GameWindowBitmapInfoInit(w);
    e.clientW = e.clientH = 0;
    if (index == 0) ScreenSizeRequest(newW, newH, true);
    PlatformWindowMove(h, h->x, h->y, newW, newH);
  }
  // No window yet: it is made now, with its title.
  bool created = false;
  // Creating a window needs keyword 1; the window is shown only if its shown flag is already set.
  if (!h) {
    const char* title = CmdArgText(1);
    if (!title) {
      ReportScriptErrorF(kErrWindowTitleMissing, 1, CommandName(kCmdWindow));
      return -1;
    }
    w->width = newW;
    w->height = newH;
    e.clientW = e.clientH = 0;
    GameWindowInit(w, *title ? title : " ");
    char className[300];
    std::snprintf(className, sizeof className, "%s_sub_%d", EngineProcess.InstanceMutexName,
                  static_cast<int32_t>(index));
    if (GameWindowCreate(w, w->shown, className, w->title) != 1) return -1;
    h = w->hwnd;
    created = true;
  }
  // 1: the title, cut on a character boundary.
  if (const char* title = CmdArgText(1)) {
    // An empty title becomes one space. An existing window gets the new title here; a new one took
    // it at creation.
    SjisCopy(w->title, sizeof w->title, *title ? title : " ");
    if (!created) PlatformWindowSetTitle(h, w->title);
  }
  // 2: opacity, taken by the window with the layered switch.
  if (CmdArgGiven(2)) {
    const int64_t v = CmdArgInt(2, 0);
    // Clamped to 0..255 (300 gives 255, -5 gives 0) and stored even without the layered switch.
    e.opacity = static_cast<int32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    if (GameWindowFlags.layered) PlatformWindowSetOpacity(h, static_cast<uint8_t>(e.opacity));
  }
  // 3: shown.
  if (CmdArgGiven(3)) {
    // Any positive value shows; the platform is called only on a change.
    const uint8_t shown = CmdArgInt(3, 0) > 0 ? 1 : 0;
    if (shown != w->shown) {
      w->shown = shown;
      PlatformWindowShow(h, shown ? SW_SHOW : SW_HIDE);
    }
  }
  // 4, 5: the outer position.
  if (CmdArgGiven(4) || CmdArgGiven(5)) {
    // A keyword left out keeps the stored coordinate. Adding the frame offsets turns the outer
    // position into the client origin the move takes.
    if (CmdArgGiven(4)) e.x = static_cast<int32_t>(CmdArgInt(4, 0));
    if (CmdArgGiven(5)) e.y = static_cast<int32_t>(CmdArgInt(5, 0));
    const PlatformFrame f = PlatformWindowFrameGet(h);
    PlatformWindowMove(h, e.x + f.left, e.y + f.top, h->width, h->height);
  }
  // 6: stacking.
  if (CmdArgGiven(6)) {
    // 0 top, 1 topmost, 2 bottom, 3 re-raise (sub windows only). Every value but 1 clears topmost
    // first, so larger values only leave the topmost layer.
    const int64_t v = CmdArgInt(6, 0);
    if (v == 3 && index == 0) {
      ValueError(kCmdWindow, 6, v);
      return -1;
    }
    if (v != 1) {
      PlatformWindowSetZOrder(h, PLATFORM_ZORDER_NOTOPMOST);
      e.topmost = 0;
    }
    if (v == 0) PlatformWindowSetZOrder(h, PLATFORM_ZORDER_TOP);
    if (v == 1) {
      PlatformWindowSetZOrder(h, PLATFORM_ZORDER_TOPMOST);
      e.topmost = 1;
    }
    if (v == 2) PlatformWindowSetZOrder(h, PLATFORM_ZORDER_BOTTOM);
    if (v == 3) WindowSetZOrder(w);
  }
  if (CmdArgGiven(16)) w->maximizeAllowed = static_cast<uint8_t>(CmdArgInt(16, 0));
  if (CmdArgGiven(17)) e.closeAllowed = CmdArgInt(17, 0) != 0 ? 1 : 0;
  if (CmdArgGiven(18)) {
    const int64_t v = CmdArgInt(18, 0);
    // The main window's close mode must be 0..2; sub windows take any value cut to a byte.
    if (index == 0 && (v < 0 || v > 2)) {
      ValueError(kCmdWindow, 18, v);
      return -1;
    }
    w->closeMode = static_cast<uint8_t>(v);
  }
  if (CmdArgGiven(19)) WindowFlash(w, static_cast<int32_t>(CmdArgInt(19, 0)));
  // 21: the root graphics object the window shows.
  if (CmdArgGiven(21)) {
    // The previous root loses its window-root mark first. On any failure below, the window is left
    // with no root.
    if (ObjectNode* old = static_cast<ObjectNode*>(w->rootLayer))
      if (LayerImage* m = LayerOf(old)) m->windowRoot = 0;
    std::string joined;
    ObjectNode* node = ObjectArg(21, &joined);
    if (!node) {
      w->rootLayer = nullptr;
      return -1;
    }
    LayerImage* m = LayerOf(node);
    // An empty root is fatal: the box is shown and the engine is asked to quit.
    if (m->width == 0 || m->height == 0) {
      ErrorBox("", kRootEmptyText);
      QuitRequestSet();
      w->rootLayer = nullptr;
      return -1;
    }
    m->windowRoot = 1;
    w->rootLayer = node;
    LayerMarkWhole(node);
  }
  // 22: the menu path (the menu module builds the bar from it).
  if (const char* menu = CmdArgText(22)) {
    // The path is kept even if building the bar fails.
    e.menuPath = menu;
    if (GameWindowMenuBuild && GameWindowMenuBuild(w, menu) != 0) return -1;
  }
  // 23: the window's shape from an object's pixels.
  if (CmdArgGiven(23)) {
    std::string joined;
    ObjectNode* node = ObjectArg(23, &joined);
    if (!node) return -1;
    const LayerImage* m = LayerOf(node);
    // The pixels are read with stride width * 4; a shape that cannot be applied does not fail the
    // command.
    if (m->pixels)
      WindowShapeFromImage(w, m->pixels, static_cast<int32_t>(m->width),
                           static_cast<int32_t>(m->height), static_cast<int32_t>(m->width) * 4);
  }
  // 24: the drag-hit object.
  if (CmdArgGiven(24)) {
    const char* path = CmdArgText(24);
    // An empty path turns dragging off for this window. A valid one stores the joined path and
    // enables caption dragging engine-wide, which nothing here clears.
    if (!path || !*path) {
      e.dragPath.clear();
    } else {
      std::string joined;
      if (!ObjectArg(24, &joined)) return -1;
      e.dragPath = joined;
      EngineGame.CaptionDragEnabled = 1;
    }
  }
  // 12: the maximise box (kept as state: windows here have none of their own).
  if (CmdArgGiven(12) && !EngineRun.FullscreenActive) e.maximizeBox = CmdArgInt(12, 0) == 1 ? 1 : 0;
  if (CmdArgGiven(11) && CmdArgInt(11, 0) == 1) PlatformWindowRaise(h);
  // 13: the screen mode (main window only); after a switch the whole picture again.
  if (CmdArgGiven(13) && index == 0) {
    // Result 1 from ScreenModeSet redraws the whole root picture.
    if (ScreenModeSet(static_cast<int32_t>(CmdArgInt(13, 0))) == 1 && w->rootLayer)
      LayerMarkWhole(static_cast<ObjectNode*>(w->rootLayer));
  }
  // 14: minimise (2), minimise and hide (1, 3 and above), restore (0).
  if (CmdArgGiven(14)) {
    const int64_t v = CmdArgInt(14, 0);
    if (v == 2) {
      PlatformWindowShow(h, SW_MINIMIZE);
    } else if (v == 1 || v >= 3) {
      PlatformWindowShow(h, SW_MINIMIZE);
      PlatformWindowShow(h, SW_HIDE);
    } else if (v == 0) {
      PlatformWindowShow(h, SW_RESTORE);
      if (index == 0) EngineRun.WindowMaximized = 0;
      // Restoring in either GPU mode asks for the device to be rebuilt.
      if (EngineRun.D3dLayerMode || EngineRun.D3dPresentMode) WindowHookTable.d3dRebuildRequest();
    }
  }
  // 15: maximise, or restore a maximised window (through the window procedure).
  if (CmdArgGiven(15)) {
    // The main window's maximised state comes from the engine, a sub window's from its platform
    // window. The message lets the window procedure make the change.
    const bool maximized = index == 0 ? EngineRun.WindowMaximized.load() != 0 : h->maximized.load();
    PlatformPostMessage(h, WM_SYSCOMMAND, maximized ? SC_RESTORE : SC_MAXIMIZE, 0);
  }
  // 25: the thick frame (the window may be resized by its border).
  if (CmdArgGiven(25)) {
    const uint8_t thick = CmdArgInt(25, 0) != 0 ? 1 : 0;
    // The switch is always recorded for later creation, but the style changes only outside full
    // screen.
    if (thick != GameWindowFlags.thickFrame) {
      GameWindowFlags.thickFrame = thick;
      if (!EngineRun.FullscreenActive) {
        PlatformWindowSetStyle(h, thick ? (h->style | PLATFORM_WINDOW_RESIZABLE)
                                        : (h->style & ~PLATFORM_WINDOW_RESIZABLE));
        if (EngineRun.D3dPresentMode) WindowHookTable.d3dRebuildRequest();
      }
    }
  }
  return 0;
}

// --- Command 104 -------------------------------------------------------------------------------

int32_t ShowWindowCommand() {
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdShowWindow)) != 0) return -1;
  const int64_t index = CmdArgInt(0, 0);
  // Index 0 and out-of-range indexes are reported; a missing window or system window is skipped
  // without error.
  if (index < 1 || index >= kGameWindowCount) {
    ReportScriptErrorF(kErrWindowHideMain, 1, CommandName(kCmdShowWindow),
                       KeywordName(kCmdShowWindow, 0), index);
    return -1;
  }
  GameWindow* w = EngineRun.GameWindowTable[index];
  if (!w || !w->hwnd) return 0;
  // The shown flag follows, so that showing it again through command 103 is a change.
  w->shown = 0;
  PlatformWindowShow(w->hwnd, SW_HIDE);
  return 0;
}

// --- Command 105 -------------------------------------------------------------------------------

int32_t WindowRectGetCommand() {
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdWindowGet)) != 0) return -1;
  // Slot 1 is the output variable; without one the variable is -1 and its type 0.
  const uint32_t slot = CmdArgSlotOf(1);
  const int64_t var = slot ? CmdArgSlots[slot].refVariable : -1;
  const int64_t element = slot ? CmdArgSlots[slot].refElement : 0;
  const uint8_t type = VarTypeOf(var);
  // Writes one number: a string variable is a mismatch, a floating one gets a double, and any
  // other gets the integer.
  auto number = [&](int64_t v) -> int32_t {
    if (type == 3) {
      ReportScriptError(kErrArgVarMismatch, 1);
      return -1;
    }
    if (type == 2) {
      if (CmdVarSetters.setFloat) CmdVarSetters.setFloat(var, element, static_cast<double>(v));
    } else if (CmdVarSetters.setNumber) {
      CmdVarSetters.setNumber(var, element, v);
    }
    return 0;
  };
  const int64_t index = CmdArgInt(0, 0);
  GameWindow* w =
      index >= 0 && index < kGameWindowCount ? EngineRun.GameWindowTable[index] : nullptr;
  PlatformWindow* h = w ? w->hwnd.load() : nullptr;
  // Without a system window a string variable gets an empty text and any other gets 0.
  if (!h) {
    if (type == 3) {
      if (CmdVarSetters.setString) CmdVarSetters.setString(var, element, "", 0);
      return 0;
    }
    return number(0);
  }
  GameWindowExtraRecord& e = GameWindowExtra[index];
  // Only the first given keyword in this order answers; given both 10 and 3, keyword 3 answers.
  static const int32_t kOrder[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 14, 17};
  for (int32_t k : kOrder) {
    if (!CmdArgGiven(k)) continue;
    const PlatformFrame f = PlatformWindowFrameGet(h);
    switch (k) {
      // Keyword 2 means the window exists, so it is always 1 here.
      case 2: return number(1);
      case 3: return number(e.opacity);
      case 4: return number(w->shown);
      case 5: return number(w->active);
      case 6:
        if (type != 3) {
          ReportScriptError(kErrArgVarMismatch, 1);
          return -1;
        }
        if (CmdVarSetters.setString)
          CmdVarSetters.setString(var, element, w->title, std::strlen(w->title));
        return 0;
      // Reading the x position also refreshes the stored outer x.
      case 7: e.x = h->x - f.left; return number(e.x);
      case 8: return number(h->y - f.top);
      case 10: return number(w->width);
      case 11: return number(w->height);
      case 12: return number(h->width);
      case 13: return number(h->height);
      case 15: return number(EngineRun.FullscreenActive);
      case 16: return number(EngineRun.WindowMaximized);
      case 14: return number(PlatformWindowDisplay(h));
      case 17: return number(PlatformWindowIsIconic(h) ? 1 : 0);
      default: break;
    }
  }
  return 0;
}

// Installs the handlers for commands 103, 104 and 105.
void GameWindowCommandsBind() {
  CommandHandlerBind(kCmdWindow, WindowCommand);
  CommandHandlerBind(kCmdShowWindow, ShowWindowCommand);
  CommandHandlerBind(kCmdWindowGet, WindowRectGetCommand);
}
