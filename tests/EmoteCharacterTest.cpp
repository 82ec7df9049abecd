// E-mote characters against the test double library: PSB data loaded by the graphics command
// makes a player; commands 12 and 13 run from an assembled script reach it; the GPU drawing
// calls the player in its order and shows the colour it drew; a device rebuild restores the
// players' variables and timelines wherever they are in the tree; the table's limits.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ObjectTree.h"
#include "display/D3d.h"
#include "display/Emote.h"
#include "engine/Startup.h"
#include "graphics/Blend.h"
#include "graphics/ImageLoad.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "platform/PlatformGpu.h"
#include "platform/test/PlatformGpuTest.h"
#include "script/Var.h"
#include "tests/EngineGameRun.h"
#include "tests/support/ScriptRunFixture.h"

namespace {

const std::string kFull = std::string(VANTIR_BINARY_DIR) + "/tests/emote/full";

struct Double {
  const char* (*log)();
  void (*reset)();
  void (*failCreate)(int count);
  int (*livePlayers)();
  float (*variable)(void* player, const char* name);
  float (*param)(void* player, int which);
  int (*timeline)(void* player, const char* name);
  void (*answers)(uint32_t animating, uint32_t playing);
};

Double Controls() {
  void* lib = dlopen((kFull + "/libvtemote.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  Double d{};
  if (!lib) return d;
  auto take = [&](auto& f, const char* name) {
    f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
  };
  take(d.log, "vtemote_test_log");
  take(d.reset, "vtemote_test_reset");
  take(d.failCreate, "vtemote_test_fail_create");
  take(d.livePlayers, "vtemote_test_live_players");
  take(d.variable, "vtemote_test_variable");
  take(d.param, "vtemote_test_param");
  take(d.timeline, "vtemote_test_timeline");
  take(d.answers, "vtemote_test_answers");
  dlclose(lib);
  return d;
}

void Bind() {
  VarModuleInit();
  ImageLoadInstall();
  EmoteInstall();
  EmoteCommandsBind();
  D3dInstall();
}

// A game whose SYSTEM task runs `body` once, then idles.
VtGame Game(ScriptAsm a, std::vector<VtVarDef> vars = {}) {
  GameIdle(a);
  return GameOf({std::move(a)}, std::move(vars));
}

// The graphics command: a PSB character "path" with its tile (keyword 12).
ScriptAsm& Character(ScriptAsm& a, const char* path) {
  return a.Cmd(1)
      .ArgText(0, ExText(path))
      .ArgText(33, ExText("chara.psb"))
      .Arg(6, ExInt(1))
      .Arg(12, ExInt(1));
}

class EmoteCharacter : public ::testing::Test {
 protected:
  // Window 0 (64 x 48, root "W0"), the library, the device in layer mode, a capture object.
  void Start(ScriptRunFixture& run) {
    ASSERT_TRUE(run.loaded);
    ASSERT_TRUE(VtWriteFile(run.dir.Join("chara.psb"), {'P', 'S', 'B', 0, 1, 2, 3}));
    ASSERT_TRUE(EmoteDllLoad(kFull.c_str()));
    d = Controls();
    ASSERT_NE(d.log, nullptr);
    ASSERT_EQ(WindowObjectsCreate(), 0);
    GameWindow* main = EngineRun.GameWindowTable[0];
    main->width = 64;
    main->height = 48;
    ObjectNode* w0 = LayerTreeCreate(64, 48);
    ASSERT_NE(w0, nullptr);
    main->rootLayer = w0;
    EngineRun.D3dLayerMode = 1;
    ASSERT_EQ(D3dInit(), 0);
    ObjectNode* cap = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "cap", false, 0);
    capture = LayerImageAttach(cap);
    capture->width = 64;
    capture->height = 48;
    capture->pixels = PixelBufferAlloc(64, 48);
    LayerCaptureObject = cap;
    d.reset();
  }
  // The objects go while the library is loaded: every player is deleted, and the device
  // leaves no GPU object behind.
  void Finish() {
    D3dRelease();
    EXPECT_EQ(PlatformGpuLiveObjects(), 0);
    ObjectTreesReset();
    EngineRun.GameWindowTable[0]->rootLayer = nullptr;
    EXPECT_EQ(d.livePlayers(), 0);
  }
  void TearDown() override { TestEngineReset(); }
  LayerImage* Object(const char* path) {
    return LayerOf(LayerNodeFindQuiet(path, kObjectFindLeaf));
  }
  uint32_t Px(int x, int y) {
    uint32_t v;
    std::memcpy(&v, capture->pixels + (y * 64 + x) * 4, 4);
    return v;
  }
  Double d{};
  LayerImage* capture = nullptr;
};

TEST_F(EmoteCharacter, LoadingMakesAPlayerAndAFrameDrawsIt) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Character(a, "chara");
  a.Cmd(12).ArgText(0, ExText("W0/chara")).Arg(1, ExInt(0));  // "W0/chara.0": not there
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_NO_FATAL_FAILURE(Start(run));
  run.Frame();
  LayerImage* m = Object("W0/chara");
  ASSERT_NE(m, nullptr) << ErrorLastReport().code << " " << ErrorLastReport().text;
  EXPECT_EQ(m->kind, 2);
  EXPECT_NE(m->emotePlayer, nullptr);
  EXPECT_NE(m->dataFileName.find("chara.psb"), std::string::npos);
  EXPECT_STREQ(d.log(), "3,119,205");
  EXPECT_EQ(EmotePlayerTable[0].layer, m);
  // One frame: colour, the three drawing values, the device's frame, the drawing; the tile
  // shows the double's colour of parameters 1, 0.5, 0.25 (from 255, 128, 64).
  EmotePlayerSetParam(m, 1, 0.5f);
  EmotePlayerSetParam(m, 2, 0.25f);
  m->emoteColour = 0x102030;
  m->xHundredths = 1000;  // the player places itself; its tile is drawn at 0, 0
  EmotePlayerTable[0].elapsed = 50.0f;
  d.reset();
  ASSERT_EQ(D3dRenderFrame(), 0);
  EXPECT_STREQ(d.log(), "226:102030ff,220,222,224,254:3.00,121,256");
  EXPECT_EQ(EmotePlayerTable[0].elapsed, 0.0f);
  EXPECT_EQ(Px(0, 0), 0xFFFF8040u);
  EXPECT_EQ(Px(10, 10), 0xFFFF8040u);
  EXPECT_EQ(Px(63, 47), 0xFFFF8040u);
  // A player that animates asks for the next GPU frame.
  LayerRenderFlags.sceneChanged = 0;
  d.answers(1, 0);
  EXPECT_TRUE(EmoteScenesAnimating());
  EXPECT_EQ(LayerRenderFlags.sceneChanged, 1);
  d.answers(0, 0);
  Finish();
}

TEST_F(EmoteCharacter, CommandTwelveAndThirteenFromAScript) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Character(a, "chara");
  auto emote = [&]() -> ScriptAsm& { return a.Cmd(12).ArgText(0, ExText("chara")); };
  // Parameters by /256, clamped: 128 -> 0.5, 512 -> 1, -1 -> 0; without keyword 1 every
  // player takes them.
  emote().Arg(5, ExInt(128));
  emote().Arg(6, ExInt(512));
  emote().Arg(7, ExInt(-1));
  emote().Arg(2, ExInt(0)).Arg(4, ExInt(1));
  // A timed timeline of 1000 ms (60 frames) at ratio 50 %; a second one first ends the first.
  emote().ArgText(15, ExText("walk")).Arg(16, ExInt(2)).Arg(18, ExInt(1000)).Arg(19, ExInt(50));
  emote().ArgText(15, ExText("run")).Arg(16, ExInt(2));
  emote().ArgText(15, ExText("blink")).Arg(16, ExInt(1));
  // A variable text: face = 1.5; a text without the sign sets nothing.
  emote().ArgText(23, ExText("face\x81\x92"
                             "1500\x81\x92"));
  emote().ArgText(23, ExText("nothing here"));
  // 300 pairs through keywords 20 to 22: the first 256 reach the player.
  a.Assign(ExVar(1003), ExInt(0));
  a.Loop(ExInt(300));
  a.Assign(ExElem(1000, {ExVar(1003)}), ExText("v"));
  a.Assign(ExElem(1001, {ExVar(1003)}), ExFloat(0.25));
  a.Assign(ExVar(1003), ExVar(1003) + ExInt(1));
  a.End();
  a.Assign(ExElem(1000, {ExInt(0)}), ExText("first"));
  emote().Arg(20, ExVar(1000)).Arg(21, ExVar(1001)).Arg(22, ExInt(300)).Arg(18, ExInt(500));
  // Queries: timeline playing, by name, the variable text.
  a.Cmd(13)
      .ArgText(0, ExText("chara"))
      .ArgText(2, ExText("blink"))
      .Arg(3, ExVar(1004))
      .Arg(5, ExInt(1));
  a.Cmd(13).ArgText(0, ExText("chara")).Arg(3, ExVar(1005)).Arg(7, ExInt(1));
  a.Cmd(13).ArgText(0, ExText("missing")).Arg(3, ExVar(1006)).Arg(4, ExInt(1));
  ScriptRunFixture run(Game(a, {GameVar(1000, 3, {300}), GameVar(1001, 2, {300}), GameVar(1003, 1),
                                GameVar(1004, 1), GameVar(1005, 3), GameVar(1006, 1)}),
                       Bind);
  ASSERT_NO_FATAL_FAILURE(Start(run));
  run.Frame();
  LayerImage* m = Object("W0/chara");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->emotePlayer, nullptr);
  void* p = m->emotePlayer;
  EXPECT_FLOAT_EQ(d.param(p, 0), 0.5f);
  EXPECT_FLOAT_EQ(d.param(p, 1), 1.0f);
  EXPECT_FLOAT_EQ(d.param(p, 2), 0.0f);
  const std::string log = d.log();
  EXPECT_NE(log.find("214:0.500,218:1.000,216:0.000,208:0,212:1"), std::string::npos) << log;
  EXPECT_NE(log.find("245:walk:3,248:walk:0.00@60.00,248:walk:0.50@60.00,"
                     "251:walk@0.00,245:run:3,248:run:0.00@0.00,248:run:1.00@0.00,245:blink:1"),
            std::string::npos)
      << log;
  EXPECT_EQ(m->emoteTimedTimeline, "run");
  EXPECT_EQ(m->emoteTimeline, "blink");
  EXPECT_FLOAT_EQ(d.variable(p, "face"), 1.5f);
  EXPECT_NE(log.find("233:first=0.250@30.00"), std::string::npos);
  size_t pairs = 0;
  for (size_t at = log.find("233:v="); at != std::string::npos; at = log.find("233:v=", at + 1))
    ++pairs;
  EXPECT_EQ(pairs, 255u);  // with "first": 256 in all
  EXPECT_EQ(VarIntAt(1004, 0), 1);
  EXPECT_EQ(std::string(VarStringAt(1005, 0)),
            "face\x81\x92"
            "1500\x81\x92"
            "first\x81\x92"
            "250\x81\x92"
            "v\x81\x92"
            "250\x81\x92");
  EXPECT_EQ(VarIntAt(1006, 0), 0);
  Finish();
}

