// Composition differential: a game whose script changes a deep scene at random, frame after
// frame, through the graphics commands only (moves, shown, opacity, blend modes, reloads, order,
// rule transitions, folder and leaf sizes of 0 and back, a record shared by two parents and
// shared anew, the main root hidden and shown again, the rule masks reloaded and their folder
// deleted and made again). The whole engine runs it through the frame function; after every
// frame what the main window shows must be what a composition of every canvas from scratch
// gives (black while the root is hidden), and nothing may be reported.
//
// From scratch: every canvas below the root is filled with garbage and marked wholly dirty, the
// root composed, the result taken, and the canvases and their dirty state put back as the
// engine left them, so the engine's own next frame starts from its own state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/Display.h"
#include "tests/DisplayGameRun.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kPoolImages = 10;

struct Folder {
  std::string path;  // "f1/f2/" (trailing '/')
  int64_t w, h;
  bool empty = false;  // a side is 0 for now
};

struct Leaf {
  std::string path;
  bool rule = false;    // a rule-transition object (48 x 48, never resized or reloaded)
  bool shared = false;  // its record is shown by another node too
  bool alive = true;
  int image = 0;       // pool image it shows
  bool empty = false;  // resized to a side of 0 for now
};

// The game's scene and a random script over it. The generator keeps a model of what exists, so
// every command it writes is one the engine accepts without a report.
class SceneScript {
 public:
  explicit SceneScript(uint32_t seed) : rng_(seed) {}

