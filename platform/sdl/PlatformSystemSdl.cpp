// The real system backend (POSIX): the monotonic clock cut to 32 bits, sleeps that resume after a
// signal, flock lock files, posix_spawn processes reaped when forgotten, exec for a restart.
#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PlatformLocal.h"
#include "platform/sdl/PlatformSdl_c.h"

extern char** environ;

namespace {

struct SdlSystem {
  std::vector<pid_t> forgotten;  // processes to reap when they end
};

SdlSystem& S(PlatformSystemDevice* dev) { return *static_cast<SdlSystem*>(dev->driverdata); }

void ReapForgotten(PlatformSystemDevice* dev) {
  std::erase_if(S(dev).forgotten, [](pid_t pid) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

void SDL_SystemShutdown(PlatformSystemDevice* dev) {
  delete static_cast<SdlSystem*>(dev->driverdata);
  dev->driverdata = nullptr;
  PlatformSdlQuitIfUnused();
}

uint32_t SDL_TimeGetTimeEntry(PlatformSystemDevice*) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SDL_SleepEntry(PlatformSystemDevice*, uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

// A held lock: its file descriptor and the file's path (removed at release).
struct SdlLock {
  int fd;
  std::string path;
};

std::string Reason(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

// The runtime folder exists and is this user's alone. $XDG_RUNTIME_DIR is the session's own
// folder and is taken as it is; the fallback below the shared temporary folder is made here and
// refused when someone else made it first (or made it writable for others).
bool RuntimeFolderReady(std::string* why) {
  const std::string folder = PlatformRuntimeFolder();
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg == '/') return true;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = Reason("cannot make the lock folder", folder, errno);
    return false;
  }
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) {
    *why = Reason("cannot read the lock folder", folder, errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    *why = "the lock folder " + folder +
           " is not a folder of this user alone (another user made it, or others may write to it)";
    return false;
  }
  return true;
}

int32_t SDL_MutexCreateEntry(PlatformSystemDevice*, const char* name, void** handle) {
  std::string why;
  if (!RuntimeFolderReady(&why)) {
    PlatformMutexFailureSet(why);
    return PLATFORM_MUTEX_FAILED;
  }
  const std::string path = PlatformRuntimePath(name, ".lock");
  // A holder removes its file while it still holds the lock; a lock taken on a file that is no
  // longer at its path guards nothing, so the path is opened again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      PlatformMutexFailureSet(Reason("cannot open the lock file", path, errno));
      return PLATFORM_MUTEX_FAILED;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      close(fd);
      if (err == EWOULDBLOCK) return PLATFORM_MUTEX_EXISTS;
      PlatformMutexFailureSet(Reason("cannot lock the file", path, err));
      return PLATFORM_MUTEX_FAILED;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      *handle = new SdlLock{fd, path};
      return PLATFORM_MUTEX_CREATED;
    }
    close(fd);
  }
  PlatformMutexFailureSet("the lock file " + path + " keeps being removed by another engine");
  return PLATFORM_MUTEX_FAILED;
}

void SDL_MutexReleaseEntry(PlatformSystemDevice*, void* handle) {
  auto* lock = static_cast<SdlLock*>(handle);
  if (!lock) return;
  // Removed while still held: a process that opened the old file finds it gone after it locks.
  unlink(lock->path.c_str());
  flock(lock->fd, LOCK_UN);
  close(lock->fd);
  delete lock;
}

int32_t SDL_ProcessSpawnEntry(PlatformSystemDevice* dev, const char* const* argv,
                              const char* workDir, int64_t* pid) {
  ReapForgotten(dev);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (workDir && *workDir) posix_spawn_file_actions_addchdir_np(&actions, workDir);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and an empty mask.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  int r = posix_spawnp(&child, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return -1;
  *pid = child;
  return 0;
}

int32_t SDL_ProcessWaitEntry(PlatformSystemDevice* dev, int64_t pid, uint32_t timeoutMs,
                             int32_t* exitCode) {
  uint32_t start = SDL_TimeGetTimeEntry(dev);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (r < 0 && errno != EINTR) return -1;
    if (r == static_cast<pid_t>(pid)) {
      *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
      return 0;
    }
    if (timeoutMs != 0xFFFFFFFFu && SDL_TimeGetTimeEntry(dev) - start >= timeoutMs) return 1;
    SDL_SleepEntry(dev, 1);
  }
}

void SDL_ProcessForgetEntry(PlatformSystemDevice* dev, int64_t pid) {
  S(dev).forgotten.push_back(static_cast<pid_t>(pid));
  ReapForgotten(dev);
}

void SDL_ProcessTerminateEntry(PlatformSystemDevice*, int64_t pid) {
  if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
}

int32_t SDL_ProcessExecEntry(PlatformSystemDevice*, const char* const* argv) {
  // The new image starts from a clean display connection.
  SDL_Quit();
  execvp(argv[0], const_cast<char* const*>(argv));
  return -1;
}

int32_t SDL_SystemCreate(PlatformSystemDevice* dev) {
  dev->driverdata = new SdlSystem();
  dev->Shutdown = SDL_SystemShutdown;
  dev->TimeGetTime = SDL_TimeGetTimeEntry;
  dev->Sleep = SDL_SleepEntry;
  dev->IdleWait = [](PlatformSystemDevice*, uint32_t ms) { PlatformIdleWaitWakeable(ms); };
  dev->MutexCreate = SDL_MutexCreateEntry;
  dev->MutexRelease = SDL_MutexReleaseEntry;
  dev->ProcessSpawn = SDL_ProcessSpawnEntry;
  dev->ProcessWait = SDL_ProcessWaitEntry;
  dev->ProcessForget = SDL_ProcessForgetEntry;
  dev->ProcessExec = SDL_ProcessExecEntry;
  dev->ProcessTerminate = SDL_ProcessTerminateEntry;
  return 0;
}

}  // namespace

const PlatformSystemBootstrap SDL_SystemBootstrap = {"sdl", "POSIX clock, locks and processes",
                                                     SDL_SystemCreate};

void PlatformSdlQuitIfUnused() {
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}
