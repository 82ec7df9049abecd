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
// (active, cursor, wheel, mouse move) are atomic. EngineRun.DroppedFiles is guarded by EngineLock.
#pragma once

#include <cstdint>

#include "core/EngineState.h"
#include "platform/PlatformVideo.h"

// The window records and the bytes the procedure keeps live in EngineRun (core/EngineState.h).

// Entries of the display subsystem's modules (stand-ins named ...NotBuilt until a module is
// built; the core handling of each message still runs).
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
  // Input of a window that may carry the menu bar (window 0, the menu strip with a null record):
  // true when the menu module took the message.
  bool (*menuBarInput)(GameWindow* w, PlatformWindow* hwnd, uint32_t message, uintptr_t wParam,
                       intptr_t lParam);
};
extern WindowHooks WindowHookTable;
// Puts the table back to its stand-ins and the display module's repaint.
void WindowHooksDefaults();

// Destroys the windows and frees what the run record's window fields hold (EngineReset).
void WindowRunReset();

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

// Aspect-ratio sizing of a proposed frame rectangle (WM_SIZING, edge = WMSZ_* 1..8); the frame
// adds frameW x frameH to the client.
void WindowAspectSizing(const GameWindow* w, uint32_t edge, PlatformRect* rect, int32_t frameW,
                        int32_t frameH);

// The menu-strip window used in full screen ("vtMncl"), hidden until needed.
int32_t CreateMenuStripWindow();

// Holds the screen saver off while the main window is active and the suppression byte
// (EngineRun.ScreenSaverSuppress) asks for it, outside screen-saver mode; lets it run otherwise.
// Called on activation changes, when a window goes, and each frame from InputUpdate.
void ScreenSaverHoldUpdate();

// Play-time counters (PlayTimersUpdate runs each frame from InputUpdate).
void PlayTimersStart();
void PlayTimersUpdate();
void PlayTimersPause();
void PlayTimersResume();

// Reallocates EngineRun.ScreenBuffer for a presented size of width x height (the content is cleared);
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
