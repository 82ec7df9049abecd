// The tool's side of the script compiler exchange (core/CompilerBridge.h), for the compiler
// stand-in `vtcom` and the tests' misbehaving compiler: the control block is opened as the
// engine made it, the data block once the engine has made it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlatformSharedMemory;

struct CompilerToolFile {
  std::string name;  // Shift-JIS, as the engine's file lookup names it ("vtbin\vtc.vbn")
  std::vector<uint8_t> data;
};

struct CompilerToolSession {
  PlatformSharedMemory* control = nullptr;
  PlatformSharedMemory* data = nullptr;
  ~CompilerToolSession();
};

// The data block's bytes: for each file u32 L, the name and its NUL (counted in L), u32 D, data.
std::vector<uint8_t> CompilerDataBlock(const std::vector<CompilerToolFile>& files);

// Opens the control block the engine made. False (with a reason) when there is none.
bool CompilerToolOpen(CompilerToolSession* s, std::string* why);
// The control block's bytes (512).
uint8_t* CompilerToolControl(CompilerToolSession* s);
// The folder text the engine wrote (up to its NUL).
std::string CompilerToolFolder(CompilerToolSession* s);
// Writes the count and the size, then signals that the data is ready.
void CompilerToolAnnounce(CompilerToolSession* s, uint32_t count, uint32_t size);
// Waits until the engine has made the data block (polling every millisecond) and opens it. False
// after timeoutMs, or when the engine has gone (the tool's parent changed).
bool CompilerToolWaitData(CompilerToolSession* s, uint32_t timeoutMs, std::string* why);
uint8_t* CompilerToolData(CompilerToolSession* s);
uint64_t CompilerToolDataSize(CompilerToolSession* s);
// Writes the success byte and the data folder (the engine's form, '\' separators, ending in '\').
void CompilerToolFinish(CompilerToolSession* s, uint8_t success, const std::string& folder);
