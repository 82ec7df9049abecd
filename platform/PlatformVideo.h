// Windows, the message queue, keyboard and mouse state, the cursor, presentation, dropped files
// and message boxes.
//
// A window is a PlatformWindow record owned by this layer. Its events reach the window procedure
// given at creation as messages with the numbers of PlatformMessage.h: the backend turns its own
// events into posted messages; PlatformPeekMessage / PlatformGetMessage / PlatformDispatchMessage
// give the engine's loop its usual shape. Posting is allowed from any thread; window operations
// (show, title, move, present, cursor) called from a thread other than the main thread are queued
// and carried out by the main thread's next pump, so the frame-loop thread never drives the
// window system itself.
//
// Texts given to this layer are Shift-JIS (the engine's own); they are converted to UTF-8 here.
// Window records are never freed before PlatformShutdown, so a pointer kept by another thread
// stays valid after the window is destroyed (it then reads as destroyed).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/PlatformMessage.h"

struct PlatformWindow;
using PlatformWindowProc = intptr_t (*)(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam);

struct PlatformRect {
  int32_t left, top, right, bottom;
};

// The answer to WM_GETMINMAXINFO (lParam points to it): client size limits. The layer sends the
// message to resizable windows when they are created and shown, and applies the answer.
struct PlatformMinMaxInfo {
  int32_t minWidth, minHeight;  // 0: no limit
  int32_t maxWidth, maxHeight;
};

// Window styles.
enum : uint32_t {
  PLATFORM_WINDOW_RESIZABLE = 1u << 0,  // the user may resize (maximise box, sizing frame)
  PLATFORM_WINDOW_BORDERLESS = 1u << 1,  // no frame or caption (menu strip, full screen)
  PLATFORM_WINDOW_POPUP = 1u << 2,       // an owned helper window (menu strip)
};
constexpr int32_t PLATFORM_POS_DEFAULT = INT32_MIN;  // let the system place the window

struct PlatformWindowDesc {
  const char* className = "";  // a second instance finds the window by this name
  const char* title = "";      // Shift-JIS
  int32_t x = PLATFORM_POS_DEFAULT, y = PLATFORM_POS_DEFAULT;  // screen position of the client
  int32_t width = 640, height = 480;  // client size
  uint32_t style = 0;
  PlatformWindow* owner = nullptr;
  PlatformWindowProc proc = nullptr;  // null: every message goes to PlatformDefWindowProc
  void* userData = nullptr;
};

// The window record. The layer writes it; engine code and tests read it (through the accessors
// below where another thread may be writing).
struct PlatformWindow {
  uint32_t id;  // 1, 2, ... in creation order
  std::string className;
  std::string title;  // Shift-JIS
  uint32_t style;
  PlatformWindow* owner;
  PlatformWindowProc proc;
  void* userData;
  std::atomic<int32_t> x, y;           // screen position of the client area
  std::atomic<int32_t> width, height;  // client size
  std::atomic<bool> visible, minimized, maximized, focused, destroyed;
  uint32_t raiseCount;  // times the window was brought to the front
  // Main thread: the default procedure saw the system command being dispatched (a command the
  // window system carried out already is undone when the procedure swallows it).
  bool systemCommandDefaulted;
  bool shownOnce;       // shown at least once (the first show tells the procedure its placement)
  void* driverdata;     // the backend's own
};

