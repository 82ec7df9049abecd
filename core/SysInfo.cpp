// Debug log and system report: see SysInfo.h.
#include "core/SysInfo.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/Cpu.h"
#include "core/EngineState.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

std::atomic<DebugLogSinkFn> gSink{nullptr};

// "ディスプレイモード取得完了"
const char kModesDone[] =
    "\x83"
    "f\x83"
    "B\x83X\x83v\x83\x8c\x83"
    "C\x83\x82\x81[\x83h\x8e\xe6\x93\xbe\x8a\xae\x97\xb9";

// The value of a "Key:   123 kB" line of /proc/meminfo, in MB.
uint32_t MeminfoMegabytes(const char* text, const char* key) {
  const char* p = std::strstr(text, key);
  if (!p) return 0;
  p += std::strlen(key);
  while (*p == ' ' || *p == '\t') ++p;
  uint64_t kb = 0;
  while (*p >= '0' && *p <= '9' && kb < (uint64_t{1} << 50)) kb = kb * 10 + static_cast<uint64_t>(*p++ - '0');
  uint64_t mb = kb / 1024;
  return mb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(mb);
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\n");
  size_t e = s.find_last_not_of(" \t\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

void DebugLogSetSink(DebugLogSinkFn fn) { gSink.store(fn); }

void DebugLogV(const char* fmt, const FormatArg* args, size_t n) {
  DebugLogSinkFn fn = gSink.load();
  if (!fn) return;
  char line[1024];
  FormatTextV(line, sizeof line, fmt, args, n);
  fn(line);
}

std::string CpuNameGet() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
      unsigned regs[4] = {a, b, c, d};
      std::memcpy(brand + leaf * 16, regs, 16);
    }
    std::string name = Trimmed(brand);
    if (!name.empty()) return name;
  }
#endif
  std::FILE* f = std::fopen("/proc/cpuinfo", "rb");
  if (!f) return "";
  std::string name;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (colon) name = Trimmed(colon + 1);
    break;
  }
  std::fclose(f);
  return name;
}

void MemoryMegabytes(uint32_t* total, uint32_t* available) {
  if (total) *total = 0;
  if (available) *available = 0;
  std::FILE* f = std::fopen("/proc/meminfo", "rb");
  if (!f) return;
  char text[4096];
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  if (total) *total = MeminfoMegabytes(text, "MemTotal:");
  if (available) *available = MeminfoMegabytes(text, "MemAvailable:");
}

const char* SoundFormatName(uint32_t mask) {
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
  DebugLog("SCREEN = %d x %d x %d bit (%dHz)", EngineProcess.DesktopWidth, EngineProcess.DesktopHeight, EngineProcess.DesktopBits,
           EngineProcess.DesktopRefresh);
  DebugLog("ADMIN = %d", IsUserAdmin());
  DebugLog("VIDEO");
  DebugLog("EnumDisplayDevicesA Not Found.");
  DebugLog("SOUND[OUTPUT]");
  DebugLog("SOUND[INPUT]");
  DebugLog("DISPLAYMODE");
  ListDisplayModes();
}

void DebugLogNotBuilt(std::atomic<uint8_t>* once, const char* what) {
  if (once->exchange(1) == 0) DebugLog("not built yet: %s", what);
}

uint8_t IsUserAdmin() {
  if (EngineProcess.OsCode >= 20 && EngineProcess.OsCode <= 39) return 1;
  return PlatformUserIsAdmin() ? 1 : 0;
}
