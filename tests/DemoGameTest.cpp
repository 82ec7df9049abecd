// The bundled demo game, run by the real script engine from its pack: every layer loads and the
// scene moves from frame to frame.
#include <gtest/gtest.h>

#include <string>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/FileSource.h"
#include "core/Pack.h"
#include "graphics/PixelOps.h"
#include "graphics/Blend.h"
#include "graphics/ImageLoad.h"
#include "graphics/Layer.h"
#include "core/ObjectTree.h"
#include "platform/Platform.h"
#include "script/CmdArgs.h"
#include "script/CmdProgram.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "script/Var.h"
#include "text/Text.h"
#include "tests/support/TestSupport.h"

namespace {

// Looks up the named layer under "W0/" in the graphics object tree; it returns null when no such
// leaf exists, so callers assert before dereferencing.
LayerImage* Layer(const char* name) {
  ObjectNode* n = ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, std::string("W0/") + name,
                                 kObjectFindLeaf);
  return n ? LayerOf(n) : nullptr;
}

// Every test starts and ends with a fresh engine on the test backend.
class DemoGame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
  }
  // Resets the engine before the platform shuts down, so the next test starts from a fresh engine.
  void TearDown() override {
    TestEngineReset();
    PlatformShutdown();
  }
};

TEST_F(DemoGame, EveryLayerLoadsAndTheSceneMoves) {
  ASSERT_EQ(ScrambleTablesInit(), 0);
  // The game folder is set before packs are mounted, and script data is loaded only after every
  // module is installed.
  FileSourceConfig.gameFolder = VANTIR_BINARY_DIR "/demo";
  ASSERT_EQ(PackMountAll(), 0);
  PixelOpsInit(true, true);
  BlendMulTablesInit();
  BlendTablesInit();
  RunnerInit();
  VarModuleInit();
  CmdProgramBind();
  ImageLoadInstall();
  TextModuleInstall();
  ASSERT_EQ(LoadScriptData(), 0);
  ASSERT_NE(LayerTreeCreate(800, 600), nullptr);
  ASSERT_NE(TaskSystemStart(), nullptr);

  // One frame runs the demo's start script, which creates the layers checked below.
  ScriptRunFrame();
  for (const char* name : {"bg", "bands", "glow", "diamond", "wipe", "photo", "panel", "ball"}) {
    LayerImage* m = Layer(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_NE(m->pixels, nullptr) << name;
    EXPECT_GT(m->width, 1u) << name;
  }
  EXPECT_EQ(Layer("bg")->width, 800u);
  EXPECT_EQ(Layer("glow")->blendMode, 1);
  // The ball's position and the photo's reveal progress are taken as baselines; after 20 more
  // frames each must have grown.
  const int64_t x0 = Layer("ball")->x;
  const int64_t reveal0 = Layer("photo")->ruleProgress;
  for (int i = 0; i < 20; ++i) ScriptRunFrame();
  EXPECT_GT(Layer("ball")->x, x0);
  EXPECT_GT(Layer("photo")->ruleProgress, reveal0);
  // On failure, the message shows the text of the last error report.
  EXPECT_EQ(ErrorReportCount(), 0u) << ErrorLastReport().text;
  EXPECT_EQ(EngineRun.QuitRequested.load(), 0);
}

}  // namespace
