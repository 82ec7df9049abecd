// Start-up and shutdown: EngineStartup brings the engine from a bare process (paths known, lock
// ready) to a shown main window with loaded scripts and running threads, in one fixed order of
// steps; EngineShutdown stops the threads and releases everything in its own fixed order, coping
// with a start-up that stopped half way.
//
// Most steps belong to other modules. They are reached through StartupStepTable, whose entries
// are all named functions: the module's own, or a stand-in (named ...NotBuilt where the module is
// not built yet), so later work fills the table instead of editing the sequence. Start-up stops
// at once when an entry of any engine table is empty.
//
// Order of start-up (each step as the trace names it, "start <n> <name>"): 1 CopyCommandLineArgs,
// 2 LoadSettingsFile, 3 PixelOpsInit, 4 QuerySystemCaps, 5 OsCodeCheck (codes 1-19 refused),
// 6 ScrambleTablesInit, 7 SettingsToolOption ("/vtcfg"), 8 LicenseOption ("/info"),
// 9 CompanionLibrariesLoad, 10 PackMountAll, 11 FolderMutex (only when the executable does not
// carry its data), 12 DataFolder (the compiler bridge otherwise), 13 EngineInitOnce with
// MakeTempFileName, 14 InitCommonControls (nothing here), 15 WindowObjectsCreate,
// 16 LoadGameConfig, 17 DesktopComposition, 18 ScreenBuffer, 19 GameWindowCreate, 20 ShowCursor,
// 21 TimerResolutionInit, 22 ScreenSaverDisplayMode, 23 CreateSystemNodes (menu strip, tree
// roots, window 0's root layer), 24 SoundInit, 25 JoystickProbe, 26 StartTime, 27 EmoteDllLoad,
// 28 AuxLibrariesLoad, 29 WriteSystemReport, 30 LoadScriptData, 31 PixelWorkersStart,
// 32 SoundSystemStart, 33 GameLoopThreadStart, 34 ScreenModeSet, 35 PlayTimersStart, 36 D3dInit,
// 37 Return; then "start result <r>". The display module's start (displayInit) runs before step 1.
// Shutdown ("shutdown <n> <name>"): 1 QuitRequested, 2 ThreadsWait, 3 PixelWorkersStop,
// 4 EmoteRelease, 5 D3dRelease, 6 MoviesRelease, 7 SoundDeviceRelease, 8 MenusDestroy,
// 9 FullscreenLeave, 10 ShowCursor, 11 TimerPeriodEnd, 12 WindowDibsFree, 13 SaveBufferFree,
// 14 ComSharedRelease (nothing here), 15 FlashWindowDestroy, 16 LibrariesFree. Every shutdown step
// copes with state that start-up never made.
//
// Results of start-up: 0 started; 1 the script data failed after the window exists (quit
// requested); -1 otherwise: an old system (box), failed scramble tables, "/vtcfg" or "/info"
// (EngineRun.StartupEndedOnPurpose set), a pack that cannot be mounted or a required VTSNP
// library missing, the game folder's lock held by another engine (that engine is brought forward,
// StartupEndedOnPurpose set) or not to be taken, the compiler bridge, window objects, the game
// configuration, a screen buffer too wide (box, error 100010) or not to be allocated (error
// 104030), the main window (box), the tree roots, sound required but missing, the sound thread,
// a fatal Direct3D failure. A Direct3D device that cannot be made (result 1) falls back to CPU
// drawing with a box and start-up goes on.
//
// Program paths: the game folder is the folder of the executable as invoked (argv[0] made
// absolute, symbolic links not resolved), so a link to the engine placed in a game folder runs
// that game. EngineProcess.ExePath / EngineProcess.ExeFolder are the engine's Shift-JIS forms
// (ASCII lowered, '\' separators, the folder ending in '\'); EngineProcess.ExePathReal /
// EngineProcess.ExeFolderReal are the system's own.
#pragma once

#include <cstdint>
#include <string>

