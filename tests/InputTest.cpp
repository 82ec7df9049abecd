// Input: key counters through the frame, mouse keys inside and outside the picture, focus loss,
// pads (test backend and SDL virtual joysticks), the cursor auto-hide and SDL key events.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "core/EngineState.h"
#include "engine/Input.h"
#include "engine/Joystick.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "engine/Window.h"
#include "platform/Platform.h"
#include "platform/test/PlatformTest.h"
#include "tests/support/TestSupport.h"

namespace {

// Each test runs the whole engine on the "test" platform backend: Start must initialise the
// platform, reset engine state and start the engine in that order, then drain the queue so
// messages from start-up are handled before the first game window and its platform handle are
// taken.
class Input : public ::testing::Test {
 protected:
  void Start(const char* backend) {
    ASSERT_EQ(PlatformInit(backend), 0);
    TestEngineReset();
    ASSERT_EQ(EngineStartup(), 0);
    Pump();
    main = EngineRun.GameWindowTable[0];
    hwnd = main->hwnd;
  }
  void SetUp() override { Start("test"); }
  // Undoes Start in reverse, so the next test's Start begins from a reset engine and an
  // uninitialised platform.
  void TearDown() override {
    EngineShutdown();
    TestEngineReset();
    PlatformShutdown();
  }
  static void Pump() {
    PlatformMessage m;
    while (PlatformPeekMessage(&m) && PlatformGetMessage(&m)) PlatformDispatchMessage(&m);
  }
  // One pass of the main loop without its sleeps: messages, snapshot, frame.
  static void Frame() {
    Pump();
    InputPollWindows();
    FrameUpdate();
  }
  // Focus is given before any input, and the cursor is placed at (10, 10) inside the picture so
  // later button presses start from an inside position; the frame takes both into the engine
  // state.
  void Focus() {
    PlatformTestFocus(hwnd, true);
    PlatformTestMouseMove(hwnd, 10, 10);
    Frame();
  }
  GameWindow* main = nullptr;
  PlatformWindow* hwnd = nullptr;
};

constexpr int kA = 'A';

// A held key counts up by one per frame (1, 2, 3) and after release counts down from -1 (-1, -2),
// so the sign tells held from released and the size tells for how many frames; index 0 counts any
// key.
TEST_F(Input, KeyHeldThreeFramesThenReleased) {
  Focus();
  PlatformTestKey(hwnd, 'A', true);
  std::vector<int64_t> holds;
  for (int i = 0; i < 3; ++i) {
    Frame();
    holds.push_back(EngineRun.KeyHoldCounter[kA]);
    EXPECT_EQ(EngineRun.KeyHoldCounter[0], i + 1);  // any key
  }
  PlatformTestKey(hwnd, 'A', false);
  for (int i = 0; i < 2; ++i) {
    Frame();
    holds.push_back(EngineRun.KeyHoldCounter[kA]);
  }
  EXPECT_EQ(holds, (std::vector<int64_t>{1, 2, 3, -1, -2}));
  EXPECT_EQ(EngineRun.KeyPressCount[kA], 1);
  EXPECT_EQ(EngineRun.LastKeyDown, static_cast<uint32_t>('A'));
  EXPECT_EQ(EngineRun.KeyState[kA], 0);
}

// A +120 wheel delta holds key 5 for one frame and reads -1 on the next; -240 holds key 6, and a
// one-pixel move holds key 7. The frame consumes the wheel delta and the move flag.
TEST_F(Input, WheelNotchAndMoveInsideThePicture) {
  Focus();
  PlatformTestWheel(hwnd, 120);
  Frame();
  EXPECT_EQ(EngineRun.KeyHoldCounter[5], 1);
  EXPECT_LT(EngineRun.KeyHoldCounter[6], 0);
  Frame();
  EXPECT_EQ(EngineRun.KeyHoldCounter[5], -1);
  PlatformTestWheel(hwnd, -240);
  PlatformTestMouseMove(hwnd, 11, 10);
  Frame();
  EXPECT_EQ(EngineRun.KeyHoldCounter[6], 1);
  EXPECT_EQ(EngineRun.KeyHoldCounter[7], 1);
  EXPECT_EQ(EngineRun.WheelDelta, 0);  // consumed
  EXPECT_EQ(EngineRun.MouseMoveByte, 0);
}

// The picture is 640 x 480, so x = 700 is outside it: a press there is not counted, while a press
// begun inside keeps counting after the cursor leaves, until release.
TEST_F(Input, ButtonPressedOutsideDoesNotCountHeldFromInsideGoesOn) {
  Focus();
  // Pressed outside the picture (640 x 480): not counted.
  PlatformTestMouseButton(hwnd, VK_LBUTTON, true, 700, 10);
  Frame();
  EXPECT_EQ(main->cursorOutsidePicture, 1);
  EXPECT_LE(EngineRun.KeyHoldCounter[1], 0);
  PlatformTestMouseButton(hwnd, VK_LBUTTON, false, 700, 10);
  // Pressed inside, then the cursor leaves: it goes on counting until released.
  PlatformTestMouseButton(hwnd, VK_LBUTTON, true, 20, 20);
  Frame();
  EXPECT_EQ(EngineRun.KeyHoldCounter[1], 1);
  EXPECT_EQ(EngineRun.LastMouseButton, 1u);
  PlatformTestMouseMove(hwnd, -50, 20);
  Frame();
  EXPECT_EQ(main->cursorOutside, 1);
  EXPECT_EQ(EngineRun.KeyHoldCounter[1], 2);
  PlatformTestMouseButton(hwnd, VK_LBUTTON, false, -50, 20);
  Frame();
  EXPECT_EQ(EngineRun.KeyHoldCounter[1], -1);
}

// The left shift also drives the generic shift counter. On the frame that loses focus every held
// key, the any-key counter and the right button read -1, and both the engine snapshot and the
// platform keyboard state are all zero.
TEST_F(Input, FocusLossReleasesEveryKeyOnThatFrame) {
  Focus();
  PlatformTestKey(hwnd, VK_SPACE, true);
  PlatformTestKey(hwnd, VK_LSHIFT, true);
  PlatformTestMouseButton(hwnd, VK_RBUTTON, true, 5, 5);
  Frame();
  EXPECT_EQ(EngineRun.KeyHoldCounter[VK_SPACE], 1);
  EXPECT_EQ(EngineRun.KeyHoldCounter[VK_SHIFT], 1);
  EXPECT_EQ(EngineRun.KeyHoldCounter[VK_LSHIFT], 1);
  EXPECT_EQ(EngineRun.KeyHoldCounter[2], 1);
  PlatformTestFocus(hwnd, false);
  Frame();
  EXPECT_EQ(EngineRun.FocusWindowIndex, -1);
  for (int key : {0, 2, int(VK_SPACE), int(VK_SHIFT), int(VK_LSHIFT)}) EXPECT_EQ(EngineRun.KeyHoldCounter[key], -1) << key;
  for (int i = 0; i < kKeyCount; ++i) ASSERT_EQ(EngineRun.KeySnapshot[i], 0) << i;
  uint8_t k[256];
  PlatformGetKeyboardState(k);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(k[i], 0) << i;
}

TEST_F(Input, MinimisedWindowIsNotActive) {
  Focus();
  EXPECT_EQ(main->active, 1);
  PlatformTestMinimize(hwnd, true);
  Frame();
  EXPECT_EQ(main->active, 0);
}

// Twenty pads are offered but the probe keeps 16. The axis cases show no dead zone: centre 32767
// is neutral, one below (32766) reads up and left, one above (32768) reads down and right.
TEST_F(Input, PadsAroundTheCentreAndAFailedPollReleases) {
  PlatformTestJoystickSetCount(20);
  ASSERT_EQ(JoystickProbe(), 1);
  EXPECT_EQ(EngineRun.PadCount, 16u);
  Focus();
  struct Case {
    uint32_t x, y;
    bool up, down, left, right;
  } cases[] = {{32767, 32767, false, false, false, false},
               {32766, 32766, true, false, true, false},
               {32768, 32768, false, true, false, true},
               {0, 65535, false, true, true, false}};
  // Each pad owns kPadKeyStride keys from kPadKeyBase; offsets 0 to 3 are up, down, left, right
  // and button n sits at offset 3 + n, so bit 31 (button 32) is offset 35.
  const int k = kPadKeyBase + kPadKeyStride * 1;  // pad 1
  for (const Case& c : cases) {
    PlatformTestJoystickSet(1, true, c.x, c.y, 1u << 31);
    Frame();
    EXPECT_EQ(EngineRun.KeyHoldCounter[k + 0] > 0, c.up) << c.x << "," << c.y;
    EXPECT_EQ(EngineRun.KeyHoldCounter[k + 1] > 0, c.down) << c.x << "," << c.y;
    EXPECT_EQ(EngineRun.KeyHoldCounter[k + 2] > 0, c.left) << c.x << "," << c.y;
    EXPECT_EQ(EngineRun.KeyHoldCounter[k + 3] > 0, c.right) << c.x << "," << c.y;
    EXPECT_GT(EngineRun.KeyHoldCounter[k + 35], 0);  // button 32
    EXPECT_EQ(EngineRun.PadConnected[1], 1);
  }
  // Unplugged while held: everything reads released on the next frame.
  PlatformTestJoystickSet(1, false, 0, 0, 0xFFFFFFFFu);
  Frame();
  EXPECT_EQ(EngineRun.PadConnected[1], 0);
  for (int key = k; key < k + kPadKeyStride; ++key) EXPECT_LT(EngineRun.KeyHoldCounter[key], 0) << key - k;
}

// The reset after SetUp puts a marker in pad record 3; a probe that finds no pad returns 0 and
// leaves that record as it was.
TEST_F(Input, ProbeWithoutPadsLeavesTheRecordsUntouched) {
  TestEngineReset();
  EngineRun.PadRecords[3].x = 5;
  PlatformTestJoystickSetCount(0);
  EXPECT_EQ(JoystickProbe(), 0);
  EXPECT_EQ(EngineRun.PadCount, 0u);
  EXPECT_EQ(EngineRun.JoystickPresent, 0);
  EXPECT_EQ(EngineRun.PadRecords[3].x, 5u);
}

TEST_F(Input, CursorHidesAfterTheDelayAndComesBackOnMovement) {
  Focus();
  PlatformTestWindowLogClear();
  // A key press arms the auto-hide; the loop stops as soon as the cursor is hidden, with 200
  // frames as a bound.
  PlatformTestKey(hwnd, 'Z', true);  // arms the auto-hide
  Frame();
  EXPECT_EQ(main->autoHideArmed, 1);
  PlatformTestKey(hwnd, 'Z', false);
  for (int i = 0; i < 200 && EngineRun.CursorShown; ++i) Frame();  // ~2.5 s of frames on the fake clock
  EXPECT_EQ(EngineRun.CursorShown, 0);
  // The extra pump delivers the hide request to the window log, which holds only that one entry.
  Pump();
  EXPECT_EQ(PlatformTestWindowLog(), std::vector<std::string>{"cursor 0"});
  PlatformTestMouseMove(hwnd, 30, 30);
  Frame();
  Pump();
  EXPECT_EQ(EngineRun.CursorShown, 1);
  EXPECT_EQ(main->autoHideArmed, 0);
  EXPECT_EQ(PlatformTestWindowLog().back(), "cursor 1");
}

// The hook reports a caption hit only for x < 50: the click at x = 10 posts one drag, the click at
// x = 100 adds no log entry.
TEST_F(Input, CaptionDragRequestPostsACaptionClick) {
  Focus();
  EngineGame.CaptionDragEnabled = 1;
  WindowHookTable.captionDragHit = [](GameWindow*, int32_t x, int32_t) { return x < 50; };
  PlatformTestWindowLogClear();
  PlatformTestMouseButton(hwnd, VK_LBUTTON, true, 10, 12);
  Frame();
  Pump();
  EXPECT_EQ(PlatformTestWindowLog(), std::vector<std::string>{"drag 1"});
  PlatformTestMouseButton(hwnd, VK_LBUTTON, true, 100, 12);
  Frame();
  Pump();
  EXPECT_EQ(PlatformTestWindowLog().size(), 1u);
}

// --- The real backend under the dummy video driver ---------------------------------------------

class InputSdl : public Input {
 protected:
  // The runtime folder is set before SDL starts; window ID 1 is taken as the engine's window, and
  // focus is granted through a pushed SDL event so key tests start with window 0 focused.
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    Start("sdl");
    sdl = SDL_GetWindowFromID(1);
    ASSERT_NE(sdl, nullptr);
    Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED);
    Frame();
    ASSERT_EQ(EngineRun.FocusWindowIndex, 0);
  }
  // Only window events are built here; the event is tied to the engine's window by its ID.
  void Push(Uint32 type, Uint8 windowEvent) {
    SDL_Event e{};
    e.type = type;
    e.window.windowID = SDL_GetWindowID(sdl);
    e.window.event = windowEvent;
    SDL_PushEvent(&e);
  }
  // Sets both the scancode and the keycode, as a real SDL key event carries both.
  void Key(SDL_Scancode sc, SDL_Keycode sym, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(sdl);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
  }
  TempFolder runtime;
  SDL_Window* sdl = nullptr;
};

