// The pixel worker pool (see Workers.h).
//
// Each worker has three auto-reset signals: start (clear at creation), acknowledge (clear) and
// done (set at creation, so a wait on an idle worker returns at once). The worker loop:
//   1. wait for start;  2. clear done, set acknowledge;  3. when the pool stops: set done, end;
//   4. run the job by its type, set done, back to 1.
// The acknowledge step guarantees that the dispatcher does not refill the record before the
// worker has taken it and cleared done. Stopping is the pool's own flag, not the quit request:
// after a fatal error the frame still finishes its drawing, and nothing waits on a dead worker.
#include "core/Workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// A signal that wakes one waiter and clears itself (an auto-reset event). A waiter first spins
// briefly, then yields its core for a while: band jobs come in bursts (one per layer), and a
// sleeping thread takes tens of microseconds to wake, longer than a small layer takes to draw;
// yielding keeps the waiting from starving busy threads when there are fewer free cores than
// threads. Only then does it sleep on the condition variable. The flag store in Set and the sleeper count read after it, and the
// count increment and the flag read in Wait, are sequentially consistent, so either the setter
// sees the sleeper or the sleeper sees the flag.
struct AutoResetSignal {
  std::atomic<int> state{0};  // 1 = set
  std::atomic<int> sleepers{0};
  std::mutex mutex;
  std::condition_variable cv;

  void Set() {
    state.store(1);
    if (sleepers.load() > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      cv.notify_one();
    }
  }
  void Clear() { state.store(0); }
  bool TryTake() {
    int expected = 1;
    return state.compare_exchange_strong(expected, 0);
  }
  void Wait() {
    std::chrono::steady_clock::time_point yieldEnd{};
    for (int i = 0; i < kSpinRounds + kYieldRounds; ++i) {
      if (state.load(std::memory_order_relaxed) == 1 && TryTake()) return;
      if (i < kSpinRounds) {
        CpuRelax();
        continue;
      }
      // On a loaded machine one yield can give the core away for a whole time slice, and a
      // thread that keeps yielding is woken later than one asleep on the condition variable:
      // the yielding ends after a short time, not only after a count.
      const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
      if (i == kSpinRounds) {
        yieldEnd = now + kYieldTime;
      } else if (now >= yieldEnd) {
        break;
      }
      std::this_thread::yield();  // hand the core to a thread with work when cores are short
    }
    std::unique_lock<std::mutex> lock(mutex);
    sleepers.fetch_add(1);
    while (!TryTake()) cv.wait(lock);
    sleepers.fetch_sub(1);
  }

  static constexpr int kSpinRounds = 100;
  static constexpr int kYieldRounds = 400;
  static constexpr std::chrono::microseconds kYieldTime{200};
  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }
};

// The chunks of a WorkerRunChunks dispatch, shared by its workers.
struct ChunkQueue {
  std::atomic<int32_t> next{0};
  int32_t count = 0;
  int32_t rowBase = 0, rows = 0, chunkRows = 1;
  const int32_t* edges = nullptr;  // set: chunk c is rows edges[c] .. edges[c + 1] - 1
  WorkerChunkTrace* trace = nullptr;
};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Set by benchmarks between dispatches (WorkerChunkTraceSet).
WorkerChunkTrace* ChunkTrace = nullptr;

struct WorkerSlot {
  WorkerJob job{};
  ChunkQueue* chunks = nullptr;  // set: take chunks from it instead of running job's band
  AutoResetSignal start, acknowledge, done;
  std::thread thread;
};

// Runs job over chunks taken from q until none is left; `runner` names the thread in a trace.
void ChunksRun(WorkerJob job, ChunkQueue* q, int runner) {
  WorkerChunkTrace* const t = q->trace;
  if (t) t->runnerWakeNs[runner] = NowNs();
  for (;;) {
    const int32_t c = q->next.fetch_add(1, std::memory_order_relaxed);
    if (c >= q->count) break;
    if (q->edges) {
      job.rowBegin = q->edges[c];
      job.rowEnd = q->edges[c + 1];
    } else {
      const int64_t begin = int64_t{q->rowBase} + int64_t{c} * q->chunkRows;
      job.rowBegin = static_cast<int32_t>(begin);
      job.rowEnd = static_cast<int32_t>(
          std::min<int64_t>(begin + q->chunkRows, int64_t{q->rowBase} + q->rows));
    }
    if (t && c < WorkerChunkTrace::kChunkMax) {
      t->chunkRunner[c] = runner;
      t->chunkBeginNs[c] = NowNs();
      WorkerJobRun(&job);
      t->chunkEndNs[c] = NowNs();
    } else {
      WorkerJobRun(&job);
    }
  }
  if (t) t->runnerDoneNs[runner] = NowNs();
}

