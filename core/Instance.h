// Single instance and restart: the three named mutex slots (start-up guard, instance, folder),
// bringing a running engine's window to the front, and starting the engine again.
#pragma once

#include <cstdint>

struct PlatformMutex;

enum : int32_t { kMutexGuard = 0, kMutexInstance = 1, kMutexFolder = 2 };

// Takes a named mutex into a slot: 0 taken, 1 held by another process, -1 failure (the reason is
// written to standard error).
int32_t MutexTake(int32_t slot, const char* name);
void MutexRelease(int32_t slot);
void MutexesRelease();

// Brings the running engine whose main window has this class name to the front. Returns 0 when
// it came forward, -1 when no running window answered (a message on standard error says so).
int32_t ActivateRunningInstance(const char* className);

// Replaces this process with a new start of the engine (path: the executable's real path).
void RestartProgram(const char* exePath);
