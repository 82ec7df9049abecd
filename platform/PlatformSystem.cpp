// Wrappers of the system service, lock-file naming, quit signals and the working folder; the
// calendar clock, program search, shared libraries and machine facts, which need no backend.
#include "platform/PlatformSystem.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Platform.h"
#include "platform/PlatformLocal.h"

// Handles wrap what the backend returned: the mutex handle and the process id.
struct PlatformMutex {
  void* handle;
};

struct PlatformProcess {
  int64_t pid;
};

// Wraps the dlopen handle that PlatformLibraryClose passes to dlclose.
struct PlatformLibrary {
  void* handle;
};

namespace {

// Services are started on first use when the program did not call PlatformInit (tools and tests
// of other modules): the backend then comes from VANTIR_PLATFORM, else "sdl".
PlatformSystemDevice* System() {
  PlatformSystemDevice* d = PlatformSystemCurrent();
  // If the start fails, d stays null and each wrapper falls back: 0, -1 or nothing. Release, wait,
  // terminate and close use PlatformSystemCurrent instead and never start services.
  if (!d && PlatformInit(nullptr) == 0) d = PlatformSystemCurrent();
  return d;
}

void (*gOnQuitSignal)();
// Counts SIGINT and SIGTERM since start. The second counter keeps the count at the latest install,
// so PlatformQuitSignalArrived ignores earlier signals.
std::atomic<uint32_t> gQuitSignals{0};
std::atomic<uint32_t> gQuitSignalsAtInstall{0};

// Runs in signal context, so the callback given to PlatformQuitSignalsInstall must be
// async-signal-safe.
void QuitSignalHandler(int) {
  gQuitSignals.fetch_add(1, std::memory_order_relaxed);
  if (gOnQuitSignal) gOnQuitSignal();
}

// Directories, which also carry an execute bit, are excluded by S_ISREG.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Trims spaces, tabs and line ends from both sides.
std::string Trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  size_t e = s.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// The value of a "Key:   123 kB" line of /proc/meminfo, in MB (0 when the key is missing).
uint32_t MeminfoMegabytes(const char* text, const char* key) {
  // strstr takes the key's first occurrence anywhere. Digits stop accumulating at 2^50, so kb * 10
  // cannot overflow. Example: "MemTotal:  16384000 kB" gives 16384000 / 1024 = 16000.
  const char* p = std::strstr(text, key);
  if (!p) return 0;
  p += std::strlen(key);
  while (*p == ' ' || *p == '\t') ++p;
  uint64_t kb = 0;
  while (*p >= '0' && *p <= '9' && kb < (uint64_t{1} << 50))
    kb = kb * 10 + static_cast<uint64_t>(*p++ - '0');
  uint64_t mb = kb / 1024;
  return mb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(mb);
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

void PlatformIdleWait(uint32_t milliseconds) {
  PlatformSystemDevice* d = System();
  if (d) d->IdleWait(d, milliseconds);
}

namespace {

// The idle waits' wake-up: a count of wakes; each thread remembers the count it saw last.
struct IdleWakeState {
  std::mutex mutex;
  std::condition_variable wake;
  uint64_t wakes = 0;
};
IdleWakeState& IdleWakes() {
  static IdleWakeState* s = new IdleWakeState;  // never destroyed: threads may wait at exit
  return *s;
}

}  // namespace

void PlatformIdleWaitWakeable(uint32_t milliseconds) {
  // Each thread's count starts at 0, so a thread's first wait after any wake returns at once.
  // Wakes that come between two calls are not lost: for example, with wakes 3 and seen 2, the call
  // does not wait and sets seen to 3.
  thread_local uint64_t seen = 0;
  IdleWakeState& s = IdleWakes();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.wakes == seen)
    s.wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return s.wakes != seen; });
  seen = s.wakes;
}

// The count is raised under the mutex, so a waiter between its check and its wait cannot miss it.
// The notification follows the unlock.
void PlatformIdleWake() {
  IdleWakeState& s = IdleWakes();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.wakes;
  }
  s.wake.notify_all();
}