  std::vector<std::pair<std::string, std::vector<uint8_t>>> Files() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::mt19937 px(rng_());
    files.emplace_back("img/bg.bmp", DisplayTestBmp(kWidth, kHeight, false, [&](int x, int y) {
                         return 0xFF000000u | ((x * 3) & 255) << 16 | ((y * 5) & 255) << 8 |
                                (px() & 63);
                       }));
    for (int i = 0; i < kPoolImages; ++i) {
      const int w = 12 + int(px() % 110), h = 12 + int(px() % 90);
      const bool alpha = i % 2 == 1;
      files.emplace_back(
          Pool(i), DisplayTestBmp(w, h, alpha, [&](int x, int y) {
            uint32_t v = px();
            // Alpha in plain and graded regions: 0, 255 and between.
            const uint32_t a = (x + y) % 7 == 0 ? 0 : (x * 9 + y * 4) % 3 == 0 ? 255 : v >> 24;
            return (v & 0xFFFFFF) | a << 24;
          }));
    }
    for (int i = 0; i < 3; ++i)
      files.emplace_back(
          "img/r" + std::to_string(i) + ".bmp", DisplayTestBmp(48, 48, i == 1, [&](int x, int y) {
            return 0xC0000000u | uint32_t(px() & 0xFFFFFF) | uint32_t(x * y % 2) << 30;
          }));
    // Masks: grey ramps in two directions (the blue byte drives the rule).
    files.emplace_back("img/ma.bmp", DisplayTestBmp(48, 48, false, [](int x, int y) {
                         const uint32_t g = uint32_t(x * 5 + y) & 255;
                         return 0xFF000000u | g * 0x010101u;
                       }));
    files.emplace_back("img/mb.bmp", DisplayTestBmp(48, 48, false, [](int x, int y) {
                         const uint32_t g = uint32_t((47 - y) * 5 + x * 2) & 255;
                         return 0xFF000000u | g * 0x010101u;
                       }));
    return files;
  }

  // The script: the scene, then `steps` frames of random changes, then the marker object "end".
  ScriptAsm Build(int steps) {
    ScriptAsm a(0, "scene.txt");
    a.Label("SYSTEM_START");
    Setup(a);
    for (int frame = 0; frame < steps; ++frame) {
      a.Cmd(102).Arg(0, ExInt(1));
      for (uint32_t n = 1 + rng_() % 4; n > 0; --n) Step(a);
    }
    a.Cmd(102).Arg(0, ExInt(1));
    // The scene shown at the end, then the marker.
    if (rootHidden_) DisplayCmdObject(a, ":/W0/").Arg(kLsShown, ExInt(1));
    DisplayCmdObject(a, "end").ArgText(kLsFile, ExText("img/p0.bmp")).Arg(kLsOrder, ExInt(0));
    DisplayGameIdle(a);
    return a;
  }

 private:
  static std::string Pool(int i) { return "img/p" + std::to_string(i) + ".bmp"; }
  uint32_t Pick(uint32_t n) { return rng_() % n; }
  int64_t Between(int64_t lo, int64_t hi) { return lo + int64_t(rng_() % uint64_t(hi - lo + 1)); }

  void NewFolder(ScriptAsm& a, const std::string& path, int64_t x, int64_t y, int64_t w,
                 int64_t h) {
    DisplayCmdObject(a, path)
        .Arg(kLsWidth, ExInt(w))
        .Arg(kLsHeight, ExInt(h))
        .Arg(kLsOrder, ExInt(Between(1, 9)))
        .Arg(kLsX, ExInt(x))
        .Arg(kLsY, ExInt(y));
    folders_.push_back({path, w, h});
  }
  Leaf& NewLeaf(ScriptAsm& a, const std::string& path, int64_t x, int64_t y) {
    Leaf l;
    l.path = path;
    l.image = int(Pick(kPoolImages));
    DisplayCmdObject(a, path)
        .ArgText(kLsFile, ExText(Pool(l.image)))
        .Arg(kLsOrder, ExInt(Between(1, 9)))
        .Arg(kLsX, ExInt(x))
        .Arg(kLsY, ExInt(y))
        .Arg(kLsBlendMode, ExInt(Pick(3) == 0 ? Pick(19) : 0));
    leaves_.push_back(l);
    return leaves_.back();
  }
  void RuleLeaf(ScriptAsm& a, const std::string& path, int image, const char* mask, int64_t x,
                int64_t y) {
    DisplayCmdObject(a, path)
        .ArgText(kLsFile, ExText("img/r" + std::to_string(image) + ".bmp"))
        .Arg(kLsOrder, ExInt(Between(5, 12)))
        .Arg(kLsX, ExInt(x))
        .Arg(kLsY, ExInt(y))
        .ArgText(kLsRuleMask, ExText(mask))
        .Arg(kLsRuleProgress, ExInt(Between(1, 255)))
        .Arg(kLsRuleSoftness, ExInt(Pick(2) ? 256 : 64));
    Leaf l;
    l.path = path;
    l.rule = true;
    leaves_.push_back(l);
  }
  void Masks(ScriptAsm& a) {
    DisplayCmdObject(a, ":/masks/")
        .Arg(kLsWidth, ExInt(4))
        .Arg(kLsHeight, ExInt(4))
        .Arg(kLsOrder, ExInt(50));
    DisplayCmdObject(a, ":/masks/m1")
        .ArgText(kLsFile, ExText("img/ma.bmp"))
        .Arg(kLsOrder, ExInt(1));
    DisplayCmdObject(a, ":/masks/m2")
        .ArgText(kLsFile, ExText("img/mb.bmp"))
        .Arg(kLsOrder, ExInt(2));
    masksAlive_ = true;
  }

  void Setup(ScriptAsm& a) {
    DisplayCmdObject(a, "bg").ArgText(kLsFile, ExText("img/bg.bmp")).Arg(kLsOrder, ExInt(0));
    folders_.push_back({"", kWidth, kHeight});  // the root, never resized
    NewFolder(a, "f1/", 20, 20, 320, 240);
    NewFolder(a, "f1/f2/", 30, 40, 240, 180);
    NewFolder(a, "f1/f2/f3/", 20, 20, 160, 120);
    NewFolder(a, "f1/f2/f3/f4/", 10, 10, 100, 80);
    NewFolder(a, "g1/", 300, 180, 300, 260);
    NewFolder(a, "g1/g2/", 40, 40, 200, 160);
    NewFolder(a, "h1/", -30, 300, 200, 200);
    // Many objects at every depth.
    for (size_t f = 0; f < folders_.size(); ++f) {
      const Folder folder = folders_[f];
      for (int i = 0, n = 5 + int(Pick(4)); i < n; ++i)
        NewLeaf(a, folder.path + "o" + std::to_string(i), Between(-20, folder.w - 20),
                Between(-20, folder.h - 20));
    }
    // One record shown below two parents (and a third node made later by sharing).
    NewLeaf(a, "f1/f2/orig", 40, 30).shared = true;
    DisplayCmdObject(a, "g1/g2/copy")
        .ArgText(kLsShareFrom, ExText("f1/f2/orig"))
        .Arg(kLsOrder, ExInt(3));
    Leaf copy;
    copy.path = "g1/g2/copy";
    copy.shared = true;
    leaves_.push_back(copy);
    Masks(a);
    RuleLeaf(a, "r1", 0, ":/masks/m1", 200, 150);
    RuleLeaf(a, "f1/f2/r2", 1, ":/masks/m1", 60, 50);
    RuleLeaf(a, "g1/r3", 2, ":/masks/m2", 30, 120);
  }

  Leaf* AnyLeaf() {
    for (int tries = 0; tries < 20; ++tries) {
      Leaf& l = leaves_[Pick(uint32_t(leaves_.size()))];
      if (l.alive) return &l;
    }
    return nullptr;
  }
  // Any object: a leaf or a folder other than the root.
  std::string AnyObject() {
    if (Pick(3) == 0) return folders_[1 + Pick(uint32_t(folders_.size() - 1))].path;
    Leaf* l = AnyLeaf();
    return l ? l->path : folders_[1].path;
  }

  void Step(ScriptAsm& a) {
    switch (Pick(16)) {
      case 0:
      case 1:
        DisplayCmdObject(a, AnyObject())
            .Arg(kLsX, ExInt(Between(-40, 40)), kOpAdd)
            .Arg(kLsY, ExInt(Between(-40, 40)), kOpAdd);
        break;
      case 2: DisplayCmdObject(a, AnyObject()).Arg(kLsShown, ExInt(Pick(3) == 0 ? 0 : 1)); break;
      case 3: {
        const int64_t values[] = {0, 64, 128, 200, 256, 256, 300, -5};
        DisplayCmdObject(a, AnyObject()).Arg(kLsOpacity, ExInt(values[Pick(8)]));
        break;
      }
      case 4: {
        const int64_t hostile[] = {-1, 19, 100};
        DisplayCmdObject(a, AnyObject())
            .Arg(kLsBlendMode, ExInt(Pick(5) == 0 ? hostile[Pick(3)] : Pick(19)));
        break;
      }
      case 5: {
        // A new image (the shared record's reload shows below both parents).
        Leaf* l = AnyLeaf();
        if (l == nullptr || l->rule) break;
        l->image = int(Pick(kPoolImages));
        l->empty = false;
        DisplayCmdObject(a, l->path).ArgText(kLsFile, ExText(Pool(l->image)));
        break;
      }
      case 6: DisplayCmdObject(a, AnyObject()).Arg(kLsOrder, ExInt(Between(0, 12))); break;
      case 7: {
        const char* users[] = {"r1", "f1/f2/r2", "g1/r3"};
        const int64_t progress[] = {0, 1, 60, 128, 200, 255, 256, 256};
        ScriptAsm& c =
            DisplayCmdObject(a, users[Pick(3)]).Arg(kLsRuleProgress, ExInt(progress[Pick(8)]));
        if (Pick(2)) c.Arg(kLsRuleSoftness, ExInt(Pick(2) ? 256 : int64_t(Pick(300))));
        break;
      }
      case 8:
        // The main root hidden for a while, everything below it changing meanwhile; or hidden
        // for two frames in which nothing changes, then shown again alone.
        if (!rootHidden_ && Pick(3) == 0) {
          DisplayCmdObject(a, ":/W0/").Arg(kLsShown, ExInt(0));
          a.Cmd(102).Arg(0, ExInt(1));
          a.Cmd(102).Arg(0, ExInt(1));
          DisplayCmdObject(a, ":/W0/").Arg(kLsShown, ExInt(1));
          a.Cmd(102).Arg(0, ExInt(1));
        } else if (rootHidden_ || Pick(3) == 0) {
          rootHidden_ = !rootHidden_;
          DisplayCmdObject(a, ":/W0/").Arg(kLsShown, ExInt(rootHidden_ ? 0 : 1));
        }
        break;
      case 9:
        if (masksAlive_)
          DisplayCmdObject(a, Pick(2) ? ":/masks/m1" : ":/masks/m2")
              .ArgText(kLsFile, ExText(Pick(2) ? "img/ma.bmp" : "img/mb.bmp"));
        break;
      case 10: {
        // A folder sized to 0 (width or height, 0 or below) and back.
        Folder& f = folders_[1 + Pick(uint32_t(folders_.size() - 1))];
        if (f.empty) {
          DisplayCmdObject(a, f.path).Arg(kLsWidth, ExInt(f.w)).Arg(kLsHeight, ExInt(f.h));
        } else if (Pick(2)) {
          DisplayCmdObject(a, f.path).Arg(kLsWidth, ExInt(0));
        } else {
          DisplayCmdObject(a, f.path).Arg(kLsHeight, ExInt(-3));
        }
        f.empty = !f.empty;
        break;
      }
      case 11: {
        // A leaf resized to a side of 0 (with its file, as the command asks) and loaded again.
        Leaf* l = AnyLeaf();
        if (l == nullptr || l->rule) break;
        ScriptAsm& c = DisplayCmdObject(a, l->path).ArgText(kLsFile, ExText(Pool(l->image)));
        if (!l->empty)
          c.Arg(kLsWidth, ExInt(Pick(2) ? 0 : 7)).Arg(kLsHeight, ExInt(Pick(2) ? -1 : 0));
        l->empty = !l->empty;
        break;
      }
      case 12:
        if (masksAlive_) {
          // The transitions finish, then their masks' folder goes (the lookups must stay quiet);
          // sometimes a transition starts again without a mask.
          for (const char* u : {"r1", "f1/f2/r2", "g1/r3"})
            DisplayCmdObject(a, u).Arg(kLsRuleProgress, ExInt(256));
          a.Cmd(3).ArgText(kLsName, ExText(":/masks/"));
          masksAlive_ = false;
          if (Pick(2)) DisplayCmdObject(a, "r1").Arg(kLsRuleProgress, ExInt(90));
        } else {
          Masks(a);
        }
        break;
      case 13: {
        // The second sharer goes, or comes back by sharing the first's record.
        Leaf& copy = leaves_[copyIndex()];
        if (copy.alive) {
          a.Cmd(3).ArgText(kLsName, ExText(copy.path));
        } else {
          DisplayCmdObject(a, copy.path)
              .ArgText(kLsShareFrom, ExText("f1/f2/orig"))
              .Arg(kLsOrder, ExInt(Between(0, 9)));
        }
        copy.alive = !copy.alive;
        break;
      }
      case 14: {
        // The shared record moves or changes: both parents show it.
        DisplayCmdObject(a, "f1/f2/orig").Arg(kLsX, ExInt(Between(-15, 15)), kOpAdd);
        break;
      }
      case 15:
        // A third node made by sharing, in yet another parent, or gone again.
        if (!thirdAlive_) {
          DisplayCmdObject(a, "f1/f2/f3/f4/third")
              .ArgText(kLsShareFrom, ExText("f1/f2/orig"))
              .Arg(kLsOrder, ExInt(Between(0, 9)));
        } else {
          a.Cmd(3).ArgText(kLsName, ExText("f1/f2/f3/f4/third"));
        }
        thirdAlive_ = !thirdAlive_;
        break;
    }
  }
  size_t copyIndex() const {
    for (size_t i = 0; i < leaves_.size(); ++i)
      if (leaves_[i].path == "g1/g2/copy") return i;
    return 0;
  }

  std::mt19937 rng_;
  std::vector<Folder> folders_;
  std::vector<Leaf> leaves_;
  bool rootHidden_ = false;
  bool masksAlive_ = false;
  bool thirdAlive_ = false;
};

