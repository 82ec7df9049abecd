// Fuzz target: arbitrary Shift-JIS names through normalisation, the disk resolver and the
// resource-name resolution over a small game folder with Shift-JIS names on disk.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/FileSource.h"
#include "core/Pack.h"
#include "base/Sjis.h"
#include "platform/PlatformFile.h"

namespace {
std::string gFolder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/vantir-resolvefuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  gFolder = pattern;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
  });
  namespace fs = std::filesystem;
  // "表" (95 5C), "ア" (83 41) and "ッ" (83 61) in UTF-8.
  for (const char* name : {"BG/Title.PNG", "\xe8\xa1\xa8/a.png", "\xe3\x82\xa2.ogg",
                           "\xe3\x83\x83/x.wav", "se/click.ogg", "cg/x.jpg"}) {
    fs::path p = fs::path(gFolder) / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << name;
  }
  ScrambleTablesInit();
  FileSourceConfig.gameFolder = gFolder;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 600) return 0;
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  name = name.c_str();  // up to the first NUL

  char out[FileNameMax];
  FileNameNormalize(out, sizeof out, name.c_str());
  std::string real;
  PlatformFileResolve(gFolder.c_str(), name.c_str(), &real, (data[0] & 4) != 0);

  FileLocator loc{};
  int32_t mode = (data[0] & 3) == 0 ? 0 : (data[0] & 3) == 1 ? 1 : 9;
  if (ResolveResourceName(&loc, out, name.c_str(), mode) == 0) {
    if (FileLoad(&loc, out) == 0) std::free(loc.data);
  }
  size_t half = name.size() / 2;
  SjisEqualsNoCase(name.data(), half, name.data() + half, name.size() - half);
  StrEndsWith(name.c_str(), ".png");
  return 0;
}
