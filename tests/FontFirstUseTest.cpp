// The font list is read when a face is first needed, not at start-up: a game that never draws
// text never loads a fontconfig configuration, and a game that does gets the same default face
// and keeps the styles its scripts set before the first text. Whole games on the test backend,
// with the faces pinned to the IPA fonts (Debian fonts-ipafont-gothic and fonts-ipafont-mincho).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/LayerEdit.h"
#include "platform/PlatformFont.h"
#include "script/Var.h"
#include "tests/DisplayGameRun.h"
#include "text/Text.h"

namespace {

const char kA[] = "\x82\xA0";  // あ

class FontFirstUse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", R_OK), 0)
        << "install fonts-ipafont-gothic";
    PlatformFontConfigFileSet(FontConfigWrite(fonts, {"/usr/share/fonts/opentype/ipafont-gothic",
                                                      "/usr/share/fonts/opentype/ipafont-mincho"})
                                  .c_str());
  }
  void TearDown() override { PlatformFontConfigFileSet(nullptr); }
  TempFolder fonts;
};

// In a child process, so that nothing an earlier test did counts: the game's first script ends
// the game; start-up, its frames and shutdown load no fontconfig configuration, and map neither
// fontconfig nor FreeType (unless this test process had them already). The exit status is the
// number of the first check that failed.
TEST_F(FontFirstUse, EmptyGameNeverLoadsFontconfig) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool mappedBefore =
        MappedInThisProcess("libfontconfig.so") || MappedInThisProcess("libfreetype.so");
    int result = 0;
    {
      ScriptAsm a(0, "main.txt");
      a.Label("SYSTEM_START").Cmd(14);
      VtGame game;
      game.scripts.push_back(a);
      DisplayGameRun run(game, {});
      if (run.startup != 0) result = 1;
      for (int i = 0; i < 10 && result == 0 && !QuitIsRequested(); ++i) run.Frame();
      if (result == 0 && !QuitIsRequested()) result = 2;
    }
    if (result == 0 && PlatformFontConfigLoads() != 0) result = 3;
    if (result == 0 && !mappedBefore &&
        (MappedInThisProcess("libfontconfig.so") || MappedInThisProcess("libfreetype.so")))
      result = 4;
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Slot 3's size is set before anything needs a face; then the current face's name is asked for
// (the list is read here) and "あ" is drawn into an object with slot 0. The name is the default
// face of start-up, slot 3 keeps its size, the list was read once, and the character drawn is the
// one the default face draws (and not the one another face draws).
TEST_F(FontFirstUse, FirstTextGetsTheDefaultFaceAndKeepsEarlierStyles) {
  const int32_t loadsBefore = PlatformFontConfigLoads();
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(27).Arg(0, ExInt(3)).Arg(9, ExInt(30));
  a.Cmd(28).Arg(1, ExInt(1)).Arg(18, ExVar(1001));
  DisplayCmdObject(a, "text").ArgText(kLsFile, ExText("bg.bmp")).Arg(kLsOrder, ExInt(1));
  a.Cmd(2)
      .ArgText(kLeTarget, ExText("text"))
      .ArgText(kLeText, ExText(kA))
      .Arg(kLeDrawText, ExInt(1))
      .Arg(kLeX0, ExInt(4))
      .Arg(kLeY0, ExInt(4));
  VtGame game = DisplayGameEnd(a);
  VtVarDef name;
  name.number = 1001;
  name.type = 3;
  name.textValue = ExText("");
  game.variables.push_back(name);
  DisplayGameRun run(
      game, {{"bg.bmp", DisplayTestBmp(64, 64, false, [](int, int) { return 0xFF000000u; })}});
  ASSERT_EQ(run.startup, 0);
  ASSERT_TRUE(run.RunUntil("end"));
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().code;
  EXPECT_STREQ(VarStringAt(1001, 0), "IPAGothic");
  EXPECT_EQ(TextStyleSlots.slots[3].size, 30);
  EXPECT_EQ(TextStyleSlots.slots[3].face, FontGetFaceIndex());
  EXPECT_EQ(PlatformFontConfigLoads() - loadsBefore, 1);

  // The slot-0 canvas holds the character as the script drew it; drawn again with each face
  // chosen by name, it matches the default face's picture only.
  const auto canvas = [] {
    const GlyphCanvasView v = GlyphCanvasCurrent();
    return std::vector<uint8_t>(v.bits, v.bits + v.side * v.side / 8);
  };
  const std::vector<uint8_t> drawn = canvas();
  int32_t w = 0, t = 0;
  struct Case {
    const char* face;
    bool same;
  };
  for (const Case& c : {Case{"IPAMincho", false}, Case{"IPAGothic", true}}) {
    ASSERT_EQ(FontSelectByName(c.face), 1) << c.face;
    GlyphRasterize(kA, 20, 20, 0, 1, &w, &t);
    EXPECT_EQ(canvas() == drawn, c.same) << c.face;
  }
}

}  // namespace
