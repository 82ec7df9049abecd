// Clock, sleep, named lock-file mutexes, processes, quit signals and the working folder.
//
// The clock is a 32-bit millisecond counter that wraps every 49.7 days like the system timer the
// frame pacing was designed for; the test backend's clock stands still until a test (or a sleep)
// moves it. Named mutexes are lock files (flock, close-on-exec) in $XDG_RUNTIME_DIR, else /tmp.
// Process arguments and folder names here are the system's own (UTF-8) strings; engine texts are
// converted with PlatformText.h first.
#pragma once

#include <cstdint>
#include <string>

// --- Clock -----------------------------------------------------------------------------------
uint32_t PlatformTimeGetTime();
void PlatformSleep(uint32_t milliseconds);

// --- Named mutexes ---------------------------------------------------------------------------
struct PlatformMutex;
enum : int32_t {
  PLATFORM_MUTEX_CREATED = 0,
  PLATFORM_MUTEX_EXISTS = 1,  // another holder has it; *out stays null
  PLATFORM_MUTEX_FAILED = -1,
};
// Takes the mutex of this name (Shift-JIS bytes). The lock file is named from the name with '%'
// and '/' escaped (%25, %2F); names too long for a file name are cut and given a hash.
int32_t PlatformMutexCreate(const char* name, PlatformMutex** out);
// Releases and closes; null is ignored.
void PlatformMutexRelease(PlatformMutex* mutex);
// The file the mutex of this name uses, and the socket beside it (suffix ".sock") through which a
// running window of that class name is asked to come to the front.
std::string PlatformRuntimePath(const char* name, const char* suffix);

// --- Processes -------------------------------------------------------------------------------
struct PlatformProcess;
// Starts argv[0] (searched in PATH when it holds no '/') with the arguments (null-terminated
// array) in folder workDir (null: the current one). Returns 0 and the process, or -1 when it
// cannot be started (also when the program does not exist).
int32_t PlatformProcessSpawn(const char* const* argv, const char* workDir, PlatformProcess** out);
// Waits up to timeoutMs (0xFFFFFFFF: no limit). 0 = ended (exit code stored; a signal gives
// 128 + its number), 1 = still running, -1 = error.
int32_t PlatformProcessWait(PlatformProcess* process, uint32_t timeoutMs, int32_t* exitCode);
// Forgets the process (it goes on running; it is reaped when it ends). Null is ignored.
void PlatformProcessClose(PlatformProcess* process);
// Replaces this process with argv[0] and the arguments (the window system is left first).
// Returns -1 only on failure, after which only exiting is safe.
int32_t PlatformProcessExec(const char* const* argv);

// --- Quit signals ----------------------------------------------------------------------------
// SIGINT and SIGTERM call onSignal, which must be async-signal-safe (store to an atomic).
void PlatformQuitSignalsInstall(void (*onSignal)());

// --- Folders ---------------------------------------------------------------------------------
// The current working folder (empty on failure) and changing it (0 or -1).
std::string PlatformCurrentFolder();
int32_t PlatformSetCurrentFolder(const char* path);
