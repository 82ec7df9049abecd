// The mouse cursor of the main window: script command 70 (shown or hidden, idle hiding, its
// position, a system shape or a cursor made from a graphics object) and the placement of the
// cursor at a game position, the exact inverse of the input update's mapping of the cursor into
// the picture (letterbox offset, then logical / presented scaling).
//
// Showing and hiding go through the request byte that the input update services
// (EngineRun.CursorPendingRequest); idle hiding is the input update's auto-hide (its switch and
// delay in EngineGame, its three show-again switches in the main GameWindow). The made cursor
// lives in CursorState until a new one exists or the run ends (CursorStateReset).
#pragma once

#include <cstdint>

struct GameWindow;

struct CursorStateRecord {
  uint8_t mode;          // 0 hidden, 1 shown with idle hiding, 2 always shown
  int32_t lastX, lastY;  // the last position the scripts gave (game coordinates)
  uintptr_t made;        // the current made cursor (0: none)
  int32_t madeWidth, madeHeight;
  int32_t systemShape;  // the last system shape set (PLATFORM_CURSOR_*)
};
extern CursorStateRecord CursorState;
// Frees the made cursor and forgets the state (the run's reset).
void CursorStateReset();

// The platform shape of keyword 7's value: 1 I-beam, 2 wait, 3 cross, 4 up arrow, 5..9 the
// sizing arrows (NW-SE, NE-SW, W-E, N-S, all), 10 no, 11 hand, 12 working in background, 13
// help; any other value the arrow.
int32_t CursorSystemShapeOf(int64_t value);
// The client coordinate that the input update maps to game coordinate g on one axis (offset:
// the letterbox offset; logical and presented sizes of the axis): the smallest client point
// whose image is g, or the nearest when scaling down leaves g without one.
int64_t CursorClientFromGame(int64_t g, int64_t offset, int64_t logical, int64_t presented);
// Moves the cursor to a game position of a window (window 0 through the presentation mapping).
void CursorPlaceAt(GameWindow* w, int32_t x, int32_t y);

// Makes the cursor visible now, drops a queued request and stops the idle count.
void CursorForceShowFull();

// Script command 70, bound by CursorCommandBind.
int32_t CursorCommand();
void CursorCommandBind();
