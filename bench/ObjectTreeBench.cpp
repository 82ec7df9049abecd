// Object tree speed: creations in one folder (ascending and random order keys), lookups in a
// folder of 1,000 children, and the per-frame commit over 5,000 graphics objects. Each figure is
// paired with a peer timed alternately in the same benchmark (every iteration times the engine,
// then the peer, on the same data), and `ratio` is the median of the iterations' engine / peer:
//   creations  std::multimap<int64_t, std::string> insertion of the same keys and names: an
//              ordered container of named entries by key, which is what a folder is (the tree
//              also keeps a name index and sibling links: goal within 1.5x);
//   lookups    std::unordered_map<std::string, int> finds of the same names: a hash lookup by
//              name, as the tree's name index;
//   commit     a bare walk over the same nodes reading one byte each: the floor of any pass that
//              visits every object.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Error.h"
#include "graphics/Layer.h"
#include "core/ObjectTree.h"

namespace {

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) names.push_back("W0/obj" + std::to_string(i));
  return names;
}

std::vector<int64_t> Keys(int count, bool random) {
  std::vector<int64_t> keys(count);
  std::mt19937_64 rng(7);
  for (int i = 0; i < count; ++i) keys[i] = random ? static_cast<int64_t>(rng() % 100000) : i;
  return keys;
}

template <typename F>
double TimeOnce(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Records a pair's times; the reported time is the engine's.
struct Pairs {
  std::vector<double> engine, peer;
  void Add(benchmark::State& state, double e, double p) {
    state.SetIterationTime(e);
    engine.push_back(e);
    peer.push_back(p);
  }
  void Report(benchmark::State& state, double items) {
    std::vector<double> ratio;
    for (size_t i = 0; i < engine.size(); ++i) ratio.push_back(engine[i] / peer[i]);
    state.counters["engine_ms"] = Median(engine) * 1e3;
    state.counters["peer_ms"] = Median(peer) * 1e3;
    state.counters["ratio"] = Median(ratio);
    state.SetItemsProcessed(int64_t(double(state.iterations()) * items));
  }
};

// Each side of a pair starts from the same settled heap. glibc leaves small freed chunks
// unmerged until some later large request merges them all, and gives memory back to the system
// when the merged top grows past a threshold: without settling, one side pays for merging the
// other side's frees, or page faults for memory the other side gave back.
void HeapSettle() {
  // Setting the trim threshold also fixes the mmap threshold, which glibc otherwise raises after
  // the first large free: both are set to what a warmed-up process has.
  static const bool settled =
      mallopt(M_TRIM_THRESHOLD, 1 << 30) != 0 && mallopt(M_MMAP_THRESHOLD, 32 << 20) != 0;
  benchmark::DoNotOptimize(settled);
  void* large = std::malloc(64 * 1024);  // a large request merges the freed small chunks
  benchmark::DoNotOptimize(large);
  std::free(large);
}

void BM_Create(benchmark::State& state, bool random) {
  const int count = 10000;
  auto names = Names(count);
  auto keys = Keys(count, random);
  Pairs pairs;
  for (auto _ : state) {
    ObjectNode* root = ObjectRootCreate(kObjectRecordNone, nullptr);
    ObjectNodeCreate(root, "W0", true, 0);
    HeapSettle();
    const double e = TimeOnce([&] {
      for (int i = 0; i < count; ++i) ObjectNodeCreate(root, names[i].c_str(), false, keys[i]);
    });
    ObjectSubtreeFree(root);
    HeapSettle();
    double p;
    {
      std::multimap<int64_t, std::string> m;
      p = TimeOnce([&] {
        for (int i = 0; i < count; ++i) m.emplace(keys[i], names[i]);
        benchmark::DoNotOptimize(m.size());
      });
    }
    pairs.Add(state, e, p);
  }
  pairs.Report(state, count);
}

BENCHMARK_CAPTURE(BM_Create, ascending, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Create, random, true)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
  const int count = 1000;
  auto names = Names(count);
  ObjectNode* root = ObjectRootCreate(kObjectRecordNone, nullptr);
  ObjectNodeCreate(root, "W0", true, 0);
  for (int i = 0; i < count; ++i) ObjectNodeCreate(root, names[i].c_str(), false, i);
  std::unordered_map<std::string, int> m;
  for (int i = 0; i < count; ++i) m.emplace(names[i], i);
  std::mt19937 rng(3);
  std::vector<int> order(100000);
  for (int& i : order) i = static_cast<int>(rng() % count);
  Pairs pairs;
  for (auto _ : state) {
    const double e = TimeOnce([&] {
      for (int i : order) benchmark::DoNotOptimize(ObjectNodeFind(root, names[i], kObjectFindLeaf));
    });
    const double p = TimeOnce([&] {
      for (int i : order) benchmark::DoNotOptimize(m.find(names[i]));
    });
    pairs.Add(state, e, p);
  }
  pairs.Report(state, double(order.size()));
  ObjectSubtreeFree(root);
}

BENCHMARK(BM_Lookup)->UseManualTime()->Unit(benchmark::kMillisecond);

// 5,000 objects: 50 folders of 99 leaves each, every tenth with a pending opacity.
void BuildCommitTree() {
  LayerTreeCreate(1280, 720);  // the main window folder W0
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  for (int f = 0; f < 50; ++f) {
    std::string folder = "W0/f" + std::to_string(f);
    LayerImageCreate(folder.c_str(), 64, 64, f);
    for (int i = 0; i < 99; ++i) {
      std::string leaf = folder + "/l" + std::to_string(i);
      ObjectNode* n = ObjectNodeCreate(root, leaf.c_str(), false, i);
      LayerImageAttach(n);
    }
  }
}

void SetPending(ObjectNode* n, int frame, int* index) {
  for (; n != nullptr; n = n->nextSibling) {
    if (LayerImage* m = LayerOf(n); m != nullptr && (*index)++ % 10 == 0) {
      m->pendingOpacity = static_cast<int16_t>(frame & 255);
      m->pendingOpacitySet = 1;
    }
    SetPending(n->firstChild, frame, index);
  }
}

void BM_Commit(benchmark::State& state) {
  BuildCommitTree();
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  int frame = 0;
  Pairs pairs;
  for (auto _ : state) {
    int index = 0;
    SetPending(root, ++frame, &index);
    LayerTreeResetDirty(root);
    const double e = TimeOnce([&] { LayerTreeCommit(root); });
    // The peer: a bare walk over the same nodes reading one byte each.
    const double p = TimeOnce([&] {
      unsigned sum = 0;
      for (ObjectNode* f = root->firstChild->firstChild; f != nullptr; f = f->nextSibling) {
        for (ObjectNode* n = f->firstChild; n != nullptr; n = n->nextSibling) {
          sum += LayerOf(n)->pendingOpacitySet;
        }
      }
      benchmark::DoNotOptimize(sum);
    });
    pairs.Add(state, e, p);
  }
  pairs.Report(state, 5000);
  ObjectTreesReset();
}

BENCHMARK(BM_Commit)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
