// The task-tray icon: command 98 with the test backend (icon pixels, tip, menu set 2, the size
// refusal, showing twice, no tray host), the icon's notifications reaching the window procedure;
// then the real StatusNotifierItem on a private session bus that the test starts, with a small
// watcher standing in for the tray host (skipped when dbus-daemon is missing).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/SysInfo.h"
#include "platform/PlatformTray.h"
#include "platform/test/PlatformTest.h"
#include "tests/EngineGameRun.h"
#include "text/Menu.h"
#include "text/Tray.h"

// posix_spawnp below passes the test's own environment to dbus-daemon.
extern char** environ;

namespace {

// "あ"
const char kA[] = "\x82\xA0";

// Handles every queued message without waiting; a zero from PlatformGetMessage ends the loop
// early.
void Pump() {
  PlatformMessage m{};
  while (PlatformPeekMessage(&m)) {
    if (PlatformGetMessage(&m) == 0) break;
    PlatformDispatchMessage(&m);
  }
}

// A game whose script makes a 16 x 16 icon object (and a 32 x 32 one), a tray menu, and shows
// the icon with the tip.
VtGame TrayGame(const std::string& tip, const char* icon = "icon") {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  // Object "icon" is read from icon16 and "big" from icon32; these are the files WriteIcons makes.
  a.Cmd(1).ArgText(0, ExText("icon")).Arg(6, ExInt(1)).ArgText(33, ExText("icon16"));
  a.Cmd(1).ArgText(0, ExText("big")).Arg(6, ExInt(2)).ArgText(33, ExText("icon32"));
  a.Cmd(63).ArgText(0, ExText("tray/")).ArgText(1, ExText("Tray")).Arg(2, ExInt(1));
  a.Cmd(63)
      .ArgText(0, ExText("tray/open"))
      .ArgText(1, ExText("&Open"))
      .Arg(2, ExInt(1))
      .Arg(6, ExInt(301));
  // An item with an empty label and type 2 is the separator between Open (id 301) and Quit (id
  // 302); Quit's argument 5 is what the tests see as its check mark.
  a.Cmd(63).ArgText(0, ExText("tray/sep")).ArgText(1, ExText("")).Arg(2, ExInt(2));
  a.Cmd(63)
      .ArgText(0, ExText("tray/quit"))
      .ArgText(1, ExText("Quit"))
      .Arg(2, ExInt(3))
      .Arg(6, ExInt(302))
      .Arg(5, ExInt(1));
  // Argument 0 = 1 shows the icon, with the tip in argument 1, the icon object in argument 2 and
  // the menu in argument 3.
  a.Cmd(98)
      .Arg(0, ExInt(1))
      .ArgText(1, ExText(tip))
      .ArgText(2, ExText(icon))
      .ArgText(3, ExText("tray/"));
  GameIdle(a);
  return GameOf({a});
}

// A BMP file of w x h 32-bit pixels, each (b, g, r, a) = (x, y, 200, 255).
std::vector<uint8_t> Bmp(int32_t w, int32_t h) {
  // 54 bytes of headers (14 for the file, 40 for the info) come before the pixels; for 16 x 16
  // that is 54 + 1024 = 1078 bytes.
  std::vector<uint8_t> f(54 + static_cast<size_t>(w * h * 4), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  // One plane, 32 bits per pixel, no compression (the zeroed bytes).
  f[26] = 1;
  f[28] = 32;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // A positive height stores rows bottom-up, hence h - 1 - y; pixel (5, 9) is written as b 5,
      // g 9, r 200, a 255.
      uint8_t* p = &f[54 + static_cast<size_t>(((h - 1 - y) * w + x) * 4)];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 200;
      p[3] = 255;
    }
  return f;
}

// The script runs only inside run.Frames, so files written after the run starts still exist when
// the objects are made.
void WriteIcons(EngineGameRun& run) {
  ASSERT_TRUE(VtWriteFile(run.dir.Join("icon16.bmp"), Bmp(16, 16)));
  ASSERT_TRUE(VtWriteFile(run.dir.Join("icon32.bmp"), Bmp(32, 32)));
}

class TrayTest : public ::testing::Test {
 protected:
  // Each test starts with a tray host present, and TearDown restores that and the default backend
  // so a test's setup cannot leak into the next.
  void SetUp() override { PlatformTestTrayNoHost(false); }
  void TearDown() override {
    PlatformTestTrayNoHost(false);
    PlatformTrayBackendSet(nullptr);
  }
};

TEST_F(TrayTest, IconTipAndMenuReachTheTray) {
  std::string tip = "Tip ";
  while (tip.size() < 4096) tip += kA;
  EngineGameRun run(TrayGame(tip));
  ASSERT_TRUE(run.Started());
  WriteIcons(run);
  PlatformTestBoxesClear();
  run.Frames(1);
  ASSERT_TRUE(PlatformTestTrayShown());
  EXPECT_EQ(Tray.shown, 1);
  EXPECT_EQ(Tray.visible, 1);
  const PlatformTrayState& s = PlatformTestTrayState();
  // 63 bytes fit: "Tip " and 29 double-byte characters (62 bytes).
  EXPECT_EQ(s.tip, tip.substr(0, 62));
  ASSERT_EQ(s.iconWidth, 16);
  ASSERT_EQ(s.iconArgb.size(), 16u * 16 * 4);
  // Pixel (5, 9): A, R, G, B.
  const uint8_t* p = &s.iconArgb[(9 * 16 + 5) * 4];
  // The tray stores A, R, G, B, so the BMP's (b, g, r) = (5, 9, 200) appears reversed after the
  // alpha byte.
  EXPECT_EQ(p[1], 200);
  EXPECT_EQ(p[2], 9);
  EXPECT_EQ(p[3], 5);
  ASSERT_EQ(s.menu.size(), 3u);
  EXPECT_EQ(s.menu[0].label, "&Open");
  EXPECT_EQ(s.menu[0].commandId, 301u);
  EXPECT_TRUE(s.menu[1].separator);
  EXPECT_TRUE(s.menu[2].checked);
  // The tray menu is set 2; Quit is starred because it is checked.
  EXPECT_EQ(MenuSetDescribe(2), "[MENUSET(0)[&Open(301) - *Quit(302)]]");
  EXPECT_TRUE(PlatformTestBoxes().empty());
  EXPECT_EQ(PlatformTestTrayAdds(), 1);

  // A chosen tray menu item reaches the window procedure.
  EngineRun.LastMenuCommand = 0;
  // Index 2 is Quit, whose id 302 must arrive through the message queue, hence Pump.
  PlatformTestTrayMenuClick(2);
  Pump();
  EXPECT_EQ(EngineRun.LastMenuCommand.load(), 302);
  // A right click asks for the engine's own pop-up of set 2 at the cursor.
  PlatformTestTrayActivate(WM_RBUTTONUP);
  Pump();
  EXPECT_EQ(EngineRun.PopupMenuRequest.load(), 2);
  // The keys go to the game window, and the next frame's pop-up takes them; the item chosen is
  // Open, id 301.
  PlatformTestKey(EngineRun.GameWindowTable[0]->hwnd.load(), VK_DOWN, true);
  PlatformTestKey(EngineRun.GameWindowTable[0]->hwnd.load(), VK_RETURN, true);
  run.Frames(1);
  Pump();
  EXPECT_EQ(EngineRun.LastMenuCommand.load(), 301);
}

TEST_F(TrayTest, AWrongSizedIconGivesTheBoxAndTheProgramIconAndTwiceModifies) {
  // "big" is 32 x 32, so command 98 shows a box naming the 16x16 size and the tray falls back to
  // the program's 16-wide icon, added once.
  EngineGameRun run(TrayGame("t", "big"));
  ASSERT_TRUE(run.Started());
  WriteIcons(run);
  PlatformTestBoxesClear();
  run.Frames(1);
  ASSERT_EQ(PlatformTestBoxes().size(), 1u);
  EXPECT_EQ(PlatformTestBoxes()[0].text.substr(0, 10), "ICON ERR.\n");
  EXPECT_NE(PlatformTestBoxes()[0].text.find(" 16x16 "), std::string::npos);
  EXPECT_TRUE(PlatformTestTrayShown());
  EXPECT_EQ(PlatformTestTrayState().iconWidth, 16);  // the program's icon
  EXPECT_EQ(PlatformTestTrayAdds(), 1);
}

TEST_F(TrayTest, ShowingTwiceModifiesAndZeroRemoves) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  // Two shows in one frame add the icon once; the second only changes the tip to "two".
  a.Cmd(98).Arg(0, ExInt(1)).ArgText(1, ExText("one"));
  a.Cmd(98).Arg(0, ExInt(1)).ArgText(1, ExText("two"));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Cmd(98).Arg(0, ExInt(0));
  a.Cmd(98).Arg(0, ExInt(1)).ArgText(2, ExText("missing"));  // no such object: nothing
  a.Cmd(99).Arg(0, ExInt(5));
  GameIdle(a);
  EngineGameRun run(GameOf({a}));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  EXPECT_EQ(PlatformTestTrayAdds(), 1);
  EXPECT_EQ(PlatformTestTrayState().tip, "two");
  // Command 102 waits a frame, then argument 0 = 0 removes the icon; the later show naming a
  // missing object leaves it hidden.
  run.Frames(2);
  EXPECT_FALSE(PlatformTestTrayShown());
  EXPECT_EQ(Tray.shown, 0);
  EXPECT_EQ(EngineGameRun::Error(), 0u);
}

