// The in-process video backend: windows are records only, every operation is written to a log,
// presented frames are kept, message boxes are recorded and answered from a script, and input
// comes from the PlatformTest* calls.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <set>

#include "platform/PlatformLocal.h"
#include "platform/PlatformText.h"
#include "platform/test/PlatformTest.h"

namespace {

struct TestVideo {
  std::vector<std::string> log;
  // Each failed creation uses up one; 0 lets creations succeed.
  int32_t failCreates = 0;
  PlatformTestFrame frame;
  std::vector<PlatformTestBox> boxes;
  std::deque<int32_t> answers;
  void (*boxHook)(const PlatformTestBox&) = nullptr;
  // Screen coordinates, moved by the cursor control, by test mouse input over a window and by
  // warps.
  int32_t cursorX = 0, cursorY = 0;
  std::set<std::string> remote;
  std::vector<std::string> remoteRaises;
  PlatformDesktop desktop{1920, 1080, 32, 60};
  std::vector<PlatformDisplayMode> modes;  // empty: only the desktop's own mode
  // Read only once usableSet is true; otherwise the usable area is worked out from the current
  // desktop on each call.
  PlatformRect usable{0, 0, 1920, 1040};
  bool usableSet = false;
  PlatformFrame windowFrame{0, 0, 0, 0};
  bool refuseFullscreen = false;
  bool shapeUnavailable = false;
  std::vector<PlatformRect> shape;
  // Stays -1 until a shape is set.
  int32_t shapeCount = -1;
  // Made cursors are numbered from 1, so 0 is never a made cursor's id.
  uintptr_t nextCursor = 1;
  std::set<uintptr_t> cursors;
  std::map<uint32_t, PlatformRect> windowed;  // a full-screen window's rectangle before
};

TestVideo* gTest;

// Before TEST_Create and after TEST_Shutdown, calls reach a static record instead of a null
// pointer.
TestVideo& T() {
  static TestVideo empty;
  return gTest ? *gTest : empty;
}

void Log(const std::string& s) { T().log.push_back(s); }
std::string Id(const PlatformWindow* w) { return std::to_string(w->id); }

void TEST_Shutdown(PlatformVideoDevice*) {
  delete gTest;
  gTest = nullptr;
}

int32_t TEST_CreateWindow(PlatformVideoDevice*, PlatformWindow* w) {
  // A failure logs "create-failed CLASS" and returns -1 without touching the window's position.
  if (T().failCreates > 0) {
    T().failCreates--;
    Log("create-failed " + w->className);
    return -1;
  }
  // A default position becomes 100 before logging; the log line holds only id, class and size.
  if (w->x == PLATFORM_POS_DEFAULT) w->x = 100;
  if (w->y == PLATFORM_POS_DEFAULT) w->y = 100;
  Log("create " + Id(w) + " " + w->className + " " + std::to_string(w->width) + "x" +
      std::to_string(w->height));
  return 0;
}

void TEST_DestroyWindow(PlatformVideoDevice*, PlatformWindow* w) { Log("destroy " + Id(w)); }
void TEST_ShowWindow(PlatformVideoDevice*, PlatformWindow* w, int32_t cmd) {
  Log("show " + Id(w) + " " + std::to_string(cmd));
}
void TEST_SetWindowTitle(PlatformVideoDevice*, PlatformWindow* w, const char* utf8) {
  Log("title " + Id(w) + " " + utf8);
}
void TEST_MoveWindow(PlatformVideoDevice*, PlatformWindow* w, int32_t x, int32_t y, int32_t width,
                     int32_t height) {
  Log("move " + Id(w) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
      std::to_string(width) + "x" + std::to_string(height));
}
void TEST_RaiseWindow(PlatformVideoDevice*, PlatformWindow* w) { Log("raise " + Id(w)); }
void TEST_SetSizeLimits(PlatformVideoDevice*, PlatformWindow* w, const PlatformMinMaxInfo& l) {
  Log("limits " + Id(w) + " " + std::to_string(l.minWidth) + "x" + std::to_string(l.minHeight) +
      " " + std::to_string(l.maxWidth) + "x" + std::to_string(l.maxHeight));
}
void TEST_BeginCaptionDrag(PlatformVideoDevice*, PlatformWindow* w) { Log("drag " + Id(w)); }
bool TEST_RaiseRemote(PlatformVideoDevice*, const char* className) {
  if (!T().remote.count(className)) return false;
  T().remoteRaises.push_back(className);
  return true;
}
void TEST_PumpEvents(PlatformVideoDevice*) {}

// Rows are copied from the caller's stride into packed rows of width * 4 bytes: with width 2 and
// stride 16, row 1 is read from pixels + 16 and written at offset 8. Only the last frame is kept,
// while count adds one per present across all windows.
void TEST_Present(PlatformVideoDevice*, PlatformWindow* w, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t stride, const PlatformRect& dst) {
  PlatformTestFrame& f = T().frame;
  f.windowId = w->id;
  f.width = width;
  f.height = height;
  f.dst = dst;
  f.pixels.resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
  for (int32_t row = 0; row < height; ++row)
    std::copy_n(pixels + static_cast<size_t>(row) * static_cast<size_t>(stride),
                static_cast<size_t>(width) * 4, f.pixels.data() + static_cast<size_t>(row) * width * 4);
  f.count++;
}

void TEST_GetCursorPos(PlatformVideoDevice*, int32_t* x, int32_t* y) {
  *x = T().cursorX;
  *y = T().cursorY;
}
void TEST_SetCursorVisible(PlatformVideoDevice*, bool visible) {
  Log(std::string("cursor ") + (visible ? "1" : "0"));
}

PlatformDesktop TEST_GetDesktop(PlatformVideoDevice*) { return T().desktop; }

void TEST_SetScreenSaverInhibited(PlatformVideoDevice*, bool inhibited) {
  Log(std::string("screensaver ") + (inhibited ? "off" : "on"));
}

// Strings are stored in CP932 and the box is recorded before the hook runs, so the hook finds it
// in PlatformTestBoxes; a scripted answer is used up even when a quit signal makes the result -1,
// and it is not checked against the button count.
int32_t TEST_MessageBox(PlatformVideoDevice*, PlatformWindow* owner, const char* title,
                        const char* text, const char* const* buttons, int32_t count,
                        int32_t defaultIndex, uint32_t iconType) {
  PlatformTestBox box;
  box.title = PlatformUtf8ToCp932(title);
  box.text = PlatformUtf8ToCp932(text);
  for (int32_t i = 0; i < count; ++i) box.buttons.push_back(PlatformUtf8ToCp932(buttons[i]));
  box.defaultIndex = defaultIndex;
  box.iconType = iconType;
  box.ownerId = owner ? owner->id : 0;
  const uint32_t signalsAtOpen = PlatformQuitSignalCount();
  T().boxes.push_back(box);
  if (T().boxHook) T().boxHook(box);
  int32_t a = defaultIndex;
  if (!T().answers.empty()) {
    a = T().answers.front();
    T().answers.pop_front();
  }
  // A quit signal while the box was open closes it without an answer.
  return PlatformQuitSignalCount() != signalsAtOpen ? -1 : a;
}

void TEST_SetWindowStyle(PlatformVideoDevice*, PlatformWindow* w, uint32_t style) {
  Log("style " + Id(w) + " " + std::to_string(style));
}
PlatformFrame TEST_GetWindowFrame(PlatformVideoDevice*, PlatformWindow* w) {
  // A borderless window has no frame whatever frame the test set.
  if (w->style & PLATFORM_WINDOW_BORDERLESS) return PlatformFrame{0, 0, 0, 0};
  return T().windowFrame;
}
bool TEST_SetWindowOpacity(PlatformVideoDevice*, PlatformWindow* w, uint8_t alpha) {
  Log("opacity " + Id(w) + " " + std::to_string(alpha));
  return true;
}
bool TEST_FlashWindow(PlatformVideoDevice*, PlatformWindow* w, uint32_t count) {
  Log("flash " + Id(w) + " " + std::to_string(count));
  return true;
}
void TEST_SetWindowZOrder(PlatformVideoDevice*, PlatformWindow* w, int32_t order) {
  Log("zorder " + Id(w) + " " + std::to_string(order));
}
// With shapes unavailable, the call logs "shape-unavailable ID", returns -1 and keeps the last
// shape.
int32_t TEST_SetWindowShape(PlatformVideoDevice*, PlatformWindow* w, const PlatformRect* rects,
                            int32_t count) {
  if (T().shapeUnavailable) {
    Log("shape-unavailable " + Id(w));
    return -1;
  }
  T().shapeCount = count;
  // A count of 0 or less stores no rectangles but keeps the count, so -1 reads back as the whole
  // window.
  T().shape.assign(rects, rects + (count > 0 ? count : 0));
  Log("shape " + Id(w) + " " + std::to_string(count));
  return 0;
}
// Every window is on display 0, the only display.
int32_t TEST_GetWindowDisplay(PlatformVideoDevice*, PlatformWindow*) { return 0; }
// Without a set usable area, a 1920 x 1080 desktop gives {0, 0, 1920, 1040}.
bool TEST_GetDisplayBounds(PlatformVideoDevice*, int32_t display, PlatformRect* bounds,
                           PlatformRect* usable) {
  if (display != 0) return false;
  *bounds = PlatformRect{0, 0, T().desktop.width, T().desktop.height};
  *usable =
      T().usableSet ? T().usable : PlatformRect{0, 0, T().desktop.width, T().desktop.height - 40};
  return true;
}
// At most max modes are written, but the full count is returned, so a call with max 0 writes
// nothing and only reports how many there are.
int32_t TEST_GetDisplayModes(PlatformVideoDevice*, int32_t display, PlatformDisplayMode* modes,
                             int32_t max) {
  if (display != 0) return 0;
  std::vector<PlatformDisplayMode> list = T().modes;
  if (list.empty())
    list.push_back(PlatformDisplayMode{T().desktop.width, T().desktop.height,
                                       T().desktop.bitsPerPixel, T().desktop.refreshRate});
  for (int32_t i = 0; i < max && i < static_cast<int32_t>(list.size()); ++i) modes[i] = list[i];
  return static_cast<int32_t>(list.size());
}
// Only requests other than OFF can be refused; a refusal is logged with " refused" and the window
// is left as it was.
int32_t TEST_SetFullscreen(PlatformVideoDevice*, PlatformWindow* w, int32_t kind,
                           const PlatformDisplayMode* mode) {
  std::string line = "fullscreen " + Id(w) + " " + std::to_string(kind);
  if (mode) line += " " + std::to_string(mode->width) + "x" + std::to_string(mode->height);
  if (kind != PLATFORM_FULLSCREEN_OFF && T().refuseFullscreen) {
    Log(line + " refused");
    return -1;
  }
  Log(line);
  // The window covers the display at its new mode, and gets its rectangle back afterwards.
  if (kind == PLATFORM_FULLSCREEN_OFF) {
    auto it = T().windowed.find(w->id);
    if (it != T().windowed.end()) {
      // Set by the window system, not proposed by the person: no WM_SIZING.
      w->width = it->second.right - it->second.left;
      w->height = it->second.bottom - it->second.top;
      PlatformInputMoved(w, it->second.left, it->second.top);
      PlatformInputResized(w, w->width, w->height);
      T().windowed.erase(it);
    }
    return 0;
  }
  // The rectangle is saved only on the first entry, so switching between full-screen modes keeps
  // the windowed one: a window at 100,100 sized 640 x 480 saves {100, 100, 740, 580}.
  if (!T().windowed.count(w->id))
    T().windowed[w->id] = PlatformRect{w->x, w->y, w->x + w->width, w->y + w->height};
  // The window takes the requested mode's size, or the desktop's without a mode, and is reported
  // moved to 0,0.
  w->width = mode ? mode->width : T().desktop.width;
  w->height = mode ? mode->height : T().desktop.height;
  PlatformInputMoved(w, 0, 0);
  PlatformInputResized(w, w->width, w->height);
  return 0;
}
// The cursor goes to the window's position plus the client offset, while the log keeps the client
// coordinates.
void TEST_WarpCursor(PlatformVideoDevice*, PlatformWindow* w, int32_t x, int32_t y) {
  T().cursorX = w->x + x;
  T().cursorY = w->y + y;
  Log("warp " + Id(w) + " " + std::to_string(x) + "," + std::to_string(y));
}
void TEST_SetSystemCursor(PlatformVideoDevice*, int32_t shape) {
  Log("cursor-shape " + std::to_string(shape));
}
// The pixel data is ignored; only an id is handed out and counted as alive.
uintptr_t TEST_CreateCursor(PlatformVideoDevice*, const uint8_t*, int32_t width, int32_t height,
                            int32_t hotX, int32_t hotY) {
  const uintptr_t id = T().nextCursor++;
  T().cursors.insert(id);
  Log("cursor-create " + std::to_string(id) + " " + std::to_string(width) + "x" +
      std::to_string(height) + " " + std::to_string(hotX) + "," + std::to_string(hotY));
  return id;
}
void TEST_SetMadeCursor(PlatformVideoDevice*, uintptr_t cursor) {
  Log("cursor-use " + std::to_string(cursor));
}
// Destroying an unknown id only logs.
void TEST_DestroyCursor(PlatformVideoDevice*, uintptr_t cursor) {
  T().cursors.erase(cursor);
  Log("cursor-destroy " + std::to_string(cursor));
}

// Creating again discards the previous state: logs, frame, boxes, answers, cursors and saved
// rectangles.
int32_t TEST_Create(PlatformVideoDevice* dev) {
  delete gTest;
  gTest = new TestVideo();
  dev->Shutdown = TEST_Shutdown;
  dev->CreateWindow = TEST_CreateWindow;
  dev->DestroyWindow = TEST_DestroyWindow;
  dev->ShowWindow = TEST_ShowWindow;
  dev->SetWindowTitle = TEST_SetWindowTitle;
  dev->MoveWindow = TEST_MoveWindow;
  dev->RaiseWindow = TEST_RaiseWindow;
  dev->SetSizeLimits = TEST_SetSizeLimits;
  dev->BeginCaptionDrag = TEST_BeginCaptionDrag;
  dev->RaiseRemote = TEST_RaiseRemote;
  dev->PumpEvents = TEST_PumpEvents;
  dev->Present = TEST_Present;
  dev->GetCursorPos = TEST_GetCursorPos;
  dev->SetCursorVisible = TEST_SetCursorVisible;
  dev->GetDesktop = TEST_GetDesktop;
  dev->SetScreenSaverInhibited = TEST_SetScreenSaverInhibited;
  dev->MessageBox = TEST_MessageBox;
  dev->driverdata = gTest;
  dev->SetWindowStyle = TEST_SetWindowStyle;
  dev->GetWindowFrame = TEST_GetWindowFrame;
  dev->SetWindowOpacity = TEST_SetWindowOpacity;
  dev->FlashWindow = TEST_FlashWindow;
  dev->SetWindowZOrder = TEST_SetWindowZOrder;
  dev->SetWindowShape = TEST_SetWindowShape;
  dev->GetWindowDisplay = TEST_GetWindowDisplay;
  dev->GetDisplayBounds = TEST_GetDisplayBounds;
  dev->GetDisplayModes = TEST_GetDisplayModes;
  dev->SetFullscreen = TEST_SetFullscreen;
  dev->WarpCursor = TEST_WarpCursor;
  dev->SetSystemCursor = TEST_SetSystemCursor;
  dev->CreateCursor = TEST_CreateCursor;
  dev->SetMadeCursor = TEST_SetMadeCursor;
  dev->DestroyCursor = TEST_DestroyCursor;
  return 0;
}

}  // namespace

