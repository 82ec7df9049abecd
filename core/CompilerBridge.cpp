// The script compiler bridge (see CompilerBridge.h).
#include "core/CompilerBridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/CommandLine.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformSharedMemory.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"

// "VANTIRコンパイラとデータ通信が出来ませんでした。"
const char kCompilerLinkFailedText[] =
    "VANTIR\x83R\x83\x93\x83p\x83"
    "C\x83\x89\x82\xC6\x83"
    "f\x81[\x83^\x92\xCA\x90M\x82\xAA\x8Fo"
    "\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// "VANTIRコンパイラを起動できませんでした。"
const char kCompilerStartFailedText[] =
    "VANTIR\x83R\x83\x93\x83p\x83"
    "C\x83\x89\x82\xF0\x8B"
    "N\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82"
    "\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";

namespace {

// The engine's copy of the data block and the table's records, all pointing into it.
struct MemFileStore {
  uint8_t* block = nullptr;  // the files' data
  char* names = nullptr;     // every name, NUL-terminated
  MemFileRecord* records = nullptr;
  MemFileRecord** pointers = nullptr;
};
MemFileStore gStore;

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The mappings and the tool of one exchange; everything is closed (and the blocks removed) when
// it goes.
struct Exchange {
  PlatformSharedMemory* control = nullptr;
  PlatformSharedMemory* data = nullptr;
  PlatformProcess* tool = nullptr;
  bool toolEnded = false;
  uint32_t signalsAtStart = 0;

  ~Exchange() {
    if (tool && !toolEnded) {
      // A tool still running is told to end and given a moment; it is reaped once it has.
      PlatformProcessTerminate(tool);
      int32_t code = 0;
      PlatformProcessWait(tool, 1000, &code);
    }
    PlatformProcessClose(tool);
    PlatformSharedMemoryClose(data);
    PlatformSharedMemoryClose(control);
  }

  bool Interrupted() const {
    return EngineRun.QuitRequested.load() != 0 || PlatformQuitSignalCount() != signalsAtStart;
  }

  // Polls every 10 ms until `done` holds or the tool ends: 0 when done, 1 when the tool ended
  // first (or cannot be watched), 2 when a quit signal came.
  template <typename Done>
  int32_t Poll(Done done) {
    for (;;) {
      if (done()) return 0;
      int32_t code = 0;
      const int32_t r = PlatformProcessWait(tool, 0, &code);
      if (r != 1) {
        // Ended, or no longer ours to watch (never signalled afterwards: its id may be reused).
        toolEnded = true;
        // What the tool did just before it ended still counts.
        return done() ? 0 : 1;
      }
      if (Interrupted()) return 2;
      PlatformSleep(10);
    }
  }
};

void LinkFailed(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "vantir: script compiler: %s\n", why.c_str());
  PlatformMessageBox(nullptr, kCompilerLinkFailedText, "", MB_OK);
}

int32_t InterruptedEnd() {
  std::fprintf(stderr, "vantir: the script compiler was interrupted\n");
  EngineRun.StartupEndedOnPurpose = 1;
  return 1;
}

}  // namespace

void MemFileTableFree() {
  if (MemFileTable.records == gStore.pointers) MemFileTable = MemFileTableRecord{};
  std::free(gStore.block);
  std::free(gStore.names);
  std::free(gStore.records);
  std::free(gStore.pointers);
  gStore = MemFileStore{};
}

