// vtpack: packs files into a .vpf archive.
//
//   vtpack [--store | --zlib] [--no-repair] [--version N] OUT.vpf ROOT [PATH...]
//
// Every file below ROOT (or below the given PATHs, relative to ROOT) is added under its path
// relative to ROOT, converted to Shift-JIS, lower-cased, with '\' separators. Entries are
// zlib-compressed when that makes them smaller unless --store or --zlib says otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PlatformText.h"
#include "tools/lib/PackWriter.h"

namespace fs = std::filesystem;

static int Usage() {
  std::fprintf(stderr,
               "usage: vtpack [--store | --zlib] [--no-repair] [--version N] OUT.vpf ROOT [PATH...]\n");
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
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return Usage();
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 2) return Usage();
  fs::path root = args[1];
  std::vector<fs::path> starts;
  for (size_t i = 2; i < args.size(); ++i) starts.push_back(root / args[i]);
  if (starts.empty()) starts.push_back(root);

  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::path& start : starts) {
    if (fs::is_regular_file(start, ec)) {
      files.push_back(start);
      continue;
    }
    if (!fs::is_directory(start, ec)) {
      std::fprintf(stderr, "vtpack: %s: not found\n", start.string().c_str());
      return 1;
    }
    for (auto it = fs::recursive_directory_iterator(start, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->is_regular_file(ec)) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::string rel = fs::relative(f, root, ec).generic_string();
    std::string sjis;
    if (ec || !PlatformUtf8ToCp932Strict(rel, sjis)) {
      std::fprintf(stderr, "vtpack: %s: name has no Shift-JIS form\n", rel.c_str());
      return 1;
    }
    if (sjis.size() > 255) {
      std::fprintf(stderr, "vtpack: %s: name longer than 255 bytes\n", rel.c_str());
      return 1;
    }
    if (!PackWriterAddFile(&w, sjis, f.string(), method, repair)) {
      std::fprintf(stderr, "vtpack: %s: cannot read\n", f.string().c_str());
      return 1;
    }
  }
  if (!PackWriterWrite(&w, args[0])) {
    std::fprintf(stderr, "vtpack: %s: cannot write\n", args[0].c_str());
    return 1;
  }
  std::printf("vtpack: %zu entries written to %s\n", w.entries.size(), args[0].c_str());
  return 0;
}
