// The SDL2 video backend: SDL windows with a renderer each, SDL events turned into the engine's
// messages (keys mapped to virtual-key codes), SDL message boxes when a display exists (standard
// error otherwise), and a Unix socket per main window through which a second start of the same
// engine asks it to come to the front.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/PlatformClipboard.h"
#include "platform/PlatformLocal.h"
#include "platform/PlatformText.h"
#include "platform/sdl/PlatformSdl_c.h"

namespace {

// Backend state of one engine window, hung on PlatformWindow::driverdata. SDL_CreateWindowEntry
// makes it and SDL_DestroyWindowEntry frees it.
struct SdlWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  // The streaming texture that Present uploads frames into. textureW and textureH hold its size,
  // or 0 when there is no texture, so a frame of another size makes the texture anew.
  SDL_Texture* texture = nullptr;
  int32_t textureW = 0, textureH = 0;
  // The instance socket, or -1 when there is none: for a popup, a window without a class name, or
  // a failed setup. socketPath is unlinked when the socket closes.
  int listenFd = -1;
  std::string socketPath;
  // BeginCaptionDrag sets these. PumpEvents then moves the window by the cursor's offset from
  // dragMouse, starting from dragWin.
  bool dragging = false;
  int32_t dragMouseX = 0, dragMouseY = 0, dragWinX = 0, dragWinY = 0;
  // The window's shape, applied again when SDL makes the system window anew (a renderer of
  // another kind than the window was made for).
  std::vector<PlatformRect> shape;
  // Tells a set shape apart from the whole window. shaped true with an empty shape means nothing
  // of the window shows.
  bool shaped = false;
  bool placedFullscreen = false;  // covers its display without the window system's full screen
  // A window the user cannot resize is made resizable while it is maximised: window managers
  // maximise only windows they may resize.
  bool resizableWhileMaximised = false;
  // Zero after SetWindowStyle asked for a fixed size while maximised; the next MoveWindow made
  // while not maximised supplies the size.
  int32_t fixedW = 0, fixedH = 0;  // the fixed size it takes again
};

// Device-wide backend state on PlatformVideoDevice::driverdata, made by SDL_VideoCreate and freed
// by SDL_VideoShutdown.
struct SdlVideo {
  // Whether SDL's video subsystem started. Most entries return early, or return a failure, when it
  // is false.
  bool videoOk = false;
  bool display = false;  // a real display: boxes are shown, the global cursor is asked
  // Also true when VANTIR_OWN_BOXES asks for it, or once a system box reported itself unavailable.
  // Later boxes then go straight to the engine's own box.
  bool systemBoxMissing = false;  // SDL has no message box here: the engine draws its own
  std::vector<PlatformWindow*> windows;
  // Created on first use, one for each cursor shape index, and freed at shutdown.
  SDL_Cursor* systemCursors[PLATFORM_CURSOR_COUNT] = {};
  // Pairs of an id handed to the engine and its SDL cursor. nextCursor starts at 1, so
  // CreateCursor can use 0 for failure.
  std::vector<std::pair<uintptr_t, SDL_Cursor*>> madeCursors;
  uintptr_t nextCursor = 1;
};

// Valid only between SDL_VideoCreate and SDL_VideoShutdown. W gives null after DestroyWindow has
// run.
SdlVideo& V(PlatformVideoDevice* dev) { return *static_cast<SdlVideo*>(dev->driverdata); }

SdlWindow* W(PlatformWindow* w) { return static_cast<SdlWindow*>(w->driverdata); }

// A linear search through this device's windows. A window made elsewhere, such as a box's window,
// gives null, and the input calls below then receive null.
PlatformWindow* FromSdl(PlatformVideoDevice* dev, Uint32 windowId) {
  for (PlatformWindow* w : V(dev).windows)
    if (W(w)->window && SDL_GetWindowID(W(w)->window) == windowId) return w;
  return nullptr;
}

// --- Instance socket -------------------------------------------------------------------------

bool SocketAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // memcpy copies size()+1 bytes, the terminator included, so a path as long as sun_path or longer
  // is refused instead of being cut short.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True only when something accepted the connection. The write's result is ignored: the listener in
// SocketPoll accepts and closes without reading, so the connection alone is the request.
bool SocketKnock(const std::string& path) {
  sockaddr_un addr;
  if (!SocketAddress(path, &addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    const char msg[] = "raise\n";
    ssize_t n = write(fd, msg, sizeof msg - 1);
    (void)n;
  }
  close(fd);
  return ok;
}

// Makes the non-blocking listening socket of one main window, at a path derived from the class
// name.
void SocketListen(SdlWindow* sw, const std::string& className) {
  std::string path = PlatformRuntimePath(className.c_str(), ".sock");
  sockaddr_un addr;
  if (!SocketAddress(path, &addr)) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // When the socket file already exists, bind fails with EADDRINUSE. If a knock is answered, a
  // live engine owns the file, so this window gives up and leaves it alone. Otherwise the file is
  // stale, so it is unlinked and bind is tried once more.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // A socket file left by an engine that ended without cleaning up: nobody answers it.
    if (errno != EADDRINUSE || SocketKnock(path) || unlink(path.c_str()) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return;
    }
  }
  // Removes the file this call bound, so no dead socket stays behind.
  if (listen(fd, 4) != 0) {
    close(fd);
    unlink(path.c_str());
    return;
  }
  // Only a socket that is fully listening is kept. After any failure the window has no socket, and
  // a second start cannot raise it.
  sw->listenFd = fd;
  sw->socketPath = path;
}

