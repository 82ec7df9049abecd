// Game window records, the main window procedure, play-time counters, dropped files, the screen
// buffer and the BMP writer (see Window.h).
#include "engine/Window.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/Sjis.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/Settings.h"
#include "core/SysInfo.h"
#include "display/Display.h"
#include "engine/GameWindow.h"
#include "engine/Input.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"

namespace {

// One flag per feature, each handed to DebugLogNotBuilt with that feature's name. Hooks of the
// same feature share a flag: both movie hooks use gMovieLogged and both tray hooks use
// gTrayLogged.
std::atomic<uint8_t> gMonitorLogged, gResizeLogged, gTrayLogged, gMenusLogged, gMovieLogged,
    gDragLogged, gD3dLogged;

// Stand-ins for the hooks of modules that are not built yet: the message gets only its core
// handling.
void PlaceOnMonitorNotBuilt(GameWindow*) { DebugLogNotBuilt(&gMonitorLogged, "screen modes"); }
void AfterResizeNotBuilt(GameWindow*) {
  DebugLogNotBuilt(&gResizeLogged, "movie and Flash windows");
}
void TrayIconRemoveNotBuilt() { DebugLogNotBuilt(&gTrayLogged, "task-tray icon"); }
void MenusDestroyNotBuilt(int32_t) { DebugLogNotBuilt(&gMenusLogged, "menus"); }
void MovieMciNotifyNotBuilt(uintptr_t, intptr_t) { DebugLogNotBuilt(&gMovieLogged, "movies"); }
void MovieDrainEventsNotBuilt() { DebugLogNotBuilt(&gMovieLogged, "movies"); }
// The value returned here is discarded: the window procedure answers 0 for this message whatever
// the hook returns.
intptr_t TrayCallbackNotBuilt(GameWindow*, uintptr_t, intptr_t) {
  DebugLogNotBuilt(&gTrayLogged, "task-tray icon");
  return 0;
}
// False means a left click never records a caption drag request while this hook is in the table.
bool CaptionDragHitNotBuilt(GameWindow*, int32_t, int32_t) {
  DebugLogNotBuilt(&gDragLogged, "caption drag");
  return false;
}
void D3dRebuildRequestNotBuilt() { DebugLogNotBuilt(&gD3dLogged, "GPU drawing"); }
// False passes every message on to the window procedure's own handling. A true result makes
// MainWindowHandleMessage and MenuStripWndProc return 0 at once, skipping both their switch and
// the default procedure.
bool MenuBarInputNone(GameWindow*, PlatformWindow*, uint32_t, uintptr_t, intptr_t) { return false; }

// Positional initialisation, so the order must follow the fields of WindowHooks. The first entry,
// WindowRepaintNow, fills repaintFull, which WindowRepaintServe calls; the last fills
// menuBarInput.
constexpr WindowHooks kWindowHooksDefault = {
    WindowRepaintNow,          PlaceOnMonitorNotBuilt, AfterResizeNotBuilt,
    TrayIconRemoveNotBuilt,    MenusDestroyNotBuilt,   MovieMciNotifyNotBuilt,
    MovieDrainEventsNotBuilt,  TrayCallbackNotBuilt,   CaptionDragHitNotBuilt,
    D3dRebuildRequestNotBuilt, MenuBarInputNone,
};

}  // namespace

// Other modules may overwrite single entries of this table. Every call in this file goes through
// it, so a replaced hook takes effect for the next message.
WindowHooks WindowHookTable = kWindowHooksDefault;

// Puts back every entry, including any a module replaced, by copying the whole default table.
void WindowHooksDefaults() { WindowHookTable = kWindowHooksDefault; }

