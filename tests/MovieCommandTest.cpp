// Commands 71, 72 and 73 run by the whole engine from an assembled script, with the scripted
// movie player of the test backend (it records every call) and, where ffmpeg exists, the real
// player: both back ends' volume curves, stop and close rules and drawing suspension, the end
// event through the window procedure, names resolved like other loose files, errors before any
// player call, and a script that waits for its movie.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorCodes.h"
#include "core/Settings.h"
#include "display/Movie.h"
#include "platform/PlatformMovie.h"
#include "platform/test/PlatformMovieTest.h"
#include "platform/test/PlatformTest.h"
#include "script/CmdProgram.h"
#include "tests/EngineGameRun.h"
#include "tests/MovieFixtures.h"
#include "tools/lib/ScriptAsm.h"

namespace {

// --- pure rules ----------------------------------------------------------------------------------

TEST(MovieRules, VolumeCurvesOfBothBackEnds) {
  struct Case {
    int64_t volume;
    int32_t mci, dshow, mciCentibels;
  };
  const Case cases[] = {
      {256, 1000, 0, 0},    {128, 500, -1204, -602},        {64, 250, -2408, -1204},
      {1, 3, -9633, -5046}, {0, 0, -10000, -10000},         {-5, 0, -10000, -10000},
      {300, 1000, 0, 0},    {INT64_MIN, 0, -10000, -10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(MovieMciVolume(c.volume), c.mci);
    EXPECT_EQ(MovieDshowVolume(c.volume), c.dshow);
    EXPECT_EQ(MovieMciVolumeToCentibels(MovieMciVolume(c.volume)), c.mciCentibels);
  }
}

TEST(MovieRules, NamesAreLowerCasedWithBackslashesOutsideDoubleByteCharacters) {
  EXPECT_EQ(MovieNameForm("Movie/OP.MPG"), "movie\\op.mpg");
  // "ソ" is 0x83 0x5C: its trail byte is no separator and its lead byte is no capital.
  EXPECT_EQ(MovieNameForm("MOV/\x83\x5C/A.mpg"), "mov\\\x83\x5C\\a.mpg");
  EXPECT_EQ(MovieNameForm(""), "");
}

TEST(MovieRules, DestinationOfEachBackEnd) {
  struct Case {
    MovieGeometry g;
    PlatformRect want;
  };
  const Case cases[] = {
      // DirectShow: the kept rectangle, x moved by the centring offset.
      {{1, 10, 20, 30, 40, 800, 600, 80, 60, 1}, {90, 20, 120, 60}},
      {{1, 0, 0, 0, -5, 800, 600, 0, 0, 1}, {0, 0, 0, -5}},
      // MCI: the display size at (x, y) ...
      {{0, 5, 6, 320, 240, 800, 600, 80, 60, 1}, {5, 6, 805, 606}},
      // ... fitted to the rectangle's aspect with scaling mode 2: height kept ...
      {{0, 0, 0, 320, 180, 800, 600, 0, 0, 2}, {0, 0, 800, 450}},
      // ... or width kept; a zero side counts as 1.
      {{0, 0, 0, 100, 400, 800, 600, 0, 0, 2}, {0, 0, 150, 600}},
      {{0, 0, 0, 0, 0, 800, 600, 0, 0, 2}, {0, 0, 600, 600}},
  };
  for (const Case& c : cases) {
    const PlatformRect r = MovieDestRect(c.g);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
}

// --- commands from a script ----------------------------------------------------------------------

// The script does what variable 1000 asks each frame, then answers command 73's playing flag
// (1001), width (1002) and volume (1003):
//   1 name `file` at x 10, y 20, width 30, height 40 with volume 128 and play; 2 stop (play 0);
//   3 play; 4 command 72; 5 name a missing file; 6 play without a name; 7 x += 5 and volume 300.
VtGame StepGame(const std::string& file) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Label("LOOP");
  a.If(ExVar(1000) == ExInt(1));
  a.Cmd(71)
      .ArgText(0, ExText(file))
      .Arg(2, ExInt(10))
      .Arg(3, ExInt(20))
      .Arg(4, ExInt(30))
      .Arg(5, ExInt(40))
      .Arg(6, ExInt(128))
      .Arg(1, ExInt(1));
  a.ElseIf(ExVar(1000) == ExInt(2)).Cmd(71).Arg(1, ExInt(0));
  a.ElseIf(ExVar(1000) == ExInt(3)).Cmd(71).Arg(1, ExInt(1));
  a.ElseIf(ExVar(1000) == ExInt(4)).Cmd(72);
  a.ElseIf(ExVar(1000) == ExInt(5)).Cmd(71).ArgText(0, ExText("movie/missing.mpg"));
  a.ElseIf(ExVar(1000) == ExInt(6)).Cmd(71).Arg(1, ExInt(1));
  a.ElseIf(ExVar(1000) == ExInt(7)).Cmd(71).Arg(2, ExInt(5), kOpAdd).Arg(6, ExInt(300));
  a.End();
  a.Assign(ExVar(1000), ExInt(0));
  a.Cmd(73).Arg(0, ExInt(1)).Arg(7, ExVar(1001));
  a.Cmd(73).Arg(3, ExInt(1)).Arg(7, ExVar(1002));
  a.Cmd(73).Arg(5, ExInt(1)).Arg(7, ExVar(1003));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Jump("LOOP");
  return GameOf({a}, {GameVar(1000, 1), GameVar(1001, 1), GameVar(1002, 1), GameVar(1003, 1)});
}

void Pump() {
  PlatformMessage m;
  while (PlatformPeekMessage(&m) && PlatformGetMessage(&m)) PlatformDispatchMessage(&m);
}

struct MovieRun : EngineGameRun {
  explicit MovieRun(const std::string& file) : EngineGameRun(StepGame(file)) {
    PlatformTestMovieLogClear();
    PlatformTestMovieFailOpen(false);
  }
  // Serves the window's messages, then runs one frame with the request and serves them again.
  void Step(int64_t request) {
    Pump();
    VarSetNumber(1000, 0, request);
    Frames(1);
    Pump();
  }
  static int64_t Var(int64_t n) { return VarIntAt(n, 0); }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> l = PlatformTestMovieLog();
    PlatformTestMovieLogClear();
    return l;
  }
  void Touch(const std::string& name) {
    std::string error;
    EXPECT_TRUE(VtWriteFile(dir.Join(name), {0, 0, 1, 0xBA, 0x21}, &error)) << error;
  }
};

using Log = std::vector<std::string>;

class MovieCommandTest : public ::testing::Test {
 protected:
  void TearDown() override { PlatformMovieSelect(nullptr); }
};

TEST_F(MovieCommandTest, DirectShowPlaysStopsEndsAndCloses) {
  MovieRun run("MOVIE/Clip.MPG");
  ASSERT_TRUE(run.Started());
  ASSERT_EQ(mkdir(run.dir.Join("Movie").c_str(), 0755), 0);
  run.Touch("Movie/clip.mpg");
  const std::string real = run.dir.Join("Movie/clip.mpg");
  EngineSettings.MovieBackend = 1;
  run.Frames(2);
  EXPECT_EQ(run.Var(1003), 256);  // the volume before any command

  // Play: the name is found case-insensitively through '\', the volume follows the DirectShow
  // curve, and the frame function presents nothing while the flag is set.
  run.Step(1);
  EXPECT_EQ(run.TakeLog(), (Log{"open " + real, "volume -1204", "play"}));
  EXPECT_EQ(MovieState.name, "movie\\clip.mpg");
  EXPECT_EQ(run.Var(1001), 1);
  EXPECT_EQ(run.Var(1002), 30);
  EXPECT_EQ(run.Var(1003), 128);
  const uint64_t shown = PlatformTestLastFrame().count;
  run.Frames(3);
  EXPECT_EQ(PlatformTestLastFrame().count, shown);

  // Stop keeps the player; play again starts a new one.
  run.Step(2);
  EXPECT_EQ(run.TakeLog(), (Log{"stop"}));
  EXPECT_EQ(run.Var(1001), 0);
  run.Step(3);
  EXPECT_EQ(run.TakeLog(), (Log{"close", "open " + real, "volume -1204", "play"}));
  EXPECT_EQ(run.Var(1001), 1);

  // The end reaches the window procedure as WM_APP + 1: the player is released and the flag
  // cleared; the game's picture comes back.
  PlatformTestMovieFinish();
  run.Step(0);
  EXPECT_EQ(run.TakeLog(), (Log{"close"}));
  EXPECT_EQ(run.Var(1001), 0);
  EXPECT_FALSE(PlatformMovieIsOpen());
  EXPECT_GT(PlatformTestLastFrame().count, shown);

  // Volume outside 0..256 is kept as given and applied limited; x takes its operator.
  run.Step(3);
  run.TakeLog();
  run.Step(7);
  EXPECT_EQ(run.TakeLog(), (Log{"volume 0"}));
  EXPECT_EQ(run.Var(1003), 300);
  EXPECT_EQ(CmdMovieInfo.rect[0], 15);

  // Command 72: released, name emptied, volume back to 256.
  run.Step(4);
  EXPECT_EQ(run.TakeLog(), (Log{"close"}));
  EXPECT_EQ(run.Var(1001), 0);
  EXPECT_EQ(run.Var(1003), 256);
  EXPECT_EQ(MovieState.name, "");
  EXPECT_EQ(run.Error(), 0u);

  // Play without a name: 101510; a player that cannot open: 101520; neither is fatal.
  run.Step(6);
  EXPECT_EQ(run.Error(), kErrMovieNameEmpty);
  EXPECT_TRUE(run.TakeLog().empty());
  run.Step(0);  // the failed command ended the turn; the script finishes its pass
  PlatformTestMovieFailOpen(true);
  run.Step(1);
  EXPECT_EQ(run.Error(), kErrMoviePlayFailed);
  EXPECT_EQ(run.Var(1001), 0);
  EXPECT_FALSE(EngineRun.QuitRequested);
}

TEST_F(MovieCommandTest, MciKeepsItsDeviceAfterStopAndEnd) {
  MovieRun run("movie/clip.mpg");
  ASSERT_TRUE(run.Started());
  ASSERT_EQ(mkdir(run.dir.Join("movie").c_str(), 0755), 0);
  run.Touch("movie/clip.mpg");
  const std::string real = run.dir.Join("movie/clip.mpg");
  EngineSettings.MovieBackend = 0;
  run.Frames(1);

  run.Step(1);
  // The MCI curve: 128 is MCI volume 500, -6.02 dB.
  EXPECT_EQ(run.TakeLog(), (Log{"open " + real, "volume -602", "play"}));
  EXPECT_EQ(EngineRun.MovieMciOpen, 1);
  EXPECT_EQ(run.Var(1001), 1);

  // Stop keeps the device open, so the game stays hidden.
  run.Step(2);
  EXPECT_EQ(run.TakeLog(), (Log{"stop"}));
  EXPECT_EQ(EngineRun.MovieMciOpen, 1);
  EXPECT_EQ(run.Var(1001), 0);
  const uint64_t shown = PlatformTestLastFrame().count;
  run.Frames(3);
  EXPECT_EQ(PlatformTestLastFrame().count, shown);

  // Play opens the device again; the end (MM_MCINOTIFY) clears the flag, the device stays.
  run.Step(3);
  EXPECT_EQ(run.TakeLog(), (Log{"close", "open " + real, "volume -602", "play"}));
  PlatformTestMovieFinish();
  run.Step(0);
  EXPECT_EQ(run.Var(1001), 0);
  EXPECT_EQ(EngineRun.MovieMciOpen, 1);
  EXPECT_TRUE(run.TakeLog().empty());

  // Command 72 closes it and the game shows again.
  run.Step(4);
  EXPECT_EQ(run.TakeLog(), (Log{"close"}));
  EXPECT_EQ(EngineRun.MovieMciOpen, 0);
  run.Frames(1);
  EXPECT_GT(PlatformTestLastFrame().count, shown);

  // A device that fails to open leaves no device and the flag clear, without an error.
  PlatformTestMovieFailOpen(true);
  run.Step(1);
  EXPECT_EQ(run.Var(1001), 0);
  EXPECT_EQ(EngineRun.MovieMciOpen, 0);
  EXPECT_EQ(run.Error(), 0u);
}

// Names resolve like other loose files: capitals and '/' in the script or on disk, Shift-JIS
// names of UTF-8 files.
TEST_F(MovieCommandTest, NamesResolveLikeOtherLooseFiles) {
  struct Case {
    const char* script;
    const char* folder;
    const char* file;
  };
  const Case cases[] = {
      {"MOVIE/Clip.MPG", "movie", "movie/clip.mpg"},
      {"movie\\a.mpg", "Movie", "Movie/A.MPG"},
      // "動画/OP.mpg" in Shift-JIS; the file's name on disk is UTF-8.
      {"\x93\xae\x89\xe6/OP.mpg", "\xe5\x8b\x95\xe7\x94\xbb", "\xe5\x8b\x95\xe7\x94\xbb/op.mpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MovieRun run(c.script);
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(mkdir(run.dir.Join(c.folder).c_str(), 0755), 0);
    run.Touch(c.file);
    run.Frames(1);
    run.Step(1);
    EXPECT_EQ(run.Error(), 0u);
    const Log log = run.TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "open " + run.dir.Join(c.file));
  }
}

// A missing file is fatal (104060) and reaches no player.
TEST_F(MovieCommandTest, MissingFileIsReportedBeforeAnyPlayerCall) {
  for (const char* name : {"movie/missing.mpg", "", "../outside.mpg"}) {
    SCOPED_TRACE(name);
    MovieRun run(name);
    ASSERT_TRUE(run.Started());
    run.Frames(1);
    run.Step(1);
    EXPECT_EQ(run.Error(), kErrFileMissing);
    EXPECT_TRUE(EngineRun.QuitRequested);
    EXPECT_TRUE(run.TakeLog().empty());
    EXPECT_EQ(EngineRun.MoviePlaying, 0);
  }
}

// The movie's frame is drawn over the game's last image at its rectangle; after command 72 the
// game's image is presented whole again.
TEST_F(MovieCommandTest, FramesCoverTheGameImageOnlyInTheirRectangle) {
  MovieRun run("clip.mpg");
  ASSERT_TRUE(run.Started());
  run.Touch("clip.mpg");
  EngineSettings.MovieBackend = 1;
  run.Frames(2);
  const PlatformTestFrame before = PlatformTestLastFrame();
  ASSERT_GT(before.width, 0);
  auto pixel = [](const PlatformTestFrame& f, int32_t x, int32_t y) {
    uint32_t v = 0;
    for (int c = 0; c < 4; ++c)
      v |= uint32_t{f.pixels[static_cast<size_t>((y * f.width + x) * 4 + c)]} << (8 * c);
    return v & 0xFFFFFF;
  };
  run.Step(1);
  const PlatformTestFrame& during = PlatformTestLastFrame();
  ASSERT_EQ(during.width, before.width);
  EXPECT_EQ(pixel(during, 10, 20), kPlatformTestMovieColour & 0xFFFFFF);
  EXPECT_EQ(pixel(during, 39, 59), kPlatformTestMovieColour & 0xFFFFFF);
  EXPECT_EQ(pixel(during, 40, 20), pixel(before, 40, 20));
  EXPECT_EQ(pixel(during, 9, 20), pixel(before, 9, 20));
  EXPECT_EQ(pixel(during, 10, 60), pixel(before, 10, 60));
  // An exposed window shows the movie's picture again, not the game's image.
  const uint64_t count = PlatformTestLastFrame().count;
  PlatformPostMessage(EngineRun.GameWindowTable[0]->hwnd, WM_PAINT, 0, 0);
  run.Step(0);
  EXPECT_GT(PlatformTestLastFrame().count, count);
  EXPECT_EQ(pixel(PlatformTestLastFrame(), 10, 20), kPlatformTestMovieColour & 0xFFFFFF);
  run.Step(4);
  run.Frames(1);
  const PlatformTestFrame& after = PlatformTestLastFrame();
  EXPECT_EQ(pixel(after, 10, 20), pixel(before, 10, 20));
}

// A script that waits for its movie goes on when the movie ends: with the scripted player, and
// with the FFmpeg player on a real one-second movie.
VtGame WaitGame() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(71).ArgText(0, ExText("op.mpg")).Arg(1, ExInt(1));
  a.Label("WAIT");
  a.Cmd(73).Arg(0, ExInt(1)).Arg(7, ExVar(1001));
  a.If(ExVar(1001) == ExInt(1)).Cmd(102).Arg(0, ExInt(1)).Jump("WAIT").End();
  a.Assign(ExVar(1002), ExInt(1));
  a.Cmd(72);
  GameIdle(a);
  return GameOf({a}, {GameVar(1001, 1), GameVar(1002, 1)});
}

