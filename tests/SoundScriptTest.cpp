// Commands 87, 88 and 89 run from assembled scripts by the real runner; the sound thread is
// stepped by the test (SoundCycle) between frames, so every wait of a producer returns at once
// and every command takes effect at a known point.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/ErrorCodes.h"
#include "platform/PlatformAudio.h"
#include "platform/test/PlatformTest.h"
#include "script/Var.h"
#include "sound/Sound.h"
#include "sound/SoundScale.h"
#include "tests/support/ScriptRunFixture.h"
#include "tools/lib/WriterBytes.h"

namespace {


// 8000 Hz 16-bit mono, one second at one sample value.
std::vector<uint8_t> ToneWave() {
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
  WriterAppendU32(&f, 36 + 16000);
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  WriterAppendU32(&f, 16);
  WriterAppendU16(&f, 1);
  WriterAppendU16(&f, 1);
  WriterAppendU32(&f, 8000);
  WriterAppendU32(&f, 16000);
  WriterAppendU16(&f, 2);
  WriterAppendU16(&f, 16);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  WriterAppendU32(&f, 16000);
  for (int i = 0; i < 8000; ++i) WriterAppendU16(&f, 8192);
  return f;
}

void Bind() {
  VarModuleInit();
  SoundModuleInstall();
}

VtGame Game(ScriptAsm script) {
  VtGame game;
  for (uint16_t n = 1000; n < 1010; ++n) {
    VtVarDef v;
    v.number = n;
    v.intValue = -7;
    game.variables.push_back(v);
  }
  game.commands.commands[89].keywords = VtKeywords("path:t k*22 out");
  game.scripts.push_back(std::move(script));
  return game;
}

ScriptAsm& Get(ScriptAsm& a, const char* path, uint8_t keyword, uint16_t var) {
  return a.Cmd(89).ArgText(0, ExText(path)).Arg(keyword, ExInt(1)).Arg(23, ExVar(var));
}

class SoundScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override {
    SoundModuleReset();
    TestEngineReset();
  }
  // Starts sound after the fixture's reset: the device, the tree, no thread.
  void SoundOn(ScriptRunFixture& run) {
    PlatformTestAudioSetRate(8000);
    ASSERT_EQ(SoundInit(), 1);
    ASSERT_EQ(SoundTreeCreateRoot(false), 0);
    std::vector<uint8_t> w = ToneWave();
    std::ofstream(run.dir.Join("tone.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
  }
  // One frame, then the sound thread's cycles for `ms` milliseconds in 10 ms steps. A file read
  // from disk for a command is done before the next cycle.
  void Step(ScriptRunFixture& run, int32_t ms = 10) {
    run.Frame();
    for (int32_t t = 0; t < ms; t += 10) {
      PlatformTestAudioRender(80);
      PlatformTestClockAdvance(10);
      ASSERT_EQ(SoundCycle(), 0);
      while (SoundLoadBusy()) PlatformIdleWait(1);
    }
  }
};

TEST_F(SoundScriptTest, CreatePlayQueryLoopAndDelete) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(87)
      .ArgText(0, ExText("bgm"))
      .ArgText(2, ExText("tone"))
      .Arg(9, ExInt(2))
      .Arg(3, ExInt(1))
      .Arg(5, ExInt(0));
  a.Cmd(52);
  Get(a, "bgm", 3, 1000);   // playing
  Get(a, "bgm", 16, 1001);  // length
  Get(a, "bgm", 19, 1002);  // rate
  Get(a, "bgm", 13, 1003);  // loop count
  Get(a, "none", 5, 1004);  // missing object: 0
  Get(a, "bgm", 15, 1005);  // position ms
  a.Cmd(52);
  Get(a, "bgm", 3, 1006);  // after two passes: stopped
  a.Cmd(88).ArgText(0, ExText("bgm"));
  a.Cmd(52);
  Get(a, "bgm", 1, 1007);  // deleted: 0
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_TRUE(run.loaded);
  SoundOn(run);
  Step(run, 300);
  Step(run);
  EXPECT_EQ(VarIntAt(1000, 0), 1);
  EXPECT_EQ(VarIntAt(1001, 0), 1000);
  EXPECT_EQ(VarIntAt(1002, 0), 8000);
  EXPECT_EQ(VarIntAt(1003, 0), 2);
  EXPECT_EQ(VarIntAt(1004, 0), 0);
  EXPECT_NEAR(static_cast<double>(VarIntAt(1005, 0)), 300, 20);
  for (int i = 0; i < 20; ++i) {
    PlatformTestAudioRender(800);
    PlatformTestClockAdvance(100);
    ASSERT_EQ(SoundCycle(), 0);
  }
  Step(run);
  EXPECT_EQ(VarIntAt(1006, 0), 0);
  Step(run);
  Step(run);
  EXPECT_EQ(VarIntAt(1007, 0), 0);
  EXPECT_EQ(ObjectNodeFind(ObjectTrees[kObjectTreeSound].root, "S0/bgm", kObjectFindLeaf), nullptr);
}

TEST_F(SoundScriptTest, FolderDeletionAndAFolderWithAFile) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(87).ArgText(0, ExText("grp/"));
  a.Cmd(87).ArgText(0, ExText("grp/a")).ArgText(2, ExText("tone")).Arg(3, ExInt(1));
  a.Cmd(87).ArgText(0, ExText("grp/b")).ArgText(2, ExText("tone"));
  a.Cmd(87).ArgText(0, ExText("grp/")).Arg(10, ExInt(128));  // the group's volume scales both
  a.Cmd(52);
  Get(a, "grp/a", 3, 1000);
  a.Cmd(88).ArgText(0, ExText("grp/"));
  a.Cmd(52);
  a.Cmd(87).ArgText(0, ExText("other/")).ArgText(2, ExText("tone"));
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_TRUE(run.loaded);
  SoundOn(run);
  Step(run, 50);
  // Group volume 128: the voice at half amplitude (-12.04 dB of 8192).
  std::vector<float> out = PlatformTestAudioRender(4);
  EXPECT_NEAR(out[0], 8192 / 32768.0 * 0.25, 1e-3);
  Step(run);
  EXPECT_EQ(VarIntAt(1000, 0), 1);
  // a and b went first; the system group "S0" that held them stays.
  ObjectNode* s0 = ObjectTrees[kObjectTreeSound].root->firstChild;
  ASSERT_NE(s0, nullptr);
  EXPECT_STREQ(s0->name, "S0");
  EXPECT_EQ(s0->firstChild, nullptr);
  EXPECT_EQ(SoundQueuePending(), 0);
  out = PlatformTestAudioRender(4);
  EXPECT_EQ(out[0], 0.0f);
  uint64_t reports = ErrorReportCount();
  Step(run);
  EXPECT_GT(ErrorReportCount(), reports);
  EXPECT_EQ(ErrorLastReport().code, kErrSoundFolderFile);
}

