#include "engine/EngineModules.h"

#include <cstdio>
#include <cstring>

#include "base/Random.h"
#include "base/Sjis.h"
#include "core/Codec.h"
#include "core/CommandLine.h"
#include "core/CompilerBridge.h"
#include "core/D3dSetup.h"
#include "core/Error.h"
#include "core/ExeData.h"
#include "core/FileSource.h"
#include "core/ObjectTree.h"
#include "core/Pack.h"
#include "core/ScreenSaver.h"
#include "core/Settings.h"
#include "core/SysInfo.h"
#include "core/Timer.h"
#include "core/Workers.h"
#include "display/D3d.h"
#include "display/Display.h"
#include "display/Emote.h"
#include "engine/Cursor.h"
#include "engine/GameWindow.h"
#include "display/Movie.h"
#include "engine/Input.h"
#include "engine/MainLoop.h"
#include "engine/ScreenMode.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "graphics/Blend.h"
#include "graphics/ImageLoad.h"
#include "graphics/LayerEffect.h"
#include "graphics/LayerResize.h"
#include "graphics/Lanczos.h"
#include "graphics/Layer.h"
#include "graphics/PixelOps.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformText.h"
#include "platform/PlatformVideo.h"
#include "script/CmdArgs.h"
#include "script/CmdProgram.h"
#include "script/Expr.h"
#include "script/GameConfig.h"
#include "script/Runner.h"
#include "script/SaveData.h"
#include "script/ScriptData.h"
#include "script/SysValue.h"
#include "script/Task.h"
#include "script/Var.h"
#include "sound/Sound.h"
#include "text/Dialog.h"
#include "text/Menu.h"
#include "text/Text.h"
#include "text/Tray.h"

