// Fuzz target: a pack file of arbitrary bytes is mounted, and every entry its directory names is
// looked up and loaded (stored, zlib, verification and repair).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/FileSource.h"
#include "core/Pack.h"

namespace {
std::string gFolder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/vantir-packfuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  gFolder = pattern;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
  });
  ScrambleTablesInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = gFolder + "/fuzz.vpf";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  close(fd);
  FileSourceConfig = FileSourceConfigRecord{};
  FileSourceConfig.gameFolder = gFolder;
  if (PackMountAll() == 0) {
    // Every row's name, read back from the input the way the directory stores it.
    uint32_t rows = PackIndex.rowCount < 64 ? PackIndex.rowCount : 64;
    for (uint32_t r = 0; r < rows; ++r) {
      uint32_t pos = PackIndex.rowPositions[r];
      if (pos >= size) continue;
      uint32_t length = PackLengthMap[255 - data[pos]];
      if (pos + 1 + length > size) continue;
      char name[256];
      for (uint32_t i = 0; i < length; ++i) name[i] = static_cast<char>(~data[pos + 1 + i]);
      name[length] = 0;
      FileLocator loc{};
      if (PackLookup(&loc, name) == FileSourcePack) {
        FileLoadPack(&loc, name);
        std::free(loc.data);
      }
    }
  }
  PackIndexReset();
  return 0;
}
