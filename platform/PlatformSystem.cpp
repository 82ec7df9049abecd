// Wrappers of the system service, lock-file naming, quit signals and the working folder.
#include "platform/PlatformSystem.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"
#include "platform/PlatformLocal.h"

struct PlatformMutex {
  void* handle;
};

struct PlatformProcess {
  int64_t pid;
};

namespace {

// Services are started on first use when the program did not call PlatformInit (tools and tests
// of other modules): the backend then comes from VANTIR_PLATFORM, else "sdl".
PlatformSystemDevice* System() {
  PlatformSystemDevice* d = PlatformSystemCurrent();
  if (!d && PlatformInit(nullptr) == 0) d = PlatformSystemCurrent();
  return d;
}

void (*gOnQuitSignal)();

void QuitSignalHandler(int) {
  if (gOnQuitSignal) gOnQuitSignal();
}

}  // namespace

uint32_t PlatformTimeGetTime() {
  PlatformSystemDevice* d = System();
  return d ? d->TimeGetTime(d) : 0;
}

void PlatformSleep(uint32_t milliseconds) {
  PlatformSystemDevice* d = System();
  if (d) d->Sleep(d, milliseconds);
}

int32_t PlatformMutexCreate(const char* name, PlatformMutex** out) {
  if (out) *out = nullptr;
  PlatformSystemDevice* d = System();
  if (!d || !name || !out) return PLATFORM_MUTEX_FAILED;
  void* handle = nullptr;
  int32_t r = d->MutexCreate(d, name, &handle);
  if (r != PLATFORM_MUTEX_CREATED) return r == PLATFORM_MUTEX_EXISTS ? r : PLATFORM_MUTEX_FAILED;
  *out = new PlatformMutex{handle};
  return PLATFORM_MUTEX_CREATED;
}

void PlatformMutexRelease(PlatformMutex* mutex) {
  if (!mutex) return;
  PlatformSystemDevice* d = PlatformSystemCurrent();
  if (d) d->MutexRelease(d, mutex->handle);
  delete mutex;
}

std::string PlatformRuntimePath(const char* name, const char* suffix) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = (dir && *dir == '/') ? dir : "/tmp";
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string escaped;
  for (const char* p = name ? name : ""; *p; ++p) {
    if (*p == '%')
      escaped += "%25";
    else if (*p == '/')
      escaped += "%2F";
    else
      escaped += *p;
  }
  // A socket path holds at most 107 bytes; keep every name short enough for one, with a hash of
  // the whole name so that two long names sharing a beginning stay apart.
  const size_t room = 100 > folder.size() + 1 + 24 ? 100 - folder.size() - 1 - 24 : 8;
  if (escaped.size() > room) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits
    for (unsigned char c : escaped) h = (h ^ c) * 1099511628211ull;
    char tail[20];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
    escaped = escaped.substr(escaped.size() - room) + tail;
  }
  return folder + "/" + escaped + (suffix ? suffix : "");
}

int32_t PlatformProcessSpawn(const char* const* argv, const char* workDir, PlatformProcess** out) {
  if (out) *out = nullptr;
  PlatformSystemDevice* d = System();
  if (!d || !argv || !argv[0] || !out) return -1;
  int64_t pid = 0;
  if (d->ProcessSpawn(d, argv, workDir, &pid) != 0) return -1;
  *out = new PlatformProcess{pid};
  return 0;
}

int32_t PlatformProcessWait(PlatformProcess* process, uint32_t timeoutMs, int32_t* exitCode) {
  PlatformSystemDevice* d = PlatformSystemCurrent();
  if (!d || !process) return -1;
  int32_t code = 0;
  int32_t r = d->ProcessWait(d, process->pid, timeoutMs, &code);
  if (r == 0 && exitCode) *exitCode = code;
  return r;
}

void PlatformProcessClose(PlatformProcess* process) {
  if (!process) return;
  PlatformSystemDevice* d = PlatformSystemCurrent();
  if (d) d->ProcessForget(d, process->pid);
  delete process;
}

int32_t PlatformProcessExec(const char* const* argv) {
  PlatformSystemDevice* d = System();
  if (!d || !argv || !argv[0]) return -1;
  return d->ProcessExec(d, argv);
}

void PlatformQuitSignalsInstall(void (*onSignal)()) {
  gOnQuitSignal = onSignal;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = QuitSignalHandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool PlatformUserIsAdmin() { return geteuid() == 0; }

std::string PlatformCurrentFolder() {
  char* p = getcwd(nullptr, 0);
  if (!p) return std::string();
  std::string s(p);
  std::free(p);
  return s;
}

int32_t PlatformFolderListable(const char* path) {
  DIR* d = path ? opendir(path) : nullptr;
  if (!d) return path ? errno : EINVAL;
  closedir(d);
  return 0;
}

int32_t PlatformSetCurrentFolder(const char* path) {
  return (path && chdir(path) == 0) ? 0 : -1;
}
