// Program entry, message loop, frame function, pacing and the frame-loop thread (see MainLoop.h).
#include "engine/MainLoop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/Engine.h"
#include "core/Error.h"
#include "engine/Input.h"
#include "core/Instance.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "display/Emote.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

std::atomic<uint8_t> MessageLoopRunning{1};
std::atomic<uint8_t> RestartRequested;
std::atomic<int8_t> GameLoopThreadState{-1};
std::atomic<int8_t> SoundThreadState{-1};
uint8_t ThreadedGameLoop;
std::atomic<uint64_t> FrameCounter;
uint64_t TaskPassCounter;
uint32_t RerunTasks;
uint8_t SkipDraw, NextSkipDraw;
uint8_t FirstShowDone;
std::atomic<uint8_t> CloseConfirmOpen;
std::atomic<int8_t> DesktopRedrawCountdown;
std::atomic<uint8_t> PopupMenuRequest;
std::atomic<int32_t> PopupMenuPosX, PopupMenuPosY;
std::atomic<uint8_t> SceneDirty;
int32_t FrameRate = 60, FrameSkipAllowed = 1;
uint32_t PaceFraction, PaceLast;
std::atomic<uint32_t> PaceNow;
std::atomic<int32_t> FocusWindowIndex{-1};
uint8_t MovieBackend;
std::atomic<uint8_t> MovieMciOpen, MoviePlaying;
FrameSteps FrameStepTable;
int32_t MenuStripThresholdY = 20;

namespace {

std::thread gGameLoopThread;
// RequestQuit has posted its WM_CLOSE (the loop asks once for a flag set outside a frame).
std::atomic<bool> gQuitPosted;

void OnQuitSignal() { QuitRequested.store(1, std::memory_order_relaxed); }

// Drains the queue: dispatches every message; WM_QUIT stops the loop and gives the exit code.
void DrainMessages(int32_t* exitCode) {
  PlatformMessage m;
  while (PlatformPeekMessage(&m)) {
    if (PlatformGetMessage(&m) == 0) {
      MessageLoopRunning = 0;
      *exitCode = static_cast<int32_t>(m.wParam);
      return;
    }
    PlatformDispatchMessage(&m);
  }
  // Error dialogs asked for by other threads, or while EngineLock was held, are shown here.
  ErrorDialogPump();
}

bool MovieOccupiesScreen() { return MovieBackend == 0 ? MovieMciOpen != 0 : MoviePlaying != 0; }

}  // namespace

void MainLoopStateReset() {
  GameLoopThreadJoin();
  MessageLoopRunning = 1;
  RestartRequested = 0;
  GameLoopThreadState = -1;
  SoundThreadState = -1;
  ThreadedGameLoop = 0;
  FrameCounter = 0;
  TaskPassCounter = 0;
  RerunTasks = 0;
  SkipDraw = NextSkipDraw = 0;
  FirstShowDone = 0;
  CloseConfirmOpen = 0;
  DesktopRedrawCountdown = 0;
  PopupMenuRequest = 0;
  PopupMenuPosX = PopupMenuPosY = 0;
  SceneDirty = 0;
  FrameRate = 60;
  FrameSkipAllowed = 1;
  PaceFraction = PaceLast = 0;
  PaceNow = 0;
  FocusWindowIndex = -1;
  MovieBackend = 0;
  MovieMciOpen = MoviePlaying = 0;
  FrameStepTable = FrameSteps{};
  MenuStripThresholdY = 20;
  gQuitPosted = false;
}

int32_t WinMain(int argc, char** argv) {
#if defined(__SSE__)
  // Denormals flush to zero in the pixel and sound arithmetic.
  _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
  const bool ownPlatform = PlatformBackendName()[0] == '\0';
  if (ownPlatform && PlatformInit(nullptr) != 0) return 0;
  PlatformQuitSignalsInstall(OnQuitSignal);
  EngineArgc = argc;
  EngineArgv = argv;
  auto finish = [&](int32_t code) {
    MutexesRelease();
    if (ownPlatform) PlatformShutdown();
    return code;
  };
  // 2: the start-up guard: two engines never start at the same moment.
  if (MutexTake(kMutexGuard, "vantir1") != 0) return finish(0);
  // 3-4: paths, then one engine per executable path.
  if (ProgramPathsInit(argc > 0 ? argv[0] : nullptr) != 0) return finish(0);
  if (MutexTake(kMutexInstance, InstanceMutexName) != 0) {
    ActivateRunningInstance(InstanceMutexName);
    return finish(0);
  }
  // 5-6.
  MutexRelease(kMutexGuard);
  if (PlatformSetCurrentFolder(ExeFolderReal.c_str()) != 0) {
    std::fprintf(stderr, "vantir: cannot enter the game folder %s: %s\n", ExeFolderReal.c_str(),
                 std::strerror(errno));
    return finish(0);
  }
  if (const int32_t err = PlatformFolderListable(".")) {
    std::fprintf(stderr, "vantir: cannot read the game folder %s: %s\n", ExeFolderReal.c_str(),
                 std::strerror(err));
    return finish(0);
  }
  // 7-8: data appended to the executable; the screen-saver command line.
  StartupSteps& s = StartupStepTable;
  if (s.exeAppendedDataCheck && s.exeAppendedDataCheck() < 0) return finish(0);
  if (ScreenSaverMode && s.screenSaverCommandLine && s.screenSaverCommandLine() != 0) return finish(0);
  // 10-12.
  int32_t exitCode = 0;
  if (EngineStartup() == 0) exitCode = MainLoopRun();
  EngineShutdown();
  ErrorDialogPump();
  MutexesRelease();
  if (RestartRequested) RestartProgram(ExePathReal.c_str());
  return finish(exitCode);
}

