// Pack archive writer: builds .vpf files that the engine mounts, repair blocks included.
//
// Add entries from bytes or from files on disk, then write. Names are stored as the engine looks
// them up: '/' becomes '\' (outside double-byte characters) and ASCII letters are lower-cased.
// Each entry is stored or zlib-compressed (automatic: zlib when it is smaller), carries the
// MurmurHash2 of its stored bytes and, unless switched off, a repair block (CRC-32 low halves
// per 1024-byte block and their XOR parity). The name-length coding uses the engine's own
// PackLengthMap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum : int32_t { PackMethodAuto = -1, PackMethodStored = 0, PackMethodZlib = 1 };

struct PackWriterEntry {
  std::string name;  // Shift-JIS, normalised
  std::vector<uint8_t> data;
  int32_t method;     // PackMethod*
  uint8_t repair;     // 1: write repair data; 0: parity length 0
  int32_t typeCode;   // -1: from the name's extension
};

struct PackWriter {
  uint32_t version = 481;
  int32_t zlibLevel = 9;
  std::vector<PackWriterEntry> entries;
};

// Where each entry ended up in the last built pack (for tools and tests that inspect or damage
// packs).
struct PackWriterEntryLayout {
  uint64_t directoryPosition;  // of the entry's name hash
  uint64_t methodPosition;     // of the method byte
  uint8_t method;
  uint32_t size;
  uint32_t storedSize;
  uint64_t dataOffset;
  uint64_t repairOffset;  // of the parity length, behind the stored bytes
};

// Adds an entry; returns its index. Names longer than 255 bytes are cut on a character boundary.
size_t PackWriterAddBytes(PackWriter* w, const std::string& name, const void* data, size_t size,
                          int32_t method = PackMethodAuto, bool repair = true);
// Adds a file read from disk; false when it cannot be read.
bool PackWriterAddFile(PackWriter* w, const std::string& name, const std::string& diskPath,
                       int32_t method = PackMethodAuto, bool repair = true);
// Adds every file below the folder root (UTF-8 path on disk) under its path relative to root,
// converted to Shift-JIS; files are taken in sorted order. false (with *error set) when a name has
// no Shift-JIS form, is longer than 255 bytes, or a file cannot be read.
bool PackWriterAddFolder(PackWriter* w, const std::string& root, int32_t method, bool repair,
                         std::string* error);
// Builds the pack in memory. layout (optional) receives one record per entry.
std::vector<uint8_t> PackWriterBuild(const PackWriter* w,
                                     std::vector<PackWriterEntryLayout>* layout = nullptr);
// Builds and writes to path (through a temporary file renamed over it). false on failure.
bool PackWriterWrite(const PackWriter* w, const std::string& path,
                     std::vector<PackWriterEntryLayout>* layout = nullptr);
// The stored length byte that codes a name length (inverse of the engine's PackLengthMap).
uint8_t PackWriterCodeLength(uint32_t length);
