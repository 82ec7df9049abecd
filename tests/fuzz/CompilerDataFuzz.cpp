// What a script compiler tool hands over, and the data appended to an executable: any bytes as
// the data block (with a count taken from them), as the screen-saver picture, and as the file
// after the engine's built size; and as an executable whose size record is looked for.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/CompilerBridge.h"
#include "core/ExeData.h"
#include "core/FileSource.h"
#include "tools/lib/ExeImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t count = size >= 4 ? (data[0] | data[1] << 8) : 0;
  if (MemFileTableBuild(data, size, count) == 0) {
    for (int32_t i = 0; i < MemFileTable.count; ++i) {
      const MemFileRecord* r = MemFileTable.records[i];
      volatile uint8_t sink = r->size ? r->data[r->size - 1] : 0;
      sink = sink + static_cast<uint8_t>(r->name[0]);
      (void)sink;
    }
  }
  MemFileTableFree();

  ScreenSaverPicture picture;
  ScreenSaverBitmapDecode(data, size, &picture);

  // The same bytes after a 64-byte stand-in for the engine.
  static const std::string path = "/tmp/vantir-fuzz-exe-" + std::to_string(getpid());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    static const uint8_t engine[64] = {};
    std::fwrite(engine, 1, sizeof engine, f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (ExeAppendedDataCheckFile(path.c_str(), 64) == 1) ScreenSaverBitmapLoad(&picture);
    ExeAppendedReset();
    std::remove(path.c_str());
  }
  uint64_t offset = 0;
  std::string why;
  ExeSizeRecordFind(std::vector<uint8_t>(data, data + size), &offset, &why);
  return 0;
}
