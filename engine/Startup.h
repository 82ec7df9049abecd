// Start-up and shutdown: EngineStartup brings the engine from a bare process (paths known, lock
// ready) to a shown main window with loaded scripts and running threads, in one fixed order of
// steps; EngineShutdown stops the threads and releases everything in its own fixed order, coping
// with a start-up that stopped half way.
//
// Most steps belong to other modules. They are reached through StartupStepTable; a null entry is
// a module not built yet: its step is skipped (or takes the stand-in named at the entry), so
// later work fills the table instead of editing the sequence.
//
// Program paths: the game folder is the folder of the executable as invoked (argv[0] made
// absolute, symbolic links not resolved), so a link to the engine placed in a game folder runs
// that game. ExePath / ExeFolder are the engine's Shift-JIS forms (ASCII lowered, '\'
// separators, the folder ending in '\'); ExePathReal / ExeFolderReal are the system's own.
#pragma once

#include <cstdint>
#include <string>

// --- Program paths and system values (written by ProgramPathsInit / QuerySystemCaps) ----------
extern char ExePath[260], ExeFolder[260], InstanceMutexName[260], FolderMutexName[260];
extern char DataFolder[260];
extern std::string ExePathReal, ExeFolderReal;
extern uint8_t OsCode, CpuCount, WorkerCount, WorkerMinimum, WorkerLimit;
extern int32_t DesktopWidth, DesktopHeight, DesktopBits, DesktopRefresh;
extern int32_t DxVersion;
extern uint8_t FolderNotWritable;
extern uint8_t ExeCarriesData;        // the data block appended to the executable is present
extern uint8_t ConfigSoundByte;       // game configuration: 0 off, 1 on, 2 required
extern char EngineVersionText[64];
extern char GameCaption[260];         // the game configuration's caption (Shift-JIS)
extern int32_t EngineArgc;            // the command line as main received it
extern char** EngineArgv;
extern int64_t EngineStartTime;       // seconds since the epoch at start-up

// Renderer switches set at start-up (the display subsystem reads them).
extern uint8_t D3dLayerMode, D3dPresentMode, SmoothScaling, FullscreenResolutionChange;
extern int32_t RenderMode;            // settings: 0 CPU, otherwise a GPU drawing method
extern uint8_t DesktopCompositionOff; // settings: switch desktop composition off

// Steps of other modules (null: not built yet). Results follow each step's rule in the sequence.
struct StartupSteps {
  // Program entry: the data appended to the executable (negative ends the run) and the
  // screen-saver command line (non-zero ends the run).
  int32_t (*exeAppendedDataCheck)();
  int32_t (*screenSaverCommandLine)();
  // Settings, command line and CPU features.
  void (*copyCommandLineArgs)(int argc, char** argv);
  void (*loadSettings)();
  void (*pixelOpsInit)();
  int32_t (*scrambleTablesInit)();            // non-zero stops start-up
  int32_t (*settingsToolStart)();             // "/vtcfg"
  void (*licenseTitleSet)();                  // "/info": the error dialog's title
  void (*companionLibrariesLoad)();
  int32_t (*packMountAll)();                  // non-zero stops start-up
  bool (*snappyRequiredMissing)();
  int32_t (*runScriptCompiler)();             // fills DataFolder; non-zero stops start-up
  void (*initOnceTables)();                   // random seeds, blend and expression tables ...
  int32_t (*loadGameConfig)();                // non-zero stops start-up
  int32_t (*gameWindowCreate)(int32_t index); // stand-in: a plain window of the logical size
  void (*timerResolutionInit)();
  int32_t (*createSystemNodes)();             // non-zero stops start-up
  int32_t (*soundInit)();                     // 0 success
  bool (*d3dx9Present)();                     // the E-mote probe's file lookup
  void (*auxLibrariesLoad)();                 // VTOHC, WebP
  void (*writeSystemReport)();
  int32_t (*loadScriptData)();                // non-zero: quit, start-up returns 1
  void (*pixelWorkersStart)();
  int32_t (*soundSystemStart)();              // non-zero stops start-up
  int32_t (*screenModeSet)();                 // 1: switched to full screen
  int32_t (*d3dInit)();                       // 0, 1 (fall back to CPU) or -1
  // Shutdown steps.
  void (*pixelWorkersStop)();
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
};
extern StartupSteps StartupStepTable;

void StartupStateReset();
// Puts every engine-wide record of the core back to its start values, quit flag included, and
// releases the named mutexes: a test starts each case from here (a run never clears the flag).
void EngineStateReset();

// Paths from argv[0]; 0, or -1 with a message on standard error.
int32_t ProgramPathsInit(const char* argv0);
uint8_t OsVersionCode(uint32_t build);
int32_t QuerySystemCaps();
void EngineInitOnce();
int32_t WindowObjectsCreate();
void MakeTempFileName();
int32_t DisableDesktopComposition();
// 1 when the engine runs with administrator rights.
uint8_t IsUserAdmin();

// 0 success, -1 failure, 1 script data failed after the window exists (quit requested).
int32_t EngineStartup();
void EngineShutdown();
