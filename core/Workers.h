// The pixel worker pool: heavy per-frame pixel work split into horizontal bands.
//
// A fixed pool of N workers (1..64) starts once. A dispatcher on the calling thread fills one
// WorkerJob per worker, wakes the workers one by one (start, then wait for the acknowledge that
// the worker has taken its record and cleared its done signal) and then waits for every done
// signal in order, so it returns only when all bands are finished. The dispatcher always uses
// every worker; with more workers than rows some bands are empty and finish at once. Chunked
// dispatches (WorkerRunChunks) differ: the calling thread is one of the threads drawing and
// wakes the others all at once.
//
// Band i of N over R rows starting at base: rows base + i*R/N .. base + (i+1)*R/N.
//
// A job that is not split by rows (kWorkerJobCall: the two halves of a vcg image) reads its part
// from its index; with a pool of one worker, index 0 must take every part (parts p with
// p mod bandCount == index), or the second half would never be decoded.
//
// Jobs are run by type through a small handler table. The modules that own a job register its
// handler (composition by the blend module; scalers, zoom and the vcg decoder by theirs); an
// unregistered or unknown type does nothing and still signals done.
//
// Starting: at once (PixelWorkersStart), or armed (PixelWorkersArm) to start with the first
// dispatch; the engine arms it at start-up.
//
// Stopping: the pool stops only in shutdown (PixelWorkersStop). A quit request does not stop it;
// a dispatch after the pool has stopped (or before it was started or armed) runs its bands
// inline on the calling thread, in band order, so no caller ever waits for a worker that is gone.
//
// State: the pool record is written by PixelWorkersStart / PixelWorkersArm / PixelWorkersStop
// (start-up and shutdown, main thread), by the first dispatch of an armed pool (which starts it)
// and by the dispatching thread (job records, between done and start).
// One dispatch at a time; a mutex makes a second dispatcher wait rather than corrupt the records.
#pragma once

#include <cstdint>

enum WorkerJobType : int32_t {
  kWorkerJobNone = 0,
  kWorkerJobStretchNearest = 11,   // WorkerJobStretchNearest: nearest-neighbour scaled copy
  kWorkerJobStretchSse = 21,       // WorkerJobStretchSse: bilinear scaled copy
  kWorkerJobResizeZoom = 41,       // WorkerJobResizeZoom: zoom of a layer image
  kCompositeBandPlain = 101,       // group A kernels
  kCompositeBandRule = 102,        // group C kernels
  kCompositeBandAlpha = 103,       // group B kernels
  kCompositeBandRuleAlpha = 104,   // group D kernels
  kCompositeBandList = 105,        // a canvas's list of draws (the compositor's band of it)
  kWorkerJobCall = 1001,           // vcg halves: worker 0 the first, worker 1 the second
};

constexpr int kWorkerMax = 64;

// One worker's job. The band fields are filled by WorkerRunBands; the rest is copied from the
// caller's prototype. Composition jobs use the named fields; other jobs carry their own
// parameter block in `params` (owned by the submitter, read-only during the dispatch).
struct WorkerJob {
  int32_t index;      // worker index, set once
  int32_t bandCount;  // bands in this dispatch (the pool size); set by the dispatcher
  int32_t type;       // WorkerJobType
  int32_t rowBegin;
  int32_t rowEnd;  // exclusive
  // Composition (101..104).
  int32_t width;  // band width in pixels
  int32_t srcX;
  int32_t srcRowBase;  // band row y reads source (and mask) row srcRowBase + y
  int32_t dstX;
  int32_t dstRowBase;  // band row y writes destination row dstRowBase + y
  int32_t dstRowPixels;
  uint8_t* dstPixels;
  int32_t srcRowPixels;
  int32_t opacity;
  int32_t ruleProgress;
  int32_t ruleSoftness;
  int32_t blendMode;
  const uint8_t* srcPixels;
  int32_t maskRowPixels;
  const uint8_t* maskPixels;  // mask pixel base; the mask has the source's size and position
  // Other jobs: the submitter's parameter block.
  const void* params;
};

