// Sound in a whole engine run: start-up makes the group "S0" and the current sound path, and the
// sound thread runs as in the program (the test backend's device is rendered by the test).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "core/ObjectTree.h"
#include "platform/PlatformAudio.h"
#include "platform/test/PlatformTest.h"
#include "script/Var.h"
#include "sound/Sound.h"
#include "tests/EngineGameRun.h"
#include "tools/lib/ScriptAsm.h"
#include "tools/lib/WriterBytes.h"

namespace {

using Clock = std::chrono::steady_clock;

// 48 kHz 16-bit mono, one second at one sample value.
std::vector<uint8_t> ToneWave(int16_t value) {
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
  WriterAppendU32(&f, 36 + 96000);
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  WriterAppendU32(&f, 16);
  WriterAppendU16(&f, 1);
  WriterAppendU16(&f, 1);
  WriterAppendU32(&f, 48000);
  WriterAppendU32(&f, 96000);
  WriterAppendU16(&f, 2);
  WriterAppendU16(&f, 16);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  WriterAppendU32(&f, 96000);
  for (int i = 0; i < 48000; ++i) WriterAppendU16(&f, static_cast<uint16_t>(value));
  return f;
}

// Renders the device until its first sample is `level` (five seconds at most): the sound thread
// runs on its own.
bool MixReaches(float level) {
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(5)) {
    if (std::fabs(PlatformTestAudioRender(1)[0] - level) < 1e-4f) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// "S0" from start-up on: system value 129 reads it, `:S0/bgm` is the object that "bgm" names and
// plays, and the volume of `:S0/` scales every sound below it.
TEST(SoundGame, TheSystemGroupS0IsTheCurrentSoundPath) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Assign(ExVar(1000), ExVar(129));
  a.Cmd(87).ArgText(0, ExText(":S0/bgm")).ArgText(2, ExText("tone")).Arg(3, ExInt(1));
  a.Cmd(89).ArgText(0, ExText("bgm")).Arg(3, ExInt(1)).Arg(23, ExVar(1001));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Cmd(87).ArgText(0, ExText(":S0/")).Arg(10, ExInt(128));
  GameIdle(a);
  VtGame game = GameOf({a}, {GameVar(1000, 3), GameVar(1001, 1)});
  game.commands.commands[89].keywords = VtKeywords("path:t k*22 out");
  EngineGameRun run(game);
  ASSERT_TRUE(run.Started());
  const std::vector<uint8_t> w = ToneWave(8192);
  std::ofstream(run.dir.Join("tone.wav"), std::ios::binary)
      .write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
  EXPECT_STREQ(OperandAsText(129, 0), "S0");
  run.Frames(1);
  EXPECT_STREQ(VarStringAt(1000, 0), "S0");
  EXPECT_EQ(VarIntAt(1001, 0), 1);  // "bgm" plays
  ObjectNode* root = ObjectTrees[kObjectTreeSound].root;
  EXPECT_NE(ObjectNodeFind(root, "S0/bgm", kObjectFindLeaf), nullptr);
  EXPECT_TRUE(MixReaches(8192 / 32768.0f));
  run.Frames(1);
  // Half the group's volume: -12.04 dB on every sound below it.
  EXPECT_TRUE(MixReaches(static_cast<float>(8192 / 32768.0 * PlatformAudioGain(-1204))));
  EXPECT_EQ(run.Error(), 0u);
}

}  // namespace
