// The platform layer: backend selection, the message queue's loop semantics, key states, message
// boxes, lock-file mutexes, processes, the instance socket and SDL input under the dummy driver;
// the user's folders and the program search, which need no backend.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "platform/PlatformJoystick.h"
#include "platform/PlatformLocal.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformUser.h"
#include "platform/PlatformVideo.h"
#include "platform/test/PlatformTest.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<uint32_t> gSeen;

intptr_t RecordingProc(PlatformWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  gSeen.push_back(msg);
  return PlatformDefWindowProc(w, msg, wp, lp);
}


// Takes every waiting message and dispatches it; returns the messages seen in order.
std::vector<uint32_t> Drain(int* quitCode = nullptr) {
  gSeen.clear();
  PlatformMessage m;
  while (PlatformPeekMessage(&m)) {
    if (PlatformGetMessage(&m) == 0) {
      if (quitCode) *quitCode = static_cast<int>(m.wParam);
      gSeen.push_back(WM_QUIT);
      break;
    }
    PlatformDispatchMessage(&m);
  }
  return gSeen;
}

// A 320 x 240 window of the recording procedure. The placement the window system tells a new
// window (WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE) is taken first, so a test sees only what it does.
PlatformWindow* MakeWindow(const char* cls = "cls") {
  PlatformWindowDesc d;
  d.className = cls;
  d.title = "t";
  d.width = 320;
  d.height = 240;
  d.proc = RecordingProc;
  PlatformWindow* w = PlatformWindowCreate(&d);
  Drain();
  return w;
}

class PlatformTestBackend : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(PlatformInit("test"), 0); }
  void TearDown() override { PlatformShutdown(); }
};

TEST(PlatformInit, UnknownBackendFailsAndNamesAreKept) {
  EXPECT_EQ(PlatformInit("nonsense"), -1);
  EXPECT_STREQ(PlatformBackendName(), "");
  ASSERT_EQ(PlatformInit("test"), 0);
  EXPECT_STREQ(PlatformBackendName(), "test");
  EXPECT_TRUE(PlatformIsMainThread());
  bool other = true;
  std::thread([&] { other = PlatformIsMainThread(); }).join();
  EXPECT_FALSE(other);
  PlatformShutdown();
  EXPECT_STREQ(PlatformBackendName(), "");
}

TEST_F(PlatformTestBackend, CloseButtonRunsSysCommandCloseDestroyAndQuitAfterEarlierMessages) {
  PlatformWindow* w = MakeWindow();
  ASSERT_NE(w, nullptr);
  PlatformPostMessage(w, WM_USER + 1, 0, 0);
  PlatformTestCloseButton(w);
  PlatformPostQuitMessage(7);
  PlatformPostMessage(w, WM_USER + 2, 0, 0);  // dropped: the window is gone by then
  int code = -1;
  std::vector<uint32_t> seen = Drain(&code);
  // Default handling: SC_CLOSE sends WM_CLOSE, which destroys (WM_DESTROY); WM_QUIT comes last.
  EXPECT_EQ(seen, (std::vector<uint32_t>{WM_USER + 1, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_QUIT}));
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(PlatformWindowIsAlive(w));
  EXPECT_FALSE(PlatformPostMessage(w, WM_USER, 0, 0));
  PlatformMessage m;
  EXPECT_FALSE(PlatformPeekMessage(&m));
}

TEST_F(PlatformTestBackend, KeyStatesFollowSideKeysAndFocusLossReleasesAll) {
  PlatformWindow* w = MakeWindow();
  uint8_t k[256];
  PlatformTestKey(w, VK_LSHIFT, true);
  PlatformTestKey(w, VK_RSHIFT, true);
  PlatformTestKey(w, 'A', true);
  PlatformTestKey(w, VK_LSHIFT, false);
  PlatformGetKeyboardState(k);
  EXPECT_EQ(k[VK_SHIFT] & 0x80, 0x80);  // the right one is still down
  EXPECT_EQ(k[VK_LSHIFT] & 0x80, 0);
  EXPECT_EQ(k[0x41] & 0x80, 0x80);  // 'A'
  PlatformTestKey(w, VK_RSHIFT, false);
  PlatformGetKeyboardState(k);
  EXPECT_EQ(k[VK_SHIFT] & 0x80, 0);
  PlatformTestMouseButton(w, VK_LBUTTON, true, 5, 5);
  PlatformTestFocus(w, true);
  PlatformTestFocus(w, false);
  PlatformGetKeyboardState(k);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(k[i] & 0x80, 0) << i;
  // Alt and F10 arrive as system keys, the others as plain keys.
  std::vector<uint32_t> seen = Drain();
  PlatformTestKey(w, VK_MENU, true);
  PlatformTestKey(w, VK_F10, true);
  PlatformTestKey(w, VK_MENU, false);
  PlatformTestKey(w, VK_F10, false);
  PlatformTestKey(w, VK_SPACE, true);
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSKEYUP,
                                            WM_KEYDOWN}));
}