// The icon made from the script's object stays through updates that change only the tip, and
// goes with the icon's removal (showing it again without an object gives the program's icon).
TEST_F(TrayTest, ATipOnlyUpdateKeepsTheMadeIcon) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(1).ArgText(0, ExText("icon")).Arg(6, ExInt(1)).ArgText(33, ExText("icon16"));
  a.Cmd(98).Arg(0, ExInt(1)).ArgText(1, ExText("one")).ArgText(2, ExText("icon"));
  a.Cmd(102).Arg(0, ExInt(1));
  // This show names no icon object, so only the tip may change.
  a.Cmd(98).Arg(0, ExInt(1)).ArgText(1, ExText("two"));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Cmd(98).Arg(0, ExInt(0));
  // After the removal this show names no object, so the tray's 16-wide icon must no longer be the
  // object's picture.
  a.Cmd(98).Arg(0, ExInt(1)).ArgText(1, ExText("three"));
  GameIdle(a);
  EngineGameRun run(GameOf({a}));
  ASSERT_TRUE(run.Started());
  WriteIcons(run);
  // Pixel (5, 9) of the object: A, R, G, B = 255, 200, 9, 5.
  auto objectPixel = [] {
    const PlatformTrayState& s = PlatformTestTrayState();
    if (s.iconArgb.size() != 16u * 16 * 4) return false;
    const uint8_t* p = &s.iconArgb[(9 * 16 + 5) * 4];
    return p[1] == 200 && p[2] == 9 && p[3] == 5;
  };
  run.Frames(1);
  EXPECT_EQ(PlatformTestTrayState().tip, "one");
  EXPECT_TRUE(objectPixel());
  run.Frames(1);
  EXPECT_EQ(PlatformTestTrayState().tip, "two");
  EXPECT_TRUE(objectPixel()) << "a tip-only update replaced the script's icon";
  EXPECT_EQ(PlatformTestTrayAdds(), 1);
  run.Frames(1);
  EXPECT_EQ(PlatformTestTrayState().tip, "three");
  EXPECT_EQ(PlatformTestTrayState().iconWidth, 16);
  EXPECT_FALSE(objectPixel()) << "the removed icon's picture came back";
  EXPECT_EQ(EngineGameRun::Error(), 0u);
}

