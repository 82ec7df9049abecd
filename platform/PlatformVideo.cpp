// The shared half of the video service: window records, the message queue, key and cursor state,
// dropped-file lists, requests queued by other threads, and message boxes. Backends only create
// system windows, pump system events into the PlatformInput* calls and draw.
#include "platform/PlatformVideo.h"

#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/PlatformLocal.h"
#include "platform/PlatformText.h"

namespace {

// One dropped file or folder. Its name is converted to Shift-JIS as it arrives, so
// PlatformDropQueryFile hands out the engine's own spelling.
struct DropEntry {
  std::string name;  // Shift-JIS
  bool isFolder;
};

// A frame presented from a thread other than the main one: a tightly packed copy and where to draw
// it, held until PlatformPumpRequests draws it. waiting marks a copy not yet drawn, so one copy is
// never drawn twice.
struct PendingFrame {
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  PlatformRect dst{};
  bool waiting = false;
};

// Shared state of the video service. Written by the main thread (pump, window calls) unless the
// field says otherwise; reset by PlatformVideoStateReset at every PlatformInit.
struct VideoState {
  // Records are not removed before shutdown, so a destroyed window's pointer still reads a valid
  // record for Alive checks. PlatformVideoStateShutdown deletes them all.
  std::vector<PlatformWindow*> windows;  // every window made since init, destroyed ones included
  // Ids start at 1 and are not reused within one init. Pending frames are keyed by them.
  uint32_t nextId = 1;

  std::mutex queueMutex;  // guards queue, quitPending, quitCode, requests, frames (any thread)
  std::deque<PlatformMessage> queue;
  bool quitPending = false;
  int32_t quitCode = 0;
  // Work queued by OnMainThread from other threads, run in order by the next PlatformPumpRequests.
  std::vector<std::function<void()>> requests;
  std::map<uint32_t, PendingFrame> frames;  // by window id

  std::mutex keyMutex;  // guards keys (pump writes, any thread reads)
  // For each virtual key, bit 0x80 means down, and bit 0x01 flips on each press (the toggle
  // state).
  uint8_t keys[256] = {};

  // Show/hide count: the cursor is visible while it is 0 or more.
  std::atomic<int32_t> cursorCounter{0};
  std::atomic<bool> screenSaverInhibited{false};
  std::atomic<int32_t> cursorX{0}, cursorY{0};  // last known screen position (from events)
  std::atomic<int32_t> queriedX{0}, queriedY{0};  // last position the main thread asked for

  // Files of a drop still arriving, per window. PlatformInputDropDone moves the list into drops
  // under a fresh handle.
  std::map<PlatformWindow*, std::vector<DropEntry>> dropsBuilding;
  std::map<uintptr_t, std::vector<DropEntry>> drops;  // by drop handle
  // Drop handles start at 1, so a handle is never 0.
  uintptr_t nextDrop = 1;
  // Whether any live window had the focus at the last focus change. WM_ACTIVATEAPP is posted only
  // when this flips.
  bool appActive = false;
};

// Null before the first PlatformVideoStateReset and after shutdown. Most calls check it and then
// do nothing or answer a default.
VideoState* gState;

// The current video device. If none exists yet, the platform is started with default settings on
// first use. Null when that init fails.
PlatformVideoDevice* Video() {
  PlatformVideoDevice* d = PlatformVideoCurrent();
  if (!d && PlatformInit(nullptr) == 0) d = PlatformVideoCurrent();
  return d;
}

// A window counts as alive until PlatformWindowDestroy marks it. The record stays allocated until
// shutdown, so a destroyed window can still be asked.
bool Alive(const PlatformWindow* w) { return w && !w->destroyed.load(); }

// Appends under the queue mutex, so backends and any thread may post. Posts before init or after
// shutdown are dropped.
void Post(PlatformWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!gState) return;
  std::lock_guard<std::mutex> lock(gState->queueMutex);
  gState->queue.push_back(PlatformMessage{w, message, wParam, lParam});
}

// Runs fn now on the main thread, or queues it for the main thread's next pump.
void OnMainThread(std::function<void()> fn) {
  // On the main thread fn has run before this returns, so the caller sees its effect at once. On
  // any other thread it runs at the next pump.
  if (PlatformIsMainThread()) {
    fn();
    return;
  }
  // Without state no pump would run the request, so it is dropped.
  if (!gState) return;
  std::lock_guard<std::mutex> lock(gState->queueMutex);
  gState->requests.push_back(std::move(fn));
}

void ReleaseAllKeys() {
  std::lock_guard<std::mutex> lock(gState->keyMutex);
  // Clears every key's down bit but keeps its toggle bit, so toggle states survive a focus loss.
  for (uint8_t& k : gState->keys) k &= 0x01;
}

// Asks a resizable window's procedure for its size limits and hands them to the backend.
void SizeLimitsApply(PlatformWindow* w) {
  PlatformVideoDevice* d = PlatformVideoCurrent();
  if (!Alive(w) || !d || !(w->style & PLATFORM_WINDOW_RESIZABLE)) return;
  // Starts as zeros. The procedure fills in the limits it wants through the pointer in lParam, and
  // the backend gets the struct whether or not anything was written.
  PlatformMinMaxInfo info{0, 0, 0, 0};
  PlatformSendMessage(w, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
  d->SetSizeLimits(d, w, info);
}

// The window system tells a window where it is and how large, as when it is created and first
// shown: the procedure fits its size from there.
void PostPlacement(PlatformWindow* w) {
  // The three posts come in the order a new window receives them, and the procedure reads the size
  // from WM_SIZE's lParam.
  Post(w, WM_WINDOWPOSCHANGED, 0, 0);
  Post(w, WM_MOVE, 0, MsgMakeLParam(w->x, w->y));
  Post(w, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
       MsgMakeLParam(w->width, w->height));
}

// Carries out a show command on the main thread. It refreshes size limits, tells the backend, then
// updates the visible, minimized and maximized flags that the query functions read.
void ShowApply(PlatformWindow* w, int32_t command) {
  if (!Alive(w)) return;
  PlatformVideoDevice* d = PlatformVideoCurrent();
  if (!d) return;
  if (command != SW_HIDE) SizeLimitsApply(w);
  // The first show (not a hide) of a window never shown before posts its placement again. A
  // procedure that sized itself at creation then sees the size once more. shownOnce keeps this to
  // one time.
  const bool firstShow = command != SW_HIDE && !w->visible && !w->shownOnce;
  if (firstShow) w->shownOnce = true;
  d->ShowWindow(d, w, command);
  if (firstShow) PostPlacement(w);
  switch (command) {
    case SW_HIDE: w->visible = false; break;
    // Minimizing leaves maximized as it was.
    case SW_SHOWMINIMIZED: case SW_MINIMIZE: w->visible = true; w->minimized = true; break;
    case SW_MAXIMIZE: w->visible = true; w->minimized = false; w->maximized = true; break;
    case SW_RESTORE: w->visible = true; w->minimized = false; w->maximized = false; break;
    // Any other command, such as SW_SHOW, only makes the window visible and leaves minimized and
    // maximized untouched.
    default: w->visible = true; break;
  }
}

}  // namespace