int32_t MemFileTableBuild(const uint8_t* block, uint64_t size, uint32_t count, std::string* why) {
  MemFileTableFree();
  auto fail = [&](const char* text, uint64_t index) {
    if (why) *why = std::string(text) + " (file " + std::to_string(index) + ")";
    MemFileTableFree();
    return -1;
  };
  if (count == 0) return 0;
  if (!block || size < 8 || count > size / 8)
    return fail("more files announced than the block holds", 0);
  // First pass: every record within the block, and the room the names take.
  uint64_t p = 0, nameBytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - p < 4) return fail("a name length beyond the block", i);
    const uint64_t nameLength = ReadU32(block + p);
    if (size - p - 4 < nameLength || size - p - 4 - nameLength < 4)
      return fail("a name beyond the block", i);
    const uint64_t dataLength = ReadU32(block + p + 4 + nameLength);
    if (size - p - 8 - nameLength < dataLength) return fail("file data beyond the block", i);
    nameBytes += nameLength + 1;
    p += 8 + nameLength + dataLength;
  }
  gStore.block = static_cast<uint8_t*>(std::malloc(size));
  gStore.names = static_cast<char*>(std::malloc(nameBytes));
  gStore.records = static_cast<MemFileRecord*>(std::calloc(count, sizeof(MemFileRecord)));
  gStore.pointers = static_cast<MemFileRecord**>(std::calloc(count, sizeof(MemFileRecord*)));
  if (!gStore.block || !gStore.names || !gStore.records || !gStore.pointers)
    return fail("not enough memory for the compiled data", 0);
  std::memcpy(gStore.block, block, size);
  // Second pass over the engine's own copy (the block the tool shares may still change).
  p = 0;
  char* name = gStore.names;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t nameLength = ReadU32(gStore.block + p);
    const uint8_t* nameStart = gStore.block + p + 4;
    if (size - p - 4 < nameLength || size - p - 4 - nameLength < 4)
      return fail("a name beyond the block", i);
    // The name ends at its first NUL, or after its L bytes when the tool counted none.
    const void* nul = std::memchr(nameStart, 0, nameLength);
    const size_t used = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - nameStart)
                            : static_cast<size_t>(nameLength);
    std::memcpy(name, nameStart, used);
    name[used] = '\0';
    const uint64_t dataLength = ReadU32(gStore.block + p + 4 + nameLength);
    if (size - p - 8 - nameLength < dataLength) return fail("file data beyond the block", i);
    gStore.records[i] =
        MemFileRecord{name, static_cast<uint32_t>(dataLength), gStore.block + p + 8 + nameLength};
    gStore.pointers[i] = &gStore.records[i];
    name += used + 1;
    p += 8 + nameLength + dataLength;
  }
  MemFileTable.count = static_cast<int32_t>(count);
  MemFileTable.records = gStore.pointers;
  return 0;
}

int32_t DataFolderIsGameFolder() {
  std::memcpy(EngineRun.DataFolder, EngineProcess.ExeFolder, sizeof EngineRun.DataFolder);
  return 0;
}

