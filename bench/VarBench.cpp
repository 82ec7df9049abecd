// Element setters: 10^6 writes to an integer array and to a text array through VarSetNumber and
// VarSetString, each against a plain peer measured in the same run (a bounds-checked write into
// a std::vector<int64_t>, a std::string assignment into a std::vector<std::string>).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "script/ScriptData.h"
#include "script/Var.h"
#include "tools/lib/VtBuild.h"

namespace {

// Each timed iteration makes this many writes, and SetItemsProcessed counts them the same way, so
// the items-per-second rates of the Var setters and their peers compare directly.
constexpr int64_t kWrites = 1000000;
// The index is i & (kElements - 1), so this must stay a power of two. With 4096, i = 5000 gives
// 5000 & 4095 = 904, and every write lands in 0..4095.
constexpr int32_t kElements = 4096;

// Variable 1000: kElements integers; 1001: kElements texts.
struct Vars {
  // Resets the script data and loads slots for 1100 variables. It gives variables 1000 and 1001
  // one dimension of kElements, and only then allocates them, so both arrays hold kElements
  // elements.
  Vars() {
    ScriptDataReset();
    VarModuleInit();
    VtBytes slots = VtVariableSlotsBytes(1100);
    LoadVariableSlotsBytes(slots.data(), slots.size());
    for (int64_t v : {1000, 1001}) {
      VarRecord* r = VarRecordFind(v);
      r->dimensionCount = 1;
      r->dimensions[0] = kElements;
    }
    VarAllocInt(1000, 0);
    VarAllocString(1001, "", 0);
  }
  // Resets the script data again, so the next benchmark's Vars starts from an empty state.
  ~Vars() { ScriptDataReset(); }
};

const char* const kTexts[2] = {"short text", "a somewhat longer text value"};

void BM_VarSetNumber(benchmark::State& state) {
  Vars vars;
  for (auto _ : state) {
    // Writes go round the 4096 elements in order, and each element receives the running counter as
    // its value.
    for (int64_t i = 0; i < kWrites; ++i) VarSetNumber(1000, i & (kElements - 1), i);
    // Forces the writes to count as visible memory effects, so the loop cannot be dropped as dead
    // stores.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
}

void BM_PeerVectorInt(benchmark::State& state) {
  std::vector<int64_t> a(kElements);
  for (auto _ : state) {
    for (int64_t i = 0; i < kWrites; ++i) {
      int64_t e = i & (kElements - 1);
      // The check always passes here. It is kept so the peer pays for a bounds test, as a checked
      // setter would.
      if (e >= 0 && e < static_cast<int64_t>(a.size())) a[static_cast<size_t>(e)] = i;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
}

void BM_VarSetString(benchmark::State& state) {
  Vars vars;
  for (auto _ : state) {
    // kTexts[i & 1] alternates the short and the longer text, so each write replaces an element's
    // text with a text of a different length.
    for (int64_t i = 0; i < kWrites; ++i) VarSetString(1001, i & (kElements - 1), kTexts[i & 1]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
}

void BM_PeerVectorString(benchmark::State& state) {
  std::vector<std::string> a(kElements);
  for (auto _ : state) {
    for (int64_t i = 0; i < kWrites; ++i) a[static_cast<size_t>(i & (kElements - 1))] = kTexts[i & 1];
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
}

}  // namespace

// Registration order sets run order: each plain peer runs just before the Var setter it is
// compared with.
BENCHMARK(BM_PeerVectorInt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarSetNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerVectorString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarSetString)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