TEST_F(EmoteCharacter, RebuildRestoresVariablesAndTimelinesAnywhereInTheTree) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(1).ArgText(0, ExText("f/")).Arg(6, ExInt(2)).Arg(7, ExInt(64)).Arg(8, ExInt(48));
  Character(a, "f/chara");
  a.Cmd(12)
      .ArgText(0, ExText("f/chara"))
      .ArgText(23, ExText("face\x81\x92"
                          "1500\x81\x92"));
  a.Cmd(12).ArgText(0, ExText("f/chara")).ArgText(15, ExText("idle")).Arg(16, ExInt(1));
  a.Cmd(12)
      .ArgText(0, ExText("f/chara"))
      .ArgText(15, ExText("nod"))
      .Arg(16, ExInt(2))
      .Arg(19, ExInt(40));
  a.Cmd(12).ArgText(0, ExText("f/chara")).Arg(1, ExInt(0)).Arg(5, ExInt(64));  // chara.0: none
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_NO_FATAL_FAILURE(Start(run));
  run.Frame();
  LayerImage* m = Object("W0/f/chara");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->emotePlayer, nullptr);
  EmotePlayerSetParam(m, 0, 0.75f);
  void* before = m->emotePlayer;
  d.reset();
  D3dRebuildRequest();
  ASSERT_EQ(D3dRenderFrame(), 0);
  ASSERT_NE(m->emotePlayer, nullptr);
  EXPECT_NE(m->emotePlayer, before);
  EXPECT_EQ(m->kind, 2);
  void* p = m->emotePlayer;
  EXPECT_FLOAT_EQ(d.variable(p, "face"), 1.5f);
  EXPECT_EQ(d.timeline(p, "idle"), 1);
  EXPECT_EQ(d.timeline(p, "nod"), 1);
  EXPECT_FLOAT_EQ(d.param(p, 0), 0.75f);
  EXPECT_TRUE(m->emoteVariables.empty());  // applied and freed
  const std::string log = d.log();
  // The old player goes before the device; the new one is made, started and restored.
  EXPECT_NE(log.find("246:idle,246:nod,202,102,2,3,119,205"), std::string::npos) << log;
  EXPECT_NE(log.find("3,119,205,214:0.750"), std::string::npos) << log;
  EXPECT_NE(log.find("233:face=1.500@0.00,245:idle:1,251:nod@0.00,245:nod:3,"
                     "248:nod:0.00@0.00,248:nod:0.40@0.00"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("256"), std::string::npos);
  Finish();
}