// After two frames both keys read 2; the right shift drives the generic shift counter but leaves
// the left one released.
TEST_F(InputSdl, SdlKeysReachTheKeyCountersAndFocusLossReleasesThem) {
  Key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  Key(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true);
  Frame();
  Frame();
  EXPECT_EQ(EngineRun.KeyHoldCounter[VK_RETURN], 2);
  EXPECT_EQ(EngineRun.KeyHoldCounter[VK_SHIFT], 2);
  EXPECT_EQ(EngineRun.KeyHoldCounter[VK_RSHIFT], 2);
  EXPECT_LT(EngineRun.KeyHoldCounter[VK_LSHIFT], 0);
  Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST);
  Frame();
  EXPECT_EQ(EngineRun.KeyHoldCounter[VK_RETURN], -1);
  EXPECT_EQ(EngineRun.KeyHoldCounter[VK_SHIFT], -1);
  EXPECT_EQ(EngineRun.KeyPressCount[VK_RETURN], 1);
}

// A virtual controller with 2 axes and 8 buttons; its pad keys are found from the index SDL
// returns. Axis value -1 reads left and 0 reads centre; SDL button 0 is pad button 1 at offset 4.
// Two frames give counters of 2, and after detaching, one frame releases them to -1.
TEST_F(InputSdl, VirtualPadDrivesThePadKeys) {
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0);
  ASSERT_GE(index, 0);
  SDL_Joystick* j = SDL_JoystickOpen(index);
  ASSERT_NE(j, nullptr);
  ASSERT_EQ(JoystickProbe(), 1);
  const int k = kPadKeyBase + kPadKeyStride * index;
  SDL_JoystickSetVirtualAxis(j, 0, -1);  // 32766: left
  SDL_JoystickSetVirtualAxis(j, 1, 0);   // 32767: centre
  SDL_JoystickSetVirtualButton(j, 0, 1);
  Frame();
  Frame();
  EXPECT_EQ(EngineRun.KeyHoldCounter[k + 2], 2);
  EXPECT_LT(EngineRun.KeyHoldCounter[k + 0], 0);
  EXPECT_LT(EngineRun.KeyHoldCounter[k + 1], 0);
  EXPECT_LT(EngineRun.KeyHoldCounter[k + 3], 0);
  EXPECT_EQ(EngineRun.KeyHoldCounter[k + 4], 2);  // button 1
  SDL_JoystickClose(j);
  SDL_JoystickDetachVirtual(index);
  Frame();
  EXPECT_EQ(EngineRun.KeyHoldCounter[k + 2], -1);
  EXPECT_EQ(EngineRun.KeyHoldCounter[k + 4], -1);
}

}  // namespace
