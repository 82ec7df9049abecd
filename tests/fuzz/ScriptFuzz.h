// The script engine as the program sets it up, shared by the script fuzz targets: the platform's
// test backend, every module wired by the program's own wiring (EngineModulesInstall) and
// start-up's own steps for the pixel primitives and the once-only tables (expression tables,
// every command handler the engine binds), then the builder's default command table, 2000
// variable slots with the system values' definitions, and the graphics tree.
//
// Mutated scripts may loop for ever, so every command handler runs through a counter: past
// kScriptFuzzSteps instructions in one input the counter requests quit, which ends the runner's
// pass. The variables' memory budget is lowered so that one input never holds more than a few
// arrays at the element limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/EngineState.h"
#include "core/ObjectTree.h"
#include "core/Pack.h"
#include "engine/EngineModules.h"
#include "engine/Startup.h"
#include "graphics/Layer.h"
#include "platform/Platform.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "script/Var.h"
#include "tools/lib/VtBuild.h"

constexpr uint32_t kScriptFuzzSteps = 20000;
constexpr uint64_t kScriptFuzzVarBytes = uint64_t{64} << 20;

namespace script_fuzz {

inline ScriptHandler gHandlers[kCommandSlots];
inline uint32_t gSteps = 0;

// Every command slot's handler, counted.
inline int32_t CountedHandler() {
  if (++gSteps > kScriptFuzzSteps) QuitRequestSet();
  const TaskContext* t = TaskCurrent;
  const uint8_t command = t && t->commands ? t->commands[TaskCurrentInstruction] : 0;
  ScriptHandler h = command < kCommandSlots ? gHandlers[command] : nullptr;
  return h ? h() : CmdUnavailable();
}

inline const VtBytes& Slots() {
  static const VtBytes bytes = VtVariableSlotsBytes(1999);
  return bytes;
}

}  // namespace script_fuzz

// Once per process: the engine's set-up and the default tables. False when any step failed.
inline bool ScriptFuzzEngineInit() {
  using namespace script_fuzz;
  if (PlatformInit("test") != 0) return false;
  EngineModulesInstall();
  StartupStepTable.pixelOpsInit();
  StartupStepTable.initOnceTables();
  if (ScrambleTablesInit() != 0) return false;
  const VtBytes commands = VtCommandTableBytes(VtDefaultCommandTable());
  // The system values, and game variables of each type and shape for the scripts to use.
  std::vector<VtVarDef> vars = VtDefaultVarDefs();
  auto add = [&](uint16_t number, uint8_t type, std::vector<int32_t> dims) {
    VtVarDef d;
    d.number = number;
    d.type = type;
    d.dims = std::move(dims);
    if (type == 3) d.textValue = ExText("t");
    vars.push_back(d);
  };
  add(1000, 1, {});
  add(1001, 1, {2, 3});
  add(1002, 1, {300});
  add(1003, 3, {4});
  add(1004, 2, {4});
  const VtBytes defs = VtVarDefsBytes(vars);
  if (LoadCommandTableBytes(commands.data(), commands.size()) != 0 ||
      LoadVariableSlotsBytes(Slots().data(), Slots().size()) != 0 ||
      LoadVariableTableBytes(defs.data(), defs.size()) != 0)
    return false;
  // Scripts load their handlers from this table: each goes through the counter.
  for (int c = 0; c < kCommandSlots; ++c) {
    gHandlers[c] = CommandHandlerTable[c];
    CommandHandlerTable[c] = CountedHandler;
  }
  return true;
}

// Before each input: no tasks, objects or scripts of the last one, fresh variables with the
// system values' definitions, the graphics tree, no quit request, the step count at 0.
inline void ScriptFuzzInputBegin() {
  TaskEndedFree();
  ObjectTreesReset();
  EngineRun.QuitRequested.store(0);
  EngineProcess.RestartRequested.store(0);
  LoadVariableSlotsBytes(script_fuzz::Slots().data(), script_fuzz::Slots().size());
  VarMemoryLimitSet(kScriptFuzzVarBytes);
  ScriptVarDefsApply(-1);
  LayerTreeCreate(640, 480);
  script_fuzz::gSteps = 0;
}

// After each input: what the input left behind goes (the variables' elements too, so that the
// process ends with nothing of the last input allocated).
inline void ScriptFuzzInputEnd() {
  TaskEndedFree();
  ObjectTreesReset();
  VarRecordsRelease();
  EngineRun.QuitRequested.store(0);
}
