// Debug log and system report: see SysInfo.h.
#include "core/SysInfo.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/Cpu.h"
#include "core/EngineState.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformText.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Read by DebugLogV on any thread and replaced by DebugLogSetSink; while it is null, every line is
// dropped before it is formatted.
std::atomic<DebugLogSinkFn> gSink{nullptr};

// "ディスプレイモード取得完了"
const char kModesDone[] =
    "\x83"
    "f\x83"
    "B\x83X\x83v\x83\x8c\x83"
    "C\x83\x82\x81[\x83h\x8e\xe6\x93\xbe\x8a\xae\x97\xb9";

// Strips spaces, tabs and newlines at both ends, e.g. "  Example CPU  " gives "Example CPU"; an
// empty or all-blank string gives "".
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\n");
  size_t e = s.find_last_not_of(" \t\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

void DebugLogSetSink(DebugLogSinkFn fn) { gSink.store(fn); }

namespace {

std::mutex gFileMutex;
std::FILE* gFile = nullptr;

// The line is converted to UTF-8 before the lock is taken, so only the write holds the mutex; the
// flush after each line makes every line reach the file as soon as it is logged.
void FileSink(const char* line) {
  const std::string text = PlatformCp932ToUtf8(line) + "\n";
  std::lock_guard<std::mutex> lock(gFileMutex);
  if (!gFile) return;
  std::fwrite(text.data(), 1, text.size(), gFile);
  std::fflush(gFile);
}

}  // namespace

// The file is opened once: a later call keeps the first target and only sets the sink again.
void DebugLogSinkFromEnvironment() {
  const char* target = std::getenv("VANTIR_DEBUG_LOG");
  if (!target || !*target) return;
  {
    std::lock_guard<std::mutex> lock(gFileMutex);
    if (!gFile) {
      // "-" picks standard error; any other value is opened with "w", which empties an existing
      // file.
      gFile = std::strcmp(target, "-") == 0 ? stderr : std::fopen(target, "w");
      if (!gFile) {
        std::fprintf(stderr, "vantir: cannot write the debug log %s: %s\n", target,
                     std::strerror(errno));
        return;
      }
    }
  }
  DebugLogSetSink(FileSink);
}

void DebugLogV(const char* fmt, const FormatArg* args, size_t n) {
  DebugLogSinkFn fn = gSink.load();
  // Without a sink, nothing is formatted, so a log that is off costs one atomic load per call.
  if (!fn) return;
  char line[1024];
  FormatTextV(line, sizeof line, fmt, args, n);
  fn(line);
}

std::string CpuNameGet() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 0x80000000 reports the highest extended leaf; the brand string needs 0x80000002 to
  // 0x80000004, which give 16 bytes each in EAX, EBX, ECX, EDX order: 48 bytes, with the 49th left
  // zero as the terminator.
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
      unsigned regs[4] = {a, b, c, d};
      std::memcpy(brand + leaf * 16, regs, 16);
    }
    // The brand string can be padded with spaces; an empty result falls back to the platform's
    // model name.
    std::string name = Trimmed(brand);
    if (!name.empty()) return name;
  }
#endif
  return PlatformCpuModelName();
}

void MemoryMegabytes(uint32_t* total, uint32_t* available) {
  PlatformMemoryMegabytes(total, available);
}

const char* SoundFormatName(uint32_t mask) {
  // Rates are tested from highest to lowest, two bits each, so the highest set bit wins: mask 0xC1
  // matches 0xC0 first and gives "22.05kHz(16-bit)".
  if (mask & 0xC00u) return "44.1kHz(16-bit)";
  if (mask & 0x300u) return "44.1kHz(8-bit)";
  if (mask & 0xC0u) return "22.05kHz(16-bit)";
  if (mask & 0x30u) return "22.05kHz,(8-bit)";
  if (mask & 0xCu) return "11.025kHz(16-bit)";
  if (mask & 0x3u) return "11.025kHz(8-bit)";
  return "Disable";
}

void ListDisplayModes() { DebugLog(kModesDone); }

void WriteSystemReport() {
  std::string cpu = CpuNameGet();
  uint32_t total = 0, available = 0;
  MemoryMegabytes(&total, &available);
  DebugLog("OS_VER = %d", EngineProcess.OsCode);
  DebugLog("CPU_NAME = %s", cpu);
  DebugLog("CPU_MMX = %d", CpuFeatures.mmx);
  DebugLog("CPU_SSE = %d", CpuFeatures.sse);
  DebugLog("CPU_SSE2 = %d", CpuFeatures.sse2);
  DebugLog("CPU_CORENUM = %d", EngineProcess.CpuCount);
  DebugLog("CPU_COREUSE = %d", EngineRun.WorkerCount);
  DebugLog("DirectX_VER = %d", EngineProcess.DxVersion);
  DebugLog("MEM_TOTAL = %u MB", total);
  DebugLog("MEM_AVAIL = %u MB", available);
  DebugLog("SCREEN = %d x %d x %d bit (%dHz)", EngineProcess.DesktopWidth,
           EngineProcess.DesktopHeight, EngineProcess.DesktopBits, EngineProcess.DesktopRefresh);
  DebugLog("ADMIN = %d", IsUserAdmin());
  // These headings are written with no entries under them.
  DebugLog("VIDEO");
  DebugLog("EnumDisplayDevicesA Not Found.");
  DebugLog("SOUND[OUTPUT]");
  DebugLog("SOUND[INPUT]");
  DebugLog("DISPLAYMODE");
  ListDisplayModes();
}

void DebugLogNotBuilt(std::atomic<uint8_t>* once, const char* what) {
  // exchange returns the old value, so only the first caller to change it from 0 logs, even when
  // several threads race.
  if (once->exchange(1) == 0) DebugLog("not built yet: %s", what);
}

uint8_t IsUserAdmin() {
  // An OsCode from 20 to 39 counts as administrator without asking the platform.
  if (EngineProcess.OsCode >= 20 && EngineProcess.OsCode <= 39) return 1;
  return PlatformUserIsAdmin() ? 1 : 0;
}
