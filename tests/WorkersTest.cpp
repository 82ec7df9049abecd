// The pixel worker pool: band split, every band run once, composition bands equal a single-thread
// run, and no dispatch ever hangs (after a quit request, after shutdown, unknown job types).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "core/EngineState.h"
#include "graphics/PixelOps.h"
#include "core/Workers.h"
#include "graphics/Blend.h"

namespace {

constexpr int32_t kJobMark = 9001;

// Rows this test's job has written: marks[row] = worker index + 1, counts[row] = times written.
struct MarkParams {
  std::vector<std::atomic<int>>* counts;
  std::vector<int>* marks;
};

void MarkRows(const WorkerJob* job) {
  const MarkParams* p = static_cast<const MarkParams*>(job->params);
  EXPECT_GE(job->bandCount, 1);
  EXPECT_LT(job->index, job->bandCount);
  for (int32_t y = job->rowBegin; y < job->rowEnd; ++y) {
    (*p->counts)[size_t(y)].fetch_add(1);
    (*p->marks)[size_t(y)] = job->index + 1;
  }
}

// Dispatches the marking job over rows base .. base + rows - 1 and checks that every row was
// written exactly once, by the worker whose band holds it.
void ExpectEveryRowOnce(int32_t base, int32_t rows, int bands) {
  std::vector<std::atomic<int>> counts(size_t(base + rows) + 1);
  std::vector<int> marks(size_t(base + rows) + 1, 0);
  MarkParams params{&counts, &marks};
  WorkerJob job{};
  job.type = kJobMark;
  job.params = &params;
  WorkerRunBands(&job, base, rows);
  for (int i = 0; i < bands; ++i) {
    int32_t b, e;
    WorkerBand(base, rows, i, bands, &b, &e);
    for (int32_t y = b; y < e; ++y) {
      ASSERT_EQ(counts[size_t(y)].load(), 1) << "row " << y;
      ASSERT_EQ(marks[size_t(y)], i + 1) << "row " << y;
    }
  }
  for (int32_t y = 0; y < base; ++y) ASSERT_EQ(counts[size_t(y)].load(), 0);
}

class Workers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PixelOpsInit(true, true);
    BlendTablesInit();
    ASSERT_TRUE(WorkerJobRegister(kJobMark, MarkRows));
  }
  void TearDown() override { PixelWorkersStop(); }
};

TEST_F(Workers, BandsPartitionTheRowsForEveryPoolSize) {
  for (int n = 1; n <= 64; ++n) {
    for (int32_t rows : {0, 1, 7, 63, 64, 65, 1080}) {
      int32_t expect = 5;
      for (int i = 0; i < n; ++i) {
        int32_t b, e;
        WorkerBand(5, rows, i, n, &b, &e);
        ASSERT_EQ(b, 5 + int64_t(i) * rows / n);
        ASSERT_EQ(b, expect) << n << " " << rows;
        ASSERT_LE(e - b, rows / n + 1);
        ASSERT_GE(e - b, rows / n);
        expect = e;
      }
      ASSERT_EQ(expect, 5 + rows);
    }
  }
}

// Chunks: every row of the range exactly once, each chunk whole on one worker (a chunk's rows
// carry one mark), none outside, for pools of every shape and with the pool stopped (inline);
// chunks of one size and chunks given by their edges.
TEST_F(Workers, EveryChunkRunsOnce) {
  for (int n : {0, 1, 3, 8}) {
    if (n > 0) {
      ASSERT_EQ(PixelWorkersStart(n), n);
    }
    for (int32_t rows : {0, 1, 16, 17, 1080}) {
      for (int32_t chunk : {1, 16, 100, 5000}) {
        const int32_t base = 4;
        std::vector<std::atomic<int>> counts(size_t(base + rows) + 1);
        std::vector<int> marks(size_t(base + rows) + 1, 0);
        MarkParams params{&counts, &marks};
        WorkerJob job{};
        job.type = kJobMark;
        job.params = &params;
        WorkerRunChunks(&job, base, rows, chunk);
        for (int32_t y = 0; y < base; ++y) ASSERT_EQ(counts[size_t(y)].load(), 0);
        for (int32_t y = base; y < base + rows; ++y) {
          ASSERT_EQ(counts[size_t(y)].load(), 1) << n << " " << rows << " " << chunk << " " << y;
          const int32_t first = base + (y - base) / chunk * chunk;
          ASSERT_EQ(marks[size_t(y)], marks[size_t(first)]) << y;
        }
        ASSERT_EQ(counts[size_t(base + rows)].load(), 0);
      }
    }
    // Chunks of uneven sizes, given by their edges.
    const std::vector<std::vector<int32_t>> edgeLists = {
        {4, 5}, {4, 40, 60, 70, 75, 77, 78}, {0, 16, 32, 48, 56, 60, 62, 63}, {100, 1180}};
    for (const std::vector<int32_t>& edges : edgeLists) {
      const size_t end = size_t(edges.back());
      std::vector<std::atomic<int>> counts(end + 1);
      std::vector<int> marks(end + 1, 0);
      MarkParams params{&counts, &marks};
      WorkerJob job{};
      job.type = kJobMark;
      job.params = &params;
      WorkerRunChunkEdges(&job, edges.data(), int32_t(edges.size() - 1));
      for (size_t c = 0; c + 1 < edges.size(); ++c)
        for (int32_t y = edges[c]; y < edges[c + 1]; ++y) {
          ASSERT_EQ(counts[size_t(y)].load(), 1) << n << " workers, row " << y;
          ASSERT_EQ(marks[size_t(y)], marks[size_t(edges[c])]) << y;
        }
      for (int32_t y = 0; y < edges.front(); ++y) ASSERT_EQ(counts[size_t(y)].load(), 0);
      ASSERT_EQ(counts[end].load(), 0);
    }
    PixelWorkersStop();
  }
}

