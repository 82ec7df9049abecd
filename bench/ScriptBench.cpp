// Script engine speed: loops assembled with the builder and run by the real runner, each against
// a Lua 5.4 program doing the same work; and one runner pass over 1, 100 and 1000 idle tasks
// against a plain walk of the same nodes.
//
// The ratios come from pairs timed alternately in one benchmark: every iteration runs the
// engine's loop, then one `lua5.4` process running the same loop; each side times its second run
// (after one that warms it) in processor time of its own process (the engine with clock(), Lua
// with os.clock, which is clock()), so both sides of a pair see the same machine load and neither
// counts the time the machine gives to other processes; Lua's start-up is outside its figure.
// The program pins itself to one processor before the first benchmark (the Lua processes it
// starts inherit that), so that both sides run on the same core. The counters are the medians of
// the pairs' times and of their ratios. The fair peer is Lua with local variables: the engine's
// variables are numbered slots resolved at load, as Lua's locals are registers; Lua with globals
// pays a table lookup per access and is kept only as context. The full_path pair runs the
// engine's plain loop with the runner's direct path off (every instruction through its handler).
//
// The shapes, 10^6 rounds each (x, i and j are variables 1000, 1001 and 1002; the Lua side uses
// locals and a local function or table):
//   plain          x += i * 2; i += 1
//   branches       IF i % 3 == 0 { x += i } ELSE { x -= 1 }; i += 1
//   branches4      IF i % 4 == 0 { x += i } ELSE-IF i % 4 == 1 { x -= 1 } ELSE { x += 2 }; i += 1
//   calls          CALL ADD(i); i += 1 with ADD: x += 53[1] * 2; RETURN (the routine reads its
//                  argument, as Lua's add(a) x = x + a * 2 end does)
//   calls_result   CALL MUL(i, 2); x += 60[1]; i += 1 with MUL: RETURN(53[1] * 53[2]) (two
//                  arguments, a returned value read by the caller; Lua x = x + mul(i, 2))
//   calls_far      the same with MUL in another script
//   calls_double   CALL DMUL(; i as a double); x += 61[1]; i += 1 with DMUL: d = 54[1] * 2.0;
//                  RETURN(; d) (a double argument and a double result; Lua
//                  x = x + math.floor(dmul(i + 0.0)) with dmul(d) return d * 2.0 end)
//   calls_text     CALL TXT(; ; "item"); IF 62[1] == "done" { x += i * 2 }; i += 1 with TXT:
//                  RETURN(; ; t), t a text variable holding "done" (a text argument and a text
//                  result the caller reads; Lua if tx("item") == "done" then x = x + i * 2 end
//                  with tx(s) return t end)
//   arrays         1000 times: fill a 1000-element int array (a[j] = j * 2) and sum it
//                  (x += a[j]), j counting up (Lua: a local table, t[j + 1])
//   texts          t = "item" + text(i % 10); IF t == "item3" { x += 1 }; i += 1
//
// The assignment, loop and call commands are the engine's own (bound as the engine binds them at
// start-up); only the frame's yield is a stand-in.
#include <benchmark/benchmark.h>
#include <sched.h>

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
constexpr int64_t kArraySize = 1000;

int32_t BenchYield() { return 1; }

// The loop's body on both sides.
enum BenchBody {
  kBodyPlain,
  kBodyBranches,
  kBodyBranches4,
  kBodyCalls,
  kBodyCallsResult,
  kBodyCallsFar,
  kBodyCallsDouble,
  kBodyCallsText,
  kBodyArrays,
  kBodyTexts
};

constexpr uint16_t kX = 1000, kI = 1001, kJ = 1002, kArray = 1003, kText = 1004, kD = 1005;

