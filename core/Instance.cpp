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
  if (r == PLATFORM_MUTEX_EXISTS) return 1;
  // Without its lock the engine cannot tell whether another one runs the same game: it ends,
  // and says why (the caller ends with a failure status).
  std::fprintf(stderr, "vantir: the engine ends: %s\n", PlatformMutexFailureText().c_str());
  return -1;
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
  if (PlatformWindowFindAndRaise(className)) return 0;
  // The other engine holds the game's lock but has no window yet (still starting) or does not
  // answer: this start ends all the same, and the player learns why nothing appeared.
  std::fprintf(stderr, "vantir: this game is already running (its window did not answer)\n");
  return -1;
}

void RestartProgram(const char* exePath) {
  if (!exePath || !*exePath) return;
  // Lock files and sockets are close-on-exec; the backend leaves the window system first.
  const char* argv[] = {exePath, nullptr};
  if (PlatformProcessExec(argv) != 0) std::fprintf(stderr, "vantir: restart failed: %s\n", exePath);
}
