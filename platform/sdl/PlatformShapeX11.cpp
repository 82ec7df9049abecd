// Shaped windows on X11: SDL has no call that shapes an existing window, so the window's
// bounding region is set through the X shape extension on the X11 window SDL made.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <vector>

#include "platform/PlatformVideo.h"
#include "platform/sdl/PlatformSdl_c.h"

namespace {

// Fills the X display and window of an SDL window. It returns false for a null window, a failed
// query, a window that is not on X11, or a null display. SDL_VERSION must fill info.version first,
// because SDL_GetWindowWMInfo reads that version to know which layout of the structure to fill.
bool X11Of(SDL_Window* window, Display** display, ::Window* xwindow) {
  if (!window) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return *display != nullptr;
}

}  // namespace

bool SdlWindowOnX11(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  return X11Of(window, &display, &xwindow);
}

int32_t SdlX11ShapeSet(SDL_Window* window, const PlatformRect* rects, int32_t count) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, &display, &xwindow)) return -1;
  int eventBase = 0, errorBase = 0;
  if (!XShapeQueryExtension(display, &eventBase, &errorBase)) return -1;
  // With count -1 or null rects, a mask of None clears the bounding shape, so the whole window
  // shows again.
  if (count < 0 || !rects) {
    XShapeCombineMask(display, xwindow, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    std::vector<XRectangle> list;
    list.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const PlatformRect& r = rects[i];
      // Empty or inverted rectangles are dropped; for example, left 10 and right 10 give width 0
      // and are skipped. The coordinates are narrowed to short and the sizes to unsigned short.
      if (r.right <= r.left || r.bottom <= r.top) continue;
      list.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                static_cast<unsigned short>(r.right - r.left),
                                static_cast<unsigned short>(r.bottom - r.top)});
    }
    // With count 0, or with every rectangle dropped, the list is empty, and ShapeSet then makes an
    // empty bounding region: nothing of the window shows.
    XShapeCombineRectangles(display, xwindow, ShapeBounding, 0, 0, list.data(),
                            static_cast<int>(list.size()), ShapeSet, Unsorted);
  }
  // Sends the queued request now instead of waiting for a later flush.
  XFlush(display);
  return 0;
}

void SdlX11Lower(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, &display, &xwindow)) return;
  XLowerWindow(display, xwindow);
  XFlush(display);
}

bool SdlX11WithoutWindowManager(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, &display, &xwindow)) return false;
  // With only_if_exists True, None means no client ever interned the atom, so no EWMH window
  // manager has announced itself.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return true;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int r = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                   XA_WINDOW, &type, &format, &count, &after, &data);
  // Only a read that succeeds with exactly one item counts as a running manager. A missing
  // property, a type other than WINDOW, or a failed read all report that no manager runs.
  const bool found = r == Success && data && count == 1;
  if (data) XFree(data);
  return !found;
}
