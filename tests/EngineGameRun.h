// A game made by the compiled-data builder, written into a game folder and run by the whole
// engine as the program runs it: every module wired (EngineModulesInstall), start-up with a
// command line and the settings files of the folder, frames through the frame function, then
// shutdown. The test backend stands in for the window system and the clock. Tests read the
// game's variables between frames, while the engine holds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/CompilerBridge.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Instance.h"
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"
#include "engine/Startup.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "script/Var.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/VtBuild.h"

struct EngineGameRun {
  TempFolder dir;
  std::string cwd;
  std::vector<std::string> args;  // argv[0] (the engine in the game folder), then the arguments
  std::vector<char*> argv;
  int32_t startup = -1;  // EngineStartup's result

  // settings: the bytes of vtcfg.dat in the game folder (none when empty).
  explicit EngineGameRun(const VtGame& game, std::vector<std::string> arguments = {},
                         const VtBytes& settings = {}) {
    cwd = PlatformCurrentFolder();
    EXPECT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
    ErrorReportsReset();
    std::string error;
    EXPECT_TRUE(VtGameWriteFolder(game, dir.path, &error)) << error;
    if (!settings.empty()) {
      EXPECT_TRUE(VtWriteFile(dir.Join("vtcfg.dat"), settings, &error)) << error;
    }
    EngineModulesInstall();
    // The compiled data lies loose in the game folder: no compiler runs.
    StartupStepTable.runScriptCompiler = DataFolderIsGameFolder;
    args.push_back(dir.Join("vantir"));
    args.insert(args.end(), arguments.begin(), arguments.end());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EngineProcess.EngineArgc = static_cast<int32_t>(args.size());
    EngineProcess.EngineArgv = argv.data();
    EXPECT_EQ(ProgramPathsInit(argv[0]), 0);
    EXPECT_EQ(PlatformSetCurrentFolder(dir.path.c_str()), 0);
    startup = EngineStartup();
  }
  ~EngineGameRun() {
    EngineShutdown();
    MutexesRelease();
    TestEngineReset();
    PlatformShutdown();
    PlatformSetCurrentFolder(cwd.c_str());
  }

  bool Started() const { return startup == 0; }
  // Runs frames through the frame function until a quit is requested or `frames` have passed.
  void Frames(int frames = 1) {
    for (int i = 0; i < frames && !QuitIsRequested(); ++i) FrameUpdate();
  }
  // The code of the last error report (0: none).
  static uint32_t Error() { return ErrorReportCount() ? ErrorLastReport().code : 0; }
};

// Ends a script: the task waits one frame at a time from here on (command 102).
inline ScriptAsm& GameIdle(ScriptAsm& a) {
  a.Label("IDLE_" + a.name).Cmd(102).Arg(0, ExInt(1));
  return a.Jump("IDLE_" + a.name);
}

// A variable definition of the game: number, type (1 int64, 2 double, 3 text), dimensions.
inline VtVarDef GameVar(uint16_t number, uint8_t type, std::vector<int32_t> dims = {}) {
  VtVarDef d;
  d.number = number;
  d.type = type;
  d.dims = std::move(dims);
  if (type == 3) d.textValue = ExText("");
  return d;
}

// A game of the given scripts with extra variable definitions.
inline VtGame GameOf(std::vector<ScriptAsm> scripts, std::vector<VtVarDef> vars = {}) {
  VtGame game;
  game.scripts = std::move(scripts);
  game.variables.insert(game.variables.end(), vars.begin(), vars.end());
  return game;
}
