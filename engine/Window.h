// The four game windows: the GameWindow record, the main window procedure, the menu-strip window,
// play-time counters, the dropped-file list, the screen buffer and the in-memory BMP writer.
//
// Window 0 is the main window; windows 1..3 are sub windows that scripts open. Every game window
// has the same procedure (MainWndProc); it finds its record through the window's user data and
// hands the message to MainWindowHandleMessage, which keeps the engine's bytes (active, close
// mode, last key, wheel, mouse move, dropped files ...) and leaves the rest to the default
// procedure. Parts of the display subsystem that the procedure calls (menus, movies, Flash,
// presentation, screen modes) are reached through WindowHookTable; a null entry means the module
// is not built yet and the message gets only its core handling.
//
// Threads: all messages are handled on the main thread. The bytes the frame function reads
// (active, cursor, wheel, mouse move) are atomic. DroppedFiles is guarded by EngineLock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/PlatformVideo.h"

constexpr int32_t kGameWindowCount = 4;
constexpr size_t kDroppedNameSize = 521;
constexpr uint32_t kDroppedFilesMax = 65536;

// The bitmap header of a window's frame buffer, field by field (40 bytes when written out).
struct GameWindowBitmapHeader {
  uint32_t size;
  int32_t width, height;
  uint16_t planes, bitCount;
  uint32_t compression, sizeImage;
  int32_t xPelsPerMeter, yPelsPerMeter;
  uint32_t clrUsed, clrImportant;
};

struct GameWindow {
  uint32_t index;                 // 0..3 (0 = main window)
  uint32_t unused[2];
  int32_t width, height;          // logical client size: the size scripts draw in
  int32_t drawScale;              // 256, read by the display subsystem
  uint8_t shown;                  // window 0: from the game configuration; sub windows 1
  uint8_t classRegistered;
  std::atomic<uint8_t> closeMode;  // 0 ignore close, 1 confirm, 2 close at once, 3 close, no quit
  uint8_t maximizeAllowed;
  uint8_t reserved;
  int32_t minimizeAllowed;
  char title[260];                // Shift-JIS
  void* rootLayer;                // ObjectNode of the window's root graphics object
  uint8_t menuObjectState[8];
  uint8_t menuBlock[100];         // first dword 100 after GameWindowInit
  int32_t menuField;
  PlatformRect rect;              // (0, 0, width, height)
  std::atomic<PlatformWindow*> hwnd;  // null while the window does not exist
  std::atomic<uint8_t> active;    // has the focus and is not minimised
  std::atomic<int32_t> cursorX, cursorY;  // client coordinates (InputPollWindows)
  std::atomic<uint8_t> cursorOutside, cursorOutsidePicture;
  uint8_t showCursorOnMove, showCursorOnButton, showCursorOnWheel;
  uint8_t autoHideArmed;
  uint32_t autoHideTime;
  GameWindowBitmapHeader bitmapHeader;
};

// GameWindowTable: the four records, allocated by WindowObjectsCreate (start-up), kept until
// process end. GameWindowSlot: the window's slot index (-1 free), set when a window is made.
extern GameWindow* GameWindowTable[kGameWindowCount];
extern int32_t GameWindowSlot[kGameWindowCount];

// Engine-wide bytes of this module. Written by the window procedure (main thread) unless noted;
// reset by WindowStateReset.
extern std::atomic<int64_t> LastMenuCommand;    // last WM_COMMAND id
extern std::atomic<uint32_t> LastKeyDown;       // wParam of the last WM_KEYDOWN
extern std::atomic<uint32_t> LastMouseButton;   // 1 left, 2 right, 4 middle
extern std::atomic<int16_t> WheelDelta;         // consumed by InputUpdate
extern std::atomic<uint8_t> MouseMoveByte;      // 0x80 when the mouse moved; consumed likewise
extern std::atomic<uint8_t> CloseRequestByte;   // SC_CLOSE with close mode 0 (scripts read it)
extern std::atomic<uint8_t> ModalBoxOpen;       // a modal message box of the engine is open
extern uint8_t BackgroundPlay;                  // 1: nothing pauses while inactive
extern std::atomic<uint8_t> CaptionDragRequest;  // window index + 1, 0 none
extern std::atomic<intptr_t> CaptionDragLParam;
extern uint8_t CaptionDragEnabled;              // set by the window command
extern uint8_t ScreenSaverSuppress;             // SC_SCREENSAVE swallowed (default 1)
extern uint8_t ScreenSaverMode;                 // running as a screen saver
extern std::atomic<uint8_t> MinimizeRequest, MaximizeRequest;  // window index + 1
extern uint8_t CaptionDoubleClickMaximize;      // settings: a caption double click maximises
// Repaints asked by the window procedure (expose, activation), served by the thread that runs
// the frame function (WindowRepaintServe), so only that thread drives composition.
extern std::atomic<uint8_t> WindowRepaintRequested[kGameWindowCount];
extern PlatformWindow* MenuStripWindow;
extern int32_t MenuStripHeight;
extern std::atomic<uint8_t> MenuStripShown;

