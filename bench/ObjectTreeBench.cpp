// Object tree speed: creations in one folder (ascending and random order keys), lookups in a
// folder of 1,000 children, and the per-frame commit over 5,000 graphics objects. Peers measured
// in the same run: std::multimap insertion for creations, std::unordered_map lookup for lookups,
// a plain walk of the same nodes for the commit.
#include <benchmark/benchmark.h>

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

void BM_Create(benchmark::State& state, bool random) {
  const int count = 10000;
  auto names = Names(count);
  auto keys = Keys(count, random);
  for (auto _ : state) {
    ObjectNode* root = ObjectRootCreate(kObjectRecordNone, nullptr);
    ObjectNodeCreate(root, "W0", true, 0);
    for (int i = 0; i < count; ++i) ObjectNodeCreate(root, names[i].c_str(), false, keys[i]);
    state.PauseTiming();
    ObjectSubtreeFree(root);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_CreatePeerMultimap(benchmark::State& state, bool random) {
  const int count = 10000;
  auto names = Names(count);
  auto keys = Keys(count, random);
  for (auto _ : state) {
    std::multimap<int64_t, std::string> m;
    for (int i = 0; i < count; ++i) m.emplace(keys[i], names[i]);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK_CAPTURE(BM_Create, ascending, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreatePeerMultimap, ascending, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Create, random, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreatePeerMultimap, random, true)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
  const int count = 1000;
  auto names = Names(count);
  ObjectNode* root = ObjectRootCreate(kObjectRecordNone, nullptr);
  ObjectNodeCreate(root, "W0", true, 0);
  for (int i = 0; i < count; ++i) ObjectNodeCreate(root, names[i].c_str(), false, i);
  std::mt19937 rng(3);
  std::vector<int> order(1000000);
  for (int& i : order) i = static_cast<int>(rng() % count);
  for (auto _ : state) {
    for (int i : order) benchmark::DoNotOptimize(ObjectNodeFind(root, names[i], kObjectFindLeaf));
  }
  state.SetItemsProcessed(state.iterations() * order.size());
  ObjectSubtreeFree(root);
}

void BM_LookupPeerUnorderedMap(benchmark::State& state) {
  const int count = 1000;
  auto names = Names(count);
  std::unordered_map<std::string, int> m;
  for (int i = 0; i < count; ++i) m.emplace(names[i], i);
  std::mt19937 rng(3);
  std::vector<int> order(1000000);
  for (int& i : order) i = static_cast<int>(rng() % count);
  for (auto _ : state) {
    for (int i : order) benchmark::DoNotOptimize(m.find(names[i]));
  }
  state.SetItemsProcessed(state.iterations() * order.size());
}

BENCHMARK(BM_Lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupPeerUnorderedMap)->Unit(benchmark::kMillisecond);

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
  for (auto _ : state) {
    state.PauseTiming();
    int index = 0;
    SetPending(root, ++frame, &index);
    LayerTreeResetDirty(root);
    state.ResumeTiming();
    LayerTreeCommit(root);
  }
  state.SetItemsProcessed(state.iterations() * 5000);
  ObjectTreesReset();
}

// The peer: a bare walk over the same nodes reading one byte each.
void BM_CommitPeerWalk(benchmark::State& state) {
  BuildCommitTree();
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  for (auto _ : state) {
    unsigned sum = 0;
    for (ObjectNode* f = root->firstChild->firstChild; f != nullptr; f = f->nextSibling) {
      for (ObjectNode* n = f->firstChild; n != nullptr; n = n->nextSibling) {
        sum += LayerOf(n)->pendingOpacitySet;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 5000);
  ObjectTreesReset();
}

BENCHMARK(BM_Commit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitPeerWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
