// Named mutex slots, running-instance activation and restart (see Instance.h).
#include "core/Instance.h"

#include "core/EngineState.h"

#include <cstdio>

#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"


int32_t MutexTake(int32_t slot, const char* name) {
  if (slot < 0 || slot > 2) return -1;
  MutexRelease(slot);
  PlatformMutex* m = nullptr;
  int32_t r = PlatformMutexCreate(name, &m);
  if (r == PLATFORM_MUTEX_CREATED) {
    EngineProcess.MutexSlots[slot] = m;
    return 0;
  }
  return r == PLATFORM_MUTEX_EXISTS ? 1 : -1;
}

void MutexRelease(int32_t slot) {
  if (slot < 0 || slot > 2 || !EngineProcess.MutexSlots[slot]) return;
  PlatformMutexRelease(EngineProcess.MutexSlots[slot]);
  EngineProcess.MutexSlots[slot] = nullptr;
}

void MutexesRelease() {
  for (int32_t slot = 0; slot < 3; ++slot) MutexRelease(slot);
}

int32_t ActivateRunningInstance(const char* className) {
  PlatformWindowFindAndRaise(className);
  return 0;
}

void RestartProgram(const char* exePath) {
  if (!exePath || !*exePath) return;
  // Lock files and sockets are close-on-exec; the backend leaves the window system first.
  const char* argv[] = {exePath, nullptr};
  if (PlatformProcessExec(argv) != 0) std::fprintf(stderr, "vantir: restart failed: %s\n", exePath);
}
