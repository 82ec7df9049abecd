// The engine executable as a file: its size record (core/ExeData.h) in the ELF section ".vt_res",
// filled after linking, and a copy of the engine with a game's pack (and a screen-saver picture)
// appended, so that a game ships as one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file offset of the size record in an ELF64 little-endian file's bytes: the section
// ".vt_res" of at least 16 bytes, inside the file, beginning with the record's marker. False
// (with a reason) otherwise.
bool ExeSizeRecordFind(const std::vector<uint8_t>& file, uint64_t* offset, std::string* why);

// Writes the file's size into its record. False (with a reason) when the file has no record,
// cannot be written or is 4 GiB or larger.
bool ExeSizeRecordPatch(const std::string& path, std::string* why);

// The record's value in a file. False (with a reason) without a record.
bool ExeSizeRecordRead(const std::string& path, uint32_t* value, std::string* why);

// Writes out = the engine, then the block: "VTER", A = 16 + B, B, 0, the picture (B bytes, may
// be empty), the pack. The engine must be a clean build: its record equal to its file size (no
// data appended yet, not changed after linking). The copy is executable. False with a reason.
bool ExeAppendWrite(const std::string& engine, const std::string& pack, const std::string& picture,
                    const std::string& out, std::string* why);
