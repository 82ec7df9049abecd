// Commands that steer the engine from a script: program end (14), frame rate (29), the wait
// command (102), screen settings (91), and the movie (73) and script-list (92) queries.
#pragma once

#include <cstdint>

// 14: keyword 0 (when given) sets the restart byte; the quit flag is set. Result 0.
int32_t CmdProgramEnd();
// 29: keyword 0 sets the frame rate, keyword 1 whether late frames may skip their drawing.
int32_t CmdFrameRate();
// 102: keyword 0 (frames) other than 0 sets the task's frame wait and ends its turn; otherwise
// keyword 1 (milliseconds) other than 0 sets its deadline from the millisecond clock and ends
// its turn; otherwise the task goes on at once.
int32_t WaitCommand();

// 91: keyword 0 sets the screen-saver suppression byte; keyword 1, only while the main window is
// active, the background-running byte; keywords 2 and 3 (width, height), when both lie in
// 1..8192, the logical screen size through CmdScreenSizeSet; keywords 4..7 switch play-time
// counters 1..4 on (1) and off (0): the time a counter stood switched off is added to the shared
// stopped-time total and taken out of that counter's play time.
int32_t CmdScreenSettings();
// 73: the first given query of keywords 0..6 into keyword 7's element: 0 playing, 1..4 the
// movie rectangle, 5 the volume (CmdMovieInfo), 6 the kind of the named MPEG file below the game
// folder: 0 missing, 1 MPEG-1, 2 MPEG-2, 255 anything else (a file shorter than 5 bytes too).
int32_t CmdMovieGet();
// 92: into keyword 5's element, first given of 1 (script count), 2 (the number of entry
// keyword 4, 1-based; 0 outside the list), 0 (its name; "" outside), 3 (the E-mote library is
// loaded); nothing given: 0.
int32_t CmdScriptListGet();

// Sets the logical screen size and the main window's logical client size (the window module
// installs it; null: the size is not changed).
extern void (*CmdScreenSizeSet)(int32_t width, int32_t height);
// Whether the main window is the active one (null: it is).
extern bool (*CmdMainWindowActive)();
// Whether the E-mote library is loaded (null: not loaded).
extern bool (*CmdEmoteLoaded)();
// The movie values command 71 stores, kept for command 73 (the movie module writes them).
struct CmdMovieInfoRecord {
  int64_t rect[4];
  int64_t volume;
};
extern CmdMovieInfoRecord CmdMovieInfo;
// The play-time counters' switch-off state: the shared total of stopped time and, per counter,
// whether it is switched off and since when (milliseconds).
struct CmdPlayStopRecord {
  uint32_t stoppedTotal;
  uint8_t off[4];
  uint32_t stopTime[4];
};
extern CmdPlayStopRecord CmdPlayStop;
// Game lifetime reset of the records above (the hooks stay).
void CmdInfoReset();

// Binds 14, 29, 102, 91, 73, 92 and the maths, text and information commands
// (script/CmdGeneral.h).
void CmdProgramBind();