namespace {

// "終了します。よろしいですか？"
const char kCloseConfirmText[] =
    "\x8F" "I\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81" "B\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82"
    "\xB7\x82\xA9\x81" "H";
// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
const char kBufferTooLargeText[] =
    "\x82" "b\x82" "f\x83T\x83" "C\x83Y\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC\x82\xB7"
    "\x81" "BX=%d, Y=%d";

// Compared with the full command value before the 0xFFF0 mask, so this item is handled on its own
// and never read as a standard system command.
constexpr uint32_t kSysMenuItem = 30001;

// A screen size change waiting for the frame-loop thread (ScreenSizeRequest).
struct SizeRequest {
  // Guards the four fields below. ScreenSizeRequest may write them from the window thread while
  // WindowRepaintServe reads them on the frame-loop thread.
  std::mutex mutex;
  // Set by ScreenSizeRequest and cleared when WindowRepaintServe takes the request. Only the
  // latest width and height are kept.
  bool waiting = false;
  int32_t width = 0, height = 0;
  // True when the request also sets the presented size, not just the buffer capacity.
  bool presented = false;
} gSizeRequest;

// Callers hold EngineLock, as WindowRunReset and OnDropFiles do. The pointer is nulled and the
// count zeroed so that DroppedFile and the next drop see an empty list.
void DroppedFilesFree() {
  for (uint32_t i = 0; i < EngineRun.DroppedFileCount; ++i) std::free(EngineRun.DroppedFiles[i]);
  std::free(EngineRun.DroppedFiles);
  EngineRun.DroppedFiles = nullptr;
  EngineRun.DroppedFileCount = 0;
}

// Aspect of window 0's logical size; 1.0 for a zero height or width.
float WindowAspect(const GameWindow* w) {
  // Avoids dividing by zero, and a negative aspect, before the window has a size.
  if (w->height <= 0 || w->width <= 0) return 1.0f;
  return static_cast<float>(w->width) / static_cast<float>(w->height);
}

// Rounding to the nearest integer, ties to even (the default rounding mode).
int32_t RoundEven(float v) {
  // Under the default mode 2.5 gives 2 and 3.5 gives 4. The negated range test also catches NaN,
  // so NaN, infinities and values outside int32 all give 0 instead of an undefined cast.
  float r = std::nearbyint(v);
  if (!(r > -2147483648.0f && r < 2147483648.0f)) return 0;
  return static_cast<int32_t>(r);
}

// The tray icon is removed only for window 0. A close mode other than 3 destroys menu 0 and posts
// the quit message, which ends the message loop.
void OnWindowDestroy(GameWindow* w) {
  if (w->index == 0) WindowHookTable.trayIconRemove();
  if (w->closeMode != 3) {
    WindowHookTable.menusDestroy(0);
    PlatformPostQuitMessage(0);
  }
}

}  // namespace

// Window handles are destroyed only on the main thread, but every record is deleted and its slot
// nulled on any thread. The screen buffer and the menu strip pointer are cleared in every case.
void WindowRunReset() {
  for (int32_t i = 0; i < kGameWindowCount; ++i) {
    // A window still open is cut loose from its record first, so its last messages reach the
    // default procedure only.
    GameWindow* w = EngineRun.GameWindowTable[i];
    // With its user data nulled, MainWndProc finds no record and hands the window's messages to
    // the default procedure. This keeps them away from the record deleted just below.
    if (w && w->hwnd && PlatformIsMainThread()) {
      PlatformWindowSetUserData(w->hwnd, nullptr);
      PlatformWindowDestroy(w->hwnd);
    }
    delete w;
    EngineRun.GameWindowTable[i] = nullptr;
  }
  if (EngineRun.MenuStripWindow && PlatformIsMainThread())
    PlatformWindowDestroy(EngineRun.MenuStripWindow);
  EngineRun.MenuStripWindow = nullptr;
  std::free(EngineRun.ScreenBuffer);
  EngineRun.ScreenBuffer = nullptr;
  EngineRun.ScreenBufferSize = 0;
  // The lock is taken only for the dropped-file list, which DroppedFile and OnDropFiles read and
  // write under the same lock.
  std::lock_guard<EngineLockType> lock(EngineLock);
  DroppedFilesFree();
}

// Clears the per-window switches and two input values shared by all windows (mouse-move mark and
// wheel delta). The size, handle and title are left as they are, so GameWindowInit can use the
// size afterwards.
void GameWindowReset(GameWindow* w, uint32_t index) {
  w->index = index;
  EngineRun.MouseMoveByte = 0;
  EngineRun.WheelDelta = 0;
  w->autoHideArmed = 0;
  w->autoHideTime = 0;
  w->shown = 0;
  w->classRegistered = 0;
  w->closeMode = 0;
  w->maximizeAllowed = 0;
  w->reserved = 0;
  w->active = 0;
  w->rootLayer = nullptr;
  std::memset(w->menuObjectState, 0, sizeof w->menuObjectState);
  w->menuField = 0;
}

// The header is zeroed first, so every field not set here, such as compression, is 0. It describes
// a 40-byte header at 32 bits per pixel for the window's logical size.
void GameWindowBitmapInfoInit(GameWindow* w) {
  GameWindowBitmapHeader& h = w->bitmapHeader;
  h = GameWindowBitmapHeader{};
  h.size = 40;
  h.width = w->width;
  h.height = w->height;
  h.planes = 1;
  h.bitCount = 32;
}