TEST_F(MovieCommandTest, ScriptWaitingOnTheMovieGoesOnAtItsEnd) {
  EngineGameRun run(WaitGame());
  ASSERT_TRUE(run.Started());
  std::string error;
  ASSERT_TRUE(VtWriteFile(run.dir.Join("op.mpg"), {0, 0, 1, 0xBA}, &error));
  run.Frames(5);
  Pump();
  EXPECT_EQ(VarIntAt(1001, 0), 1);
  EXPECT_EQ(VarIntAt(1002, 0), 0);
  PlatformTestMovieFinish();
  Pump();
  run.Frames(2);
  EXPECT_EQ(VarIntAt(1002, 0), 1);
  EXPECT_FALSE(PlatformMovieIsOpen());
}

TEST_F(MovieCommandTest, ScriptWaitingOnARealMovieGoesOnAtItsEnd) {
  if (!MovieToolsPresent()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
  EngineGameRun run(WaitGame());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(MovieMake(run.dir.Join("op.mpg"), "-c:v mpeg1video -c:a mp2"));
  ASSERT_EQ(PlatformMovieSelect("ffmpeg"), 0);
  const auto start = std::chrono::steady_clock::now();
  double took = 0;
  while (VarIntAt(1002, 0) == 0 && took < 10.0) {
    run.Frames(1);
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  EXPECT_EQ(VarIntAt(1002, 0), 1) << "the script still waits";
  // The test backend's sound device takes nothing: the player notices and runs on the wall clock.
  EXPECT_GT(took, 0.9);
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(run.Error(), 0u);
}

// --- the movie's place after the window's size changes ---------------------------------------

// Variable 1000 asks, each frame: 1 play "clip.mpg" at 10, 20, 30 x 40 and open "intro.swf" at
// 10, 20, 300 x 200; 2 full screen; 3 windowed again; 4 command 72 and command 24.
VtGame ResizeGame() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Label("LOOP");
  a.If(ExVar(1000) == ExInt(1));
  a.Cmd(71)
      .ArgText(0, ExText("clip.mpg"))
      .Arg(2, ExInt(10))
      .Arg(3, ExInt(20))
      .Arg(4, ExInt(30))
      .Arg(5, ExInt(40))
      .Arg(1, ExInt(1));
  a.Cmd(23)
      .ArgText(0, ExText("intro.swf"))
      .Arg(2, ExInt(10))
      .Arg(3, ExInt(20))
      .Arg(4, ExInt(300))
      .Arg(5, ExInt(200))
      .Arg(1, ExInt(1));
  a.ElseIf(ExVar(1000) == ExInt(2)).Cmd(103).Arg(0, ExInt(0)).Arg(13, ExInt(1));
  a.ElseIf(ExVar(1000) == ExInt(3)).Cmd(103).Arg(0, ExInt(0)).Arg(13, ExInt(0));
  a.ElseIf(ExVar(1000) == ExInt(4)).Cmd(72).Cmd(24);
  a.End();
  a.Assign(ExVar(1000), ExInt(0));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Jump("LOOP");
  return GameOf({a}, {GameVar(1000, 1)});
}

// vtcfg.dat: the display keeps its mode in full screen (entry 6 = 1), scaling mode 1 (entry 7).
VtBytes KeepModeSettings() {
  VtBytes b(128, 0);
  b[6 * 4] = 1;
  b[2 * 4] = 1;
  b[3 * 4] = 1;
  return b;
}

bool IsMovieColour(const PlatformTestFrame& f, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= f.width || y >= f.height) return false;
  uint32_t v = 0;
  for (int c = 0; c < 3; ++c)
    v |= uint32_t{f.pixels[static_cast<size_t>((int64_t{y} * f.width + x) * 4 + c)]} << (8 * c);
  return v == (kPlatformTestMovieColour & 0xFFFFFF);
}