// Called at each init. It tears down what the previous init left, windows included, before making
// fresh state.
void PlatformVideoStateReset() {
  PlatformVideoStateShutdown();
  gState = new VideoState();
}

// Destroys the backend windows still alive and frees every record, destroyed or not. No
// PlatformWindow pointer held elsewhere is valid after this.
void PlatformVideoStateShutdown() {
  if (!gState) return;
  PlatformVideoDevice* d = PlatformVideoCurrent();
  for (PlatformWindow* w : gState->windows) {
    if (Alive(w) && d) d->DestroyWindow(d, w);
    delete w;
  }
  delete gState;
  gState = nullptr;
}

// --- Windows ---------------------------------------------------------------------------------

PlatformWindow* PlatformWindowCreate(const PlatformWindowDesc* desc) {
  PlatformVideoDevice* d = Video();
  if (!d || !desc || !gState) return nullptr;
  // The caller blocks on the future until the main thread has built the window, so desc is still
  // valid when the request reads it. A main thread that never pumps leaves this caller waiting.
  if (!PlatformIsMainThread()) {
    // A window asked for by another thread (a script command on the frame-loop thread) is made
    // by the main thread's next pump while the caller waits.
    auto answer = std::make_shared<std::promise<PlatformWindow*>>();
    std::future<PlatformWindow*> result = answer->get_future();
    OnMainThread([answer, desc] { answer->set_value(PlatformWindowCreate(desc)); });
    return result.get();
  }
  auto* w = new PlatformWindow();
  w->id = gState->nextId++;
  w->className = desc->className ? desc->className : "";
  w->title = desc->title ? desc->title : "";
  w->style = desc->style;
  w->owner = desc->owner;
  w->proc = desc->proc;
  w->userData = desc->userData;
  // The backend reads the requested position (PLATFORM_POS_DEFAULT: its own choice) and stores
  // where the window went.
  w->x = desc->x == PLATFORM_POS_DEFAULT || desc->y == PLATFORM_POS_DEFAULT ? PLATFORM_POS_DEFAULT : desc->x;
  // Either coordinate being PLATFORM_POS_DEFAULT makes both default. The backend then places the
  // window itself instead of honouring half a requested position.
  w->y = desc->x == PLATFORM_POS_DEFAULT || desc->y == PLATFORM_POS_DEFAULT ? PLATFORM_POS_DEFAULT : desc->y;
  // A zero or negative size becomes 1, e.g. width 0 and height 480 give a 1 x 480 window.
  w->width = desc->width > 0 ? desc->width : 1;
  w->height = desc->height > 0 ? desc->height : 1;
  w->visible = false;
  w->minimized = false;
  w->maximized = false;
  w->focused = false;
  w->destroyed = false;
  w->raiseCount = 0;
  w->systemCommandDefaulted = false;
  w->shownOnce = false;
  w->driverdata = nullptr;
  // On backend failure the record is freed before it is listed anywhere. The id is still used up.
  if (d->CreateWindow(d, w) != 0) {
    delete w;
    return nullptr;
  }
  // A position the backend left at the default is recorded as 0.
  if (w->x == PLATFORM_POS_DEFAULT) w->x = 0;
  if (w->y == PLATFORM_POS_DEFAULT) w->y = 0;
  gState->windows.push_back(w);
  // Limits are asked for and placement is posted at creation. The messages wait in the queue for
  // the first pump.
  SizeLimitsApply(w);
  PostPlacement(w);
  return w;
}

void PlatformWindowDestroy(PlatformWindow* window) {
  // Only the main thread destroys windows. A call from another thread is ignored, not queued.
  if (!Alive(window) || !PlatformIsMainThread()) return;
  // The procedure gets WM_DESTROY while the window is still alive, so it can still query the
  // window and post to it.
  PlatformSendMessage(window, WM_DESTROY, 0, 0);
  if (!Alive(window)) return;  // destroyed again from inside WM_DESTROY
  // The window is marked dead before the backend call, so every later Alive check sees it gone.
  // The record itself stays in windows until shutdown.
  window->destroyed = true;
  window->focused = false;
  window->visible = false;
  PlatformVideoDevice* d = PlatformVideoCurrent();
  if (d) d->DestroyWindow(d, window);
  std::lock_guard<std::mutex> lock(gState->queueMutex);
  // Removes this window's queued messages and pending frame, so nothing later dispatches to it or
  // draws it.
  std::erase_if(gState->queue, [&](const PlatformMessage& m) { return m.window == window; });
  gState->frames.erase(window->id);
}

bool PlatformWindowShow(PlatformWindow* window, int32_t command) {
  if (!Alive(window)) return false;
  // Returns the visibility from before the command, read at call time. When called off the main
  // thread, the command has not run yet when this returns.
  bool was = window->visible;
  OnMainThread([window, command] { ShowApply(window, command); });
  return was;
}

void PlatformWindowSetTitle(PlatformWindow* window, const char* titleSjis) {
  if (!Alive(window)) return;
  // The title is copied before queuing, so the caller's buffer may go away. The record keeps it in
  // Shift-JIS, and it is converted to UTF-8 only for the backend.
  std::string title = titleSjis ? titleSjis : "";
  OnMainThread([window, title] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    // Checked again when the request runs, since the window may have been destroyed between
    // queuing and the pump.
    if (!Alive(window) || !d) return;
    window->title = title;
    d->SetWindowTitle(d, window, PlatformCp932ToUtf8(title).c_str());
  });
}

void PlatformWindowMove(PlatformWindow* window, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!Alive(window)) return;
  OnMainThread([=] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (!Alive(window) || !d) return;
    int32_t w = width > 0 ? width : 1, h = height > 0 ? height : 1;
    d->MoveWindow(d, window, x, y, w, h);
    // The record takes the requested rectangle at once. A later PlatformInputMoved or
    // PlatformInputResized overwrites it with what the window system reports.
    window->x = x;
    window->y = y;
    window->width = w;
    window->height = h;
  });
}