// Expects index, width and height to be set already: the rectangle, the bitmap header and the
// per-window defaults all read them. A null title becomes an empty one.
void GameWindowInit(GameWindow* w, const char* title) {
  std::memset(w->menuBlock, 0, sizeof w->menuBlock);
  w->menuBlock[0] = 100;  // first dword = 100, little-endian
  w->menuField = 0;
  w->rect = PlatformRect{0, 0, w->width, w->height};
  GameWindowBitmapInfoInit(w);
  SjisCopy(w->title, sizeof w->title, title ? title : "");
  // Sub windows are marked shown from the start; window 0 keeps the shown flag that
  // GameWindowReset cleared.
  if (w->index != 0) w->shown = 1;
  w->drawScale = 256;
  // Close mode 1 makes the close command ask for confirmation first (see OnSystemMenuCommand).
  w->closeMode = 1;
  w->minimizeAllowed = 1;
  w->maximizeAllowed = w->index == 0 ? 1 : 0;
  w->showCursorOnMove = 1;
  w->showCursorOnButton = 1;
  w->showCursorOnWheel = 1;
}

// The slot is cleared and the error dialog loses its owner before the handle is destroyed, so no
// dialog is left owned by a dead window. ScreenSaverHoldUpdate then sees no handle and lifts the
// screen-saver hold.
void GameWindowDestroyHwnd(GameWindow* w) {
  if (!w) return;
  if (w->index < static_cast<uint32_t>(kGameWindowCount)) EngineRun.GameWindowSlot[w->index] = -1;
  PlatformWindow* h = w->hwnd;
  // The error dialog is owned by the main window while it exists.
  if (w->index == 0) ErrorSetDialogOwner(nullptr);
  if (h) PlatformWindowDestroy(h);
  w->hwnd = nullptr;
  w->active = 0;
  ScreenSaverHoldUpdate();
}

// Inhibits the screen saver only while window 0 exists, has a handle and is active, suppression is
// on, and the engine is not running as a screen saver. Any other case releases the hold.
void ScreenSaverHoldUpdate() {
  const GameWindow* main = EngineRun.GameWindowTable[0];
  const bool front = main && main->hwnd.load() && main->active;
  PlatformScreenSaverInhibit(front && EngineRun.ScreenSaverSuppress &&
                             !EngineProcess.ScreenSaverMode);
}

// --- Window procedure ------------------------------------------------------------------------

intptr_t MainWndProc(PlatformWindow* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // User data is null until the record is attached and after WindowRunReset detaches it. Messages
  // in those gaps get only the default procedure.
  auto* w = static_cast<GameWindow*>(PlatformWindowGetUserData(hwnd));
  if (!w) return PlatformDefWindowProc(hwnd, message, wParam, lParam);
  return MainWindowHandleMessage(w, hwnd, message, wParam, lParam);
}

