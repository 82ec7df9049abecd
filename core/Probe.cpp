// System probes and small routines: see Probe.h.
#include "core/Probe.h"

#include <atomic>

#include "platform/PlatformSystem.h"

namespace {

// Null means ProgramStart uses Launch. The hook is atomic, so a pointer stored on one thread is
// read whole on another.
std::atomic<ProgramStartFn> gStartHook{nullptr};

// Starts the program through the platform and lets it run on its own.
int Launch(const std::vector<std::string>& argv) {
  std::vector<const char*> args;
  for (const std::string& a : argv) args.push_back(a.c_str());
  // The platform gets a null-terminated array whose pointers borrow from argv's strings, which
  // stay alive for the whole call.
  args.push_back(nullptr);
  PlatformProcess* process = nullptr;
  if (PlatformProcessSpawn(args.data(), nullptr, &process) != 0) return -1;
  // The handle is released at once, so nothing here waits for the started program.
  PlatformProcessClose(process);
  return 0;
}

}  // namespace

uint8_t IsWindowsNt() { return 1; }

// Example: VersionPack64(1, 2, 3, 4) gives 0x0001000200030004.
uint64_t VersionPack64(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision) {
  return (uint64_t{major} << 48) | (uint64_t{minor} << 32) | (uint64_t{build} << 16) | revision;
}

int32_t Version64Compare(uint64_t a, uint64_t b) {
  uint32_t ah = static_cast<uint32_t>(a >> 32), bh = static_cast<uint32_t>(b >> 32);
  if (ah != bh) return ah < bh ? -1 : 1;
  uint32_t al = static_cast<uint32_t>(a), bl = static_cast<uint32_t>(b);
  if (al != bl) return al < bl ? -1 : 1;
  return 0;
}

int32_t FileVersionGet(const char* path, uint64_t* version) {
  if (!path || !version) return kResultInvalidArg;
  *version = 0;
  return kResultFail;
}

int32_t DxVersionProbe(uint32_t* major, uint32_t* minor, char* letter) {
  if (major) *major = 0;
  if (minor) *minor = 0;
  if (letter) *letter = 0;
  return -1;
}

bool ProgramFindOnPath(const char* name, std::string* path) {
  return PlatformFindOnPath(name, path);
}

int ProgramStart(const std::vector<std::string>& argv) {
  // An empty argv or an empty program name returns -1 before either the hook or Launch runs.
  if (argv.empty() || argv[0].empty()) return -1;
  ProgramStartFn fn = gStartHook.load();
  return (fn ? fn : Launch)(argv);
}

void ProgramStartSetHook(ProgramStartFn fn) { gStartHook.store(fn); }