void PlatformWindowRaise(PlatformWindow* window) {
  if (!Alive(window)) return;
  OnMainThread([window] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (!Alive(window) || !d) return;
    // A minimized window is restored first, since raising alone would leave it iconic.
    if (window->minimized) ShowApply(window, SW_RESTORE);
    d->RaiseWindow(d, window);
    window->raiseCount++;
  });
}

bool PlatformWindowIsIconic(const PlatformWindow* window) {
  return Alive(window) && window->minimized.load();
}
bool PlatformWindowIsVisible(const PlatformWindow* window) {
  return Alive(window) && window->visible.load();
}
bool PlatformWindowIsAlive(const PlatformWindow* window) { return Alive(window); }
// Not tied to Alive: user data stays readable and writable on a destroyed record.
void PlatformWindowSetUserData(PlatformWindow* window, void* data) {
  if (window) window->userData = data;
}
void* PlatformWindowGetUserData(const PlatformWindow* window) {
  return window ? window->userData : nullptr;
}

// Searches only this process's windows, oldest first, and returns the first live one whose class
// name matches exactly.
PlatformWindow* PlatformWindowFindLocal(const char* className) {
  if (!gState || !className) return nullptr;
  for (PlatformWindow* w : gState->windows)
    if (Alive(w) && w->className == className) return w;
  return nullptr;
}

// A live window of this process is raised directly. Otherwise the answer comes from the backend's
// RaiseRemote. An empty or null class name gives false.
bool PlatformWindowFindAndRaise(const char* className) {
  PlatformVideoDevice* d = Video();
  if (!d || !className || !*className) return false;
  if (PlatformWindow* w = PlatformWindowFindLocal(className)) {
    PlatformWindowRaise(w);
    return true;
  }
  return d->RaiseRemote(d, className);
}

void PlatformWindowPresent(PlatformWindow* window, const uint8_t* pixels, int32_t width,
                           int32_t height, int32_t stride, const PlatformRect& dst) {
  // stride must hold at least width * 4 bytes, e.g. width 640 needs a stride of 2560 or more.
  if (!Alive(window) || !pixels || width <= 0 || height <= 0 || stride < width * 4) return;
  PlatformVideoDevice* d = PlatformVideoCurrent();
  if (!d) return;
  if (PlatformIsMainThread()) {
    d->Present(d, window, pixels, width, height, stride, dst);
    return;
  }
  // Another thread: keep a copy for the main thread's next pump (a newer frame replaces it).
  std::lock_guard<std::mutex> lock(gState->queueMutex);
  // One slot per window: a frame not yet drawn is overwritten, so a slow main thread skips frames
  // instead of queueing them.
  PendingFrame& f = gState->frames[window->id];
  // Copied tightly packed so the pump can present with stride width * 4. For example, 640 x 480 at
  // stride 2688 becomes 1,228,800 bytes.
  f.pixels.resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(f.pixels.data() + static_cast<size_t>(row) * width * 4,
                pixels + static_cast<size_t>(row) * static_cast<size_t>(stride),
                static_cast<size_t>(width) * 4);
  f.width = width;
  f.height = height;
  f.dst = dst;
  f.waiting = true;
}

// --- Messages --------------------------------------------------------------------------------

void PlatformPumpRequests() {
  // Runs queued requests and draws pending frames. Only the main thread does this, and
  // PlatformPeekMessage calls it on every peek there.
  if (!gState || !PlatformIsMainThread()) return;
  std::vector<std::function<void()>> requests;
  std::vector<std::pair<uint32_t, PendingFrame>> frames;
  {
    std::lock_guard<std::mutex> lock(gState->queueMutex);
    // Requests and frames are taken out under the lock and run after it is released, so a request
    // that posts or queues more work does not block on queueMutex. Work queued meanwhile waits for
    // the next pump.
    requests.swap(gState->requests);
    for (auto& [id, f] : gState->frames) {
      if (!f.waiting) continue;
      f.waiting = false;
      // The pixels are copied out, so a thread presenting during the draw writes into the slot,
      // not into what is being drawn.
      frames.emplace_back(id, PendingFrame{f.pixels, f.width, f.height, f.dst, false});
    }
  }
  for (auto& fn : requests) fn();
  PlatformVideoDevice* d = PlatformVideoCurrent();
  for (auto& [id, f] : frames) {
    // Frames are matched to windows by id. A frame of a window destroyed meanwhile is skipped.
    for (PlatformWindow* w : gState->windows)
      if (w->id == id && Alive(w) && d)
        d->Present(d, w, f.pixels.data(), f.width, f.height, f.width * 4, f.dst);
  }
}

// On the main thread a peek first runs queued requests and pumps backend events, so the messages
// they post are already in the queue. Other threads only look at the queue.
bool PlatformPeekMessage(PlatformMessage* out) {
  PlatformVideoDevice* d = Video();
  if (!d || !gState) return false;
  if (PlatformIsMainThread()) {
    PlatformPumpRequests();
    d->PumpEvents(d);
  }
  std::lock_guard<std::mutex> lock(gState->queueMutex);
  // Queued messages come before a pending quit, so WM_QUIT is seen only once the queue is empty. A
  // peek never removes anything.
  if (!gState->queue.empty()) {
    if (out) *out = gState->queue.front();
    return true;
  }
  if (gState->quitPending) {
    if (out) *out = PlatformMessage{nullptr, WM_QUIT, static_cast<uintptr_t>(gState->quitCode), 0};
    return true;
  }
  return false;
}

// Polls with 1 ms sleeps until a message or a quit is there. Returns 0 for WM_QUIT, including when
// the state goes away while waiting, and 1 otherwise.
int PlatformGetMessage(PlatformMessage* out) {
  PlatformMessage m{};
  while (!PlatformPeekMessage(&m)) {
    if (!gState) {
      m = PlatformMessage{nullptr, WM_QUIT, 0, 0};
      if (out) *out = m;
      return 0;
    }
    PlatformSleep(1);
  }
  {
    // Removes what the peek returned: the front message, or else the quit flag, so a quit is
    // reported once.
    std::lock_guard<std::mutex> lock(gState->queueMutex);
    if (!gState->queue.empty())
      gState->queue.pop_front();
    else
      gState->quitPending = false;
  }
  if (out) *out = m;
  return m.message == WM_QUIT ? 0 : 1;
}