TEST_F(PlatformTestBackend, MouseWheelActivateAndDropsCarryTheirParameters) {
  PlatformWindow* w = MakeWindow();
  std::vector<PlatformMessage> got;
  PlatformTestMouseMove(w, 10, -3);
  PlatformTestWheel(w, -120);
  PlatformTestFocus(w, true);
  PlatformTestDrop(w, {"/tmp/a.txt", "/tmp/dir"}, {false, true});
  PlatformMessage m;
  while (PlatformPeekMessage(&m) && PlatformGetMessage(&m)) got.push_back(m);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(MsgPointX(got[0].lParam), 10);
  EXPECT_EQ(MsgPointY(got[0].lParam), -3);
  EXPECT_EQ(got[1].message, WM_MOUSEWHEEL);
  EXPECT_EQ(static_cast<int16_t>(MsgHiWord(got[1].wParam)), -120);
  EXPECT_EQ(got[2].message, WM_ACTIVATE);
  EXPECT_EQ(MsgLoWord(got[2].wParam), WA_ACTIVE);
  EXPECT_EQ(got[3].message, WM_ACTIVATEAPP);
  EXPECT_EQ(got[4].message, WM_DROPFILES);
  uintptr_t drop = got[4].wParam;
  EXPECT_EQ(PlatformDropQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  char buf[6];
  EXPECT_EQ(PlatformDropQueryFile(drop, 0, buf, sizeof buf), 10u);  // full length; cut copy
  EXPECT_STREQ(buf, "/tmp/");
  EXPECT_FALSE(PlatformDropIsFolder(drop, 0));
  EXPECT_TRUE(PlatformDropIsFolder(drop, 1));
  PlatformDropFinish(drop);
  EXPECT_EQ(PlatformDropQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
}

intptr_t LimitsProc(PlatformWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == WM_GETMINMAXINFO) *reinterpret_cast<PlatformMinMaxInfo*>(lp) = PlatformMinMaxInfo{10, 20, 300, 400};
  return PlatformDefWindowProc(w, msg, wp, lp);
}

TEST_F(PlatformTestBackend, ResizableWindowsAskTheirProcedureForSizeLimits) {
  PlatformWindowDesc d;
  d.style = PLATFORM_WINDOW_RESIZABLE;
  d.proc = LimitsProc;
  PlatformWindow* w = PlatformWindowCreate(&d);
  PlatformWindowShow(w, SW_SHOW);
  const std::vector<std::string>& log = PlatformTestWindowLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "limits 1 10x20 300x400");
  EXPECT_EQ(log[2], "limits 1 10x20 300x400");
  EXPECT_EQ(log[3], "show 1 5");
  PlatformWindow* fixed = MakeWindow();  // not resizable: no limits asked
  PlatformWindowShow(fixed, SW_SHOW);
  EXPECT_EQ(log.back(), "show 2 5");
}

TEST_F(PlatformTestBackend, OtherThreadsQueueWindowOperationsForThePump) {
  PlatformWindow* w = MakeWindow();
  PlatformTestWindowLogClear();
  const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::thread([&] {
    PlatformWindowShow(w, SW_SHOW);
    PlatformWindowPresent(w, px, 1, 2, 4, PlatformRect{0, 0, 1, 2});
    PlatformPostMessage(w, WM_USER, 1, 2);
  }).join();
  EXPECT_TRUE(PlatformTestWindowLog().empty());
  EXPECT_EQ(PlatformTestLastFrame().count, 0u);
  // The first show tells the window its placement, as creation did.
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{WM_USER, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  ASSERT_EQ(PlatformTestWindowLog().size(), 1u);
  EXPECT_EQ(PlatformTestWindowLog()[0], "show 1 5");
  EXPECT_TRUE(PlatformWindowIsVisible(w));
  EXPECT_EQ(PlatformTestLastFrame().count, 1u);
  EXPECT_EQ(PlatformTestLastFrame().pixels, std::vector<uint8_t>(px, px + 8));
}

// What the window system tells a window, as the procedure sees it: its placement when it is
// created and when it is first shown; a maximise, minimise or restore by the window manager as the
// system command first (which the procedure may refuse: the window goes back); a border drag as
// WM_SIZING, whose answer the window takes.
namespace {
bool gRefuseMaximize;
intptr_t RefusingProc(PlatformWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  gSeen.push_back(msg);
  if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_MAXIMIZE && gRefuseMaximize) return 0;
  if (msg == WM_SIZING && lp) {
    auto* r = reinterpret_cast<PlatformRect*>(lp);
    r->bottom = r->top + (r->right - r->left) * 3 / 4;  // keeps 4:3
  }
  return PlatformDefWindowProc(w, msg, wp, lp);
}
}  // namespace