// The engine's side of a shape: the body of "SYSTEM"'s counted loop and the routines after it.
void EngineBody(BenchBody body, ScriptAsm& a, ScriptAsm& far) {
  const VtExpr i = ExVar(kI), x = ExVar(kX), j = ExVar(kJ);
  switch (body) {
    case kBodyBranches:
      a.If(i % ExInt(3) == ExInt(0)).Assign(x, i, kOpAdd).Else().Assign(x, ExInt(1), kOpSub);
      a.End();
      break;
    case kBodyBranches4:
      a.If(i % ExInt(4) == ExInt(0)).Assign(x, i, kOpAdd);
      a.ElseIf(i % ExInt(4) == ExInt(1)).Assign(x, ExInt(1), kOpSub);
      a.Else().Assign(x, ExInt(2), kOpAdd).End();
      break;
    case kBodyCalls: a.Call("ADD", {.ints = {i}}); break;
    case kBodyCallsResult:
    case kBodyCallsFar:
      a.Call(body == kBodyCallsFar ? "FARMUL" : "MUL", {.ints = {i, ExInt(2)}});
      a.Assign(x, ExElem(60, {ExInt(1)}), kOpAdd);
      break;
    case kBodyCallsDouble:
      a.Call("DMUL", {.doubles = {i}});
      a.Assign(x, ExElem(61, {ExInt(1)}), kOpAdd);
      break;
    case kBodyCallsText:
      a.Call("TXT", {.texts = {ExText("item")}});
      a.If(ExElem(62, {ExInt(1)}) == ExText("done")).Assign(x, i * ExInt(2), kOpAdd).End();
      break;
    case kBodyArrays:
      a.Assign(j, ExInt(0)).Loop(ExInt(kArraySize));
      a.Assign(ExElem(kArray, {j}), j * ExInt(2)).Assign(j, ExInt(1), kOpAdd).End();
      a.Assign(j, ExInt(0)).Loop(ExInt(kArraySize));
      a.Assign(x, ExElem(kArray, {j}), kOpAdd).Assign(j, ExInt(1), kOpAdd).End();
      break;
    case kBodyTexts:
      a.Assign(ExVar(kText), ExText("item") + ExToText(i % ExInt(10)), kOpSet, kValueText);
      a.If(ExVar(kText) == ExText("item3")).Assign(x, ExInt(1), kOpAdd).End();
      break;
    default: a.Assign(x, i * ExInt(2), kOpAdd); break;
  }
  a.Assign(i, ExInt(1), kOpAdd);
  a.End().Cmd(52).Jump("SYSTEM_START");
  a.Label("ADD").Assign(x, ExElem(53, {ExInt(1)}) * ExInt(2), kOpAdd).Return();
  a.Label("MUL").Return({.ints = {ExElem(53, {ExInt(1)}) * ExElem(53, {ExInt(2)})}});
  a.Label("DMUL").Assign(ExVar(kD), ExElem(54, {ExInt(1)}) * ExFloat(2.0), kOpSet, kValueFloat);
  a.Return({.doubles = {ExVar(kD)}});
  a.Label("TXT").Return({.texts = {ExVar(kText)}});
  far.Label("FARMUL").Return({.ints = {ExElem(53, {ExInt(1)}) * ExElem(53, {ExInt(2)})}});
}

// The Lua side: a function run() doing the same rounds with locals, returning x.
std::string LuaBody(BenchBody body, bool locals) {
  const std::string n = std::to_string(body == kBodyArrays ? kLoopCount / kArraySize : kLoopCount);
  const std::string head = "local function run() local x, i = 0, 0 ";
  const std::string loop = "for _ = 1, " + n + " do ";
  switch (body) {
    case kBodyBranches:
      return head + loop + "if i % 3 == 0 then x = x + i else x = x - 1 end i = i + 1 end return x end ";
    case kBodyBranches4:
      return head + loop +
             "if i % 4 == 0 then x = x + i elseif i % 4 == 1 then x = x - 1 else x = x + 2 end "
             "i = i + 1 end return x end ";
    case kBodyCalls:
      return head + "local function add(a) x = x + a * 2 end " + loop +
             "add(i) i = i + 1 end return x end ";
    case kBodyCallsResult:
    case kBodyCallsFar:
      return head + "local function mul(a, b) return a * b end " + loop +
             "x = x + mul(i, 2) i = i + 1 end return x end ";
    case kBodyCallsDouble:
      return head + "local function dmul(d) return d * 2.0 end " + loop +
             "x = x + math.floor(dmul(i + 0.0)) i = i + 1 end return x end ";
    case kBodyCallsText:
      return head + "local t = \"done\" local function tx(s) return t end " + loop +
             "if tx(\"item\") == \"done\" then x = x + i * 2 end i = i + 1 end return x end ";
    case kBodyArrays: {
      const std::string m = std::to_string(kArraySize);
      return head + "local t = {} " + loop + "local j = 0 for _ = 1, " + m +
             " do t[j + 1] = j * 2 j = j + 1 end j = 0 for _ = 1, " + m +
             " do x = x + t[j + 1] j = j + 1 end i = i + 1 end return x end ";
    }
    case kBodyTexts:
      return head + loop +
             "local t = \"item\" .. (i % 10) if t == \"item3\" then x = x + 1 end i = i + 1 "
             "end return x end ";
    default:
      return locals ? head + loop + "x = x + i * 2 i = i + 1 end return x end "
                    : "local function run() x, i = 0, 0 " + loop +
                          "x = x + i * 2 i = i + 1 end return x end ";
  }
}

// The value x ends with.
int64_t Expected(BenchBody body) {
  int64_t x = 0;
  if (body == kBodyArrays) return kLoopCount / kArraySize * (kArraySize - 1) * kArraySize;
  for (int64_t i = 0; i < kLoopCount; ++i) {
    switch (body) {
      case kBodyBranches: x += i % 3 == 0 ? i : -1; break;
      case kBodyBranches4: x += i % 4 == 0 ? i : i % 4 == 1 ? -1 : 2; break;
      case kBodyTexts: x += i % 10 == 3; break;
      default: x += i * 2; break;
    }
  }
  return x;
}

