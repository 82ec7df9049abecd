// Inside the compiled-data loaders: the bounded reader and the shared failure report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads little-endian fields from a file image. Every read is checked against the image's end;
// a read past it sets failed and yields 0 (or an empty run), so a loader checks failed once per
// record and never touches a byte outside the image.
struct ScriptDataReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool failed;

  bool Has(uint64_t n) const { return !failed && pos <= size && n <= size - pos; }
  bool Seek(uint64_t at) {
    if (failed || at > size) return Fail();
    pos = static_cast<size_t>(at);
    return true;
  }
  bool Skip(uint64_t n) {
    if (!Has(n)) return Fail();
    pos += static_cast<size_t>(n);
    return true;
  }
  bool Fail() {
    failed = true;
    return false;
  }
  uint32_t U(int bytes) {
    if (!Has(static_cast<uint64_t>(bytes))) {
      Fail();
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
    pos += static_cast<size_t>(bytes);
    return v;
  }
  uint8_t U8() { return static_cast<uint8_t>(U(1)); }
  uint16_t U16() { return static_cast<uint16_t>(U(2)); }
  uint32_t U32() { return U(4); }
  // A pointer to the next n bytes (advancing past them), or null.
  const uint8_t* Bytes(uint64_t n) {
    if (!Has(n)) {
      Fail();
      return nullptr;
    }
    const uint8_t* p = data + pos;
    pos += static_cast<size_t>(n);
    return p;
  }
  // A NUL-terminated text at the read position (advancing past its NUL), or null when the
  // image ends before the NUL.
  const char* Text() {
    if (failed || pos >= size) {
      Fail();
      return nullptr;
    }
    const void* nul = std::memchr(data + pos, 0, size - pos);
    if (!nul) {
      Fail();
      return nullptr;
    }
    const char* t = reinterpret_cast<const char*>(data + pos);
    pos = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) + 1;
    return t;
  }
};

inline ScriptDataReader ScriptDataReaderAt(const uint8_t* data, size_t size, size_t pos) {
  return ScriptDataReader{data, size, pos, pos > size};
}

// Reports a malformed data file: kErrFileOpen (fatal) with its name. Returns -1.
int32_t ScriptDataMalformed(const char* name);

// Reads "vtbin\<file>" whole through ScriptDataReadFile and turns a failure into its report
// (not found kErrFileMissing, read failure kErrFileOpen, damaged data kErrPackOpen; others
// unreported). 0 or -1.
int32_t ScriptDataLoadFile(const char* file, uint8_t** data, size_t* size);

// Reads "vtbin\<file>" as above and hands its image to a Bytes loader. The loader's result,
// or -1 after the read failed.
int32_t ScriptDataLoadWith(const char* file, int32_t (*parse)(const uint8_t*, size_t));