TEST_F(PlatformTestBackend, WindowSystemMessagesReachTheProcedure) {
  PlatformWindowDesc d;
  d.className = "c";
  d.title = "t";
  d.width = 320;
  d.height = 240;
  d.proc = RefusingProc;
  PlatformWindow* w = PlatformWindowCreate(&d);
  ASSERT_NE(w, nullptr);
  const std::vector<uint32_t> placement = {WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE};
  EXPECT_EQ(Drain(), placement);
  PlatformWindowShow(w, SW_SHOW);
  EXPECT_EQ(Drain(), placement);
  PlatformWindowShow(w, SW_HIDE);
  PlatformWindowShow(w, SW_SHOW);
  EXPECT_EQ(Drain(), std::vector<uint32_t>{});  // only the first show
  struct Case {
    const char* what;
    uint32_t state;
    bool refuse;
    bool maximized, minimized;
    std::vector<uint32_t> seen;
  } cases[] = {
      {"maximised", SIZE_MAXIMIZED, false, true, false, {WM_SYSCOMMAND, WM_WINDOWPOSCHANGED, WM_SIZE}},
      {"restored", SIZE_RESTORED, false, false, false, {WM_SYSCOMMAND, WM_WINDOWPOSCHANGED, WM_SIZE}},
      {"minimised", SIZE_MINIMIZED, false, false, true, {WM_SYSCOMMAND, WM_WINDOWPOSCHANGED, WM_SIZE}},
      {"restored again", SIZE_RESTORED, false, false, false, {WM_SYSCOMMAND, WM_WINDOWPOSCHANGED, WM_SIZE}},
      {"maximise refused", SIZE_MAXIMIZED, true, false, false, {WM_SYSCOMMAND, WM_WINDOWPOSCHANGED, WM_SIZE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gRefuseMaximize = c.refuse;
    PlatformTestWindowLogClear();
    PlatformTestWindowState(w, c.state);
    EXPECT_EQ(Drain(), c.seen);
    EXPECT_EQ(w->maximized.load(), c.maximized);
    EXPECT_EQ(w->minimized.load(), c.minimized);
    // A refused command is undone; an accepted one is not carried out a second time.
    const std::vector<std::string> undo = {"show " + std::to_string(w->id) + " 9"};
    EXPECT_EQ(PlatformTestWindowLog(), c.refuse ? undo : std::vector<std::string>{});
  }
  gRefuseMaximize = false;
  // The person drags the border to 400 x 250: the procedure keeps 4:3, the window takes 400 x 300.
  PlatformTestWindowLogClear();
  PlatformTestResize(w, 400, 250);
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{WM_WINDOWPOSCHANGED, WM_SIZE}));
  EXPECT_EQ(w->width.load(), 400);
  EXPECT_EQ(w->height.load(), 300);
  ASSERT_EQ(PlatformTestWindowLog().size(), 1u);
  EXPECT_EQ(PlatformTestWindowLog()[0].rfind("move ", 0), 0u);
  EXPECT_NE(PlatformTestWindowLog()[0].find(" 400x300"), std::string::npos);
}

TEST_F(PlatformTestBackend, MessageBoxesAnswerFromTheScriptElseTheDefault) {
  EXPECT_EQ(PlatformMessageBox(nullptr, "q", "T", MB_YESNO | MB_ICONQUESTION), IDYES);
  PlatformTestBoxAnswer(1);
  EXPECT_EQ(PlatformMessageBox(nullptr, "q", "T", MB_YESNO), IDNO);
  const PlatformBoxButton buttons[] = {{100, "Edit"}, {101, "Exit"}};
  EXPECT_EQ(PlatformMessageBoxButtons(nullptr, "err", "E", buttons, 2, 1, MB_ICONERROR), 101);
  PlatformTestBoxAnswer(-1);  // closed without a button, no Cancel: the default
  EXPECT_EQ(PlatformMessageBoxButtons(nullptr, "err", "E", buttons, 2, 0, 0), 100);
  ASSERT_EQ(PlatformTestBoxes().size(), 4u);
  EXPECT_EQ(PlatformTestBoxes()[2].buttons, (std::vector<std::string>{"Edit", "Exit"}));
  EXPECT_EQ(PlatformTestBoxes()[2].iconType, MB_ICONERROR);
  // Shift-JIS in, recorded as given.
  PlatformMessageBox(nullptr, "\x83\x65\x83\x58\x83\x67", "", MB_OK);
  EXPECT_EQ(PlatformTestBoxes().back().text, "\x83\x65\x83\x58\x83\x67");
}

