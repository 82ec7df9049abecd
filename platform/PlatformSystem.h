// Clock, sleep, named lock-file mutexes, processes, quit signals and the working folder; the
// local calendar time, shared libraries and the machine's processor and memory.
//
// The clock is a 32-bit millisecond counter that wraps every 49.7 days like the system timer the
// frame pacing was designed for; the test backend's clock stands still until a test (or a sleep)
// moves it. Named mutexes are lock files (flock, close-on-exec) in the runtime folder (below).
// Process arguments and folder names here are the system's own (UTF-8) strings; engine texts are
// converted with PlatformText.h first.
#pragma once

#include <cstdint>
#include <string>

// --- Clock -----------------------------------------------------------------------------------
uint32_t PlatformTimeGetTime();
void PlatformSleep(uint32_t milliseconds);
// The idle wait of a background thread (the sound thread between its passes). With the real
// clock it is a sleep; the test backend waits for real without moving its fake clock, so a
// background thread never changes what the frame function sees.
void PlatformIdleWait(uint32_t milliseconds);
// Ends the idle waits now under way at once, and the next idle wait of every other thread that
// is between two waits (so a thread that checked its end condition just before cannot miss it).
// Not async-signal-safe.
void PlatformIdleWake();

// --- Calendar time ---------------------------------------------------------------------------
// The system's wall clock, not the frame clock above, so the test backend does not move it.
struct PlatformLocalTime {
  int32_t year;          // e.g. 2026
  int32_t month;         // 1..12
  int32_t dayOfWeek;     // 0 = Sunday .. 6
  int32_t day;           // 1..31
  int32_t hour;          // 0..23
  int32_t minute;        // 0..59
  int32_t second;        // 0..60 (60 on a leap second)
  int32_t milliseconds;  // 0..999
};
// The current local time in the system's time zone (thread-safe). A clock that cannot be read or
// converted gives all zeros.
void PlatformLocalTimeNow(PlatformLocalTime* out);
// Seconds since 1970-01-01 00:00 UTC.
int64_t PlatformEpochSeconds();

// --- Named mutexes ---------------------------------------------------------------------------
struct PlatformMutex;
enum : int32_t {
  PLATFORM_MUTEX_CREATED = 0,
  PLATFORM_MUTEX_EXISTS = 1,  // another holder has it; *out stays null
  PLATFORM_MUTEX_FAILED = -1,
};
// Takes the mutex of this name (Shift-JIS bytes). The lock file is named from the name with '%'
// and '/' escaped (%25, %2F); names too long for a file name are cut and given a hash. A failure
// (PLATFORM_MUTEX_FAILED) leaves its reason in PlatformMutexFailureText.
int32_t PlatformMutexCreate(const char* name, PlatformMutex** out);
// Why the calling thread's last PlatformMutexCreate failed, in words for a person (UTF-8).
std::string PlatformMutexFailureText();
// Releases and closes; null is ignored. The lock file is removed while the lock is still held, so
// no lock files are left behind and nobody can take a lock on a file that is about to go.
void PlatformMutexRelease(PlatformMutex* mutex);
// The folder of lock files and instance sockets: $XDG_RUNTIME_DIR when it is absolute (the
// user's own folder the session provides), else "vantir-<uid>" below $TMPDIR (when absolute) or
// /tmp, a folder of this user alone that the first lock creates (mode 0700) and that is refused
// when it belongs to someone else or others may write to it. No trailing '/'.
std::string PlatformRuntimeFolder();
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
// Asks the process to end (SIGTERM). Null is ignored.
void PlatformProcessTerminate(PlatformProcess* process);
// Forgets the process (it goes on running; it is reaped when it ends). Null is ignored.
void PlatformProcessClose(PlatformProcess* process);
// Replaces this process with argv[0] and the arguments (the window system is left first).
// Returns -1 only on failure, after which only exiting is safe (the test backend records the
// exec and returns 0).
int32_t PlatformProcessExec(const char* const* argv);
// Finds a program: a name holding '/' is checked as it stands; otherwise each folder of $PATH in
// order (an empty entry means the working folder, an unset PATH means /usr/local/bin:/usr/bin:
// /bin) gives folder/name. Only regular files this process may execute count. True with the
// program's path in *path (when given).
bool PlatformFindOnPath(const char* name, std::string* path);

// --- Shared libraries ------------------------------------------------------------------------
struct PlatformLibrary;
// Loads a shared library with all of its symbols bound now and kept to itself (not offered to
// libraries loaded later). Null when it cannot be loaded.
PlatformLibrary* PlatformLibraryOpen(const char* path);
// The address of an exported symbol, or null. A null library gives null.
void* PlatformLibraryEntry(PlatformLibrary* library, const char* name);
// Unloads (the addresses it gave become invalid). Null is ignored.
void PlatformLibraryClose(PlatformLibrary* library);
// The engine's own optional back end `fileName` (a module built with the engine: the movie
// player over FFmpeg, the tray icon over sd-bus), loaded from the folder of the running
// executable the first time it is asked for, so that a game that never needs it never loads it
// nor the libraries it depends on. Null (with one message on standard error) when it is not
// there or cannot be loaded; it stays loaded until the program ends.
PlatformLibrary* PlatformModuleOpen(const char* fileName);

// --- Quit signals ----------------------------------------------------------------------------
// SIGINT and SIGTERM call onSignal, which must be async-signal-safe (store to an atomic).
// SIGXFSZ is ignored: a write past the file-size limit fails with EFBIG instead.
void PlatformQuitSignalsInstall(void (*onSignal)());
// How many quit signals have arrived so far. A message box that sees the count change while it
// is open closes (platform/PlatformVideo.h), so a signal ends the game even then.
uint32_t PlatformQuitSignalCount();
// Whether a quit signal has arrived since the handlers were (last) installed. No message box
// opens then: the engine is ending, so a chain of boxes cannot keep it alive.
bool PlatformQuitSignalArrived();

// --- User ------------------------------------------------------------------------------------
// Whether the program runs with administrator rights (the superuser).
bool PlatformUserIsAdmin();

// --- Folders ---------------------------------------------------------------------------------
// The current working folder (empty on failure) and changing it (0 or -1).
std::string PlatformCurrentFolder();
int32_t PlatformSetCurrentFolder(const char* path);
// Whether the folder's entries can be listed (0), or the system's reason (errno) why not.
int32_t PlatformFolderListable(const char* path);
// Whether a file can be made in the folder: a new file of a fresh name is created there and
// removed again (an existing file is never touched).
bool PlatformFolderWritable(const char* path);

// --- Machine ---------------------------------------------------------------------------------
// The processor's model name as the kernel reports it (/proc/cpuinfo), or "".
std::string PlatformCpuModelName();
// Total and available memory in MB (/proc/meminfo); 0 when unknown. Either pointer may be null.
void PlatformMemoryMegabytes(uint32_t* total, uint32_t* available);
// The Windows build number the system reports: 0 here (no Windows build; the test backend can
// report one).
uint32_t PlatformOsBuildNumber();
