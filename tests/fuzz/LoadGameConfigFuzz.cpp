// Fuzzes the game-configuration loader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/GameConfig.h"
#include "tools/lib/VtBuildMutate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const VtBytes valid = VtGameConfigBytes(VtGameConfig{});
  VtBytes copy = VtFuzzFile(valid, data, size);  // exact size, so overreads are seen
  LoadGameConfigBytes(copy.data(), copy.size());
  return 0;
}
