// vtbuild: writes a game's compiled engine data folder.
//
//   vtbuild FOLDER [--size WIDTHxHEIGHT] [--caption TEXT] [--pack NAME.vpf] [--list]
//
// Writes FOLDER/vtbin/*.vbn: the default command table, error texts and variable definitions,
// a configuration, and a starter script whose "SYSTEM_START" counts a variable up in a loop and
// ends the program. --pack writes the same files into FOLDER/NAME.vpf instead (the layout of a
// shipped game). --list prints the files with their sizes.
#include "tools/lib/VtBuild.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int Usage() {
  std::fprintf(stderr,
               "usage: vtbuild FOLDER [--size WIDTHxHEIGHT] [--caption TEXT] [--pack NAME.vpf] "
               "[--list]\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string folder = argv[1];
  VtGame game;
  bool list = false;
  std::string pack;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &game.config.width, &game.config.height) != 2)
        return Usage();
    } else if (!std::strcmp(argv[i], "--caption") && i + 1 < argc) {
      game.config.caption = argv[++i];
    } else if (!std::strcmp(argv[i], "--pack") && i + 1 < argc) {
      pack = argv[++i];
    } else if (!std::strcmp(argv[i], "--list")) {
      list = true;
    } else {
      return Usage();
    }
  }
  ScriptAsm main(0, "main.txt");
  main.Label("SYSTEM_START");
  main.Assign(ExTarget(1000), ExInt(0));
  main.Loop(ExInt(10));
  main.Assign(ExVar(1000), ExInt(1), 1);
  main.End();
  main.Cmd(14);
  game.scripts.push_back(main);
  VtVarDef counter;
  counter.number = 1000;
  game.variables.push_back(counter);
  std::string error;
  bool written = pack.empty() ? VtGameWriteFolder(game, folder, &error)
                              : VtGameWritePack(game, folder + "/" + pack, &error);
  if (!written) {
    std::fprintf(stderr, "vtbuild: %s\n", error.c_str());
    return 1;
  }
  if (list)
    for (const auto& [name, bytes] : VtGameFiles(game))
      std::printf("%-22s %zu\n", name.c_str(), bytes.size());
  return 0;
}