// The main root composed from scratch without disturbing the engine: the canvases below it and
// their dirty state are put back afterwards.
std::vector<uint8_t> FromScratch(ObjectNode* top) {
  struct Saved {
    LayerImage* m;
    std::vector<uint8_t> pixels;
    LayerImage state;  // only the dirty fields are put back
  };
  std::vector<Saved> saved;
  std::vector<ObjectNode*> stack = {top};
  while (!stack.empty()) {
    ObjectNode* n = stack.back();
    stack.pop_back();
    for (ObjectNode* c = n->firstChild; c != nullptr; c = c->nextSibling)
      if (c->kind == 1) stack.push_back(c);
    LayerImage* m = LayerOf(n);
    if (m == nullptr || m->pixels == nullptr) continue;
    const size_t bytes = size_t{m->width} * m->height * 4;
    Saved s{m, std::vector<uint8_t>(m->pixels, m->pixels + bytes), {}};
    std::memcpy(s.state.frameRect, m->frameRect, sizeof m->frameRect);
    std::memcpy(s.state.accRect, m->accRect, sizeof m->accRect);
    s.state.frameRectValid = m->frameRectValid;
    s.state.wholeDirty = m->wholeDirty;
    s.state.changed = m->changed;
    s.state.markCount = m->markCount;
    s.state.composedSerial = m->composedSerial;
    s.state.hasAlpha = m->hasAlpha;
    s.state.dirtyRectCount = m->dirtyRectCount;
    saved.push_back(std::move(s));
    std::memset(m->pixels, 0xCD, bytes);
    m->frameRectValid = 1;
    m->dirtyRectCount = 0;  // the whole canvas, not the set
    m->frameRect[0] = m->frameRect[1] = 0;
    m->frameRect[2] = int64_t{m->width} - 1;
    m->frameRect[3] = int64_t{m->height} - 1;
  }
  EXPECT_EQ(CompositeLayerTree(top, 0, 0), 0);
  const LayerImage* t = LayerOf(top);
  std::vector<uint8_t> out(t->pixels, t->pixels + size_t{t->width} * t->height * 4);
  for (Saved& s : saved) {
    std::memcpy(s.m->pixels, s.pixels.data(), s.pixels.size());
    std::memcpy(s.m->frameRect, s.state.frameRect, sizeof s.m->frameRect);
    std::memcpy(s.m->accRect, s.state.accRect, sizeof s.m->accRect);
    s.m->frameRectValid = s.state.frameRectValid;
    s.m->wholeDirty = s.state.wholeDirty;
    s.m->changed = s.state.changed;
    s.m->markCount = s.state.markCount;
    s.m->composedSerial = s.state.composedSerial;
    s.m->hasAlpha = s.state.hasAlpha;
    s.m->dirtyRectCount = s.state.dirtyRectCount;
  }
  return out;
}

