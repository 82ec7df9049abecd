// Menus: the tree that commands 63..66 build, the menu sets built from it (read back as text
// pictures), the pop-up that the frame function shows after command 64 with injected keys and
// clicks, the menu bar on the main window and in the full-screen strip, and the limits.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "core/ErrorCodes.h"
#include "core/ObjectTree.h"
#include "display/Display.h"
#include "graphics/Layer.h"
#include "platform/PlatformVideo.h"
#include "platform/test/PlatformTest.h"
#include "tests/EngineGameRun.h"
#include "text/Menu.h"

namespace {

// "あ"
const char kA[] = "\x82\xA0";

ScriptAsm& Item(ScriptAsm& a, const std::string& path, const std::string& text, int64_t key,
                int64_t id = 0) {
  a.Cmd(63).ArgText(0, ExText(path)).ArgText(1, ExText(text)).Arg(2, ExInt(key)).Arg(6, ExInt(id));
  return a;
}

// A File menu (open, a separator, a greyed quit, a hidden item) and an Edit menu whose items
// show key order and equal keys in creation order, with a checked item and a nested submenu.
void BuildSample(ScriptAsm& a) {
  Item(a, "file/", "File", 1);
  Item(a, "file/open", "Open", 2, 101);
  Item(a, "file/sep", "", 3);
  Item(a, "file/quit", "Quit", 4, 102).Arg(4, ExInt(0));
  Item(a, "file/hidden", "Hidden", 5, 103).Arg(3, ExInt(0));
  Item(a, "edit/", "Edit", 2);
  Item(a, "edit/a", "A", 5, 201).Arg(5, ExInt(1));
  Item(a, "edit/b", "B", 1, 202);
  Item(a, "edit/c", "C", 1, 203);
  Item(a, "edit/more/", "More", 9);
  Item(a, "edit/more/deep", "Deep", 1, 70000);
  Item(a, "edit/more/wide", "Wide", 2, 0x100000005LL);
}

// A 300 x 150 folder "sub/" shown in sub window `window` (titled `title`) with menu set ":M0/" as
// its bar.
void SubWindowWithBar(ScriptAsm& a, int window, const char* title) {
  a.Cmd(1)
      .ArgText(kLsName, ExText("sub/"))
      .Arg(kLsWidth, ExInt(300))
      .Arg(kLsHeight, ExInt(150))
      .Arg(kLsOrder, ExInt(2));
  a.Cmd(103)
      .Arg(0, ExInt(window))
      .ArgText(1, ExText(title))
      .Arg(7, ExInt(300))
      .Arg(8, ExInt(150))
      .ArgText(21, ExText("sub/"))
      .ArgText(22, ExText(":M0/"));
}

const char kSampleBar[] =
    "[File(0)[Open(101) - ~Quit(102)] Edit(0)[B(202) C(203) *A(201) More(0)[Deep(70000) Wide(5)]]]";

void Pump() {
  PlatformMessage m{};
  while (PlatformPeekMessage(&m)) {
    if (PlatformGetMessage(&m) == 0) break;
    PlatformDispatchMessage(&m);
  }
}

PlatformWindow* MainHwnd() { return EngineRun.GameWindowTable[0]->hwnd.load(); }

// A safety net for the modal loops: after many idle waits the menu gets Escape.
int gIdleSleeps = 0;
void EscapeWhenIdle(uint32_t) {
  if (++gIdleSleeps == 200) PlatformTestKey(MainHwnd(), VK_ESCAPE, true);
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gIdleSleeps = 0;
    PlatformTestSetSleepHook(nullptr);
  }
  void TearDown() override { PlatformTestSetSleepHook(nullptr); }
};