int32_t RunScriptCompiler(void (*whileCompiling)()) {
  // 1: the tool must be there and readable.
  std::string toolPath;
  const char* base = EngineProcess.ExeFolderReal.c_str();
  const int32_t fd = PlatformFileResolve(base, kCompilerToolName, &toolPath) == 0
                         ? PlatformFileOpenRead(toolPath.c_str())
                         : -1;
  if (fd < 0) {
    LicenseTitleSet();
    ReportError(kErrLibraryNotices, 1);
    return 1;
  }
  PlatformFileClose(fd);

  // 2-3: the control block, cleared, with the version and the game folder.
  Exchange x;
  x.signalsAtStart = PlatformQuitSignalCount();
  std::string why;
  x.control = PlatformSharedMemoryCreate(kCompilerControlName, kCompilerControlSize, &why);
  if (!x.control) {
    LinkFailed(why);
    return -1;
  }
  uint8_t* control = PlatformSharedMemoryData(x.control);
  WriteU32(control + kCompilerVersionOffset, kCompilerVersion);
  const size_t folderRoom = kCompilerControlSize - kCompilerFolderOffset;
  std::snprintf(reinterpret_cast<char*>(control + kCompilerFolderOffset), folderRoom, "%s",
                EngineProcess.ExeFolder);

  // 4: the tool, in the game folder.
  const char* argv[] = {toolPath.c_str(), kCompilerToolArgument, nullptr};
  if (PlatformProcessSpawn(argv, base[0] ? base : nullptr, &x.tool) != 0) {
    PlatformSharedMemoryClose(x.control);
    x.control = nullptr;
    PlatformMessageBox(nullptr, kCompilerStartFailedText, "", MB_OK);
    return 1;
  }

  // 5: the engine's own tables while the tool compiles.
  PlatformSleep(10);
  if (whileCompiling) whileCompiling();

  // 6: until the tool has its data ready; a tool that ends first has reported its own errors.
  // While the tool runs, the control block is read through its descriptor: a tool that shrinks
  // it is reported instead of faulting the engine's reads of the mapping.
  bool shrunk = false;
  uint32_t ready = 0;
  int32_t r = x.Poll([&] {
    shrunk = shrunk || !PlatformSharedWordLoad(x.control, kCompilerReadyOffset, &ready);
    return shrunk || ready == 1;
  });
  if (r == 2) return InterruptedEnd();
  if (r != 0 && !shrunk) return 1;

  // 7-8: the data block of the size the tool asks for, cleared; then the tool may fill it.
  uint32_t count = 0, asked = 0;
  if (shrunk || !PlatformSharedWordLoad(x.control, kCompilerCountOffset, &count) ||
      !PlatformSharedWordLoad(x.control, kCompilerSizeOffset, &asked)) {
    LinkFailed("the tool shrank the shared memory");
    return -1;
  }
  uint64_t size = asked;
  if (size == 0) size = 16;
  if (size > kCompilerDataLimit) {
    LinkFailed("the tool asks for a data block of " + std::to_string(size) + " bytes");
    return -1;
  }
  x.data = PlatformSharedMemoryCreate(kCompilerDataName, size, &why);
  if (!x.data) {
    LinkFailed(why);
    return -1;
  }
  if (!PlatformSharedWordStore(x.control, kCompilerDataMappedOffset, 1)) {
    LinkFailed("the tool shrank the shared memory");
    return -1;
  }

  // 9: until the tool has ended.
  r = x.Poll([] { return false; });
  if (r == 2) return InterruptedEnd();

  // 10: the files, from the engine's own copy of the block.
  if (!PlatformSharedMemoryIntact(x.data) || !PlatformSharedMemoryIntact(x.control)) {
    LinkFailed("the tool shrank the shared memory");
    return -1;
  }
  if (count > 0 && MemFileTableBuild(PlatformSharedMemoryData(x.data), size, count, &why) != 0) {
    LinkFailed("malformed compiled data: " + why);
    return -1;
  }

  // 11: the data folder and the tool's verdict.
  const uint8_t success = control[kCompilerSuccessOffset];
  const char* folder = reinterpret_cast<const char*>(control + kCompilerFolderOffset);
  const size_t folderLength = strnlen(folder, folderRoom);
  if (success != 1) {
    MemFileTableFree();
    return 1;
  }
  // 12: the data folder becomes the working folder. A folder text without its end, or too long
  // for the engine's paths, is not cut (a cut path names another folder).
  std::string folderReal;
  if (folderLength == folderRoom || folderLength >= sizeof EngineRun.DataFolder ||
      folderLength == 0) {
    MemFileTableFree();
    LinkFailed("the data folder the tool named is not a complete path");
    return -1;
  }
  char dataFolder[sizeof EngineRun.DataFolder] = {};
  std::memcpy(dataFolder, folder, folderLength);
  if (PlatformFileResolve(nullptr, dataFolder, &folderReal) != 0 ||
      PlatformSetCurrentFolder(folderReal.c_str()) != 0) {
    MemFileTableFree();
    LinkFailed(std::string("cannot enter the data folder ") + dataFolder);
    return -1;
  }
  std::memcpy(EngineRun.DataFolder, dataFolder, sizeof EngineRun.DataFolder);
  return 0;
}
