// Commands 23, 24 and 25 run by the whole engine from an assembled script: over the host without
// a Flash runtime (the one this platform has) and over a recording host that stands for a
// working control, so the open, close and query rules are seen with and without a control.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/ErrorCodes.h"
#include "core/SysInfo.h"
#include "display/Movie.h"
#include "platform/test/PlatformTest.h"
#include "tests/EngineGameRun.h"
#include "tools/lib/ScriptAsm.h"

namespace {

// Variable 1000 asks, each frame: 1 open "Flash/Intro.SWF" at 10, 20, 300 x 200 with value 7;
// 2 close; 3 name a missing file; 4 open again (the kept name); 5 x += 4 and open with no value.
// Then every query 0..8 answers into 1010 + k.
VtGame FlashGame() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Label("LOOP");
  a.If(ExVar(1000) == ExInt(1));
  a.Cmd(23)
      .ArgText(0, ExText("Flash/Intro.SWF"))
      .Arg(2, ExInt(10))
      .Arg(3, ExInt(20))
      .Arg(4, ExInt(300))
      .Arg(5, ExInt(200))
      .Arg(6, ExInt(7))
      .Arg(1, ExInt(1));
  a.ElseIf(ExVar(1000) == ExInt(2)).Cmd(24);
  a.ElseIf(ExVar(1000) == ExInt(3)).Cmd(23).ArgText(0, ExText("flash/missing.swf"));
  a.ElseIf(ExVar(1000) == ExInt(4)).Cmd(23).Arg(6, ExInt(7)).Arg(1, ExInt(1));
  a.ElseIf(ExVar(1000) == ExInt(5)).Cmd(23).Arg(2, ExInt(4), kOpAdd).Arg(1, ExInt(1));
  a.End();
  a.Assign(ExVar(1000), ExInt(0));
  for (uint8_t k = 0; k <= 8; ++k)
    a.Cmd(25).Arg(k, ExInt(1)).Arg(9, ExVar(static_cast<uint16_t>(1010 + k)));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Jump("LOOP");
  std::vector<VtVarDef> vars = {GameVar(1000, 1)};
  for (uint16_t k = 0; k <= 8; ++k) vars.push_back(GameVar(static_cast<uint16_t>(1010 + k), 1));
  return GameOf({a}, vars);
}

struct FlashRun : EngineGameRun {
  FlashRun() : EngineGameRun(FlashGame()) {}
  void Step(int64_t request) {
    VarSetNumber(1000, 0, request);
    Frames(1);
  }
  // Answers of queries 0..8.
  static std::vector<int64_t> Answers() {
    std::vector<int64_t> v;
    for (int64_t k = 0; k <= 8; ++k) v.push_back(VarIntAt(1010 + k, 0));
    return v;
  }
  void MovieFile() {
    ASSERT_EQ(mkdir(dir.Join("flash").c_str(), 0755), 0);
    std::string error;
    ASSERT_TRUE(VtWriteFile(dir.Join("flash/intro.swf"), {'F', 'W', 'S', 9}, &error)) << error;
  }
};

std::vector<std::string>& DebugLines() {
  static std::vector<std::string> lines;
  return lines;
}
void KeepDebugLine(const char* line) { DebugLines().push_back(line); }

using Answers = std::vector<int64_t>;

class FlashCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugLines().clear();
    DebugLogSetSink(KeepDebugLine);
  }
  void TearDown() override { DebugLogSetSink(nullptr); }
};

