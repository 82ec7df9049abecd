// What a script's graphics commands make the main window show, run by the whole engine through the
// frame function: sides of 0 or below are kept and draw nothing (no error), a rule mask is looked
// up only while its transition is in progress (a deleted one is no mask, and no error), and a
// change reaches every node that shows it: both parents of a shared record, a node made by
// sharing, and the objects whose rule mask changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/DisplayGameRun.h"

namespace {

constexpr uint32_t kBg = 0xFF102030, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
                   kYellow = 0xFFFFFF00;

std::vector<uint8_t> Solid(int32_t w, int32_t h, uint32_t colour) {
  return DisplayTestBmp(w, h, false, [colour](int, int) { return colour; });
}

// Grey ramps for the rule masks: dark on the left (or right), light on the other side.
std::vector<uint8_t> Ramp(bool rising) {
  return DisplayTestBmp(48, 48, false, [rising](int x, int) {
    const uint32_t g = uint32_t(rising ? x : 47 - x) * 5;
    return 0xFF000000u | g * 0x010101u;
  });
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> Files() {
  return {{"bg.bmp", Solid(640, 480, kBg)},
          {"red.bmp", Solid(200, 100, kRed)},
          {"green.bmp", Solid(50, 50, kGreen)},
          {"blue.bmp", Solid(50, 50, kBlue)},
          {"user.bmp", Solid(48, 48, kYellow)},
          {"ramp.bmp", Ramp(true)},
          {"rampr.bmp", Ramp(false)}};
}

using Steps = std::function<void(ScriptAsm&)>;

// The background, the case's steps (command 102 waits end a frame), then the marker "end".
VtGame Game(const Steps& steps) {
  ScriptAsm a(0, "case.txt");
  a.Label("SYSTEM_START");
  DisplayCmdObject(a, "bg").ArgText(kLsFile, ExText("bg.bmp")).Arg(kLsOrder, ExInt(0));
  steps(a);
  return DisplayGameEnd(a);
}

ScriptAsm& Wait(ScriptAsm& a) { return a.Cmd(102).Arg(0, ExInt(1)); }

// Folder f/ at (100, 100), 200 x 100, holding a red leaf; a green leaf y at (400, 300).
void Base(ScriptAsm& a, int64_t folderW = 200, int64_t folderH = 100) {
  DisplayCmdObject(a, "f/")
      .Arg(kLsWidth, ExInt(folderW))
      .Arg(kLsHeight, ExInt(folderH))
      .Arg(kLsOrder, ExInt(1))
      .Arg(kLsX, ExInt(100))
      .Arg(kLsY, ExInt(100));
  DisplayCmdObject(a, "f/x").ArgText(kLsFile, ExText("red.bmp")).Arg(kLsOrder, ExInt(1));
  DisplayCmdObject(a, "y")
      .ArgText(kLsFile, ExText("green.bmp"))
      .Arg(kLsOrder, ExInt(2))
      .Arg(kLsX, ExInt(400))
      .Arg(kLsY, ExInt(300));
}

TEST(LayerRedrawScript, SidesOfZeroOrBelowAreKeptAndDrawNothing) {
  struct Case {
    const char* what;
    Steps steps;
    const char* object;  // whose stored size is checked
    uint32_t w, h;
    uint32_t atFolder, atLeaf;  // the screen at the folder's and at the leaf's centre
  };
  const Case cases[] = {
      {"a folder made with width 0", [](ScriptAsm& a) { Base(a, 0, 100); }, "f/", 0, 100, kBg,
       kGreen},
      {"a folder made with height -5", [](ScriptAsm& a) { Base(a, 200, -5); }, "f/", 200, 0, kBg,
       kGreen},
      {"a shown folder sized to width 0",
       [](ScriptAsm& a) {
         Base(a);
         Wait(a);
         DisplayCmdObject(a, "f/").Arg(kLsWidth, ExInt(0));
       },
       "f/", 0, 100, kBg, kGreen},
      {"a shown folder sized to height -1",
       [](ScriptAsm& a) {
         Base(a);
         Wait(a);
         DisplayCmdObject(a, "f/").Arg(kLsHeight, ExInt(-1));
       },
       "f/", 200, 0, kBg, kGreen},
      {"a folder sized to 0 and back",
       [](ScriptAsm& a) {
         Base(a);
         Wait(a);
         DisplayCmdObject(a, "f/").Arg(kLsWidth, ExInt(0));
         Wait(a);
         DisplayCmdObject(a, "f/").Arg(kLsWidth, ExInt(200)).Arg(kLsHeight, ExInt(100));
       },
       "f/", 200, 100, kRed, kGreen},
      {"a leaf sized to 0 x 5 with its file",
       [](ScriptAsm& a) {
         Base(a);
         Wait(a);
         DisplayCmdObject(a, "y")
             .ArgText(kLsFile, ExText("green.bmp"))
             .Arg(kLsWidth, ExInt(0))
             .Arg(kLsHeight, ExInt(5));
       },
       "y", 0, 5, kRed, kBg},
      {"a leaf sized to -3 x -3, then loaded again",
       [](ScriptAsm& a) {
         Base(a);
         Wait(a);
         DisplayCmdObject(a, "y")
             .ArgText(kLsFile, ExText("green.bmp"))
             .Arg(kLsWidth, ExInt(-3))
             .Arg(kLsHeight, ExInt(-3));
         Wait(a);
         DisplayCmdObject(a, "y").ArgText(kLsFile, ExText("blue.bmp"));
       },
       "y", 50, 50, kRed, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayGameRun run(Game(c.steps), Files());
    ASSERT_EQ(run.startup, 0);
    ASSERT_TRUE(run.RunUntil("end"));
    run.Frame();
    EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
    EXPECT_FALSE(QuitIsRequested());
    const std::string path = std::string("W0/") + c.object;
    const bool folder = path.back() == '/';
    ObjectNode* n = DisplayGameRun::Find(folder ? path.substr(0, path.size() - 1) : path,
                                         folder ? kObjectFindFolder : kObjectFindLeaf);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(LayerOf(n)->width, c.w);
    EXPECT_EQ(LayerOf(n)->height, c.h);
    EXPECT_EQ(LayerOf(n)->pixels == nullptr, c.w == 0 || c.h == 0);
    EXPECT_EQ(run.ScreenAt(200, 150), c.atFolder);
    EXPECT_EQ(run.ScreenAt(425, 325), c.atLeaf);
  }
}

// A yellow 48 x 48 object at (300, 200) in a hard-edged rule transition through the mask
// ":/masks/m", a ramp that passes its right half at progress 128.
void RuleUser(ScriptAsm& a, int64_t progress) {
  DisplayCmdObject(a, ":/masks/")
      .Arg(kLsWidth, ExInt(4))
      .Arg(kLsHeight, ExInt(4))
      .Arg(kLsOrder, ExInt(5));
  DisplayCmdObject(a, ":/masks/m").ArgText(kLsFile, ExText("ramp.bmp")).Arg(kLsOrder, ExInt(1));
  DisplayCmdObject(a, "u")
      .ArgText(kLsFile, ExText("user.bmp"))
      .Arg(kLsOrder, ExInt(3))
      .Arg(kLsX, ExInt(300))
      .Arg(kLsY, ExInt(200))
      .ArgText(kLsRuleMask, ExText(":/masks/m"))
      .Arg(kLsRuleSoftness, ExInt(256))
      .Arg(kLsRuleProgress, ExInt(progress));
}

TEST(LayerRedrawScript, RuleMaskIsLookedUpOnlyWhileTheTransitionIsInProgress) {
  struct Case {
    int64_t progress;
    uint32_t leftBefore, rightBefore;  // the user's left and right halves with the mask
    uint32_t left, right;              // and after its folder was deleted
  };
  const Case cases[] = {
      {256, kYellow, kYellow, kYellow, kYellow},  // finished: drawn plain, the mask unused
      {300, kYellow, kYellow, kYellow, kYellow},  // past the end: the same
      {128, kBg, kYellow, kYellow, kYellow},      // in progress: a missing mask is no mask
      {0, kBg, kBg, kBg, kBg},                    // not started: not drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "progress " << c.progress);
    DisplayGameRun run(
        Game([&](ScriptAsm& a) {
          RuleUser(a, c.progress);
          Wait(a);
          DisplayCmdObject(a, "drawn").ArgText(kLsFile, ExText("")).Arg(kLsOrder, ExInt(0));
          Wait(a);
          a.Cmd(3).ArgText(kLsName, ExText(":/masks/"));
          // Drawn again without its mask (one pixel to the right).
          DisplayCmdObject(a, "u").Arg(kLsX, ExInt(1), kOpAdd);
        }),
        Files());
    ASSERT_EQ(run.startup, 0);
    ASSERT_TRUE(run.RunUntil("drawn"));
    EXPECT_EQ(run.ScreenAt(310, 210), c.leftBefore);
    EXPECT_EQ(run.ScreenAt(340, 210), c.rightBefore);
    ASSERT_TRUE(run.RunUntil("end"));
    run.Frame();
    EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
    EXPECT_FALSE(QuitIsRequested());
    EXPECT_EQ(DisplayGameRun::Find("masks", kObjectFindFolder), nullptr);
    EXPECT_EQ(run.ScreenAt(310, 210), c.left);
    EXPECT_EQ(run.ScreenAt(340, 210), c.right);
  }
}

// Folders a/ at (0, 0) and b/ at (300, 0), 200 x 200 each; a green leaf a/s at (10, 10).
void TwoParents(ScriptAsm& a) {
  for (const char* f : {"a/", "b/"})
    DisplayCmdObject(a, f)
        .Arg(kLsWidth, ExInt(200))
        .Arg(kLsHeight, ExInt(200))
        .Arg(kLsOrder, ExInt(1))
        .Arg(kLsX, ExInt(f[0] == 'a' ? 0 : 300));
  DisplayCmdObject(a, "a/s")
      .ArgText(kLsFile, ExText("green.bmp"))
      .Arg(kLsOrder, ExInt(1))
      .Arg(kLsX, ExInt(10))
      .Arg(kLsY, ExInt(10));
}
ScriptAsm& Share(ScriptAsm& a) {
  return DisplayCmdObject(a, "b/t").ArgText(kLsShareFrom, ExText("a/s")).Arg(kLsOrder, ExInt(1));
}

TEST(LayerRedrawScript, AChangeReachesEveryNodeThatShowsIt) {
  struct Case {
    const char* what;
    Steps steps;
    std::vector<std::pair<std::pair<int, int>, uint32_t>> expect;  // screen points and colours
  };
  const Case cases[] = {
      {"a shared record loaded anew shows below both parents",
       [](ScriptAsm& a) {
         TwoParents(a);
         Share(a);
         Wait(a);
         DisplayCmdObject(a, "a/s").ArgText(kLsFile, ExText("blue.bmp"));
       },
       {{{35, 35}, kBlue}, {{335, 35}, kBlue}}},
      {"a shared record moved through the other node moves below both parents",
       [](ScriptAsm& a) {
         TwoParents(a);
         Share(a);
         Wait(a);
         DisplayCmdObject(a, "b/t").Arg(kLsX, ExInt(100), kOpAdd);
       },
       {{{135, 35}, kGreen}, {{435, 35}, kGreen}, {{35, 35}, 0u}, {{335, 35}, 0u}}},
      {"a node made by sharing shows at once",
       [](ScriptAsm& a) {
         TwoParents(a);
         Wait(a);
         Share(a);
       },
       {{{35, 35}, kGreen}, {{335, 35}, kGreen}}},
      {"a rule mask loaded anew redraws the object it masks",
       [](ScriptAsm& a) {
         RuleUser(a, 128);
         Wait(a);
         DisplayCmdObject(a, ":/masks/m").ArgText(kLsFile, ExText("rampr.bmp"));
       },
       {{{310, 210}, kYellow}, {{340, 210}, kBg}}},
      {"a rule mask that another object replaces under its name redraws the object it masks",
       [](ScriptAsm& a) {
         RuleUser(a, 128);
         Wait(a);
         a.Cmd(3).ArgText(kLsName, ExText(":/masks/m"));
         DisplayCmdObject(a, ":/masks/m")
             .ArgText(kLsFile, ExText("rampr.bmp"))
             .Arg(kLsOrder, ExInt(1));
       },
       {{{310, 210}, kYellow}, {{340, 210}, kBg}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayGameRun run(Game(c.steps), Files());
    ASSERT_EQ(run.startup, 0);
    ASSERT_TRUE(run.RunUntil("end"));
    run.Frame();
    EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
    for (const auto& [at, colour] : c.expect)
      EXPECT_EQ(run.ScreenAt(at.first, at.second), colour)
          << "at " << at.first << ", " << at.second;
  }
}

// Whether a record's per-frame dirty state is as the frame's reset leaves it.
bool DirtyStateClean(const LayerImage* m) {
  return m->frameRectValid == 0 && m->changed == 0 && m->wholeDirty == 0 &&
         m->dirtyRectCount == 0 && m->markCount == 0 && m->accRect[0] == 999999999 &&
         m->accRect[2] == -999999999;
}

// Every node below n (not n) whose record is not clean, by path.
void DirtyNodes(const ObjectNode* n, const std::string& path, std::vector<std::string>* out) {
  for (const ObjectNode* c = n->firstChild; c != nullptr; c = c->nextSibling) {
    const std::string p = path + "/" + (c->name ? c->name : "");
    if (const LayerImage* m = LayerOf(c); m != nullptr && !DirtyStateClean(m)) out->push_back(p);
    DirtyNodes(c, p, out);
  }
}

// Folders of many objects (their children read through the folder's index, with deleted
// children left behind in it): after every frame each record they hold is clean, except a
// canvas whose change no composition reached (it lies outside its parent), which keeps it and
// draws it once it is moved into view.
TEST(LayerRedrawScript, FoldersOfManyObjectsEndEveryFrameCleanButKeepWhatWasNotDrawn) {
  const Steps steps = [](ScriptAsm& a) {
    DisplayCmdObject(a, "many/")
        .Arg(kLsWidth, ExInt(640))
        .Arg(kLsHeight, ExInt(480))
        .Arg(kLsOrder, ExInt(1));
    for (int i = 0; i < 40; ++i)
      DisplayCmdObject(a, "many/s" + std::to_string(i))
          .ArgText(kLsFile, ExText("green.bmp"))
          .Arg(kLsOrder, ExInt(i))
          .Arg(kLsX, ExInt(i % 10 * 60))
          .Arg(kLsY, ExInt(i / 10 * 60));
    // Right of the screen, so a change inside it marks no ancestor.
    DisplayCmdObject(a, "many/sub/")
        .Arg(kLsWidth, ExInt(200))
        .Arg(kLsHeight, ExInt(100))
        .Arg(kLsOrder, ExInt(50))
        .Arg(kLsX, ExInt(700))
        .Arg(kLsY, ExInt(300));
    for (int i = 0; i < 12; ++i)
      DisplayCmdObject(a, "many/sub/t" + std::to_string(i))
          .ArgText(kLsFile, ExText("green.bmp"))
          .Arg(kLsOrder, ExInt(i))
          .Arg(kLsX, ExInt(i == 0 ? 0 : 100 + i % 4 * 20))
          .Arg(kLsY, ExInt(i == 0 ? 0 : i / 4 * 20));
    Wait(a);
    for (int i = 5; i < 10; ++i) a.Cmd(3).ArgText(kLsName, ExText("many/s" + std::to_string(i)));
    Wait(a);
    DisplayCmdObject(a, "many/sub/t0").ArgText(kLsFile, ExText("blue.bmp"));
    DisplayCmdObject(a, "mid")
        .ArgText(kLsFile, ExText(""))
        .Arg(kLsOrder, ExInt(98))
        .Arg(kLsX, ExInt(-10));
    Wait(a);
    DisplayCmdObject(a, "many/sub/").Arg(kLsX, ExInt(100));
  };
  DisplayGameRun run(Game(steps), Files());
  ASSERT_EQ(run.startup, 0);
  ASSERT_TRUE(run.RunUntil("mid")) << ErrorLastReport().code;
  const ObjectNode* sub = DisplayGameRun::Find("W0/many/sub", kObjectFindFolder);
  ASSERT_NE(sub, nullptr);
  std::vector<std::string> dirty;
  DirtyNodes(DisplayGameRun::MainRoot(), "W0", &dirty);
  EXPECT_EQ(dirty, std::vector<std::string>{"W0/many/sub"});
  EXPECT_EQ(LayerOf(sub)->frameRectValid, 1);
  EXPECT_EQ(run.ScreenAt(25, 25), kGreen);
  EXPECT_EQ(run.ScreenAt(5 * 60 + 25, 25), 0u);  // deleted: the folder's empty canvas

  ASSERT_TRUE(run.RunUntil("end"));
  run.Frame();
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
  dirty.clear();
  DirtyNodes(DisplayGameRun::MainRoot(), "W0", &dirty);
  EXPECT_TRUE(dirty.empty()) << dirty.front();
  EXPECT_EQ(run.ScreenAt(125, 325), kBlue);   // the change kept in sub
  EXPECT_EQ(run.ScreenAt(225, 345), kGreen);  // sub's other objects
}

}  // namespace
