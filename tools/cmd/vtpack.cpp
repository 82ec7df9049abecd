// vtpack: packs a folder into a .vpf archive.
//
//   vtpack [--store | --zlib] [--no-repair] [--version N] OUT.vpf ROOT
//
// Every file below ROOT is added under its path relative to ROOT, converted to Shift-JIS,
// lower-cased, with '\' separators. Entries are zlib-compressed when that makes them smaller
// unless --store or --zlib says otherwise; each carries a repair block unless --no-repair.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/lib/PackWriter.h"

static int Usage() {
  std::fprintf(stderr,
               "usage: vtpack [--store | --zlib] [--no-repair] [--version N] OUT.vpf ROOT\n");
  return 2;
}

int main(int argc, char** argv) {
  int32_t method = PackMethodAuto;
  bool repair = true;
  PackWriter w;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--store") {
      method = PackMethodStored;
    } else if (a == "--zlib") {
      method = PackMethodZlib;
    } else if (a == "--no-repair") {
      repair = false;
    } else if (a == "--version" && i + 1 < argc) {
      w.version = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage();
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 2) return Usage();
  std::string error;
  if (!PackWriterAddFolder(&w, args[1], method, repair, &error)) {
    std::fprintf(stderr, "vtpack: %s\n", error.c_str());
    return 1;
  }
  if (!PackWriterWrite(&w, args[0])) {
    std::fprintf(stderr, "vtpack: %s: cannot write\n", args[0].c_str());
    return 1;
  }
  std::printf("vtpack: %zu entries written to %s\n", w.entries.size(), args[0].c_str());
  return 0;
}