void SocketClose(SdlWindow* sw) {
  // A second call is harmless: listenFd is -1 once the socket is closed.
  if (sw->listenFd < 0) return;
  close(sw->listenFd);
  unlink(sw->socketPath.c_str());
  sw->listenFd = -1;
}

// Each knock on the socket raises the window.
void SocketPoll(PlatformWindow* w) {
  SdlWindow* sw = W(w);
  if (sw->listenFd < 0) return;
  for (;;) {
    // The socket is non-blocking, so accept4 returns -1 once the queue is empty, which ends the
    // loop. Each pending connection raises the window once.
    int c = accept4(sw->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) return;
    close(c);
    PlatformWindowRaise(w);
  }
}

// --- Keys ------------------------------------------------------------------------------------

// Virtual-key code of an SDL key; sideVk is the left/right form for Shift, Ctrl and Alt.
uint8_t KeyToVk(const SDL_Keysym& k, uint8_t* sideVk) {
  *sideVk = 0;
  SDL_Keycode sym = k.sym;
  // Letters and digits come from the layout's keycode first, so the key that types 'a' gives 'A'
  // wherever it sits. The scancode checks below cover keys whose keycode is no ASCII letter or
  // digit, such as those on non-Latin layouts, by their physical position.
  if (sym >= 'a' && sym <= 'z') return static_cast<uint8_t>(sym - 'a' + 'A');
  if (sym >= '0' && sym <= '9') return static_cast<uint8_t>(sym);
  SDL_Scancode s = k.scancode;
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return static_cast<uint8_t>('A' + (s - SDL_SCANCODE_A));
  // SDL numbers its scancodes from 1 to 9 with 0 after 9, so 0 is handled in the switch below. The
  // keypad follows the same order: KP_1 to KP_9, then KP_0.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return static_cast<uint8_t>('1' + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return static_cast<uint8_t>(VK_F1 + (s - SDL_SCANCODE_F1));
  // F13 to F24 continue after F12: VK_F1 + 12 is F13.
  if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return static_cast<uint8_t>(VK_F1 + 12 + (s - SDL_SCANCODE_F13));
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return static_cast<uint8_t>(VK_NUMPAD0 + 1 + (s - SDL_SCANCODE_KP_1));
  switch (s) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    // Keypad Enter shares VK_RETURN with the main Enter key.
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    // Modifiers return the generic code and report their side through sideVk, so the engine can
    // track both forms.
    case SDL_SCANCODE_LSHIFT: *sideVk = VK_LSHIFT; return VK_SHIFT;
    case SDL_SCANCODE_RSHIFT: *sideVk = VK_RSHIFT; return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: *sideVk = VK_LCONTROL; return VK_CONTROL;
    case SDL_SCANCODE_RCTRL: *sideVk = VK_RCONTROL; return VK_CONTROL;
    case SDL_SCANCODE_LALT: *sideVk = VK_LMENU; return VK_MENU;
    case SDL_SCANCODE_RALT: *sideVk = VK_RMENU; return VK_MENU;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: case SDL_SCANCODE_INTERNATIONAL3: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_NONUSBACKSLASH: case SDL_SCANCODE_INTERNATIONAL1: return VK_OEM_102;
    case SDL_SCANCODE_INTERNATIONAL2: case SDL_SCANCODE_LANG3: case SDL_SCANCODE_LANG4: return VK_KANA;
    case SDL_SCANCODE_INTERNATIONAL4: return VK_CONVERT;
    case SDL_SCANCODE_INTERNATIONAL5: return VK_NONCONVERT;
    case SDL_SCANCODE_LANG5: return VK_KANJI;
    // An unmapped key returns 0, and PumpEvents still passes it on with vk 0.
    default: return 0;
  }
}

uint8_t ButtonToVk(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    case SDL_BUTTON_X1: return VK_XBUTTON1;
    case SDL_BUTTON_X2: return VK_XBUTTON2;
    // Other buttons give 0, and PumpEvents drops them.
    default: return 0;
  }
}

// --- Entries ---------------------------------------------------------------------------------

void SDL_VideoShutdown(PlatformVideoDevice* dev) {
  SdlVideo* v = static_cast<SdlVideo*>(dev->driverdata);
  // A device already shut down, or never created, has no driverdata, so a second call does
  // nothing.
  if (!v) return;
  // Cursors are freed only while the video subsystem that made them is still up.
  if (v->videoOk) {
    for (SDL_Cursor*& c : v->systemCursors) {
      if (c) SDL_FreeCursor(c);
      c = nullptr;
    }
    for (auto& [id, c] : v->madeCursors) SDL_FreeCursor(c);
    v->madeCursors.clear();
  }
  // The video subsystem is quit before the shared check, so PlatformSdlQuitIfUnused can end SDL
  // once no other subsystem is left.
  if (v->videoOk) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  delete v;
  dev->driverdata = nullptr;
  PlatformSdlQuitIfUnused();
}

bool RendererEnsure(SdlWindow* sw);

