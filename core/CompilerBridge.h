// The script compiler bridge: while a game is written its data is not packed, and every start
// runs the script compiler tool of the game folder ("system/VTCom/VTCom vt"), which compiles the
// scripts and hands the compiled engine data over through two named shared memory blocks
// (platform/PlatformSharedMemory.h). The files land in MemFileTable (core/FileSource.h), which
// the file lookup searches second, after the preload caches.
//
// Control block (512 bytes, little-endian words; each field has one writer):
//   0    u32  tool    1 = the compiled data is ready to be handed over (release store)
//   4    u32  engine  1 = the data block exists and is cleared (release store)
//   12   u8   tool    1 = the compilation succeeded
//   16   u32  tool    number of files
//   20   u32  tool    byte size of the data block (0 counts as 16)
//   128  u32  engine  the engine version, 481
//   132  text engine, then tool: the game folder (the engine's form: Shift-JIS, '\' separators,
//                     ending in '\'); the tool replaces it with the data folder. NUL-terminated
//                     within the block and shorter than 260 bytes.
// Data block: the files one after the other: u32 name length L, L bytes of name (Shift-JIS, as
// the file lookup names it; a NUL inside ends the name, none is needed), u32 data length D, D
// bytes of data.
//
// The exchange: the engine creates and clears the control block, writes the version and folder,
// starts the tool, and (while the tool compiles) builds its own tables; it polls every 10 ms
// until the tool sets word 0 or ends. It then creates the data block of the announced size, sets
// word 4, and polls until the tool has ended. Every length the tool wrote is checked against the
// block before it is used. Both blocks are removed before RunScriptCompiler returns, whatever
// happened. A quit signal (SIGINT, SIGTERM) ends the wait: the tool is asked to end and start-up
// ends on purpose.
//
// Engine-wide state: MemFileTable and the engine's copy of the data block it points into (one
// allocation set per process run; MemFileTableFree releases them).
#pragma once

#include <cstdint>
#include <string>

constexpr char kCompilerControlName[] = "VANTIRCompilerFileMapObject";
constexpr char kCompilerDataName[] = "VANTIRCompilerFileMapObject2";
constexpr char kCompilerToolName[] = "system\\VTCom\\VTCom";  // below the game folder
constexpr char kCompilerToolArgument[] = "vt";
constexpr uint32_t kCompilerControlSize = 512;
constexpr uint32_t kCompilerReadyOffset = 0;
constexpr uint32_t kCompilerDataMappedOffset = 4;
constexpr uint32_t kCompilerSuccessOffset = 12;
constexpr uint32_t kCompilerCountOffset = 16;
constexpr uint32_t kCompilerSizeOffset = 20;
constexpr uint32_t kCompilerVersionOffset = 128;
constexpr uint32_t kCompilerFolderOffset = 132;
constexpr uint32_t kCompilerVersion = 481;
// The largest data block the engine accepts (it keeps a copy of the whole block).
constexpr uint64_t kCompilerDataLimit = 0x7FFFFFFF;

// "VANTIRコンパイラとデータ通信が出来ませんでした。" and "VANTIRコンパイラを起動できませんでした。"
extern const char kCompilerLinkFailedText[];
extern const char kCompilerStartFailedText[];

// Runs the tool and takes its data: 0 on success (EngineRun.DataFolder is the data folder, which
// is also the working folder now); 1 when the tool is missing (the library notices are reported
// fatally), cannot be started, ended without handing over, reported a failed compilation or was
// interrupted by a quit signal; -1 when the blocks cannot be made or the tool's data is malformed
// (with the message box). whileCompiling (may be null) runs once the tool has started.
int32_t RunScriptCompiler(void (*whileCompiling)());

// Builds MemFileTable from the files of a data block (copied; the block may go afterwards),
// replacing the table it built before. 0, or -1 when a record does not fit the block or the
// count does not match (the table is then empty). A reason for a person goes to *why.
int32_t MemFileTableBuild(const uint8_t* block, uint64_t size, uint32_t count,
                          std::string* why = nullptr);
// Empties MemFileTable and frees what MemFileTableBuild made.
void MemFileTableFree();

// The start-up step for a game run without the compiler (tests of games whose compiled data lies
// loose in the game folder): the data folder is the game folder. Returns 0.
int32_t DataFolderIsGameFolder();