int32_t MainLoopRun() {
  int32_t exitCode = 0;
  DrainMessages(&exitCode);
  while (MessageLoopRunning) {
    if (QuitRequested) {
      // A quit flag set outside a frame (a signal, a fatal report from a window message) still
      // has to close the window once; afterwards the loop only waits for WM_QUIT.
      if (!gQuitPosted) RequestQuit();
      PlatformSleep(1);
    } else {
      InputPollWindows();
      if (ThreadedGameLoop)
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
    if (GameWindowTable[i] && GameWindowTable[i]->active) {
      focus = i;
      break;
    }
  }
  FocusWindowIndex = focus;
  if (focus < 0) {
    for (auto& k : KeySnapshot) k.store(0, std::memory_order_relaxed);
    const uint8_t zeros[256] = {};
    PlatformSetKeyboardState(zeros);
    return;
  }
  uint8_t keys[256];
  PlatformGetKeyboardState(keys);
  for (int32_t i = 0; i < 256; ++i) KeySnapshot[i].store(keys[i], std::memory_order_relaxed);

  int32_t sx = 0, sy = 0;
  PlatformCursorGetPos(&sx, &sy);
  for (int32_t i = 0; i < kGameWindowCount; ++i) {
    GameWindow* w = GameWindowTable[i];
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
      const int32_t pw = PresentedWidth, ph = PresentedHeight;
      int64_t cx = static_cast<int64_t>(x) - LetterboxX, cy = static_cast<int64_t>(y) - LetterboxY;
      ox = LetterboxX;
      oy = LetterboxY;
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
  FrameCounter.fetch_add(1);
  if (CloseConfirmOpen) return 0;
  if (QuitRequested) return 1;
  // 4: a repaint of the desktop after leaving full screen.
  if (DesktopRedrawCountdown != 0) {
    DesktopRedrawCountdown.fetch_sub(1);
    if (f.desktopRedraw) f.desktopRedraw();
  }
  // Repaints the window procedure asked for are served by the frame's own thread.
  WindowRepaintServe();
  // 5.
  InputUpdate();
  // 6: script passes, again within the frame while a command asks for it.
  do {
    RerunTasks = 0;
    TaskPassCounter++;
    // Not built yet without the script runner: no task runs.
    int32_t r = f.runTasks ? f.runTasks() : 0;
    QuitRequested.fetch_or(static_cast<uint8_t>(r));
    if (QuitRequested) return 1;
  } while (RerunTasks);
  // 7.
  if (f.layerTreeCommit) f.layerTreeCommit();
  // 8: draw the four windows unless this frame is skipped or a movie has the screen.
  if (!SkipDraw && !MovieOccupiesScreen() && f.windowDraw) {
    for (int32_t i = 0; i < kGameWindowCount; ++i)
      if (f.windowDraw(i) != 0) return 1;
  }
  // 9: the main window is created hidden and shown after its first frame.
  if (!FirstShowDone) {
    FirstShowDone = 1;
    GameWindow* main = GameWindowTable[0];
    if (main && main->shown == 1 && main->hwnd) PlatformWindowShow(main->hwnd, SW_SHOW);
  }
  // 10-12.
  NextSkipDraw = FramePace();
  if (EmoteAvailable && EmoteAnyAnimating() == 1) SceneDirty = 1;
  FullscreenMenuAutoShow();
  // 13: present.
  if (!SkipDraw && !MovieOccupiesScreen()) {
    if (f.windowPresent) {
      for (int32_t i = 0; i < kGameWindowCount; ++i)
        if (f.windowPresent(i) != 0) return 1;
    }
    if (f.layerTreeResetDirty) f.layerTreeResetDirty();
  }
  // 14: a pop-up menu asked for by a script or by the window.
  if (const uint8_t set = PopupMenuRequest) {
    int32_t id = f.popupMenuTrack ? f.popupMenuTrack(set, PopupMenuPosX, PopupMenuPosY) : 0;
    PopupMenuRequest = 0;
    GameWindow* main = GameWindowTable[0];
    if (main && main->hwnd)
      PlatformPostMessage(main->hwnd, WM_COMMAND, static_cast<uintptr_t>(static_cast<uint32_t>(id)), 0);
  }
  // 15.
  SkipDraw = NextSkipDraw;
  return QuitRequested;
}

uint8_t FramePace() {
  // A frame rate outside 1..1000 (the command stores any value) would divide by zero or make a
  // period of zero; it counts as the nearest rate that works.
  const int32_t rate = FrameRate < 1 ? 1 : FrameRate > 1000 ? 1000 : FrameRate;
  const int32_t period = 65536000 / rate;  // milliseconds in 16.16 fixed point
  const uint32_t now = PlatformTimeGetTime();
  PaceNow = now;
  PaceFraction = (PaceFraction & 0xFFFF) + static_cast<uint32_t>(period);
  const uint32_t p = PaceFraction >> 16;
  const uint32_t elapsed = now - PaceLast;
  if (EmoteAvailable) {
    for (EmotePlayerSlot& slot : EmotePlayerTable) {
      if (!slot.layer) continue;
      if (slot.elapsed != 0.0f) {
        EmoteLayerAdvance(&slot, slot.elapsed);
        slot.elapsed = 0.0f;
      }
    }
    (void)PlatformTimeGetTime();
    for (EmotePlayerSlot& slot : EmotePlayerTable) {
      if (!slot.layer) continue;
      float e = static_cast<float>(elapsed);
      slot.elapsed = e > 10000.0f ? 16.666f : e;
    }
  }
  if (elapsed < p) {
    PlatformSleep(p - elapsed);
    PaceLast += p;
    PaceNow = PlatformTimeGetTime();
    return 0;
  }
  uint32_t lag = elapsed - p;
  if (lag >= 250) lag = 0;
  const uint8_t skip = static_cast<uint8_t>((lag >= 3 * p ? 1 : 0) & (FrameSkipAllowed & 1));
  PaceNow = now + lag;
  PaceLast = now + lag;
  return skip;
}

void FullscreenMenuAutoShow() {
  GameWindow* main = GameWindowTable[0];
  if (!MenuStripWindow || !main) return;
  if (FullscreenActive != 1) {
    if (MenuStripShown) {
      PlatformWindowShow(MenuStripWindow, SW_HIDE);
      MenuStripShown = 0;
    }
    return;
  }
  int32_t y = main->cursorY;
  const bool hasMenu = FrameStepTable.menuSetHasMenu && FrameStepTable.menuSetHasMenu(0);
  if (y < MenuStripThresholdY && !MenuStripShown && hasMenu) {
    PlatformWindowShow(MenuStripWindow, SW_SHOW);
    MenuStripShown = 1;
    int32_t x = 0;
    PlatformCursorGetPos(&x, &y);
    if (main->hwnd) PlatformScreenToClient(main->hwnd, &x, &y);
  }
  if (y >= MenuStripThresholdY && MenuStripShown) {
    PlatformWindowShow(MenuStripWindow, SW_HIDE);
    MenuStripShown = 0;
    if (main->rootLayer && FrameStepTable.layerMarkAllDirty)
      FrameStepTable.layerMarkAllDirty(main->rootLayer);
  }
}

bool RequestQuit() {
  QuitRequestSet();
  gQuitPosted = true;
  GameWindow* main = GameWindowTable[0];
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
    if (CloseConfirmOpen) PlatformSleep(1);
  }
  RequestQuit();
}

namespace {

void GameLoopThread() {
  {
    std::lock_guard<std::recursive_mutex> lock(EngineLock);
    GameLoopThreadState = 0;
  }
  GameLoopRun();
  {
    std::lock_guard<std::recursive_mutex> lock(EngineLock);
    GameLoopThreadState = 1;
  }
}

}  // namespace

void GameLoopThreadStart() {
  if (!ThreadedGameLoop || gGameLoopThread.joinable()) return;
  // The creator marks the thread as started, so that shutdown waits for it even when it has
  // not begun to run yet.
  {
    std::lock_guard<std::recursive_mutex> lock(EngineLock);
    GameLoopThreadState = 0;
  }
  try {
    gGameLoopThread = std::thread(GameLoopThread);
  } catch (...) {
    std::lock_guard<std::recursive_mutex> lock(EngineLock);
    GameLoopThreadState = -1;
  }
}

void ThreadStateWaitFinished(const std::atomic<int8_t>& state) {
  for (;;) {
    int8_t now;
    {
      std::lock_guard<std::recursive_mutex> lock(EngineLock);
      now = state;
    }
    if (now != 0) return;
    // The thread may wait for a message box that only the main thread can show.
    PlatformPumpRequests();
    PlatformSleep(1);
  }
}

void GameLoopThreadJoin() {
  if (!gGameLoopThread.joinable()) return;
  ThreadStateWaitFinished(GameLoopThreadState);
  gGameLoopThread.join();
}
