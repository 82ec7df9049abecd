// Scripts run by the runner: 10^6 call/return pairs with 4 integer and 2 text arguments, and
// 10^6 assignments to integer and text array elements, each against a peer measured in the same
// run: a loop of 10^6 plain integer assignments (the runner's cost of one assigned instruction).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/FileSource.h"
#include "core/ObjectTree.h"
#include "platform/Platform.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "script/Var.h"
#include "tools/lib/VtBuild.h"

namespace {

constexpr int64_t kRounds = 1000000;

int32_t Yield() { return 1; }

// Loads a game whose "SYSTEM" task runs `body` once per frame (then yields and starts over).
struct BenchGame {
  std::string folder;
  explicit BenchGame(void (*body)(ScriptAsm&)) {
    char name[] = "/tmp/vantir-flowbench-XXXXXX";
    folder = mkdtemp(name);
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    body(a);
    a.Cmd(52).Jump("SYSTEM_START");
    a.Label("SUB").Return();
    VtGame game;
    game.scripts = {a};
    VtVarDef ints;
    ints.number = 1000;
    ints.dims = {1024};
    VtVarDef texts;
    texts.number = 1001;
    texts.type = 3;
    texts.dims = {1024};
    texts.textValue = ExText("");
    game.variables.insert(game.variables.end(), {ints, texts});
    VtGameWriteFolder(game, folder);
    PlatformInit("test");
    EngineRun.QuitRequested.store(0);
    ObjectTreesReset();
    ScriptDataReset();
    RunnerInit();
    VarModuleInit();
    CommandHandlerBind(52, Yield);
    FileSourceConfig.gameFolder = folder;
    if (LoadScriptData() != 0 || !TaskSystemStart()) std::abort();
  }
  ~BenchGame() {
    ObjectTreesReset();
    ScriptDataReset();
    PlatformShutdown();
    std::filesystem::remove_all(folder);
  }
};

void Run(benchmark::State& state, void (*body)(ScriptAsm&)) {
  BenchGame game(body);
  for (auto _ : state) {
    ScriptRunFrame();
    if (QuitIsRequested()) state.SkipWithError("script error");
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}

void BM_CallReturn4Ints2Texts(benchmark::State& state) {
  Run(state, [](ScriptAsm& a) {
    a.Loop(ExInt(kRounds));
    a.Call("SUB", {.ints = {ExInt(1), ExInt(2), ExInt(3), ExInt(4)},
                   .texts = {ExText("alpha"), ExText("beta")}});
    a.End();
  });
}

void BM_IntElementAssign(benchmark::State& state) {
  Run(state, [](ScriptAsm& a) {
    a.Loop(ExInt(kRounds));
    a.Assign(ExElem(1000, {ExVar(48) % ExInt(1024)}), ExVar(48));
    a.End();
  });
}

void BM_TextElementAssign(benchmark::State& state) {
  Run(state, [](ScriptAsm& a) {
    a.Loop(ExInt(kRounds));
    a.Assign(ExElem(1001, {ExVar(48) % ExInt(1024)}), ExText("some text"));
    a.End();
  });
}

// Peer: the loop with one plain integer assignment per round.
void BM_PeerPlainAssign(benchmark::State& state) {
  Run(state, [](ScriptAsm& a) {
    a.Loop(ExInt(kRounds));
    a.Assign(ExVar(1000), ExInt(1), 1);
    a.End();
  });
}

}  // namespace

BENCHMARK(BM_PeerPlainAssign)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CallReturn4Ints2Texts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IntElementAssign)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TextElementAssign)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