namespace {

// ---- files and packs ---------------------------------------------------------------------------

int32_t PackMountStep() {
  FileSourceConfig.gameFolder = EngineProcess.ExeFolderReal;
  FileSourceConfig.exePath = EngineProcess.ExePathReal;
  FileSourceConfig.exeCarriesData = EngineProcess.ExeCarriesData;
  FileSourceConfig.packBeforeDisk = EngineProcess.ExeCarriesData;
  // The pack inside the executable: read from the file the appended block was found in.
  if (!ExeAppended.path.empty()) FileSourceConfig.exePath = ExeAppended.path;
  FileSourceConfig.exeDataBase = ExeAppended.dataBase;
  int32_t r = PackMountAll();
  // A pack that carries the configuration marks the data as packed.
  EngineProcess.ExeCarriesData = FileSourceConfig.exeCarriesData;
  return r;
}

// A game folder without packed data and without the script compiler holds no game the engine
// can run. Before the library notices the bridge then shows, the person is told what was looked
// for and where (in a box and on standard error).
void NoGameDataExplain() {
  const std::string folder = EngineProcess.ExeFolderReal;
  std::string tool;
  PlatformFileInfo info{};
  if (PlatformFileResolve(folder.c_str(), kCompilerToolName, &tool) == 0 &&
      PlatformFileStat(tool.c_str(), &info) == 0 && info.exists && !info.isFolder)
    return;
  std::string loose;
  const bool looseData = PlatformFileResolve(folder.c_str(), "vtbin", &loose) == 0 &&
                         PlatformFileStat(loose.c_str(), &info) == 0 && info.isFolder;
  const std::string shown = PlatformUtf8ToCp932(folder.empty() ? std::string(".") : folder);
  ErrorBox("VANTIR",
           "No game data was found.\n\n"
           "The game folder is the folder of the program:\n%s\n\n"
           "Looked for there:\n"
           "- a pack (*.vpf) holding vtbin\\vtcfg.vbn: none of the %d packs found holds it;\n"
           "- the script compiler system/VTCom/VTCom, which reads the loose files of vtbin/%s: "
           "not found.\n\n"
           "Place the game's packs beside the program, or, while writing a game, link the "
           "stand-in tools/vtcom of the build there as system/VTCom/VTCom.",
           shown.c_str(), PackIndex.packCount,
           looseData ? " (which is there)" : " (which is missing too)");
}

// The script compiler runs while the engine builds its own tables.
int32_t RunScriptCompilerStep() {
  NoGameDataExplain();
  return RunScriptCompiler(EngineInitOnce);
}

void CompanionLibrariesLoadStep() { CodecLibrariesLoad(); }

// Window command keyword 22 and the screen-mode switches build a window's menu bar from the
// menu tree.
int32_t GameWindowMenuFromObjects(GameWindow* w, const char* path) {
  return MenuBuildFromObjects(path, static_cast<int32_t>(w->index));
}

// A resized main window or a new screen mode: the screen's own work, then the open movie's and
// Flash movie's areas placed again.
void AfterResize(GameWindow* w) {
  ScreenAfterResize(w);
  MovieRelayout(w);
}

void AuxLibrariesLoadStep() {
  OhcLibraryLoad();
  WebpDllLoad();
}

// ---- pixels ------------------------------------------------------------------------------------

void PixelOpsInitStep() { PixelOpsInit(EngineSettings.AllowSse != 0, EngineSettings.AllowSse2 != 0); }

void InitOnceTablesStep() {
  RandomSeed(PlatformTimeGetTime());
  EffectRandomSeed(PlatformTimeGetTime());
  BlendMulTablesInit();
  BlendTablesInit();
  // The expression tables, the option bytes and the script commands' handlers (before the
  // command table loads).
  RunnerInit();
  VarModuleInit();
  CmdProgramBind();
  EmoteCommandsBind();
  SaveDataModuleInstall();
  SoundModuleInstall();
  TextModuleInstall();
  GameWindowCommandsBind();
  CursorCommandBind();
  MenuModuleInstall();
  DialogModuleInstall();
  TrayModuleInstall();
  MovieModuleInstall();
}

// The pool starts with the first split of pixel work: a game that never composes in bands starts
// no worker thread.
void PixelWorkersStartStep() { PixelWorkersArm(EngineRun.WorkerCount); }

// ---- compiled data -----------------------------------------------------------------------------

void DesktopSizeForConfig(int32_t* width, int32_t* height) {
  PlatformDesktop d = PlatformDesktopInfo();
  *width = d.width;
  *height = d.height;
}

// Reads the game configuration and hands its values to the main window and the frame loop.
int32_t LoadGameConfigStep() {
  if (LoadGameConfig() != 0) return -1;
  GameWindow* main = EngineRun.GameWindowTable[0];
  main->width = GameConfig.width;
  main->height = GameConfig.height;
  main->shown = GameConfig.firstShow ? 1 : 0;
  SjisCopy(EngineRun.GameCaption, sizeof EngineRun.GameCaption, GameConfig.caption);
  EngineRun.ThreadedGameLoop = GameConfig.threadedGameLoop;
  EngineRun.ConfigSoundByte = GameConfig.sound;
  ErrorSetDebugMode(GameConfig.debugMode);
  return 0;
}

// The compiled scripts, then the "SYSTEM" task at "SYSTEM_START".
// The last shutdown step: the companion libraries go, and the scripts, variables and object
// trees are released so that the process ends with nothing of the game's left allocated.
void ReleaseAllStep() {
  ObjectTreesReset();
  ScriptDataReset();
  CodecLibrariesUnload();
}

int32_t LoadScriptDataStep() {
  if (LoadScriptData() != 0) return -1;
  return TaskSystemStart() ? 0 : -1;
}

// ---- engine information for the script commands ----------------------------------------------

bool MainWindowActive() {
  const GameWindow* w = EngineRun.GameWindowTable[0];
  return w != nullptr && w->active != 0;
}

bool EmoteLoaded() { return EmoteAvailable; }

// Command 91's screen size: the main window's logical client size becomes width x height; in a
// plain window the client and the presented size follow it. In full screen or maximised the
// screen-mode code fits the picture into the display area again.
void ScreenSizeSetFromScript(int32_t width, int32_t height) {
  GameWindow* w = EngineRun.GameWindowTable[0];
  if (w == nullptr || width < 1 || height < 1) return;
  w->width = width;
  w->height = height;
  w->rect = PlatformRect{0, 0, width, height};
  if (!IsPlainWindowed()) {
    // The picture is fitted again into the full-screen area (or the maximised client).
    PlatformWindow* h = w->hwnd.load();
    if (EngineRun.FullscreenActive && DisplayMode.screenAreaWidth > 0)
      WindowClientSizeUpdate(width, height, DisplayMode.screenAreaWidth,
                             DisplayMode.screenAreaHeight);
    else if (h)
      WindowClientSizeUpdate(width, height, h->width, h->height);
    WindowRepaintFull(w);
    return;
  }
  ScreenSizeRequest(width, height, true);
  if (PlatformWindow* h = w->hwnd.load()) PlatformWindowMove(h, h->x, h->y, width, height);
}

// ---- the script runner -------------------------------------------------------------------------

PlatformWindow* RunnerMainWindow() {
  return EngineRun.GameWindowTable[0] ? EngineRun.GameWindowTable[0]->hwnd.load() : nullptr;
}

void RunnerWindowSize(int64_t* width, int64_t* height) {
  *width = EngineRun.GameWindowTable[0] ? EngineRun.GameWindowTable[0]->width : 0;
  *height = EngineRun.GameWindowTable[0] ? EngineRun.GameWindowTable[0]->height : 0;
}

// The runner reads the frame function's counters and the window state through its host record.
void RunnerHostInstall() {
  RunnerHostRecord& h = RunnerHost;
  h.passCounter = &EngineRun.TaskPassCounter;
  h.rerun = &EngineRun.RerunTasks;
  h.backgroundPlay = &EngineRun.BackgroundPlay;
  h.gamePaused = &EngineGame.GamePaused;
  h.messageLoopRunning = &EngineRun.MessageLoopRunning;
  h.desktopWidth = &EngineProcess.DesktopWidth;
  h.desktopHeight = &EngineProcess.DesktopHeight;
  h.playTimersUpdate = PlayTimersUpdate;
  h.mainWindow = RunnerMainWindow;
  FrameStepTable.runTasks = ScriptRunTasksRoot;
}

// Before a script's box: the cursor is shown at once.
void DialogCursorShowStep() {
  CursorHookTable.forceShow();
  CursorHookTable.applyPending();
}

// The menus, the pop-up step of the frame function, the menu bar's input and the tray icon.
void MenuWiringInstall() {
  FrameStepTable.menuSetHasMenu = MenuSetHasMenu;
  FrameStepTable.popupMenuTrack = PopupMenuTrack;
  WindowHookTable.menusDestroy = MenuSetDestroy;
  WindowHookTable.menuBarInput = MenuBarInput;
  WindowHookTable.trayIconRemove = TrayIconRemove;
  WindowHookTable.trayCallback = TrayCallback;
  TrayWindowRepaint = WindowRepaintFull;
  StartupStepTable.menusDestroyAll = MenusDestroyAll;
  GameWindowMenuBuild = GameWindowMenuFromObjects;
}

// ---- hooks the lower modules declare -----------------------------------------------------------

// The graphics query's window points (command 4 keywords 23 to 25): the window's logical size and
// the cursor's position in its picture as the input update keeps it (the game position in the
// main window, whatever the scaling). False for a window that has no system window.
bool WindowInfoForQueries(int window, int64_t* width, int64_t* height, int64_t* cursorX,
                          int64_t* cursorY) {
  if (window < 0 || window >= kGameWindowCount) return false;
  const GameWindow* w = EngineRun.GameWindowTable[window];
  if (w == nullptr || w->hwnd.load() == nullptr) return false;
  *width = w->width;
  *height = w->height;
  *cursorX = w->cursorX;
  *cursorY = w->cursorY;
  return true;
}

// Until the menus are wired a window's menu path builds nothing.
int32_t GameWindowMenuNotBuilt(GameWindow*, const char*) {
  static bool noted = false;
  if (!noted) DebugLog("menus are not built");
  noted = true;
  return 0;
}

// The hooks that modules below the engine declare and the engine answers: its own answers from
// the start (a stand-in where another module answers once wired).
void EngineHooksDefaults() {
  CmdArgsLayerWindowInfo = WindowInfoForQueries;
  CmdArgsWindowSize = RunnerWindowSize;
  CmdMainWindowActive = MainWindowActive;
  CmdEmoteLoaded = EmoteLoaded;
  CmdScreenSizeSet = ScreenSizeSetFromScript;
  GameConfigDesktopSize = DesktopSizeForConfig;
  DialogCursorShow = DialogCursorShowStep;
  GameWindowMenuBuild = GameWindowMenuNotBuilt;
}

// The process lifetime's own reset: the engine tables go back to their stand-ins.
void EngineTablesDefaults() {
  StartupStepsDefaults();
  FrameStepsDefaults();
  WindowHooksDefaults();
  CursorHooksDefaults();
  EngineHooksDefaults();
}

}  // namespace

