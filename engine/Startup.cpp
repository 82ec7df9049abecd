// Start-up and shutdown sequences, program paths and the small routines only start-up uses
// (see Startup.h).
#include "engine/Startup.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/Engine.h"
#include "core/Error.h"
#include "engine/Input.h"
#include "core/Instance.h"
#include "engine/Joystick.h"
#include "engine/MainLoop.h"
#include "base/Sjis.h"
#include "engine/Window.h"
#include "display/Display.h"
#include "display/Emote.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformText.h"
#include "platform/PlatformVideo.h"

char ExePath[260], ExeFolder[260], InstanceMutexName[260], FolderMutexName[260];
char DataFolder[260];
std::string ExePathReal, ExeFolderReal;
uint8_t OsCode, CpuCount, WorkerCount, WorkerMinimum = 1, WorkerLimit = 4;
int32_t DesktopWidth, DesktopHeight, DesktopBits, DesktopRefresh;
int32_t DxVersion;
uint8_t FolderNotWritable;
uint8_t ExeCarriesData;
uint8_t ConfigSoundByte;
char EngineVersionText[64];
int32_t EngineArgc;
char** EngineArgv;
int64_t EngineStartTime;
uint8_t D3dLayerMode, D3dPresentMode, SmoothScaling, FullscreenResolutionChange;
int32_t RenderMode;
uint8_t DesktopCompositionOff;
StartupSteps StartupStepTable;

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
const char kDefaultCaption[] = "VANTIR";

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
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "";
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      fs::path dir = end > start ? fs::path(list.substr(start, end - start)) : fs::path(".");
      std::error_code ec;
      fs::path candidate = dir / a;
      if (fs::is_regular_file(candidate, ec)) {
        a = candidate.string();
        break;
      }
      start = end + 1;
    }
    if (a.find('/') == std::string::npos) return std::string();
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
  GameWindow* w = GameWindowTable[index];
  if (!w) return -1;
  char className[300];
  if (index == 0)
    std::snprintf(className, sizeof className, "%s", InstanceMutexName);
  else
    std::snprintf(className, sizeof className, "%s_sub_%d", InstanceMutexName, index);
  PlatformWindowDesc d;
  d.className = className;
  d.title = w->title;
  d.width = w->width;
  d.height = w->height;
  d.proc = MainWndProc;
  d.userData = w;
  w->hwnd = PlatformWindowCreate(&d);
  if (!w->hwnd) return -1;
  GameWindowSlot[index] = index;
  return 0;
}

// Stand-in for the game configuration until its loader exists: a 640 x 480 main window shown
// after the first frame, frames on the main thread, no sound.
int32_t GameConfigDefaults() {
  GameWindow* w = GameWindowTable[0];
  w->width = 640;
  w->height = 480;
  w->shown = 1;
  ThreadedGameLoop = 0;
  ConfigSoundByte = 0;
  return 0;
}

}  // namespace

char GameCaption[260];

void StartupStateReset() {
  EngineArgc = 0;
  EngineArgv = nullptr;
  std::memset(ExePath, 0, sizeof ExePath);
  std::memset(ExeFolder, 0, sizeof ExeFolder);
  std::memset(InstanceMutexName, 0, sizeof InstanceMutexName);
  std::memset(FolderMutexName, 0, sizeof FolderMutexName);
  std::memset(DataFolder, 0, sizeof DataFolder);
  ExePathReal.clear();
  ExeFolderReal.clear();
  OsCode = CpuCount = WorkerCount = 0;
  WorkerMinimum = 1;
  WorkerLimit = 4;
  DesktopWidth = DesktopHeight = DesktopBits = DesktopRefresh = 0;
  DxVersion = 0;
  FolderNotWritable = 0;
  ExeCarriesData = 0;
  ConfigSoundByte = 0;
  D3dLayerMode = D3dPresentMode = SmoothScaling = FullscreenResolutionChange = 0;
  RenderMode = 0;
  DesktopCompositionOff = 0;
  StartupStepTable = StartupSteps{};
  gInitOnceDone = false;
  std::snprintf(GameCaption, sizeof GameCaption, "%s", kDefaultCaption);
}