intptr_t PlatformDispatchMessage(const PlatformMessage* message) {
  if (!message || !Alive(message->window)) return 0;
  PlatformWindow* w = message->window;
  // Only a WM_SYSCOMMAND tagged kSystemCommandDone, which PlatformInputState posts, takes the path
  // below. Everything else goes straight to the procedure.
  if (message->message != WM_SYSCOMMAND || message->lParam != kSystemCommandDone)
    return PlatformSendMessage(w, message->message, message->wParam, message->lParam);
  // The window system maximised, minimised or restored the window already: a procedure that
  // swallows the command refuses it, and the window goes back to its normal state.
  w->systemCommandDefaulted = false;
  intptr_t r = PlatformSendMessage(w, message->message, message->wParam, message->lParam);
  // systemCommandDefaulted is set only when the command reaches PlatformDefWindowProc. If the
  // procedure keeps it to itself, the window is restored. For example, a swallowed SC_MINIMIZE
  // brings the window back, while a swallowed SC_RESTORE needs no undo.
  if (Alive(w) && !w->systemCommandDefaulted && (message->wParam & 0xFFF0) != SC_RESTORE)
    ShowApply(w, SW_RESTORE);
  return r;
}

// Returns false for a dead window or without state. Otherwise the message joins the end of the
// queue.
bool PlatformPostMessage(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!Alive(window) || !gState) return false;
  Post(window, message, wParam, lParam);
  return true;
}

intptr_t PlatformSendMessage(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) {
  if (!Alive(window)) return 0;
  // Calls the procedure directly on the calling thread, with no queue and no thread switch.
  if (window->proc) return window->proc(window, message, wParam, lParam);
  return PlatformDefWindowProc(window, message, wParam, lParam);
}

// Sets a flag instead of queuing, so the quit is reported after the queued messages. A second call
// only replaces the exit code.
void PlatformPostQuitMessage(int32_t exitCode) {
  if (!gState) return;
  std::lock_guard<std::mutex> lock(gState->queueMutex);
  gState->quitPending = true;
  gState->quitCode = exitCode;
}

intptr_t PlatformDefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
  if (!Alive(window)) return 0;
  switch (message) {
    case WM_SYSCOMMAND:
      if (lParam == kSystemCommandDone) {
        window->systemCommandDefaulted = true;  // carried out by the window system already
        return 0;
      }
      // The low four bits of wParam are masked off, so a command carrying extra bits there still
      // matches.
      switch (wParam & 0xFFF0) {
        // SC_CLOSE becomes WM_CLOSE sent through the procedure, which can refuse the close by not
        // passing it on.
        case SC_CLOSE: PlatformSendMessage(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: PlatformWindowShow(window, SW_MINIMIZE); break;
        case SC_MAXIMIZE: PlatformWindowShow(window, SW_MAXIMIZE); break;
        case SC_RESTORE: PlatformWindowShow(window, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_CLOSE:
      // The default close destroys the window. A procedure that handles WM_CLOSE itself keeps the
      // window open.
      PlatformWindowDestroy(window);
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION) {
        // A press on the caption starts a move by the window system. The request is queued when
        // the press is handled off the main thread.
        OnMainThread([window] {
          PlatformVideoDevice* d = PlatformVideoCurrent();
          if (Alive(window) && d) d->BeginCaptionDrag(d, window);
        });
      }
      return 0;
    default:
      return 0;
  }
}

// --- Keyboard and mouse ----------------------------------------------------------------------

void PlatformGetKeyboardState(uint8_t state[256]) {
  // Without state every key reads as up and untoggled.
  if (!gState) {
    std::memset(state, 0, 256);
    return;
  }
  std::lock_guard<std::mutex> lock(gState->keyMutex);
  std::memcpy(state, gState->keys, 256);
}

void PlatformSetKeyboardState(const uint8_t state[256]) {
  if (!gState) return;
  std::lock_guard<std::mutex> lock(gState->keyMutex);
  std::memcpy(gState->keys, state, 256);
}

void PlatformCursorGetPos(int32_t* x, int32_t* y) {
  PlatformVideoDevice* d = Video();
  int32_t cx = 0, cy = 0;
  if (d && gState && PlatformIsMainThread()) {
    // Only the main thread asks the backend, and it stores the answer for other threads to read.
    d->GetCursorPos(d, &cx, &cy);
    gState->queriedX = cx;
    gState->queriedY = cy;
  } else if (gState) {
    // Other threads never query the window system: they read the main thread's last answer.
    cx = gState->queriedX;
    cy = gState->queriedY;
  }
  if (x) *x = cx;
  if (y) *y = cy;
}

// The position from the last mouse event or warp, in screen coordinates, without asking the
// backend.
void PlatformCursorTrackedGet(int32_t* x, int32_t* y) {
  *x = gState ? gState->cursorX.load() : 0;
  *y = gState ? gState->cursorY.load() : 0;
}

// Subtracts the window's recorded position, e.g. screen (500, 300) in a window at (100, 50) gives
// (400, 250). A null x or y is skipped.
void PlatformScreenToClient(const PlatformWindow* window, int32_t* x, int32_t* y) {
  if (!window) return;
  if (x) *x -= window->x.load();
  if (y) *y -= window->y.load();
}

void PlatformScreenSaverInhibit(bool inhibit) {
  if (!gState && !Video()) return;
  // exchange stores the new value and returns the old one, so the backend is told only on an
  // actual change.
  if (gState->screenSaverInhibited.exchange(inhibit) == inhibit) return;
  OnMainThread([inhibit] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (d) d->SetScreenSaverInhibited(d, inhibit);
  });
}

bool PlatformScreenSaverInhibited() { return gState && gState->screenSaverInhibited.load(); }

int32_t PlatformShowCursor(bool show) {
  if (!gState && !Video()) return 0;
  // Returns the count after the change. Starting from 0: hide gives -1 (hidden), hide gives -2,
  // show gives -1 (still hidden), show gives 0 (shown).
  int32_t now = show ? ++gState->cursorCounter : --gState->cursorCounter;
  // The backend changes visibility only when the count crosses between 0 and -1.
  bool crossed = show ? now == 0 : now == -1;
  if (crossed) {
    OnMainThread([show] {
      PlatformVideoDevice* d = PlatformVideoCurrent();
      if (d) d->SetCursorVisible(d, show);
    });
  }
  return now;
}

