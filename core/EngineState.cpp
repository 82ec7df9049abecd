// Engine-wide state records and their resets (see EngineState.h).
#include "core/EngineState.h"

#include <cstdlib>
#include <new>

#include "core/CommandLine.h"
#include "core/D3dSetup.h"
#include "core/Error.h"
#include "core/FileSource.h"
#include "core/Instance.h"
#include "core/ObjectTree.h"
#include "core/Pack.h"
#include "core/Settings.h"

EngineProcessRecord EngineProcess;
EngineRunRecord EngineRun;
EngineGameRecord EngineGame;
EngineLockType EngineLock;
EngineResetTableRecord EngineResetTable;

namespace {

// Destroys a record and builds it again in place: every field takes its start value, atomics
// included (they cannot be assigned as a whole).
template <typename Record>
void RecordRebuild(Record* record) {
  record->~Record();
  new (record) Record();
}

// What the run record owns on the heap and a module's reset may not have released (a test that
// did not install the wiring): the window records, the screen buffer and the dropped names.
void EngineRunFree() {
  for (GameWindow*& w : EngineRun.GameWindowTable) {
    delete w;
    w = nullptr;
  }
  std::free(EngineRun.ScreenBuffer);
  EngineRun.ScreenBuffer = nullptr;
  std::lock_guard<EngineLockType> lock(EngineLock);
  for (uint32_t i = 0; i < EngineRun.DroppedFileCount; ++i) std::free(EngineRun.DroppedFiles[i]);
  std::free(EngineRun.DroppedFiles);
  EngineRun.DroppedFiles = nullptr;
  EngineRun.DroppedFileCount = 0;
}

void ModuleResetsRun(EngineLifetime lifetime) {
  const int32_t n = EngineResetTable.count[lifetime];
  for (int32_t i = 0; i < n; ++i) EngineResetTable.entries[lifetime][i].reset();
}

}  // namespace

bool EngineResetAdd(EngineLifetime lifetime, const char* name, void (*reset)()) {
  if (reset == nullptr || lifetime >= kLifetimeCount) return false;
  int32_t& n = EngineResetTable.count[lifetime];
  for (int32_t i = 0; i < n; ++i) {
    if (EngineResetTable.entries[lifetime][i].reset == reset) return true;
  }
  if (n >= kEngineResetMax) return false;
  EngineResetTable.entries[lifetime][n++] = EngineResetEntry{name, reset};
  return true;
}

void EngineReset(EngineLifetime lifetime) {
  // The modules above the core first, shortest lifetime first: they may still read the core's
  // records while they release what they hold.
  for (int32_t l = kLifetimeGame; l <= lifetime; ++l) ModuleResetsRun(static_cast<EngineLifetime>(l));
  RecordRebuild(&EngineGame);
  if (lifetime == kLifetimeGame) return;
  ErrorReportsReset();
  ErrorSetDialogOwner(nullptr);
  PackIndexReset();
  ResourceExtOrderReset();
  FileSourceReset();
  SettingsReset();
  D3dSetupReset();
  ObjectTreesReset();
  EngineRunFree();
  RecordRebuild(&EngineRun);
  if (lifetime == kLifetimeRun) return;
  MutexesRelease();
  CommandLineReset();
  RecordRebuild(&EngineProcess);
}
