// Program entry, message loop, frame function, pacing and the frame-loop thread (see MainLoop.h).
#include "engine/MainLoop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Instance.h"
#include "core/ObjectTree.h"
#include "core/Settings.h"
#include "core/SysInfo.h"
#include "display/Display.h"
#include "display/Emote.h"
#include "engine/Input.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "graphics/Layer.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformUser.h"
#include "platform/PlatformVideo.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

std::atomic<uint8_t> gMenusLogged, gPopupLogged, gDesktopLogged;

// Stand-ins for steps whose modules are not built yet, and for the script runner before the
// wiring installs it.
int32_t FrameRunTasksNone() { return 0; }
bool MenuSetHasMenuNotBuilt(int32_t) {
  DebugLogNotBuilt(&gMenusLogged, "menus");
  return false;
}
int32_t PopupMenuTrackNotBuilt(uint8_t, int32_t, int32_t) {
  DebugLogNotBuilt(&gPopupLogged, "pop-up menus");
  return 0;
}
void DesktopRedrawNotBuilt() { DebugLogNotBuilt(&gDesktopLogged, "screen modes"); }
void LayerMarkAllDirtyBasic(void* layer) { LayerMarkDirty(static_cast<ObjectNode*>(layer)); }

constexpr FrameSteps kFrameStepsDefault = {
    FrameRunTasksNone,     DisplayStepCommit,      DisplayStepDraw,        DisplayStepPresent,
    DisplayStepResetDirty, MenuSetHasMenuNotBuilt, LayerMarkAllDirtyBasic, PopupMenuTrackNotBuilt,
    DesktopRedrawNotBuilt, EmotePlayersAdvance,    EmoteScenesAnimating,
};

}  // namespace

FrameSteps FrameStepTable = kFrameStepsDefault;

void FrameStepsDefaults() { FrameStepTable = kFrameStepsDefault; }

namespace {

std::thread gGameLoopThread;
// RequestQuit has posted its WM_CLOSE (the loop asks once for a flag set outside a frame).
std::atomic<bool> gQuitPosted;
// VANTIR_FIRST_FRAME_EXIT=1: the first frame presented is said on standard error and ends the
// game (start-up timing of a whole game).
std::atomic<bool> gFirstFrameExit;

void OnQuitSignal() { EngineRun.QuitRequested.store(1, std::memory_order_relaxed); }

// Drains the queue: dispatches every message; WM_QUIT stops the loop and gives the exit code.
void DrainMessages(int32_t* exitCode) {
  PlatformMessage m;
  while (PlatformPeekMessage(&m)) {
    if (PlatformGetMessage(&m) == 0) {
      EngineRun.MessageLoopRunning = 0;
      *exitCode = static_cast<int32_t>(m.wParam);
      return;
    }
    PlatformDispatchMessage(&m);
  }
  // Error dialogs asked for by other threads, or while EngineLock was held, are shown here.
  ErrorDialogPump();
}

// The movie back end the settings chose decides which movie state holds the screen.
bool MovieOccupiesScreen() {
  return EngineSettings.MovieBackend == 0 ? EngineRun.MovieMciOpen != 0
                                          : EngineRun.MoviePlaying != 0;
}

}  // namespace

void MainLoopRunReset() {
  GameLoopThreadJoin();
  gQuitPosted = false;
  gFirstFrameExit = false;
}