const PlatformVideoBootstrap TEST_VideoBootstrap = {"test", "in-process test video", TEST_Create};

// --- Controls --------------------------------------------------------------------------------

const std::vector<std::string>& PlatformTestWindowLog() { return T().log; }
void PlatformTestWindowLogClear() { T().log.clear(); }
void PlatformTestFailWindowCreate(int32_t count) { T().failCreates = count; }
const PlatformTestFrame& PlatformTestLastFrame() { return T().frame; }
const std::vector<PlatformTestBox>& PlatformTestBoxes() { return T().boxes; }
void PlatformTestBoxesClear() { T().boxes.clear(); }
void PlatformTestBoxAnswer(int32_t buttonIndex) { T().answers.push_back(buttonIndex); }
void PlatformTestSetBoxHook(void (*hook)(const PlatformTestBox&)) { T().boxHook = hook; }

void PlatformTestKey(PlatformWindow* window, uint8_t vk, bool down) {
  // Left and right Shift, Control and Alt are sent as the generic key with the specific key as the
  // extra argument, so VK_RSHIFT arrives as VK_SHIFT plus VK_RSHIFT, while any other key, the
  // generic ones included, carries 0.
  uint8_t generic = vk;
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) generic = VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) generic = VK_CONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) generic = VK_MENU;
  PlatformInputKey(window, generic, generic == vk ? 0 : vk, down, false);
}
void PlatformTestMouseButton(PlatformWindow* window, uint8_t vkButton, bool down, int32_t x,
                             int32_t y) {
  // The cursor is first put at the window's screen position plus the client point; with no window
  // it stays where it was.
  if (window) PlatformTestCursorSet(window->x + x, window->y + y);
  PlatformInputMouseButton(window, vkButton, down, x, y);
}
void PlatformTestMouseMove(PlatformWindow* window, int32_t x, int32_t y) {
  if (window) PlatformTestCursorSet(window->x + x, window->y + y);
  PlatformInputMouseMove(window, x, y);
}
void PlatformTestWheel(PlatformWindow* window, int32_t delta) { PlatformInputWheel(window, delta); }
void PlatformTestFocus(PlatformWindow* window, bool focused) { PlatformInputFocus(window, focused); }
void PlatformTestCloseButton(PlatformWindow* window) { PlatformInputCloseRequest(window); }
// Minimising sends SIZE_MINIMIZED and any other value sends SIZE_RESTORED.
void PlatformTestMinimize(PlatformWindow* window, bool minimized) {
  PlatformInputState(window, minimized ? SIZE_MINIMIZED : SIZE_RESTORED);
}
void PlatformTestWindowState(PlatformWindow* window, uint32_t sizeType) {
  PlatformInputState(window, sizeType);
}
void PlatformTestResize(PlatformWindow* window, int32_t width, int32_t height) {
  PlatformInputResized(window, width, height);
}
void PlatformTestDrop(PlatformWindow* window, const std::vector<std::string>& utf8Paths,
                      const std::vector<bool>& isFolder) {
  // Paths beyond the end of isFolder count as files, and the drop ends once after all paths, even
  // when there are none.
  for (size_t i = 0; i < utf8Paths.size(); ++i)
    PlatformInputDropFile(window, utf8Paths[i].c_str(), i < isFolder.size() && isFolder[i]);
  PlatformInputDropDone(window);
}
void PlatformTestCursorSet(int32_t x, int32_t y) {
  T().cursorX = x;
  T().cursorY = y;
}
void PlatformTestRemoteWindow(const std::string& className, bool present) {
  if (present)
    T().remote.insert(className);
  else
    T().remote.erase(className);
}
const std::vector<std::string>& PlatformTestRemoteRaises() { return T().remoteRaises; }
void PlatformTestDesktopSet(const PlatformDesktop& desktop) { T().desktop = desktop; }

void PlatformTestDisplayModesSet(const std::vector<PlatformDisplayMode>& modes) {
  T().modes = modes;
}
void PlatformTestUsableBoundsSet(const PlatformRect& usable) {
  // Once set, the usable area no longer follows changes of the desktop.
  T().usable = usable;
  T().usableSet = true;
}
void PlatformTestFrameSet(const PlatformFrame& frame) { T().windowFrame = frame; }
void PlatformTestRefuseFullscreen(bool refuse) { T().refuseFullscreen = refuse; }
void PlatformTestShapeUnavailable(bool unavailable) { T().shapeUnavailable = unavailable; }
const std::vector<PlatformRect>& PlatformTestShape(int32_t* count) {
  // The count is optional; a null pointer only skips it.
  if (count) *count = T().shapeCount;
  return T().shape;
}
size_t PlatformTestCursorsAlive() { return T().cursors.size(); }
