// Start-up and shutdown sequences, program paths and the small routines only start-up uses
// (see Startup.h).
#include "engine/Startup.h"

#include <strings.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/FileSource.h"
#include "core/SysInfo.h"
#include "engine/EngineModules.h"
#include "engine/Input.h"
#include "core/Instance.h"
#include "engine/Joystick.h"
#include "engine/MainLoop.h"
#include "base/Sjis.h"
#include "engine/Window.h"
#include "display/Display.h"
#include "display/Emote.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformText.h"
#include "platform/PlatformVideo.h"
#include "script/GameConfig.h"


namespace {

// "エラー"
const char kErrorTitle[] = "\x83G\x83\x89\x81[";
// "Windows95/NT3.5/NT4 では起動できません。"
const char kOldWindowsText[] =
    "Windows95/NT3.5/NT4 \x82\xC5\x82\xCD\x8B" "N\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"
    "\x81" "B";
// "ウィンドウが生成できませんでした。"
const char kWindowFailedText[] =
    "\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x82\xAA\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
    "\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B";
// "GPU描画が出来ませんでした。CPU描画に移行します。"
const char kGpuFailedText[] =
    "GPU\x95`\x89\xE6\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "BCPU\x95`\x89\xE6\x82\xC9\x88\xDA\x8Ds\x82\xB5\x82\xDC\x82\xB7\x81" "B";

const char kVersionText[] = "VANTIR 1.0 (Linux)";

bool gInitOnceDone;

// Copies a text into a 260-byte path buffer; false when it does not fit (never cut: a cut path
// names another file).
bool PathCopy(char (&dst)[260], const std::string& src) {
  if (src.size() >= sizeof dst) return false;
  std::memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

// Replaces every `from` byte outside double-byte characters.
void SjisReplace(char* text, char from, char to) {
  for (char* p = text; *p; ++p) {
    if (SjisIsLead(*p)) {
      if (!p[1]) break;
      ++p;
      continue;
    }
    if (*p == from) *p = to;
  }
}

// The executable as invoked: argv[0] made absolute without resolving links; a bare name is
// looked up in PATH as the shell did.
std::string ExecutableFromArgv0(const char* argv0) {
  namespace fs = std::filesystem;
  std::string a = argv0 ? argv0 : "";
  if (a.empty()) return std::string();
  if (a.find('/') == std::string::npos) {
    std::string found;
    if (!PlatformFindOnPath(a.c_str(), &found)) return std::string();
    a = found;
  }
  fs::path p(a);
  if (p.is_relative()) {
    std::string cwd = PlatformCurrentFolder();
    if (cwd.empty()) return std::string();
    p = fs::path(cwd) / p;
  }
  return p.lexically_normal().string();
}

// Stand-in for the main window creation of the window commands: a plain window of the logical
// size, hidden, with the engine's window procedure.
int32_t GameWindowCreateBasic(int32_t index) {
  GameWindow* w = EngineRun.GameWindowTable[index];
  if (!w) return -1;
  char className[300];
  if (index == 0)
    std::snprintf(className, sizeof className, "%s", EngineProcess.InstanceMutexName);
  else
    std::snprintf(className, sizeof className, "%s_sub_%d", EngineProcess.InstanceMutexName, index);
  PlatformWindowDesc d;
  d.className = className;
  d.title = w->title;
  d.width = w->width;
  d.height = w->height;
  d.proc = MainWndProc;
  d.userData = w;
  w->hwnd = PlatformWindowCreate(&d);
  if (!w->hwnd) return -1;
  EngineRun.GameWindowSlot[index] = index;
  return 0;
}

// Stand-in for the game configuration until its loader exists: a 640 x 480 main window shown
// after the first frame, frames on the main thread, no sound.
int32_t GameConfigDefaults() {
  GameWindow* w = EngineRun.GameWindowTable[0];
  w->width = 640;
  w->height = 480;
  w->shown = 1;
  EngineRun.ThreadedGameLoop = 0;
  EngineRun.ConfigSoundByte = 0;
  return 0;
}

// Steps of built modules that the wiring has not installed (a test that needs only some of
// them): nothing happens and the sequence goes on.
void StepSkip() {}
void StepSkipArgs(int, char**) {}
int32_t StepSkipOk() { return 0; }
bool StepSkipNo() { return false; }
// The Direct3D device before the wiring installs it: creation fails, CPU drawing goes on.
int32_t D3dInitNotInstalled() { return 1; }

std::atomic<uint8_t> gAppendedLogged, gSaverLogged, gCompilerLogged, gSoundLogged,
    gScreenModeLogged, gD3dLogged, gMoviesLogged, gMenusLogged, gSavesLogged, gFlashLogged;

// Stand-ins for the steps of modules that are not built yet.
int32_t ExeAppendedDataCheckNotBuilt() {
  DebugLogNotBuilt(&gAppendedLogged, "data appended to the executable");
  return 0;
}
int32_t ScreenSaverCommandLineNotBuilt() {
  DebugLogNotBuilt(&gSaverLogged, "screen-saver mode");
  return 0;
}
// Without the compiler bridge the compiled data is read from the game folder.
int32_t RunScriptCompilerNotBuilt() {
  DebugLogNotBuilt(&gCompilerLogged, "script compiler bridge");
  std::memcpy(EngineRun.DataFolder, EngineProcess.ExeFolder, sizeof EngineRun.DataFolder);
  return 0;
}
int32_t SoundInitNotBuilt() {
  DebugLogNotBuilt(&gSoundLogged, "sound");
  return -1;
}
int32_t SoundSystemStartNotBuilt() {
  DebugLogNotBuilt(&gSoundLogged, "sound");
  return 0;
}
void SoundDeviceReleaseNotBuilt() { DebugLogNotBuilt(&gSoundLogged, "sound"); }
// Whether the Direct3D helper library ships with the game: looked up in the file sources in
// their usual order (cache, memory, packs and disk).
bool D3dx9LibraryPresent() {
  FileLocator loc{};
  return FileLocate(&loc, "d3dx9_43.dll", 0) > 0;
}
int32_t ScreenModeSetNotBuilt() {
  DebugLogNotBuilt(&gScreenModeLogged, "screen modes");
  return 0;
}
void FullscreenLeaveNotBuilt() { DebugLogNotBuilt(&gScreenModeLogged, "screen modes"); }
void D3dReleaseNotBuilt() { DebugLogNotBuilt(&gD3dLogged, "GPU drawing"); }
void MoviesReleaseNotBuilt() { DebugLogNotBuilt(&gMoviesLogged, "movies"); }
void MenusDestroyAllNotBuilt() { DebugLogNotBuilt(&gMenusLogged, "menus"); }
void SaveBuffersFreeNotBuilt() { DebugLogNotBuilt(&gSavesLogged, "save data"); }
void FlashWindowDestroyNotBuilt() { DebugLogNotBuilt(&gFlashLogged, "Flash movies"); }

constexpr StartupSteps kStartupStepsDefault = {
    ExeAppendedDataCheckNotBuilt,  // exeAppendedDataCheck
    ScreenSaverCommandLineNotBuilt,  // screenSaverCommandLine
    StepSkipArgs,                  // copyCommandLineArgs
    DisplayInit,                   // displayInit
    StepSkip,                      // loadSettings
    StepSkip,                      // pixelOpsInit
    StepSkipOk,                    // scrambleTablesInit
    StepSkipOk,                    // settingsToolStart
    StepSkip,                      // licenseTitleSet
    StepSkip,                      // companionLibrariesLoad
    StepSkipOk,                    // packMountAll
    StepSkipNo,                    // snappyRequiredMissing
    RunScriptCompilerNotBuilt,     // runScriptCompiler
    StepSkip,                      // initOnceTables
    GameConfigDefaults,            // loadGameConfig
    GameWindowCreateBasic,         // gameWindowCreate
    StepSkip,                      // timerResolutionInit
    StepSkipOk,                    // createSystemNodes
    DisplayMainRootCreate,         // displayMainRootCreate
    SoundInitNotBuilt,             // soundInit
    D3dx9LibraryPresent,           // d3dx9Present
    EmoteDllLoad,                  // emoteLibraryLoad
    StepSkip,                      // auxLibrariesLoad
    StepSkip,                      // writeSystemReport
    StepSkipOk,                    // loadScriptData
    StepSkip,                      // pixelWorkersStart
    SoundSystemStartNotBuilt,      // soundSystemStart
    ScreenModeSetNotBuilt,         // screenModeSet
    D3dInitNotInstalled,           // d3dInit
    StepSkip,                      // pixelWorkersStop
    EmoteReleaseAll,               // emoteReleaseAll
    D3dReleaseNotBuilt,            // d3dRelease
    MoviesReleaseNotBuilt,         // moviesRelease
    SoundDeviceReleaseNotBuilt,    // soundDeviceRelease
    MenusDestroyAllNotBuilt,       // menusDestroyAll
    FullscreenLeaveNotBuilt,       // fullscreenLeave
    StepSkip,                      // timerPeriodEnd
    StepSkip,                      // windowDibsFree
    SaveBuffersFreeNotBuilt,       // saveBuffersFree
    FlashWindowDestroyNotBuilt,    // flashWindowDestroy
    StepSkip,                      // companionLibrariesFree
    EmoteDllFree,                  // emoteLibraryFree
};

// The index of the first empty entry of a table of function pointers, -1 when none is empty.
template <typename Table>
int32_t TableEmptyEntry(const Table& table) {
  using Entry = void (*)();
  static_assert(sizeof(Table) % sizeof(Entry) == 0, "a table holds function pointers only");
  constexpr size_t n = sizeof(Table) / sizeof(Entry);
  Entry entries[n];
  std::memcpy(entries, &table, sizeof table);
  for (size_t i = 0; i < n; ++i)
    if (entries[i] == nullptr) return static_cast<int32_t>(i);
  return -1;
}

bool TableCheck(const char* name, int32_t empty) {
  if (empty < 0) return true;
  std::fprintf(stderr, "vantir: entry %d of the %s is empty: the engine is wired wrongly\n",
               static_cast<int>(empty), name);
  return false;
}

}  // namespace

StartupSteps StartupStepTable = kStartupStepsDefault;
void (*StartupTraceHook)(const char* step) = nullptr;

void StartupStepsDefaults() { StartupStepTable = kStartupStepsDefault; }

bool EngineTablesComplete() {
  bool ok = TableCheck("start-up step table", TableEmptyEntry(StartupStepTable));
  ok = TableCheck("frame step table", TableEmptyEntry(FrameStepTable)) && ok;
  ok = TableCheck("window hook table", TableEmptyEntry(WindowHookTable)) && ok;
  ok = TableCheck("cursor hook table", TableEmptyEntry(CursorHookTable)) && ok;
  return EngineHooksComplete() && ok;
}


void StartupProcessReset() { gInitOnceDone = false; }

int32_t ProgramPathsInit(const char* argv0) {
  std::string real = ExecutableFromArgv0(argv0);
  if (real.empty()) {
    std::fprintf(stderr, "vantir: cannot tell where the program lies (%s)\n", argv0 ? argv0 : "");
    return -1;
  }
  std::string folder = real.substr(0, real.rfind('/') + 1);
  // The engine's forms use '\' separators; turned here on the system's spelling, where '/' is
  // never part of a character, so that folder names without a Shift-JIS spelling (kept as raw
  // UTF-8 by the conversion) get theirs too.
  std::string backslashed = real;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  std::string sjis = PlatformUtf8ToCp932(backslashed);
  std::string sjisFolder = PlatformUtf8ToCp932(backslashed.substr(0, backslashed.rfind('\\') + 1));
  if (!PathCopy(EngineProcess.ExePath, sjis) || !PathCopy(EngineProcess.ExeFolder, sjisFolder)) {
    std::fprintf(stderr, "vantir: the program's path is too long: %s\n", real.c_str());
    return -1;
  }
  EngineProcess.ExePathReal = real;
  EngineProcess.ExeFolderReal = folder;
  StrLowerSjis(EngineProcess.ExePath);
  StrLowerSjis(EngineProcess.ExeFolder);
  SjisSlashToBackslash(EngineProcess.ExePath);
  SjisSlashToBackslash(EngineProcess.ExeFolder);
  std::memcpy(EngineProcess.InstanceMutexName, EngineProcess.ExePath, sizeof EngineProcess.ExePath);
  std::memcpy(EngineProcess.FolderMutexName, EngineProcess.ExeFolder, sizeof EngineProcess.ExeFolder);
  SjisReplace(EngineProcess.InstanceMutexName, '\\', ':');
  SjisReplace(EngineProcess.FolderMutexName, '\\', ':');
  return 0;
}

uint8_t OsVersionCode(uint32_t build) {
  struct Row {
    uint32_t build;
    uint8_t code;
  };
  static const Row kRows[] = {
      {950, 1},   {1111, 2},  {1212, 3},  {1214, 4},  {1057, 12}, {1381, 13}, {1998, 20},
      {2222, 21}, {3000, 30}, {2195, 40}, {2211, 45}, {2223, 45}, {2239, 45}, {2247, 45},
      {2250, 45}, {2257, 45}, {2600, 50}, {3790, 60}, {5219, 65}, {5260, 65}, {5270, 65},
      {5381, 65}, {5384, 65}, {5536, 65}, {5568, 65}, {5600, 65}, {5743, 65}, {6000, 70},
      {6001, 70}, {6002, 70}, {6801, 80}, {7000, 80}, {7100, 80}, {7600, 80}, {8158, 90},
      {8250, 90}, {8375, 90}, {9200, 90}, {9374, 91}, {9600, 91}};
  for (const Row& r : kRows)
    if (r.build == build) return r.code;
  return 255;
}

int32_t QuerySystemCaps() {
  // The platform reports no Windows build number (0): the code of a build the table does not
  // know, which counts as a recent system.
  EngineProcess.OsCode = OsVersionCode(PlatformOsBuildNumber());
  unsigned n = std::thread::hardware_concurrency();
  EngineProcess.CpuCount = static_cast<uint8_t>(n == 0 ? 1 : n > 255 ? 255 : n);
  uint8_t workers = EngineProcess.CpuCount > EngineRun.WorkerMinimum ? EngineProcess.CpuCount : EngineRun.WorkerMinimum;
  EngineRun.WorkerCount = workers < EngineRun.WorkerLimit ? workers : EngineRun.WorkerLimit;
  PlatformDesktop d = PlatformDesktopInfo();
  EngineProcess.DesktopWidth = d.width;
  EngineProcess.DesktopHeight = d.height;
  EngineProcess.DesktopBits = d.bitsPerPixel;
  EngineProcess.DesktopRefresh = d.refreshRate < 60 ? -1 : d.refreshRate;
  return 0;
}

void EngineInitOnce() {
  if (gInitOnceDone) return;
  gInitOnceDone = true;
  std::snprintf(EngineProcess.EngineVersionText, sizeof EngineProcess.EngineVersionText, "%s", kVersionText);
  KeyHandlersInit();
  // Not built yet: random seeds, the blend and expression tables, the message window and the
  // font list belong to their modules, which register this step.
  StartupStepTable.initOnceTables();
  EngineProcess.DxVersion = 0;  // no DirectX
}

int32_t WindowObjectsCreate() {
  for (int32_t i = 0; i < kGameWindowCount; ++i) {
    EngineRun.GameWindowSlot[i] = -1;
    delete EngineRun.GameWindowTable[i];
    EngineRun.GameWindowTable[i] = new (std::nothrow) GameWindow();
    if (!EngineRun.GameWindowTable[i]) return -1;
    GameWindowReset(EngineRun.GameWindowTable[i], static_cast<uint32_t>(i));
  }
  return 0;
}

void MakeTempFileName() {
  // A file made and removed again in the data folder tells whether the game may write there. The
  // folder's engine name (lowered, '\' separators, raw UTF-8 where a name has no Shift-JIS
  // spelling) is found on disk as every engine name is.
  std::string folder = EngineProcess.ExeFolderReal;
  if (EngineRun.DataFolder[0] && PlatformFileResolve(nullptr, EngineRun.DataFolder, &folder) != 0) {
    EngineProcess.FolderNotWritable = 1;
    return;
  }
  if (!PlatformFolderWritable(folder.empty() ? "." : folder.c_str())) EngineProcess.FolderNotWritable = 1;
}

int32_t DisableDesktopComposition() {
  return -1;  // no desktop-composition switch on this system
}


namespace {

// Every step, as it is reached, is named to the trace recorder (when one is set).
void Trace(const char* step) {
  if (StartupTraceHook) StartupTraceHook(step);
}

// The result of start-up, named to the trace recorder as its last entry.
int32_t StartupReturn(int32_t result) {
  if (StartupTraceHook) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "start result %d", static_cast<int>(result));
    StartupTraceHook(entry);
  }
  return result;
}

int32_t StartupSequence() {
  StartupSteps& s = StartupStepTable;
  // Every step is a named function (a stand-in where a module is not built); an empty entry is a
  // wiring fault and stops here.
  if (!EngineTablesComplete()) return -1;
  s.displayInit();
  // 1-3: command line, settings files, pixel primitives.
  Trace("start 1 CopyCommandLineArgs");
  s.copyCommandLineArgs(EngineProcess.EngineArgc, EngineProcess.EngineArgv);
  Trace("start 2 LoadSettingsFile");
  s.loadSettings();
  Trace("start 3 PixelOpsInit");
  s.pixelOpsInit();
  // 4-5: system capabilities; old systems are refused.
  Trace("start 4 QuerySystemCaps");
  QuerySystemCaps();
  Trace("start 5 OsCodeCheck");
  if (EngineProcess.OsCode >= 1 && EngineProcess.OsCode <= 19) {
    PlatformMessageBox(nullptr, kOldWindowsText, kErrorTitle, MB_OK | MB_SYSTEMMODAL);
    return -1;
  }
  // 6: pack-name and script scramble tables.
  Trace("start 6 ScrambleTablesInit");
  if (s.scrambleTablesInit() != 0) return -1;
  // 7-8: "/vtcfg" starts the settings tool, "/info" shows the library notices; both end here.
  // Only the first argument counts.
  const char* first =
      EngineProcess.EngineArgc > 1 && EngineProcess.EngineArgv && EngineProcess.EngineArgv[1]
          ? EngineProcess.EngineArgv[1]
          : "";
  Trace("start 7 SettingsToolOption");
  if (strcasecmp(first, "/vtcfg") == 0) {
    EngineRun.StartupEndedOnPurpose = 1;
    s.settingsToolStart();
    return -1;
  }
  Trace("start 8 LicenseOption");
  if (strcasecmp(first, "/info") == 0) {
    EngineRun.StartupEndedOnPurpose = 1;
    s.licenseTitleSet();
    ReportError(kErrLibraryNotices, 1);
    return -1;
  }
  // 9-10: companion libraries and packs.
  Trace("start 9 CompanionLibrariesLoad");
  s.companionLibrariesLoad();
  Trace("start 10 PackMountAll");
  if (s.packMountAll() != 0) return -1;
  if (s.snappyRequiredMissing()) return -1;
  // 11: one engine per game folder, for every game: a packed one (whose data makes the
  // executable count as carrying it) too, since a copy of the engine under another name would
  // otherwise run the same game and write the same saves.
  Trace("start 11 FolderMutex");
  {
    int32_t r = MutexTake(kMutexFolder, EngineProcess.FolderMutexName);
    if (r != 0) {
      // Held elsewhere: another engine runs this game folder, which is brought forward. A lock
      // that cannot be taken at all has already been explained on standard error; there is no
      // running engine to bring forward then.
      if (r == 1) {
        EngineRun.StartupEndedOnPurpose = 1;
        ActivateRunningInstance(EngineProcess.InstanceMutexName);
      }
      MutexesRelease();
      return -1;
    }
    // From here on the folder lock alone keeps a second engine off this game folder.
    MutexRelease(kMutexInstance);
  }
  // 12: the data folder: the executable's own, or the one the script compiler reports.
  Trace("start 12 DataFolder");
  if (EngineProcess.ExeCarriesData) {
    std::memcpy(EngineRun.DataFolder, EngineProcess.ExeFolder, sizeof EngineRun.DataFolder);
  } else if (s.runScriptCompiler() != 0) {
    return -1;
  }
  // 13-14 (common controls: nothing to register here).
  Trace("start 13 EngineInitOnce");
  EngineInitOnce();
  MakeTempFileName();
  Trace("start 14 InitCommonControls");
  // 15-16: window objects and the game configuration.
  Trace("start 15 WindowObjectsCreate");
  if (WindowObjectsCreate() != 0) return -1;
  Trace("start 16 LoadGameConfig");
  if (s.loadGameConfig() != 0) return -1;
  // 17.
  Trace("start 17 DesktopComposition");
  if (EngineRun.DesktopCompositionOff && EngineProcess.OsCode >= 65) DisableDesktopComposition();
  // 18: the screen buffer for the presented size.
  Trace("start 18 ScreenBuffer");
  GameWindow* main = EngineRun.GameWindowTable[0];
  if (EngineProcess.ScreenSaverMode) {
    main->width = EngineProcess.DesktopWidth;
    main->height = EngineProcess.DesktopHeight;
  }
  int32_t pw = main->width, ph = main->height;
  if (EngineProcess.DesktopWidth > 0 && EngineProcess.DesktopHeight > 0 &&
      (pw > EngineProcess.DesktopWidth || ph > EngineProcess.DesktopHeight)) {
    pw = EngineProcess.DesktopWidth / 2;
    ph = EngineProcess.DesktopHeight / 2;
  }
  // A buffer that cannot be made (too wide: a box and error 100010; no memory: error 104030)
  // stops start-up here instead of running without one.
  if (PresentedSizeSet(pw, ph) != 0) return -1;
  // 19: the main window, created hidden.
  Trace("start 19 GameWindowCreate");
  GameWindowInit(main, EngineRun.GameCaption);
  EngineRun.GameWindowSlot[0] = 0;
  if (s.gameWindowCreate(0) != 0) {
    PlatformMessageBox(nullptr, kWindowFailedText, kErrorTitle, MB_OK | MB_ICONERROR);
    return -1;
  }
  // The error dialog belongs to the main window from now on.
  ErrorSetDialogOwner(main->hwnd.load());
  // 20: the cursor's display counter ends where it was. (A screen saver's window takes no text
  // input: the platform's windows start text input only when a dialog asks for it.)
  Trace("start 20 ShowCursor");
  PlatformShowCursor(false);
  PlatformShowCursor(true);
  // 21: timer resolution.
  Trace("start 21 TimerResolutionInit");
  s.timerResolutionInit();
  // 22: a screen saver keeps the desktop's display mode in full screen.
  Trace("start 22 ScreenSaverDisplayMode");
  if (EngineProcess.ScreenSaverMode) GameConfig.displayModeSwitch = 0;
  // 23: menu strip and the roots of the object trees.
  Trace("start 23 CreateSystemNodes");
  CreateMenuStripWindow();
  if (s.createSystemNodes() != 0) return -1;
  // Window 0's root layer (the graphics tree's first node) can only fail for want of memory.
  if (!main->rootLayer && s.displayMainRootCreate() != 0) {
    ReportError(kErrMemory, 1);
    return -1;
  }
  // 24: sound (1 wanted, 2 required).
  Trace("start 24 SoundInit");
  if (EngineRun.ConfigSoundByte == 1 || EngineRun.ConfigSoundByte == 2) {
    if (s.soundInit() == 0) {
      EngineRun.ConfigSoundByte = 1;
    } else if (EngineRun.ConfigSoundByte == 2) {
      EngineRun.ConfigSoundByte = 0;
      return -1;
    } else {
      EngineRun.ConfigSoundByte = 0;
    }
  }
  // 25-26.
  Trace("start 25 JoystickProbe");
  JoystickProbe();
  Trace("start 26 StartTime");
  EngineRun.PaceNow = 0;
  EngineProcess.EngineStartTime = PlatformEpochSeconds();
  // 27: E-mote, when the Direct3D helper library ships with the game or the system is recent.
  Trace("start 27 EmoteDllLoad");
  if (s.d3dx9Present() || EngineProcess.OsCode >= 65) {
    if (s.emoteLibraryLoad(EngineProcess.ExeFolderReal.c_str())) {
      EngineRun.D3dLayerMode = 1;
      EngineRun.D3dPresentMode = 0;
      if (EngineRun.SmoothScaling > 1) EngineRun.SmoothScaling = 1;
      EngineRun.FullscreenResolutionChange = 0;
    }
  }
  // 28-29.
  Trace("start 28 AuxLibrariesLoad");
  s.auxLibrariesLoad();
  Trace("start 29 WriteSystemReport");
  if (EngineRun.D3dLayerMode || EngineRun.D3dPresentMode) s.writeSystemReport();
  // 30: compiled scripts; the "SYSTEM" task starts at "SYSTEM_START".
  Trace("start 30 LoadScriptData");
  if (s.loadScriptData() != 0) {
    RequestQuit();
    return 1;
  }
  // 31-33: threads.
  Trace("start 31 PixelWorkersStart");
  s.pixelWorkersStart();
  Trace("start 32 SoundSystemStart");
  if (s.soundSystemStart() != 0) return -1;
  Trace("start 33 GameLoopThreadStart");
  GameLoopThreadStart();
  // 34: the initial screen mode; a switch to full screen shows the window and lets the display
  // settle for 1.5 s (waiting in 1 ms sleeps rather than spinning).
  Trace("start 34 ScreenModeSet");
  if (s.screenModeSet() == 1) {
    PlatformWindowShow(main->hwnd, SW_SHOW);
    const uint32_t start = PlatformTimeGetTime();
    while (PlatformTimeGetTime() - start < 1500) PlatformSleep(1);
  }
  // 35: play timers.
  Trace("start 35 PlayTimersStart");
  PlayTimersStart();
  // 36: the Direct3D device when a GPU mode is on; a failure falls back to CPU drawing.
  Trace("start 36 D3dInit");
  if (EngineRun.D3dLayerMode || EngineRun.D3dPresentMode) {
    const int32_t r = s.d3dInit();
    if (r != 0) {
      EngineRun.RenderMode = 0;
      EngineRun.SmoothScaling = 1;
      EngineRun.D3dLayerMode = 0;
      EngineRun.D3dPresentMode = 0;
      if (r == 1) {
        PlatformMessageBox(nullptr, kGpuFailedText, "", MB_OK);
      } else {
        QuitRequestSet();
        return -1;
      }
    }
  }
  Trace("start 37 Return");
  return 0;
}

}  // namespace

int32_t EngineStartup() { return StartupReturn(StartupSequence()); }

void EngineShutdown() {
  StartupSteps& s = StartupStepTable;
  // 1: every thread sees the request.
  Trace("shutdown 1 QuitRequested");
  QuitRequestSet();
  // 2: the sound thread, then the frame-loop thread (each only when it was started).
  Trace("shutdown 2 ThreadsWait");
  ThreadStateWaitFinished(EngineRun.SoundThreadState);
  GameLoopThreadJoin();
  // 3-4: pixel workers; E-mote players and device.
  Trace("shutdown 3 PixelWorkersStop");
  s.pixelWorkersStop();
  Trace("shutdown 4 EmoteRelease");
  s.emoteReleaseAll();
  // 5-9: Direct3D, movies, sound device, menus, full screen.
  Trace("shutdown 5 D3dRelease");
  if (EngineRun.D3dLayerMode || EngineRun.D3dPresentMode) s.d3dRelease();
  Trace("shutdown 6 MoviesRelease");
  s.moviesRelease();
  Trace("shutdown 7 SoundDeviceRelease");
  s.soundDeviceRelease();
  Trace("shutdown 8 MenusDestroy");
  s.menusDestroyAll();
  Trace("shutdown 9 FullscreenLeave");
  if (EngineRun.FullscreenActive) s.fullscreenLeave();
  // 10-16 (no shared COM object here: step 14 has nothing to release).
  Trace("shutdown 10 ShowCursor");
  PlatformShowCursor(true);
  Trace("shutdown 11 TimerPeriodEnd");
  s.timerPeriodEnd();
  Trace("shutdown 12 WindowDibsFree");
  s.windowDibsFree();
  Trace("shutdown 13 SaveBufferFree");
  s.saveBuffersFree();
  Trace("shutdown 14 ComSharedRelease");
  Trace("shutdown 15 FlashWindowDestroy");
  s.flashWindowDestroy();
  Trace("shutdown 16 LibrariesFree");
  s.companionLibrariesFree();
  s.emoteLibraryFree();
}