// A quit signal that arrives while a box is open closes it: the person's scripted answer does not
// count; the box answers Cancel when it has one, else its default button. After the signal no box
// opens at all (a chain of boxes cannot keep an ending engine alive), from any thread, until the
// signal handlers are installed again for a new run.
TEST_F(PlatformTestBackend, QuitSignalClosesAnOpenBox) {
  PlatformQuitSignalsInstall([] {});
  PlatformTestSetBoxHook([](const PlatformTestBox&) { raise(SIGTERM); });
  struct Case {
    uint32_t type;
    int32_t scripted, answer;
  } cases[] = {
      {MB_YESNOCANCEL, 1, IDCANCEL},
      {MB_OKCANCEL, 0, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, 0, IDNO},
      {MB_YESNO, 1, IDYES},
  };
  for (const Case& c : cases) {
    PlatformTestBoxesClear();
    PlatformQuitSignalsInstall([] {});
    PlatformTestBoxAnswer(c.scripted);
    EXPECT_EQ(PlatformMessageBox(nullptr, "q", "T", c.type), c.answer) << c.type;
    // The next box, due right after, is not shown.
    EXPECT_EQ(PlatformMessageBox(nullptr, "q", "T", c.type), c.answer) << c.type;
    std::atomic<int32_t> answer{0};
    std::thread asker([&] { answer = PlatformMessageBox(nullptr, "q", "T", c.type); });
    PlatformMessage m;
    for (int i = 0; i < 5000 && answer == 0; ++i) {
      PlatformPeekMessage(&m);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    asker.join();
    EXPECT_EQ(answer, c.answer) << c.type;
    EXPECT_EQ(PlatformTestBoxes().size(), 1u) << c.type;
  }
  PlatformTestSetBoxHook(nullptr);
  PlatformQuitSignalsInstall([] {});
  PlatformTestBoxAnswer(1);
  EXPECT_EQ(PlatformMessageBox(nullptr, "q", "T", MB_YESNO), IDNO);
}

TEST_F(PlatformTestBackend, BoxFromAnotherThreadIsShownByTheMainThreadsPump) {
  PlatformTestBoxAnswer(1);
  std::atomic<int32_t> answer{0};
  std::thread asker([&] { answer = PlatformMessageBox(nullptr, "q", "T", MB_YESNO); });
  PlatformMessage m;
  for (int i = 0; i < 5000 && answer == 0; ++i) {
    PlatformPeekMessage(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  asker.join();
  EXPECT_EQ(answer, IDNO);
  ASSERT_EQ(PlatformTestBoxes().size(), 1u);
}

TEST_F(PlatformTestBackend, FakeClockMovesOnlyBySleepsAndTests) {
  PlatformTestClockSet(0xFFFFFFF0u);
  PlatformSleep(0x20);
  EXPECT_EQ(PlatformTimeGetTime(), 0x10u);  // wraps like the system timer
  PlatformTestClockAdvance(5);
  EXPECT_EQ(PlatformTimeGetTime(), 0x15u);
  EXPECT_EQ(PlatformTestSleeps(), std::vector<uint32_t>{0x20});
}

TEST_F(PlatformTestBackend, ShowCursorCountsLikeADisplayCounter) {
  PlatformTestWindowLogClear();
  EXPECT_EQ(PlatformShowCursor(false), -1);
  EXPECT_EQ(PlatformShowCursor(false), -2);
  EXPECT_EQ(PlatformShowCursor(true), -1);
  EXPECT_EQ(PlatformShowCursor(true), 0);
  EXPECT_EQ(PlatformTestWindowLog(), (std::vector<std::string>{"cursor 0", "cursor 1"}));
}

TEST_F(PlatformTestBackend, FindAndRaiseLooksLocallyThenAtRunningEngines) {
  PlatformWindow* w = MakeWindow("main-class");
  PlatformWindowShow(w, SW_MINIMIZE);
  EXPECT_TRUE(PlatformWindowFindAndRaise("main-class"));
  EXPECT_EQ(w->raiseCount, 1u);
  EXPECT_FALSE(PlatformWindowIsIconic(w));
  EXPECT_FALSE(PlatformWindowFindAndRaise("other"));
  PlatformTestRemoteWindow("other", true);
  EXPECT_TRUE(PlatformWindowFindAndRaise("other"));
  EXPECT_EQ(PlatformTestRemoteRaises(), std::vector<std::string>{"other"});
}

TEST_F(PlatformTestBackend, FailedPadPollReadsCentredWithoutButtons) {
  PlatformTestJoystickSetCount(2);
  PlatformTestJoystickSet(0, true, 0, 65535, 0x5);
  PlatformJoyInfo info;
  EXPECT_EQ(PlatformJoystickPoll(0, &info), 0);
  EXPECT_EQ(info.x, 0u);
  EXPECT_EQ(info.buttons, 0x5u);
  PlatformTestJoystickSet(0, false, 0, 0, 0xFF);
  EXPECT_EQ(PlatformJoystickPoll(0, &info), -1);
  EXPECT_EQ(info.x, PLATFORM_JOY_CENTRE);
  EXPECT_EQ(info.y, PLATFORM_JOY_CENTRE);
  EXPECT_EQ(info.buttons, 0u);
}

// --- The real backend (dummy video driver) ---------------------------------------------------

class PlatformSdlBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    ASSERT_EQ(PlatformInit("sdl"), 0);
  }
  void TearDown() override { PlatformShutdown(); }
  TempFolder runtime;
};

TEST_F(PlatformSdlBackend, LockFileMutexIsExclusiveUntilReleasedAndNamesAreEscaped) {
  PlatformMutex* a = nullptr;
  PlatformMutex* b = nullptr;
  ASSERT_EQ(PlatformMutexCreate(":home:x/y%z", &a), PLATFORM_MUTEX_CREATED);
  EXPECT_EQ(PlatformMutexCreate(":home:x/y%z", &b), PLATFORM_MUTEX_EXISTS);
  EXPECT_EQ(b, nullptr);
  struct stat st;
  EXPECT_EQ(stat(runtime.Join(":home:x%2Fy%25z.lock").c_str(), &st), 0);
  PlatformMutexRelease(a);
  ASSERT_EQ(PlatformMutexCreate(":home:x/y%z", &b), PLATFORM_MUTEX_CREATED);
  PlatformMutexRelease(b);
  // Released locks leave no file behind.
  EXPECT_NE(stat(runtime.Join(":home:x%2Fy%25z.lock").c_str(), &st), 0);
  // A name too long for a socket path is cut and hashed: two long names stay apart.
  std::string l1(300, 'a'), l2 = "b" + std::string(299, 'a');
  std::string p1 = PlatformRuntimePath(l1.c_str(), ".sock"), p2 = PlatformRuntimePath(l2.c_str(), ".sock");
  EXPECT_LT(p1.size(), 108u);
  EXPECT_NE(p1, p2);
}

TEST_F(PlatformSdlBackend, SpawnWaitsForExitCodesAndFailsForMissingPrograms) {
  PlatformProcess* p = nullptr;
  const char* ok[] = {"sh", "-c", "exit 3", nullptr};
  ASSERT_EQ(PlatformProcessSpawn(ok, runtime.path.c_str(), &p), 0);
  int32_t code = -1;
  EXPECT_EQ(PlatformProcessWait(p, 0xFFFFFFFFu, &code), 0);
  EXPECT_EQ(code, 3);
  PlatformProcessClose(p);
  const char* slow[] = {"sleep", "0.3", nullptr};
  ASSERT_EQ(PlatformProcessSpawn(slow, nullptr, &p), 0);
  EXPECT_EQ(PlatformProcessWait(p, 20, &code), 1);
  PlatformProcessClose(p);
  const char* missing[] = {"/nonexistent/vantir-no-such-program", nullptr};
  EXPECT_EQ(PlatformProcessSpawn(missing, nullptr, &p), -1);
  EXPECT_EQ(p, nullptr);
}

TEST_F(PlatformSdlBackend, ClockIsMonotonicAndSleepWaits) {
  uint32_t t0 = PlatformTimeGetTime();
  PlatformSleep(15);
  EXPECT_GE(PlatformTimeGetTime() - t0, 15u);
}

TEST_F(PlatformSdlBackend, WithoutADisplayBoxesGoToStandardErrorInUtf8) {
  testing::internal::CaptureStderr();
  // "テスト" in Shift-JIS.
  int32_t r = PlatformMessageBox(nullptr, "\x83\x65\x83\x58\x83\x67", "Title", MB_YESNO | MB_DEFBUTTON2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, IDNO);
  EXPECT_EQ(err, "Title: \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\n");
}

TEST_F(PlatformSdlBackend, SecondEngineRaisesTheWindowThroughItsSocket) {
  PlatformWindow* w = MakeWindow(":tmp:game:vantir");
  ASSERT_NE(w, nullptr);
  struct stat st;
  ASSERT_EQ(stat(PlatformRuntimePath(":tmp:game:vantir", ".sock").c_str(), &st), 0);
  PlatformWindowDestroy(w);
  EXPECT_NE(stat(PlatformRuntimePath(":tmp:game:vantir", ".sock").c_str(), &st), 0);
  w = MakeWindow(":tmp:game:vantir");
  ASSERT_NE(w, nullptr);
  // What a second engine does: knock on the socket (the in-process lookup is bypassed).
  PlatformVideoDevice* dev = PlatformVideoCurrent();
  EXPECT_TRUE(dev->RaiseRemote(dev, ":tmp:game:vantir"));
  EXPECT_FALSE(dev->RaiseRemote(dev, ":tmp:other:vantir"));
  Drain();
  EXPECT_EQ(w->raiseCount, 1u);
}

TEST_F(PlatformSdlBackend, SdlEventsBecomeMessagesWithVirtualKeys) {
  PlatformWindow* w = MakeWindow();
  ASSERT_NE(w, nullptr);
  SDL_Window* sdl = SDL_GetWindowFromID(1);
  ASSERT_NE(sdl, nullptr);
  Drain();
  struct Case {
    SDL_Scancode sc;
    SDL_Keycode sym;
    uint8_t vk;
  } cases[] = {{SDL_SCANCODE_A, SDLK_a, 'A'},         {SDL_SCANCODE_0, SDLK_0, '0'},
               {SDL_SCANCODE_RETURN, SDLK_RETURN, VK_RETURN}, {SDL_SCANCODE_F5, SDLK_F5, 0x74},
               {SDL_SCANCODE_KP_3, SDLK_KP_3, 0x63},   {SDL_SCANCODE_LEFT, SDLK_LEFT, VK_LEFT},
               {SDL_SCANCODE_RCTRL, SDLK_RCTRL, VK_CONTROL}, {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, VK_OEM_1},
               {SDL_SCANCODE_INTERNATIONAL3, SDLK_BACKSLASH, VK_OEM_5}};
  for (const Case& c : cases) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(sdl);
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = c.sc;
    e.key.keysym.sym = c.sym;
    SDL_PushEvent(&e);
    PlatformMessage m;
    ASSERT_TRUE(PlatformPeekMessage(&m));
    ASSERT_EQ(PlatformGetMessage(&m), 1);
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(m.wParam, c.vk) << SDL_GetScancodeName(c.sc);
    uint8_t k[256];
    PlatformGetKeyboardState(k);
    EXPECT_EQ(k[c.vk] & 0x80, 0x80);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    Drain();
    PlatformGetKeyboardState(k);
    EXPECT_EQ(k[c.vk] & 0x80, 0);
  }
  // The window's close button asks the window procedure first (WM_SYSCOMMAND SC_CLOSE).
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(sdl);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
  EXPECT_EQ(Drain(), (std::vector<uint32_t>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
}

TEST_F(PlatformSdlBackend, VirtualPadAxesMapAroundTheCentre) {
  ASSERT_EQ(PlatformJoystickCount(), 16u);
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
  ASSERT_GE(index, 0);
  SDL_Joystick* j = SDL_JoystickOpen(index);
  ASSERT_NE(j, nullptr);
  struct Case {
    Sint16 x, y;
    uint32_t wx, wy;
  } cases[] = {{0, 0, 32767, 32767}, {-1, 1, 32766, 32768}, {-32768, 32767, 0, 65534}};
  for (const Case& c : cases) {
    SDL_JoystickSetVirtualAxis(j, 0, c.x);
    SDL_JoystickSetVirtualAxis(j, 1, c.y);
    SDL_JoystickSetVirtualButton(j, 2, 1);
    SDL_JoystickUpdate();
    PlatformJoyInfo info;
    ASSERT_EQ(PlatformJoystickPoll(static_cast<uint32_t>(index), &info), 0);
    EXPECT_EQ(info.x, c.wx);
    EXPECT_EQ(info.y, c.wy);
    EXPECT_EQ(info.buttons, 0x4u);
  }
  SDL_JoystickClose(j);
  SDL_JoystickDetachVirtual(index);
  SDL_JoystickUpdate();
  PlatformJoyInfo info;
  EXPECT_EQ(PlatformJoystickPoll(static_cast<uint32_t>(index), &info), -1);
  EXPECT_EQ(info.x, PLATFORM_JOY_CENTRE);
  EXPECT_EQ(info.buttons, 0u);
}

// SDL renumbers its devices when one is unplugged; the engine's pad slots follow the pads
// themselves. Pads A and B are plugged in, A is pulled out and plugged in again: each pad's
// button reaches its own slot and no other, before and after.
TEST_F(PlatformSdlBackend, PadSlotsFollowThePadsThroughUnplugging) {
  ASSERT_EQ(PlatformJoystickCount(), 16u);
  auto attach = [](Uint16 vendor) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 2;
    d.nbuttons = 4;
    d.vendor_id = vendor;
    d.product_id = 0x0100;
    return SDL_JoystickAttachVirtualEx(&d);
  };
  // The device index SDL gives a pad now, found by its vendor.
  auto indexOf = [](Uint16 vendor) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceVendor(i) == vendor) return i;
    return -1;
  };
  constexpr Uint16 kA = 0x1111, kB = 0x2222;
  // Presses button `button` on the pad of this vendor (and nothing else), then reads all slots.
  auto press = [&](Uint16 vendor, int button, std::vector<uint32_t>* slots) {
    SDL_Joystick* j = SDL_JoystickOpen(indexOf(vendor));
    ASSERT_NE(j, nullptr);
    for (int b = 0; b < 4; ++b) SDL_JoystickSetVirtualButton(j, b, b == button);
    SDL_JoystickUpdate();
    slots->clear();
    for (uint32_t p = 0; p < 3; ++p) {
      PlatformJoyInfo info;
      slots->push_back(PlatformJoystickPoll(p, &info) == 0 ? info.buttons : 0xFFFFFFFFu);
    }
    for (int b = 0; b < 4; ++b) SDL_JoystickSetVirtualButton(j, b, 0);
    SDL_JoystickUpdate();
    SDL_JoystickClose(j);
  };
  constexpr uint32_t kNone = 0xFFFFFFFFu;  // the slot's pad does not answer
  std::vector<uint32_t> slots;
  ASSERT_GE(attach(kA), 0);
  ASSERT_GE(attach(kB), 0);
  ASSERT_NO_FATAL_FAILURE(press(kA, 0, &slots));
  EXPECT_EQ(slots, (std::vector<uint32_t>{0x1, 0, kNone}));
  ASSERT_NO_FATAL_FAILURE(press(kB, 1, &slots));
  EXPECT_EQ(slots, (std::vector<uint32_t>{0, 0x2, kNone}));
  // A out: B becomes SDL's device 0 but stays in slot 1.
  ASSERT_EQ(SDL_JoystickDetachVirtual(indexOf(kA)), 0);
  SDL_JoystickUpdate();
  ASSERT_NO_FATAL_FAILURE(press(kB, 1, &slots));
  EXPECT_EQ(slots, (std::vector<uint32_t>{kNone, 0x2, kNone}));
  // A back in (SDL's device 1 now): slot 0 again.
  ASSERT_GE(attach(kA), 0);
  ASSERT_NO_FATAL_FAILURE(press(kA, 0, &slots));
  EXPECT_EQ(slots, (std::vector<uint32_t>{0x1, 0, kNone}));
  ASSERT_NO_FATAL_FAILURE(press(kB, 1, &slots));
  EXPECT_EQ(slots, (std::vector<uint32_t>{0, 0x2, kNone}));
  while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  SDL_JoystickUpdate();
}