int32_t SDL_CreateWindowEntry(PlatformVideoDevice* dev, PlatformWindow* w) {
  if (!V(dev).videoOk) return -1;
  // The window starts hidden until ShowWindow, so RendererEnsure below runs before any window
  // manager has placed it.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (w->style & PLATFORM_WINDOW_RESIZABLE) flags |= SDL_WINDOW_RESIZABLE;
  if (w->style & (PLATFORM_WINDOW_BORDERLESS | PLATFORM_WINDOW_POPUP)) flags |= SDL_WINDOW_BORDERLESS;
  if (w->style & (PLATFORM_WINDOW_POPUP | PLATFORM_WINDOW_SKIP_TASKBAR))
    flags |= SDL_WINDOW_SKIP_TASKBAR;
  if (w->style & PLATFORM_WINDOW_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  // PLATFORM_POS_DEFAULT lets SDL choose the position; the position actually used is read back
  // below.
  int x = w->x == PLATFORM_POS_DEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : w->x.load();
  int y = w->y == PLATFORM_POS_DEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : w->y.load();
  // Engine titles are CP932 and are converted to UTF-8 for SDL here. SetWindowTitle, by contrast,
  // receives UTF-8 already.
  SDL_Window* sdl = SDL_CreateWindow(PlatformCp932ToUtf8(w->title).c_str(), x, y, w->width,
                                     w->height, flags);
  if (!sdl) return -1;
  auto* sw = new SdlWindow();
  sw->window = sdl;
  w->driverdata = sw;
  // The result is ignored: Present calls RendererEnsure again and draws nothing until it succeeds.
  RendererEnsure(sw);
  int px = 0, py = 0;
  SDL_GetWindowPosition(sdl, &px, &py);
  w->x = px;
  w->y = py;
  // Only non-popup windows with a class name listen. A later engine with the same class name finds
  // this one through its knock.
  if (!w->className.empty() && !(w->style & PLATFORM_WINDOW_POPUP)) SocketListen(sw, w->className);
  V(dev).windows.push_back(w);
  return 0;
}

// Teardown order matters: the socket closes first, then the texture is freed before its renderer,
// and the renderer before the window it draws into.
void SDL_DestroyWindowEntry(PlatformVideoDevice* dev, PlatformWindow* w) {
  SdlWindow* sw = W(w);
  if (!sw) return;
  SocketClose(sw);
  if (sw->texture) SDL_DestroyTexture(sw->texture);
  if (sw->renderer) SDL_DestroyRenderer(sw->renderer);
  if (sw->window) SDL_DestroyWindow(sw->window);
  delete sw;
  w->driverdata = nullptr;
  // Removing the window keeps FromSdl and the loop in PumpEvents from reaching freed state.
  std::erase(V(dev).windows, w);
}

// A window made resizable for its maximising becomes fixed again once it is neither maximised
// nor minimised and has its size back (fixing it earlier would fix the maximised size).
void FixedSizeBack(SdlWindow* sw) {
  // Example: a fixed 640x480 window is maximised to 1920x1080. A restore event that arrives while
  // the size is still 1920x1080 changes nothing, and the later SIZE_CHANGED event at 640x480 makes
  // the window fixed again.
  if (!sw->resizableWhileMaximised) return;
  if (SDL_GetWindowFlags(sw->window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(sw->window, &width, &height);
  if (width != sw->fixedW || height != sw->fixedH) return;
  sw->resizableWhileMaximised = false;
  SDL_SetWindowResizable(sw->window, SDL_FALSE);
}

void SDL_ShowWindowEntry(PlatformVideoDevice*, PlatformWindow* w, int32_t command) {
  SdlWindow* sw = W(w);
  SDL_Window* s = sw->window;
  switch (command) {
    case SW_HIDE: SDL_HideWindow(s); break;
    // The window is shown first, so a hidden window appears minimised instead of staying hidden.
    case SW_SHOWMINIMIZED: case SW_MINIMIZE: SDL_ShowWindow(s); SDL_MinimizeWindow(s); break;
    case SW_MAXIMIZE:
      SDL_ShowWindow(s);
      // The fixed size is saved before maximising, so FixedSizeBack knows which size to wait for.
      if (!(SDL_GetWindowFlags(s) & SDL_WINDOW_RESIZABLE)) {
        SDL_GetWindowSize(s, &sw->fixedW, &sw->fixedH);
        SDL_SetWindowResizable(s, SDL_TRUE);
        sw->resizableWhileMaximised = true;
      }
      SDL_MaximizeWindow(s);
      break;
    case SW_RESTORE: SDL_ShowWindow(s); SDL_RestoreWindow(s); break;
    // Any other command, such as a plain show, only shows the window.
    default: SDL_ShowWindow(s); break;
  }
}

void SDL_SetWindowTitleEntry(PlatformVideoDevice*, PlatformWindow* w, const char* utf8) {
  SDL_SetWindowTitle(W(w)->window, utf8);
}

void SDL_MoveWindowEntry(PlatformVideoDevice*, PlatformWindow* w, int32_t x, int32_t y,
                         int32_t width, int32_t height) {
  SdlWindow* sw = W(w);
  // A window waiting to be fixed again takes the size asked for here.
  if (sw->resizableWhileMaximised && !(SDL_GetWindowFlags(sw->window) & SDL_WINDOW_MAXIMIZED)) {
    sw->fixedW = width;
    sw->fixedH = height;
  }
  SDL_SetWindowPosition(sw->window, x, y);
  SDL_SetWindowSize(sw->window, width, height);
  FixedSizeBack(sw);
}

void SDL_RaiseWindowEntry(PlatformVideoDevice*, PlatformWindow* w) { SDL_RaiseWindow(W(w)->window); }

void SDL_SetSizeLimitsEntry(PlatformVideoDevice*, PlatformWindow* w, const PlatformMinMaxInfo& l) {
  // The minimum is at least 1 in each direction. The maximum is set only when both values are
  // positive; otherwise any earlier maximum stays in force.
  SDL_SetWindowMinimumSize(W(w)->window, l.minWidth > 0 ? l.minWidth : 1, l.minHeight > 0 ? l.minHeight : 1);
  if (l.maxWidth > 0 && l.maxHeight > 0) SDL_SetWindowMaximumSize(W(w)->window, l.maxWidth, l.maxHeight);
}

// A caption drag follows the cursor while the left button stays down (see PumpEvents).
void SDL_BeginCaptionDragEntry(PlatformVideoDevice*, PlatformWindow* w) {
  SdlWindow* sw = W(w);
  int mx = 0, my = 0, wx = 0, wy = 0;
  // A drag starts only if the left button is down at the moment of the call; otherwise nothing
  // happens.
  if (!(SDL_GetGlobalMouseState(&mx, &my) & SDL_BUTTON_LMASK)) return;
  SDL_GetWindowPosition(sw->window, &wx, &wy);
  sw->dragging = true;
  sw->dragMouseX = mx;
  sw->dragMouseY = my;
  sw->dragWinX = wx;
  sw->dragWinY = wy;
}

// True only when a running engine with that class name accepted the knock.
bool SDL_RaiseRemoteEntry(PlatformVideoDevice*, const char* className) {
  return SocketKnock(PlatformRuntimePath(className, ".sock"));
}

void SDL_PumpEventsEntry(PlatformVideoDevice* dev) {
  if (!V(dev).videoOk) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_WINDOWEVENT: {
        // Window events for windows not in the list, such as a box's own window, are dropped.
        PlatformWindow* w = FromSdl(dev, e.window.windowID);
        if (!w) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_EXPOSED: PlatformInputExposed(w); break;
          case SDL_WINDOWEVENT_MOVED: PlatformInputMoved(w, e.window.data1, e.window.data2); break;
          // SIZE_CHANGED comes for resizes by the user and by the program alike, so the fixed size
          // check runs on both.
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            FixedSizeBack(W(w));
            PlatformInputResized(w, e.window.data1, e.window.data2);
            break;
          case SDL_WINDOWEVENT_MINIMIZED: PlatformInputState(w, SIZE_MINIMIZED); break;
          case SDL_WINDOWEVENT_MAXIMIZED: PlatformInputState(w, SIZE_MAXIMIZED); break;
          case SDL_WINDOWEVENT_RESTORED:
            FixedSizeBack(W(w));
            PlatformInputState(w, SIZE_RESTORED);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: PlatformInputFocus(w, true); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: PlatformInputFocus(w, false); break;
          case SDL_WINDOWEVENT_CLOSE: PlatformInputCloseRequest(w); break;
          default: break;
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        uint8_t side = 0;
        uint8_t vk = KeyToVk(e.key.keysym, &side);
        // Key events are passed on even when the window is unknown and FromSdl gives null.
        PlatformInputKey(FromSdl(dev, e.key.windowID), vk, side, e.type == SDL_KEYDOWN,
                         e.key.repeat != 0);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        uint8_t vk = ButtonToVk(e.button.button);
        if (vk)
          PlatformInputMouseButton(FromSdl(dev, e.button.windowID), vk,
                                   e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y);
        break;
      }
      case SDL_MOUSEMOTION:
        PlatformInputMouseMove(FromSdl(dev, e.motion.windowID), e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEWHEEL: {
        // A flipped wheel is negated, so a positive value always means the same direction. Each
        // notch is 120: y 1 gives 120, and y 1 flipped gives -120.
        int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches) PlatformInputWheel(FromSdl(dev, e.wheel.windowID), notches * 120);
        break;
      }
      case SDL_DROPFILE: {
        struct stat st;
        // stat follows symbolic links, so a link to a folder counts as a folder. SDL_free releases
        // SDL's copy of the path only after the engine's call has returned.
        bool folder = e.drop.file && stat(e.drop.file, &st) == 0 && S_ISDIR(st.st_mode);
        if (e.drop.file) PlatformInputDropFile(FromSdl(dev, e.drop.windowID), e.drop.file, folder);
        SDL_free(e.drop.file);
        break;
      }
      case SDL_DROPCOMPLETE:
        PlatformInputDropDone(FromSdl(dev, e.drop.windowID));
        break;
      case SDL_TEXTINPUT:
        PlatformInputText(FromSdl(dev, e.text.windowID), e.text.text);
        break;
      default:
        break;
    }
  }
  // After the events, a dragged window follows the cursor: its position is dragWin plus the
  // cursor's move since the drag began. Example: a window at 100,100 with the cursor at 150,110;
  // the cursor moves to 170,130, so the window goes to 120,120. Once the left button is released,
  // the drag ends on the next pump.
  for (size_t i = 0; i < V(dev).windows.size(); ++i) {
    PlatformWindow* w = V(dev).windows[i];
    SdlWindow* sw = W(w);
    if (sw->dragging) {
      int mx = 0, my = 0;
      if (SDL_GetGlobalMouseState(&mx, &my) & SDL_BUTTON_LMASK)
        SDL_SetWindowPosition(sw->window, sw->dragWinX + mx - sw->dragMouseX,
                              sw->dragWinY + my - sw->dragMouseY);
      else
        sw->dragging = false;
    }
    // Knocks are handled once every pump, for each window.
    SocketPoll(w);
  }
}

// The window's renderer. SDL may make the system window anew for a renderer of another kind; a
// window gets its renderer when it is made, still hidden, so that this never happens to a window
// a window manager already placed (it would place the new one by the old one's client corner,
// off by its frame).
bool RendererEnsure(SdlWindow* sw) {
  // The renderer is made once. SDL's first choice of accelerated renderer is tried before the
  // software one.
  if (sw->renderer) return true;
  sw->renderer = SDL_CreateRenderer(sw->window, -1, 0);
  if (!sw->renderer) sw->renderer = SDL_CreateRenderer(sw->window, -1, SDL_RENDERER_SOFTWARE);
  if (!sw->renderer) return false;
  // The shape is applied again, because a new system window would lose the old one's X shape.
  if (sw->shaped)
    SdlX11ShapeSet(sw->window, sw->shape.data(), static_cast<int32_t>(sw->shape.size()));
  return true;
}

void SDL_PresentEntry(PlatformVideoDevice*, PlatformWindow* w, const uint8_t* pixels, int32_t width,
                      int32_t height, int32_t stride, const PlatformRect& dst) {
  SdlWindow* sw = W(w);
  if (!RendererEnsure(sw)) return;
  // The texture is made anew on the first frame and whenever the frame size changes.
  if (!sw->texture || sw->textureW != width || sw->textureH != height) {
    if (sw->texture) SDL_DestroyTexture(sw->texture);
    // XRGB8888 in memory on a little-endian machine: blue, green, red, unused.
    sw->texture = SDL_CreateTexture(sw->renderer, SDL_PIXELFORMAT_RGB888,
                                    SDL_TEXTUREACCESS_STREAMING, width, height);
    // Zero on failure, so the next Present tries again instead of using a missing texture.
    sw->textureW = sw->texture ? width : 0;
    sw->textureH = sw->texture ? height : 0;
    if (!sw->texture) return;
  }
  // The whole frame is uploaded using the caller's stride. The frame is scaled into dst; the part
  // of the window outside dst stays black from the clear.
  SDL_UpdateTexture(sw->texture, nullptr, pixels, stride);
  // right and bottom are exclusive: a dst from 0 to 640 is 640 wide.
  SDL_Rect r{dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top};
  SDL_SetRenderDrawColor(sw->renderer, 0, 0, 0, 255);
  SDL_RenderClear(sw->renderer);
  SDL_RenderCopy(sw->renderer, sw->texture, nullptr, &r);
  SDL_RenderPresent(sw->renderer);
}

void SDL_GetCursorPosEntry(PlatformVideoDevice* dev, int32_t* x, int32_t* y) {
  // With a real display the cursor is asked globally. Without one, the position the engine tracked
  // itself is used.
  if (V(dev).display) {
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    *x = gx;
    *y = gy;
    return;
  }
  PlatformCursorTrackedGet(x, y);
}

void SDL_SetCursorVisibleEntry(PlatformVideoDevice* dev, bool visible) {
  if (V(dev).videoOk) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

PlatformDesktop SDL_GetDesktopEntry(PlatformVideoDevice* dev) {
  SDL_DisplayMode mode;
  // Only display 0 is asked. Without video, or on failure, every field is 0.
  if (!V(dev).videoOk || SDL_GetDesktopDisplayMode(0, &mode) != 0) return PlatformDesktop{0, 0, 0, 0};
  return PlatformDesktop{mode.w, mode.h, static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format)),
                         mode.refresh_rate};
}