void PlatformInputKey(PlatformWindow* window, uint8_t vk, uint8_t sideVk, bool down, bool repeat) {
  // Key states are updated even for a dead window; only posting the message needs a live one. A vk
  // of 0 is ignored.
  if (!gState || vk == 0) return;
  bool altDown;
  {
    std::lock_guard<std::mutex> lock(gState->keyMutex);
    uint8_t* k = gState->keys;
    auto set = [&](uint8_t key) {
      if (down) {
        // A repeat of a held key does not flip the toggle again, because the down bit is already
        // set.
        if (!(k[key] & 0x80)) k[key] ^= 0x01;  // toggled on each press
        k[key] |= 0x80;
      } else {
        // A release keeps only the toggle bit.
        k[key] &= 0x01;
      }
    };
    // When a left or right variant is given, both it and the side-less vk are tracked.
    if (sideVk && sideVk != vk) {
      set(sideVk);
      // The side-less key is down while either side is.
      uint8_t other = sideVk % 2 == 0 ? static_cast<uint8_t>(sideVk + 1) : static_cast<uint8_t>(sideVk - 1);
      // The other side is the neighbouring code (even plus one, odd minus one). The side-less key
      // is released only when that side is up too. For example, with both shifts held, releasing
      // one leaves shift down.
      if (down || !(k[other] & 0x80)) set(vk);
    } else {
      set(vk);
    }
    // Read inside the lock, so the flag matches the state just written.
    altDown = (k[VK_MENU] & 0x80) != 0;
  }
  if (!Alive(window)) return;
  // Alt, F10, or any key pressed while Alt is down gives the SYS variants of the key messages.
  const bool sys = vk == VK_MENU || vk == VK_F10 || altDown;
  uint32_t message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // The lParam bits are: repeat count 1, bit 29 while Alt is down, bit 30 for a repeat, and bits
  // 30 and 31 on release. For example, releasing A with Alt held gives 0xE0000001.
  uint32_t flags = 1u | (repeat ? 1u << 30 : 0u) | (down ? 0u : 0xC0000000u) | (altDown ? 1u << 29 : 0u);
  Post(window, message, vk, static_cast<intptr_t>(flags));
}

void PlatformInputMouseButton(PlatformWindow* window, uint8_t vkButton, bool down, int32_t x,
                              int32_t y) {
  if (!gState) return;
  {
    std::lock_guard<std::mutex> lock(gState->keyMutex);
    // Mouse buttons share the key-state array but never toggle.
    if (down)
      gState->keys[vkButton] |= 0x80;
    else
      gState->keys[vkButton] &= 0x01;
  }
  if (!Alive(window)) return;
  // Tracked screen position is window origin plus client position, e.g. a click at (10, 20) in a
  // window at (100, 50) gives (110, 70).
  gState->cursorX = window->x + x;
  gState->cursorY = window->y + y;
  uint32_t message = 0;
  switch (vkButton) {
    case VK_LBUTTON: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case VK_RBUTTON: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case VK_MBUTTON: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    default: return;  // X buttons only change the key states
  }
  Post(window, message, 0, MsgMakeLParam(x, y));
}

void PlatformInputMouseMove(PlatformWindow* window, int32_t x, int32_t y) {
  if (!Alive(window) || !gState) return;
  gState->cursorX = window->x + x;
  gState->cursorY = window->y + y;
  Post(window, WM_MOUSEMOVE, 0, MsgMakeLParam(x, y));
}

void PlatformInputWheel(PlatformWindow* window, int32_t delta) {
  if (!Alive(window) || !gState) return;
  // The delta is clamped to 16 bits and put in wParam's high word, e.g. -120 becomes 0xFF880000.
  int32_t d = delta > 32767 ? 32767 : delta < -32768 ? -32768 : delta;
  uintptr_t wParam = static_cast<uintptr_t>(static_cast<uint16_t>(d)) << 16;
  // The position comes from the tracked cursor in screen coordinates, not from the wheel event.
  Post(window, WM_MOUSEWHEEL, wParam, MsgMakeLParam(gState->cursorX, gState->cursorY));
}

void PlatformInputFocus(PlatformWindow* window, bool focused) {
  if (!Alive(window) || !gState) return;
  // A repeated report of the same focus is ignored, so no duplicate WM_ACTIVATE is posted.
  if (window->focused == focused) return;
  window->focused = focused;
  // Keys held while the focus goes elsewhere never see their release here.
  if (!focused) ReleaseAllKeys();
  // 0x10000 in wParam marks a window that is minimized while its activation changes.
  uintptr_t wParam = (focused ? WA_ACTIVE : WA_INACTIVE) | (window->minimized ? 0x10000u : 0u);
  Post(window, WM_ACTIVATE, wParam, 0);
  bool anyFocused = false;
  // The application is active while any live window has the focus. When focus moves between two
  // own windows, reporting the loss first posts WM_ACTIVATEAPP 0 and then 1, while reporting the
  // gain first posts none.
  for (PlatformWindow* w : gState->windows) anyFocused = anyFocused || (Alive(w) && w->focused);
  if (anyFocused != gState->appActive) {
    gState->appActive = anyFocused;
    Post(window, WM_ACTIVATEAPP, anyFocused ? 1 : 0, 0);
  }
}

void PlatformInputMoved(PlatformWindow* window, int32_t x, int32_t y) {
  if (!Alive(window)) return;
  // The record follows the window system's move, and no WM_SIZE is posted.
  window->x = x;
  window->y = y;
  Post(window, WM_WINDOWPOSCHANGED, 0, 0);
  Post(window, WM_MOVE, 0, MsgMakeLParam(x, y));
}