#include "core/EngineState.h"

// Program paths and system values (ProgramPathsInit, QuerySystemCaps) live in EngineProcess; the
// renderer switches the settings set, in EngineRun.

// Steps of other modules. Results follow each step's rule in the sequence.
struct StartupSteps {
  // Program entry: the data appended to the executable (negative ends the run) and the
  // screen-saver command line (non-zero ends the run).
  int32_t (*exeAppendedDataCheck)();
  int32_t (*screenSaverCommandLine)();
  // Settings, command line and CPU features.
  void (*copyCommandLineArgs)(int argc, char** argv);
  // The display module's start (composition hook, scalers), before anything else.
  void (*displayInit)();
  void (*loadSettings)();
  void (*pixelOpsInit)();
  int32_t (*scrambleTablesInit)();            // non-zero stops start-up
  int32_t (*settingsToolStart)();             // "/vtcfg"
  void (*licenseTitleSet)();                  // "/info": the error dialog's title
  void (*companionLibrariesLoad)();
  int32_t (*packMountAll)();                  // non-zero stops start-up
  bool (*snappyRequiredMissing)();
  int32_t (*runScriptCompiler)();             // fills EngineRun.DataFolder; non-zero stops start-up
  void (*initOnceTables)();                   // random seeds, blend and expression tables ...
  int32_t (*loadGameConfig)();                // non-zero stops start-up
  int32_t (*gameWindowCreate)(int32_t index); // stand-in: a plain window of the logical size
  void (*timerResolutionInit)();
  int32_t (*createSystemNodes)();             // non-zero stops start-up
  int32_t (*displayMainRootCreate)();         // window 0's root layer; non-zero stops start-up
  int32_t (*soundInit)();                     // 0 success
  bool (*d3dx9Present)();                     // "d3dx9_43.dll" among the game's files
  bool (*emoteLibraryLoad)(const char* folder);  // true when the player library loaded
  void (*auxLibrariesLoad)();                 // VTOHC, WebP
  void (*writeSystemReport)();
  int32_t (*loadScriptData)();                // non-zero: quit, start-up returns 1
  void (*pixelWorkersStart)();
  int32_t (*soundSystemStart)();              // non-zero stops start-up
  int32_t (*screenModeSet)();                 // 1: switched to full screen
  int32_t (*d3dInit)();                       // 0, 1 (fall back to CPU) or -1
  // Shutdown steps.
  void (*pixelWorkersStop)();
  void (*emoteReleaseAll)();  // E-mote players and device
  void (*d3dRelease)();
  void (*moviesRelease)();
  void (*soundDeviceRelease)();
  void (*menusDestroyAll)();
  void (*fullscreenLeave)();
  void (*timerPeriodEnd)();
  void (*windowDibsFree)();
  void (*saveBuffersFree)();
  void (*flashWindowDestroy)();
  void (*companionLibrariesFree)();
  void (*emoteLibraryFree)();
};
extern StartupSteps StartupStepTable;
// Records each start-up and shutdown step as it is reached (see the order above); null: none.
extern void (*StartupTraceHook)(const char* step);
// Puts the table back to its stand-ins and this build's own display and E-mote steps.
void StartupStepsDefaults();
// Whether every entry of the start-up, frame, window and cursor tables is set; names the first
// empty entry of each table on standard error otherwise.
bool EngineTablesComplete();

// Lets EngineInitOnce build its tables again (EngineReset of the process).
void StartupProcessReset();

// Paths from argv[0]; 0, or -1 with a message on standard error.
int32_t ProgramPathsInit(const char* argv0);
uint8_t OsVersionCode(uint32_t build);
int32_t QuerySystemCaps();
void EngineInitOnce();
int32_t WindowObjectsCreate();
void MakeTempFileName();
int32_t DisableDesktopComposition();

// 0 success, -1 failure, 1 script data failed after the window exists (quit requested).
int32_t EngineStartup();
void EngineShutdown();
