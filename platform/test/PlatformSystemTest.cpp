// The in-process system backend: a fake clock that only tests and sleeps move, named mutexes in a
// table of this process, recorded process starts with scripted results.
#include <thread>
#include <chrono>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "platform/PlatformLocal.h"
#include "platform/test/PlatformTest.h"

namespace {

// The frame-loop thread sleeps too: every entry holds the mutex (the hook runs outside it).
struct TestSystem {
  // Taken by the clock reads, sleeps, clock controls and the sleep log's clear; the mutex table,
  // spawn record and the other controls do not take it.
  std::recursive_mutex mutex;
  uint32_t now = 0;
  std::vector<uint32_t> sleeps;
  void (*sleepHook)(uint32_t) = nullptr;
  // Each handle is its number cast to a pointer; numbers start at 1, so a created handle is never
  // null.
  std::map<std::string, int> held;  // name -> handle number
  // Names that answer as taken by another process without entering the in-process table.
  std::set<std::string> elsewhere;
  std::map<std::string, std::string> lockFailures;  // name -> reason
  int nextHandle = 1;
  std::vector<PlatformTestSpawn> spawns;
  std::set<std::string> failing;
  int32_t exitCode = 0;
  int64_t nextPid = 1000;
  uint32_t osBuild = 0;
};

TestSystem* gTest;

// Before TEST_Create and after TEST_Shutdown, calls reach a static record instead of a null
// pointer.
TestSystem& T() {
  static TestSystem empty;
  return gTest ? *gTest : empty;
}

void TEST_Shutdown(PlatformSystemDevice*) {
  delete gTest;
  gTest = nullptr;
}

uint32_t TEST_TimeGetTime(PlatformSystemDevice*) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  return T().now;
}

// The sleep is logged and the clock moved under the lock, and the hook is copied out, then called
// after the lock is released, so it sees the advanced clock; for example Sleep(16) at 100 logs 16,
// sets the clock to 116, then calls hook(16).
void TEST_Sleep(PlatformSystemDevice*, uint32_t ms) {
  void (*hook)(uint32_t);
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    T().sleeps.push_back(ms);
    T().now += ms;
    hook = T().sleepHook;
  }
  if (hook) hook(ms);
}

// Background threads wait for real, briefly, and leave the fake clock and the sleep log alone.
void TEST_IdleWait(PlatformSystemDevice*, uint32_t ms) {
  // A wait of 1 ms or more sleeps 1 ms of real time, and a wait of 0 sleeps for zero.
  std::this_thread::sleep_for(std::chrono::milliseconds(ms < 1 ? 0 : 1));
}

int32_t TEST_MutexCreate(PlatformSystemDevice*, const char* name, void** handle) {
  // A scripted failure is checked first, so it wins even over a held name; its reason goes to
  // PlatformMutexFailureSet and no handle is written.
  if (auto it = T().lockFailures.find(name); it != T().lockFailures.end()) {
    PlatformMutexFailureSet(it->second);
    return PLATFORM_MUTEX_FAILED;
  }
  // A name already in the table or marked elsewhere answers EXISTS without writing a handle, so
  // creating the same name twice here answers EXISTS the second time.
  if (T().held.count(name) || T().elsewhere.count(name)) return PLATFORM_MUTEX_EXISTS;
  int h = T().nextHandle++;
  T().held[name] = h;
  *handle = reinterpret_cast<void*>(static_cast<intptr_t>(h));
  return PLATFORM_MUTEX_CREATED;
}

void TEST_MutexRelease(PlatformSystemDevice*, void* handle) {
  // The table is keyed by name, so release searches it by handle value; an unknown handle changes
  // nothing.
  auto h = static_cast<int>(reinterpret_cast<intptr_t>(handle));
  for (auto it = T().held.begin(); it != T().held.end(); ++it) {
    if (it->second == h) {
      T().held.erase(it);
      return;
    }
  }
}

// argv must end with a null entry; a null workDir is recorded as empty, and mutexesHeld counts
// only this process's table, not names marked elsewhere.
PlatformTestSpawn Record(const char* const* argv, const char* workDir, bool exec) {
  PlatformTestSpawn s;
  for (const char* const* a = argv; *a; ++a) s.argv.push_back(*a);
  s.workDir = workDir ? workDir : "";
  s.exec = exec;
  s.mutexesHeld = T().held.size();
  return s;
}

