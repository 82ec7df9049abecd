// vtappend: a game as one file: a copy of the engine with the game's pack appended (and, with
// --saver, the picture that makes the copy a screen saver).
//
//   vtappend [--saver PICTURE.bmp] ENGINE GAME.vpf OUT
//
// ENGINE must be the engine as built (its size record equal to its size). OUT runs the game from
// the pack inside it, wherever it is placed; packs named update1.vpf .. update9.vpf beside it
// still override the entries. OUT is replaced whole, so it may not be one of the inputs.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/ExeImage.h"

int main(int argc, char** argv) {
  std::string picture;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--saver" && i + 1 < argc)
      picture = argv[++i];
    else
      args.push_back(a);
  }
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: vtappend [--saver PICTURE.bmp] ENGINE GAME.vpf OUT\n");
    return 2;
  }
  std::string why;
  if (!ExeAppendWrite(args[0], args[1], picture, args[2], &why)) {
    std::fprintf(stderr, "vtappend: %s\n", why.c_str());
    return 1;
  }
  std::printf("vtappend: %s written\n", args[2].c_str());
  return 0;
}