// --- Windows ---------------------------------------------------------------------------------
// The window system's messages, as the procedure gets them:
//   created, and shown the first time   WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE (SIZE_RESTORED)
//   resized by the person               WM_SIZING (sent, with the proposed client rectangle,
//                                       which the procedure may change), then
//                                       WM_WINDOWPOSCHANGED and WM_SIZE with the size it became
//   maximised, minimised, restored by   WM_SYSCOMMAND SC_MAXIMIZE / SC_MINIMIZE / SC_RESTORE
//   the window system                   (lParam kSystemCommandDone), then WM_SIZE of the state;
//                                       a procedure that swallows the command (does not pass it to
//                                       PlatformDefWindowProc) has it undone
// Creates a window, hidden. Null on failure. From another thread the main thread's next pump
// makes it while the caller waits.
PlatformWindow* PlatformWindowCreate(const PlatformWindowDesc* desc);
// Sends WM_DESTROY to the window procedure, then destroys the system window and drops messages
// still queued for it. Main thread only (DefWindowProc's WM_CLOSE calls it).
void PlatformWindowDestroy(PlatformWindow* window);
// SW_* command. Returns whether the window was visible before.
bool PlatformWindowShow(PlatformWindow* window, int32_t command);
void PlatformWindowSetTitle(PlatformWindow* window, const char* titleSjis);
// Moves the client area to (x, y) with the given client size.
void PlatformWindowMove(PlatformWindow* window, int32_t x, int32_t y, int32_t width, int32_t height);
// Brings the window to the front (restoring it when minimised) and gives it the focus.
void PlatformWindowRaise(PlatformWindow* window);
bool PlatformWindowIsIconic(const PlatformWindow* window);
bool PlatformWindowIsVisible(const PlatformWindow* window);
bool PlatformWindowIsAlive(const PlatformWindow* window);  // created and not yet destroyed
void PlatformWindowSetUserData(PlatformWindow* window, void* data);
void* PlatformWindowGetUserData(const PlatformWindow* window);

// Looks for a window of this class: in this process first, then a running engine (through the
// socket its window of that class listens on). A found window is restored and raised. Returns
// whether one was found.
bool PlatformWindowFindAndRaise(const char* className);

// Shows a 32-bit image (bytes blue, green, red, alpha per pixel; alpha ignored) of width x height
// with `stride` bytes per row, scaled into the client rectangle dst. From a non-main thread the
// image is copied and shown by the next pump.
void PlatformWindowPresent(PlatformWindow* window, const uint8_t* pixels, int32_t width,
                           int32_t height, int32_t stride, const PlatformRect& dst);