struct JobHandlerEntry {
  int32_t type;
  WorkerJobHandler handler;
};
constexpr int kJobHandlerMax = 16;

// Written at start-up (registration) before any dispatch; read by workers during dispatches.
JobHandlerEntry JobHandlers[kJobHandlerMax];

// The pool. Written by PixelWorkersStart / PixelWorkersStop under PoolMutex; the dispatcher holds
// PoolMutex for the whole dispatch, so start, stop and dispatch never overlap.
std::mutex PoolMutex;
WorkerSlot* Slots = nullptr;  // kWorkerMax slots while running
int Count = 0;
int LastCount = 1;
int Armed = 0;  // workers the first dispatch starts (PixelWorkersArm), 0 none
std::atomic<bool> Stopping{false};

void PixelWorkerThread(WorkerSlot* slot) {
  for (;;) {
    slot->start.Wait();
    slot->done.Clear();
    slot->acknowledge.Set();
    if (Stopping.load(std::memory_order_acquire)) {
      slot->done.Set();
      return;
    }
    if (slot->chunks)
      ChunksRun(slot->job, slot->chunks, slot->job.index);
    else
      WorkerJobRun(&slot->job);
    slot->done.Set();
  }
}

// Stops and joins the first `n` workers; PoolMutex held.
void StopLocked(int n) {
  Stopping.store(true, std::memory_order_release);
  for (int i = 0; i < n; ++i) Slots[i].start.Set();
  for (int i = 0; i < n; ++i)
    if (Slots[i].thread.joinable()) Slots[i].thread.join();
  delete[] Slots;
  Slots = nullptr;
  Count = 0;
  Stopping.store(false, std::memory_order_release);
}

}  // namespace

bool WorkerJobRegister(int32_t type, WorkerJobHandler handler) {
  for (JobHandlerEntry& e : JobHandlers) {
    if (e.handler != nullptr && e.type == type) {
      e.handler = handler;
      return true;
    }
  }
  if (handler == nullptr) return true;
  for (JobHandlerEntry& e : JobHandlers) {
    if (e.handler == nullptr) {
      e = JobHandlerEntry{type, handler};
      return true;
    }
  }
  return false;
}

void WorkerJobRun(const WorkerJob* job) {
  if (job->rowBegin >= job->rowEnd && job->type != kWorkerJobCall) return;
  for (const JobHandlerEntry& e : JobHandlers) {
    if (e.handler != nullptr && e.type == job->type) {
      e.handler(job);
      return;
    }
  }
}

namespace {

// Starts `count` workers (clamped to 1..64); PoolMutex held. The number started, 0 on failure.
int StartLocked(int count) {
  Armed = 0;
  if (Count > 0) return Count;
  if (count < 1) count = 1;
  if (count > kWorkerMax) count = kWorkerMax;
  Slots = new WorkerSlot[kWorkerMax];
  for (int i = 0; i < count; ++i) {
    Slots[i].job.index = i;
    Slots[i].done.state.store(1);
  }
  for (int i = 0; i < count; ++i) {
    try {
      Slots[i].thread = std::thread(PixelWorkerThread, &Slots[i]);
    } catch (const std::system_error&) {
      StopLocked(i);
      return 0;
    }
  }
  Count = count;
  LastCount = count;
  return count;
}

// A dispatch starts the armed pool first.
void StartArmedLocked() {
  if (Count == 0 && Armed > 0) StartLocked(Armed);
}

}  // namespace

int PixelWorkersStart(int count) {
  std::lock_guard<std::mutex> lock(PoolMutex);
  return StartLocked(count);
}

int PixelWorkersArm(int count) {
  std::lock_guard<std::mutex> lock(PoolMutex);
  if (Count > 0) return Count;
  Armed = std::clamp(count, 1, kWorkerMax);
  return Armed;
}

void PixelWorkersStop() {
  std::lock_guard<std::mutex> lock(PoolMutex);
  Armed = 0;
  if (Count > 0) StopLocked(Count);
}

int PixelWorkerCount() {
  std::lock_guard<std::mutex> lock(PoolMutex);
  return Count > 0 ? Count : Armed;
}

