// Mutations of valid data files, for the loaders' fuzz targets: a fuzz input either is a whole
// file (first byte odd) or describes changes to a valid file that the builder made (first byte
// even), so that the fuzzer reaches the checks deep inside a file without finding its layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/lib/VtBuild.h"

// Input bytes after the first: u16 length (the file is cut to it when shorter), then triples of
// (u16 offset modulo the file size, u8 value) XORed into the file. The result is exact-size.
VtBytes VtMutate(const VtBytes& valid, const uint8_t* data, size_t size);
// The file a fuzz input stands for: the input itself, or VtMutate of valid.
VtBytes VtFuzzFile(const VtBytes& valid, const uint8_t* data, size_t size);