// Presentation geometry of window 0 (the display subsystem keeps it): the presented size and
// the picture's offset inside the client area in full screen (letterbox).
extern std::atomic<int32_t> PresentedWidth, PresentedHeight;
extern std::atomic<int32_t> LetterboxX, LetterboxY;
extern std::atomic<uint8_t> FullscreenActive, WindowMaximized;
// SC_MAXIMIZE keeps the sizes of the moment; SC_RESTORE sets RestorePending and the next
// WM_WINDOWPOSCHANGED outside full screen puts them back.
extern uint8_t RestorePending;
extern int32_t SavedLogicalWidth, SavedLogicalHeight, SavedPresentedWidth, SavedPresentedHeight;

// The screen buffer: 4·W + 4 + 4·W·H bytes for the presented size W x H.
extern uint8_t* ScreenBuffer;
extern size_t ScreenBufferSize;

// Play-time counters.
struct PlayTimer {
  uint32_t start;  // PlatformTimeGetTime at start; play time = now - start
  uint8_t run;
};
extern PlayTimer PlayTimers[4];
extern uint64_t PlayPauseStart;
extern std::atomic<uint8_t> GamePaused;

// Files dropped on the main window (EngineLock): names of kDroppedNameSize bytes, Shift-JIS.
extern uint32_t DroppedFileCount;
extern char** DroppedFiles;

// Entries the display subsystem fills when it is built (null: not built yet; the core handling
// of each message still runs).
struct WindowHooks {
  // Full repaint of a window from its root layer (marks it dirty and presents).
  void (*repaintFull)(GameWindow* w);
  // WM_MOVE of window 0: note the monitor for full screen.
  void (*placeOnMonitor)(GameWindow* w);
  // Resize side effects after a client size change (Flash and movie windows, E-mote transforms).
  void (*afterResize)(GameWindow* w);
  // WM_DESTROY of window 0: tray icon and shared GDI object; destroying MenuSet 0's menus.
  void (*trayIconRemove)();
  void (*menusDestroy)(int32_t menuSet);
  // Movie notifications (MM_MCINOTIFY, WM_APP + 1) and the tray icon callback (WM_USER + 10).
  void (*movieMciNotify)(uintptr_t wParam, intptr_t lParam);
  void (*movieDrainEvents)();
  intptr_t (*trayCallback)(GameWindow* w, uintptr_t wParam, intptr_t lParam);
  // Caption drag: whether the client point lies on a drawn pixel of the drag layer.
  bool (*captionDragHit)(GameWindow* w, int32_t x, int32_t y);
  // The pending Direct3D device rebuild (system-menu item 30001, maximise).
  void (*d3dRebuildRequest)();
};
extern WindowHooks WindowHookTable;

// Clears the module's state (start of a run, tests).
void WindowStateReset();

void GameWindowReset(GameWindow* w, uint32_t index);
void GameWindowInit(GameWindow* w, const char* title);
void GameWindowBitmapInfoInit(GameWindow* w);
// Frees a window's system window (slot free, window destroyed, handle cleared).
void GameWindowDestroyHwnd(GameWindow* w);

// The class procedure of every game window, and the handling of one message.
intptr_t MainWndProc(PlatformWindow* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t MainWindowHandleMessage(GameWindow* w, PlatformWindow* hwnd, uint32_t message,
                                 uintptr_t wParam, intptr_t lParam);
// The system-menu command of WM_SYSCOMMAND; 0 swallows the message.
int32_t OnSystemMenuCommand(GameWindow* w, uintptr_t wParam);
void OnDropFiles(uintptr_t drop);
void WindowRepaintFull(GameWindow* w);
void WindowRepaintServe();
void WindowOnSize(GameWindow* w);
// Whether window 0 is in plain windowed mode (neither full screen nor maximised).
bool IsPlainWindowed();

// Aspect-ratio sizing of a proposed frame rectangle (WM_SIZING, edge = WMSZ_* 1..8); the frame
// adds frameW x frameH to the client.
void WindowAspectSizing(const GameWindow* w, uint32_t edge, PlatformRect* rect, int32_t frameW,
                        int32_t frameH);

// The menu-strip window used in full screen ("vtMncl"), hidden until needed.
int32_t CreateMenuStripWindow();

// Play-time counters (PlayTimersUpdate runs each frame from InputUpdate).
void PlayTimersStart();
void PlayTimersUpdate();
void PlayTimersPause();
void PlayTimersResume();

// Reallocates ScreenBuffer for a presented size of width x height (the content is cleared);
// 0, or -1 with the message box and error report of a size above 8192 or a failed allocation.
int32_t ScreenBufferResize(int32_t width, int32_t height);
// Sets the presented size and sizes the screen buffer for it.
int32_t PresentedSizeSet(int32_t width, int32_t height);
// The window procedure's size changes. The buffer belongs to the thread that runs the frame
// function: while the frame-loop thread runs, the change waits for its next frame
// (WindowRepaintServe); otherwise it is made at once.
void ScreenSizeRequest(int32_t width, int32_t height, bool presented);

// The track sizes of window 0 in plain windowed mode (WM_GETMINMAXINFO): the largest client
// that keeps the logical aspect inside the desktop, and a quarter of the logical size.
void WindowTrackSizes(const GameWindow* w, PlatformMinMaxInfo* info);

// Builds a complete 32-bit BMP file image of w x h (rows bottom-up as supplied; pixels null:
// zeros). Returns the block (free with std::free) and its size, or null and 0 when the size does
// not fit or the allocation fails.
uint8_t* MakeBmpImage(int32_t width, int32_t height, const uint8_t* pixels, size_t* sizeOut);
