// vtexesize: the step after linking the engine: writes the executable's final size into its size
// record (the ".vt_res" section), so the engine can tell data appended to it later.
//
//   vtexesize ENGINE
#include <cstdio>
#include <string>

#include "tools/lib/ExeImage.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vtexesize ENGINE\n");
    return 2;
  }
  std::string why;
  if (!ExeSizeRecordPatch(argv[1], &why)) {
    std::fprintf(stderr, "vtexesize: %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  return 0;
}