void PlatformInputResized(PlatformWindow* window, int32_t width, int32_t height) {
  if (!Alive(window)) return;
  // Only a size change of a window that is neither maximized nor minimized counts as the person's
  // resize. An unchanged size skips WM_SIZING.
  if ((width != window->width || height != window->height) && !window->maximized &&
      !window->minimized) {
    // Resized by the person: the procedure may change the proposed rectangle (WM_SIZING, the
    // edge guessed from the sides that changed), and the window takes what it answers.
    const bool w = width != window->width, h = height != window->height;
    // Both sides changed gives 8, width only gives 2, height only gives 6. For example, 800 x 600
    // to 820 x 600 gives 2.
    const uintptr_t edge = w && h ? 8u /* bottom right */ : w ? 2u /* right */ : 6u /* bottom */;
    PlatformRect r{window->x, window->y, window->x + width, window->y + height};
    PlatformSendMessage(window, WM_SIZING, edge, reinterpret_cast<intptr_t>(&r));
    // The procedure may have destroyed the window inside WM_SIZING.
    if (!Alive(window)) return;
    const int32_t fw = r.right - r.left, fh = r.bottom - r.top;
    // The answer is used only when it is a non-empty rectangle that differs from the proposal; the
    // backend is then moved to it. For example, a proposed 820 x 600 answered as 800 x 600 moves
    // the window back to 800 x 600.
    if (fw > 0 && fh > 0 && (fw != width || fh != height)) {
      PlatformVideoDevice* d = PlatformVideoCurrent();
      if (d) d->MoveWindow(d, window, r.left, r.top, fw, fh);
      window->x = r.left;
      window->y = r.top;
      width = fw;
      height = fh;
    }
  }
  window->width = width;
  window->height = height;
  Post(window, WM_WINDOWPOSCHANGED, 0, 0);
  Post(window, WM_SIZE, window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
       MsgMakeLParam(width, height));
}

void PlatformInputState(PlatformWindow* window, uint32_t sizeType) {
  if (!Alive(window)) return;
  // A change the engine did not ask for (the window manager's buttons, keys or caption) reaches
  // the procedure as the system command first, which may refuse it.
  const bool wasMin = window->minimized, wasMax = window->maximized;
  const bool nowMin = sizeType == SIZE_MINIMIZED, nowMax = sizeType == SIZE_MAXIMIZED;
  // A change of state posts a system command first, tagged kSystemCommandDone.
  // PlatformDispatchMessage restores the window if the procedure refuses the command.
  if (nowMin != wasMin || nowMax != wasMax) {
    const uintptr_t command = nowMin ? SC_MINIMIZE : nowMax ? SC_MAXIMIZE : SC_RESTORE;
    Post(window, WM_SYSCOMMAND, command, kSystemCommandDone);
  }
  // The flags change now, before the posted command is dispatched.
  window->minimized = sizeType == SIZE_MINIMIZED;
  window->maximized = sizeType == SIZE_MAXIMIZED;
  // A minimized window reports 0 in lParam; any other state reports the recorded size.
  intptr_t l = sizeType == SIZE_MINIMIZED ? 0 : MsgMakeLParam(window->width, window->height);
  Post(window, WM_WINDOWPOSCHANGED, 0, 0);
  Post(window, WM_SIZE, sizeType, l);
}

void PlatformInputExposed(PlatformWindow* window) {
  if (!Alive(window) || !gState) return;
  std::lock_guard<std::mutex> lock(gState->queueMutex);
  for (const PlatformMessage& m : gState->queue)
    if (m.window == window && m.message == WM_PAINT) return;  // one repaint is enough
  gState->queue.push_back(PlatformMessage{window, WM_PAINT, 0, 0});
}

