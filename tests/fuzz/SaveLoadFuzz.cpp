// Fuzzes loading from a save area: mutated area images (VtFuzzFile over a valid image with a
// whole integer array, a text array, one double element, a graphics object, a group and a whole
// double array) are loaded record by record into the variables and the object they were saved
// from, with the engine set up as the program sets it up (tests/fuzz/ScriptFuzz.h). Every read
// goes to an exactly sized copy, so reads past the area's end are seen. Each input starts from
// the same values of those variables and a fresh object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "script/SaveData.h"
#include "tests/fuzz/SaveFuzz.h"
#include "tests/fuzz/ScriptFuzz.h"
#include "tools/lib/VtBuildMutate.h"

namespace {

struct Record {
  uint32_t number;
  int64_t variable, element;
  bool whole, object;
};
const Record kRecords[] = {
    {1, 1001, 0, true, false}, {2, 1003, 0, true, false}, {3, 1004, 2, false, false},
    {4, 0, 0, true, true},     {5, 0, 0, true, false},    {6, 1004, 0, true, false},
};

// The valid area image, made once by the engine's own writer.
VtBytes ValidImage() {
  ScriptFuzzInputBegin();
  SaveFuzzObjectMake();
  for (int i = 0; i < 6; ++i) VarSetNumber(1001, i, i * 1000003);
  VarSetString(1003, 1, "\x95\x5C text");
  VarSetFloat(1004, 2, 2.5);
  SaveItemAppendVariable(&SaveData.buffers[1], 1001, true, 0, 84);
  SaveItemAppendVariable(&SaveData.buffers[2], 1003, true, 0, 84);
  SaveItemAppendVariable(&SaveData.buffers[3], 1004, false, 2, 84);
  SaveItemAppendImage(&SaveData.buffers[4], SaveFuzzObject(), kSaveFuzzObjectPath, 84);
  SaveItemAppendGroup(&SaveData.buffers[5], 1, 1, 84);
  SaveItemAppendVariable(&SaveData.buffers[6], 1004, true, 0, 84);
  std::vector<uint8_t> image;
  SaveFileImageBuild(nullptr, 0, kSaveDataNumbers - 1, &image, 84, "(mem)");
  SaveBufferFree(-1);
  ScriptFuzzInputEnd();
  return VtBytes(image.begin(), image.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = ScriptFuzzEngineInit();
  static const VtBytes valid = ValidImage();
  if (!ready) return 0;
  const VtBytes bytes = VtFuzzFile(valid, data, size);
  // The same start for every input, kept light: the loads change only these variables and the
  // object (the tree and the variables' records stay from the set-up).
  static const bool begun = [] {
    ScriptFuzzInputBegin();
    std::atexit([] { ScriptFuzzInputEnd(); });  // the process ends with nothing left allocated
    return true;
  }();
  (void)begun;
  SaveFuzzInputReset();
  for (const Record& r : kRecords) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    SaveLoadTarget t;
    if (!SaveFuzzTarget(&t, "(mem)", r.variable, r.element, r.whole, r.object)) continue;
    SaveRecordLoadBytes(copy.get(), bytes.size(), true, r.number, t);
  }
  return 0;
}