int32_t WinMain(int argc, char** argv) {
#if defined(__SSE__)
  // Denormals flush to zero in the pixel and sound arithmetic.
  _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
  const bool ownPlatform = PlatformBackendName()[0] == '\0';
  if (ownPlatform && PlatformInit(nullptr) != 0) return 0;
  PlatformQuitSignalsInstall(OnQuitSignal);
  DebugLogSinkFromEnvironment();
  const char* firstFrameExit = PlatformEnv("VANTIR_FIRST_FRAME_EXIT");
  gFirstFrameExit = firstFrameExit != nullptr && std::strcmp(firstFrameExit, "1") == 0;
  EngineProcess.EngineArgc = argc;
  EngineProcess.EngineArgv = argv;
  auto finish = [&](int32_t code) {
    MutexesRelease();
    if (ownPlatform) PlatformShutdown();
    return code;
  };
  // 2: the start-up guard: two engines never start at the same moment. Held elsewhere, another
  // engine is starting: this one ends at once, and says so (a lock that cannot be taken at all is
  // a failure, already explained on standard error).
  if (const int32_t r = MutexTake(kMutexGuard, "vantir1"); r != 0) {
    if (r == 1)
      std::fprintf(stderr,
                   "vantir: another engine of this user is starting at this moment; start this "
                   "game again once it has started\n");
    return finish(r == 1 ? 0 : kExitFailure);
  }
  // 3-4: paths, then one engine per executable path.
  if (ProgramPathsInit(argc > 0 ? argv[0] : nullptr) != 0) return finish(kExitFailure);
  if (const int32_t r = MutexTake(kMutexInstance, EngineProcess.InstanceMutexName); r != 0) {
    if (r != 1) return finish(kExitFailure);
    ActivateRunningInstance(EngineProcess.InstanceMutexName);
    return finish(0);
  }
  // 5-6.
  MutexRelease(kMutexGuard);
  if (PlatformSetCurrentFolder(EngineProcess.ExeFolderReal.c_str()) != 0) {
    std::fprintf(stderr, "vantir: cannot enter the game folder %s: %s\n",
                 EngineProcess.ExeFolderReal.c_str(), std::strerror(errno));
    return finish(kExitFailure);
  }
  if (const int32_t err = PlatformFolderListable(".")) {
    std::fprintf(stderr, "vantir: cannot read the game folder %s: %s\n",
                 EngineProcess.ExeFolderReal.c_str(), std::strerror(err));
    return finish(kExitFailure);
  }
  // 7-8: data appended to the executable; the screen-saver command line.
  StartupSteps& s = StartupStepTable;
  if (s.exeAppendedDataCheck() < 0) return finish(kExitFailure);
  if (EngineProcess.ScreenSaverMode && s.screenSaverCommandLine() != 0) return finish(0);
  // 10-12. A start-up that fails (and did not end on purpose) and a fatal report at any time end
  // the program with the failure status, whatever the loop's WM_QUIT carried.
  int32_t exitCode = 0;
  if (EngineStartup() == 0)
    exitCode = MainLoopRun();
  else if (!EngineRun.StartupEndedOnPurpose)
    exitCode = kExitFailure;
  EngineShutdown();
  ErrorDialogPump();
  MutexesRelease();
  if (EngineRun.FatalReported && !EngineRun.StartupEndedOnPurpose) exitCode = kExitFailure;
  if (EngineProcess.RestartRequested) RestartProgram(EngineProcess.ExePathReal.c_str());
  return finish(exitCode);
}

int32_t MainLoopRun() {
  int32_t exitCode = 0;
  DrainMessages(&exitCode);
  while (EngineRun.MessageLoopRunning) {
    if (EngineRun.QuitRequested) {
      // A quit flag set outside a frame (a signal, a fatal report from a window message) still
      // has to close the window once; afterwards the loop only waits for WM_QUIT.
      if (!gQuitPosted) RequestQuit();
      PlatformSleep(1);
    } else {
      InputPollWindows();
      if (EngineRun.ThreadedGameLoop)
        PlatformSleep(1);
      else if (FrameUpdate() != 0)
        RequestQuit();
    }
    DrainMessages(&exitCode);
  }
  return exitCode;
}

void InputPollWindows() {
  int32_t focus = -1;
  for (int32_t i = 0; i < kGameWindowCount; ++i) {
    if (EngineRun.GameWindowTable[i] && EngineRun.GameWindowTable[i]->active) {
      focus = i;
      break;
    }
  }
  EngineRun.FocusWindowIndex = focus;
  if (focus < 0) {
    for (auto& k : EngineRun.KeySnapshot) k.store(0, std::memory_order_relaxed);
    const uint8_t zeros[256] = {};
    PlatformSetKeyboardState(zeros);
    return;
  }
  uint8_t keys[256];
  PlatformGetKeyboardState(keys);
  for (int32_t i = 0; i < 256; ++i)
    EngineRun.KeySnapshot[i].store(keys[i], std::memory_order_relaxed);

  int32_t sx = 0, sy = 0;
  PlatformCursorGetPos(&sx, &sy);
  for (int32_t i = 0; i < kGameWindowCount; ++i) {
    GameWindow* w = EngineRun.GameWindowTable[i];
    if (!w) continue;
    if (!w->hwnd) {
      w->cursorX = 0;
      w->cursorY = 0;
      w->cursorOutside = 1;
      w->cursorOutsidePicture = 1;
      continue;
    }
    int32_t x = sx, y = sy;
    PlatformScreenToClient(w->hwnd, &x, &y);
    int64_t ox = 0, oy = 0;
    if (i == 0) {
      // Full-screen presentation: the picture sits at the letterbox offset, scaled.
      const int32_t pw = EngineRun.PresentedWidth, ph = EngineRun.PresentedHeight;
      int64_t cx = static_cast<int64_t>(x) - EngineRun.LetterboxX,
              cy = static_cast<int64_t>(y) - EngineRun.LetterboxY;
      ox = EngineRun.LetterboxX;
      oy = EngineRun.LetterboxY;
      if (pw != 0) {
        cx = cx * w->width / pw;
        ox = ox * w->width / pw;
      }
      if (ph != 0) {
        cy = cy * w->height / ph;
        oy = oy * w->height / ph;
      }
      x = static_cast<int32_t>(cx);
      y = static_cast<int32_t>(cy);
    }
    w->cursorX = x;
    w->cursorY = y;
    const bool outside = !(x >= 0 && x < w->width && y >= 0 && y < w->height);
    const bool outsideWide = !(x >= -ox && x < w->width + ox && y >= -oy && y < w->height + oy);
    w->cursorOutside = outside ? 1 : 0;
    w->cursorOutsidePicture = (outside && outsideWide) ? 1 : 0;
  }
}