// Collects debug log lines while the sink is set, which is only during the frame under test.
std::vector<std::string> gLog;
void LogLine(const char* line) { gLog.push_back(line); }

TEST_F(TrayTest, WithoutATrayHostTheIconIsHiddenWithoutABox) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(98).Arg(0, ExInt(1)).ArgText(1, ExText("one"));
  a.Cmd(98).Arg(0, ExInt(1)).ArgText(1, ExText("two"));
  GameIdle(a);
  EngineGameRun run(GameOf({a}));
  ASSERT_TRUE(run.Started());
  PlatformTestTrayNoHost(true);
  PlatformTestBoxesClear();
  gLog.clear();
  DebugLogSetSink(LogLine);
  run.Frames(1);
  DebugLogSetSink(nullptr);
  // With no host the icon counts as shown but not visible; two shows give no box and exactly one
  // log line about the task-tray icon.
  EXPECT_EQ(Tray.shown, 1);
  EXPECT_EQ(Tray.visible, 0);
  EXPECT_TRUE(PlatformTestBoxes().empty());
  size_t said = 0;
  for (const std::string& l : gLog) said += l.find("task-tray icon") != std::string::npos;
  EXPECT_EQ(said, 1u);
  EXPECT_EQ(EngineGameRun::Error(), 0u);
}

