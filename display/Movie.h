// Movies (commands 71 and 72) and Flash movies (commands 23, 24 and 25).
//
// Movies play through the platform's movie player (platform/PlatformMovie.h) over the main
// window's last presented image. The settings' movie back end keeps its own rules: with the
// MCI-style back end (0) a movie "device" stays open after stop and after its end, and the frame
// function draws nothing while it is open; with the DirectShow-style one (1) the frame function
// draws nothing while the playing flag is set, and the end releases the player. Each keeps its
// volume curve. The end reaches the window procedure as MM_MCINOTIFY (MCI) or WM_APP + 1
// (DirectShow) and clears the playing flag there. Command 73 reads the values kept here
// (CmdMovieInfo of script/CmdProgram.h and EngineRun.MoviePlaying).
//
// Flash movies: this platform has no Flash runtime. The commands keep their whole state over a
// host interface (FlashHost) whose only implementation answers as a control that could not be
// created: opening succeeds with no movie (0 frames, not playing, root variable 0) and says so
// once in the debug log.
//
// State: the movie and Flash records below, changed by the commands (frame thread) and the
// window procedure's hooks (main thread) under the module's own lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatformVideo.h"

struct GameWindow;

// --- pure rules ----------------------------------------------------------------------------------
// The MCI volume (0..1000) of a kept volume: volume x 1000 / 256, limited to 0..1000.
int32_t MovieMciVolume(int64_t volume);
// The DirectShow volume in hundredths of a decibel: -10000 for 0 and below, otherwise
// round(log10(volume / 256) x 4000), limited to -10000..0.
int32_t MovieDshowVolume(int64_t volume);
// The player level (hundredths of a decibel) of an MCI volume: 20 log10(v / 1000) dB, -10000 at 0.
int32_t MovieMciVolumeToCentibels(int32_t mciVolume);
// A movie or Flash name as the engine keeps it: ASCII capitals lower-cased and '/' turned into
// '\', double-byte characters stepped over.
std::string MovieNameForm(const char* name);
// The real path of a movie or Flash file (a name in MovieNameForm): only a loose file in the game
// folder that opens for reading counts, never one inside a pack. False after error 104060.
bool MovieFileFind(const std::string& name, std::string* real);

// Where the movie's picture goes in the main window's client area.
struct MovieGeometry {
  int32_t backend;                      // 0 MCI, 1 DirectShow
  int64_t x, y, width, height;          // the kept rectangle
  int32_t displayWidth, displayHeight;  // the presented size
  int32_t letterboxX, letterboxY;       // the presentation's centring offsets
  int32_t scaleMode;                    // the settings' scaling mode (2: keep the movie's aspect)
};
// DirectShow: the kept rectangle with x shifted by the horizontal centring offset. MCI: at (x, y)
// with the display size; with scaling mode 2 fitted to the rectangle's aspect (a zero side of the
// rectangle counts as 1).
PlatformRect MovieDestRect(const MovieGeometry& g);

// --- movie module --------------------------------------------------------------------------------
struct MovieStateRecord {
  std::string name;      // Shift-JIS, as kept (lower-case, '\')
  std::string realPath;  // the file on disk it resolved to
  uint32_t mciDevice;    // 0 = none
  uint32_t deviceCounter;
  bool graphOpen;  // DirectShow: the player is open
  // What the player's output was last placed for: presented width and height, centring x and y,
  // client width and height.
  int32_t placedFor[6];
};
extern MovieStateRecord MovieState;

// 71, 72.
int32_t MoviePlay();
int32_t MovieStop();
// Window procedure: MM_MCINOTIFY (and 0x4C8) and WM_APP + 1.
void MovieMciNotify(uintptr_t wParam, intptr_t lParam);
void MovieDrainEvents();
// The window procedure's full repaint: while the movie holds the main window's screen (an open
// MCI device, or the DirectShow-style playing flag) its picture is presented again instead of
// the game's image; otherwise the display's repaint.
void MovieRepaintFull(GameWindow* window);
// After the main window's client area or the screen mode changed: the open movie's picture and
// destination (and an open Flash host area) are placed again from their kept rectangles at the
// new presented size and centring offsets. Other windows: nothing.
void MovieRelayout(GameWindow* window);
// Shutdown and resets: the player closed, the state back to its start (volume 256).
void MoviesRelease();

// --- Flash ---------------------------------------------------------------------------------------
// The Flash control as the commands see it. create gives the movie's total frame count, or 0
// with no control; the other calls answer for the control create made.
struct FlashHost {
  int32_t (*create)(const std::string& moviePath, bool* control);
  bool (*playing)();
  int32_t (*currentFrame)();
  // The root variable's text; false when it cannot be read.
  bool (*variable)(const char* name, std::string* text);
  void (*release)();
};
// The host without a runtime (the one this platform has).
extern const FlashHost FlashHostNoRuntime;
// The host the commands use (tests install their own).
extern FlashHost FlashHostCurrent;

struct FlashStateRecord {
  uint8_t open;
  int32_t x, y, width, height;                  // kept as the commands set them
  int32_t hostX, hostY, hostWidth, hostHeight;  // the host area in the client (placed and scaled)
  int64_t pendingValue;                         // keyword 6 of the last command 23
  int64_t value;                                // kept when opened
  int32_t totalFrames;
  std::string name;
  bool hostWindow;     // the host area exists
  int32_t references;  // references held on the control (above 0 while one exists)
};
extern FlashStateRecord FlashState;

// 23, 24, 25.
int32_t FlashOpenCommand();
int32_t FlashCloseCommand();
int32_t FlashQueryCommand();
// Shutdown: the Flash host closed.
void FlashWindowDestroy();
// The host closed, the record to its start, the host without a runtime installed again (it
// notes its absence in the debug log again once).
void FlashModuleReset();
// The host area of an open Flash movie placed again at the presented size and centring
// offsets of now.
void FlashRelayout();
// The root variable of the open control as an integer (0 without a control, or when unreadable,
// after a message box).
int64_t FlashGetRootVariable(const char* name);

// Binds commands 71, 72, 23, 24 and 25.
void MovieModuleInstall();
// Run lifetime reset: players and hosts closed, both records to their start.
void MovieModuleReset();