void PlatformInputCloseRequest(PlatformWindow* window) {
  // The close button reaches the procedure as SC_CLOSE, which PlatformDefWindowProc turns into
  // WM_CLOSE.
  if (Alive(window)) Post(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void PlatformInputDropFile(PlatformWindow* window, const char* utf8Path, bool isFolder) {
  if (!Alive(window) || !gState || !utf8Path) return;
  // Files gather per window until PlatformInputDropDone. A name without a Shift-JIS spelling keeps
  // its UTF-8 bytes through the conversion.
  gState->dropsBuilding[window].push_back(DropEntry{PlatformUtf8ToCp932(utf8Path), isFolder});
}

void PlatformInputDropDone(PlatformWindow* window) {
  if (!gState) return;
  auto it = gState->dropsBuilding.find(window);
  if (it == gState->dropsBuilding.end()) return;
  std::vector<DropEntry> list = std::move(it->second);
  gState->dropsBuilding.erase(it);
  // A drop that is empty, or whose window was destroyed meanwhile, is discarded without a message.
  if (!Alive(window) || list.empty()) return;
  // The handle goes in wParam. The list stays in drops until PlatformDropFinish is called for that
  // handle.
  uintptr_t id = gState->nextDrop++;
  gState->drops[id] = std::move(list);
  Post(window, WM_DROPFILES, id, 0);
}

PlatformDesktop PlatformDesktopInfo() {
  PlatformVideoDevice* d = Video();
  return d ? d->GetDesktop(d) : PlatformDesktop{0, 0, 0, 0};
}

// --- Dropped files ---------------------------------------------------------------------------

uint32_t PlatformDropQueryFile(uintptr_t drop, uint32_t index, char* buf, uint32_t size) {
  if (!gState) return 0;
  auto it = gState->drops.find(drop);
  if (it == gState->drops.end()) return 0;
  // Index 0xFFFFFFFF asks for the number of files.
  if (index == 0xFFFFFFFFu) return static_cast<uint32_t>(it->second.size());
  if (index >= it->second.size()) return 0;
  const std::string& name = it->second[index].name;
  if (buf && size > 0) {
    // Copies at most size - 1 bytes plus a terminator, but returns the full name length. For
    // example, a 20-byte name with size 8 copies 7 bytes and returns 20.
    size_t n = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(buf, name.data(), n);
    buf[n] = '\0';
  }
  return static_cast<uint32_t>(name.size());
}

bool PlatformDropIsFolder(uintptr_t drop, uint32_t index) {
  if (!gState) return false;
  auto it = gState->drops.find(drop);
  return it != gState->drops.end() && index < it->second.size() && it->second[index].isFolder;
}

void PlatformDropFinish(uintptr_t drop) {
  if (gState) gState->drops.erase(drop);
}

// --- Message boxes ---------------------------------------------------------------------------

int32_t PlatformMessageBoxButtons(PlatformWindow* owner, const char* text, const char* title,
                                  const PlatformBoxButton* buttons, int32_t count,
                                  int32_t defaultIndex, uint32_t iconType) {
  if (!buttons || count <= 0) return 0;
  if (defaultIndex < 0 || defaultIndex >= count) defaultIndex = 0;
  PlatformVideoDevice* d = Video();
  // Without a video device no box is shown, and the default button's id is the answer.
  if (!d) return buttons[defaultIndex].id;
  // Text, title and labels are copied into the request, and the main thread rebuilds the button
  // list from those copies.
  if (!PlatformIsMainThread() && gState) {
    // A box asked for by another thread is shown by the main thread's next pump; the asking
    // thread waits for the answer.
    std::vector<std::string> labels;
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < count; ++i) {
      labels.emplace_back(buttons[i].text ? buttons[i].text : "");
      ids.push_back(buttons[i].id);
    }
    auto answer = std::make_shared<std::promise<int32_t>>();
    std::future<int32_t> result = answer->get_future();
    OnMainThread([=, t = std::string(text ? text : ""), c = std::string(title ? title : "")] {
      std::vector<PlatformBoxButton> b;
      for (size_t i = 0; i < labels.size(); ++i) b.push_back(PlatformBoxButton{ids[i], labels[i].c_str()});
      answer->set_value(PlatformMessageBoxButtons(owner, t.c_str(), c.c_str(), b.data(), count,
                                                  defaultIndex, iconType));
    });
    // Blocks until the main thread's pump has shown and closed the box.
    return result.get();
  }
  // The signal count is taken before the box opens and compared afterwards, to tell whether a quit
  // signal arrived while it was open.
  const uint32_t signalsAtOpen = PlatformQuitSignalCount();
  std::string t = PlatformCp932ToUtf8(title ? title : "");
  std::string x = PlatformCp932ToUtf8(text ? text : "");
  std::vector<std::string> labels;
  std::vector<const char*> ptrs;
  for (int32_t i = 0; i < count; ++i)
    labels.push_back(PlatformCp932ToUtf8(buttons[i].text ? buttons[i].text : ""));
  for (const std::string& s : labels) ptrs.push_back(s.c_str());
  int32_t chosen = -1;
  // After a quit signal no box opens and chosen stays -1, so the rule below answers.
  if (!PlatformQuitSignalArrived())
    chosen = d->MessageBox(d, Alive(owner) ? owner : nullptr, t.c_str(), x.c_str(), ptrs.data(),
                           count, defaultIndex, iconType & 0xF0);
  // A quit signal while the box was open closes it: the person's answer no longer counts.
  if (PlatformQuitSignalCount() != signalsAtOpen) chosen = -1;
  // Closing the box without a button counts as Cancel when there is one, else the default.
  if (chosen < 0 || chosen >= count) {
    // For example, Yes/No/Cancel closed without a button gives IDCANCEL, while Yes/No gives the
    // default button's id.
    for (int32_t i = 0; i < count; ++i)
      if (buttons[i].id == IDCANCEL) return IDCANCEL;
    return buttons[defaultIndex].id;
  }
  return buttons[chosen].id;
}

bool PlatformMessageBoxesShown() {
  PlatformVideoDevice* d = PlatformVideoCurrent();
  return d && d->boxesShown;
}

int32_t PlatformMessageBox(PlatformWindow* owner, const char* text, const char* title, uint32_t type) {
  PlatformBoxButton buttons[3];
  int32_t count = 0;
  // Any type not listed here, MB_OK included, gets one OK button.
  switch (type & 0x0F) {
    case MB_OKCANCEL:
      buttons[count++] = {IDOK, "OK"};
      buttons[count++] = {IDCANCEL, "Cancel"};
      break;
    case MB_YESNOCANCEL:
      buttons[count++] = {IDYES, "Yes"};
      buttons[count++] = {IDNO, "No"};
      buttons[count++] = {IDCANCEL, "Cancel"};
      break;
    case MB_YESNO:
      buttons[count++] = {IDYES, "Yes"};
      buttons[count++] = {IDNO, "No"};
      break;
    default:
      buttons[count++] = {IDOK, "OK"};
      break;
  }
  // DEFBUTTON3 is tested before DEFBUTTON2. A default past the last button falls back to the
  // first, e.g. MB_YESNO with MB_DEFBUTTON3 gives Yes.
  int32_t def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  if (def >= count) def = 0;
  // Only the icon bits (0xF0) are passed on.
  return PlatformMessageBoxButtons(owner, text, title, buttons, count, def, type & 0xF0);
}

// --- Window features, displays, full screen, cursor shapes -------------------------------------

namespace {

// Runs fn on the main thread and returns its answer: at once on the main thread, else through
// the main thread's next pump while the caller waits (as a message box does).
template <class T, class Fn>
T OnMainThreadWait(T fallback, Fn fn) {
  // On the main thread fn runs directly, not through the queue, so a main-thread caller never
  // waits on its own pump.
  if (PlatformIsMainThread()) return fn();
  // Without state nothing would pump, so the fallback is answered instead of waiting.
  if (!gState) return fallback;
  auto answer = std::make_shared<std::promise<T>>();
  std::future<T> result = answer->get_future();
  // The caller blocks until the request has run, so anything fn refers to stays alive until then.
  OnMainThread([answer, fn] { answer->set_value(fn()); });
  return result.get();
}

}  // namespace

// Returns true once fn has run. It returns false only for a null fn, or for a call off the main
// thread before init.
bool PlatformRunOnMainThread(void (*fn)(void* data), void* data) {
  if (fn == nullptr) return false;
  if (PlatformIsMainThread()) {
    fn(data);
    return true;
  }
  return OnMainThreadWait(false, [fn, data] {
    fn(data);
    return true;
  });
}

void PlatformWindowSetStyle(PlatformWindow* window, uint32_t style) {
  if (!Alive(window)) return;
  OnMainThread([window, style] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (!Alive(window) || !d) return;
    // Only these three bits can change after creation; any other bit in style is ignored.
    const uint32_t changeable =
        PLATFORM_WINDOW_RESIZABLE | PLATFORM_WINDOW_BORDERLESS | PLATFORM_WINDOW_TOPMOST;
    window->style = (window->style & ~changeable) | (style & changeable);
    d->SetWindowStyle(d, window, window->style);
  });
}

PlatformFrame PlatformWindowFrameGet(const PlatformWindow* window) {
  if (!Alive(window)) return PlatformFrame{0, 0, 0, 0};
  // The const is cast away only so the record can be captured; the request reads the frame without
  // changing the record.
  auto* w = const_cast<PlatformWindow*>(window);
  return OnMainThreadWait(PlatformFrame{0, 0, 0, 0}, [w] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    return Alive(w) && d ? d->GetWindowFrame(d, w) : PlatformFrame{0, 0, 0, 0};
  });
}

bool PlatformWindowSetOpacity(PlatformWindow* window, uint8_t alpha) {
  if (!Alive(window)) return false;
  return OnMainThreadWait(false, [window, alpha] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    return Alive(window) && d && d->SetWindowOpacity(d, window, alpha);
  });
}

