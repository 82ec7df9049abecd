// Screen modes of the main window and the presented size (see ScreenMode.h).
#include "engine/ScreenMode.h"

#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/Settings.h"
#include "display/Display.h"
#include "engine/GameWindow.h"
#include "engine/Window.h"

ScreenModeRecord ScreenMode{};

namespace {

// clang-format off
// "PC環境が %d x %d 解像度でのフルスクリーンに対応していません。"
const char kModeMissingText[] =
    "PC\x8A\xC2\x8B\xAB\x82\xAA %d x %d \x89\xF0\x91\x9C\x93x\x82\xC5\x82\xCC\x83t\x83\x8B\x83X"
    "\x83N\x83\x8A\x81[\x83\x93\x82\xC9\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9"
    "\x82\xF1\x81" "B";
// clang-format on

// Mode indexes walked at most (the system's lists are far shorter).
constexpr int32_t kModeListMax = 10000;

int32_t ClampSide(int64_t v) {
  if (v < 1) return 1;
  if (v > INT32_MAX / 2) return INT32_MAX / 2;
  return static_cast<int32_t>(v);
}

int32_t CurrentBits() {
  if (ScreenMode.bitsPerPixel > 0) return ScreenMode.bitsPerPixel;
  if (EngineProcess.DesktopBits > 0) return EngineProcess.DesktopBits;
  return PlatformDesktopInfo().bitsPerPixel;
}

std::vector<PlatformDisplayMode> ModesOf(int32_t display) {
  std::vector<PlatformDisplayMode> modes(64);
  int32_t n = PlatformDisplayModes(display, modes.data(), static_cast<int32_t>(modes.size()));
  if (n > static_cast<int32_t>(modes.size())) {
    modes.resize(static_cast<size_t>(n < kModeListMax ? n : kModeListMax));
    n = PlatformDisplayModes(display, modes.data(), static_cast<int32_t>(modes.size()));
  }
  modes.resize(static_cast<size_t>(n < 0                                    ? 0
                                   : n < static_cast<int32_t>(modes.size()) ? n
                                                                            : modes.size()));
  return modes;
}

// A GPU device rebuild, when a GPU drawing mode and the change-resolution setting are on.
void RebuildRequest() {
  if ((EngineRun.D3dLayerMode || EngineRun.D3dPresentMode) &&
      EngineRun.FullscreenResolutionChange) {
    ScreenMode.rebuildPending = 1;
    WindowHookTable.d3dRebuildRequest();
  }
}

// The window as it was before full screen: presented size, style, place and size.
void WindowedRestore(GameWindow* w) {
  PlatformWindow* h = w->hwnd;
  PlatformWindowSetFullscreen(h, PLATFORM_FULLSCREEN_OFF, nullptr);
  ScreenMode.modeChanged = 0;
  DisplayMode.screenAreaWidth = 0;
  DisplayMode.screenAreaHeight = 0;
  if (ScreenMode.saved) {
    ScreenMode.saved = 0;
    if (ScreenMode.savedDisplayWidth > 0 && ScreenMode.savedDisplayHeight > 0)
      ScreenSizeRequest(ScreenMode.savedDisplayWidth, ScreenMode.savedDisplayHeight, true);
    if (!QuitIsRequested()) {
      PlatformWindowSetStyle(h, ScreenMode.savedStyle);
      const PlatformRect& r = ScreenMode.savedClient;
      PlatformWindowMove(h, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    ScreenMode.savedDisplayWidth = 0;
    ScreenMode.savedDisplayHeight = 0;
  }
  // The display that holds the window now; the cursor goes to its centre.
  ScreenMode.monitorIndex = PlatformWindowDisplay(h);
  PlatformRect usable;
  PlatformDisplayBounds(ScreenMode.monitorIndex, &ScreenMode.monitor, &usable);
  ScreenMode.screenWidth = ScreenMode.monitor.right - ScreenMode.monitor.left;
  ScreenMode.screenHeight = ScreenMode.monitor.bottom - ScreenMode.monitor.top;
  if (!QuitIsRequested() && GameWindowMenuBuild)
    GameWindowMenuBuild(w, GameWindowExtra[0].menuPath.c_str());
  if (!QuitIsRequested())
    PlatformCursorWarp(h, (ScreenMode.monitor.left + ScreenMode.monitor.right) / 2 - h->x,
                       (ScreenMode.monitor.top + ScreenMode.monitor.bottom) / 2 - h->y);
}

// The display switched to the chosen mode, or the window over the display at its mode. 0, or -1
// after the box or the report.
int32_t FullscreenEnter(PlatformWindow* h, bool change, const PlatformDisplayMode& target,
                        const std::vector<PlatformDisplayMode>& modes) {
  RebuildRequest();
  if (!change) {
    if (PlatformWindowSetFullscreen(h, PLATFORM_FULLSCREEN_DESKTOP, nullptr) == 0) return 0;
    ReportError(kErrFullscreenChange, 0);
    return -1;
  }
  const PlatformDisplayMode* found = nullptr;
  for (const PlatformDisplayMode& m : modes)
    if (m.width == target.width && m.height == target.height &&
        m.bitsPerPixel == target.bitsPerPixel) {
      found = &m;
      break;
    }
  if (!found) {
    ErrorBox("", kModeMissingText, target.width, target.height);
    return -1;
  }
  if (PlatformWindowSetFullscreen(h, PLATFORM_FULLSCREEN_EXCLUSIVE, found) != 0) {
    ReportError(kErrFullscreenChange, 0);
    return -1;
  }
  ScreenMode.modeChanged = 1;
  return 0;
}

int32_t FullscreenSet(GameWindow* w) {
  PlatformWindow* h = w->hwnd;
  // 1-2: the display that holds the window; what the window goes back to.
  ScreenMode.monitorIndex = PlatformWindowDisplay(h);
  PlatformRect usable;
  PlatformDisplayBounds(ScreenMode.monitorIndex, &ScreenMode.monitor, &usable);
  const int32_t mw = ScreenMode.monitor.right - ScreenMode.monitor.left;
  const int32_t mh = ScreenMode.monitor.bottom - ScreenMode.monitor.top;
  ScreenMode.screenWidth = mw;
  ScreenMode.screenHeight = mh;
  ScreenMode.savedDisplayWidth = EngineRun.PresentedWidth;
  ScreenMode.savedDisplayHeight = EngineRun.PresentedHeight;
  ScreenMode.savedClient = PlatformRect{h->x, h->y, h->x + h->width, h->y + h->height};
  ScreenMode.savedStyle = h->style;
  ScreenMode.saved = 1;
  // 3: the mode the display takes.
  const int32_t bits = CurrentBits();
  PlatformDisplayMode target{mw, mh, bits, 0};
  std::vector<PlatformDisplayMode> modes;
  bool change = false;
  if (EngineRun.FullscreenResolutionChange) {
    modes = ModesOf(ScreenMode.monitorIndex);
    PlatformDisplayMode chosen;
    if (ScreenModeChoose(modes.data(), static_cast<int32_t>(modes.size()), mw, mh, w->width,
                         w->height, bits, &chosen)) {
      target = chosen;
      change = chosen.width != mw || chosen.height != mh;
    }
  }
  // 4: the picture's size in the full-screen area; a window without frame.
  ScreenMode.screenWidth = target.width;
  ScreenMode.screenHeight = target.height;
  WindowClientSizeUpdate(w->width, w->height, target.width, target.height);
  PlatformWindowSetStyle(h, (h->style | PLATFORM_WINDOW_BORDERLESS) & ~PLATFORM_WINDOW_RESIZABLE);
  // 5: the switch itself; a refusal brings the window back as it was.
  if (FullscreenEnter(h, change, target, modes) != 0) {
    ScreenMode.rebuildPending = 0;
    EngineRun.FullscreenActive = 0;
    WindowedRestore(w);
    return -1;
  }
  // 6: presentation centres the picture in the area; the cursor to its centre.
  DisplayMode.screenAreaWidth = target.width;
  DisplayMode.screenAreaHeight = target.height;
  PlatformCursorWarp(h, target.width / 2, target.height / 2);
  // The menu bar moves to the full-screen strip.
  if (GameWindowMenuBuild) GameWindowMenuBuild(w, GameWindowExtra[0].menuPath.c_str());
  return 0;
}

}  // namespace

void ScreenModeReset() { ScreenMode = ScreenModeRecord{}; }

ScreenFit ScreenFitCompute(int32_t scaleMode, bool maximizedWindow, int32_t lw, int32_t lh,
                           int32_t tw, int32_t th, int32_t screenW, int32_t screenH) {
  const int64_t LW = lw, LH = lh, TW = tw, TH = th;
  const int64_t dw = LW != 0 ? LW : 1, dh = LH != 0 ? LH : 1;
  int64_t w = LW, h = LH;
  int32_t kind = 0;
  // Fitting mode 1 (and a maximised window) keeps the whole picture inside the target, mode 2
  // covers the target: the side that fits by height for one is the side that fits by width for
  // the other.
  const bool fitting = scaleMode == 1 || maximizedWindow;
  if (fitting || scaleMode == 2) {
    const bool heightFits = TH <= LH * TW / dw;
    if (heightFits == fitting) {
      h = TH;
      w = LW * TH / dh;
      kind = 2;
    } else {
      w = TW;
      h = LH * TW / dw;
      kind = 1;
    }
  } else if (scaleMode == 3) {
    w = TW;
    h = TH;
    kind = 3;
  }
  const bool covering = scaleMode == 2 && !maximizedWindow;
  if (!covering && screenW > 0 && screenH > 0 && (w > screenW || h > screenH)) {
    w = screenW / 2;
    h = screenH / 2;
  }
  return ScreenFit{ClampSide(w), ClampSide(h), kind};
}

bool ScreenModeChoose(const PlatformDisplayMode* modes, int32_t count, int32_t monitorW,
                      int32_t monitorH, int32_t lw, int32_t lh, int32_t bpp,
                      PlatformDisplayMode* chosen) {
  if (!modes || monitorW <= 0 || monitorH <= 0) return false;
  const int64_t aspect = int64_t{monitorW} * 1000 / monitorH;
  bool found = false;
  PlatformDisplayMode best{};
  for (int32_t i = 0; i < count && i < kModeListMax; ++i) {
    const PlatformDisplayMode& m = modes[i];
    if (m.height <= 0 || int64_t{m.width} * 1000 / m.height != aspect) continue;
    if (m.width < lw || m.height < lh || m.bitsPerPixel != bpp) continue;
    if (!found || (m.width < best.width && m.height < best.height)) {
      best = m;
      found = true;
    }
  }
  if (found && chosen) *chosen = best;
  return found;
}

int32_t WindowClientSizeUpdate(int32_t lw, int32_t lh, int32_t tw, int32_t th) {
  const bool maximizedWindow = EngineRun.WindowMaximized && !EngineRun.FullscreenActive;
  const int32_t sw =
      ScreenMode.screenWidth > 0 ? ScreenMode.screenWidth : EngineProcess.DesktopWidth;
  const int32_t sh =
      ScreenMode.screenHeight > 0 ? ScreenMode.screenHeight : EngineProcess.DesktopHeight;
  const ScreenFit f =
      ScreenFitCompute(EngineSettings.FullScreenScaleMode, maximizedWindow, lw, lh, tw, th, sw, sh);
  ScreenMode.fitKind = f.kind;
  if (f.width != EngineRun.PresentedWidth || f.height != EngineRun.PresentedHeight ||
      !EngineRun.ScreenBuffer)
    ScreenSizeRequest(f.width, f.height, true);
  return QuitIsRequested() ? -1 : 0;
}

int32_t ScreenModeSet(int32_t mode) {
  mode = mode != 0 ? 1 : 0;
  GameWindow* w = EngineRun.GameWindowTable[0];
  if (mode == EngineRun.FullscreenActive) return 0;
  if (!w || !w->hwnd) return -1;
  if (mode == 1) {
    EngineRun.FullscreenActive = 1;
    return FullscreenSet(w) == 0 ? 1 : -1;
  }
  EngineRun.FullscreenActive = 0;
  EngineRun.WindowMaximized = 0;
  WindowedRestore(w);
  RebuildRequest();
  return 1;
}

int32_t ScreenModeStartStep() {
  // A screen saver starts full screen; a game starts in a window (its scripts switch).
  return ScreenModeSet(EngineProcess.ScreenSaverMode ? 1 : 0) == 1 ? 1 : 0;
}

void ScreenModeLeaveStep() {
  if (ScreenModeSet(0) == 1) {
    EngineRun.FullscreenActive = 0;
    EngineRun.WindowMaximized = 0;
  }
}

void ScreenPlaceOnMonitor(GameWindow* w) {
  if (!w || !w->hwnd || EngineRun.FullscreenActive) return;
  ScreenMode.monitorIndex = PlatformWindowDisplay(w->hwnd);
}

void ScreenAfterResize(GameWindow* w) {
  // A maximised main window shows its picture fitted into the client area.
  PlatformWindow* h = w ? w->hwnd.load() : nullptr;
  if (!h || w->index != 0 || EngineRun.FullscreenActive || !EngineRun.WindowMaximized) return;
  WindowClientSizeUpdate(w->width, w->height, h->width, h->height);
}

// The window system repaints what a full-screen window leaves behind.
void ScreenDesktopRedraw() {}