void PlatformLocalTimeNow(PlatformLocalTime* out) {
  if (!out) return;
  *out = PlatformLocalTime{};
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return;
  std::tm parts{};
  time_t seconds = now.tv_sec;
  if (!localtime_r(&seconds, &parts)) return;
  out->year = parts.tm_year + 1900;
  out->month = parts.tm_mon + 1;
  out->dayOfWeek = parts.tm_wday;
  out->day = parts.tm_mday;
  out->hour = parts.tm_hour;
  out->minute = parts.tm_min;
  out->second = parts.tm_sec;
  out->milliseconds = static_cast<int32_t>(now.tv_nsec / 1000000);
}

int64_t PlatformEpochSeconds() {
  timespec now{};
  return clock_gettime(CLOCK_REALTIME, &now) == 0 ? static_cast<int64_t>(now.tv_sec) : 0;
}

namespace {
// This thread's reason for the last failed create. PlatformMutexCreate presets a generic text, and
// PlatformMutexFailureSet can replace it.
thread_local std::string gMutexFailure;
}  // namespace

void PlatformMutexFailureSet(const std::string& why) { gMutexFailure = why; }

std::string PlatformMutexFailureText() { return gMutexFailure; }

int32_t PlatformMutexCreate(const char* name, PlatformMutex** out) {
  if (out) *out = nullptr;
  gMutexFailure = "the lock service is not available";
  PlatformSystemDevice* d = System();
  if (!d || !name || !out) return PLATFORM_MUTEX_FAILED;
  void* handle = nullptr;
  int32_t r = d->MutexCreate(d, name, &handle);
  // Backend results other than created and exists become PLATFORM_MUTEX_FAILED. Only a created
  // mutex gets a handle.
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

// Examples: XDG_RUNTIME_DIR "/run/user/1000/" gives "/run/user/1000". Without it, and with TMPDIR
// unset and effective user 1000, the result is "/tmp/vantir-1000". TMPDIR "/" trims to "/", is
// cleared, and gives "/vantir-1000". Nothing is created here.
std::string PlatformRuntimeFolder() {
  auto trimmed = [](std::string f) {
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
  };
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir && *dir == '/') return trimmed(dir);
  // Without a session folder: a folder of this user's own below the shared temporary folder, so
  // that users never meet each other's lock files.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = trimmed(tmp && *tmp == '/' ? tmp : "/tmp");
  if (base == "/") base.clear();
  return base + "/vantir-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

std::string PlatformRuntimePath(const char* name, const char* suffix) {
  std::string folder = PlatformRuntimeFolder();
  std::string escaped;
  for (const char* p = name ? name : ""; *p; ++p) {
    // Escaping '%' as well keeps names apart: "a/b" becomes "a%2Fb", while a literal "a%2Fb"
    // becomes "a%252Fb".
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
  // Example: folder "/run/user/1000" (14 bytes) leaves room 100 - 14 - 1 - 24 = 61. A 70-byte name
  // then keeps its last 61 bytes plus "~" and 16 hex digits. A folder of 75 bytes or more leaves
  // room 8.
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
  // The exit code is written only when the backend reports 0. Other results pass through
  // unchanged.
  int32_t r = d->ProcessWait(d, process->pid, timeoutMs, &code);
  if (r == 0 && exitCode) *exitCode = code;
  return r;
}

void PlatformProcessTerminate(PlatformProcess* process) {
  if (!process) return;
  PlatformSystemDevice* d = PlatformSystemCurrent();
  if (d) d->ProcessTerminate(d, process->pid);
}

void PlatformProcessClose(PlatformProcess* process) {
  if (!process) return;
  PlatformSystemDevice* d = PlatformSystemCurrent();
  // Only forgets the process in the backend; it does not terminate it.
  if (d) d->ProcessForget(d, process->pid);
  delete process;
}

uint32_t PlatformOsBuildNumber() {
  PlatformSystemDevice* d = System();
  // OsBuild is optional in the backend table; a null entry gives 0.
  return d && d->OsBuild ? d->OsBuild(d) : 0;
}

int32_t PlatformProcessExec(const char* const* argv) {
  PlatformSystemDevice* d = System();
  if (!d || !argv || !argv[0]) return -1;
  return d->ProcessExec(d, argv);
}

bool PlatformFindOnPath(const char* name, std::string* path) {
  if (!name || !*name) return false;
  // A name containing '/' is checked as given, without searching PATH.
  if (std::strchr(name, '/')) {
    if (!IsExecutableFile(name)) return false;
    if (path) *path = name;
    return true;
  }
  const char* env = std::getenv("PATH");
  std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    size_t end = dirs.find(':');
    // An empty entry names the working folder.
    std::string candidate = end == 0 ? std::string(".") : std::string(dirs.substr(0, end));
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) {
      if (path) *path = candidate;
      return true;
    }
    if (end == std::string_view::npos) return false;
    dirs.remove_prefix(end + 1);
  }
}