// --- Messages --------------------------------------------------------------------------------
struct PlatformMessage {
  PlatformWindow* window;  // null for a thread message (WM_QUIT)
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// Pumps the backend's events and tells whether a message waits (without removing it).
bool PlatformPeekMessage(PlatformMessage* out);
// Takes the next message, waiting for one. Returns 0 for WM_QUIT (out->wParam = the exit code),
// else 1. WM_QUIT comes after every message posted before it.
int PlatformGetMessage(PlatformMessage* out);
// Calls the message's window procedure; returns its result (0 for a dead window).
intptr_t PlatformDispatchMessage(const PlatformMessage* message);
// Queues a message for a window (any thread). False when the window is gone.
bool PlatformPostMessage(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the window procedure at once (main thread).
intptr_t PlatformSendMessage(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam);
// Queues WM_QUIT with the exit code.
void PlatformPostQuitMessage(int32_t exitCode);
// The default handling: WM_SYSCOMMAND minimise / maximise / restore / close (close sends
// WM_CLOSE), WM_CLOSE destroys the window, WM_NCLBUTTONDOWN on the caption starts a window drag.
intptr_t PlatformDefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);
// Carries out window operations other threads queued (the peek does this too).
void PlatformPumpRequests();
// Runs fn(data) on the main thread and returns once it has run: at once on the main thread, else
// in the main thread's next pump while the caller waits (as a box asked for by another thread is
// shown). False, without running fn, when the window system is not started.
bool PlatformRunOnMainThread(void (*fn)(void* data), void* data);

// --- Keyboard and mouse ----------------------------------------------------------------------
// 256 virtual-key states, bit 7 = down, bit 0 = toggled (Caps Lock, Num Lock, Scroll Lock).
// Mouse buttons are keys 1, 2, 4.
void PlatformGetKeyboardState(uint8_t state[256]);
void PlatformSetKeyboardState(const uint8_t state[256]);
// Cursor position in screen coordinates (other threads get the main thread's last reading);
// conversion into a window's client coordinates.
void PlatformCursorGetPos(int32_t* x, int32_t* y);
void PlatformScreenToClient(const PlatformWindow* window, int32_t* x, int32_t* y);
// The display counter: the cursor shows while it is >= 0. Returns the new value.
int32_t PlatformShowCursor(bool show);

// --- Desktop ---------------------------------------------------------------------------------
struct PlatformDesktop {
  int32_t width, height;  // 0 when unknown
  int32_t bitsPerPixel;
  int32_t refreshRate;    // Hz, 0 when unknown
};
PlatformDesktop PlatformDesktopInfo();

// Holds the screen saver and screen blanking off while inhibit is true (the system's own
// behaviour otherwise). Any thread; the change reaches the system on the main thread. The
// backend is told only when the state changes.
void PlatformScreenSaverInhibit(bool inhibit);
// Whether the platform holds the screen saver off now.
bool PlatformScreenSaverInhibited();

// --- Dropped files ---------------------------------------------------------------------------
// WM_DROPFILES carries a drop handle in wParam. index 0xFFFFFFFF asks the count. Otherwise the
// name (Shift-JIS) is copied into buf (cut to size - 1 bytes, NUL-terminated when size > 0) and
// its full length is returned.
uint32_t PlatformDropQueryFile(uintptr_t drop, uint32_t index, char* buf, uint32_t size);
bool PlatformDropIsFolder(uintptr_t drop, uint32_t index);
void PlatformDropFinish(uintptr_t drop);

// --- Message boxes ---------------------------------------------------------------------------
// A modal box with MB_* type bits; returns IDOK, IDCANCEL, IDYES or IDNO. Texts are Shift-JIS.
// Without a display the box is written to standard error as "title: text" and answered with
// its default button. From a thread other than the main one the box is shown by the main
// thread's next pump (PlatformPeekMessage or PlatformPumpRequests) while the caller waits.
int32_t PlatformMessageBox(PlatformWindow* owner, const char* text, const char* title, uint32_t type);

// Whether message boxes are shown to a person on a display (false without a display, where a
// box goes to standard error, and under the test backend).
bool PlatformMessageBoxesShown();

struct PlatformBoxButton {
  int32_t id;        // returned when chosen
  const char* text;  // Shift-JIS
};
// A box with its own buttons (shown left to right); defaultIndex is pressed by Enter and is the
// answer without a display. iconType: one of the MB_ICON* bits or 0. Returns the chosen id. A box
// closed without a button, and a box open when a quit signal (SIGINT, SIGTERM) arrives, which
// closes at once, answer IDCANCEL when they have that button, else the default button.
int32_t PlatformMessageBoxButtons(PlatformWindow* owner, const char* text, const char* title,
                                  const PlatformBoxButton* buttons, int32_t count,
                                  int32_t defaultIndex, uint32_t iconType);

// --- Window features of the window commands and the screen modes ------------------------------
// Further style bits: kept on top of other windows; left out of the task bar (creation only).
constexpr uint32_t PLATFORM_WINDOW_TOPMOST = 1u << 3;
constexpr uint32_t PLATFORM_WINDOW_SKIP_TASKBAR = 1u << 4;
// Changes the resizable, borderless and topmost bits of a window's style (other bits are kept
// as given at creation: the window system cannot change them later).
void PlatformWindowSetStyle(PlatformWindow* window, uint32_t style);
// The frame the window system draws around the client area (0 where there is none or it is not
// known yet): the outer rectangle is the client's grown by these.
struct PlatformFrame {
  int32_t left, top, right, bottom;
};
PlatformFrame PlatformWindowFrameGet(const PlatformWindow* window);
// Whole-window opacity 0 (invisible) .. 255 (opaque). False when the window system has none.
bool PlatformWindowSetOpacity(PlatformWindow* window, uint8_t alpha);
// Draws the person's attention to the window (task bar), `count` times where the window system
// can count, else once. False when the window system cannot.
bool PlatformWindowFlash(PlatformWindow* window, uint32_t count);
// Stacking: 0 to the top, 1 kept on top of other windows, 2 to the bottom, 3 no longer kept on
// top (placed just below the windows that are).
enum : int32_t {
  PLATFORM_ZORDER_TOP = 0,
  PLATFORM_ZORDER_TOPMOST = 1,
  PLATFORM_ZORDER_BOTTOM = 2,
  PLATFORM_ZORDER_NOTOPMOST = 3,
};
void PlatformWindowSetZOrder(PlatformWindow* window, int32_t order);
// The window's shape as the union of `count` client rectangles (0: nothing shows); rects null
// and count -1 give the whole rectangle back. 0, or -1 when the window system has no shaped
// windows here (the shape is then kept and the window stays rectangular).
int32_t PlatformWindowSetShape(PlatformWindow* window, const PlatformRect* rects, int32_t count);

// --- Displays and full screen ----------------------------------------------------------------
struct PlatformDisplayMode {
  int32_t width, height;
  int32_t bitsPerPixel;
  int32_t refreshRate;  // Hz, 0 when unknown
};
// The display that holds the window's centre (0 when unknown).
int32_t PlatformWindowDisplay(const PlatformWindow* window);
// A display's whole rectangle and the part of it windows may use (without panels and docks).
// False for a display that does not exist (both then read as the primary desktop's size).
bool PlatformDisplayBounds(int32_t display, PlatformRect* bounds, PlatformRect* usable);
// A display's modes in the system's order (largest first); at most `max` are written. Returns
// the number of modes (0 when unknown).
int32_t PlatformDisplayModes(int32_t display, PlatformDisplayMode* modes, int32_t max);
// Full screen: 0 back to a window, 1 full screen on the window's display at the desktop's mode,
// 2 full screen with the display switched to `mode` (which must be one of its modes). 0, or -1
// when the system refused (the window then stays as it was).
enum : int32_t {
  PLATFORM_FULLSCREEN_OFF = 0,
  PLATFORM_FULLSCREEN_DESKTOP = 1,
  PLATFORM_FULLSCREEN_EXCLUSIVE = 2,
};
int32_t PlatformWindowSetFullscreen(PlatformWindow* window, int32_t kind,
                                    const PlatformDisplayMode* mode);

// --- Cursor shapes and placement ---------------------------------------------------------------
// Moves the cursor to a client point of the window.
void PlatformCursorWarp(PlatformWindow* window, int32_t x, int32_t y);
// The system's cursor shapes.
enum : int32_t {
  PLATFORM_CURSOR_ARROW = 0,
  PLATFORM_CURSOR_IBEAM,
  PLATFORM_CURSOR_WAIT,
  PLATFORM_CURSOR_CROSS,
  PLATFORM_CURSOR_UPARROW,
  PLATFORM_CURSOR_SIZENWSE,
  PLATFORM_CURSOR_SIZENESW,
  PLATFORM_CURSOR_SIZEWE,
  PLATFORM_CURSOR_SIZENS,
  PLATFORM_CURSOR_SIZEALL,
  PLATFORM_CURSOR_NO,
  PLATFORM_CURSOR_HAND,
  PLATFORM_CURSOR_APPSTARTING,
  PLATFORM_CURSOR_HELP,
  PLATFORM_CURSOR_COUNT
};
// Shows a system cursor shape over the engine's windows.
void PlatformCursorSetSystem(int32_t shape);
// Makes a colour cursor from width x height pixels (bytes blue, green, red, alpha; `stride`
// bytes per row) with its hot spot (clamped into the image). 0 when it cannot be made. The
// pixels are copied.
uintptr_t PlatformCursorCreate(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                               int32_t hotX, int32_t hotY);
// Shows a made cursor over the engine's windows.
void PlatformCursorSetMade(uintptr_t cursor);
// Frees a made cursor (the arrow shows when it was the current one).
void PlatformCursorDestroy(uintptr_t cursor);