void EngineStateReset() {
  ErrorSetDialogOwner(nullptr);
  MainLoopStateReset();
  WindowStateReset();
  InputStateReset();
  JoystickStateReset();
  StartupStateReset();
  EmoteDllFree();
  MutexesRelease();
  QuitRequested.store(0);
}

int32_t ProgramPathsInit(const char* argv0) {
  std::string real = ExecutableFromArgv0(argv0);
  if (real.empty()) {
    std::fprintf(stderr, "vantir: cannot tell where the program lies (%s)\n", argv0 ? argv0 : "");
    return -1;
  }
  std::string folder = real.substr(0, real.rfind('/') + 1);
  std::string sjis = PlatformUtf8ToCp932(real);
  std::string sjisFolder = PlatformUtf8ToCp932(folder);
  if (!PathCopy(ExePath, sjis) || !PathCopy(ExeFolder, sjisFolder)) {
    std::fprintf(stderr, "vantir: the program's path is too long: %s\n", real.c_str());
    return -1;
  }
  ExePathReal = real;
  ExeFolderReal = folder;
  StrLowerSjis(ExePath);
  StrLowerSjis(ExeFolder);
  SjisSlashToBackslash(ExePath);
  SjisSlashToBackslash(ExeFolder);
  std::memcpy(InstanceMutexName, ExePath, sizeof ExePath);
  std::memcpy(FolderMutexName, ExeFolder, sizeof ExeFolder);
  SjisReplace(InstanceMutexName, '\\', ':');
  SjisReplace(FolderMutexName, '\\', ':');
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
  // There is no Windows build number here: the code of a build the table does not know.
  OsCode = OsVersionCode(0);
  unsigned n = std::thread::hardware_concurrency();
  CpuCount = static_cast<uint8_t>(n == 0 ? 1 : n > 255 ? 255 : n);
  uint8_t workers = CpuCount > WorkerMinimum ? CpuCount : WorkerMinimum;
  WorkerCount = workers < WorkerLimit ? workers : WorkerLimit;
  PlatformDesktop d = PlatformDesktopInfo();
  DesktopWidth = d.width;
  DesktopHeight = d.height;
  DesktopBits = d.bitsPerPixel;
  DesktopRefresh = d.refreshRate < 60 ? -1 : d.refreshRate;
  return 0;
}

void EngineInitOnce() {
  if (gInitOnceDone) return;
  gInitOnceDone = true;
  std::snprintf(EngineVersionText, sizeof EngineVersionText, "%s", kVersionText);
  KeyHandlersInit();
  // Not built yet: random seeds, the blend and expression tables, the message window and the
  // font list belong to their modules, which register this step.
  if (StartupStepTable.initOnceTables) StartupStepTable.initOnceTables();
  DxVersion = 0;  // no DirectX
}

int32_t WindowObjectsCreate() {
  for (int32_t i = 0; i < kGameWindowCount; ++i) {
    GameWindowSlot[i] = -1;
    delete GameWindowTable[i];
    GameWindowTable[i] = new (std::nothrow) GameWindow();
    if (!GameWindowTable[i]) return -1;
    GameWindowReset(GameWindowTable[i], static_cast<uint32_t>(i));
  }
  return 0;
}

void MakeTempFileName() {
  // A file made and removed again in the data folder tells whether the game may write there.
  namespace fs = std::filesystem;
  std::string folder = DataFolder[0] ? PlatformCp932ToUtf8(DataFolder) : ExeFolderReal;
  if (!folder.empty() && folder.back() == '\\') folder.back() = '/';
  for (char& c : folder)
    if (c == '\\') c = '/';
  char name[64];
  std::snprintf(name, sizeof name, "ini%04X.tmp", static_cast<unsigned>(PlatformTimeGetTime() & 0xFFFF));
  fs::path p = fs::path(folder.empty() ? "." : folder) / name;
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) {
    FolderNotWritable = 1;
    return;
  }
  std::fclose(f);
  std::error_code ec;
  fs::remove(p, ec);
}

int32_t DisableDesktopComposition() {
  return -1;  // no desktop-composition switch on this system
}

uint8_t IsUserAdmin() {
  if (OsCode >= 20 && OsCode <= 39) return 1;
  return PlatformUserIsAdmin() ? 1 : 0;
}