TEST_F(FlashCommandTest, WithoutARuntimeMoviesOpenWithNoFrames) {
  FlashRun run;
  ASSERT_TRUE(run.Started());
  run.MovieFile();
  // Before any open: nothing is kept and nothing answers but 0.
  run.Step(0);
  EXPECT_EQ(FlashRun::Answers(), (Answers{0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Open: the kept rectangle and value; no frames, not playing, root variable 0.
  run.Step(1);
  EXPECT_EQ(FlashRun::Answers(), (Answers{0, 0, 10, 20, 300, 200, 0, 7, 0}));
  EXPECT_EQ(FlashState.open, 1);
  EXPECT_EQ(FlashState.name, "flash\\intro.swf");
  EXPECT_EQ(FlashState.hostX, 10 + EngineRun.LetterboxX);
  EXPECT_EQ(FlashState.hostWidth, 300);
  EXPECT_EQ(FlashState.references, 0);
  EXPECT_EQ(run.Error(), 0u);
  EXPECT_EQ(ErrorBoxCount(), 0u);

  // Opening again says nothing more; the absence of a runtime is noted once.
  run.Step(4);
  run.Step(5);
  EXPECT_EQ(FlashRun::Answers(), (Answers{0, 0, 14, 20, 300, 200, 0, 0, 0}));
  int notes = 0;
  for (const std::string& l : DebugLines()) notes += l.find("Flash") != std::string::npos;
  EXPECT_EQ(notes, 1);

  // Close twice: harmless; the kept value and frame count read 0 again, the rectangle stays.
  run.Step(2);
  run.Step(2);
  EXPECT_EQ(FlashRun::Answers(), (Answers{0, 0, 14, 20, 300, 200, 0, 0, 0}));
  EXPECT_EQ(FlashState.open, 0);
  EXPECT_EQ(FlashState.references, 0);
  EXPECT_EQ(FlashState.name, "");
  EXPECT_EQ(run.Error(), 0u);

  // A missing file is fatal.
  run.Step(3);
  EXPECT_EQ(run.Error(), kErrFileMissing);
  EXPECT_TRUE(EngineRun.QuitRequested);
}

// A host that stands for a working control records its calls.
struct Recorder {
  std::vector<std::string> calls;
  bool variableReadable = true;
};
Recorder gRec;

int32_t RecCreate(const std::string& path, bool* control) {
  gRec.calls.push_back("create " + path.substr(path.rfind('/') + 1));
  *control = true;
  return 120;
}
bool RecPlaying() { return true; }
int32_t RecCurrentFrame() { return 5; }
bool RecVariable(const char* name, std::string* text) {
  gRec.calls.push_back(std::string("variable ") + name);
  *text = " 42";
  return gRec.variableReadable;
}
void RecRelease() { gRec.calls.push_back("release"); }

TEST_F(FlashCommandTest, OpenTwiceReleasesTheFirstControlAndCloseNeverGoesBelowZero) {
  FlashRun run;
  ASSERT_TRUE(run.Started());
  run.MovieFile();
  gRec = Recorder{};
  FlashHostCurrent = FlashHost{RecCreate, RecPlaying, RecCurrentFrame, RecVariable, RecRelease};
  run.Step(1);
  EXPECT_EQ(FlashRun::Answers(), (Answers{1, 42, 10, 20, 300, 200, 5, 7, 120}));
  EXPECT_EQ(FlashState.references, 1);
  gRec.calls.clear();

  run.Step(4);
  EXPECT_EQ(gRec.calls[0], "release");
  EXPECT_EQ(gRec.calls[1], "create intro.swf");
  EXPECT_EQ(FlashState.references, 1);

  gRec.calls.clear();
  run.Step(2);
  run.Step(2);
  EXPECT_EQ(gRec.calls, (std::vector<std::string>{"release"}));
  EXPECT_EQ(FlashState.references, 0);
  EXPECT_EQ(FlashRun::Answers(), (Answers{0, 0, 10, 20, 300, 200, 0, 0, 0}));

  // A root variable that cannot be read shows the message box and answers 0.
  run.Step(4);
  gRec.variableReadable = false;
  const uint64_t boxes = ErrorBoxCount();
  run.Step(0);
  EXPECT_EQ(VarIntAt(1011, 0), 0);
  EXPECT_GT(ErrorBoxCount(), boxes);
  EXPECT_NE(ErrorLastBox().text.find("vantir"), std::string::npos);
  FlashHostCurrent = FlashHostNoRuntime;
}

}  // namespace