intptr_t MainWindowHandleMessage(GameWindow* w, PlatformWindow* hwnd, uint32_t message,
                                 uintptr_t wParam, intptr_t lParam) {
  // The menu bar hook sees every message first and can consume it.
  if (WindowHookTable.menuBarInput(w, hwnd, message, wParam, lParam)) return 0;
  switch (message) {
    case WM_ERASEBKGND:
      // In a plain window the default procedure is skipped and 0 returned, so it does not erase
      // the background; the picture is drawn by the repaint instead.
      if (IsPlainWindowed()) return 0;
      break;
    case WM_PAINT:
      // Only flags the window. The drawing happens when WindowRepaintServe runs, and the default
      // procedure below still handles the message.
      WindowRepaintFull(w);
      break;
    case WM_MOVE:
      if (w->index == 0) WindowHookTable.placeOnMonitor(w);
      break;
    case WM_SIZING:
      // Only a plain window is sized by the person (full screen is set by the engine).
      if (w->index == 0 && lParam && IsPlainWindowed())
        WindowAspectSizing(w, static_cast<uint32_t>(wParam), reinterpret_cast<PlatformRect*>(lParam), 0, 0);
      break;
    case WM_WINDOWPOSCHANGED:
      // Completes a restore that SC_RESTORE marked, using the sizes SC_MAXIMIZE saved. Maximised
      // from logical 800x600 presented at 1024x768, the window gets 800x600 back and
      // ScreenSizeRequest(1024, 768, true).
      if (w->index == 0 && !EngineRun.FullscreenActive && EngineRun.RestorePending) {
        EngineRun.RestorePending = 0;
        EngineRun.WindowMaximized = 0;
        if (EngineRun.SavedLogicalWidth > 0 && EngineRun.SavedLogicalHeight > 0) {
          w->width = EngineRun.SavedLogicalWidth;
          w->height = EngineRun.SavedLogicalHeight;
        }
        if (EngineRun.SavedPresentedWidth > 0 && EngineRun.SavedPresentedHeight > 0)
          ScreenSizeRequest(EngineRun.SavedPresentedWidth, EngineRun.SavedPresentedHeight, true);
        if ((EngineRun.D3dLayerMode || EngineRun.D3dPresentMode) &&
            EngineRun.FullscreenResolutionChange)
          WindowHookTable.d3dRebuildRequest();
      }
      break;
    case WM_GETMINMAXINFO:
      // Fills the window system's size limits, then asks for a screen buffer large enough for the
      // maximum size. The false flag leaves the presented size unchanged.
      if (w->index == 0 && IsPlainWindowed() && lParam && EngineRun.PresentedWidth > 0 &&
          EngineProcess.DesktopWidth > 0 && EngineProcess.DesktopHeight > 0) {
        auto* info = reinterpret_cast<PlatformMinMaxInfo*>(lParam);
        WindowTrackSizes(w, info);
        // Room for the largest picture the window may show.
        ScreenSizeRequest(info->maxWidth, info->maxHeight, false);
      }
      break;
    case WM_SIZE:
      // A minimised window keeps its last size, so the picture is not refitted to an empty client.
      if (wParam != SIZE_MINIMIZED) WindowOnSize(w);
      break;
    case WM_COMMAND: EngineRun.LastMenuCommand = MsgLoWord(wParam); break;
    case WM_SYSCOMMAND:
      // A 0 from OnSystemMenuCommand consumes the command; a 1 lets the default procedure carry it
      // out.
      if (OnSystemMenuCommand(w, wParam) == 0) return 0;
      break;
    case WM_ACTIVATE:
      // The low word of wParam is non-zero for any kind of activation.
      w->active = MsgLoWord(wParam) != 0 ? 1 : 0;
      ScreenSaverHoldUpdate();
      WindowRepaintFull(w);
      break;
    case WM_ACTIVATEAPP:
      WindowRepaintFull(w);
      return 0;
    case WM_DROPFILES:
      OnDropFiles(wParam);
      break;
    case WM_USER + 10: WindowHookTable.trayCallback(w, wParam, lParam); return 0;
    case WM_KEYDOWN: EngineRun.LastKeyDown = static_cast<uint32_t>(wParam); break;
    case WM_SYSKEYDOWN:
      // Both keys are consumed, so the default procedure never acts on F10 or Alt alone.
      if (wParam == VK_F10 || wParam == VK_MENU) return 0;
      break;
    // Marks movement with 0x80; GameWindowReset clears it to 0. Returning 0 skips the default
    // procedure.
    case WM_MOUSEMOVE: EngineRun.MouseMoveByte = 0x80; return 0;
    case WM_LBUTTONDOWN:
      EngineRun.LastMouseButton = 1;
      // The request byte stores the window index plus 1, so 0 always means no request. The point
      // is taken from lParam.
      if (EngineGame.CaptionDragEnabled &&
          WindowHookTable.captionDragHit(w, MsgPointX(lParam), MsgPointY(lParam))) {
        EngineRun.CaptionDragLParam = lParam;
        EngineRun.CaptionDragRequest = static_cast<uint8_t>(w->index + 1);
      }
      return 0;
    case WM_RBUTTONDOWN: EngineRun.LastMouseButton = 2; return 0;
    case WM_MBUTTONDOWN: EngineRun.LastMouseButton = 4; return 0;
    // The high word is read as signed: 0xFF88 gives -120, a wheel turned toward the person.
    case WM_MOUSEWHEEL: EngineRun.WheelDelta = static_cast<int16_t>(MsgHiWord(wParam)); return 0;
    case WM_NCLBUTTONDBLCLK:
      // With this setting the double-click is consumed and becomes a maximise request, unless
      // already maximised. Without it, a desktop redraw is counted down and the default procedure
      // handles the click.
      if (EngineSettings.CaptionDoubleClickMaximize) {
        if (!EngineRun.WindowMaximized)
          EngineRun.MaximizeRequest = static_cast<uint8_t>(w->index + 1);
        return 0;
      }
      EngineRun.DesktopRedrawCountdown = 1;
      break;
    case MM_MCINOTIFY:
    // Both message numbers are passed to the movie hook and not to the default procedure.
    case 0x4C8: WindowHookTable.movieMciNotify(wParam, lParam); return 0;
    case WM_APP + 1: WindowHookTable.movieDrainEvents(); break;
    case WM_CLOSE:
      // The handle is destroyed here instead of by the default procedure. WM_DESTROY follows and
      // runs OnWindowDestroy.
      GameWindowDestroyHwnd(w);
      return 0;
    case WM_DESTROY:
      OnWindowDestroy(w);
      break;
    default:
      break;
  }
  return PlatformDefWindowProc(hwnd, message, wParam, lParam);
}