TEST_F(MenuTest, TreeBuildsTheMenuSetsInKeyOrder) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  BuildSample(a);
  // Reorder "edit/" before "file/" with the subtract operator (1 - 5 gives 1 at least, then
  // file's key 1 stays first by creation); change a text.
  a.Cmd(63).ArgText(0, ExText("edit/a")).ArgText(1, ExText("Alpha"));
  a.Cmd(66).Arg(0, ExVar(1000)).ArgText(1, ExText("edit/a")).Arg(7, ExInt(1));
  a.Cmd(66).Arg(0, ExVar(1001)).ArgText(1, ExText("edit/a")).Arg(2, ExInt(1));
  a.Cmd(66).Arg(0, ExVar(1002)).ArgText(1, ExText("file/quit")).Arg(6, ExInt(1));
  a.Cmd(66).Arg(0, ExVar(1003)).ArgText(1, ExText("edit/b")).Arg(4, ExInt(1));
  a.Cmd(66).Arg(0, ExVar(1004)).ArgText(1, ExText("nothing")).Arg(3, ExInt(1));
  a.Cmd(66).Arg(0, ExVar(1005)).ArgText(1, ExText("edit/more/deep")).Arg(8, ExInt(1));
  a.Cmd(66).Arg(0, ExVar(1006)).ArgText(1, ExText("file/")).Arg(3, ExInt(1));
  a.Cmd(66).Arg(0, ExVar(1007)).ArgText(1, ExText("nothing")).Arg(2, ExInt(1));
  GameIdle(a);
  EngineGameRun run(
      GameOf({a}, {GameVar(1000, 1), GameVar(1001, 3), GameVar(1002, 1), GameVar(1003, 1),
                   GameVar(1004, 1), GameVar(1005, 1), GameVar(1006, 1), GameVar(1007, 3)}));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  EXPECT_EQ(EngineGameRun::Error(), 0u);
  EXPECT_EQ(VarIntAt(1000, 0), 1);
  EXPECT_STREQ(VarStringAt(1001, 0), "Alpha");
  EXPECT_EQ(VarIntAt(1002, 0), 0);
  EXPECT_EQ(VarIntAt(1003, 0), 1);
  EXPECT_EQ(VarIntAt(1004, 0), 0);
  EXPECT_EQ(VarIntAt(1005, 0), 70000);
  EXPECT_EQ(VarIntAt(1006, 0), 1);
  EXPECT_STREQ(VarStringAt(1007, 0), "");
  ASSERT_EQ(MenuBuildFromObjects(":M0/", 0), 0);
  std::string bar = kSampleBar;
  bar.replace(bar.find("*A("), 3, "*Alpha(");
  EXPECT_EQ(MenuSetDescribe(0), bar);
  EXPECT_EQ(MenuBar.window, 0);
  EXPECT_FALSE(MenuBar.onStrip);
  // An empty path removes the bar; a path that names nothing is 101250 and leaves no menu.
  ASSERT_EQ(MenuBuildFromObjects("", 0), 0);
  EXPECT_FALSE(MenuSetHasMenu(0));
  EXPECT_EQ(MenuBar.window, -1);
  EXPECT_EQ(MenuBuildFromObjects("nothing/", 0), -1);
  EXPECT_EQ(EngineGameRun::Error(), kErrArgObjectMissing);
  EXPECT_FALSE(MenuSetHasMenu(0));
}

TEST_F(MenuTest, NewItemsNeedTextAndKey) {
  struct Case {
    bool text, key;
    uint32_t error;
  } cases[] = {{false, true, kErrMenuTextMissing}, {true, false, kErrObjectNumberMissing}};
  for (const Case& c : cases) {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    a.Cmd(63).ArgText(0, ExText("x"));
    if (c.text) a.ArgText(1, ExText("X"));
    if (c.key) a.Arg(2, ExInt(1));
    GameIdle(a);
    EngineGameRun run(GameOf({a}));
    ASSERT_TRUE(run.Started());
    run.Frames(1);
    EXPECT_EQ(EngineGameRun::Error(), c.error);
    EXPECT_TRUE(QuitIsRequested());
    EXPECT_EQ(ObjectNodeFind(ObjectTrees[kObjectTreeMenus].root, "M0/x", kObjectFindLeaf), nullptr);
  }
}

TEST_F(MenuTest, LongTextsAreCutOnACharacterAndANumberIntoTextFails) {
  std::string text = "a";
  while (text.size() < 4000) text += kA;
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Item(a, "long", text, 1, 1);
  a.Cmd(66).Arg(0, ExVar(1000)).ArgText(1, ExText("long")).Arg(2, ExInt(1));
  a.Cmd(66).Arg(0, ExVar(1000)).ArgText(1, ExText("long")).Arg(8, ExInt(1));
  GameIdle(a);
  EngineGameRun run(GameOf({a}, {GameVar(1000, 3)}));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  // 260 bytes fit: "a" and 129 double-byte characters (259 bytes); the 130th would split.
  EXPECT_EQ(std::string(VarStringAt(1000, 0)), text.substr(0, 259));
  EXPECT_EQ(EngineGameRun::Error(), kErrArgVarMismatch);
}

TEST_F(MenuTest, DeletingAFolderRemovesItsDescendants) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  BuildSample(a);
  a.Cmd(65).ArgText(0, ExText("edit/"));
  a.Cmd(65).ArgText(0, ExText("file/open"));
  a.Cmd(65).ArgText(0, ExText("nothing"));
  a.Cmd(66).Arg(0, ExVar(1000)).ArgText(1, ExText("edit/")).Arg(3, ExInt(1));
  GameIdle(a);
  EngineGameRun run(GameOf({a}, {GameVar(1000, 1)}));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  EXPECT_EQ(EngineGameRun::Error(), 0u);
  EXPECT_EQ(VarIntAt(1000, 0), 0);
  ObjectNode* m0 = ObjectNodeFind(ObjectTrees[kObjectTreeMenus].root, "M0", kObjectFindFolder);
  ASSERT_NE(m0, nullptr);
  EXPECT_EQ(m0->childCount, 1u);
  ASSERT_EQ(MenuBuildFromObjects(":M0/", 0), 0);
  EXPECT_EQ(MenuSetDescribe(0), "[File(0)[- ~Quit(102)]]");
}