PlatformLibrary* PlatformLibraryOpen(const char* path) {
  if (!path || !*path) return nullptr;
  // RTLD_NOW resolves every symbol at open, so a missing one fails here. RTLD_LOCAL keeps the
  // library's symbols from resolving later loads.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  return handle ? new PlatformLibrary{handle} : nullptr;
}

void* PlatformLibraryEntry(PlatformLibrary* library, const char* name) {
  return library && name ? dlsym(library->handle, name) : nullptr;
}

PlatformLibrary* PlatformModuleOpen(const char* fileName) {
  char exe[4096];
  // readlink does not terminate the buffer, so n gives the length. When it fails, the path is the
  // bare file name, and dlopen searches its usual places.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path;
  if (n > 0) {
    path.assign(exe, static_cast<size_t>(n));
    // Keeps the final '/': for example "/opt/v/bin/vantir" becomes "/opt/v/bin/".
    path.erase(path.find_last_of('/') + 1);
  }
  path += fileName;
  PlatformLibrary* library = PlatformLibraryOpen(path.c_str());
  if (!library) {
    const char* why = dlerror();
    std::fprintf(stderr, "vantir: cannot load %s: %s\n", path.c_str(), why ? why : "not found");
  }
  return library;
}

void PlatformLibraryClose(PlatformLibrary* library) {
  if (!library) return;
  dlclose(library->handle);
  delete library;
}

void PlatformQuitSignalsInstall(void (*onSignal)()) {
  gOnQuitSignal = onSignal;
  gQuitSignalsAtInstall = gQuitSignals.load();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = QuitSignalHandler;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A write past the file-size limit (ulimit -f) fails with EFBIG, which the writer reports,
  // instead of ending the engine without a word.
  signal(SIGXFSZ, SIG_IGN);
}

uint32_t PlatformQuitSignalCount() { return gQuitSignals.load(std::memory_order_relaxed); }

bool PlatformQuitSignalArrived() {
  return gQuitSignals.load(std::memory_order_relaxed) != gQuitSignalsAtInstall.load();
}

bool PlatformUserIsAdmin() { return geteuid() == 0; }

std::string PlatformCurrentFolder() {
  char* p = getcwd(nullptr, 0);
  if (!p) return std::string();
  std::string s(p);
  std::free(p);
  return s;
}

// Returns 0 when the folder opens, opendir's errno when it does not, and EINVAL for a null path.
int32_t PlatformFolderListable(const char* path) {
  DIR* d = path ? opendir(path) : nullptr;
  if (!d) return path ? errno : EINVAL;
  closedir(d);
  return 0;
}

int32_t PlatformSetCurrentFolder(const char* path) {
  return (path && chdir(path) == 0) ? 0 : -1;
}

bool PlatformFolderWritable(const char* path) {
  // Probes by creating and deleting a file. An empty or null path tests the working folder, for
  // example "./.vantir-write-XXXXXX".
  std::string name = path && *path ? path : ".";
  if (name.back() != '/') name += '/';
  name += ".vantir-write-XXXXXX";
  // mkostemp picks a name no file has yet and creates it exclusively.
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  unlink(name.c_str());
  return true;
}

std::string PlatformCpuModelName() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "rb");
  if (!f) return std::string();
  std::string name;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    // Only the first "model name" line is used. The result is empty when there is none.
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (colon) name = Trimmed(colon + 1);
    break;
  }
  std::fclose(f);
  return name;
}

void PlatformMemoryMegabytes(uint32_t* total, uint32_t* available) {
  if (total) *total = 0;
  if (available) *available = 0;
  std::FILE* f = std::fopen("/proc/meminfo", "rb");
  if (!f) return;
  char text[8192];
  // At most 8191 bytes are read; a key beyond them yields 0.
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  if (total) *total = MeminfoMegabytes(text, "MemTotal:");
  if (available) *available = MeminfoMegabytes(text, "MemAvailable:");
}