void WorkerBand(int32_t rowBase, int32_t rows, int i, int n, int32_t* begin, int32_t* end) {
  const int64_t r = rows > 0 ? rows : 0;
  *begin = static_cast<int32_t>(rowBase + static_cast<int64_t>(i) * r / n);
  *end = static_cast<int32_t>(rowBase + static_cast<int64_t>(i + 1) * r / n);
}

void WorkerRunBands(const WorkerJob* proto, int32_t rowBase, int32_t rows) {
  std::lock_guard<std::mutex> lock(PoolMutex);
  StartArmedLocked();
  if (Count == 0) {
    for (int i = 0; i < LastCount; ++i) {
      WorkerJob job = *proto;
      job.index = i;
      job.bandCount = LastCount;
      WorkerBand(rowBase, rows, i, LastCount, &job.rowBegin, &job.rowEnd);
      WorkerJobRun(&job);
    }
    return;
  }
  for (int i = 0; i < Count; ++i) {
    WorkerSlot& slot = Slots[i];
    slot.job = *proto;
    slot.job.index = i;
    slot.job.bandCount = Count;
    WorkerBand(rowBase, rows, i, Count, &slot.job.rowBegin, &slot.job.rowEnd);
    slot.start.Set();
    slot.acknowledge.Wait();
  }
  for (int i = 0; i < Count; ++i) Slots[i].done.Wait();
}

void WorkerChunkTraceSet(WorkerChunkTrace* trace) {
  std::lock_guard<std::mutex> lock(PoolMutex);
  ChunkTrace = trace;
}

bool WorkerChunkCallerTakes = true;

namespace {

void ChunksDispatch(const WorkerJob* proto, ChunkQueue& q) {
  std::lock_guard<std::mutex> lock(PoolMutex);
  StartArmedLocked();
  if (Count == 0) {
    WorkerJob job = *proto;
    job.index = 0;
    job.bandCount = 1;
    ChunksRun(job, &q, 0);
    return;
  }
  // The calling thread takes chunks as the pool's last worker (index Count - 1) and wakes the
  // others: it starts at once, with no wake-up to wait for, and the threads drawing stay as
  // many as the pool's size. No more threads than chunks: a worker without a chunk would only
  // cost its wake-up.
  const bool callerTakes = WorkerChunkCallerTakes;
  const int runners = std::min<int>(Count, q.count);
  const int woken = callerTakes ? runners - 1 : runners;
  WorkerChunkTrace* const t = ChunkTrace;
  if (t) {
    q.trace = t;
    t->dispatchNs = NowNs();
    t->chunkCount = q.count;
    t->runners = callerTakes ? Count : runners;
    for (int r = 0; r < t->runners; ++r) t->runnerWakeNs[r] = t->runnerDoneNs[r] = t->dispatchNs;
  }
  // Every worker is started before any acknowledge is awaited, so the wake-ups overlap; the
  // acknowledges are still taken before the done signals, so no done left set from an earlier
  // dispatch is mistaken for this one's.
  for (int i = 0; i < woken; ++i) {
    WorkerSlot& slot = Slots[i];
    slot.job = *proto;
    slot.job.index = i;
    slot.job.bandCount = Count;
    slot.chunks = &q;
    slot.start.Set();
  }
  if (callerTakes) {
    WorkerJob job = *proto;
    job.index = Count - 1;
    job.bandCount = Count;
    ChunksRun(job, &q, Count - 1);
  }
  for (int i = 0; i < woken; ++i) Slots[i].acknowledge.Wait();
  for (int i = 0; i < woken; ++i) Slots[i].done.Wait();
  for (int i = 0; i < woken; ++i) Slots[i].chunks = nullptr;
  if (t) t->returnNs = NowNs();
}

}  // namespace

void WorkerRunChunks(const WorkerJob* proto, int32_t rowBase, int32_t rows, int32_t chunkRows) {
  if (rows <= 0) return;
  ChunkQueue q;
  q.rowBase = rowBase;
  q.rows = rows;
  q.chunkRows = chunkRows < 1 ? 1 : chunkRows;
  q.count = static_cast<int32_t>((int64_t{rows} + q.chunkRows - 1) / q.chunkRows);
  ChunksDispatch(proto, q);
}

void WorkerRunChunkEdges(const WorkerJob* proto, const int32_t* edges, int32_t count) {
  if (count <= 0 || edges == nullptr) return;
  ChunkQueue q;
  q.edges = edges;
  q.count = count;
  ChunksDispatch(proto, q);
}