// The calling thread takes chunks as the pool's last worker: a pool of one draws on the calling
// thread alone, and a larger pool never has more threads drawing than its size, each chunk with
// its thread's index. The chunks take a little time, so that the woken workers take some.
constexpr int32_t kJobThread = kJobMark + 2;
struct ThreadParams {
  std::vector<std::thread::id>* threads;  // per chunk
  std::vector<int>* indices;
};
void NoteThread(const WorkerJob* job) {
  const ThreadParams* p = static_cast<const ThreadParams*>(job->params);
  (*p->threads)[size_t(job->rowBegin)] = std::this_thread::get_id();
  (*p->indices)[size_t(job->rowBegin)] = job->index;
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST_F(Workers, ChunksRunOnTheCallingThreadAndNoMoreThreadsThanThePool) {
  ASSERT_TRUE(WorkerJobRegister(kJobThread, NoteThread));
  for (int n : {1, 2, 4, 8}) {
    ASSERT_EQ(PixelWorkersStart(n), n);
    for (int round = 0; round < 20; ++round) {
      const int32_t chunks = 64;
      std::vector<std::thread::id> threads(chunks);
      std::vector<int> indices(chunks, -1);
      ThreadParams params{&threads, &indices};
      WorkerJob job{};
      job.type = kJobThread;
      job.params = &params;
      WorkerRunChunks(&job, 0, chunks, 1);
      std::vector<std::pair<std::thread::id, int>> seen;
      for (int32_t c = 0; c < chunks; ++c) {
        ASSERT_GE(indices[size_t(c)], 0);
        ASSERT_LT(indices[size_t(c)], n);
        // The calling thread runs as index n - 1, and one index is one thread.
        ASSERT_EQ(threads[size_t(c)] == std::this_thread::get_id(), indices[size_t(c)] == n - 1)
            << n << " workers, chunk " << c;
        const std::pair<std::thread::id, int> p{threads[size_t(c)], indices[size_t(c)]};
        if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
      }
      EXPECT_LE(int(seen.size()), n);
      if (n == 1) {
        EXPECT_EQ(seen.size(), 1u);
      }
    }
    PixelWorkersStop();
  }
  ASSERT_TRUE(WorkerJobRegister(kJobThread, nullptr));
}

TEST_F(Workers, EveryBandRunsOnceOnItsWorker) {
  for (int n : {1, 2, 3, 4, 8, 64}) {
    ASSERT_EQ(PixelWorkersStart(n), n);
    EXPECT_EQ(PixelWorkersStart(n + 1), n);  // a running pool is not restarted
    for (int32_t rows : {0, 1, 5, 100, 1081}) ExpectEveryRowOnce(3, rows, n);
    // Many dispatches in a row reuse the same records without a lost wake-up.
    for (int k = 0; k < 200; ++k) ExpectEveryRowOnce(0, 17, n);
    PixelWorkersStop();
    EXPECT_EQ(PixelWorkerCount(), 0);
  }
}

// The threads of this process, once no thread has come or gone for 50 ms (the workers of an
// earlier pool may still be ending).
int SettledThreadCount() {
  const auto count = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
      n += e.is_directory();
    return n;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int last = count();
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int now = count();
    if (now == last) break;
    last = now;
  }
  return last;
}

// An armed pool starts no thread until the first dispatch, which starts its workers and runs on
// them; a pool armed and stopped never starts, and dispatches then run inline.
TEST_F(Workers, ArmedPoolStartsWithItsFirstDispatch) {
  const int threads = SettledThreadCount();
  EXPECT_EQ(PixelWorkersArm(3), 3);
  EXPECT_EQ(PixelWorkerCount(), 3);
  EXPECT_EQ(SettledThreadCount(), threads);
  ExpectEveryRowOnce(0, 100, 3);
  EXPECT_EQ(SettledThreadCount(), threads + 3);
  EXPECT_EQ(PixelWorkersArm(7), 3);  // a running pool is not armed again
  PixelWorkersStop();
  EXPECT_EQ(PixelWorkerCount(), 0);
  PixelWorkersArm(4);
  PixelWorkersStop();
  EXPECT_EQ(PixelWorkerCount(), 0);
  ExpectEveryRowOnce(0, 100, 3);  // inline, with the bands of the last pool that ran
  EXPECT_EQ(SettledThreadCount(), threads);
}