// ---- the real item on a private session bus ----------------------------------------------------

// A private dbus-daemon for this test, ended by the destructor.
struct PrivateBus {
  pid_t pid = -1;
  std::string address;
  PrivateBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The daemon's stdout goes to the pipe's write end and its stderr to /dev/null;
    // --print-address=1 makes it write its address there.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"dbus-daemon", "--session",         "--nofork",
                          "--nopidfile", "--print-address=1", nullptr};
    if (posix_spawnp(&pid, "dbus-daemon", &fa, nullptr, const_cast<char**>(argv), environ) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write end so that read returns 0 if the daemon exits without printing,
    // ending the loop.
    close(fds[1]);
    char buf[512];
    std::string line;
    ssize_t n = 0;
    while (pid > 0 && line.find('\n') == std::string::npos &&
           (n = read(fds[0], buf, sizeof buf)) > 0)
      line.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    // Only a whole first line counts as the address; otherwise address stays empty and the test
    // skips.
    if (line.find('\n') != std::string::npos) address = line.substr(0, line.find('\n'));
  }
  ~PrivateBus() {
    if (pid > 0) {
      // The daemon runs with --nofork, so pid is the daemon itself; it is stopped and reaped here.
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The tray host's watcher: records the items that register.
struct Watcher {
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::vector<std::string> items;

  // Runs on the watcher thread, so items is guarded by lock; a message without a string argument
  // is answered with -EINVAL.
  static int Register(sd_bus_message* m, void* self, sd_bus_error*) {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0) return -EINVAL;
    auto* w = static_cast<Watcher*>(self);
    std::lock_guard<std::mutex> g(w->lock);
    w->items.push_back(name);
    return sd_bus_reply_method_return(m, "");
  }
  bool Start() {
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", Register, 0),
        SD_BUS_VTABLE_END,
    };
    // Opens the user bus, which is the private one because the test sets DBUS_SESSION_BUS_ADDRESS
    // before Start.
    if (sd_bus_open_user(&bus) < 0) return false;
    if (sd_bus_add_object_vtable(bus, &slot, "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", kVtable, this) < 0)
      return false;
    if (sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) < 0) return false;
    // Handles every pending message, then waits up to 10 ms (sd_bus_wait takes microseconds)
    // before checking stop again.
    thread = std::thread([this] {
      while (!stop) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        sd_bus_wait(bus, 10000);
      }
    });
    return true;
  }
  ~Watcher() {
    // The thread is joined before the slot and bus are released, since it uses the bus until it
    // stops.
    stop = true;
    if (thread.joinable()) thread.join();
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
  }
};

