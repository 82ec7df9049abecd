// A movie with sound in the engine started as a program, its sound device SDL's disk driver
// (which writes every sample played into a file): a game that never sets a movie volume hears
// its movies at full level.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/EngineProcessRun.h"
#include "tests/MovieFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/ScriptAsm.h"
#include "tools/lib/VtBuild.h"

namespace {

const std::string kEngine = std::string(VANTIR_BINARY_DIR) + "/vantir";

// The game: reads the movie volume (command 73) before anything set it, plays "tone.mpg", waits
// for its end, and ends the program only when the volume it read was 256.
VtGame MovieGame() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(73).Arg(5, ExInt(1)).Arg(7, ExVar(1000));
  a.Cmd(71).ArgText(0, ExText("tone.mpg")).Arg(1, ExInt(1));
  a.Label("PLAYING");
  a.Cmd(102).Arg(0, ExInt(1));
  a.Cmd(73).Arg(0, ExInt(1)).Arg(7, ExVar(1001));
  a.If(ExVar(1001) == ExInt(1)).Jump("PLAYING").End();
  a.If(ExVar(1000) == ExInt(256)).Cmd(14).End();
  a.Label("IDLE").Cmd(102).Arg(0, ExInt(1));
  a.Jump("IDLE");
  VtGame game;
  for (uint16_t n : {1000, 1001}) {
    VtVarDef v;
    v.number = n;
    game.variables.push_back(v);
  }
  game.scripts.push_back(a);
  return game;
}

TEST(MovieSoundProcess, AMovieWithoutAVolumeCommandPlaysAtFullLevel) {
  if (!MovieToolsPresent()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
  TempFolder t;
  const std::string game = t.Join("game");
  std::filesystem::create_directories(game + "/system/VTCom");
  std::string error;
  ASSERT_TRUE(VtGameWriteFolder(MovieGame(), game, &error)) << error;
  std::filesystem::create_symlink(kEngine, game + "/vantir");
  std::filesystem::create_symlink(VANTIR_BINARY_DIR "/tools/vtcom", game + "/system/VTCom/VTCom");
  // One second of a 440 Hz tone, mono at ffmpeg's level of 1/8 of full scale: the player spreads
  // it over both sides at -3 dB each.
  ASSERT_TRUE(MovieMake(game + "/tone.mpg", "-c:v mpeg1video -c:a mp2"));
  const std::string capture = t.Join("capture.raw");
  EngineProcessRun run;
  run.Start(game + "/vantir", {}, game, t.path, t.Join("engine.err"),
            {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture,
             "VANTIR_SHM_TAG=movie-sound-" + std::to_string(getpid())});
  ASSERT_EQ(run.WaitEnd(), 0) << "the volume read was not 256, or the movie never ended\n"
                              << run.Errors();
  const std::vector<uint8_t> bytes = FileBytes(capture);
  float peak = 0;
  size_t loud = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    float v = 0;
    std::memcpy(&v, bytes.data() + i, 4);
    peak = std::max(peak, std::fabs(v));
    if (std::fabs(v) > 0.05f) ++loud;
  }
  EXPECT_NEAR(peak, 0.125 * M_SQRT1_2, 0.01);
  EXPECT_GT(loud, size_t{2 * 48000 / 2});  // half a second of both channels at least
}

}  // namespace
