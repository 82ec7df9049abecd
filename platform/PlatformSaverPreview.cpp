// The screen-saver preview on X11 (see PlatformSaverPreview.h). It uses a display connection of
// its own, so it works the same whichever backend the rest of the platform layer runs.
#include "platform/PlatformSaverPreview.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/PlatformSystem.h"

namespace {

// X errors of the preview's own requests (a window id that names no window) are noted here
// instead of ending the program.
int gXError;
int NoteXError(Display*, XErrorEvent* e) {
  gXError = e->error_code;
  return 0;
}

}  // namespace

int32_t PlatformSaverPreviewRun(uint64_t parent, const uint8_t* pixels, int32_t width,
                                int32_t height, std::string* why) {
  auto refuse = [&](const char* text) {
    if (why) *why = text;
    return -1;
  };
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return refuse("the preview needs an X11 display (DISPLAY is not set)");
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return refuse("the X11 display cannot be opened");
  if (parent == 0 || parent > 0x1FFFFFFFu) {
    XCloseDisplay(dpy);
    return refuse("the preview's window id names no X11 window");
  }
  const Window parentWindow = static_cast<Window>(parent);
  XErrorHandler old = XSetErrorHandler(NoteXError);
  gXError = 0;
  XWindowAttributes attrs{};
  const Status found = XGetWindowAttributes(dpy, parentWindow, &attrs);
  XSync(dpy, False);
  if (!found || gXError != 0) {
    XSetErrorHandler(old);
    XCloseDisplay(dpy);
    return refuse("the preview's window id names no X11 window");
  }
  // Sizes are taken as 16-bit values, as window managers report them to old programs.
  auto side = [](int v) {
    return static_cast<unsigned>(static_cast<int16_t>(v) > 0 ? static_cast<int16_t>(v) : 1);
  };
  const int screen = DefaultScreen(dpy);
  Window child = XCreateSimpleWindow(dpy, parentWindow, 0, 0, side(attrs.width), side(attrs.height),
                                     0, BlackPixel(dpy, screen), BlackPixel(dpy, screen));
  XSelectInput(dpy, child, ExposureMask | StructureNotifyMask);
  XSelectInput(dpy, parentWindow, StructureNotifyMask);
  XMapWindow(dpy, child);
  XSync(dpy, False);
  if (gXError != 0) {
    XSetErrorHandler(old);
    XCloseDisplay(dpy);
    return refuse("the preview window cannot be made inside that window");
  }

  // The picture as an image of the display's own 24-bit true-colour format (blue, green, red,
  // unused in memory); other visuals show the black background only.
  std::vector<uint8_t> copy;
  XImage* image = nullptr;
  Visual* visual = DefaultVisual(dpy, screen);
  if (pixels && width > 0 && height > 0 && DefaultDepth(dpy, screen) == 24 &&
      visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF) {
    copy.assign(pixels, pixels + static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    image =
        XCreateImage(dpy, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(copy.data()),
                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    if (image) image->byte_order = LSBFirst;
  }
  GC gc = XCreateGC(dpy, child, 0, nullptr);
  const uint32_t signals = PlatformQuitSignalCount();
  bool running = true;
  while (running) {
    while (running && XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == Expose && e.xexpose.window == child && e.xexpose.count == 0 && image)
        XPutImage(dpy, child, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
      else if (e.type == ConfigureNotify && e.xconfigure.window == parentWindow)
        XResizeWindow(dpy, child, side(e.xconfigure.width), side(e.xconfigure.height));
      else if (e.type == DestroyNotify &&
               (e.xdestroywindow.window == child || e.xdestroywindow.window == parentWindow))
        running = false;
    }
    XFlush(dpy);
    if (!running || PlatformQuitSignalCount() != signals) break;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, 100);
  }
  if (image) {
    image->data = nullptr;  // the pixels belong to `copy`
    XDestroyImage(image);
  }
  XFreeGC(dpy, gc);
  gXError = 0;
  XDestroyWindow(dpy, child);
  XSync(dpy, False);
  XSetErrorHandler(old);
  XCloseDisplay(dpy);
  return 0;
}