// A button text without its keyboard mnemonic: "終了(&X)" becomes "終了", "&Retry" "Retry",
// "&&" stays one '&'. The boxes shown here have no mnemonic keys.
std::string WithoutMnemonic(const std::string& label) {
  // Example "&Retry": the '&' is neither doubled nor preceded by '(', so it is dropped and "Retry"
  // remains. A lone '&' at the end is dropped too.
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '&') {
      out.push_back(label[i]);
      continue;
    }
    if (i + 1 < label.size() && label[i + 1] == '&') {
      out.push_back('&');
      ++i;
      continue;
    }
    // "(&X)": the whole bracket goes.
    if (!out.empty() && out.back() == '(' && i + 2 < label.size() && label[i + 2] == ')') {
      out.pop_back();
      i += 2;
    }
  }
  return out;
}

// SDL's box on X11 draws with a core font set of ISO 8859-1 fonts in the C locale: any text
// beyond ASCII (Japanese above all) comes out as garbage there. Such a box is the engine's own.
bool SystemBoxCanShow(const char* title, const char* text, const std::vector<std::string>& labels) {
  // A null string counts as ASCII.
  auto ascii = [](const char* s) {
    for (; s && *s; ++s)
      if (static_cast<unsigned char>(*s) >= 0x80) return false;
    return true;
  };
  for (const std::string& l : labels)
    if (!ascii(l.c_str())) return false;
  return ascii(title) && ascii(text);
}