int32_t EngineStartup() {
  StartupSteps& s = StartupStepTable;
  DisplayStepsInstall();
  // 1-3: command line, settings files, pixel primitives.
  if (s.copyCommandLineArgs) s.copyCommandLineArgs(EngineArgc, EngineArgv);
  if (s.loadSettings) s.loadSettings();
  if (s.pixelOpsInit) s.pixelOpsInit();
  // 4-5: system capabilities; old systems are refused.
  QuerySystemCaps();
  if (OsCode >= 1 && OsCode <= 19) {
    PlatformMessageBox(nullptr, kOldWindowsText, kErrorTitle, MB_OK | MB_SYSTEMMODAL);
    return -1;
  }
  // 6: pack-name and script scramble tables.
  if (s.scrambleTablesInit && s.scrambleTablesInit() != 0) return -1;
  // 7-8: "/vtcfg" starts the settings tool, "/info" shows the library notices; both end here.
  const char* first = EngineArgc > 1 && EngineArgv ? EngineArgv[1] : "";
  if (strcasecmp(first, "/vtcfg") == 0) {
    if (s.settingsToolStart) s.settingsToolStart();
    return -1;
  }
  if (strcasecmp(first, "/info") == 0) {
    if (s.licenseTitleSet) s.licenseTitleSet();
    ReportError(100000, 1);
    return -1;
  }
  // 9-10: companion libraries and packs.
  if (s.companionLibrariesLoad) s.companionLibrariesLoad();
  if (s.packMountAll && s.packMountAll() != 0) return -1;
  if (s.snappyRequiredMissing && s.snappyRequiredMissing()) return -1;
  // 11: one engine per game folder (unless the data is inside the executable).
  if (!ExeCarriesData) {
    int32_t r = MutexTake(kMutexFolder, FolderMutexName);
    if (r != 0) {
      ActivateRunningInstance(InstanceMutexName);
      MutexesRelease();
      return -1;
    }
    MutexRelease(kMutexInstance);
  }
  // 12: the data folder: the executable's own, or the one the script compiler reports.
  if (ExeCarriesData || !s.runScriptCompiler) {
    // Not built yet without the compiler bridge: the data is read from the game folder.
    std::memcpy(DataFolder, ExeFolder, sizeof DataFolder);
  } else if (s.runScriptCompiler() != 0) {
    return -1;
  }
  // 13-14.
  EngineInitOnce();
  MakeTempFileName();
  // 15-16: window objects and the game configuration.
  if (WindowObjectsCreate() != 0) return -1;
  if (s.loadGameConfig ? s.loadGameConfig() != 0 : GameConfigDefaults() != 0) return -1;
  // 17.
  if (DesktopCompositionOff && OsCode >= 65) DisableDesktopComposition();
  // 18: the screen buffer for the presented size.
  GameWindow* main = GameWindowTable[0];
  if (ScreenSaverMode) {
    main->width = DesktopWidth;
    main->height = DesktopHeight;
  }
  int32_t pw = main->width, ph = main->height;
  if (DesktopWidth > 0 && DesktopHeight > 0 && (pw > DesktopWidth || ph > DesktopHeight)) {
    pw = DesktopWidth / 2;
    ph = DesktopHeight / 2;
  }
  // A buffer that cannot be made stops start-up here instead of running without one.
  if (PresentedSizeSet(pw, ph) != 0) return -1;
  // 19: the main window, created hidden.
  GameWindowInit(main, GameCaption);
  GameWindowSlot[0] = 0;
  int32_t created = s.gameWindowCreate ? s.gameWindowCreate(0) : GameWindowCreateBasic(0);
  if (created != 0) {
    PlatformMessageBox(nullptr, kWindowFailedText, kErrorTitle, MB_OK | MB_ICONERROR);
    return -1;
  }
  // The error dialog belongs to the main window from now on.
  ErrorSetDialogOwner(main->hwnd.load());
  // 20: the cursor's display counter ends where it was.
  PlatformShowCursor(false);
  PlatformShowCursor(true);
  // 21: timer resolution.
  if (s.timerResolutionInit) s.timerResolutionInit();
  // 23: menu strip and the roots of the object trees.
  CreateMenuStripWindow();
  if (s.createSystemNodes && s.createSystemNodes() != 0) return -1;
  if (!main->rootLayer && DisplayMainRootCreate() != 0) return -1;
  // 24: sound.
  if (ConfigSoundByte == 1 || ConfigSoundByte == 2) {
    const bool ok = s.soundInit && s.soundInit() == 0;
    if (ok) {
      ConfigSoundByte = 1;
    } else if (ConfigSoundByte == 2) {
      ConfigSoundByte = 0;
      return -1;
    } else {
      ConfigSoundByte = 0;
    }
  }
  // 25-26.
  JoystickProbe();
  PaceNow = 0;
  EngineStartTime = static_cast<int64_t>(std::time(nullptr));
  // 27: E-mote, when the Direct3D helper library ships with the game or the system is recent.
  const bool d3dx = s.d3dx9Present && s.d3dx9Present();
  if (d3dx || OsCode >= 65) {
    if (EmoteDllLoad(ExeFolderReal.c_str())) {
      D3dLayerMode = 1;
      D3dPresentMode = 0;
      if (SmoothScaling > 1) SmoothScaling = 1;
      FullscreenResolutionChange = 0;
    }
  }
  // 28-29.
  if (s.auxLibrariesLoad) s.auxLibrariesLoad();
  if ((D3dLayerMode || D3dPresentMode) && s.writeSystemReport) s.writeSystemReport();
  // 30: compiled scripts; the "SYSTEM" task starts at "SYSTEM_START".
  if (s.loadScriptData && s.loadScriptData() != 0) {
    RequestQuit();
    return 1;
  }
  // 31-33: threads.
  if (s.pixelWorkersStart) s.pixelWorkersStart();
  if (s.soundSystemStart && s.soundSystemStart() != 0) return -1;
  GameLoopThreadStart();
  // 34: the initial screen mode; a switch to full screen shows the window and lets the display
  // settle for 1.5 s.
  if (s.screenModeSet && s.screenModeSet() == 1) {
    PlatformWindowShow(main->hwnd, SW_SHOW);
    const uint32_t start = PlatformTimeGetTime();
    while (PlatformTimeGetTime() - start < 1500) PlatformSleep(1);
  }
  // 35: play timers.
  PlayTimersStart();
  // 36: the Direct3D device when a GPU mode is on.
  if (D3dLayerMode || D3dPresentMode) {
    int32_t r = s.d3dInit ? s.d3dInit() : 1;  // not built yet: device creation fails
    if (r != 0) {
      RenderMode = 0;
      SmoothScaling = 1;
      D3dLayerMode = 0;
      D3dPresentMode = 0;
      if (r == 1) {
        PlatformMessageBox(nullptr, kGpuFailedText, "", MB_OK);
      } else {
        QuitRequestSet();
        return -1;
      }
    }
  }
  return 0;
}