// A 640 x 480 game goes full screen (1440 x 1080 centred in 1920 x 1080) and back while a movie
// and a Flash movie are open: both areas follow the new presented size and centring offset at
// once, by each back end's rule, with the movie's last frame redrawn there.
TEST_F(MovieCommandTest, AreasArePlacedAgainWhenTheScreenModeChanges) {
  struct Case {
    int32_t backend;
    PlatformRect windowed, full;  // where the frame lies (clipped to the picture)
  };
  // DirectShow: the kept rectangle moved by the centring offset (240); MCI: the display size at
  // the kept position.
  const Case cases[] = {{1, {10, 20, 40, 60}, {250, 20, 280, 60}},
                        {0, {10, 20, 640, 480}, {10, 20, 1450, 1080}}};
  auto covers = [](const PlatformTestFrame& f, const PlatformRect& r) {
    EXPECT_TRUE(IsMovieColour(f, r.left, r.top));
    EXPECT_TRUE(IsMovieColour(f, r.right - 1, r.bottom - 1));
    EXPECT_FALSE(IsMovieColour(f, r.left - 1, r.top));
    EXPECT_FALSE(IsMovieColour(f, r.right, r.top));
    EXPECT_FALSE(IsMovieColour(f, r.left, r.top - 1));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backend);
    EngineGameRun run(ResizeGame(), {}, KeepModeSettings());
    ASSERT_TRUE(run.Started());
    PlatformTestMovieLogClear();
    PlatformTestMovieFailOpen(false);
    std::string error;
    ASSERT_TRUE(VtWriteFile(run.dir.Join("clip.mpg"), {0, 0, 1, 0xBA}, &error));
    ASSERT_TRUE(VtWriteFile(run.dir.Join("intro.swf"), {'F', 'W', 'S'}, &error));
    EngineSettings.MovieBackend = c.backend;
    auto step = [&](int64_t request) {
      Pump();
      VarSetNumber(1000, 0, request);
      run.Frames(1);
      Pump();
    };
    step(0);
    step(1);
    ASSERT_EQ(PlatformTestLastFrame().width, 640);
    covers(PlatformTestLastFrame(), c.windowed);
    EXPECT_EQ(FlashState.hostX, 10);
    EXPECT_EQ(FlashState.hostWidth, 300);
    const std::vector<std::string> played = PlatformTestMovieLog();

    step(2);
    ASSERT_EQ(EngineRun.FullscreenActive, 1);
    ASSERT_EQ(EngineRun.PresentedWidth, 1440);
    const PlatformTestFrame& full = PlatformTestLastFrame();
    ASSERT_EQ(full.width, 1920);
    ASSERT_EQ(full.height, 1080);
    covers(full, c.full);
    EXPECT_EQ(EngineRun.LetterboxX, 240);
    // The Flash area: at the centring offset, scaled by 1440 / 640 and 1080 / 480.
    EXPECT_EQ(FlashState.hostX, 250);
    EXPECT_EQ(FlashState.hostY, 20);
    EXPECT_EQ(FlashState.hostWidth, 675);
    EXPECT_EQ(FlashState.hostHeight, 450);
    // The movie went on: nothing was opened or played again.
    EXPECT_EQ(PlatformTestMovieLog(), played);

    step(3);
    ASSERT_EQ(EngineRun.FullscreenActive, 0);
    const PlatformTestFrame& back = PlatformTestLastFrame();
    ASSERT_EQ(back.width, 640);
    covers(back, c.windowed);
    EXPECT_EQ(FlashState.hostX, 10);
    EXPECT_EQ(FlashState.hostWidth, 300);
    EXPECT_EQ(PlatformTestMovieLog(), played);

    // Closed, the game's picture is presented whole at its place.
    step(4);
    run.Frames(1);
    EXPECT_FALSE(IsMovieColour(PlatformTestLastFrame(), 10, 20));
    EXPECT_EQ(run.Error(), 0u);
  }
}