int32_t TEST_ProcessSpawn(PlatformSystemDevice*, const char* const* argv, const char* workDir,
                          int64_t* pid) {
  // The spawn is recorded before the failure check, so failed spawns also appear in the record; on
  // failure no pid is written, otherwise pids count up from 1000.
  T().spawns.push_back(Record(argv, workDir, false));
  if (T().failing.count(argv[0])) return -1;
  *pid = T().nextPid++;
  return 0;
}

// Every wait answers at once with the scripted exit code, whatever the pid and timeout.
int32_t TEST_ProcessWait(PlatformSystemDevice*, int64_t, uint32_t, int32_t* exitCode) {
  *exitCode = T().exitCode;
  return 0;
}

void TEST_ProcessForget(PlatformSystemDevice*, int64_t) {}

void TEST_ProcessTerminate(PlatformSystemDevice*, int64_t) {}

int32_t TEST_ProcessExec(PlatformSystemDevice*, const char* const* argv) {
  T().spawns.push_back(Record(argv, nullptr, true));
  // A test process is never replaced: the exec is recorded and answers as done (the test starts
  // the new run itself), or fails for a program made to fail.
  return T().failing.count(argv[0]) ? -1 : 0;
}

uint32_t TEST_OsBuild(PlatformSystemDevice*) { return T().osBuild; }

// Creating again discards the previous state: the clock returns to 0, the logs and mutex table
// empty, and pids restart at 1000.
int32_t TEST_Create(PlatformSystemDevice* dev) {
  delete gTest;
  gTest = new TestSystem();
  dev->Shutdown = TEST_Shutdown;
  dev->TimeGetTime = TEST_TimeGetTime;
  dev->Sleep = TEST_Sleep;
  dev->IdleWait = TEST_IdleWait;
  dev->MutexCreate = TEST_MutexCreate;
  dev->MutexRelease = TEST_MutexRelease;
  dev->ProcessSpawn = TEST_ProcessSpawn;
  dev->ProcessWait = TEST_ProcessWait;
  dev->ProcessForget = TEST_ProcessForget;
  dev->ProcessExec = TEST_ProcessExec;
  dev->OsBuild = TEST_OsBuild;
  dev->ProcessTerminate = TEST_ProcessTerminate;
  dev->driverdata = gTest;
  return 0;
}

}  // namespace

const PlatformSystemBootstrap TEST_SystemBootstrap = {"test", "in-process test system", TEST_Create};

void PlatformTestClockSet(uint32_t now) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  T().now = now;
}
void PlatformTestClockAdvance(uint32_t milliseconds) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  T().now += milliseconds;
}
const std::vector<uint32_t>& PlatformTestSleeps() { return T().sleeps; }
void PlatformTestSleepsClear() {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  T().sleeps.clear();
}
void PlatformTestSetSleepHook(void (*hook)(uint32_t)) { T().sleepHook = hook; }
const std::vector<PlatformTestSpawn>& PlatformTestSpawns() { return T().spawns; }
void PlatformTestSpawnsClear() { T().spawns.clear(); }
void PlatformTestSpawnFail(const std::string& program) { T().failing.insert(program); }
void PlatformTestProcessExitCode(int32_t code) { T().exitCode = code; }

// Names come out sorted, as the map keeps them, not in the order they were taken.
std::vector<std::string> PlatformTestMutexesHeld() {
  std::vector<std::string> names;
  for (const auto& [name, h] : T().held) names.push_back(name);
  return names;
}

void PlatformTestMutexHeldElsewhere(const std::string& name, bool held) {
  if (held)
    T().elsewhere.insert(name);
  else
    T().elsewhere.erase(name);
}

// An empty reason removes the scripted failure for that name.
void PlatformTestMutexFails(const std::string& name, const std::string& why) {
  if (why.empty())
    T().lockFailures.erase(name);
  else
    T().lockFailures[name] = why;
}

void PlatformTestOsBuildSet(uint32_t build) { T().osBuild = build; }
