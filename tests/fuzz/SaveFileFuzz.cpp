// Fuzzes save files as the engine reads them from disk: a mutated save (VtFuzzFile over a valid
// file with an integer array, a text array, a graphics object, a group and the area pack holding
// two areas) is written to a file, then every record is loaded through the descriptor as the
// load command does (the area pack replaces the areas), and the file is merged with buffered
// records as the save command does before it writes (only the old records kept are read).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "script/SaveData.h"
#include "tests/fuzz/SaveFuzz.h"
#include "tests/fuzz/ScriptFuzz.h"
#include "tools/lib/VtBuildMutate.h"

namespace {

// Records 1..4 and where each is loaded to; record 1024 is the area pack.
struct Record {
  uint32_t number;
  int64_t variable;
  bool object;
};
const Record kRecords[] = {{1, 1001, false},
                           {2, 1003, false},
                           {3, 0, true},
                           {4, 0, false},
                           {kSaveAreaPackNumber, 0, false}};

void Buffers() {
  SaveItemAppendVariable(&SaveData.buffers[1], 1001, true, 0, 84);
  SaveItemAppendVariable(&SaveData.buffers[2], 1003, true, 0, 84);
  SaveItemAppendImage(&SaveData.buffers[3], SaveFuzzObject(), kSaveFuzzObjectPath, 84);
  SaveItemAppendGroup(&SaveData.buffers[4], 1, 1, 84);
}

// The valid file, made once by the engine's own writer.
VtBytes ValidFile() {
  ScriptFuzzInputBegin();
  SaveFuzzObjectMake();
  for (int i = 0; i < 6; ++i) VarSetNumber(1001, i, i * 7777777);
  VarSetString(1003, 1, "\x95\x5C table");
  // Two areas, each a file image of one record, then the pack of all areas.
  for (int k : {0, 7}) {
    SaveItemAppendVariable(&SaveData.buffers[1], 1001, true, 0, 84);
    SaveFileImageBuild(nullptr, 0, kSaveDataNumbers - 1, &SaveData.areas[k].bytes, 84, "(mem)");
    SaveBufferFree(-1);
  }
  SaveAreaPack();
  Buffers();
  std::vector<uint8_t> image;
  SaveFileImageBuild(nullptr, 0, kSaveDataNumbers, &image, 84, "x.sd");
  SaveDataReset();
  ScriptFuzzInputEnd();
  return VtBytes(image.begin(), image.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = ScriptFuzzEngineInit();
  static const VtBytes valid = ValidFile();
  static const std::string path = [] {
    char name[] = "/tmp/vantir-savefuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return std::string();
    close(fd);
    return std::string(name);
  }();
  if (!ready || path.empty()) return 0;
  const VtBytes bytes = VtFuzzFile(valid, data, size);
  static const bool begun = [] {
    ScriptFuzzInputBegin();
    std::atexit([] {
      ScriptFuzzInputEnd();
      unlink(path.c_str());
    });
    return true;
  }();
  (void)begun;
  const int fd = open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return 0;
  if (!bytes.empty() &&
      write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    return 0;
  }
  SaveFuzzInputReset();
  for (const Record& r : kRecords) {
    SaveLoadTarget t;
    if (!SaveFuzzTarget(&t, "x.sd", r.variable, 0, true, r.object)) continue;
    SaveRecordLoadFile(fd, bytes.size(), r.number, t);
  }
  // The save command's merge: records 2 and 9 buffered, the others kept from the file.
  SaveItemAppendVariable(&SaveData.buffers[2], 1003, true, 0, 84);
  SaveItemAppendVariable(&SaveData.buffers[9], 1001, true, 0, 84);
  std::vector<uint8_t> merged;
  SaveFileImageBuildFromFile(fd, bytes.size(), kSaveDataNumbers, &merged, 84, "x.sd");
  SaveBufferFree(-1);
  close(fd);
  // The areas the pack brought are dropped again, so every input starts from none.
  for (SaveAreaRecord& a : SaveData.areas) std::vector<uint8_t>().swap(a.bytes);
  return 0;
}
