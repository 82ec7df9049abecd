// The tool's side of the script compiler exchange (see CompilerTool.h).
#include "tools/lib/CompilerTool.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/CompilerBridge.h"
#include "platform/PlatformSharedMemory.h"
#include "tools/lib/WriterBytes.h"

// Closes the data block, then the control block; data is still null unless CompilerToolWaitData
// opened it.
CompilerToolSession::~CompilerToolSession() {
  PlatformSharedMemoryClose(data);
  PlatformSharedMemoryClose(control);
}

// For a file named "vtbin\a" (7 bytes) with 3 data bytes this appends the u32 8, the 8 name bytes
// with the NUL, the u32 3 and the 3 bytes: 18 bytes in all. An empty list gives an empty block.
std::vector<uint8_t> CompilerDataBlock(const std::vector<CompilerToolFile>& files) {
  std::vector<uint8_t> out;
  for (const CompilerToolFile& f : files) {
    WriterAppendU32(&out, static_cast<uint32_t>(f.name.size() + 1));
    WriterAppend(&out, reinterpret_cast<const uint8_t*>(f.name.c_str()), f.name.size() + 1);
    WriterAppendU32(&out, static_cast<uint32_t>(f.data.size()));
    WriterAppend(&out, f.data.data(), f.data.size());
  }
  return out;
}

bool CompilerToolOpen(CompilerToolSession* s, std::string* why) {
  s->control = PlatformSharedMemoryOpen(kCompilerControlName, why);
  // A control block shorter than kCompilerControlSize is refused, so the later reads and writes at
  // fixed offsets stay inside it.
  if (s->control && PlatformSharedMemorySize(s->control) < kCompilerControlSize) {
    if (why) *why = "the control block is too small";
    PlatformSharedMemoryClose(s->control);
    s->control = nullptr;
  }
  return s->control != nullptr;
}

uint8_t* CompilerToolControl(CompilerToolSession* s) {
  return PlatformSharedMemoryData(s->control);
}

std::string CompilerToolFolder(CompilerToolSession* s) {
  const char* p = reinterpret_cast<const char*>(CompilerToolControl(s) + kCompilerFolderOffset);
  // The length is bounded by the room left after the folder offset, so a text with no NUL stops at
  // the end of the block.
  return std::string(p, strnlen(p, kCompilerControlSize - kCompilerFolderOffset));
}

void CompilerToolAnnounce(CompilerToolSession* s, uint32_t count, uint32_t size) {
  uint8_t* c = CompilerToolControl(s);
  for (int i = 0; i < 4; ++i) {
    // Count and size are written little-endian, one byte at a time.
    c[kCompilerCountOffset + i] = static_cast<uint8_t>(count >> (8 * i));
    c[kCompilerSizeOffset + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  // The ready flag is stored with release after the two numbers, so a reader that loads the flag
  // with acquire also sees both numbers; storing the flag first would let it read stale values.
  PlatformSharedStoreRelease(c + kCompilerReadyOffset, 1);
}

bool CompilerToolWaitData(CompilerToolSession* s, uint32_t timeoutMs, std::string* why) {
  const pid_t parent = getppid();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (PlatformSharedLoadAcquire(CompilerToolControl(s) + kCompilerDataMappedOffset) != 1) {
    // The tool is started by the engine, so a changed parent process means the engine has exited
    // and nothing will ever set the flag.
    if (getppid() != parent || std::chrono::steady_clock::now() > end) {
      if (why) *why = "the engine did not make the data block";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s->data = PlatformSharedMemoryOpen(kCompilerDataName, why);
  return s->data != nullptr;
}

uint8_t* CompilerToolData(CompilerToolSession* s) { return PlatformSharedMemoryData(s->data); }
uint64_t CompilerToolDataSize(CompilerToolSession* s) { return PlatformSharedMemorySize(s->data); }

void CompilerToolFinish(CompilerToolSession* s, uint8_t success, const std::string& folder) {
  uint8_t* c = CompilerToolControl(s);
  c[kCompilerSuccessOffset] = success;
  const size_t room = kCompilerControlSize - kCompilerFolderOffset;
  const size_t n = folder.size() < room ? folder.size() : room;
  std::memcpy(c + kCompilerFolderOffset, folder.data(), n);
  // The NUL is written only when the text is shorter than the room; a text that fills the room is
  // left without one.
  if (n < room) c[kCompilerFolderOffset + n] = 0;
}