void EngineResetInstall() {
  // Run: the frame-loop thread first (it may still be reading everything else), the windows
  // last (the display and the trees' reference holders look at them).
  EngineResetAdd(kLifetimeRun, "main loop", MainLoopRunReset);
  // Tasks ended by command 94 wait on their own list for the next runner pass: free them while
  // the trees they came from still exist.
  EngineResetAdd(kLifetimeRun, "ended tasks", TaskEndedFree);
  EngineResetAdd(kLifetimeRun, "display", DisplayStateReset);
  EngineResetAdd(kLifetimeRun, "GPU drawing", D3dStateReset);
  EngineResetAdd(kLifetimeRun, "script data", ScriptDataReset);
  EngineResetAdd(kLifetimeRun, "system values", SysValueReset);
  EngineResetAdd(kLifetimeRun, "game configuration", GameConfigReset);
  EngineResetAdd(kLifetimeRun, "runner", RunnerStateReset);
  EngineResetAdd(kLifetimeRun, "expressions", ExprStateReset);
  EngineResetAdd(kLifetimeRun, "graphics objects", LayerStateReset);
  EngineResetAdd(kLifetimeRun, "resampling weights", LanczosWeightsRelease);
  EngineResetAdd(kLifetimeRun, "image effects", EffectStateReset);
  EngineResetAdd(kLifetimeGame, "screen settings and movie values", CmdInfoReset);
  EngineResetAdd(kLifetimeRun, "save data", SaveDataReset);
  EngineResetAdd(kLifetimeGame, "movies and Flash movies", MovieModuleReset);
  EngineResetAdd(kLifetimeRun, "sound", SoundModuleReset);
  EngineResetAdd(kLifetimeRun, "text", TextModuleReset);
  EngineResetAdd(kLifetimeRun, "cursor", CursorStateReset);
  EngineResetAdd(kLifetimeRun, "screen modes", ScreenModeReset);
  EngineResetAdd(kLifetimeRun, "window commands", GameWindowStateReset);
  EngineResetAdd(kLifetimeRun, "menus", MenuModuleReset);
  EngineResetAdd(kLifetimeRun, "dialogs", DialogModuleReset);
  EngineResetAdd(kLifetimeRun, "task-tray icon", TrayModuleReset);
  EngineResetAdd(kLifetimeRun, "windows", WindowRunReset);
  EngineResetAdd(kLifetimeRun, "compiled data from the compiler", MemFileTableFree);
  // Process: the E-mote library, the tables built once, the wiring.
  EngineResetAdd(kLifetimeProcess, "E-mote library", EmoteDllFree);
  EngineResetAdd(kLifetimeProcess, "start-up", StartupProcessReset);
  EngineResetAdd(kLifetimeProcess, "appended data", ExeAppendedReset);
  EngineResetAdd(kLifetimeProcess, "engine tables", EngineTablesDefaults);
}

