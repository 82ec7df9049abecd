// A game built with the assembler and run by the real runner with the variable and control-flow
// commands bound: the fixture of the variable and control-flow tests. Command 29 traces
// (task name, keyword 0's value) and command 52 ends the turn, as in ScriptRunFixture.
#pragma once

#include <string>
#include <vector>

#include "script/Var.h"
#include "tests/support/ScriptRunFixture.h"

struct VarFlowRun {
  TempFolder dir;
  bool loaded = false;

  explicit VarFlowRun(const VtGame& game) {
    PlatformInit("test");
    TestEngineReset();
    RunnerInit();
    VarModuleInit();
    CommandHandlerBind(29, TestTraceCommand);
    CommandHandlerBind(52, TestYieldCommand);
    ScriptTrace().clear();
    std::string error;
    EXPECT_TRUE(VtGameWriteFolder(game, dir.path, &error)) << error;
    FileSourceConfig.gameFolder = dir.path;
    loaded = LoadScriptData() == 0 && TaskSystemStart() != nullptr;
    EXPECT_TRUE(loaded) << ErrorLastReport().code;
  }
  ~VarFlowRun() {
    // The engine's reset does not free the tasks that ended since the last pass (they are out of
    // the tree already): they go first, while the parents they point to still exist.
    TaskEndedFree();
    TestEngineReset();
  }

  // Runs frames until a quit is requested or `frames` have passed.
  void Run(int frames = 1) {
    for (int i = 0; i < frames && !QuitIsRequested(); ++i) ScriptRunFrame();
  }
  // The traced values of all tasks, in order, and forgets them.
  std::vector<int64_t> Values() {
    std::vector<int64_t> out;
    for (auto& entry : ScriptTrace()) out.push_back(entry.second);
    ScriptTrace().clear();
    return out;
  }
  // The code of the last error report (0: none).
  static uint32_t Error() { return ErrorReportCount() ? ErrorLastReport().code : 0; }
  // The context of a task by name (null when it is not in the tree).
  static TaskContext* Task(const char* name) {
    ObjectNode* root = ObjectTrees[kObjectTreeTasks].root;
    ObjectNode* node = root ? ObjectNodeFind(root, name, kObjectFindLeaf) : nullptr;
    return node ? TaskContextOf(node) : nullptr;
  }
};

// A game of the given scripts with extra variable definitions.
inline VtGame VarFlowGame(std::vector<ScriptAsm> scripts, std::vector<VtVarDef> vars = {}) {
  VtGame game;
  game.scripts = std::move(scripts);
  game.variables.insert(game.variables.end(), vars.begin(), vars.end());
  return game;
}

// A variable definition: number, type (1 int64, 2 double, 3 text), dimensions.
inline VtVarDef VarFlowDef(uint16_t number, uint8_t type, std::vector<int32_t> dims = {}) {
  VtVarDef d;
  d.number = number;
  d.type = type;
  d.dims = std::move(dims);
  if (type == 3) d.textValue = ExText("");
  return d;
}