TEST_F(EmoteCharacter, TheTableHoldsOneHundredAndTwentyEightPlayers) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_NO_FATAL_FAILURE(Start(run));
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  const uint8_t psb[4] = {'P', 'S', 'B', 0};
  for (int i = 0; i < 129; ++i) {
    const std::string path = "W0/c" + std::to_string(i);
    LayerImage* m = LayerImageAttach(ObjectNodeCreate(root, path.c_str(), false, i));
    const uint64_t boxes = ErrorBoxCount();
    const int32_t r = EmotePsbLoad(m, psb, 4, "c.psb");
    if (i < 128) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(ErrorBoxCount(), boxes);
    } else {
      // The 129th is made but finds no slot: the limit's box, then the load's.
      EXPECT_EQ(r, -1);
      EXPECT_EQ(ErrorBoxCount(), boxes + 2);
      EXPECT_NE(m->emotePlayer, nullptr);
    }
  }
  EXPECT_EQ(d.livePlayers(), 129);
  // A second load into an object replaces its player; a library that gives no player shows
  // its box.
  LayerImage* first = Object("W0/c0");
  d.reset();
  EXPECT_EQ(EmotePsbLoad(first, psb, 4, "c.psb"), 0);
  EXPECT_STREQ(d.log(), "202,3,119,205");
  d.failCreate(1);
  const uint64_t boxes = ErrorBoxCount();
  EXPECT_EQ(EmotePsbLoad(first, psb, 4, "c.psb"), -1);
  EXPECT_EQ(ErrorBoxCount(), boxes + 2);
  EXPECT_EQ(first->emotePlayer, nullptr);
  // A 20-second stall gives every player one 16.666 ms step.
  d.reset();
  EmotePlayersAdvance(20000);
  EmotePlayersAdvance(5);
  EXPECT_NE(std::string(d.log()).find("254:1.00"), std::string::npos);
  // Freeing the objects deletes their players (the untracked one too).
  Finish();
}