bool EngineHooksComplete() {
  const struct {
    const char* name;
    bool wired;
  } hooks[] = {
      {"CmdArgsLayerWindowInfo", CmdArgsLayerWindowInfo != nullptr},
      {"CmdArgsWindowSize", CmdArgsWindowSize != nullptr},
      {"CmdMainWindowActive", CmdMainWindowActive != nullptr},
      {"CmdEmoteLoaded", CmdEmoteLoaded != nullptr},
      {"CmdScreenSizeSet", CmdScreenSizeSet != nullptr},
      {"GameConfigDesktopSize", GameConfigDesktopSize != nullptr},
      {"DialogCursorShow", DialogCursorShow != nullptr},
      {"TrayWindowRepaint", TrayWindowRepaint != nullptr},
      {"GameWindowMenuBuild", GameWindowMenuBuild != nullptr},
  };
  bool ok = true;
  for (const auto& h : hooks) {
    if (h.wired) continue;
    std::fprintf(stderr, "vantir: the hook %s is empty: the engine is wired wrongly\n", h.name);
    ok = false;
  }
  return ok;
}

void EngineModulesInstall() {
  EngineResetInstall();
  EngineTablesDefaults();
  StartupSteps& s = StartupStepTable;
  s.copyCommandLineArgs = CommandLineArgsStep;
  s.loadSettings = SettingsLoadStep;
  s.settingsToolStart = SettingsToolStart;
  s.licenseTitleSet = LicenseTitleSet;
  s.timerResolutionInit = TimerResolutionInit;
  s.timerPeriodEnd = TimerPeriodEnd;
  s.writeSystemReport = WriteSystemReport;
  s.d3dInit = D3dInit;
  s.d3dRelease = D3dRelease;
  WindowHookTable.d3dRebuildRequest = D3dRebuildRequest;
  D3dInstall();
  EmoteInstall();
  s.pixelOpsInit = PixelOpsInitStep;
  s.scrambleTablesInit = ScrambleTablesInit;
  s.companionLibrariesLoad = CompanionLibrariesLoadStep;
  s.packMountAll = PackMountStep;
  s.exeAppendedDataCheck = ExeAppendedDataCheck;
  s.screenSaverCommandLine = ScreenSaverCommandLine;
  s.runScriptCompiler = RunScriptCompilerStep;
  s.initOnceTables = InitOnceTablesStep;
  s.loadGameConfig = LoadGameConfigStep;
  s.auxLibrariesLoad = AuxLibrariesLoadStep;
  s.loadScriptData = LoadScriptDataStep;
  s.pixelWorkersStart = PixelWorkersStartStep;
  s.pixelWorkersStop = PixelWorkersStop;
  s.companionLibrariesFree = ReleaseAllStep;
  s.soundInit = SoundInitStep;
  s.soundSystemStart = SoundSystemStart;
  s.soundDeviceRelease = SoundDeviceRelease;
  // Game windows, screen modes and the cursor.
  s.gameWindowCreate = GameWindowCreateStep;
  s.screenModeSet = ScreenModeStartStep;
  s.fullscreenLeave = ScreenModeLeaveStep;
  WindowHookTable.placeOnMonitor = ScreenPlaceOnMonitor;
  WindowHookTable.afterResize = AfterResize;
  WindowHookTable.captionDragHit = WindowCaptionDragHit;
  FrameStepTable.desktopRedraw = ScreenDesktopRedraw;
  CursorHookTable.forceShow = CursorForceShowFull;
  s.saveBuffersFree = SaveBuffersFreeAll;
  s.moviesRelease = MoviesRelease;
  s.flashWindowDestroy = FlashWindowDestroy;
  WindowHookTable.movieMciNotify = MovieMciNotify;
  WindowHookTable.movieDrainEvents = MovieDrainEvents;
  WindowHookTable.repaintFull = MovieRepaintFull;
  RunnerHostInstall();
  MenuWiringInstall();
  ImageLoadInstall();
  LayerResizeInstall();
  LayerResizeScalers = {ImageStretchNearest, ImageStretchSmooth, ImageStretchSse};
}
