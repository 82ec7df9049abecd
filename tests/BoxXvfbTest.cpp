// Message boxes as a person answers them: the engine runs as a program on an X server of the
// test's own (Xvfb), and the test clicks and types through the XTest extension like a mouse and a
// keyboard. Three servers: a bare one (SDL's box), one without core fonts (started with
// "-fp built-ins": SDL has no box there, the engine draws its own), and one with a window manager
// (openbox). Each answer must leave the engine running and its display connection intact.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlatformText.h"
#include "tests/EngineGameRun.h"
#include "tests/EngineProcessRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XPerson.h"
#include "tools/lib/PackWriter.h"

namespace {

const std::string kEngine = std::string(VANTIR_BINARY_DIR) + "/demo/vantir";
// The colours of the buttons' faces: SDL's box (its default colour scheme) and the engine's own.
constexpr uint32_t kSdlButton = 0x696663, kOwnButton = 0xDDDDDD;

struct ServerKind {
  const char* name;
  bool coreFonts;
  bool windowManager;
};
// Test names print their parameter: by name, not as the bytes of the record.
void PrintTo(const ServerKind& kind, std::ostream* out) { *out << kind.name; }

// An X server of the test's own with a person at it, and the engine started on it.
class XvfbEngine : public ::testing::Test {
 protected:
  void Open(const ServerKind& kind) {
    if (!XPerson::Tools()) GTEST_SKIP() << "no Xvfb";
    if (kind.windowManager && std::system("command -v openbox > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "no openbox";
    coreFonts = kind.coreFonts;
    ASSERT_TRUE(server.Start(kind.coreFonts, kind.windowManager));
    person = std::make_unique<XPerson>(server.display);
    ASSERT_NE(person->d, nullptr);
    if (kind.windowManager) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!person->ManagerRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_TRUE(person->ManagerRunning());
    }
  }
  // The engine `program` (a link in its game folder), its locks in `locks`, its standard error
  // in `errors`.
  EngineProcessRun Start(const std::string& program, const TempFolder& locks,
                         const TempFolder& errors) {
    EngineProcessRun run;
    run.Start(program, {}, std::filesystem::path(program).parent_path().string(), locks.path,
              errors.Join("engine.err"),
              {"SDL_VIDEODRIVER=x11", "VANTIR_HEADLESS=0", "DISPLAY=" + server.display,
               "ASAN_OPTIONS=detect_leaks=0"});
    return run;
  }
  // Whether a box of these texts is the engine's own: SDL's box shows ASCII only, and only
  // where the server has core fonts.
  bool OwnBox(bool ascii) const { return !ascii || !coreFonts; }
  // Answers the box `box` with button `index` of `count`: SDL's box by a click, the engine's own
  // by the keyboard (its focus starts on the default button, the first one here) when `keys`,
  // else by a click. `own` says which box is due. SDL's box may fail to come up on a machine
  // under load (its process reports no box); the engine then shows its own, which is answered
  // all the same.
  void Answer(Window box, bool own, size_t index, size_t count, bool keys) {
    uint32_t found = 0;
    const std::vector<XRect> buttons =
        own ? person->Buttons(box, {kOwnButton}, count, &found)
            : person->Buttons(box, {kSdlButton, kOwnButton}, count, &found);
    ASSERT_EQ(buttons.size(), count) << "the box's buttons never showed";
    if (found == kSdlButton || !keys) {
      person->Click(buttons[index].x, buttons[index].y);
      return;
    }
    // Keys go where the keyboard focus is: the person types once the box has it.
    ASSERT_TRUE(person->WaitFor([&] { return person->Focused(box); })) << "the box never took the focus";
    for (size_t i = 0; i < index; ++i) person->Key(XK_Right);
    person->Key(XK_Return);
  }

  bool coreFonts = true;
  XServer server;
  std::unique_ptr<XPerson> person;
  TempFolder dir;
  TempFolder runtime;
};

class BoxXvfb : public XvfbEngine, public ::testing::WithParamInterface<ServerKind> {
 protected:
  void SetUp() override { Open(GetParam()); }
};

class BoxXvfbBare : public XvfbEngine {
 protected:
  void SetUp() override { Open(ServerKind{"bare", true, false}); }
};

// A packed game folder of one script with the engine linked in; returns the engine's path.
std::string GameFolder(const TempFolder& dir, ScriptAsm script, std::vector<VtVarDef> vars,
                       const std::string& caption) {
  VtGame g = GameOf({std::move(script)}, std::move(vars));
  g.config.sound = 0;
  g.config.width = 400;
  g.config.height = 300;
  g.config.caption = caption;
  const std::string game = dir.Join("game");
  std::filesystem::create_directories(game);
  PackWriter w;
  for (auto& [name, bytes] : VtGameFiles(g)) PackWriterAddBytes(&w, name, bytes.data(), bytes.size());
  EXPECT_TRUE(PackWriterWrite(&w, game + "/data.vpf"));
  std::filesystem::create_symlink(kEngine, game + "/vantir");
  return game + "/vantir";
}

bool WindowChanges(XPerson& p, Window w) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::vector<uint32_t> first = p.Pixels(p.RectOf(w));
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (p.Pixels(p.RectOf(w)) != first) return true;
  }
  return false;
}