// 127 submenus below the root fit the set; the 128th submenu needs a 129th menu.
TEST_F(MenuTest, ABuildNeedingMoreThan128MenusIsNotAttached) {
  for (int64_t folders : {127, 128}) {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    Item(a, "big/", "Big", 1);
    a.Assign(ExVar(1000), ExInt(0));
    a.Loop(ExInt(folders));
    a.Cmd(63)
        .ArgText(0, ExText("big/f") + ExToText(ExVar(1000)) + ExText("/"))
        .ArgText(1, ExText("F"))
        .Arg(2, ExInt(1));
    a.Cmd(63)
        .ArgText(0, ExText("big/f") + ExToText(ExVar(1000)) + ExText("/x"))
        .ArgText(1, ExText("X"))
        .Arg(2, ExInt(1))
        .Arg(6, ExVar(1000));
    a.Assign(ExVar(1000), ExInt(1), 1);
    a.End();
    GameIdle(a);
    EngineGameRun run(GameOf({a}, {GameVar(1000, 1)}));
    ASSERT_TRUE(run.Started());
    run.Frames(1);
    ASSERT_EQ(EngineGameRun::Error(), 0u);
    const int32_t r = MenuBuildFromObjects("big/", 0);
    EXPECT_EQ(r, folders == 127 ? 0 : -1) << folders;
    EXPECT_EQ(MenuSetHasMenu(0), folders == 127);
    EXPECT_EQ(MenuBar.window, folders == 127 ? 0 : -1);
  }
}

// Nested folders: 128 levels take 128 menus; 129 levels would need a 129th.
TEST_F(MenuTest, NestingDeeperThan128MenusIsNotAttached) {
  for (int64_t levels : {128, 129}) {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    a.Assign(ExVar(1001), ExText(""));
    a.Loop(ExInt(levels));
    a.Assign(ExVar(1001), ExText("d/"), 1);
    a.Cmd(63).ArgText(0, ExVar(1001)).ArgText(1, ExText("D")).Arg(2, ExInt(1));
    a.End();
    a.Cmd(63)
        .ArgText(0, ExVar(1001) + ExText("leaf"))
        .ArgText(1, ExText("L"))
        .Arg(2, ExInt(1))
        .Arg(6, ExInt(7));
    GameIdle(a);
    EngineGameRun run(GameOf({a}, {GameVar(1001, 3)}));
    ASSERT_TRUE(run.Started());
    run.Frames(1);
    ASSERT_EQ(EngineGameRun::Error(), 0u);
    EXPECT_EQ(MenuBuildFromObjects("d/", 0), levels == 128 ? 0 : -1) << levels;
    EXPECT_EQ(MenuSetHasMenu(0), levels == 128);
  }
}

// Command 64 asks for the pop-up; the frame function shows it and posts the answer.
struct PopupCase {
  const char* name;
  std::vector<uint8_t> keys;
  int64_t posted;
};

class MenuPopupTest : public MenuTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(MenuPopupTest, KeysChooseOrCancel) {
  const PopupCase& c = GetParam();
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  BuildSample(a);
  a.Cmd(64).ArgText(0, ExText("edit/")).Arg(1, ExInt(1));
  GameIdle(a);
  EngineGameRun run(GameOf({a}));
  ASSERT_TRUE(run.Started());
  PlatformTestCursorSet(40, 30);
  for (uint8_t vk : c.keys) PlatformTestKey(MainHwnd(), vk, true);
  PlatformTestSetSleepHook(EscapeWhenIdle);
  EngineRun.LastMenuCommand = 999;
  run.Frames(1);
  EXPECT_EQ(EngineRun.PopupMenuRequest.load(), 0);
  EXPECT_EQ(MenuSetDescribe(1), "[MENUSET(0)[B(202) C(203) *A(201) More(0)[Deep(70000) Wide(5)]]]");
  Pump();
  EXPECT_EQ(EngineRun.LastMenuCommand.load(), c.posted);
  EXPECT_LT(gIdleSleeps, 150) << "the keys should have ended the menu";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuPopupTest,
    ::testing::Values(PopupCase{"first", {VK_DOWN, VK_RETURN}, 202},
                      PopupCase{"wrapsUp", {VK_UP, VK_UP, VK_RETURN}, 201},
                      PopupCase{"escape", {VK_DOWN, VK_ESCAPE}, 0},
                      // Into the submenu and out again, then into it and choose "Wide" (id 5).
                      PopupCase{
                          "submenu", {VK_UP, VK_RIGHT, VK_LEFT, VK_RIGHT, VK_DOWN, VK_RETURN}, 5},
                      // Escape closes the submenu only; the second closes the pop-up.
                      PopupCase{"escapeTwice", {VK_UP, VK_RIGHT, VK_ESCAPE, VK_ESCAPE}, 0},
                      // Ids above 65535 reach the window procedure as their low word.
                      PopupCase{"bigId", {VK_UP, VK_RIGHT, VK_RETURN}, 70000 & 0xFFFF}),
    [](const ::testing::TestParamInfo<PopupCase>& i) { return std::string(i.param.name); });

