// The in-process video backend: windows are records only, every operation is written to a log,
// presented frames are kept, message boxes are recorded and answered from a script, and input
// comes from the PlatformTest* calls.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>

#include "platform/PlatformLocal.h"
#include "platform/PlatformText.h"
#include "platform/test/PlatformTest.h"

namespace {

struct TestVideo {
  std::vector<std::string> log;
  int32_t failCreates = 0;
  PlatformTestFrame frame;
  std::vector<PlatformTestBox> boxes;
  std::deque<int32_t> answers;
  void (*boxHook)(const PlatformTestBox&) = nullptr;
  int32_t cursorX = 0, cursorY = 0;
  std::set<std::string> remote;
  std::vector<std::string> remoteRaises;
  PlatformDesktop desktop{1920, 1080, 32, 60};
};

TestVideo* gTest;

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
  if (T().failCreates > 0) {
    T().failCreates--;
    Log("create-failed " + w->className);
    return -1;
  }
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
  uint8_t generic = vk;
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) generic = VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) generic = VK_CONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) generic = VK_MENU;
  PlatformInputKey(window, generic, generic == vk ? 0 : vk, down, false);
}
void PlatformTestMouseButton(PlatformWindow* window, uint8_t vkButton, bool down, int32_t x,
                             int32_t y) {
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