TEST_F(EmoteCharacter, VariableTextsOfEveryShape) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  ScriptRunFixture run(Game(a), Bind);
  ASSERT_NO_FATAL_FAILURE(Start(run));
  LayerImage* m =
      LayerImageAttach(ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/c", false, 0));
  const uint8_t psb[4] = {'P', 'S', 'B', 0};
  m->saturation = 40;  // handed to the library's row filter
  ASSERT_EQ(EmotePsbLoad(m, psb, 4, "c.psb"), 0);
  EXPECT_EQ(SaturationLevel, 40);
  SaturationLevel = 128;
  d.reset();
  EmoteVariablesFromString(m,
                           "face\x81\x92"
                           "1500\x81\x92"
                           "eye\x81\x92"
                           "-250\x81\x92"
                           "broken\x81\x92"
                           "7");
  EXPECT_STREQ(d.log(), "233:face=1.500@0.00,233:eye=-0.250@0.00");
  EmoteVariablesFromString(m, "");
  EmoteVariablesFromString(m,
                           "\x81\x92"
                           "5\x81\x92");  // no name: skipped
  // Over-long names: the text stops before the pair that would pass 4095 bytes.
  const std::string longName(3000, 'n');
  EmoteEntries.variableSet(m->emotePlayer, longName.c_str(), 1.0f, 0.0f, 0);
  EmoteEntries.variableSet(m->emotePlayer, std::string(2000, 'm').c_str(), 2.0f, 0.0f, 0);
  std::string text;
  EmoteVariablesToString(m, &text);
  EXPECT_LT(text.size(), 4096u);
  EXPECT_NE(text.find(longName), std::string::npos);
  EXPECT_EQ(text.find("mmm"), std::string::npos);
  Finish();
}

}  // namespace