TEST_F(MenuTest, PopupClicksChooseAndAClickOutsideCancels) {
  for (int pass = 0; pass < 3; ++pass) {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    BuildSample(a);
    a.Cmd(64).ArgText(0, ExText("file/")).Arg(1, ExInt(1));
    GameIdle(a);
    EngineGameRun run(GameOf({a}));
    ASSERT_TRUE(run.Started());
    PlatformWindow* w = MainHwnd();
    // Rows start 3 pixels into the pop-up, 20 pixels each; the separator row is 9 pixels.
    if (pass == 0) {
      PlatformTestMouseMove(w, 60, 53);
      PlatformTestMouseButton(w, VK_LBUTTON, true, 60, 53);
      PlatformTestMouseButton(w, VK_LBUTTON, false, 60, 53);
    } else if (pass == 1) {
      // The greyed item does not end the menu; then a click far away does.
      PlatformTestMouseButton(w, VK_LBUTTON, false, 60, 40 + 3 + 20 + 9 + 10);
      PlatformTestMouseButton(w, VK_LBUTTON, true, 700, 500);
    } else {
      // The right button chooses too.
      PlatformTestMouseButton(w, VK_RBUTTON, false, 60, 53);
    }
    // The pop-up opens where the cursor is when the script asks (after the injected moves).
    PlatformTestCursorSet(w->x + 50, w->y + 40);
    PlatformTestSetSleepHook(EscapeWhenIdle);
    EngineRun.LastMenuCommand = 999;
    run.Frames(1);
    Pump();
    EXPECT_EQ(EngineRun.LastMenuCommand.load(), pass == 1 ? 0 : 101) << pass;
    EXPECT_LT(gIdleSleeps, 150) << pass;
    PlatformTestSetSleepHook(nullptr);
    gIdleSleeps = 0;
  }
}

TEST_F(MenuTest, ThePopupIsDrawnOverThePictureAndGoesAway) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  BuildSample(a);
  a.Cmd(64).ArgText(0, ExText("file/")).Arg(1, ExInt(1));
  GameIdle(a);
  EngineGameRun run(GameOf({a}));
  ASSERT_TRUE(run.Started());
  PlatformWindow* w = MainHwnd();
  PlatformTestCursorSet(w->x + 50, w->y + 40);
  static std::vector<uint8_t> seen;
  seen.clear();
  PlatformTestSetSleepHook([](uint32_t) {
    if (seen.empty() && MenuOverlayActive()) {
      seen = PlatformTestLastFrame().pixels;
      PlatformTestKey(MainHwnd(), VK_ESCAPE, true);
    }
  });
  run.Frames(1);
  ASSERT_FALSE(seen.empty());
  const int32_t width = PlatformTestLastFrame().width;
  auto at = [&](const std::vector<uint8_t>& px, int x, int y) {
    const uint8_t* p = px.data() + (static_cast<size_t>(y) * width + x) * 4;
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  };
  EXPECT_EQ(at(seen, 50, 40), 0x7A7A7Au);                            // the pop-up's border
  EXPECT_EQ(at(seen, 52, 42), 0xF0F0F0u);                            // its face
  EXPECT_NE(at(PlatformTestLastFrame().pixels, 52, 42), 0xF0F0F0u);  // gone again
}