bool PlatformWindowFlash(PlatformWindow* window, uint32_t count) {
  if (!Alive(window)) return false;
  return OnMainThreadWait(false, [window, count] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    return Alive(window) && d && d->FlashWindow(d, window, count);
  });
}

void PlatformWindowSetZOrder(PlatformWindow* window, int32_t order) {
  // Orders outside the named range are ignored. TOPMOST and NOTOPMOST also update the style bit,
  // so the record matches the window.
  if (!Alive(window) || order < PLATFORM_ZORDER_TOP || order > PLATFORM_ZORDER_NOTOPMOST) return;
  OnMainThread([window, order] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (!Alive(window) || !d) return;
    if (order == PLATFORM_ZORDER_TOPMOST) window->style |= PLATFORM_WINDOW_TOPMOST;
    if (order == PLATFORM_ZORDER_NOTOPMOST) window->style &= ~PLATFORM_WINDOW_TOPMOST;
    d->SetWindowZOrder(d, window, order);
  });
}

int32_t PlatformWindowSetShape(PlatformWindow* window, const PlatformRect* rects, int32_t count) {
  // count -1 is passed on with a null list. The rectangles are copied before handing over, so the
  // caller's array may go away.
  if (!Alive(window) || count < -1 || (count > 0 && !rects)) return -1;
  std::vector<PlatformRect> copy;
  if (count > 0) copy.assign(rects, rects + count);
  return OnMainThreadWait(-1, [window, copy, count] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (!Alive(window) || !d) return -1;
    return d->SetWindowShape(d, window, count < 0 ? nullptr : copy.data(), count);
  });
}

int32_t PlatformWindowDisplay(const PlatformWindow* window) {
  if (!Alive(window)) return 0;
  auto* w = const_cast<PlatformWindow*>(window);
  return OnMainThreadWait(0, [w] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    return Alive(w) && d ? d->GetWindowDisplay(d, w) : 0;
  });
}

bool PlatformDisplayBounds(int32_t display, PlatformRect* bounds, PlatformRect* usable) {
  PlatformRect b{0, 0, 0, 0}, u{0, 0, 0, 0};
  // On any failure, including no video device, both rectangles become the desktop size at (0, 0).
  // The return value tells which case happened.
  const bool ok = Video() && OnMainThreadWait(false, [display, &b, &u] {
                    PlatformVideoDevice* d = PlatformVideoCurrent();
                    return d && d->GetDisplayBounds(d, display, &b, &u);
                  });
  if (!ok) {
    const PlatformDesktop desk = PlatformDesktopInfo();
    b = PlatformRect{0, 0, desk.width, desk.height};
    u = b;
  }
  if (bounds) *bounds = b;
  if (usable) *usable = u;
  return ok;
}

int32_t PlatformDisplayModes(int32_t display, PlatformDisplayMode* modes, int32_t max) {
  if (!Video()) return 0;
  return OnMainThreadWait(0, [display, modes, max] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    // A negative max is passed to the backend as 0.
    return d ? d->GetDisplayModes(d, display, modes, max < 0 ? 0 : max) : 0;
  });
}

int32_t PlatformWindowSetFullscreen(PlatformWindow* window, int32_t kind,
                                    const PlatformDisplayMode* mode) {
  // Exclusive full screen needs a mode. The mode is copied, so the caller's struct may go away
  // before the main thread runs.
  if (!Alive(window) || kind < PLATFORM_FULLSCREEN_OFF || kind > PLATFORM_FULLSCREEN_EXCLUSIVE ||
      (kind == PLATFORM_FULLSCREEN_EXCLUSIVE && !mode))
    return -1;
  PlatformDisplayMode m = mode ? *mode : PlatformDisplayMode{0, 0, 0, 0};
  return OnMainThreadWait(-1, [window, kind, m] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (!Alive(window) || !d) return -1;
    return d->SetFullscreen(d, window, kind, kind == PLATFORM_FULLSCREEN_EXCLUSIVE ? &m : nullptr);
  });
}

void PlatformCursorWarp(PlatformWindow* window, int32_t x, int32_t y) {
  if (!Alive(window)) return;
  // The tracked position is updated at once, before the warp runs, so a wheel message right after
  // uses the new spot.
  if (gState) {
    gState->cursorX = window->x + x;
    gState->cursorY = window->y + y;
  }
  OnMainThread([window, x, y] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (Alive(window) && d) d->WarpCursor(d, window, x, y);
  });
}

void PlatformCursorSetSystem(int32_t shape) {
  if (!Video()) return;
  // Out-of-range shapes fall back to the arrow.
  if (shape < 0 || shape >= PLATFORM_CURSOR_COUNT) shape = PLATFORM_CURSOR_ARROW;
  OnMainThread([shape] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (d) d->SetSystemCursor(d, shape);
  });
}

uintptr_t PlatformCursorCreate(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                               int32_t hotX, int32_t hotY) {
  // Cursors larger than 1024 pixels on a side are refused and give 0.
  if (!Video() || !pixels || width <= 0 || height <= 0 || width > 1024 || height > 1024 ||
      stride < width * 4)
    return 0;
  std::vector<uint8_t> copy(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(copy.data() + static_cast<size_t>(row) * static_cast<size_t>(width) * 4,
                pixels + static_cast<size_t>(row) * static_cast<size_t>(stride),
                static_cast<size_t>(width) * 4);
  // The hot spot is clamped into the image, e.g. hotX 40 on a 32-pixel-wide cursor becomes 31.
  const int32_t hx = hotX < 0 ? 0 : hotX >= width ? width - 1 : hotX;
  const int32_t hy = hotY < 0 ? 0 : hotY >= height ? height - 1 : hotY;
  return OnMainThreadWait(uintptr_t{0}, [copy, width, height, hx, hy] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    return d ? d->CreateCursor(d, copy.data(), width, height, hx, hy) : uintptr_t{0};
  });
}

void PlatformCursorSetMade(uintptr_t cursor) {
  // 0 names no cursor, so both calls below ignore it.
  if (!cursor || !Video()) return;
  OnMainThread([cursor] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (d) d->SetMadeCursor(d, cursor);
  });
}

void PlatformCursorDestroy(uintptr_t cursor) {
  if (!cursor || !Video()) return;
  OnMainThread([cursor] {
    PlatformVideoDevice* d = PlatformVideoCurrent();
    if (d) d->DestroyCursor(d, cursor);
  });
}