bool Inside(const XRect& inner, const XRect& outer) {
  const int cx = inner.x + inner.w / 2, cy = inner.y + inner.h / 2;
  return cx >= outer.x && cx < outer.x + outer.w && cy >= outer.y && cy < outer.y + outer.h;
}

// The ink of the box's text (the engine's own box writes in 0x101010): how wide it runs, in
// pixels, above the buttons.
int InkWidth(XPerson& p, Window box, const std::vector<XRect>& buttons) {
  const XRect r = p.RectOf(box);
  const std::vector<uint32_t> px = p.Pixels(r);
  int left = r.w, right = -1;
  for (int y = 0; y < buttons.front().y - r.y - 8; ++y)
    for (int x = 0; x < r.w; ++x)
      if (px[size_t(y) * size_t(r.w) + size_t(x)] == 0x101010) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right - left + 1;
}

// The demo's close button asks "終了します。よろしいですか？" in the engine's own box (SDL's box
// cannot show Japanese): written in the engine's glyphs, over the main window, with the keyboard
// focus. No goes on (frames keep coming), Yes ends the game normally.
TEST_P(BoxXvfb, CloseQuestionAnsweredNoThenYes) {
  EngineProcessRun engine = Start(kEngine, runtime, dir);
  const Window main = person->WaitLastingWindow("VANTIR demo");
  ASSERT_NE(main, 0u) << engine.Errors();
  person->Close(main);
  Window box = person->WaitWindow("VANTIR demo", {main});
  ASSERT_NE(box, 0u) << engine.Errors();
  const XRect mainAt = person->SettledRectOf(main), boxAt = person->SettledRectOf(box);
  EXPECT_TRUE(Inside(boxAt, mainAt));
  const std::vector<XRect> buttons = person->Buttons(box, {kOwnButton}, 2);
  ASSERT_EQ(buttons.size(), 2u);
  // Fourteen full-width characters of a 16-pixel face; empty boxes of the fall-back font would
  // take half of that.
  EXPECT_GE(InkWidth(*person, box, buttons), 14 * 14);
  Answer(box, true, 1, 2, true);  // No, by Right and Enter
  ASSERT_TRUE(person->WaitGone(box));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(engine.Running()) << engine.Errors();
  EXPECT_TRUE(WindowChanges(*person, main)) << "no frames after the answer";
  person->Close(main);
  box = person->WaitWindow("VANTIR demo", {main});
  ASSERT_NE(box, 0u) << engine.Errors();
  Answer(box, true, 0, 2, false);  // Yes, by a click
  EXPECT_EQ(engine.WaitEnd(), 0) << engine.Errors();
  EXPECT_EQ(engine.Errors().find("X connection"), std::string::npos) << engine.Errors();
}