TEST_F(MenuTest, TheBarOpensByClickAndF10AndPostsToItsWindow) {
  for (int pass = 0; pass < 3; ++pass) {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    BuildSample(a);
    GameIdle(a);
    EngineGameRun run(GameOf({a}));
    ASSERT_TRUE(run.Started());
    run.Frames(1);
    ASSERT_EQ(MenuBuildFromObjects(":M0/", 0), 0);
    PlatformWindow* w = MainHwnd();
    // The bar is drawn over the top of the picture.
    run.Frames(1);
    const PlatformTestFrame& f = PlatformTestLastFrame();
    ASSERT_EQ(f.windowId, w->id);
    const uint8_t* p = f.pixels.data() + (static_cast<size_t>(5) * f.width + 200) * 4;
    EXPECT_EQ(uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0], 0xF0F0F0u);
    if (pass == 0) {
      // A click on "Edit" (after "File") opens its drop-down; Down and Enter choose "B".
      PlatformTestMouseButton(w, VK_LBUTTON, true, 50, 8);
      PlatformTestKey(w, VK_DOWN, true);
      PlatformTestKey(w, VK_RETURN, true);
    } else if (pass == 2) {
      // Alt with another key does not open the bar; Alt alone does, on its release.
      PlatformTestKey(w, VK_MENU, true);
      PlatformTestKey(w, 'X', true);
      PlatformTestKey(w, 'X', false);
      PlatformTestKey(w, VK_MENU, false);
      PlatformTestKey(w, VK_MENU, true);
      PlatformTestKey(w, VK_MENU, false);
      PlatformTestKey(w, VK_RIGHT, true);
      PlatformTestKey(w, VK_RETURN, true);
    } else {
      // F10 opens "File" with "Open" selected; Right moves to "Edit"; Enter chooses "B".
      PlatformTestKey(w, VK_F10, true);
      PlatformTestKey(w, VK_RIGHT, true);
      PlatformTestKey(w, VK_RETURN, true);
    }
    PlatformTestSetSleepHook(EscapeWhenIdle);
    EngineRun.LastMenuCommand = 999;
    Pump();
    EXPECT_EQ(EngineRun.LastMenuCommand.load(), 202) << pass;
    EXPECT_LT(gIdleSleeps, 150);
    PlatformTestSetSleepHook(nullptr);
    gIdleSleeps = 0;
  }
}

TEST_F(MenuTest, InFullScreenTheStripGetsTheBar) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  BuildSample(a);
  GameIdle(a);
  EngineGameRun run(GameOf({a}));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  ASSERT_NE(EngineRun.MenuStripWindow, nullptr);
  EngineRun.FullscreenActive = 1;
  ASSERT_EQ(MenuBuildFromObjects(":M0/", 0), 0);
  EXPECT_TRUE(MenuBar.onStrip);
  // The strip shows the bar; the main window's picture is left alone.
  bool stripShown = false;
  for (const std::string& line : PlatformTestWindowLog()) (void)line;
  stripShown = PlatformTestLastFrame().windowId == EngineRun.MenuStripWindow->id;
  EXPECT_TRUE(stripShown);
  EXPECT_FALSE(MenuOverlayActive());
  // A click on the strip's "File" and Enter on "Open" posts to the strip window.
  PlatformTestMouseButton(EngineRun.MenuStripWindow, VK_LBUTTON, true, 10, 8);
  PlatformTestKey(EngineRun.MenuStripWindow, VK_DOWN, true);
  PlatformTestKey(EngineRun.MenuStripWindow, VK_RETURN, true);
  PlatformTestSetSleepHook(EscapeWhenIdle);
  EngineRun.LastMenuCommand = 999;
  Pump();
  EXPECT_EQ(EngineRun.LastMenuCommand.load(), 101);
  EngineRun.FullscreenActive = 0;
}