TEST_F(SoundScriptTest, SoundOffDecodesAndDoesNothing) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(87).ArgText(0, ExText("bgm")).ArgText(2, ExText("tone")).Arg(3, ExInt(1));
  Get(a, "bgm", 1, 1000);
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_TRUE(run.loaded);
  ASSERT_EQ(SoundTreeCreateRoot(false), 0);
  run.Frame();
  EXPECT_EQ(SoundQueuePending(), 0);
  EXPECT_EQ(VarIntAt(1000, 0), 0);
}

// A game that sets up 1,000 sound objects, half WAV and half Ogg Vorbis, and plays 64 of them at
// once: no voice is held by an object that does not play, so nothing runs out; every one of the
// 64 is in the mix (the sum of their samples at the cursor, each at volume 4).
TEST_F(SoundScriptTest, AThousandObjectsAndSixtyFourPlaying) {
  if (!ToolPresent("oggenc")) GTEST_SKIP() << "vorbis-tools missing";
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%d", i % 2 ? 'o' : 'w', i);
    ScriptAsm& c = a.Cmd(87).ArgText(0, ExText(name)).ArgText(2, ExText(i % 2 ? "dc.ogg" : "tone"));
    if (i % 15 == 0 && i < 960) c.Arg(10, ExInt(4)).Arg(3, ExInt(1));  // 64 of them
    if (i % 100 == 99) a.Cmd(52);  // the stepped thread takes the ring's commands between frames
  }
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_TRUE(run.loaded);
  SoundOn(run);
  const std::string wav = run.dir.Join("tone.wav");
  ASSERT_EQ(std::system(("oggenc -Q -o '" + run.dir.Join("dc.ogg") + "' '" + wav + "'").c_str()),
            0);
  const uint64_t reports = ErrorReportCount(), boxes = ErrorBoxCount();
  // Each frame's commands are run to the end of the ring (a file read from disk takes a cycle of
  // its own).
  for (int f = 0; f < 12; ++f) {
    run.Frame();
    while (SoundQueuePending() > 0) {
      PlatformTestAudioRender(80);
      ASSERT_EQ(SoundCycle(), 0);
      while (SoundLoadBusy()) PlatformIdleWait(1);
    }
  }
  EXPECT_EQ(ErrorReportCount(), reports);
  EXPECT_EQ(ErrorBoxCount(), boxes);
  ObjectNode* s0 = ObjectNodeFind(ObjectTrees[kObjectTreeSound].root, "S0", kObjectFindFolder);
  ASSERT_NE(s0, nullptr);
  int objects = 0, playing = 0;
  double expected = 0;
  for (ObjectNode* n = s0->firstChild; n; n = n->nextSibling) {
    SoundRecord* r = SoundRecordOf(n);
    ASSERT_NE(r, nullptr);
    ++objects;
    EXPECT_NE(r->format, 0) << n->name;
    if (r->state < kSoundStarting) {
      EXPECT_EQ(r->voice, 0) << n->name;  // only what plays holds a voice
      continue;
    }
    ++playing;
    ASSERT_TRUE(PlatformAudioVoicePlaying(r->voice)) << n->name;
    uint8_t frame[2] = {};
    ASSERT_EQ(PlatformAudioVoicePeek(r->voice, frame, 2), 2);
    expected += static_cast<int16_t>(frame[0] | (frame[1] << 8)) / 32768.0 *
                PlatformAudioGain(SoundVolumeToCentibels(4));
  }
  EXPECT_EQ(objects, 1000);
  EXPECT_EQ(playing, 64);
  EXPECT_NEAR(PlatformTestAudioRender(1)[0], expected, 1e-6);
}

