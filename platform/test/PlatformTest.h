// Controls of the in-process test backend ("test"): a fake clock that only tests and sleeps move,
// recorded window operations, message boxes, processes and presented frames, scripted answers,
// injected input and pads, in-process named mutexes. Only meaningful after PlatformInit("test").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformJoystick.h"
#include "platform/PlatformVideo.h"

// --- Clock -----------------------------------------------------------------------------------
void PlatformTestClockSet(uint32_t now);
void PlatformTestClockAdvance(uint32_t milliseconds);
// Every PlatformSleep is recorded (and advances the clock by its length).
const std::vector<uint32_t>& PlatformTestSleeps();
void PlatformTestSleepsClear();
// Called after each sleep has advanced the clock (e.g. to stop a loop from inside a test).
void PlatformTestSetSleepHook(void (*hook)(uint32_t milliseconds));

// The Windows build number the system reports (default 0: none).
void PlatformTestOsBuildSet(uint32_t build);

// --- Window operations and frames ------------------------------------------------------------
// One line per operation, e.g. "create 1 vantir 640x480", "show 1 5", "title 1 ...", "raise 1",
// "destroy 1", "drag 1", "cursor 0".
const std::vector<std::string>& PlatformTestWindowLog();
void PlatformTestWindowLogClear();
// Makes the next window creations fail (count of failures).
void PlatformTestFailWindowCreate(int32_t count);

struct PlatformTestFrame {
  uint32_t windowId = 0;
  int32_t width = 0, height = 0;
  PlatformRect dst{};
  std::vector<uint8_t> pixels;  // width * 4 bytes per row
  uint64_t count = 0;           // frames presented so far (all windows)
};
const PlatformTestFrame& PlatformTestLastFrame();

// --- Message boxes ---------------------------------------------------------------------------
struct PlatformTestBox {
  std::string title, text;           // Shift-JIS, as the engine passed them
  std::vector<std::string> buttons;  // Shift-JIS
  int32_t defaultIndex = 0;
  uint32_t iconType = 0;
  uint32_t ownerId = 0;
};
const std::vector<PlatformTestBox>& PlatformTestBoxes();
void PlatformTestBoxesClear();
// Answers for the next boxes, by button index (an empty script answers with the default button).
void PlatformTestBoxAnswer(int32_t buttonIndex);
// Called while a box is open (before it answers): lets a test look at engine state.
void PlatformTestSetBoxHook(void (*hook)(const PlatformTestBox& box));

// --- Input -----------------------------------------------------------------------------------
void PlatformTestKey(PlatformWindow* window, uint8_t vk, bool down);
void PlatformTestMouseButton(PlatformWindow* window, uint8_t vkButton, bool down, int32_t x,
                             int32_t y);
void PlatformTestMouseMove(PlatformWindow* window, int32_t x, int32_t y);
void PlatformTestWheel(PlatformWindow* window, int32_t delta);
void PlatformTestFocus(PlatformWindow* window, bool focused);
void PlatformTestCloseButton(PlatformWindow* window);
void PlatformTestMinimize(PlatformWindow* window, bool minimized);
// The window manager maximised, minimised or restored the window (SIZE_*), or the person dragged
// its border to this client size.
void PlatformTestWindowState(PlatformWindow* window, uint32_t sizeType);
void PlatformTestResize(PlatformWindow* window, int32_t width, int32_t height);
void PlatformTestDrop(PlatformWindow* window, const std::vector<std::string>& utf8Paths,
                      const std::vector<bool>& isFolder);
// The desktop the backend reports (default 1920 x 1080, 32 bits, 60 Hz).
void PlatformTestDesktopSet(const PlatformDesktop& desktop);
// Puts the cursor at a screen position.
void PlatformTestCursorSet(int32_t x, int32_t y);

// --- Pads ------------------------------------------------------------------------------------
void PlatformTestJoystickSetCount(uint32_t count);
// connected = false makes polls of that pad fail.
void PlatformTestJoystickSet(uint32_t index, bool connected, uint32_t x, uint32_t y,
                             uint32_t buttons);

// --- Processes -------------------------------------------------------------------------------
struct PlatformTestSpawn {
  std::vector<std::string> argv;
  std::string workDir;
  bool exec = false;
  size_t mutexesHeld = 0;  // named mutexes this process held at that moment
};
const std::vector<PlatformTestSpawn>& PlatformTestSpawns();
void PlatformTestSpawnsClear();
// Programs whose spawn fails (matched against argv[0]).
void PlatformTestSpawnFail(const std::string& program);
// The exit code the next waits report.
void PlatformTestProcessExitCode(int32_t code);

// --- Named mutexes ---------------------------------------------------------------------------
// The names currently held (in-process table), and forcing a name to read as held elsewhere.
std::vector<std::string> PlatformTestMutexesHeld();
void PlatformTestMutexHeldElsewhere(const std::string& name, bool held);
// Makes taking the mutex of this name fail with the reason given (empty: no longer fails).
void PlatformTestMutexFails(const std::string& name, const std::string& why);
// Classes whose window answers a remote raise (a running engine elsewhere), and the raises asked.
void PlatformTestRemoteWindow(const std::string& className, bool present);
const std::vector<std::string>& PlatformTestRemoteRaises();

// --- Audio -----------------------------------------------------------------------------------
// Makes the next PlatformAudioOpen find no device (true) or a device again (false).
void PlatformTestAudioFailOpen(bool fail);
// The rate the next opened device takes (default 48000).
void PlatformTestAudioSetRate(int32_t rate);
// Mixes the next `frames` frames of the open device: left, right, left, right... (-1..1).
std::vector<float> PlatformTestAudioRender(uint32_t frames);

// --- Window features, displays and cursors --------------------------------------------------
// The log also gets "style ID BITS", "opacity ID A", "flash ID N", "zorder ID N", "shape ID N",
// "fullscreen ID KIND [WxH] [refused]", "warp ID X,Y", "cursor-shape N", "cursor-create ID WxH
// HX,HY", "cursor-use ID", "cursor-destroy ID".
// The display's modes (default: only the desktop's own mode).
void PlatformTestDisplayModesSet(const std::vector<PlatformDisplayMode>& modes);
// The usable part of the display (default: the desktop less 40 pixels at the bottom).
void PlatformTestUsableBoundsSet(const PlatformRect& usable);
// The frame around framed windows (default none).
void PlatformTestFrameSet(const PlatformFrame& frame);
// Makes full-screen requests fail (true) or succeed again.
void PlatformTestRefuseFullscreen(bool refuse);
// Makes window shapes unavailable (true) as on a window system without them.
void PlatformTestShapeUnavailable(bool unavailable);
// The last shape set (count -1: the whole window).
const std::vector<PlatformRect>& PlatformTestShape(int32_t* count);
// Made cursors not yet destroyed.
size_t PlatformTestCursorsAlive();
