// The tests' script compiler: started by the engine as system/VTCom/VTCom vt, it does what the
// environment variable FAKE_COMPILER_MODE says:
//   files         FAKE_COMPILER_FILES files (default 3): "vtbin\file<i>.vbn" of i + 1 bytes of
//                 value i, the last one named "vtbin\テスト.vbn"; success 1
//   zero          no files, size 0; success 1
//   fail          two files; success byte 0
//   exit          ends (status 3) without handing anything over
//   badlength     two files; the second one's data length runs past the block
//   badcount      one file, but three announced
//   longname      one file whose name length runs past the block
//   noterm        two files whose names are counted without a NUL; success 1
//   noterm-folder one file; the folder text fills its area without an end
//   folder        one file; the data folder is FAKE_COMPILER_FOLDER (the engine's form)
//   huge          asks for a data block of 4 GiB - 1
//   shrink        hands over one file after shrinking the data block to nothing
//   shrink-control shrinks the control block to nothing, then never signals
//   hang          never signals (sleeps until it is ended)
//   hang-after    signals, fills the block, then never ends
// FAKE_COMPILER_LOG names a file where it writes the version and folder the engine gave it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/CompilerBridge.h"
#include "platform/PlatformSharedMemory.h"
#include "tools/lib/CompilerTool.h"
#include "tools/lib/WriterBytes.h"

namespace {

std::vector<CompilerToolFile> Files(int n) {
  std::vector<CompilerToolFile> files;
  for (int i = 0; i < n; ++i) {
    CompilerToolFile f;
    f.name = i + 1 == n && n > 1 ? std::string(
                                       "vtbin\\\x83"
                                       "e\x83X\x83g.vbn")
                                 : "vtbin\\file" + std::to_string(i) + ".vbn";
    f.data.assign(static_cast<size_t>(i) + 1, static_cast<uint8_t>(i));
    files.push_back(f);
  }
  return files;
}

[[noreturn]] void SleepForever() {
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "vt") != 0) return 2;
  const char* modeText = std::getenv("FAKE_COMPILER_MODE");
  const std::string mode = modeText ? modeText : "files";
  CompilerToolSession s;
  std::string why;
  if (!CompilerToolOpen(&s, &why)) {
    std::fprintf(stderr, "fake compiler: %s\n", why.c_str());
    return 1;
  }
  uint8_t* control = CompilerToolControl(&s);
  std::string folder = CompilerToolFolder(&s);
  if (const char* log = std::getenv("FAKE_COMPILER_LOG")) {
    std::ofstream f(log);
    const uint32_t version = uint32_t{control[128]} | uint32_t{control[129]} << 8 |
                             uint32_t{control[130]} << 16 | uint32_t{control[131]} << 24;
    f << version << "\n" << folder << "\n";
  }
  if (mode == "exit") return 3;
  if (mode == "hang") SleepForever();
  if (mode == "shrink-control") {
    // Through a descriptor of its own, under the engine's mapping.
    const std::string path = "/dev/shm" + PlatformSharedMemoryName(kCompilerControlName);
    if (truncate(path.c_str(), 0) != 0) std::perror("truncate");
    SleepForever();
  }

  std::vector<CompilerToolFile> files;
  if (mode == "files") {
    const char* n = std::getenv("FAKE_COMPILER_FILES");
    files = Files(n ? std::atoi(n) : 3);
  } else if (mode != "zero" && mode != "huge") {
    files = Files(mode == "fail" || mode == "badlength" || mode == "noterm" ? 2 : 1);
  }
  std::vector<uint8_t> block = CompilerDataBlock(files);
  uint32_t count = static_cast<uint32_t>(files.size());
  if (mode == "badlength") {
    // The last record's data length: one byte more than the block holds.
    const size_t at = block.size() - files.back().data.size() - 4;
    WriterPutU32(&block, at, static_cast<uint32_t>(files.back().data.size() + 1));
  } else if (mode == "badcount") {
    count = 3;
  } else if (mode == "longname") {
    WriterPutU32(&block, 0, 0x7FFFFFF0u);
  } else if (mode == "noterm") {
    block.clear();
    for (const CompilerToolFile& f : files) {
      WriterAppendU32(&block, static_cast<uint32_t>(f.name.size()));
      WriterAppend(&block, reinterpret_cast<const uint8_t*>(f.name.data()), f.name.size());
      WriterAppendU32(&block, static_cast<uint32_t>(f.data.size()));
      WriterAppend(&block, f.data.data(), f.data.size());
    }
  }
  const uint32_t size = mode == "huge" ? 0xFFFFFFFFu : static_cast<uint32_t>(block.size());
  CompilerToolAnnounce(&s, count, size);
  if (!CompilerToolWaitData(&s, 30000, &why)) {
    std::fprintf(stderr, "fake compiler: %s\n", why.c_str());
    return 1;
  }
  if (CompilerToolDataSize(&s) >= block.size() && !block.empty())
    std::memcpy(CompilerToolData(&s), block.data(), block.size());
  if (mode == "shrink") {
    PlatformSharedMemory* data = PlatformSharedMemoryOpen(kCompilerDataName);
    const std::string name = PlatformSharedMemoryName(kCompilerDataName);
    // Shrinks the object under the engine's mapping (through a descriptor of its own).
    if (data) {
      std::string path = "/dev/shm" + name;
      if (truncate(path.c_str(), 0) != 0) std::perror("truncate");
      PlatformSharedMemoryClose(data);
    }
  }
  if (mode == "noterm-folder") folder.assign(kCompilerControlSize - kCompilerFolderOffset, 'a');
  if (mode == "folder")
    folder = std::getenv("FAKE_COMPILER_FOLDER") ? std::getenv("FAKE_COMPILER_FOLDER") : "";
  CompilerToolFinish(&s, mode == "fail" ? 0 : 1, folder);
  if (mode == "hang-after") SleepForever();
  return 0;
}