int32_t SDL_MessageBoxEntry(PlatformVideoDevice* dev, PlatformWindow* owner, const char* title,
                            const char* text, const char* const* buttons, int32_t count,
                            int32_t defaultIndex, uint32_t iconType) {
  std::vector<std::string> labels;
  for (int32_t i = 0; i < count; ++i)
    labels.push_back(WithoutMnemonic(buttons[i] ? buttons[i] : ""));
  if (V(dev).display) {
    SDL_Window* ownerWindow = owner && W(owner) ? W(owner)->window : nullptr;
    if (!V(dev).systemBoxMissing && SystemBoxCanShow(title, text, labels)) {
      // buttonid is the button's index, so the chosen id is already the index the engine expects.
      // A defaultIndex outside the range marks no button as the default.
      std::vector<SDL_MessageBoxButtonData> data(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) {
        data[static_cast<size_t>(i)].flags =
            i == defaultIndex ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
        data[static_cast<size_t>(i)].buttonid = i;
        data[static_cast<size_t>(i)].text = labels[static_cast<size_t>(i)].c_str();
      }
      SDL_MessageBoxData box{};
      // Any icon type other than error or warning shows as information.
      box.flags = (iconType == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                   : iconType == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                : SDL_MESSAGEBOX_INFORMATION) |
                  SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
      box.title = title;
      box.message = text;
      box.numbuttons = count;
      box.buttons = data.data();
      const int32_t chosen = SdlSystemBoxShow(box);
      // A real answer, -1 for a closed box included, is returned as is. Unavailable is remembered,
      // so later boxes go straight to the engine's own box.
      if (chosen != kSystemBoxUnavailable) return chosen;
      V(dev).systemBoxMissing = true;
    }
    const int32_t chosen = SdlOwnBoxShow(ownerWindow, title, text, labels, defaultIndex);
    if (chosen != kOwnBoxUnavailable) return chosen;
  }
  // Reached without a display, or when neither box could be shown. The text goes to standard error
  // and defaultIndex is returned as if it had been chosen.
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
  return defaultIndex;
}

