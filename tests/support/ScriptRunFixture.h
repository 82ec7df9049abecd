// A game built with the assembler, loaded and run by the real runner, for the script engine's
// tests. Commands whose modules are not part of these tests get small stand-ins that the tests
// observe:
//   29  trace:  appends (task name, keyword 0's value) to ScriptTrace
//   102 wait:   keyword 0 frames, keyword 1 milliseconds; ends the turn
//   52  yield:  ends the turn
//   43  jump:   to the pre-resolved label of its first descriptor
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/FileSource.h"
#include "core/ObjectTree.h"
#include "platform/Platform.h"
#include "platform/PlatformSystem.h"
#include "script/CmdArgs.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/VtBuild.h"

inline std::vector<std::pair<std::string, int64_t>>& ScriptTrace() {
  static std::vector<std::pair<std::string, int64_t>> trace;
  return trace;
}

inline int32_t TestTraceCommand() {
  if (static_cast<int8_t>(CmdDecodeArgs(29)) != 0) return -1;
  ScriptTrace().emplace_back(TaskCurrentNode && TaskCurrentNode->name ? TaskCurrentNode->name : "",
                             CmdArgInt(0, 0));
  return 0;
}

inline int32_t TestWaitCommand() {
  if (static_cast<int8_t>(CmdDecodeArgs(102)) != 0) return -1;
  if (CmdArgGiven(0)) TaskCurrent->frameWait = static_cast<uint32_t>(CmdArgInt(0, 0));
  if (CmdArgGiven(1))
    TaskTimeWaitSet(TaskCurrent, PlatformTimeGetTime(), static_cast<uint32_t>(CmdArgInt(1, 0)));
  return 1;
}

inline int32_t TestYieldCommand() { return 1; }

inline int32_t TestJumpCommand() {
  const uint8_t* d = TaskCurrent->descriptors[TaskCurrentInstruction];
  uint32_t field = ArgDescLength(d);
  if (field < kJumpLabelResolved) return -1;
  const LabelRecord& l = LabelTable.labels[field - kJumpLabelResolved];
  if (!TaskScriptEnter(TaskCurrent, l.script)) return -1;
  TaskCurrent->pc = l.position;
  return 0;
}

// Writes, loads and starts a game: "SYSTEM" stands at "SYSTEM_START".
struct ScriptRunFixture {
  TempFolder dir;
  bool loaded = false;

  // bind, when given, binds further handlers after the stand-ins (before the data loads).
  explicit ScriptRunFixture(const VtGame& game, void (*bind)() = nullptr) {
    PlatformInit("test");
    TestEngineReset();
    RunnerInit();
    CommandHandlerBind(29, TestTraceCommand);
    CommandHandlerBind(102, TestWaitCommand);
    CommandHandlerBind(52, TestYieldCommand);
    CommandHandlerBind(43, TestJumpCommand);
    if (bind) bind();
    ScriptTrace().clear();
    std::string error;
    EXPECT_TRUE(VtGameWriteFolder(game, dir.path, &error)) << error;
    FileSourceConfig.gameFolder = dir.path;
    loaded = LoadScriptData() == 0 && TaskSystemStart() != nullptr;
    EXPECT_TRUE(loaded);
  }
  ~ScriptRunFixture() {
    // The engine's reset does not free the tasks that ended since the last pass (they are out of
    // the tree already): they go first, while the parents they point to still exist.
    TaskEndedFree();
    TestEngineReset();
  }

  // One frame's script phase.
  void Frame() { ScriptRunFrame(); }
  // The trace entries, as "name:value" texts, and forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    for (auto& [n, v] : ScriptTrace()) out.push_back(n + ":" + std::to_string(v));
    ScriptTrace().clear();
    return out;
  }
};

// A game of the given scripts with the default tables.
inline VtGame ScriptGame(std::vector<ScriptAsm> scripts) {
  VtGame game;
  game.scripts = std::move(scripts);
  return game;
}
