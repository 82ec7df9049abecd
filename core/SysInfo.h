// The engine's debug log and the system report written to it.
//
// The debug log is off by default: its lines go to a sink that is empty unless a test installs
// one or a game author asks for the log through VANTIR_DEBUG_LOG (DebugLogSinkFromEnvironment). The system report (start-up, Direct3D modes only)
// writes the system's description to it; it deletes no file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Format.h"

// ---- Debug log ---------------------------------------------------------------------------------

using DebugLogSinkFn = void (*)(const char* line);
void DebugLogSetSink(DebugLogSinkFn fn);  // null: lines are discarded
void DebugLogV(const char* fmt, const FormatArg* args, size_t n);
// The sink a game author switches on: VANTIR_DEBUG_LOG names a file that receives the log (made
// anew for each run), or is "-" for standard error. Lines are written in UTF-8, one per line,
// each as soon as it is logged. Unset or empty: the log stays off. A file that cannot be made is
// said on standard error once and the log stays off.
void DebugLogSinkFromEnvironment();
template <class... A>
void DebugLog(const char* fmt, const A&... a) {
  const FormatArg args[sizeof...(A) + 1] = {FormatArg(a)..., FormatArg(int64_t{0})};
  DebugLogV(fmt, args, sizeof...(A));
}

// Writes "not built yet: <what>" to the debug log the first time a stand-in for a module that is
// not built yet runs (once is that stand-in's own flag).
void DebugLogNotBuilt(std::atomic<uint8_t>* once, const char* what);

// ---- System report -----------------------------------------------------------------------------

// The processor's name (the CPU's brand string, else /proc/cpuinfo's model name, else "").
std::string CpuNameGet();
// Total and available memory in MB from /proc/meminfo (0 when unknown).
void MemoryMegabytes(uint32_t* total, uint32_t* available);
// The best rate of a sound capability mask, or "Disable".
const char* SoundFormatName(uint32_t mask);
// Lists the display modes of the Direct3D adapter (there is none: only the closing line).
void ListDisplayModes();
// Start-up step 29: writes the report's lines to the debug log, from start-up's system values
// (EngineProcess.OsCode, EngineProcess.CpuCount, EngineRun.WorkerCount, the desktop,
// EngineProcess.DxVersion) and CpuFeatures.
void WriteSystemReport();
// 1 when the engine runs with administrator rights (always on the old systems without them).
uint8_t IsUserAdmin();
