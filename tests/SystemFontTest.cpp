// The system font of the menus and dialogs where fontconfig lists a Japanese face without Latin
// letters first (Droid Sans Fallback, Debian fonts-droid-fallback): a pop-up menu, the input
// dialog of command 10 and the comment editor of command 114, run by scripts, draw every Latin
// and Japanese character with ink of its own. The presented pictures are cut into characters at
// blank columns; each must have ink and differ from every other character (a missing glyph draws
// the same box, or nothing, for all of them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/PlatformFont.h"
#include "platform/PlatformVideo.h"
#include "platform/test/PlatformTest.h"
#include "tests/EngineGameRun.h"
#include "text/Dialog.h"
#include "text/Menu.h"

namespace {

const char kDroidDir[] = "/usr/share/fonts/truetype/droid";
const char kIpaGothicDir[] = "/usr/share/fonts/opentype/ipafont-gothic";
const char kIpaMinchoDir[] = "/usr/share/fonts/opentype/ipafont-mincho";
const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";

// Shift-JIS: "ア", "イ", "日", "本", "開".
const char kKa[] = "\x83\x41";
const char kKi[] = "\x83\x43";
const char kNi[] = "\x93\xFA";
const char kHon[] = "\x96\x7B";
const char kHiraku[] = "\x8A\x4A";

// A picture as presented: width x height BGRA.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool Ink(int32_t x, int32_t y) const {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  }
};

// The characters in a rectangle: runs of columns with ink, each cut to its ink's box and kept as
// rows of '#' and '.'.
std::vector<std::string> CharactersIn(const Picture& p, const PlatformRect& r) {
  std::vector<std::string> out;
  int32_t start = -1;
  auto columnInk = [&](int32_t x) {
    for (int32_t y = r.top; y < r.bottom; ++y)
      if (p.Ink(x, y)) return true;
    return false;
  };
  for (int32_t x = r.left; x <= r.right; ++x) {
    const bool ink = x < r.right && columnInk(x);
    if (ink && start < 0) start = x;
    if (ink || start < 0) continue;
    int32_t top = r.bottom, bottom = r.top;
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t xx = start; xx < x; ++xx)
        if (p.Ink(xx, y)) top = std::min(top, y), bottom = std::max(bottom, y + 1);
    std::string shape;
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t xx = start; xx < x; ++xx) shape += p.Ink(xx, y) ? '#' : '.';
      shape += '\n';
    }
    out.push_back(shape);
    start = -1;
  }
  return out;
}

// Every character has ink and no two look alike.
void ExpectDistinct(const std::vector<std::string>& chars, size_t count, const char* where) {
  std::string all;
  for (const std::string& c : chars) all += c + "\n";
  ASSERT_EQ(chars.size(), count) << where << ":\n" << all;
  for (size_t i = 0; i < chars.size(); ++i)
    for (size_t k = i + 1; k < chars.size(); ++k)
      EXPECT_NE(chars[i], chars[k])
          << where << ": characters " << i << " and " << k << " look alike:\n"
          << chars[i];
}

struct FontSetup {
  const char* name;
  std::vector<std::string> dirs;
};
void PrintTo(const FontSetup& s, std::ostream* os) { *os << s.name; }

class SystemFontTest : public ::testing::TestWithParam<FontSetup> {
 protected:
  void SetUp() override {
    ASSERT_EQ(access((std::string(kDroidDir) + "/DroidSansFallbackFull.ttf").c_str(), R_OK), 0)
        << "install fonts-droid-fallback";
    const std::string path = dir.Join("fonts.conf");
    std::ofstream f(path);
    f << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (const std::string& d : GetParam().dirs) f << "  <dir>" << d << "</dir>\n";
    f << "  <cachedir>" << dir.Join("cache") << "</cachedir>\n</fontconfig>\n";
    f.close();
    PlatformFontConfigFileSet(path.c_str());
    // The Japanese face without Latin letters is the list's first proportional Japanese face.
    std::vector<PlatformFontFace> faces;
    PlatformFontListRead(&faces);
    const PlatformFontFace* japanese = nullptr;
    for (const PlatformFontFace& face : faces)
      if (face.scriptFlag == 0 && face.pitchFlag == 1) {
        japanese = &face;
        break;
      }
    ASSERT_NE(japanese, nullptr);
    EXPECT_EQ(japanese->name, "Droid Sans Fallback");
  }
  void TearDown() override {
    PlatformTestSetSleepHook(nullptr);
    PlatformFontConfigFileSet(nullptr);
  }
  TempFolder dir;
};

Picture gShot;

// The last picture presented by a window.
bool TakeShotOf(const PlatformWindow* w) {
  const PlatformTestFrame& f = PlatformTestLastFrame();
  if (!w || f.windowId != w->id) return false;
  gShot = Picture{f.width, f.height, f.pixels};
  return true;
}

