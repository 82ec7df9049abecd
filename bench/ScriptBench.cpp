// Script engine speed: a loop of 10^6 `x += i * 2; i += 1` assembled with the builder and run by
// the real runner, against the same loop in Lua 5.4 (a `lua5.4` process timing its own loop with
// os.clock, with local and with global variables); and one runner pass over 1, 100 and 1000
// idle tasks against a plain walk of the same nodes.
//
// The assignment and loop commands belong to modules outside this benchmark; it binds small
// stand-ins of its own (integer `=` and `+=`, a counted loop) that decode and evaluate their
// arguments the way the real handlers do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Engine.h"
#include "core/FileSource.h"
#include "graphics/ObjectTree.h"
#include "platform/Platform.h"
#include "script/CmdArgs.h"
#include "script/Expr.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "tools/lib/VtBuild.h"

namespace {

constexpr int64_t kLoopCount = 1000000;

int32_t BenchAssign() {
  const TaskContext* t = TaskCurrent;
  const uint8_t* d = t->descriptors[TaskCurrentInstruction];
  const uint8_t* area = t->expressions;
  ExprEvalInt(area + ArgDescOffset(d), ArgDescLength(d));
  const int64_t var = ExprLastRef.variable, element = ExprLastRef.element;
  const uint8_t op = ArgDescOperator(d);
  const uint8_t* v = d + kArgDescriptorSize;
  const int64_t value = ExprEvaluatorTable.ints[ArgDescValueType(v)](area + ArgDescOffset(v),
                                                                    ArgDescLength(v));
  if (ExprLastFailed) return -1;
  VarRecord& r = VarRecords[var];
  if (r.type != 1 || element < 0 || element >= r.elementCount) return -1;
  int64_t& x = r.ints[element];
  x = op == 1 ? static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(value))
              : value;
  return 0;
}

int32_t BenchLoop() {
  if (static_cast<int8_t>(CmdDecodeArgs(56)) != 0) return -1;
  TaskContext* t = TaskCurrent;
  const int level = t->loopDepth;
  if (!TaskLoopLevelEnsure(t, level)) return -1;
  LoopRecord& l = *t->loops[level];
  l.ifDepth = static_cast<uint8_t>(t->ifDepth);
  l.startPc = TaskCurrentInstruction + 1;
  l.endPc = ArgDescLength(t->descriptors[TaskCurrentInstruction] + kArgDescriptorSize);
  l.counter = 1;
  l.limit = CmdArgInt(0, -1);
  t->loopDepth = static_cast<int8_t>(level + 1);
  return 0;
}

int32_t BenchLoopEnd() {
  TaskContext* t = TaskCurrent;
  if (t->loopDepth < 1) return -1;
  LoopRecord& l = *t->loops[t->loopDepth - 1];
  if (l.limit < 0 || l.counter < l.limit) {
    ++l.counter;
    t->pc = l.startPc;
  } else {
    --t->loopDepth;
  }
  return 0;
}

int32_t BenchYield() { return 1; }

// The game: "SYSTEM" runs the loop once per frame; variables 1000 (x) and 1001 (i).
struct BenchGame {
  std::string folder;
  std::vector<int64_t> storage = std::vector<int64_t>(2);  // x and i, on the heap like variables
  int64_t& x = storage[0];
  int64_t& i = storage[1];
  bool ok = false;

  BenchGame() {
    char tmpl[] = "/tmp/vantir-script-bench-XXXXXX";
    folder = mkdtemp(tmpl);
    PlatformInit("test");
    ObjectTreesReset();
    ScriptDataReset();
    RunnerInit();
    CommandHandlerBind(54, BenchAssign);
    CommandHandlerBind(56, BenchLoop);
    CommandHandlerBind(59, BenchLoopEnd);
    CommandHandlerBind(52, BenchYield);
    ScriptAsm a(0, "bench.txt");
    a.Label("SYSTEM_START").Loop(ExInt(kLoopCount));
    a.Assign(ExTarget(1000), ExVar(1001) * ExInt(2), kOpAdd);
    a.Assign(ExTarget(1001), ExInt(1), kOpAdd);
    a.End().Cmd(52);
    VtGame game;
    game.scripts = {a};
    FileSourceConfig.gameFolder = folder;
    ok = VtGameWriteFolder(game, folder) && LoadScriptData() == 0 && TaskSystemStart();
    for (int n : {1000, 1001}) {
      VarRecord& r = VarRecords[n];
      r.type = 1;
      r.elementCount = 1;
      r.ints = n == 1000 ? &x : &i;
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
    g.x = g.i = 0;
    t->pc = ScriptSystemStart.pc;
    t->loopDepth = 0;
    ScriptRunFrame();
  }
  if (g.x != kLoopCount * (kLoopCount - 1) || QuitIsRequested()) {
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
