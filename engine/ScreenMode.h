// Screen modes of the main window: windowed or full screen on the display that holds it, with
// or without a change of the display's mode, and the size at which the logical screen is
// presented (WindowClientSizeUpdate).
//
// Full screen takes the display that holds the window's centre. Without the change-resolution
// setting the display keeps its mode (the window covers it at the desktop's mode); with it the
// display is switched to the smallest of its modes with the display's aspect, the current depth
// and room for the logical screen (ScreenModeChoose). The picture is fitted into the full-screen
// area by the scaling mode of the settings and centred there by presentation. A switch the
// system refuses brings the window back exactly as it was (sizes, place, style) and answers -1.
//
// State: ScreenMode below (reset with the run); the flags and the presented size the rest of the
// engine reads stay in EngineRun (FullscreenActive, WindowMaximized, PresentedWidth/Height) and
// the full-screen area in the display module's DisplayMode. Main thread or the frame thread with
// the window calls of the platform (which carry them to the main thread).
#pragma once

#include <cstdint>

#include "platform/PlatformVideo.h"

struct GameWindow;

struct ScreenModeRecord {
  PlatformRect monitor;               // the display that holds the main window
  int32_t monitorIndex;               // its number
  int32_t screenWidth, screenHeight;  // its size after a switch (0: the desktop's)
  int32_t fitKind;                    // last WindowClientSizeUpdate: 0 logical, 1 by width,
                                      // 2 by height, 3 stretched
  int32_t savedDisplayWidth, savedDisplayHeight;  // windowed presented size
  PlatformRect savedClient;                       // windowed client rectangle (screen coordinates)
  uint32_t savedStyle;                            // windowed platform style
  uint8_t saved;                                  // the saved values hold a window to go back to
  int32_t bitsPerPixel;                           // current depth (0: the desktop's)
  uint8_t modeChanged;                            // the display's mode was switched for full screen
  uint8_t rebuildPending;                         // a GPU device rebuild was asked for
};
extern ScreenModeRecord ScreenMode;
void ScreenModeReset();

// The presented size for a logical size in a target area, by scaling mode (0 logical size, 1 fit
// inside, 2 cover, 3 stretch); a maximised window fits inside whatever the mode. Except when
// covering, a result wider or taller than the screen becomes half the screen. Divisions by a
// zero side use 1; sides come out at least 1.
struct ScreenFit {
  int32_t width, height;
  int32_t kind;
};
ScreenFit ScreenFitCompute(int32_t scaleMode, bool maximizedWindow, int32_t lw, int32_t lh,
                           int32_t tw, int32_t th, int32_t screenW, int32_t screenH);

// The display mode full screen switches to: among `modes`, those with the monitor's aspect
// (width x 1000 / height, integer), the depth bpp and room for lw x lh, the smallest (both sides
// below the best so far, in list order). False when none fits (the monitor keeps its mode).
bool ScreenModeChoose(const PlatformDisplayMode* modes, int32_t count, int32_t monitorW,
                      int32_t monitorH, int32_t lw, int32_t lh, int32_t bpp,
                      PlatformDisplayMode* chosen);

// Computes the presented size of the logical screen in the target and, when it changed or no
// screen buffer exists, sizes the buffer for it (errors of ScreenBufferResize). 0 or -1.
int32_t WindowClientSizeUpdate(int32_t lw, int32_t lh, int32_t tw, int32_t th);

// Switches the main window: 1 full screen, 0 windowed. 0 when the mode is in force already, 1
// after a switch, -1 when the switch failed (the window is back as it was).
int32_t ScreenModeSet(int32_t mode);

// Wiring: start-up's initial screen mode (1 when it went full screen), shutdown's leaving of full
// screen, the window procedure's WM_MOVE and size hooks, the frame's desktop repaint.
int32_t ScreenModeStartStep();
void ScreenModeLeaveStep();
void ScreenPlaceOnMonitor(GameWindow* w);
void ScreenAfterResize(GameWindow* w);
void ScreenDesktopRedraw();
