// Script engine speed: a loop of 10^6 `x += i * 2; i += 1` assembled with the builder and run by
// the real runner, against the same loop in Lua 5.4 (a `lua5.4` process timing its own loop with
// os.clock, with local and with global variables); and one runner pass over 1, 100 and 1000
// idle tasks against a plain walk of the same nodes.
//
// The assignment and loop commands are the engine's own (bound as the engine binds them at
// start-up); only the frame's yield is a stand-in.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/EngineState.h"
#include "core/FileSource.h"
#include "core/ObjectTree.h"
#include "platform/Platform.h"
#include "script/CmdArgs.h"
#include "script/Expr.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "script/Var.h"
#include "tools/lib/VtBuild.h"

namespace {

constexpr int64_t kLoopCount = 1000000;

int32_t BenchYield() { return 1; }

// The game: "SYSTEM" runs the loop once per frame; variables 1000 (x) and 1001 (i).
struct BenchGame {
  std::string folder;
  int64_t* x = nullptr;
  int64_t* i = nullptr;
  bool ok = false;

  BenchGame() {
    char tmpl[] = "/tmp/vantir-script-bench-XXXXXX";
    folder = mkdtemp(tmpl);
    PlatformInit("test");
    ObjectTreesReset();
    ScriptDataReset();
    RunnerInit();
    VarModuleInit();
    CommandHandlerBind(52, BenchYield);
    ScriptAsm a(0, "bench.txt");
    a.Label("SYSTEM_START").Loop(ExInt(kLoopCount));
    a.Assign(ExVar(1000), ExVar(1001) * ExInt(2), kOpAdd);
    a.Assign(ExVar(1001), ExInt(1), kOpAdd);
    a.End().Cmd(52);
    VtGame game;
    game.scripts = {a};
    FileSourceConfig.gameFolder = folder;
    ok = VtGameWriteFolder(game, folder) && LoadScriptData() == 0 && TaskSystemStart() &&
         VarAllocInt(1000, 0) == 0 && VarAllocInt(1001, 0) == 0;
    if (ok) {
      x = VarRecords[1000].ints;
      i = VarRecords[1001].ints;
    }
  }
  ~BenchGame() {
    TaskEndedFree();
    ObjectTreesReset();
    ScriptDataReset();
    std::filesystem::remove_all(folder);
  }
};

void BM_ScriptLoop(benchmark::State& state) {
  BenchGame g;
  if (!g.ok) {
    state.SkipWithError("game did not load");
    return;
  }
  ObjectNode* sys = ObjectNodeFind(ObjectTrees[kObjectTreeTasks].root, "SYSTEM", kObjectFindLeaf);
  TaskContext* t = TaskContextOf(sys);
  for (auto _ : state) {
    *g.x = *g.i = 0;
    t->pc = ScriptSystemStart.pc;
    t->loopDepth = 0;
    ScriptRunFrame();
  }
  if (*g.x != kLoopCount * (kLoopCount - 1) || QuitIsRequested()) {
    state.SkipWithError("wrong result");
  }
  // Items are loop iterations: 1e9 / items_per_second is the time of one `x += i * 2; i += 1`.
  state.SetItemsProcessed(state.iterations() * kLoopCount);
}
BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond);

// Runs the loop in lua5.4, which reports the seconds its loop took.
double LuaLoopSeconds(bool locals) {
  const std::string body =
      locals ? "local x, i = 0, 0 local t = os.clock() for _ = 1, " +
                   std::to_string(kLoopCount) + " do x = x + i * 2 i = i + 1 end "
             : "x, i = 0, 0 local t = os.clock() for _ = 1, " + std::to_string(kLoopCount) +
                   " do x = x + i * 2 i = i + 1 end ";
  const std::string cmd = "lua5.4 -e '" + body + "io.write(os.clock() - t)'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double seconds = -1;
  if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
  pclose(p);
  return seconds;
}

void BM_LuaLoop(benchmark::State& state, bool locals) {
  for (auto _ : state) {
    double s = LuaLoopSeconds(locals);
    if (s < 0) {
      state.SkipWithError("lua5.4 did not run");
      return;
    }
    state.SetIterationTime(s);
  }
}
BENCHMARK_CAPTURE(BM_LuaLoop, locals, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LuaLoop, globals, false)->UseManualTime()->Unit(benchmark::kMillisecond);

// One runner pass over `count` idle tasks (each in a long frame wait).
void BM_RunnerPass(benchmark::State& state) {
  BenchGame g;
  const int count = static_cast<int>(state.range(0));
  ObjectNode* root = ObjectTrees[kObjectTreeTasks].root;
  ObjectSubtreeFree(ObjectNodeFind(root, "SYSTEM", kObjectFindLeaf));
  for (int k = 0; k < count; ++k) {
    ObjectNode* n = ObjectNodeCreate(root, ("idle" + std::to_string(k)).c_str(), false, k);
    TaskContext* t = TaskContextAttach(n);
    TaskScriptSet(t, 0);
    t->frameWait = 0x7FFFFFFF;
  }
  for (auto _ : state) ScriptRunFrame();
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RunnerPass)->Arg(1)->Arg(100)->Arg(1000);

// The peer: a walk of the same list touching each task's context.
void BM_TaskWalkPeer(benchmark::State& state) {
  BenchGame g;
  const int count = static_cast<int>(state.range(0));
  ObjectNode* root = ObjectTrees[kObjectTreeTasks].root;
  for (int k = 0; k < count; ++k) {
    ObjectNode* n = ObjectNodeCreate(root, ("idle" + std::to_string(k)).c_str(), false, k);
    TaskContextAttach(n)->frameWait = 0x7FFFFFFF;
  }
  uint64_t pass = 0;
  for (auto _ : state) {
    ++pass;
    for (ObjectNode* n = root->lastChild; n; n = n->prevSibling) {
      TaskContext* t = TaskContextOf(n);
      if (t && t->active && t->enabled && t->lastRunFrame != pass) {
        t->lastRunFrame = pass;
        if (t->frameWait) --t->frameWait;
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TaskWalkPeer)->Arg(1)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
