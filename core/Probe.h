// System probes and small routines: the NT-family test, the DirectX version probe, file version
// numbers, and program start-up for the tools the engine launches
// (settings tool, the author's editor). The operating-system code and its build table live with
// start-up (core/Startup.h).
//
// On Linux there is no DirectX: the probe fails, so the DirectX version is 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 1: the system belongs to the NT family (Linux is treated like it).
uint8_t IsWindowsNt();

// ---- Versions --------------------------------------------------------------------------------

// HRESULT-style results of FileVersionGet.
constexpr int32_t kResultInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr int32_t kResultFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kResultOutOfMemory = static_cast<int32_t>(0x8007000Eu);

// Four 16-bit parts packed into 64 bits, major in the top 16 bits.
uint64_t VersionPack64(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision);
// -1, 0 or 1 (high 32 bits compared first, then the low 32 bits).
int32_t Version64Compare(uint64_t a, uint64_t b);
// The file's 64-bit version: kResultInvalidArg for null arguments, kResultFail when the file
// carries no version information (every file on Linux), else 0.
int32_t FileVersionGet(const char* path, uint64_t* version);
// The DirectX version: a negative result when there is no DirectX (always on Linux; the outputs
// are then 0).
int32_t DxVersionProbe(uint32_t* major, uint32_t* minor, char* letter);

// ---- Programs --------------------------------------------------------------------------------

// Finds an executable program: a name with '/' is checked as it stands, otherwise each folder of
// $PATH is searched (PlatformFindOnPath). True with the program's path.
bool ProgramFindOnPath(const char* name, std::string* path);

// Starts a program without waiting for it (arguments UTF-8, program first). Returns 0 when it was
// started, -1 otherwise. Tests replace the launcher to see the command without starting it.
int ProgramStart(const std::vector<std::string>& argv);
using ProgramStartFn = int (*)(const std::vector<std::string>& argv);
void ProgramStartSetHook(ProgramStartFn fn);  // null restores the real launcher
