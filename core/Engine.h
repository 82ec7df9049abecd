// Engine-wide state that every module reads: the quit flag and the engine lock.
//
// QuitRequested: set by many writers (quit requests, fatal error reports, the sound thread,
// shutdown), cleared by none. Every loop and thread polls it. Atomic because the main thread,
// the frame-loop thread, the sound thread and the pixel workers all read and write it.
//
// EngineLock: a recursive mutex (it stands where a re-entrant critical section stood). It guards
// only the sound objects and their command queue, the thread state bytes and the dropped-file
// list. The object tree, the scripts and the pixel workers use no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

extern std::atomic<uint8_t> QuitRequested;
extern std::recursive_mutex EngineLock;

// Sets QuitRequested to 1 (never clears it).
inline void QuitRequestSet() { QuitRequested.store(1, std::memory_order_relaxed); }
inline bool QuitIsRequested() { return QuitRequested.load(std::memory_order_relaxed) != 0; }