TEST_F(TrayTest, StatusNotifierItemOnAPrivateBus) {
  if (!ToolPresent("dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
  PrivateBus daemon;
  if (daemon.address.empty()) GTEST_SKIP() << "dbus-daemon did not start";
  // EnvKeep restores the address afterwards; it is set before the watcher and the engine start so
  // both join the private bus.
  EnvKeep keep({"DBUS_SESSION_BUS_ADDRESS"});
  setenv("DBUS_SESSION_BUS_ADDRESS", daemon.address.c_str(), 1);
  Watcher watcher;
  ASSERT_TRUE(watcher.Start());

  EngineGameRun run(TrayGame("Hello"));
  ASSERT_TRUE(run.Started());
  WriteIcons(run);
  // The dbus backend is chosen before the first frame, when command 98 runs.
  PlatformTrayBackendSet("dbus");
  run.Frames(1);
  ASSERT_EQ(Tray.visible, 1);
  std::string item;
  {
    std::lock_guard<std::mutex> g(watcher.lock);
    ASSERT_EQ(watcher.items.size(), 1u);
    item = watcher.items[0];
  }
  // The registered name starts with the StatusNotifierItem prefix.
  EXPECT_EQ(item.rfind("org.kde.StatusNotifierItem-", 0), 0u);

  sd_bus* client = nullptr;
  ASSERT_GE(sd_bus_open_user(&client), 0);
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The icon's pixels.
  ASSERT_GE(
      sd_bus_get_property(client, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                          "IconPixmap", &err, &reply, "a(iiay)"),
      0)
      << err.message;
  int32_t w = 0, h = 0;
  const void* data = nullptr;
  size_t size = 0;
  ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "(iiay)"), 0);
  ASSERT_GE(sd_bus_message_enter_container(reply, 'r', "iiay"), 0);
  ASSERT_GE(sd_bus_message_read(reply, "ii", &w, &h), 0);
  ASSERT_GE(sd_bus_message_read_array(reply, 'y', &data, &size), 0);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  ASSERT_EQ(size, 16u * 16 * 4);
  const uint8_t* px = static_cast<const uint8_t*>(data) + (9 * 16 + 5) * 4;
  // Pixel (5, 9) reads as A, R, G, B = 255, 200, 9, 5, the same order the test backend keeps.
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 200);
  EXPECT_EQ(px[2], 9);
  EXPECT_EQ(px[3], 5);
  reply = sd_bus_message_unref(reply);
  // The tip.
  ASSERT_GE(
      sd_bus_get_property(client, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                          "ToolTip", &err, &reply, "(sa(iiay)ss)"),
      0);
  const char* iconName = nullptr;
  const char* title = nullptr;
  // ToolTip is (icon name, pixmaps, title, text); the pixmaps are skipped and the title must be
  // the tip.
  ASSERT_GE(sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss"), 0);
  ASSERT_GE(sd_bus_message_read(reply, "s", &iconName), 0);
  ASSERT_GE(sd_bus_message_skip(reply, "a(iiay)"), 0);
  ASSERT_GE(sd_bus_message_read(reply, "s", &title), 0);
  EXPECT_STREQ(title, "Hello");
  reply = sd_bus_message_unref(reply);

  // Activation reaches the window procedure: a context click asks for the pop-up of set 2.
  ASSERT_GE(
      sd_bus_call_method(client, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                         "ContextMenu", &err, nullptr, "ii", 3, 4),
      0);
  Pump();
  EXPECT_EQ(EngineRun.PopupMenuRequest.load(), 2);
  EngineRun.PopupMenuRequest = 0;

  // The menu lists set 2; a clicked item posts its id.
  ASSERT_GE(sd_bus_call_method(client, item.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                               "GetLayout", &err, &reply, "iias", 0, -1, 0),
            0)
      << err.message;
  uint32_t revision = 0;
  ASSERT_GE(sd_bus_message_read(reply, "u", &revision), 0);
  ASSERT_GE(sd_bus_message_enter_container(reply, 'r', "ia{sv}av"), 0);
  int32_t rootId = -1;
  ASSERT_GE(sd_bus_message_read(reply, "i", &rootId), 0);
  ASSERT_GE(sd_bus_message_skip(reply, "a{sv}"), 0);
  ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "v"), 0);
  std::vector<std::pair<int32_t, std::string>> children;
  while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
    int32_t id = 0;
    // An entry without a label property stays "-", which is how the separator is recognised.
    std::string label = "-";
    ASSERT_GE(sd_bus_message_enter_container(reply, 'r', "ia{sv}av"), 0);
    ASSERT_GE(sd_bus_message_read(reply, "i", &id), 0);
    ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "{sv}"), 0);
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
      const char* key = nullptr;
      ASSERT_GE(sd_bus_message_read(reply, "s", &key), 0);
      // Only the label is read; every other property value is skipped, and each container is left
      // in the order it was entered.
      if (std::string(key) == "label") {
        const char* v = nullptr;
        ASSERT_GE(sd_bus_message_read(reply, "v", "s", &v), 0);
        label = v;
      } else {
        ASSERT_GE(sd_bus_message_skip(reply, "v"), 0);
      }
      ASSERT_GE(sd_bus_message_exit_container(reply), 0);
    }
    ASSERT_GE(sd_bus_message_exit_container(reply), 0);
    ASSERT_GE(sd_bus_message_skip(reply, "av"), 0);
    ASSERT_GE(sd_bus_message_exit_container(reply), 0);
    ASSERT_GE(sd_bus_message_exit_container(reply), 0);
    children.emplace_back(id, label);
  }
  reply = sd_bus_message_unref(reply);
  ASSERT_EQ(children.size(), 3u);
  // The engine's "&Open" is shown with "_" marking the shortcut letter.
  EXPECT_EQ(children[0].second, "_Open");
  EXPECT_EQ(children[1].second, "-");
  EXPECT_EQ(children[2].second, "Quit");
  EngineRun.LastMenuCommand = 0;
  // A clicked event on the first child must post Open's id, 301.
  ASSERT_GE(sd_bus_call_method(client, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                               &err, nullptr, "isvu", children[0].first, "clicked", "s", "", 0u),
            0);
  Pump();
  EXPECT_EQ(EngineRun.LastMenuCommand.load(), 301);
  sd_bus_error_free(&err);
  sd_bus_flush_close_unref(client);
  // Removing the icon leaves the bus.
  TrayIconRemove();
  EXPECT_FALSE(PlatformTrayShown());
}

TEST_F(TrayTest, NoSessionBusMeansAHiddenIcon) {
  EnvKeep keep({"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
  TempFolder empty;
  // Both the bus address and XDG_RUNTIME_DIR point into an empty folder, so no session bus can be
  // reached; the icon counts as shown but stays hidden, with no box and no error.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + empty.Join("none")).c_str(), 1);
  setenv("XDG_RUNTIME_DIR", empty.path.c_str(), 1);
  EngineGameRun run(TrayGame("Hello"));
  ASSERT_TRUE(run.Started());
  WriteIcons(run);
  PlatformTrayBackendSet("dbus");
  PlatformTestBoxesClear();
  run.Frames(1);
  EXPECT_EQ(Tray.shown, 1);
  EXPECT_EQ(Tray.visible, 0);
  EXPECT_TRUE(PlatformTestBoxes().empty());
  EXPECT_EQ(EngineGameRun::Error(), 0u);
}

}  // namespace
