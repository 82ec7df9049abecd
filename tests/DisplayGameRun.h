// A game run by the whole engine for the display and graphics tests: the compiled data made by
// the builder and the game's image files written into a game folder, every module wired, a real
// start-up on the test backend, frames through the frame function, shutdown at the end. Also a
// writer of the BMP files the scripts load, and the screen as the test backend saw it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/CompilerBridge.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Instance.h"
#include "core/ObjectTree.h"
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "graphics/Layer.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "platform/test/PlatformTest.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/ScriptAsm.h"
#include "tools/lib/VtBuild.h"

// A BMP file of w x h pixels, 0xAARRGGBB from px(x, y): 32 bits per pixel with the alpha kept
// (the object gets has-alpha), or 24 bits (opaque, rows padded to 4 bytes).
template <class Pixel>
std::vector<uint8_t> DisplayTestBmp(int32_t w, int32_t h, bool alpha, Pixel px) {
  const uint32_t bytesPerPixel = alpha ? 4 : 3;
  const uint32_t stride = (w * bytesPerPixel + 3) & ~3u;
  const uint32_t dataSize = stride * h;
  std::vector<uint8_t> b(54 + dataSize, 0);
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  u32(2, static_cast<uint32_t>(b.size()));
  u32(10, 54);
  u32(14, 40);
  u32(18, static_cast<uint32_t>(w));
  u32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bytesPerPixel * 8);
  u32(34, dataSize);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.data() + 54 + size_t(h - 1 - y) * stride;  // bottom-up
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = px(x, y);
      for (uint32_t c = 0; c < bytesPerPixel; ++c)
        row[x * bytesPerPixel + c] = uint8_t(v >> (8 * c));
    }
  }
  return b;
}

struct DisplayGameRun {
  TempFolder dir;
  std::string cwd;
  std::vector<std::string> args;
  std::vector<char*> argv;
  int32_t startup = -1;
  uint64_t framesSeen = 0;
  // The main window as the player sees it: the last picture presented (empty: none yet, or
  // blanked).
  std::vector<uint8_t> screen;
  int32_t screenWidth = 0;
  bool blank = true;

  // files: (name below the game folder, bytes), written before start-up.
  DisplayGameRun(const VtGame& game,
                 const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    cwd = PlatformCurrentFolder();
    EXPECT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
    ErrorReportsReset();
    std::string error;
    EXPECT_TRUE(VtGameWriteFolder(game, dir.path, &error)) << error;
    for (const auto& [name, bytes] : files)
      EXPECT_TRUE(VtWriteFile(dir.Join(name), bytes, &error)) << error;
    EngineModulesInstall();
    // The compiled data lies loose in the game folder: no compiler runs.
    StartupStepTable.runScriptCompiler = DataFolderIsGameFolder;
    args.push_back(dir.Join("vantir"));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EngineProcess.EngineArgc = static_cast<int32_t>(args.size());
    EngineProcess.EngineArgv = argv.data();
    EXPECT_EQ(ProgramPathsInit(argv[0]), 0);
    EXPECT_EQ(PlatformSetCurrentFolder(dir.path.c_str()), 0);
    framesSeen = PlatformTestLastFrame().count;
    startup = EngineStartup();
  }
  ~DisplayGameRun() {
    EngineShutdown();
    MutexesRelease();
    TestEngineReset();
    PlatformShutdown();
    PlatformSetCurrentFolder(cwd.c_str());
  }

  // One frame of the frame function; the screen takes what it presented.
  void Frame() {
    FrameUpdate();
    const PlatformTestFrame& f = PlatformTestLastFrame();
    if (f.count == framesSeen) return;
    framesSeen = f.count;
    blank = f.width == 1 && f.height == 1;
    if (blank) {
      screen.clear();
    } else {
      screen = f.pixels;
      screenWidth = f.width;
    }
  }
  // Frames until the leaf W0/marker exists (the script's last step), at most maxFrames; false
  // when it never came.
  bool RunUntil(const std::string& marker, int maxFrames = 40) {
    for (int i = 0; i < maxFrames; ++i) {
      Frame();
      if (Find("W0/" + marker) != nullptr) return true;
    }
    return false;
  }
  // The screen's pixel 0xAARRGGBB (0 where nothing is shown).
  uint32_t ScreenAt(int32_t x, int32_t y) const {
    const size_t at = (size_t(y) * screenWidth + x) * 4;
    if (blank || at + 4 > screen.size()) return 0;
    uint32_t v;
    std::memcpy(&v, screen.data() + at, 4);
    return v;
  }

  static ObjectNode* Find(const std::string& path, int mode = kObjectFindLeaf) {
    return ObjectNodeFind(ObjectTrees[kObjectTreeGraphics].root, path, mode);
  }
  static ObjectNode* MainRoot() { return Find("W0", kObjectFindFolder); }
};

// Ends a script: the task waits one frame at a time from here on.
inline ScriptAsm& DisplayGameIdle(ScriptAsm& a) {
  a.Label("IDLE").Cmd(102).Arg(0, ExInt(1));
  return a.Jump("IDLE");
}

// Command 1 on an object: its name, then the keywords the caller adds.
inline ScriptAsm& DisplayCmdObject(ScriptAsm& a, const std::string& path) {
  return a.Cmd(1).ArgText(kLsName, ExText(path));
}

// The E-mote test double: a player library that draws each character in one colour.
inline const std::string kDisplayEmoteDouble =
    std::string(VANTIR_BINARY_DIR) + "/tests/emote/full/libvtemote.so";

// The capture object "cap" of the GPU drawing (cap.bmp, order 0) and above it the character
// "chara" (chara.psb, order 1) drawn on the GPU; the caller adds keywords for the character.
inline ScriptAsm& DisplayCaptureAndCharacter(ScriptAsm& a) {
  DisplayCmdObject(a, "cap")
      .ArgText(kLsFile, ExText("cap.bmp"))
      .Arg(kLsOrder, ExInt(0))
      .Arg(kLsCapture, ExInt(1));
  return DisplayCmdObject(a, "chara")
      .ArgText(kLsFile, ExText("chara.psb"))
      .Arg(kLsOrder, ExInt(1))
      .Arg(kLsTextures, ExInt(1));
}

// Ends a case script and makes it the game's only script: after one more frame the object "end"
// (no image, order 99, off the left edge) marks that every step before it has run, then the task
// idles.
inline VtGame DisplayGameEnd(ScriptAsm& a) {
  a.Cmd(102).Arg(0, ExInt(1));
  DisplayCmdObject(a, "end")
      .ArgText(kLsFile, ExText(""))
      .Arg(kLsOrder, ExInt(99))
      .Arg(kLsX, ExInt(-10));
  DisplayGameIdle(a);
  VtGame game;
  game.scripts.push_back(a);
  return game;
}