// Returns 0 to consume the command and 1 to let the default procedure perform it.
int32_t OnSystemMenuCommand(GameWindow* w, uintptr_t wParam) {
  if (wParam == kSysMenuItem) {
    EngineRun.LastMenuCommand = kSysMenuItem;
    if ((EngineRun.D3dLayerMode || EngineRun.D3dPresentMode) &&
        EngineRun.FullscreenResolutionChange)
      WindowHookTable.d3dRebuildRequest();
    return 0;
  }
  // The low four bits of a system command are masked off before the standard commands are
  // compared.
  switch (wParam & 0xFFF0) {
    case SC_MINIMIZE:
      // The request is recorded even when minimising is not allowed; the default procedure only
      // minimises when it is.
      EngineRun.MinimizeRequest = static_cast<uint8_t>(w->index + 1);
      return w->minimizeAllowed ? 1 : 0;
    case SC_MAXIMIZE:
      EngineRun.MaximizeRequest = static_cast<uint8_t>(w->index + 1);
      if (!w->maximizeAllowed) return 0;
      // The frame placement of the window commands comes with the display subsystem.
      EngineRun.WindowMaximized = 1;
      // These saved sizes are what WM_WINDOWPOSCHANGED puts back once RestorePending is set.
      EngineRun.SavedLogicalWidth =
          EngineRun.GameWindowTable[0] ? EngineRun.GameWindowTable[0]->width : 0;
      EngineRun.SavedLogicalHeight =
          EngineRun.GameWindowTable[0] ? EngineRun.GameWindowTable[0]->height : 0;
      EngineRun.SavedPresentedWidth = EngineRun.PresentedWidth;
      EngineRun.SavedPresentedHeight = EngineRun.PresentedHeight;
      if ((EngineRun.D3dLayerMode || EngineRun.D3dPresentMode) &&
          EngineRun.FullscreenResolutionChange)
        WindowHookTable.d3dRebuildRequest();
      return 1;
    case SC_RESTORE:
      // Restoring from a minimised window, or while in full screen, does not arm the size restore.
      if (w->index == 0 && !PlatformWindowIsIconic(w->hwnd) && !EngineRun.FullscreenActive)
        EngineRun.RestorePending = 1;
      return 1;
    case SC_SCREENSAVE:
      // The screen saver is blocked only when suppression is on and the engine is not itself the
      // screen saver.
      return (!EngineProcess.ScreenSaverMode && EngineRun.ScreenSaverSuppress) ? 0 : 1;
    case SC_CLOSE:
      // A window whose closing the scripts took over (window command keyword 17) only records
      // which window was asked to close.
      if (w->index < static_cast<uint32_t>(kGameWindowCount) &&
          !GameWindowExtra[w->index].closeAllowed) {
        EngineRun.CloseRequestByte = static_cast<uint8_t>(w->index + 1);
        return 0;
      }
      if (w->closeMode == 0) {
        EngineRun.CloseRequestByte = 1;
        return 0;
      }
      if (w->closeMode == 1) {
        // The two flags are up only while the box is open, and the cursor is forced visible so the
        // person can answer.
        EngineRun.CloseConfirmOpen = 1;
        CursorForceShow();
        EngineRun.ModalBoxOpen = 1;
        int32_t answer = PlatformMessageBox(w->hwnd, kCloseConfirmText, w->title,
                                            MB_YESNO | MB_ICONQUESTION);
        EngineRun.CloseConfirmOpen = 0;
        EngineRun.ModalBoxOpen = 0;
        if (answer == IDNO) return 0;
      }
      if (w->closeMode != 3) QuitRequestSet();
      return 1;
    default:
      return 1;
  }
}

void OnDropFiles(uintptr_t drop) {
  std::lock_guard<EngineLockType> lock(EngineLock);
  DroppedFilesFree();
  // An index of 0xFFFFFFFF asks for the count of dropped names. Anything past kDroppedFilesMax is
  // ignored.
  uint32_t count = PlatformDropQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
  if (count > kDroppedFilesMax) count = kDroppedFilesMax;
  if (count > 0) EngineRun.DroppedFiles = static_cast<char**>(std::calloc(count, sizeof(char*)));
  // If the array cannot be allocated no name is kept, but the drop is still finished below.
  if (EngineRun.DroppedFiles) {
    for (uint32_t i = 0; i < count; ++i) {
      const bool folder = PlatformDropIsFolder(drop, i);
      uint32_t length = PlatformDropQueryFile(drop, i, nullptr, 0);
      // A name that would not fit with its NUL (and a folder's trailing '\') is left out
      // rather than cut into a different name.
      if (length == 0 || length + (folder ? 1u : 0u) >= kDroppedNameSize) continue;
      char* name = static_cast<char*>(std::calloc(kDroppedNameSize, 1));
      // Names stored before an allocation failure are kept and counted.
      if (!name) break;
      PlatformDropQueryFile(drop, i, name, kDroppedNameSize);
      SjisSlashToBackslash(name);
      if (folder) std::strcat(name, "\\");
      EngineRun.DroppedFiles[EngineRun.DroppedFileCount++] = name;
    }
  }
  // Runs in every case, whether none, some or all names were kept.
  PlatformDropFinish(drop);
}

