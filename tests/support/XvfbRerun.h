// The two halves of a test that needs a real X server: the outer test runs this test program
// again under xvfb-run, with a gtest filter for the inner test and a folder variable that tells
// the inner test it runs there and where to leave its shots and results; the inner test starts a
// game in its own process on the SDL backend and shuts it down at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/CompilerBridge.h"
#include "core/EngineState.h"
#include "core/Instance.h"
#include "engine/EngineModules.h"
#include "engine/Startup.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "tests/support/TestSupport.h"

// Runs the test `filter` of this program under an X server of its own started with `server`
// (Xvfb's arguments), with the SDL X11 backend, the variables `env` (each followed by a space)
// and `variable`=`dir`; its output goes to log.txt in `dir`. Fails with the command and the log
// when the run fails.
inline ::testing::AssertionResult XvfbRerun(const std::string& server, const std::string& env,
                                            const char* filter, const char* variable,
                                            const TempFolder& dir) {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
    return ::testing::AssertionFailure() << "cannot read /proc/self/exe";
  const std::string cmd = kXvfbRun + "-s '" + server + "' env SDL_VIDEODRIVER=x11 " + env +
                          "VANTIR_HEADLESS=0 ASAN_OPTIONS=detect_leaks=0 " + variable + "=" +
                          dir.path + " " + self + " --gtest_filter=" + filter + " > " +
                          dir.Join("log.txt") + " 2>&1";
  if (std::system(cmd.c_str()) == 0) return ::testing::AssertionSuccess();
  std::ifstream log(dir.Join("log.txt"));
  return ::testing::AssertionFailure()
         << cmd << "\n"
         << std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
}

// Starts the engine in this process as the program `exe` starting in `folder` (every module
// wired); a game whose compiled data lies loose in its folder (`looseData`) runs no compiler.
// Call it under ASSERT_NO_FATAL_FAILURE.
inline void XvfbEngineStart(const std::string& exe, const std::string& folder, bool looseData) {
  EngineModulesInstall();
  if (looseData) StartupStepTable.runScriptCompiler = DataFolderIsGameFolder;
  // The engine keeps the arguments until the next start-up.
  static std::string arg0;
  static char* argv[2] = {};
  arg0 = exe;
  argv[0] = arg0.data();
  EngineProcess.EngineArgc = 1;
  EngineProcess.EngineArgv = argv;
  ASSERT_EQ(ProgramPathsInit(argv[0]), 0);
  ASSERT_EQ(PlatformSetCurrentFolder(folder.c_str()), 0);
  ASSERT_EQ(EngineStartup(), 0);
}

// Starts the bundled demo game in this process on the SDL backend, as the program starts it
// (its own folder the current one); `cwd` gets the folder to go back to. Call it under
// ASSERT_NO_FATAL_FAILURE.
inline void XvfbDemoStart(std::string* cwd) {
  *cwd = PlatformCurrentFolder();
  ASSERT_EQ(PlatformInit("sdl"), 0);
  TestEngineReset();
  XvfbEngineStart(VANTIR_BINARY_DIR "/demo/vantir", VANTIR_BINARY_DIR "/demo", false);
}

// Shuts down the engine and the platform started by the calls above and goes back to `cwd`.
inline void XvfbEngineEnd(const std::string& cwd) {
  EngineShutdown();
  MutexesRelease();
  TestEngineReset();
  PlatformShutdown();
  PlatformSetCurrentFolder(cwd.c_str());
}