// A job type without a handler (never registered, or registered and then removed) runs nothing,
// yet every band reports done: the dispatch returns, and the next job finds every worker ready.
TEST_F(Workers, UnknownJobTypesStillFinish) {
  constexpr int32_t kJobRemoved = kJobMark + 1;
  ASSERT_TRUE(WorkerJobRegister(kJobRemoved, MarkRows));
  ASSERT_TRUE(WorkerJobRegister(kJobRemoved, nullptr));
  // The dispatches run on a thread of their own, so that one that never returns fails the test
  // instead of hanging it.
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread dispatcher([&finished] {
    for (int n : {1, 4}) {
      EXPECT_EQ(PixelWorkersStart(n), n);
      for (int32_t type : {0, 12345, -1, kJobRemoved}) {
        SCOPED_TRACE(testing::Message() << "type " << type << ", " << n << " workers");
        std::vector<std::atomic<int>> counts(101);
        std::vector<int> marks(101, 0);
        MarkParams params{&counts, &marks};
        WorkerJob job{};
        job.type = type;
        job.params = &params;
        WorkerRunBands(&job, 0, 100);
        for (size_t y = 0; y < counts.size(); ++y) EXPECT_EQ(counts[y].load(), 0) << "row " << y;
        ExpectEveryRowOnce(0, 100, n);
      }
      PixelWorkersStop();
    }
    finished.set_value();
  });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "a dispatch of a job type without a handler never returned\n");
    std::abort();
  }
  dispatcher.join();
}

// A layer composed through the pool (job 101/103/104) equals the kernels run on one thread.
TEST_F(Workers, CompositionBandsEqualOneThread) {
  const int w = 37, h = 53, dstW = 50;
  std::vector<uint8_t> src(size_t(w) * h * 4), mask(src.size()), dst(size_t(dstW) * 60 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + 7), mask[i] = uint8_t(i * 29);
  for (size_t i = 0; i < dst.size(); ++i) dst[i] = uint8_t(i * 17 + 3);
  RuleTableBuild(150, 40);
  for (WorkerJobType type : {kCompositeBandPlain, kCompositeBandAlpha, kCompositeBandRule, kCompositeBandRuleAlpha}) {
    for (int mode : {0, 3, 10, 15, 18, 99}) {
      WorkerJob job{};
      job.type = type;
      job.width = w - 2;
      job.srcX = 2;
      job.srcRowBase = 0;
      job.srcRowPixels = w;
      job.srcPixels = src.data();
      job.dstX = 10;
      job.dstRowBase = 4;
      job.dstRowPixels = dstW;
      job.opacity = 200;
      job.blendMode = mode;
      job.maskRowPixels = w;
      job.maskPixels = mask.data();
      std::vector<uint8_t> want = dst;
      const BlendGroup group = type == kCompositeBandPlain ? kBlendGroupPlain
                               : type == kCompositeBandAlpha ? kBlendGroupAlpha
                               : type == kCompositeBandRule  ? kBlendGroupRule
                                                             : kBlendGroupRuleAlpha;
      BlendKernelChoice k;
      ASSERT_TRUE(BlendKernelChoose(group, mode, 200, &k));
      for (int y = 0; y < h; ++y) {
        uint8_t* d = want.data() + (size_t(4 + y) * dstW + 10) * 4;
        const uint8_t* s = src.data() + (size_t(y) * w + 2) * 4;
        if (k.row) k.row(d, s, k.opacity, (w - 2) * 4);
        else k.rule(d, s, mask.data() + (size_t(y) * w + 2) * 4, 150, 40, (w - 2) * 4);
      }
      for (int n : {1, 4, 64}) {
        PixelWorkersStart(n);
        std::vector<uint8_t> got = dst;
        job.dstPixels = got.data();
        WorkerRunBands(&job, 0, h);
        ASSERT_EQ(got, want) << "type " << type << " mode " << mode << " workers " << n;
        PixelWorkersStop();
      }
    }
  }
}

// Last: the quit flag is never cleared in the engine. After a quit request the pool still runs
// every band; after shutdown a dispatch runs inline; neither waits for ever.
TEST_F(Workers, ZDispatchAfterQuitAndAfterStopCompletes) {
  PixelWorkersStart(8);
  QuitRequestSet();
  ExpectEveryRowOnce(0, 500, 8);
  ExpectEveryRowOnce(0, 500, 8);
  PixelWorkersStop();
  PixelWorkersStop();  // twice is harmless
  ExpectEveryRowOnce(0, 500, 8);  // inline, same bands as the last pool
  EXPECT_EQ(PixelWorkersStart(2), 2);  // and the pool can come back
  ExpectEveryRowOnce(0, 33, 2);
  EngineRun.QuitRequested.store(0);
}

}  // namespace