// --- Services without a backend --------------------------------------------------------------


// Sets a variable, or removes it for null.
void EnvPut(const char* name, const char* value) {
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

void WriteText(const std::string& path, const char* text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PlatformUser, FoldersFollowOneXdgRule) {
  EnvKeep keep({"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"});
  const passwd* entry = getpwuid(getuid());
  const std::string account = entry && entry->pw_dir ? entry->pw_dir : "";
  // In the table '@' stands for the case's temporary HOME, '~' for the password database's home
  // folder (cases without HOME), '%' for a configuration folder beside HOME.
  struct Case {
    const char* what;
    bool homeSet;
    const char* dataHome;      // null: unset
    const char* configHome;    // null: unset (user-dirs.dirs then lives in <home>/.config)
    const char* documentsEnv;  // XDG_DOCUMENTS_DIR in the environment; null: unset
    const char* userDirs;      // text of user-dirs.dirs; null: no file
    const char* wantData;
    const char* wantDocuments;
  } cases[] = {
      {"no XDG variables", true, nullptr, nullptr, nullptr, nullptr, "@/.local/share",
       "@/Documents"},
      {"XDG_DATA_HOME set", true, "/srv/data/", nullptr, nullptr, nullptr, "/srv/data",
       "@/Documents"},
      {"a relative XDG_DATA_HOME is ignored", true, "data", nullptr, nullptr, nullptr,
       "@/.local/share", "@/Documents"},
      {"user-dirs.dirs with $HOME/Docs", true, nullptr, nullptr, nullptr,
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
       "@/.local/share", "@/Docs"},
      {"user-dirs.dirs in XDG_CONFIG_HOME: the last usable line counts", true, nullptr, "%",
       nullptr,
       "XDG_DOCUMENTS_DIR=\"/srv/old\"\n  XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"/\"\n"
       "XDG_DOCUMENTS_DIR=\"relative\"\nXDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n",
       "@/.local/share", "@/My \"Docs\""},
      {"missing file", true, nullptr, "%", nullptr, nullptr, "@/.local/share", "@/Documents"},
      {"the environment's XDG_DOCUMENTS_DIR is not the rule", true, nullptr, nullptr, "/env/docs",
       nullptr, "@/.local/share", "@/Documents"},
      {"without HOME the password database names the home", false, nullptr, "%", nullptr,
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "~/.local/share", "~/Docs"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string home = dir.Join("home"), config = dir.Join("config");
    auto expand = [&](const char* s) -> std::string {
      std::string out;
      for (const char* p = s; *p; ++p) {
        if (*p == '~' && account.empty()) return "";  // no home folder at all: nothing to name
        out += *p == '@' ? home : *p == '~' ? account : *p == '%' ? config : std::string(1, *p);
      }
      return out;
    };
    std::filesystem::create_directories(home);
    EnvPut("HOME", c.homeSet ? home.c_str() : nullptr);
    EnvPut("XDG_DATA_HOME", c.dataHome);
    EnvPut("XDG_CONFIG_HOME", c.configHome ? expand(c.configHome).c_str() : nullptr);
    EnvPut("XDG_DOCUMENTS_DIR", c.documentsEnv);
    if (c.userDirs)
      WriteText((c.configHome ? config : home + "/.config") + "/user-dirs.dirs", c.userDirs);
    EXPECT_EQ(PlatformUserHomeFolder(), c.homeSet ? home : account) << c.what;
    EXPECT_EQ(PlatformUserDataFolder(), expand(c.wantData)) << c.what;
    EXPECT_EQ(PlatformUserDocumentsFolder(), expand(c.wantDocuments)) << c.what;
  }
}

TEST(PlatformFindOnPath, OnlyExecutableRegularFilesInPathOrder) {
  EnvKeep keep({"PATH"});
  TempFolder a, b;
  auto make = [](const std::string& path, mode_t mode) {
    WriteText(path, "#!/bin/sh\n");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  };
  make(a.Join("tool"), 0644);  // shadowed by b's executable one
  make(b.Join("tool"), 0755);
  make(a.Join("data"), 0644);
  make(b.Join("run"), 0700);
  std::filesystem::create_directory(a.Join("sub"));  // a folder, searchable but no program
  setenv("PATH", ("/nonexistent:" + a.path + ":" + b.path + "/").c_str(), 1);
  struct Case {
    std::string name;
    bool found;
    std::string want;
  } cases[] = {
      {"tool", true, b.Join("tool")},
      {"run", true, b.Join("run")},
      {"data", false, ""},
      {"sub", false, ""},
      {"missing", false, ""},
      {"", false, ""},
      {b.Join("run"), true, b.Join("run")},  // with '/': as it stands, PATH not used
      {a.Join("data"), false, ""},
  };
  for (const Case& c : cases) {
    std::string path = "unchanged";
    EXPECT_EQ(PlatformFindOnPath(c.name.c_str(), &path), c.found) << c.name;
    EXPECT_EQ(path, c.found ? c.want : "unchanged") << c.name;
  }
  // An empty entry is the working folder.
  const std::string cwd = PlatformCurrentFolder();
  ASSERT_EQ(PlatformSetCurrentFolder(b.path.c_str()), 0);
  setenv("PATH", ("/nonexistent::" + a.path).c_str(), 1);
  std::string path;
  EXPECT_TRUE(PlatformFindOnPath("run", &path));
  EXPECT_EQ(path, "./run");
  EXPECT_FALSE(PlatformFindOnPath("data", &path));
  ASSERT_EQ(PlatformSetCurrentFolder(cwd.c_str()), 0);
}

}  // namespace

// The idle wait of the real backends ends when woken: a thread in a long wait returns once
// PlatformIdleWake is called (before its minute is over), and a wake that comes while a thread
// is between two waits ends its next wait at once.
TEST(PlatformIdleWake, EndsWaitsUnderWayAndTheNextOne) {
  using Clock = std::chrono::steady_clock;
  std::atomic<int> phase{0};
  std::atomic<bool> waiting{false};
  std::thread idle([&] {
    PlatformIdleWaitWakeable(0);  // takes in the wakes made before this test
    waiting = true;
    PlatformIdleWaitWakeable(60000);
    phase = 1;
    while (phase.load() != 2) std::this_thread::yield();  // the wake comes between two waits
    PlatformIdleWaitWakeable(60000);
    phase = 3;
  });
  while (!waiting.load()) std::this_thread::yield();
  const auto start = Clock::now();
  // The thread may not have begun its wait yet: wake until it is over.
  while (phase.load() == 0 && Clock::now() - start < std::chrono::seconds(30)) {
    PlatformIdleWake();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(phase.load(), 1);
  PlatformIdleWake();
  phase = 2;
  while (phase.load() != 3 && Clock::now() - start < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(phase.load(), 3);
  if (phase.load() != 3) PlatformIdleWake();
  idle.join();
}
