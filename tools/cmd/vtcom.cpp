// vtcom: a stand-in for the script compiler, so that a game whose compiled data lies loose can be
// run through the compiler bridge while it is written. Placed (or linked) as system/VTCom/VTCom in
// the game folder, the engine starts it as "VTCom vt" at every start.
//
// It compiles nothing: it hands over every file of the compiled-data folder as "vtbin\<name>"
// (Shift-JIS, lower-case) and names the game folder as the data folder. The compiled-data folder
// is "vtbin" in the game folder, or the folder given by the environment variable VTCOM_DATA.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Sjis.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformText.h"
#include "tools/lib/CompilerTool.h"

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  int64_t size = 0;
  const int32_t fd = PlatformFileOpenRead(path.c_str(), &size);
  if (fd < 0) return false;
  out->resize(static_cast<size_t>(size));
  const int64_t got = PlatformFileReadAt(fd, out->data(), out->size(), 0);
  PlatformFileClose(fd);
  return got == size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) != "vt") {
    std::fprintf(
        stderr,
        "usage: vtcom vt   (started by the engine as system/VTCom/VTCom in a game folder)\n");
    return 2;
  }
  CompilerToolSession s;
  std::string why;
  if (!CompilerToolOpen(&s, &why)) {
    std::fprintf(stderr, "vtcom: no engine is waiting: %s\n", why.c_str());
    return 1;
  }
  const std::string folder = CompilerToolFolder(&s);
  std::string source;
  const char* given = std::getenv("VTCOM_DATA");
  bool ok = true;
  if (given && *given) {
    source = given;
  } else {
    std::string game;
    ok = PlatformFileResolve(nullptr, folder.c_str(), &game) == 0 &&
         PlatformFileResolve(game.c_str(), "vtbin", &source) == 0;
    if (!ok) std::fprintf(stderr, "vtcom: no vtbin folder in the game folder\n");
  }
  std::vector<CompilerToolFile> files;
  std::vector<PlatformDirEntry> entries;
  if (ok && PlatformDirList(source.c_str(), &entries) != 0) {
    std::fprintf(stderr, "vtcom: cannot read %s\n", source.c_str());
    ok = false;
  }
  for (const PlatformDirEntry& e : entries) {
    if (!ok) break;
    if (e.isFolder) continue;
    CompilerToolFile f;
    std::string name = e.name;
    name.push_back('\0');
    StrLowerSjis(name.data());
    f.name = "vtbin\\" + std::string(name.c_str());
    if (!ReadWhole(source + "/" + e.realName, &f.data)) {
      std::fprintf(stderr, "vtcom: cannot read %s/%s\n", source.c_str(), e.realName.c_str());
      ok = false;
    }
    files.push_back(std::move(f));
  }
  if (!ok) files.clear();
  const std::vector<uint8_t> block = CompilerDataBlock(files);
  if (block.size() > 0x7FFFFFFF) {
    std::fprintf(stderr, "vtcom: the compiled data is too large\n");
    files.clear();
    ok = false;
  }
  CompilerToolAnnounce(&s, static_cast<uint32_t>(files.size()),
                       static_cast<uint32_t>(ok ? block.size() : 0));
  if (!CompilerToolWaitData(&s, 60000, &why)) {
    std::fprintf(stderr, "vtcom: %s\n", why.c_str());
    return 1;
  }
  if (ok && CompilerToolDataSize(&s) >= block.size() && !block.empty())
    std::copy(block.begin(), block.end(), CompilerToolData(&s));
  CompilerToolFinish(&s, ok ? 1 : 0, folder);
  return ok ? 0 : 1;
}