// Volumes are kept as scripts give them (command 89 reads them back) and count as 0..256 where
// they are used; the "opened" flag belongs to Ogg streams that were examined, never to WAV.
TEST_F(SoundScriptTest, VolumesAreKeptAsGivenAndOpenedIsForOggOnly) {
  if (!ToolPresent("oggenc")) GTEST_SKIP() << "vorbis-tools missing";
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(87).ArgText(0, ExText("w")).ArgText(2, ExText("tone")).Arg(10, ExInt(300)).Arg(3, ExInt(1));
  a.Cmd(87).ArgText(0, ExText("o")).ArgText(2, ExText("dc.ogg"));
  a.Cmd(52);
  Get(a, "w", 22, 1000);
  Get(a, "o", 22, 1001);
  Get(a, "w", 5, 1002);
  a.Cmd(87).ArgText(0, ExText("w")).Arg(10, ExInt(-20));
  a.Cmd(52);
  Get(a, "w", 5, 1003);
  a.Label("STOP").Cmd(52);
  a.Jump("STOP");
  // A game whose command definitions give the volume no range of its own.
  VtGame game = Game(a);
  game.commands.commands[87].keywords = VtKeywords(
      "path:t enabled:n:3 file:t play pause fade start loopstart loopend loops volume "
      "pan:n:14 speed:n:14 k13");
  ScriptRunFixture run(game, Bind);
  ASSERT_TRUE(run.loaded);
  SoundOn(run);
  const std::string wav = run.dir.Join("tone.wav");
  ASSERT_EQ(std::system(("oggenc -Q -o '" + run.dir.Join("dc.ogg") + "' '" + wav + "'").c_str()),
            0);
  Step(run, 30);
  EXPECT_NEAR(PlatformTestAudioRender(1)[0], 8192 / 32768.0, 1e-6);  // 300 plays as 256
  Step(run);
  EXPECT_EQ(VarIntAt(1000, 0), 0);
  EXPECT_EQ(VarIntAt(1001, 0), 1);
  EXPECT_EQ(VarIntAt(1002, 0), 300);
  EXPECT_EQ(PlatformTestAudioRender(1)[0], 0.0f);  // -20 plays as 0
  Step(run);
  EXPECT_EQ(VarIntAt(1003, 0), -20);
}

}  // namespace