using WorkerJobHandler = void (*)(const WorkerJob* job);

// Registers (or with null removes) the handler of one job type. Returns false for a full table.
// Call at start-up before dispatching.
bool WorkerJobRegister(int32_t type, WorkerJobHandler handler);

// Starts `count` workers (clamped to 1..64). Returns the number started (0 on failure, in which
// case dispatches run inline). A second call while running does nothing and returns the count.
int PixelWorkersStart(int count);
// Arms a pool of `count` workers (clamped to 1..64) that the first dispatch starts, so that a run
// that never splits pixel work starts no thread. Returns that count (the running count when the
// pool already runs). PixelWorkersStop disarms it.
int PixelWorkersArm(int count);

// Stops and joins every worker (shutdown). Later dispatches run inline.
void PixelWorkersStop();

// Workers running now, or armed to start with the first dispatch (0 when stopped).
int PixelWorkerCount();

// Runs `proto` (its type and fields) over rows rowBase .. rowBase + rows - 1 split into one band
// per worker. When the pool is not running the same bands (of the last pool size, 1 if none ever
// ran) run inline in order. Returns when every band is done.
void WorkerRunBands(const WorkerJob* proto, int32_t rowBase, int32_t rows);

// Runs `proto` over rows rowBase .. rowBase + rows - 1 cut into chunks of chunkRows rows (the
// last one shorter) that the workers take in turn until none is left, so that a slow chunk or a
// worker that loses its core does not hold the others back. The calling thread takes chunks too,
// as worker Count - 1, and wakes the other workers (all at once, not one after the other), so
// the threads drawing are as many as the pool's size and a pool of one draws on the calling
// thread alone. A thread may run several chunks, each with its worker index and the pool size
// as bandCount; every row is in exactly one chunk. When the pool is not running the chunks run
// inline in order. Returns when every chunk is done.
void WorkerRunChunks(const WorkerJob* proto, int32_t rowBase, int32_t rows, int32_t chunkRows);

// The same over chunks of any sizes: chunk c (0 .. count - 1) is rows edges[c] .. edges[c + 1] - 1
// (edges ascending, count + 1 of them), taken in order of c.
void WorkerRunChunkEdges(const WorkerJob* proto, const int32_t* edges, int32_t count);

// The timing of chunked dispatches, for benchmarks: while a record is set, every WorkerRunChunks
// dispatch with the pool running overwrites it with its own figures (steady clock, nanoseconds).
// Runner r is the thread that took chunks with worker index r (the calling thread is Count - 1);
// a runner that took none keeps the dispatch's time. Not set in the engine.
struct WorkerChunkTrace {
  static constexpr int kChunkMax = 1024;
  int64_t dispatchNs;  // the dispatch began (before the first worker was woken)
  int64_t returnNs;    // every chunk done, about to return
  int32_t chunkCount;  // chunks of the dispatch (only the first kChunkMax are traced)
  int32_t runners;     // runner slots: the pool size, or the workers woken when the caller waits
  int32_t chunkRunner[kChunkMax];
  int64_t chunkBeginNs[kChunkMax];
  int64_t chunkEndNs[kChunkMax];
  int64_t runnerWakeNs[kWorkerMax];  // the runner began taking chunks
  int64_t runnerDoneNs[kWorkerMax];  // it found none left
};
// Sets (or with null clears) the record; call between dispatches.
void WorkerChunkTraceSet(WorkerChunkTrace* trace);
// Benchmarks only: false makes the calling thread of WorkerRunChunks wait while every worker
// takes chunks, instead of taking chunks as one of them (true, the engine's way).
extern bool WorkerChunkCallerTakes;

// The band split: rows of band i of n (exposed for tests and submitters that prepare per-band
// tables).
void WorkerBand(int32_t rowBase, int32_t rows, int i, int n, int32_t* begin, int32_t* end);

// Runs one job on the calling thread by its type (the worker body's step 4).
void WorkerJobRun(const WorkerJob* job);