// A sub window's bar (window command keyword 22): drawn over the top of that window's picture,
// not the main window's; opened by a click, F10 or Alt on that window; the choice reaches that
// window's procedure. Variable 1000 asks: 1 remove the bar, 2 give it to the main window.
TEST_F(MenuTest, ASubWindowsBarIsDrawnAndTakesItsInput) {
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    BuildSample(a);
    SubWindowWithBar(a, 1, "sub");
    a.Label("LOOP");
    a.If(ExVar(1000) == ExInt(1)).Cmd(103).Arg(0, ExInt(1)).ArgText(22, ExText(""));
    a.ElseIf(ExVar(1000) == ExInt(2)).Cmd(103).Arg(0, ExInt(0)).ArgText(22, ExText(":M0/"));
    a.End();
    a.Assign(ExVar(1000), ExInt(0));
    a.Cmd(102).Arg(0, ExInt(1));
    a.Jump("LOOP");
    EngineGameRun run(GameOf({a}, {GameVar(1000, 1)}));
    ASSERT_TRUE(run.Started());
    run.Frames(2);
    Pump();
    ASSERT_EQ(EngineGameRun::Error(), 0u);
    GameWindow* sub = EngineRun.GameWindowTable[1];
    PlatformWindow* sw = sub->hwnd;
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(MenuBar.window, 1);
    EXPECT_FALSE(MenuBar.onStrip);
    EXPECT_TRUE(MenuOverlayActive(1));
    EXPECT_FALSE(MenuOverlayActive(0));
    auto face = [](const PlatformTestFrame& f, int32_t x, int32_t y) {
      const uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * f.width + x) * 4;
      return (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]) == 0xF0F0F0u;
    };
    // The bar over the top of the sub window's picture; none on the main window's.
    WindowRepaintNow(sub);
    ASSERT_EQ(PlatformTestLastFrame().windowId, sw->id);
    ASSERT_EQ(PlatformTestLastFrame().width, 300);
    EXPECT_TRUE(face(PlatformTestLastFrame(), 200, 5));
    EXPECT_FALSE(face(PlatformTestLastFrame(), 200, kMenuBarHeight + 5));
    WindowRepaintNow(EngineRun.GameWindowTable[0]);
    EXPECT_FALSE(face(PlatformTestLastFrame(), 200, 5));
    // The main window's input does not open the sub window's bar.
    PlatformTestMouseButton(MainHwnd(), VK_LBUTTON, true, 50, 8);
    PlatformTestMouseButton(MainHwnd(), VK_LBUTTON, false, 50, 8);
    PlatformTestKey(MainHwnd(), VK_F10, true);
    PlatformTestKey(MainHwnd(), VK_F10, false);
    PlatformTestSetSleepHook(EscapeWhenIdle);
    EngineRun.LastMenuCommand = 999;
    Pump();
    EXPECT_EQ(EngineRun.LastMenuCommand.load(), 999);
    EXPECT_EQ(gIdleSleeps, 0) << "no menu loop ran";

    // The opening input goes in first; once the loop waits for more, the picture it shows is
    // kept and the rest goes in.
    static std::vector<uint8_t> open;
    static int step;
    open.clear();
    step = pass;
    PlatformTestSetSleepHook([](uint32_t s) {
      PlatformWindow* h = EngineRun.GameWindowTable[1]->hwnd;
      if (open.empty()) {
        if (PlatformTestLastFrame().windowId == h->id) open = PlatformTestLastFrame().pixels;
        if (step == 0) {
          PlatformTestKey(h, VK_DOWN, true);  // "Edit" is open: "B"
        } else {
          PlatformTestKey(h, VK_RIGHT, true);  // "File" is open: on to "Edit", "B"
        }
        PlatformTestKey(h, VK_RETURN, true);
        return;
      }
      EscapeWhenIdle(s);
    });
    if (pass == 0) {
      PlatformTestMouseButton(sw, VK_LBUTTON, true, 50, 8);  // on "Edit"
    } else if (pass == 1) {
      PlatformTestKey(sw, VK_F10, true);
    } else {
      PlatformTestKey(sw, VK_MENU, true);
      PlatformTestKey(sw, VK_MENU, false);
    }
    gIdleSleeps = 0;
    Pump();
    EXPECT_EQ(EngineRun.LastMenuCommand.load(), 202);
    EXPECT_LT(gIdleSleeps, 150);
    // While it was open the drop-down was drawn over the sub window just below the bar: its
    // face, or the highlight of its first item when a key opened it with that item selected.
    ASSERT_EQ(open.size(), size_t{300} * 150 * 4);
    const uint8_t* p = open.data() + (static_cast<size_t>(kMenuBarHeight + 3) * 300 + 60) * 4;
    EXPECT_EQ(uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0], pass == 0 ? 0xF0F0F0u : 0x3399FFu);
    PlatformTestSetSleepHook(nullptr);
    gIdleSleeps = 0;

    // Removed, the sub window is drawn without it; given to the main window, the main window's
    // picture carries it and the sub window's no longer does.
    VarSetNumber(1000, 0, pass == 2 ? 2 : 1);
    run.Frames(1);
    Pump();
    WindowRepaintNow(sub);
    ASSERT_EQ(PlatformTestLastFrame().windowId, sw->id);
    EXPECT_FALSE(face(PlatformTestLastFrame(), 200, 5));
    EXPECT_FALSE(MenuOverlayActive(1));
    EXPECT_EQ(MenuOverlayActive(0), pass == 2);
    EXPECT_EQ(MenuBar.window, pass == 2 ? 0 : -1);
    EXPECT_EQ(EngineGameRun::Error(), 0u);
  }
}

// A pop-up of 150 items in the 640 x 480 picture is taller than the picture: it scrolls as a
// desktop menu does. Each case drives the open pop-up step by step (one step per idle wait of its
// loop) and ends with the id it chose.
constexpr int kTallItems = 150;
constexpr uint32_t kHotColour = 0x3399FF;

// One step of a case; false: run the same step again at the next wait.
using TallStep = bool (*)();
std::vector<TallStep> gTallSteps;
size_t gTallStep = 0;
int gTallWaits = 0;  // waits after the last step
int gStepRuns = 0;   // runs of the current step before this one
int gHotTop = -1, gHotBottom = -1;  // rows of the highlight in the last looked-at picture