void WindowRepaintFull(GameWindow* w) {
  // Only sets the flag for WindowRepaintServe; an index outside the table is ignored.
  if (w && w->index < static_cast<uint32_t>(kGameWindowCount))
    EngineRun.WindowRepaintRequested[w->index] = 1;
}

// Copies and clears the pending size request under its mutex, then acts on it outside the lock.
// The presented size is set first, so the repaints that follow use the new buffer.
void WindowRepaintServe() {
  SizeRequest r;
  {
    std::lock_guard<std::mutex> lock(gSizeRequest.mutex);
    r.waiting = gSizeRequest.waiting;
    r.width = gSizeRequest.width;
    r.height = gSizeRequest.height;
    r.presented = gSizeRequest.presented;
    gSizeRequest.waiting = false;
    gSizeRequest.presented = false;
  }
  if (r.waiting) {
    if (r.presented) {
      PresentedSizeSet(r.width, r.height);
      // The main window's picture (or the movie over it) is shown again at the new size.
      EngineRun.WindowRepaintRequested[0] = 1;
    } else {
      ScreenBufferResize(r.width, r.height);
    }
  }
  for (int32_t i = 0; i < kGameWindowCount; ++i) {
    // exchange(0) takes each flag and clears it in one step, so a request set while this loop runs
    // is served on the next pass.
    if (!EngineRun.WindowRepaintRequested[i].exchange(0)) continue;
    GameWindow* w = EngineRun.GameWindowTable[i];
    PlatformWindow* h = w ? w->hwnd.load() : nullptr;
    if (h) WindowHookTable.repaintFull(w);
  }
}

// Edges 1 to 8 are left, right, top, top-left, top-right, bottom, bottom-left, bottom-right. With
// aspect 2.0, a right-edge drag to client 1000x400 gives dh = RoundEven(500.5) - 400 = 100, so the
// bottom moves down to make 1000x500.
void WindowAspectSizing(const GameWindow* w, uint32_t edge, PlatformRect* r, int32_t frameW,
                        int32_t frameH) {
  const float aspect = WindowAspect(w);
  const int32_t cw = r->right - r->left - frameW;
  const int32_t ch = r->bottom - r->top - frameH;
  const int32_t dw = RoundEven(static_cast<float>(ch) * aspect + 0.5f) - cw;
  const int32_t dh = RoundEven(static_cast<float>(cw) / aspect + 0.5f) - ch;
  enum { kLeft = 1, kRight, kTop, kTopLeft, kTopRight, kBottom, kBottomLeft, kBottomRight };
  switch (edge) {
    case kLeft: case kRight: r->bottom += dh; break;
    case kTop: case kBottom: r->right += dw; break;
    // At a corner, dw below 1 means the width already exceeds the aspect, so height changes. For a
    // client of 1000x450 at aspect 2.0, dw = 900 - 1000 = -100, so dh = 50 and the client becomes
    // 1000x500.
    case kTopLeft: if (dw < 1) r->top -= dh; else r->left -= dw; break;
    case kTopRight: if (dw < 1) r->top -= dh; else r->right += dw; break;
    case kBottomLeft: if (dw < 1) r->bottom += dh; else r->left -= dw; break;
    case kBottomRight: if (dw < 1) r->bottom += dh; else r->right += dw; break;
    default: break;
  }
}

