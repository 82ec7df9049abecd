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
  bool (*d3dx9Present)();                     // the E-mote probe's file lookup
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