// Where two pictures first differ, for the failure message.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size())
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) {
      const size_t p = i / 4;
      return "pixel (" + std::to_string(p % kWidth) + ", " + std::to_string(p / kWidth) +
             ") byte " + std::to_string(i % 4) + ": " + std::to_string(a[i]) + " shown, " +
             std::to_string(b[i]) + " from scratch";
    }
  return "";
}

void RunSeed(uint32_t seed, int steps) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  SceneScript scene(seed);
  auto files = scene.Files();
  VtGame game;
  game.scripts.push_back(scene.Build(steps));
  DisplayGameRun run(game, files);
  ASSERT_EQ(run.startup, 0);
  // Frames in which the run met each named case (every one must come up).
  int hidden = 0, withoutMasks = 0, emptyFolder = 0, threeSharers = 0;
  int frames = 0;
  for (; frames < 4 * steps + 20 && DisplayGameRun::Find("W0/end") == nullptr; ++frames) {
    run.Frame();
    withoutMasks += DisplayGameRun::Find("masks", kObjectFindFolder) == nullptr;
    for (const char* f :
         {"W0/f1", "W0/f1/f2", "W0/f1/f2/f3", "W0/f1/f2/f3/f4", "W0/g1", "W0/g1/g2", "W0/h1"}) {
      ObjectNode* n = DisplayGameRun::Find(f, kObjectFindFolder);
      emptyFolder += n != nullptr && LayerOf(n)->pixels == nullptr;
    }
    ObjectNode* orig = DisplayGameRun::Find("W0/f1/f2/orig");
    threeSharers += orig != nullptr && LayerOf(orig)->refCount == 3;
    ASSERT_EQ(ErrorReportCount(), 0u)
        << "frame " << frames << ": " << ErrorLastReport().code << " " << ErrorLastReport().text;
    ASSERT_FALSE(QuitIsRequested()) << "frame " << frames;
    ObjectNode* top = DisplayGameRun::MainRoot();
    ASSERT_NE(top, nullptr);
    if (LayerOf(top)->shown == 0) {
      ++hidden;
      ASSERT_TRUE(run.blank) << "frame " << frames << ": the hidden root is still on screen";
      continue;
    }
    ASSERT_FALSE(run.blank) << "frame " << frames << ": the shown root is not on screen";
    const std::vector<uint8_t> expected = FromScratch(top);
    ASSERT_TRUE(run.screen == expected)
        << "frame " << frames << ": " << FirstDifference(run.screen, expected);
  }
  EXPECT_NE(DisplayGameRun::Find("W0/end"), nullptr)
      << "the script did not finish in " << frames << " frames";
  EXPECT_GT(hidden, 0);
  EXPECT_GT(withoutMasks, 0);
  EXPECT_GT(emptyFolder, 0);
  EXPECT_GT(threeSharers, 0);
}

// VANTIR_COMPOSITE_SEED=n runs seed n alone (a failure names its seed).
TEST(CompositeDifferential, EveryFrameShowsWhatAFromScratchCompositionGives) {
  if (const char* seed = std::getenv("VANTIR_COMPOSITE_SEED")) {
    RunSeed(uint32_t(std::strtoul(seed, nullptr, 10)), 250);
    return;
  }
  for (uint32_t seed : {11u, 2024u, 77777u}) RunSeed(seed, 160);
}

}  // namespace