void WindowOnSize(GameWindow* w) {
  PlatformWindow* h = w->hwnd;
  if (!h) return;
  // Aspect 2.0 with a client of 1200x500: 2.4 exceeds 2, so cw = RoundEven(1000.5) = 1000. The
  // window is moved to 1000x500 and the presented size follows.
  if (w->index == 0 && IsPlainWindowed()) {
    // Keep the client at the logical aspect, within the desktop.
    const float aspect = WindowAspect(w);
    int32_t cw = h->width, chh = h->height;
    if (EngineProcess.DesktopWidth > 0 && cw > EngineProcess.DesktopWidth)
      cw = EngineProcess.DesktopWidth;
    if (EngineProcess.DesktopHeight > 0 && chh > EngineProcess.DesktopHeight)
      chh = EngineProcess.DesktopHeight;
    // A zero-sized client, as while the window is being built, is left alone.
    if (cw <= 0 || chh <= 0) return;
    if (static_cast<float>(cw) / static_cast<float>(chh) <= aspect)
      chh = RoundEven(static_cast<float>(cw) / aspect + 0.5f);
    else
      cw = RoundEven(static_cast<float>(chh) * aspect + 0.5f);
    if (cw > 0 && chh > 0) {
      if (cw != h->width || chh != h->height) PlatformWindowMove(h, h->x, h->y, cw, chh);
      if (cw != EngineRun.PresentedWidth || chh != EngineRun.PresentedHeight)
        ScreenSizeRequest(cw, chh, true);
    }
  } else if (w->index != 0) {
    // A sub window keeps its client size: its logical size, or the size keywords 9 and 10 scaled
    // it to; whatever the window system proposed, it goes back to it (its picture is shown 1:1).
    const GameWindowExtraRecord& e = GameWindowExtra[w->index];
    const int32_t cw = e.clientW > 0 ? e.clientW : w->width;
    const int32_t ch = e.clientH > 0 ? e.clientH : w->height;
    if (cw > 0 && ch > 0 && (h->width != cw || h->height != ch))
      PlatformWindowMove(h, h->x, h->y, cw, ch);
  }
  // Window 0 maximised or in full screen keeps the size the window system gave it: presentation
  // centres the picture in that client area.
  WindowHookTable.afterResize(w);
}

// --- Menu strip ------------------------------------------------------------------------------

