// The engine loads EGL and OpenGL ES when it first needs them: started as a program with a GPU
// drawing method and a libEGL.so.1 that fails to load, it says that GPU drawing is not possible,
// goes on with CPU drawing and runs its game to the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/PlatformText.h"
#include "tests/EngineProcessRun.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/PackWriter.h"
#include "tools/lib/VtBuild.h"

namespace {

const std::string kEngine = std::string(VANTIR_BINARY_DIR) + "/demo/vantir";
const std::string kBrokenEgl = std::string(VANTIR_BINARY_DIR) + "/tests/egl/broken";

// vtcfg.dat: the engine's defaults, with settings entry 8 = 0 (GPU drawing).
std::vector<uint8_t> GpuSettings() {
  std::vector<uint8_t> b(32 * 4, 0);
  for (auto [i, v] : {std::pair<size_t, uint8_t>{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {14, 1}})
    b[i * 4] = v;
  return b;
}

TEST(GpuLoad, ABrokenEglLibraryGivesCpuDrawingWithTheBox) {
  TempFolder t;
  const std::string game = t.Join("game");
  std::filesystem::create_directories(game);
  std::filesystem::create_symlink(kEngine, game + "/vantir");
  // The script runs (it makes a folder), then ends the game.
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(21).Arg(2, ExText("ran"), kOpSet, kValueText).Arg(3, ExInt(1));
  a.Cmd(14);
  VtGame g;
  g.config.sound = 0;
  g.scripts.push_back(a);
  PackWriter w;
  for (auto& [name, bytes] : VtGameFiles(g))
    PackWriterAddBytes(&w, name, bytes.data(), bytes.size());
  ASSERT_TRUE(PackWriterWrite(&w, game + "/data.vpf"));
  ASSERT_TRUE(VtWriteFile(game + "/vtcfg.dat", GpuSettings()));

  EngineProcessRun r;
  r.Start(game + "/vantir", {}, game, t.path, t.Join("err.txt"), {"LD_LIBRARY_PATH=" + kBrokenEgl});
  EXPECT_EQ(r.WaitEnd(), 0) << r.Errors();
  EXPECT_TRUE(std::filesystem::is_directory(game + "/ran")) << r.Errors();
  const std::string errors = r.Errors();
  // "[DX]オブジェクトを生成できませんでした。", then
  // "GPU描画が出来ませんでした。CPU描画に移行します。"
  const size_t object = errors.find(PlatformCp932ToUtf8(
      "[DX]\x83I\x83u\x83W\x83"
      "F\x83N\x83g\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
      "\x82\xbd\x81"
      "B"));
  const size_t fallback = errors.find(PlatformCp932ToUtf8(
      "GPU\x95`\x89\xe6\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
      "BCPU\x95`\x89\xe6\x82\xc9\x88\xda\x8ds\x82\xb5\x82\xdc\x82\xb7\x81"
      "B"));
  EXPECT_NE(object, std::string::npos) << errors;
  EXPECT_NE(fallback, std::string::npos) << errors;
  EXPECT_LT(object, fallback) << errors;
  EXPECT_EQ(errors.find("symbol lookup error"), std::string::npos) << errors;
}

}  // namespace