void SDL_SetScreenSaverInhibitedEntry(PlatformVideoDevice* dev, bool inhibited) {
  if (!V(dev).videoOk) return;
  if (inhibited)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

// --- Window features, displays, full screen, cursors ------------------------------------------

void SDL_SetWindowStyleEntry(PlatformVideoDevice*, PlatformWindow* w, uint32_t style) {
  SdlWindow* sw = W(w);
  SDL_Window* s = sw->window;
  SDL_SetWindowBordered(s, (style & PLATFORM_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowAlwaysOnTop(s, (style & PLATFORM_WINDOW_TOPMOST) ? SDL_TRUE : SDL_FALSE);
  // A fixed size asked for while maximised comes once the window is restored (at the size the
  // engine then gives it).
  const bool resizable = (style & PLATFORM_WINDOW_RESIZABLE) != 0;
  // A fixed size asked for while maximised keeps the window resizable for now. fixedW and fixedH
  // are zeroed unless a fixed size is already awaited, so the size from the next MoveWindow after
  // the restore becomes the fixed size.
  if (!resizable && (SDL_GetWindowFlags(s) & SDL_WINDOW_MAXIMIZED)) {
    if (!sw->resizableWhileMaximised) sw->fixedW = sw->fixedH = 0;
    sw->resizableWhileMaximised = true;
    return;
  }
  // Any other request cancels a pending fixed size and applies resizability at once.
  sw->resizableWhileMaximised = false;
  SDL_SetWindowResizable(s, resizable ? SDL_TRUE : SDL_FALSE);
}

PlatformFrame SDL_GetWindowFrameEntry(PlatformVideoDevice*, PlatformWindow* w) {
  int top = 0, left = 0, bottom = 0, right = 0;
  // SDL reports the borders as top, left, bottom, right; they are reordered into left, top, right,
  // bottom. If SDL cannot tell, every border is 0.
  if (SDL_GetWindowBordersSize(W(w)->window, &top, &left, &bottom, &right) != 0)
    return PlatformFrame{0, 0, 0, 0};
  return PlatformFrame{left, top, right, bottom};
}

bool SDL_SetWindowOpacityEntry(PlatformVideoDevice*, PlatformWindow* w, uint8_t alpha) {
  // Alpha 0 to 255 maps to 0.0 to 1.0; for example, 128 gives about 0.502.
  return SDL_SetWindowOpacity(W(w)->window, static_cast<float>(alpha) / 255.0f) == 0;
}

// SDL cannot count flashes: a count flashes until the window is focused, 0 flashes briefly.
bool SDL_FlashWindowEntry(PlatformVideoDevice*, PlatformWindow* w, uint32_t count) {
  return SDL_FlashWindow(W(w)->window, count > 0 ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_BRIEFLY) ==
         0;
}

// SDL has no call that lowers a window: on X11 it is lowered there, elsewhere the request is
// only kept in the window's state.
void SDL_SetWindowZOrderEntry(PlatformVideoDevice*, PlatformWindow* w, int32_t order) {
  SDL_Window* s = W(w)->window;
  switch (order) {
    case PLATFORM_ZORDER_TOP: SDL_RaiseWindow(s); break;
    case PLATFORM_ZORDER_TOPMOST: SDL_SetWindowAlwaysOnTop(s, SDL_TRUE); break;
    case PLATFORM_ZORDER_NOTOPMOST: SDL_SetWindowAlwaysOnTop(s, SDL_FALSE); break;
    // SdlX11Lower does nothing when the window is not on X11.
    case PLATFORM_ZORDER_BOTTOM: SdlX11Lower(s); break;
    default: break;
  }
}

int32_t SDL_SetWindowShapeEntry(PlatformVideoDevice*, PlatformWindow* w,
                                const PlatformRect* rects, int32_t count) {
  SdlWindow* sw = W(w);
  // A shape counts as set for count 0 or more with non-null rects; count -1 or null rects clears
  // it. A copy is kept, so RendererEnsure can apply it again to a new system window.
  sw->shaped = count >= 0 && rects;
  sw->shape.assign(rects, rects + (count > 0 && rects ? count : 0));
  const int32_t r = SdlX11ShapeSet(sw->window, rects, count);
  // -1 when the window is not on X11 or the server has no shape extension; the shape is still kept
  // either way.
  return r;
}

int32_t SDL_GetWindowDisplayEntry(PlatformVideoDevice*, PlatformWindow* w) {
  const int d = SDL_GetWindowDisplayIndex(W(w)->window);
  // A failed query (-1) counts as display 0.
  return d < 0 ? 0 : d;
}

bool SDL_GetDisplayBoundsEntry(PlatformVideoDevice* dev, int32_t display, PlatformRect* bounds,
                               PlatformRect* usable) {
  SDL_Rect b, u;
  if (!V(dev).videoOk || SDL_GetDisplayBounds(display, &b) != 0) return false;
  // If the usable area is unknown, the whole display bounds are used for it.
  if (SDL_GetDisplayUsableBounds(display, &u) != 0) u = b;
  *bounds = PlatformRect{b.x, b.y, b.x + b.w, b.y + b.h};
  *usable = PlatformRect{u.x, u.y, u.x + u.w, u.y + u.h};
  return true;
}

int32_t SDL_GetDisplayModesEntry(PlatformVideoDevice* dev, int32_t display,
                                 PlatformDisplayMode* modes, int32_t max) {
  if (!V(dev).videoOk) return 0;
  // The display's full count n is returned, which can be larger than max; only the first max
  // entries are written. A failed mode read returns the number written so far.
  const int n = SDL_GetNumDisplayModes(display);
  if (n <= 0) return 0;
  for (int i = 0; i < n && i < max; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(display, i, &m) != 0) return i;
    modes[i] = PlatformDisplayMode{m.w, m.h, static_cast<int32_t>(SDL_BITSPERPIXEL(m.format)),
                                   m.refresh_rate};
  }
  return n;
}

int32_t SDL_SetFullscreenEntry(PlatformVideoDevice*, PlatformWindow* w, int32_t kind,
                               const PlatformDisplayMode* mode) {
  SdlWindow* sw = W(w);
  SDL_Window* s = sw->window;
  int r = 0;
  if (kind == PLATFORM_FULLSCREEN_OFF) {
    // A window placed over its display is put back by the caller (place, size, frame).
    r = sw->placedFullscreen ? 0 : SDL_SetWindowFullscreen(s, 0);
    sw->placedFullscreen = false;
  } else if (kind == PLATFORM_FULLSCREEN_DESKTOP && SdlX11WithoutWindowManager(s)) {
    // Without a window manager nobody carries out the request: the window covers the display
    // itself, without its frame, in front.
    SDL_Rect b;
    // A failed display query counts as display 0. Without bounds the request fails, and the window
    // is left unchanged.
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(s) < 0 ? 0 : SDL_GetWindowDisplayIndex(s),
                             &b) != 0)
      return -1;
    SDL_SetWindowBordered(s, SDL_FALSE);
    SDL_SetWindowPosition(s, b.x, b.y);
    SDL_SetWindowSize(s, b.w, b.h);
    SDL_RaiseWindow(s);
    sw->placedFullscreen = true;
    // The window is placed directly here, so the engine's copy of its place and size is set at
    // once.
    w->x = b.x;
    w->y = b.y;
    w->width = b.w;
    w->height = b.h;
    return 0;
  } else if (kind == PLATFORM_FULLSCREEN_DESKTOP) {
    r = SDL_SetWindowFullscreen(s, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    // Only a mode the display offers at that size: SDL would otherwise pick a near one.
    const int display = SDL_GetWindowDisplayIndex(s);
    // The fields are format 0 (any), width, height, refresh rate, and no driver data. The refresh
    // rate may differ, but the size must match exactly: asking for 800x600 when the closest mode
    // is 1024x768 gives -1.
    SDL_DisplayMode want{0, mode->width, mode->height, mode->refreshRate, nullptr}, found;
    if (display < 0 || !SDL_GetClosestDisplayMode(display, &want, &found) ||
        found.w != mode->width || found.h != mode->height)
      return -1;
    if (SDL_SetWindowDisplayMode(s, &found) != 0) return -1;
    r = SDL_SetWindowFullscreen(s, SDL_WINDOW_FULLSCREEN);
  }
  if (r != 0) return -1;
  // Where the window is now; the window system's events follow.
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(s, &x, &y);
  SDL_GetWindowSize(s, &width, &height);
  w->x = x;
  w->y = y;
  // A zero size reported right after the change leaves the engine's size as it was.
  if (width > 0 && height > 0) {
    w->width = width;
    w->height = height;
  }
  return 0;
}

void SDL_WarpCursorEntry(PlatformVideoDevice* dev, PlatformWindow* w, int32_t x, int32_t y) {
  if (V(dev).videoOk) SDL_WarpMouseInWindow(W(w)->window, x, y);
}

// SDL has no up-arrow and no help cursor: both show the arrow.
SDL_SystemCursor SystemCursorOf(int32_t shape) {
  switch (shape) {
    case PLATFORM_CURSOR_IBEAM: return SDL_SYSTEM_CURSOR_IBEAM;
    case PLATFORM_CURSOR_WAIT: return SDL_SYSTEM_CURSOR_WAIT;
    case PLATFORM_CURSOR_CROSS: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case PLATFORM_CURSOR_SIZENWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case PLATFORM_CURSOR_SIZENESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case PLATFORM_CURSOR_SIZEWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case PLATFORM_CURSOR_SIZENS: return SDL_SYSTEM_CURSOR_SIZENS;
    case PLATFORM_CURSOR_SIZEALL: return SDL_SYSTEM_CURSOR_SIZEALL;
    case PLATFORM_CURSOR_NO: return SDL_SYSTEM_CURSOR_NO;
    case PLATFORM_CURSOR_HAND: return SDL_SYSTEM_CURSOR_HAND;
    case PLATFORM_CURSOR_APPSTARTING: return SDL_SYSTEM_CURSOR_WAITARROW;
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}

void SDL_SetSystemCursorEntry(PlatformVideoDevice* dev, int32_t shape) {
  // Shapes outside the cursor table are ignored.
  if (!V(dev).videoOk || shape < 0 || shape >= PLATFORM_CURSOR_COUNT) return;
  SDL_Cursor*& c = V(dev).systemCursors[shape];
  // Made on first use and cached. If creation fails, the current cursor stays.
  if (!c) c = SDL_CreateSystemCursor(SystemCursorOf(shape));
  if (c) SDL_SetCursor(c);
}

uintptr_t SDL_CreateCursorEntry(PlatformVideoDevice* dev, const uint8_t* pixels, int32_t width,
                                int32_t height, int32_t hotX, int32_t hotY) {
  if (!V(dev).videoOk) return 0;
  // Blue, green, red, alpha in memory is ARGB8888 as a little-endian 32-bit value.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return 0;
  SDL_Cursor* c = SDL_CreateColorCursor(surface, hotX, hotY);
  SDL_FreeSurface(surface);
  if (!c) return 0;
  // Ids start at 1 and only grow, so an id is never handed out twice and 0 can mean failure.
  const uintptr_t id = V(dev).nextCursor++;
  V(dev).madeCursors.emplace_back(id, c);
  return id;
}

void SDL_SetMadeCursorEntry(PlatformVideoDevice* dev, uintptr_t cursor) {
  // An unknown id changes nothing.
  for (auto& [id, c] : V(dev).madeCursors)
    if (id == cursor) SDL_SetCursor(c);
}

void SDL_DestroyCursorEntry(PlatformVideoDevice* dev, uintptr_t cursor) {
  auto& list = V(dev).madeCursors;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].first != cursor) continue;
    // If the cursor being destroyed is the current one, the default cursor is set before the
    // cursor is freed.
    if (SDL_GetCursor() == list[i].second) SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(list[i].second);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

int32_t SDL_VideoCreate(PlatformVideoDevice* dev) {
  auto* v = new SdlVideo();
  dev->driverdata = v;
  // The engine handles SIGINT and SIGTERM itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL would hold the screen saver off for the whole run; the engine does it only while its
  // main window is in front (PlatformScreenSaverInhibit).
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The hints above are set before the subsystem starts, which is when SDL reads them. Without
  // video, every entry is still installed; most then return early or report failure, and creation
  // itself still returns 0.
  v->videoOk = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (!v->videoOk) std::fprintf(stderr, "vantir: no video: %s\n", SDL_GetError());
  const char* driver = v->videoOk ? SDL_GetCurrentVideoDriver() : nullptr;
  const char* headless = std::getenv("VANTIR_HEADLESS");
  // The dummy and offscreen drivers count as no display. So does VANTIR_HEADLESS set to anything
  // but empty or "0"; for example, VANTIR_HEADLESS=0 keeps the display.
  v->display = driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0 &&
               !(headless && *headless && std::strcmp(headless, "0") != 0);
  dev->boxesShown = v->display;
  // Files dropped on a window arrive as SDL_DROPFILE events, which PumpEvents handles.
  if (v->videoOk) SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  // VANTIR_OWN_BOXES=1 shows the engine's own message boxes even where SDL has its own (the same
  // look on every display, and what the real-window tests take screenshots of).
  const char* own = std::getenv("VANTIR_OWN_BOXES");
  // The same rule as VANTIR_HEADLESS: set, and not "0".
  v->systemBoxMissing = own && *own && std::strcmp(own, "0") != 0;
  dev->Shutdown = SDL_VideoShutdown;
  dev->CreateWindow = SDL_CreateWindowEntry;
  dev->DestroyWindow = SDL_DestroyWindowEntry;
  dev->ShowWindow = SDL_ShowWindowEntry;
  dev->SetWindowTitle = SDL_SetWindowTitleEntry;
  dev->MoveWindow = SDL_MoveWindowEntry;
  dev->RaiseWindow = SDL_RaiseWindowEntry;
  dev->SetSizeLimits = SDL_SetSizeLimitsEntry;
  dev->BeginCaptionDrag = SDL_BeginCaptionDragEntry;
  dev->RaiseRemote = SDL_RaiseRemoteEntry;
  dev->PumpEvents = SDL_PumpEventsEntry;
  dev->Present = SDL_PresentEntry;
  dev->GetCursorPos = SDL_GetCursorPosEntry;
  dev->SetCursorVisible = SDL_SetCursorVisibleEntry;
  dev->GetDesktop = SDL_GetDesktopEntry;
  dev->SetScreenSaverInhibited = SDL_SetScreenSaverInhibitedEntry;
  dev->MessageBox = SDL_MessageBoxEntry;
  dev->SetWindowStyle = SDL_SetWindowStyleEntry;
  dev->GetWindowFrame = SDL_GetWindowFrameEntry;
  dev->SetWindowOpacity = SDL_SetWindowOpacityEntry;
  dev->FlashWindow = SDL_FlashWindowEntry;
  dev->SetWindowZOrder = SDL_SetWindowZOrderEntry;
  dev->SetWindowShape = SDL_SetWindowShapeEntry;
  dev->GetWindowDisplay = SDL_GetWindowDisplayEntry;
  dev->GetDisplayBounds = SDL_GetDisplayBoundsEntry;
  dev->GetDisplayModes = SDL_GetDisplayModesEntry;
  dev->SetFullscreen = SDL_SetFullscreenEntry;
  dev->WarpCursor = SDL_WarpCursorEntry;
  dev->SetSystemCursor = SDL_SetSystemCursorEntry;
  dev->CreateCursor = SDL_CreateCursorEntry;
  dev->SetMadeCursor = SDL_SetMadeCursorEntry;
  dev->DestroyCursor = SDL_DestroyCursorEntry;
  return 0;
}

}  // namespace

// The backend's name, its description, and the function that fills the device.
const PlatformVideoBootstrap SDL_VideoBootstrap = {"sdl", "SDL2 windows, events and boxes",
                                                   SDL_VideoCreate};