// A script's Yes/No/Cancel box (command 10), asked in English (SDL's box where the server has core
// fonts) and in Japanese (the engine's own), answered each way in turn; after each answer the
// script shows a box titled with the answer it read.
TEST_P(BoxXvfb, ScriptBoxAnsweredEachWay) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Loop(ExInt(3));
  for (const char* question : {"Continue?", "続けますか？"}) {
    a.Cmd(10)
        .ArgText(0, ExText("Question"))
        .ArgText(1, ExText(PlatformUtf8ToCp932(question)))
        .Arg(11, ExVar(1000))
        .Arg(15, ExInt(1));
    a.Cmd(10).ArgText(0, ExText("answer ") + ExToText(ExVar(1000))).ArgText(1, ExText("read"));
  }
  a.End();
  a.Cmd(14);
  GameIdle(a);
  EngineProcessRun engine = Start(GameFolder(dir, a, {GameVar(1000, 1)}, "Boxes"), runtime, dir);
  for (size_t answer = 0; answer < 3; ++answer) {
    for (bool ascii : {true, false}) {
      const Window box = person->WaitWindow("Question");
      ASSERT_NE(box, 0u) << answer << engine.Errors();
      // The box comes in the first frame, before the main window is first shown.
      const std::vector<Window> mains = person->Windows("Boxes", true);
      ASSERT_FALSE(mains.empty());
      const Window main = mains.back();
      const XRect mainAt = person->SettledRectOf(main), boxAt = person->SettledRectOf(box);
      EXPECT_TRUE(Inside(boxAt, mainAt)) << answer;
      Answer(box, OwnBox(ascii), answer, 3, !ascii);
      ASSERT_TRUE(person->WaitGone(box)) << answer << engine.Errors();
      const Window told = person->WaitWindow("answer " + std::to_string(answer + 1));
      ASSERT_NE(told, 0u) << answer << engine.Errors();
      Answer(told, OwnBox(true), 0, 1, false);
      // The next box comes only once this one has gone.
      ASSERT_TRUE(person->WaitGone(told)) << answer;
    }
  }
  EXPECT_EQ(engine.WaitEnd(), 0) << engine.Errors();
}

INSTANTIATE_TEST_SUITE_P(Servers, BoxXvfb,
                         ::testing::Values(ServerKind{"bare", true, false},
                                           ServerKind{"noCoreFonts", false, false},
                                           ServerKind{"openbox", true, true}),
                         [](const ::testing::TestParamInfo<ServerKind>& i) {
                           return std::string(i.param.name);
                         });

// A quit signal ends the engine whatever box is open or about to open: two boxes are due in a
// row, the signal comes while the first is open, and the engine ends at once, normally, leaving
// no lock behind. Once for SDL's box and once for the engine's own.
TEST_F(BoxXvfbBare, SignalEndsTheEngineThroughAChainOfBoxes) {
  for (const char* question : {"First?", "一つ目？"}) {
    TempFolder game, locks;
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    for (const char* title : {"First", "Second"})
      a.Cmd(10).ArgText(0, ExText(title)).ArgText(1, ExText(PlatformUtf8ToCp932(question))).Arg(14, ExInt(1));
    GameIdle(a);
    EngineProcessRun engine = Start(GameFolder(game, a, {}, "Chain"), locks, game);
    ASSERT_NE(person->WaitWindow("First"), 0u) << question << engine.Errors();
    kill(engine.pid, SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    while (engine.Running() && std::chrono::steady_clock::now() - sent < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1)) << question;
    EXPECT_EQ(engine.WaitEnd(), 0) << question << engine.Errors();
    EXPECT_TRUE(person->Windows("Second").empty()) << question;
    EXPECT_TRUE(std::filesystem::is_empty(locks.path)) << question;
  }
}

// Under X a fatal report's reason is on standard error as well as in the dialog, already while
// the dialog is open; answering it ends the engine with the failure status.
TEST_F(BoxXvfbBare, FatalReportReachesStandardErrorToo) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  // A variable the game does not define: a fatal error before any box.
  a.Cmd(10).ArgText(1, ExText("q")).Arg(11, ExVar(1000)).Arg(20, ExInt(1));
  GameIdle(a);
  EngineProcessRun engine = Start(GameFolder(dir, a, {}, "Report"), runtime, dir);
  const Window box = person->WaitWindow("VANTIR Debug Info.");
  ASSERT_NE(box, 0u) << engine.Errors();
  EXPECT_NE(engine.Errors().find("main.txt"), std::string::npos) << engine.Errors();
  Answer(box, true, 0, 1, false);
  EXPECT_EQ(engine.WaitEnd(), 1) << engine.Errors();
}

}  // namespace