// The game: "SYSTEM" runs the loop once per frame.
struct BenchGame {
  std::string folder;
  int64_t* x = nullptr;
  int64_t* i = nullptr;
  bool ok = false;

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
    ScriptAsm far(1, "far.txt");
    a.Label("SYSTEM_START")
        .Loop(ExInt(body == kBodyArrays ? kLoopCount / kArraySize : kLoopCount));
    EngineBody(body, a, far);
    VtGame game;
    game.scripts = {a, far};
    for (uint16_t v : {kX, kI, kJ}) {
      VtVarDef d;
      d.number = v;
      game.variables.push_back(d);
    }
    VtVarDef array;
    array.number = kArray;
    array.dims = {static_cast<int32_t>(kArraySize)};
    game.variables.push_back(array);
    VtVarDef real;
    real.number = kD;
    real.type = 2;
    game.variables.push_back(real);
    VtVarDef text;
    text.number = kText;
    text.type = 3;
    text.textValue = ExText("done");  // the texts shape assigns it before reading it
    game.variables.push_back(text);
    FileSourceConfig.gameFolder = folder;
    ok = VtGameWriteFolder(game, folder) && LoadScriptData() == 0 && TaskSystemStart() &&
         VarRecords && VarRecords[kX].ints && VarRecords[kI].ints;
    if (ok) {
      x = VarRecords[kX].ints;
      i = VarRecords[kI].ints;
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

// Runs the loop in lua5.4 twice and returns the seconds the second run took (os.clock inside
// the process): the first warms the interpreter as the engine's untimed run warms the engine.
// Negative when Lua did not run or its x is not the engine's.
double LuaLoopSeconds(bool locals, BenchBody body) {
  const std::string cmd = "lua5.4 -e '" + LuaBody(body, locals) +
                          "run() local t = os.clock() local x = run() "
                          "io.write(os.clock() - t, \" \", x)'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double seconds = -1;
  long long x = 0;
  if (std::fscanf(p, "%lf %lld", &seconds, &x) != 2 || x != Expected(body)) seconds = -1;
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
    t->ifDepth = 0;
    const std::clock_t c0 = std::clock();
    ScriptRunFrame();
    seconds = double(std::clock() - c0) / CLOCKS_PER_SEC;
  }
  return seconds;
}

// The engine's loop and a peer, alternately; peer: 0 Lua with locals, 1 Lua with globals, 2 the
// engine's own loop with the direct path off.
void ScriptVsPeer(benchmark::State& state, BenchBody body, int peer) {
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
      state.SkipWithError("the peer did not run or gave another result");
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
// The pairs' rounds: VANTIR_SCRIPT_ROUNDS overrides them (1 for an instruction count under
// callgrind, where the engine's figures alone matter).
int64_t Rounds(int64_t rounds) {
  const char* v = std::getenv("VANTIR_SCRIPT_ROUNDS");
  return v && std::atoll(v) > 0 ? std::atoll(v) : rounds;
}
#define VT_SCRIPT_PAIR(name, body, peer, rounds)                 \
  BENCHMARK_CAPTURE(ScriptVsPeer, name, body, peer)              \
      ->Iterations(Rounds(rounds))                               \
      ->Unit(benchmark::kMillisecond)
VT_SCRIPT_PAIR(lua_locals, kBodyPlain, 0, 30);
VT_SCRIPT_PAIR(lua_globals, kBodyPlain, 1, 10);
VT_SCRIPT_PAIR(full_path, kBodyPlain, 2, 15);
VT_SCRIPT_PAIR(branches_lua_locals, kBodyBranches, 0, 20);
VT_SCRIPT_PAIR(branches4_lua_locals, kBodyBranches4, 0, 20);
VT_SCRIPT_PAIR(calls_lua_locals, kBodyCalls, 0, 20);
VT_SCRIPT_PAIR(calls_result_lua_locals, kBodyCallsResult, 0, 20);
VT_SCRIPT_PAIR(calls_far_lua_locals, kBodyCallsFar, 0, 20);
VT_SCRIPT_PAIR(calls_double_lua_locals, kBodyCallsDouble, 0, 20);
VT_SCRIPT_PAIR(calls_text_lua_locals, kBodyCallsText, 0, 20);
VT_SCRIPT_PAIR(arrays_lua_locals, kBodyArrays, 0, 20);
VT_SCRIPT_PAIR(texts_lua_locals, kBodyTexts, 0, 15);
#undef VT_SCRIPT_PAIR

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

// Pins the program to the processor it starts on (the Lua peers it starts inherit the pin).
void PinToOneProcessor() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

int main(int argc, char** argv) {
  PinToOneProcessor();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