uint32_t FrameUpdate() {
  FrameSteps& f = FrameStepTable;
  // 1-3.
  EngineRun.FrameCounter.fetch_add(1);
  if (EngineRun.CloseConfirmOpen) return 0;
  if (EngineRun.QuitRequested) return 1;
  // 4: a repaint of the desktop after leaving full screen.
  if (EngineRun.DesktopRedrawCountdown != 0) {
    EngineRun.DesktopRedrawCountdown.fetch_sub(1);
    f.desktopRedraw();
  }
  // Repaints the window procedure asked for are served by the frame's own thread.
  WindowRepaintServe();
  // 5.
  InputUpdate();
  // 6: script passes, again within the frame while a command asks for it.
  do {
    EngineRun.RerunTasks = 0;
    EngineRun.TaskPassCounter++;
    int32_t r = f.runTasks();
    EngineRun.QuitRequested.fetch_or(static_cast<uint8_t>(r));
    if (EngineRun.QuitRequested) return 1;
  } while (EngineRun.RerunTasks);
  // 7.
  f.layerTreeCommit();
  // 8: draw the four windows unless this frame is skipped or a movie has the screen.
  if (!EngineRun.SkipDraw && !MovieOccupiesScreen()) {
    for (int32_t i = 0; i < kGameWindowCount; ++i)
      if (f.windowDraw(i) != 0) return 1;
  }
  // 9: the main window is created hidden and shown after its first frame.
  if (!EngineRun.FirstShowDone) {
    EngineRun.FirstShowDone = 1;
    GameWindow* main = EngineRun.GameWindowTable[0];
    if (main && main->shown == 1 && main->hwnd) PlatformWindowShow(main->hwnd, SW_SHOW);
  }
  // 10-12.
  EngineRun.NextSkipDraw = FramePace();
  if (f.emoteAnimating()) EngineRun.SceneDirty = 1;
  FullscreenMenuAutoShow();
  // 13: present.
  if (!EngineRun.SkipDraw && !MovieOccupiesScreen()) {
    for (int32_t i = 0; i < kGameWindowCount; ++i)
      if (f.windowPresent(i) != 0) return 1;
    f.layerTreeResetDirty();
    if (gFirstFrameExit.exchange(false)) {
      std::fputs("vantir: first frame presented\n", stderr);
      std::fflush(stderr);
      QuitRequestSet();
    }
  }
  // 14: a pop-up menu asked for by a script or by the window.
  if (const uint8_t set = EngineRun.PopupMenuRequest) {
    int32_t id = f.popupMenuTrack(set, EngineRun.PopupMenuPosX, EngineRun.PopupMenuPosY);
    EngineRun.PopupMenuRequest = 0;
    GameWindow* main = EngineRun.GameWindowTable[0];
    if (main && main->hwnd)
      PlatformPostMessage(main->hwnd, WM_COMMAND, static_cast<uintptr_t>(static_cast<uint32_t>(id)), 0);
  }
  // 15.
  EngineRun.SkipDraw = EngineRun.NextSkipDraw;
  return EngineRun.QuitRequested;
}