// A maximised window resized by the window system moves the movie with the centring offsets.
TEST_F(MovieCommandTest, AMaximisedWindowsResizeMovesTheMovie) {
  EngineGameRun run(ResizeGame());
  ASSERT_TRUE(run.Started());
  std::string error;
  ASSERT_TRUE(VtWriteFile(run.dir.Join("clip.mpg"), {0, 0, 1, 0xBA}, &error));
  ASSERT_TRUE(VtWriteFile(run.dir.Join("intro.swf"), {'F', 'W', 'S'}, &error));
  EngineSettings.MovieBackend = 1;
  run.Frames(1);
  Pump();
  VarSetNumber(1000, 0, 1);
  run.Frames(1);
  Pump();
  PlatformWindow* h = EngineRun.GameWindowTable[0]->hwnd;
  PlatformTestWindowState(h, SIZE_MAXIMIZED);
  Pump();
  PlatformTestResize(h, 1920, 1040);
  Pump();
  // 640 x 480 fitted into 1920 x 1040: 1386 x 1040 at x offset 267.
  ASSERT_EQ(EngineRun.PresentedWidth, 1386);
  EXPECT_EQ(EngineRun.LetterboxX, 267);
  const PlatformTestFrame& f = PlatformTestLastFrame();
  ASSERT_EQ(f.width, 1920);
  EXPECT_TRUE(IsMovieColour(f, 277, 20));
  EXPECT_TRUE(IsMovieColour(f, 306, 59));
  EXPECT_FALSE(IsMovieColour(f, 276, 20));
  EXPECT_FALSE(IsMovieColour(f, 10, 20));
  EXPECT_EQ(FlashState.hostX, 277);
  EXPECT_EQ(FlashState.hostWidth, 300 * 1386 / 640);

  // With the frame function on its own thread the new size is taken by the next frame: the
  // movie is placed again there.
  EngineRun.ThreadedGameLoop = 1;
  const int8_t state = EngineRun.GameLoopThreadState;
  EngineRun.GameLoopThreadState = 0;  // as while that thread runs
  PlatformTestResize(h, 1920, 900);
  Pump();
  EXPECT_EQ(EngineRun.PresentedWidth, 1386) << "not taken yet";
  run.Frames(1);
  Pump();
  EngineRun.ThreadedGameLoop = 0;
  EngineRun.GameLoopThreadState = state;
  // 1200 x 900 at x offset 360.
  ASSERT_EQ(EngineRun.PresentedWidth, 1200);
  const PlatformTestFrame& g = PlatformTestLastFrame();
  ASSERT_EQ(g.width, 1920);
  ASSERT_EQ(g.height, 900);
  EXPECT_EQ(EngineRun.LetterboxX, 360);
  EXPECT_TRUE(IsMovieColour(g, 370, 20));
  EXPECT_FALSE(IsMovieColour(g, 369, 20));
  EXPECT_FALSE(IsMovieColour(g, 277, 20));
}

}  // namespace