// A pop-up with one character per row: each row's character is its own.
TEST_P(SystemFontTest, APopupMenuDrawsEveryCharacter) {
  const std::vector<std::string> texts = {"A", "O", "K", "F", "(",  ")",    "g",
                                          "7", kKa, kKi, kNi, kHon, kHiraku};
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(63).ArgText(0, ExText("m/")).ArgText(1, ExText("M")).Arg(2, ExInt(1));
  for (size_t i = 0; i < texts.size(); ++i)
    a.Cmd(63)
        .ArgText(0, ExText("m/i" + std::to_string(i)))
        .ArgText(1, ExText(texts[i]))
        .Arg(2, ExInt(static_cast<int64_t>(i + 1)))
        .Arg(6, ExInt(static_cast<int64_t>(100 + i)));
  a.Cmd(64).ArgText(0, ExText("m/")).Arg(1, ExInt(1));
  GameIdle(a);
  EngineGameRun run(GameOf({a}));
  ASSERT_TRUE(run.Started());
  PlatformWindow* w = EngineRun.GameWindowTable[0]->hwnd.load();
  PlatformTestCursorSet(w->x + 50, w->y + 40);
  gShot = Picture{};
  PlatformTestSetSleepHook([](uint32_t) {
    PlatformWindow* main = EngineRun.GameWindowTable[0]->hwnd.load();
    if (gShot.width == 0 && MenuOverlayActive() && TakeShotOf(main))
      PlatformTestKey(main, VK_ESCAPE, true);
  });
  run.Frames(1);
  ASSERT_GT(gShot.width, 0) << "the pop-up never showed";
  // The pop-up's corner is at (50, 40); rows start 3 pixels in, 20 pixels each.
  std::vector<std::string> chars;
  for (size_t i = 0; i < texts.size(); ++i) {
    const int32_t top = 40 + 3 + 20 * static_cast<int32_t>(i);
    const std::vector<std::string> row = CharactersIn(gShot, PlatformRect{53, top, 130, top + 20});
    EXPECT_EQ(row.size(), 1u) << "row " << i;
    if (!row.empty()) chars.push_back(row[0]);
  }
  ExpectDistinct(chars, texts.size(), "pop-up rows");
}

// The message of command 10's input dialog and its OK button; the comment editor's field (its
// caret is the last column of ink) and its OK button.
TEST_P(SystemFontTest, TheInputDialogAndTheCommentEditorDrawEveryCharacter) {
  const std::string spaced =
      std::string("A  O  K  (  F  )  g  ") + kKa + "  " + kKi + "  " + kNi + "  " + kHon;
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(10).ArgText(1, ExText(spaced)).Arg(10, ExVar(1000)).Arg(16, ExInt(1));
  a.Cmd(114).Arg(0, ExInt(10201)).Arg(22, ExVar(1001));
  GameIdle(a);
  VtVarDef init = GameVar(1001, 3);
  init.textValue = ExText(std::string("A  K  ") + kKa + "  " + kNi);
  EngineGameRun run(GameOf({a}, {GameVar(1000, 3), init}));
  ASSERT_TRUE(run.Started());
  static std::vector<Picture> shots;
  shots.clear();
  PlatformTestSetSleepHook([](uint32_t) {
    PlatformWindow* d = InputDialogWindow();
    if (!d || !PlatformWindowIsVisible(d) || !TakeShotOf(d)) return;
    shots.push_back(gShot);
    PlatformTestKey(d, VK_RETURN, true);
  });
  run.Frames(1);
  ASSERT_EQ(shots.size(), 2u) << "both dialogs should have shown";
  const std::vector<std::string> message = CharactersIn(shots[0], PlatformRect{12, 12, 259, 54});
  ExpectDistinct(message, 11, "input dialog message");
  const std::vector<std::string> ok = CharactersIn(shots[0], PlatformRect{92, 107, 178, 129});
  ExpectDistinct(ok, 2, "input dialog OK");
  // The same face draws the same letters in the message and on the button.
  if (message.size() == 11 && ok.size() == 2) {
    EXPECT_EQ(ok[0], message[1]);
    EXPECT_EQ(ok[1], message[2]);
  }
  std::vector<std::string> field = CharactersIn(shots[1], PlatformRect{13, 69, 258, 91});
  ASSERT_FALSE(field.empty());
  field.pop_back();  // the caret
  ExpectDistinct(field, 4, "comment editor field");
  ExpectDistinct(CharactersIn(shots[1], PlatformRect{45, 107, 123, 129}), 2, "comment editor OK");
  EXPECT_EQ(EngineGameRun::Error(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, SystemFontTest,
    ::testing::Values(
        // With the IPA fonts, which cover both scripts.
        FontSetup{"droidAndIpa", {kDroidDir, kIpaGothicDir, kIpaMinchoDir}},
        // Without them: Japanese from the fallback face, Latin from a Latin face.
        FontSetup{"droidAndDejaVu", {kDroidDir, kDejaVuDir}}),
    [](const ::testing::TestParamInfo<FontSetup>& i) { return std::string(i.param.name); });

}  // namespace
