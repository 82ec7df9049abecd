// The bundled demo game, written as compiled engine data into one pack archive.
//
//   vtdemo OUT.vpf
//
// The demo is built from this source at build time with the compiled-data builder and the pack
// writer, so the engine reads it exactly as it reads a shipped game: from a pack in the game
// folder. It grows with the engine: each scene below uses only commands the engine runs.
#include <cstdio>
#include <string>

#include "tools/lib/ScriptAsm.h"
#include "tools/lib/VtBuild.h"

namespace {

constexpr int32_t kCmdWait = 102;  // keyword 0: frames to wait

// SYSTEM_START: idle, one frame at a time, until the player closes the window.
ScriptAsm DemoMainScript() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Loop(ExInt(-1));
  a.Cmd(kCmdWait).Arg(0, ExInt(1));
  a.End();
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vtdemo OUT.vpf\n");
    return 2;
  }
  VtGame game;
  game.config.width = 800;
  game.config.height = 600;
  game.config.caption = "VANTIR demo";
  game.scripts.push_back(DemoMainScript());
  std::string error;
  if (!VtGameWritePack(game, argv[1], &error)) {
    std::fprintf(stderr, "vtdemo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