namespace {

// Shares the menu bar hook with the main window (with no record), keeps the last menu command, and
// consumes the close command so the strip cannot be closed on its own.
intptr_t MenuStripWndProc(PlatformWindow* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (WindowHookTable.menuBarInput(nullptr, hwnd, message, wParam, lParam)) return 0;
  if (message == WM_COMMAND) {
    EngineRun.LastMenuCommand = MsgLoWord(wParam);
  } else if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
    return 0;
  }
  return PlatformDefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

// The strip is as wide as window 0 (at least 1) and owned by it, so window 0 must exist first. The
// result is -1 when no window could be created.
int32_t CreateMenuStripWindow() {
  GameWindow* main = EngineRun.GameWindowTable[0];
  EngineRun.MenuStripHeight = 20;  // the menu bar height of the menu module's strip
  PlatformWindowDesc d;
  d.className = "vtMncl";
  d.title = "";
  d.x = 0;
  d.y = 0;
  d.width = main && main->width > 0 ? main->width : 1;
  d.height = EngineRun.MenuStripHeight;
  d.style = PLATFORM_WINDOW_POPUP;
  d.owner = main ? main->hwnd.load() : nullptr;
  d.proc = MenuStripWndProc;
  EngineRun.MenuStripWindow = PlatformWindowCreate(&d);
  EngineRun.MenuStripShown = 0;
  return EngineRun.MenuStripWindow ? 0 : -1;
}

// --- Play-time counters ----------------------------------------------------------------------

void PlayTimersStart() {
  // Every timer starts now, whether or not it is running.
  uint32_t now = PlatformTimeGetTime();
  for (PlayTimer& t : EngineGame.PlayTimers) t.start = now;
}

// The pause moment is what PlayTime measures against while paused.
void PlayTimersPause() {
  EngineGame.GamePaused = 1;
  EngineGame.PlayPauseStart = PlatformTimeGetTime();
}

void PlayTimersResume() {
  // Unsigned subtraction spans the wrap of the millisecond clock: paused at 4294967000 and resumed
  // at 704 gives 1000. Only running timers are shifted.
  uint32_t paused = PlatformTimeGetTime() - static_cast<uint32_t>(EngineGame.PlayPauseStart);
  for (PlayTimer& t : EngineGame.PlayTimers)
    if (t.run) t.start += paused;
  EngineGame.GamePaused = 0;
  EngineGame.PlayPauseStart = 0;
}

void PlayTimersUpdate() {
  // Background play never pauses; any pause flag is cleared without shifting the timers.
  if (EngineRun.BackgroundPlay) {
    EngineGame.GamePaused = 0;
    return;
  }
  GameWindow* main = EngineRun.GameWindowTable[0];
  // Pause and resume happen only on a change of window 0's activity, so repeated calls do nothing.
  const bool active = main && main->active;
  if (!active && !EngineGame.GamePaused)
    PlayTimersPause();
  else if (active && EngineGame.GamePaused)
    PlayTimersResume();
}

// --- Screen buffer ---------------------------------------------------------------------------

int32_t ScreenBufferResize(int32_t width, int32_t height) {
  // The width limit is tested before the sign checks. Height has no limit of its own, only the
  // 2^31-byte cap below.
  if (width > 8192) {
    ErrorBox("", kBufferTooLargeText, width, height);
    ReportError(kErrMemory, 1);
    return -1;
  }
  if (width <= 0 || height <= 0) return -1;
  // One extra row plus 4 bytes beyond the picture: 800x600 needs 3200 + 4 + 1,920,000 = 1,923,204
  // bytes.
  const uint64_t bytes = 4ull * static_cast<uint64_t>(width) + 4 +
                         4ull * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // A fresh zeroed block (the old contents are not kept): a large one comes from the system
  // already zeroed, so its pages cost nothing until a frame is scaled into them. The old block
  // stays when no new one can be had.
  void* block = bytes <= (1ull << 31) ? std::calloc(static_cast<size_t>(bytes), 1) : nullptr;
  // On failure the old buffer and its size stay in place.
  if (!block) {
    ReportErrorF(kErrFileMemory, 1, "");
    return -1;
  }
  // The new block is assigned before the recorded size changes, so the pointer and size always
  // describe the same block.
  std::free(EngineRun.ScreenBuffer);
  EngineRun.ScreenBuffer = static_cast<uint8_t*>(block);
  EngineRun.ScreenBufferSize = static_cast<size_t>(bytes);
  return 0;
}

void ScreenSizeRequest(int32_t width, int32_t height, bool presented) {
  // Applied at once when there is no threaded game loop or its state is non-zero. Otherwise it is
  // queued for WindowRepaintServe, and the latest width and height replace any earlier ones.
  if (!EngineRun.ThreadedGameLoop || EngineRun.GameLoopThreadState != 0) {
    if (presented)
      PresentedSizeSet(width, height);
    else
      ScreenBufferResize(width, height);
    return;
  }
  std::lock_guard<std::mutex> lock(gSizeRequest.mutex);
  // A presented size asked for earlier wins over a later capacity-only request.
  gSizeRequest.presented = gSizeRequest.presented || presented;
  gSizeRequest.width = width;
  gSizeRequest.height = height;
  gSizeRequest.waiting = true;
}

int32_t PresentedSizeSet(int32_t width, int32_t height) {
  // The presented size changes only after the buffer for it exists, so it never exceeds the
  // buffer.
  if (ScreenBufferResize(width, height) != 0) return -1;
  EngineRun.PresentedWidth = width;
  EngineRun.PresentedHeight = height;
  return 0;
}

void WindowTrackSizes(const GameWindow* w, PlatformMinMaxInfo* info) {
  const float aspect = WindowAspect(w);
  // The tallest client of this aspect that fits the desktop.
  const float tall = static_cast<float>(EngineProcess.DesktopWidth) / aspect;
  int32_t h = tall < static_cast<float>(EngineProcess.DesktopHeight) ? static_cast<int32_t>(tall)
                                                                     : EngineProcess.DesktopHeight;
  const int32_t q = (w->width < w->height ? w->width : w->height) / 4;
  info->maxWidth = RoundEven(static_cast<float>(h) * aspect);
  info->maxHeight = h;
  info->minWidth = RoundEven(static_cast<float>(q) * aspect);
  info->minHeight = q;
}

// --- BMP image -------------------------------------------------------------------------------

uint8_t* MakeBmpImage(int32_t width, int32_t height, const uint8_t* pixels, size_t* sizeOut) {
  // Returns a block from calloc for the caller to free. On negative sizes, overflow or failure it
  // returns null with the size set to 0.
  if (sizeOut) *sizeOut = 0;
  if (width < 0 || height < 0) return nullptr;
  const uint64_t body = 4ull * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // 54 bytes of headers, 14 for the file and 40 for the picture. At 32 bits rows need no padding:
  // 2x2 gives 16 + 54 = 70 bytes.
  const uint64_t total = 54 + body;
  if (total > 0xFFFFFFFFull) return nullptr;  // the file-size field is 32 bits
  auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(total), 1));
  if (!block) return nullptr;
  // Writes little-endian whatever the host's byte order, as the BMP format requires.
  auto put16 = [&](size_t at, uint32_t v) {
    block[at] = static_cast<uint8_t>(v);
    block[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  block[0] = 'B';
  block[1] = 'M';
  put32(2, static_cast<uint32_t>(total));
  // The pixel data starts right after the headers. All fields not written stay 0, compression
  // among them.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 32);
  // Pixels are copied as given, with no reordering of rows. A zero width or height gives a
  // header-only image.
  if (pixels && body) std::memcpy(block + 54, pixels, static_cast<size_t>(body));
  if (sizeOut) *sizeOut = static_cast<size_t>(total);
  return block;
}