uint8_t FramePace() {
  // A frame rate outside 1..1000 (the command stores any value) would divide by zero or make a
  // period of zero; it counts as the nearest rate that works.
  const int32_t rate = EngineGame.FrameRate < 1      ? 1
                       : EngineGame.FrameRate > 1000 ? 1000
                                                     : EngineGame.FrameRate;
  const int32_t period = 65536000 / rate;  // milliseconds in 16.16 fixed point
  const uint32_t now = PlatformTimeGetTime();
  EngineRun.PaceNow = now;
  EngineRun.PaceFraction = (EngineRun.PaceFraction & 0xFFFF) + static_cast<uint32_t>(period);
  const uint32_t p = EngineRun.PaceFraction >> 16;
  const uint32_t elapsed = now - EngineRun.PaceLast;
  FrameStepTable.emoteAdvance(elapsed);
  if (elapsed < p) {
    PlatformSleep(p - elapsed);
    EngineRun.PaceLast += p;
    EngineRun.PaceNow = PlatformTimeGetTime();
    return 0;
  }
  uint32_t lag = elapsed - p;
  if (lag >= 250) lag = 0;
  const uint8_t skip =
      static_cast<uint8_t>((lag >= 3 * p ? 1 : 0) & (EngineGame.FrameSkipAllowed & 1));
  EngineRun.PaceNow = now + lag;
  EngineRun.PaceLast = now + lag;
  return skip;
}

void FullscreenMenuAutoShow() {
  GameWindow* main = EngineRun.GameWindowTable[0];
  if (!EngineRun.MenuStripWindow || !main) return;
  if (EngineRun.FullscreenActive != 1) {
    if (EngineRun.MenuStripShown) {
      PlatformWindowShow(EngineRun.MenuStripWindow, SW_HIDE);
      EngineRun.MenuStripShown = 0;
    }
    return;
  }
  int32_t y = main->cursorY;
  const bool hasMenu = FrameStepTable.menuSetHasMenu(0);
  if (y < EngineRun.MenuStripThresholdY && !EngineRun.MenuStripShown && hasMenu) {
    PlatformWindowShow(EngineRun.MenuStripWindow, SW_SHOW);
    EngineRun.MenuStripShown = 1;
    int32_t x = 0;
    PlatformCursorGetPos(&x, &y);
    if (main->hwnd) PlatformScreenToClient(main->hwnd, &x, &y);
  }
  if (y >= EngineRun.MenuStripThresholdY && EngineRun.MenuStripShown) {
    PlatformWindowShow(EngineRun.MenuStripWindow, SW_HIDE);
    EngineRun.MenuStripShown = 0;
    if (main->rootLayer) FrameStepTable.layerMarkAllDirty(main->rootLayer);
  }
}

bool RequestQuit() {
  QuitRequestSet();
  gQuitPosted = true;
  GameWindow* main = EngineRun.GameWindowTable[0];
  if (main) main->closeMode = 2;
  const bool posted = main && main->hwnd && PlatformPostMessage(main->hwnd, WM_CLOSE, 0, 0);
  // Without a main window (closed with close mode 3) nothing would post WM_QUIT: post it here.
  if (!posted) PlatformPostQuitMessage(0);
  return posted;
}

void GameLoopRun() {
  while (FrameUpdate() == 0) {
    // While the close-confirmation box is open a frame returns at once: wait instead of
    // spinning.
    if (EngineRun.CloseConfirmOpen) PlatformSleep(1);
  }
  RequestQuit();
}

namespace {

void GameLoopThread() {
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    EngineRun.GameLoopThreadState = 0;
  }
  GameLoopRun();
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    EngineRun.GameLoopThreadState = 1;
  }
}

}  // namespace

void GameLoopThreadStart() {
  if (!EngineRun.ThreadedGameLoop || gGameLoopThread.joinable()) return;
  // The creator marks the thread as started, so that shutdown waits for it even when it has
  // not begun to run yet.
  {
    std::lock_guard<EngineLockType> lock(EngineLock);
    EngineRun.GameLoopThreadState = 0;
  }
  try {
    gGameLoopThread = std::thread(GameLoopThread);
  } catch (...) {
    std::lock_guard<EngineLockType> lock(EngineLock);
    EngineRun.GameLoopThreadState = -1;
  }
}

void ThreadStateWaitFinished(const std::atomic<int8_t>& state) {
  // A thread between two passes idles (the sound thread up to 20 ms): wake it, so that it sees
  // the quit request now.
  PlatformIdleWake();
  // A woken thread ends within microseconds: the polls start 50 us apart and grow to 1 ms, so
  // that the end does not wait a whole millisecond for it, nor a long wait spin.
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    int8_t now;
    {
      std::lock_guard<EngineLockType> lock(EngineLock);
      now = state;
    }
    if (now != 0) return;
    // The thread may wait for a message box that only the main thread can show.
    PlatformPumpRequests();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(1000));
  }
}

void GameLoopThreadJoin() {
  if (!gGameLoopThread.joinable()) return;
  ThreadStateWaitFinished(EngineRun.GameLoopThreadState);
  gGameLoopThread.join();
}