void TallDrive(uint32_t) {
  if (!MenuOverlayActive()) return;
  if (gTallStep < gTallSteps.size()) {
    if (gTallSteps[gTallStep]()) {
      ++gTallStep;
      gStepRuns = 0;
    } else {
      ++gStepRuns;
    }
  } else if (++gTallWaits == 200) {
    PlatformTestKey(MainHwnd(), VK_ESCAPE, true);  // a case that did not end the menu
  }
}

// Where the highlight of the hot row lies in the picture last presented (-1: nowhere).
void LookAtHighlight() {
  const PlatformTestFrame& f = PlatformTestLastFrame();
  gHotTop = gHotBottom = -1;
  for (int y = 0; y < f.height; ++y) {
    const uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * f.width + 60) * 4;
    if ((uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]) != kHotColour) continue;
    if (gHotTop < 0) gHotTop = y;
    gHotBottom = y;
  }
}

bool Key(uint8_t vk) {
  PlatformTestKey(MainHwnd(), vk, true);
  return true;
}
bool Up() { return Key(VK_UP); }
bool Down() { return Key(VK_DOWN); }
bool Enter() { return Key(VK_RETURN); }
bool Look() {
  LookAtHighlight();
  return true;
}
bool Down30() {
  for (int i = 0; i < 30; ++i) Key(VK_DOWN);
  return true;
}
bool WheelDown() {
  for (int i = 0; i < 5; ++i) PlatformTestWheel(MainHwnd(), -120);
  return true;
}
// Clicks the first row under the top strip, or the last row over the bottom strip.
void Click(int y) {
  PlatformTestMouseMove(MainHwnd(), 60, y);
  PlatformTestMouseButton(MainHwnd(), VK_LBUTTON, true, 60, y);
  PlatformTestMouseButton(MainHwnd(), VK_LBUTTON, false, 60, y);
}
bool ClickFirstRow() {
  Click(3 + 12 + 10);
  return true;
}
bool ClickLastRow() {
  Click(480 - 3 - 12 - 15);
  return true;
}
// The mouse rests on the bottom strip until the rows end: the last row's highlight shows over it.
bool RestOnBottomStrip() {
  PlatformTestMouseMove(MainHwnd(), 60, 480 - 3 - 6);
  return gStepRuns == 800;
}

struct TallCase {
  const char* name;
  std::vector<TallStep> steps;
  int64_t posted;      // the id chosen
  int hotTop, hotEnd;  // the highlight lies between these rows when looked at (-1: not looked)
  bool bar = false;    // the drop-down of the menu bar (F10) instead of command 64's pop-up
};
void PrintTo(const TallCase& c, std::ostream* os) { *os << c.name; }

class MenuTallTest : public MenuTest, public ::testing::WithParamInterface<TallCase> {};

