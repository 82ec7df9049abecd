// A person at an X server: an Xvfb of the test's own (optionally without core fonts, optionally
// with a window manager), and a client of it that finds windows by title, looks at them, clicks
// and types through the XTest extension (real input events, as a mouse and a keyboard make them)
// and asks a window to close as a window manager does (WM_DELETE_WINDOW).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct XServer {
  pid_t server = -1, manager = -1;
  std::string display;  // ":N"
  bool Start(bool coreFonts, bool windowManager) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    server = fork();
    if (server == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                                       "-nolisten", "tcp"};
      if (!coreFonts) {
        argv.push_back("-fp");
        argv.push_back("built-ins");
      }
      argv.push_back(nullptr);
      execvp("Xvfb", const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) return false;
    display = ":" + number;
    if (!windowManager) return true;
    manager = fork();
    if (manager == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      setenv("DISPLAY", display.c_str(), 1);
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }
  ~XServer() {
    for (pid_t p : {manager, server}) {
      if (p <= 0) continue;
      kill(p, SIGTERM);
      int s = 0;
      waitpid(p, &s, 0);
    }
  }
};

struct XRect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct XPerson {
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPatience = std::chrono::seconds(30);
  Display* d = nullptr;
  // Windows come and go while the person looks: a request about one that has gone fails
  // quietly (the answer is then empty) instead of ending the test program.
  explicit XPerson(const std::string& display) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    d = XOpenDisplay(display.c_str());
  }
  ~XPerson() {
    if (d) XCloseDisplay(d);
  }
  XPerson(const XPerson&) = delete;
  XPerson& operator=(const XPerson&) = delete;

  static bool Tools() { return std::system("command -v Xvfb > /dev/null 2>&1") == 0; }

  // Whether a window manager has announced itself on the root window.
  bool ManagerRunning() {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &n, &after, &data) == Success &&
                       n == 1;
    if (data) XFree(data);
    return found;
  }

  std::string Title(Window w) {
    std::string title;
    XTextProperty p;
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
            Success &&
        data && n > 0)
      title.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    if (title.empty() && XGetWMName(d, w, &p) && p.value) {
      title.assign(reinterpret_cast<char*>(p.value), p.nitems);
      XFree(p.value);
    }
    return title;
  }

  // The viewable windows titled `title` (any depth below the root), oldest first; with
  // `unmapped`, also those not shown (yet).
  std::vector<Window> Windows(const std::string& title, bool unmapped = false) {
    std::vector<Window> out;
    std::function<void(Window)> walk = [&](Window w) {
      Window root, parent, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
      for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && (unmapped || a.map_state == IsViewable) &&
            Title(children[i]) == title)
          out.push_back(children[i]);
        walk(children[i]);
      }
      if (children) XFree(children);
    };
    walk(DefaultRootWindow(d));
    return out;
  }

  // Waits for a viewable window titled `title` that is none of `known`. 0 when none came.
  Window WaitWindow(const std::string& title, const std::vector<Window>& known = {}) {
    const auto end = Clock::now() + kPatience;
    while (Clock::now() < end) {
      for (Window w : Windows(title)) {
        bool old = false;
        for (Window k : known) old = old || k == w;
        if (old) continue;
        // Told of its unmapping and end from now on (see WaitGone).
        XSelectInput(d, w, StructureNotifyMask);
        XSync(d, False);
        XWindowAttributes a;
        if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  // The same, for a window that stays: SDL may make a window's system window anew once (a
  // renderer of another kind), so a window counts when it is still there a moment later.
  Window WaitLastingWindow(const std::string& title, const std::vector<Window>& known = {}) {
    const auto end = Clock::now() + kPatience;
    while (Clock::now() < end) {
      const Window w = WaitWindow(title, known);
      if (w == 0) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (Window now : Windows(title))
        if (now == w) return w;
    }
    return 0;
  }

  // Waits until the window is no longer viewable (a box process may take a moment to take its
  // window down after it answered). False when it stays. The server hands the number of a window
  // that has ended to the next client's window (the next box process's box often gets the same
  // one): a window found by WaitWindow has gone once its unmapping or end was told, whatever
  // window has its number now.
  bool WaitGone(Window w) {
    const auto end = Clock::now() + kPatience;
    while (Clock::now() < end) {
      XEvent e;
      while (XCheckWindowEvent(d, w, StructureNotifyMask, &e))
        if (e.type == UnmapNotify || e.type == DestroyNotify) return true;
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  XRect RectOf(Window w) {
    XWindowAttributes a;
    XRect r;
    if (!XGetWindowAttributes(d, w, &a)) return r;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child);
    r.w = a.width;
    r.h = a.height;
    return r;
  }

  // Waits until `settled` holds, asking again every 20 ms. False when it never did.
  bool WaitFor(const std::function<bool()>& settled) {
    const auto end = Clock::now() + kPatience;
    while (Clock::now() < end) {
      if (settled()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return settled();
  }

  // Whether a window manager has framed the window (its parent is no longer the root), or there
  // is nothing to frame: no window manager, or a window not shown.
  bool Framed(Window w) {
    XWindowAttributes a;
    if (!ManagerRunning() || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    return parent != root;
  }

  // The place of a window once it has come to rest: framed by the window manager (when there is
  // one) and the same for ten looks running (a fifth of a second at least). Window managers and
  // clients move a new window a few times (framing, placement, the client's own request); a
  // window read while that goes on is somewhere in between. An empty rectangle when it never
  // settled.
  XRect SettledRectOf(Window w) {
    XRect last;
    int same = 0;
    const bool settled = WaitFor([&] {
      const XRect now = Framed(w) ? RectOf(w) : XRect{};
      const bool equal = now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h;
      same = equal && now.w > 0 ? same + 1 : 0;
      last = now;
      return same >= 10;
    });
    return settled ? last : XRect{};
  }

  // The colours (0xRRGGBB) of a rectangle of the screen, row by row.
  std::vector<uint32_t> Pixels(const XRect& r) {
    std::vector<uint32_t> out;
    if (r.w <= 0 || r.h <= 0) return out;
    XImage* img = XGetImage(d, DefaultRootWindow(d), r.x, r.y, static_cast<unsigned>(r.w),
                            static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) out.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF);
    XDestroyImage(img);
    return out;
  }

  // The buttons of a box, left to right: rows of the window that hold exactly `count` runs of
  // at least 20 pixels of the button colour pass through the buttons' faces beside their labels;
  // the runs of the middle row of the tallest band of such rows, each given by its centre
  // (screen coordinates). Waits until the box has drawn them.
  // With several colours (the faces of different boxes), the first that shows; *found gets it.
  // The buttons count once the window has come to rest and they are seen at the same places
  // twice running (a box still drawing, or moving, shows them elsewhere or not all).
  std::vector<XRect> Buttons(Window w, std::vector<uint32_t> colours, size_t count,
                             uint32_t* found = nullptr) {
    if (SettledRectOf(w).w == 0) return {};
    std::vector<XRect> seen;
    uint32_t seenColour = 0;
    const auto same = [](const std::vector<XRect>& a, const std::vector<XRect>& b) {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w) return false;
      return true;
    };
    const auto end = Clock::now() + kPatience;
    while (Clock::now() < end) {
      std::vector<XRect> b;
      uint32_t colour = 0;
      for (uint32_t c : colours) {
        b = ButtonsNow(w, c, count);
        colour = c;
        if (!b.empty()) break;
      }
      if (!b.empty() && colour == seenColour && same(b, seen)) {
        if (found) *found = colour;
        return b;
      }
      seen = b;
      seenColour = colour;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }
  std::vector<XRect> ButtonsNow(Window w, uint32_t colour, size_t count) {
    {
      const XRect r = RectOf(w);
      const std::vector<uint32_t> px = Pixels(r);
      const XRect after = RectOf(w);
      if (after.x != r.x || after.y != r.y || after.w != r.w || after.h != r.h) return {};
      auto runsAt = [&](int y) {
        std::vector<XRect> runs;
        for (int x = 0; x < r.w;) {
          int e = x;
          while (e < r.w && px[size_t(y) * size_t(r.w) + size_t(e)] == colour) ++e;
          if (e - x >= 20) runs.push_back(XRect{r.x + (x + e) / 2, r.y + y, e - x, 1});
          x = e > x ? e : x + 1;
        }
        return runs;
      };
      int bestTop = -1, bestHeight = 0;
      for (int y = 0; y < r.h && !px.empty();) {
        int e = y;
        while (e < r.h && runsAt(e).size() == count) ++e;
        if (e - y > bestHeight) {
          bestTop = y;
          bestHeight = e - y;
        }
        y = e > y ? e : y + 1;
      }
      if (bestHeight >= 3) return runsAt(bestTop + bestHeight / 2);
    }
    return {};
  }

  void Click(int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeMotionEvent(d, -1, x + 1, y, 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d, 1, True, 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
    // The pointer leaves: a box that comes next at the same place must not open under it (SDL's
    // box draws the button under the pointer in another colour).
    XTestFakeMotionEvent(d, -1, 0, 0, 0);
    XSync(d, False);
  }

  void Key(KeySym key) {
    const KeyCode code = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, code, True, 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeKeyEvent(d, code, False, 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }

  // Asks a window to close, as a window manager's close button does.
  void Close(Window w) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
  }

  // Whether the window w has the keyboard focus.
  bool Focused(Window w) {
    Window f = 0;
    int revert = 0;
    XGetInputFocus(d, &f, &revert);
    return f == w;
  }
};
