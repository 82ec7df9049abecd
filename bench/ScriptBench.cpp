// Script engine speed: a loop of 10^6 `x += i * 2; i += 1` assembled with the builder and run by
// the real runner, against the same loop in Lua 5.4; and one runner pass over 1, 100 and 1000
// idle tasks against a plain walk of the same nodes.
//
// The ratios come from pairs timed alternately in one benchmark: every iteration runs the
// engine's loop, then one `lua5.4` process running the same loop; each side times its second run
// (after one that warms it) in processor time of its own process (the engine with clock(), Lua
// with os.clock, which is clock()), so both sides of a pair see the same machine load and neither
// counts the time the machine gives to other processes; Lua's start-up is outside its figure.
// The counters are the medians of the pairs' times and of their ratios. The fair peer is Lua
// with local variables: the engine's variables are numbered slots resolved at load, as Lua's
// locals are registers; Lua with globals pays a table lookup per access and is kept only as
// context. The full_path pair runs the engine's loop with the runner's direct path off (every
// instruction through its handler) as the peer of the direct path; the branches pair runs
// `if i % 3 == 0 then x = x + i else x = x - 1 end i = i + 1` on both sides; the calls pair calls
// a routine once per round: the engine `CALL ADD(i); i += 1` with `ADD: x += i * 2; RETURN`
// (a call to a resolved label with one int argument; the routine reads i itself, as an argument
// is read through a system value), Lua `add(i) i = i + 1` with a local function
// `add(a) x = x + a * 2 end` over the local x.
//
// The assignment and loop commands are the engine's own (bound as the engine binds them at
// start-up); only the frame's yield is a stand-in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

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

// The loop's body on both sides.
enum BenchBody { kBodyPlain, kBodyBranches, kBodyCalls };

// The game: "SYSTEM" runs the loop once per frame; variables 1000 (x) and 1001 (i).
struct BenchGame {
  std::string folder;
  int64_t* x = nullptr;
  int64_t* i = nullptr;
  bool ok = false;

  // kBodyBranches: the body is `IF i % 3 == 0 { x += i } ELSE { x -= 1 }; i += 1` instead;
  // kBodyCalls: `CALL ADD(i); i += 1`.
  explicit BenchGame(BenchBody body = kBodyPlain) {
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
    if (body == kBodyBranches) {
      a.If(ExVar(1001) % ExInt(3) == ExInt(0));
      a.Assign(ExVar(1000), ExVar(1001), kOpAdd);
      a.Else();
      a.Assign(ExVar(1000), ExInt(1), kOpSub);
      a.End();
    } else if (body == kBodyCalls) {
      a.Call("ADD", {.ints = {ExVar(1001)}});
    } else {
      a.Assign(ExVar(1000), ExVar(1001) * ExInt(2), kOpAdd);
    }
    a.Assign(ExVar(1001), ExInt(1), kOpAdd);
    a.End().Cmd(52).Jump("SYSTEM_START");
    a.Label("ADD").Assign(ExVar(1000), ExVar(1001) * ExInt(2), kOpAdd).Return();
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

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The value x ends with.
int64_t Expected(BenchBody body) {
  int64_t x = 0;
  for (int64_t i = 0; i < kLoopCount; ++i)
    x += body == kBodyBranches ? (i % 3 == 0 ? i : -1) : i * 2;
  return x;
}

// Runs the loop in lua5.4 twice and returns the seconds the second run took (os.clock inside
// the process): the first warms the interpreter as the engine's untimed run warms the engine.
double LuaLoopSeconds(bool locals, BenchBody body = kBodyPlain) {
  const std::string n = std::to_string(kLoopCount);
  std::string loop;
  if (body == kBodyBranches) {
    loop = "local function run() local x, i = 0, 0 for _ = 1, " + n +
           " do if i % 3 == 0 then x = x + i else x = x - 1 end i = i + 1 end return x end ";
  } else if (body == kBodyCalls) {
    loop = "local function run() local x, i = 0, 0 local function add(a) x = x + a * 2 end "
           "for _ = 1, " + n + " do add(i) i = i + 1 end return x end ";
  } else {
    loop = locals ? "local function run() local x, i = 0, 0 for _ = 1, " + n +
                        " do x = x + i * 2 i = i + 1 end return x end "
                  : "local function run() x, i = 0, 0 for _ = 1, " + n +
                        " do x = x + i * 2 i = i + 1 end return x end ";
  }
  const std::string cmd =
      "lua5.4 -e '" + loop + "run() local t = os.clock() run() io.write(os.clock() - t)'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double seconds = -1;
  if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
  pclose(p);
  return seconds;
}

// The engine's loop on a fresh start of "SYSTEM", run twice; the seconds of the second run, in
// processor time of this process as Lua's os.clock (C's clock()) counts its own, so that time the
// machine gives to other processes counts on neither side.
double EngineLoopSeconds(BenchGame& g, TaskContext* t) {
  double seconds = 0;
  for (int k = 0; k < 2; ++k) {
    *g.x = *g.i = 0;
    t->pc = ScriptSystemStart.pc;
    t->loopDepth = 0;
    t->callDepth = 0;
    const std::clock_t c0 = std::clock();
    ScriptRunFrame();
    seconds = double(std::clock() - c0) / CLOCKS_PER_SEC;
  }
  return seconds;
}

// The engine's loop and a peer, alternately; peer: 0 Lua with locals, 1 Lua with globals, 2 the
// engine's own loop with the direct path off, 3 Lua with locals on the branching loop, 4 Lua with
// locals on the calling loop.
void ScriptVsPeer(benchmark::State& state, int peer) {
  const BenchBody body = peer == 3 ? kBodyBranches : peer == 4 ? kBodyCalls : kBodyPlain;
  const int64_t expected = Expected(body);
  BenchGame g(body);
  if (!g.ok) {
    state.SkipWithError("game did not load");
    return;
  }
  ObjectNode* sys = ObjectNodeFind(ObjectTrees[kObjectTreeTasks].root, "SYSTEM", kObjectFindLeaf);
  TaskContext* t = TaskContextOf(sys);
  std::vector<double> engine, other, ratio;
  for (auto _ : state) {
    RunnerDirectPath = 1;
    const double e = EngineLoopSeconds(g, t);
    if (*g.x != expected || QuitIsRequested()) {
      state.SkipWithError("wrong result");
      return;
    }
    double p;
    if (peer == 2) {
      RunnerDirectPath = 0;
      p = EngineLoopSeconds(g, t);
      RunnerDirectPath = 1;
      if (*g.x != expected) {
        state.SkipWithError("wrong result on the full path");
        return;
      }
    } else {
      p = LuaLoopSeconds(peer != 1, body);
    }
    if (p <= 0) {
      state.SkipWithError("the peer did not run");
      return;
    }
    engine.push_back(e);
    other.push_back(p);
    ratio.push_back(e / p);
  }
  state.counters["engine_ms"] = Median(engine) * 1e3;
  state.counters["peer_ms"] = Median(other) * 1e3;
  // Above 1: the engine is slower than the peer by this factor.
  state.counters["ratio"] = Median(ratio);
}
BENCHMARK_CAPTURE(ScriptVsPeer, lua_locals, 0)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScriptVsPeer, lua_globals, 1)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScriptVsPeer, full_path, 2)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScriptVsPeer, branches_lua_locals, 3)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScriptVsPeer, calls_lua_locals, 4)->Iterations(20)->Unit(benchmark::kMillisecond);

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