void EngineShutdown() {
  StartupSteps& s = StartupStepTable;
  // 1: every thread sees the request.
  QuitRequestSet();
  // 2: the sound thread, then the frame-loop thread.
  ThreadStateWaitFinished(SoundThreadState);
  GameLoopThreadJoin();
  // 3-4: pixel workers; E-mote players and device.
  if (s.pixelWorkersStop) s.pixelWorkersStop();
  EmoteReleaseAll();
  // 5-9: Direct3D, movies, sound device, menus, full screen.
  if ((D3dLayerMode || D3dPresentMode) && s.d3dRelease) s.d3dRelease();
  if (s.moviesRelease) s.moviesRelease();
  if (s.soundDeviceRelease) s.soundDeviceRelease();
  if (s.menusDestroyAll) s.menusDestroyAll();
  if (FullscreenActive && s.fullscreenLeave) s.fullscreenLeave();
  // 10-16.
  PlatformShowCursor(true);
  if (s.timerPeriodEnd) s.timerPeriodEnd();
  if (s.windowDibsFree) s.windowDibsFree();
  if (s.saveBuffersFree) s.saveBuffersFree();
  if (s.flashWindowDestroy) s.flashWindowDestroy();
  if (s.companionLibrariesFree) s.companionLibrariesFree();
  EmoteDllFree();
}