TEST_P(MenuTallTest, ATallPopupScrolls) {
  const TallCase& c = GetParam();
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Item(a, "tall/", "Tall", 1);
  for (int i = 0; i < kTallItems; ++i)
    Item(a, "tall/i" + std::to_string(i), "Item " + std::to_string(i), i + 1, 1000 + i);
  if (!c.bar) a.Cmd(64).ArgText(0, ExText("tall/")).Arg(1, ExInt(1));
  GameIdle(a);
  EngineGameRun run(GameOf({a}));
  ASSERT_TRUE(run.Started());
  PlatformWindow* w = MainHwnd();
  PlatformTestCursorSet(w->x + 50, w->y + 40);
  gTallSteps = c.steps;
  gTallStep = 0;
  gTallWaits = 0;
  gStepRuns = 0;
  gHotTop = gHotBottom = -2;
  EngineRun.LastMenuCommand = 999;
  if (c.bar) {
    run.Frames(1);
    ASSERT_EQ(MenuBuildFromObjects(":M0/", 0), 0);
    PlatformTestKey(w, VK_F10, true);
  }
  PlatformTestSetSleepHook(TallDrive);
  run.Frames(1);
  Pump();
  EXPECT_EQ(gTallStep, c.steps.size());
  EXPECT_EQ(EngineRun.LastMenuCommand.load(), c.posted);
  if (c.hotTop >= 0) {
    EXPECT_GE(gHotTop, c.hotTop) << "the hot row is not shown";
    EXPECT_LE(gHotBottom, c.hotEnd) << "the hot row is not shown";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MenuTallTest,
    ::testing::Values(
        // Up from nothing wraps to the last item, which scrolls into view above the bottom strip.
        TallCase{"upToTheLast", {Up, Look, Enter}, 1000 + kTallItems - 1, 400, 480 - 3 - 12},
        // Down from the last wraps to the first, shown again under the top strip.
        TallCase{"downWrapsToTheFirst", {Up, Down, Look, Enter}, 1000, 3 + 12, 60},
        // Thirty rows down: past the rows the picture holds.
        TallCase{"downPastThePicture", {Down30, Look, Enter}, 1029, 15, 480 - 3 - 12},
        // Five notches of the wheel scroll three rows each.
        TallCase{"wheel", {WheelDown, ClickFirstRow}, 1015, -1, -1},
        // Resting on the bottom strip scrolls to the end, where the last item can be clicked.
        TallCase{"bottomStrip", {RestOnBottomStrip, ClickLastRow}, 1000 + kTallItems - 1, -1,
                 -1},
        // The bar's drop-down stays under the bar and scrolls there (F10 selects its first item).
        TallCase{"barDropDown",
                 {Up, Look, Enter},
                 1000 + kTallItems - 1,
                 kMenuBarHeight,
                 480 - 3 - 12,
                 true}),
    [](const ::testing::TestParamInfo<TallCase>& i) { return std::string(i.param.name); });

// With the frame function on a thread of its own, a click on a sub window's bar asks the frame
// function to open it, and the loop takes that window's keys.
TEST_F(MenuTest, ASubWindowsBarOpensThroughTheFrameFunctionWhenItIsThreaded) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  BuildSample(a);
  SubWindowWithBar(a, 2, "two");
  GameIdle(a);
  EngineGameRun run(GameOf({a}));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  Pump();
  ASSERT_EQ(EngineGameRun::Error(), 0u);
  ASSERT_EQ(MenuBar.window, 2);
  PlatformWindow* sw = EngineRun.GameWindowTable[2]->hwnd;
  ASSERT_NE(sw, nullptr);
  EngineRun.ThreadedGameLoop = 1;
  PlatformTestMouseButton(sw, VK_LBUTTON, true, 50, 8);
  Pump();
  EXPECT_EQ(EngineRun.PopupMenuRequest.load(), kMenuBarRequest);
  PlatformTestKey(sw, VK_DOWN, true);
  PlatformTestKey(sw, VK_RETURN, true);
  PlatformTestSetSleepHook(EscapeWhenIdle);
  EngineRun.LastMenuCommand = 999;
  run.Frames(1);
  Pump();
  EXPECT_EQ(EngineRun.LastMenuCommand.load(), 202);
  EXPECT_LT(gIdleSleeps, 150);
  EngineRun.ThreadedGameLoop = 0;
}

// With the frame function on a thread of its own, the pop-up's loop runs there and the window
// procedure on the main thread hands it the input; the bar is opened through the frame function.
TEST_F(MenuTest, AFrameLoopThreadGetsTheInputFromTheWindowProcedure) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  BuildSample(a);
  GameIdle(a);
  EngineGameRun run(GameOf({a}));
  ASSERT_TRUE(run.Started());
  run.Frames(1);
  ObjectNode* edit =
      ObjectNodeFind(ObjectTrees[kObjectTreeMenus].root, "M0/edit", kObjectFindFolder);
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(MenuSetBuildRooted(1, edit), 0);
  std::atomic<int32_t> id{-1};
  std::thread frameThread([&] { id = PopupMenuTrack(1, 100, 100); });
  PlatformWindow* w = MainHwnd();
  // The keys reach the loop only after it has opened (before that they are the game's).
  for (int i = 0; i < 10000000 && !MenuOverlayActive(); ++i) std::this_thread::yield();
  PlatformTestKey(w, VK_DOWN, true);
  PlatformTestKey(w, VK_DOWN, true);
  PlatformTestKey(w, VK_RETURN, true);
  for (int i = 0; i < 100000 && id.load() < 0; ++i) {
    Pump();
    std::this_thread::yield();
  }
  if (id.load() < 0) PlatformTestKey(w, VK_ESCAPE, true), Pump();
  frameThread.join();
  EXPECT_EQ(id.load(), 203);

  EngineRun.ThreadedGameLoop = 1;
  ASSERT_EQ(MenuBuildFromObjects(":M0/", 0), 0);
  PlatformTestMouseButton(w, VK_LBUTTON, true, 50, 8);
  Pump();
  EXPECT_EQ(EngineRun.PopupMenuRequest.load(), kMenuBarRequest);
  PlatformTestKey(w, VK_DOWN, true);
  PlatformTestKey(w, VK_RETURN, true);
  PlatformTestSetSleepHook(EscapeWhenIdle);
  EngineRun.LastMenuCommand = 999;
  run.Frames(1);
  Pump();
  EXPECT_EQ(EngineRun.LastMenuCommand.load(), 202);
  EngineRun.ThreadedGameLoop = 0;
}

}  // namespace
