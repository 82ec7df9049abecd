// Fuzzes the table scanner of the CSV command as the command uses it: the file's bytes (an
// exact-size copy, so any read past them is seen) are split into fields with the line end the
// command adds, and counted over the bare bytes; every field handed over must lie inside the
// bytes, and each field's text is read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "script/CmdFile.h"

namespace {

struct Fields {
  const char* begin;
  const char* end;
  size_t count = 0;
  uint32_t sum = 0;
};

void Field(void* user, const char* text, size_t length, bool) {
  auto* f = static_cast<Fields*>(user);
  if (text < f->begin || text > f->end || length > static_cast<size_t>(f->end - text)) std::abort();
  for (size_t i = 0; i < length; ++i) f->sum += static_cast<uint8_t>(text[i]);
  ++f->count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Split: the bytes and the "\r\n" the command appends; lead bytes pair only inside the data.
  std::unique_ptr<char[]> split(new char[size + 2]);
  if (size) std::memcpy(split.get(), data, size);
  split[size] = '\r';
  split[size + 1] = '\n';
  Fields a{split.get(), split.get() + size + 2};
  CsvScan(split.get(), size + 2, size, CsvSink{&a, Field});
  // Count: the bare bytes.
  std::unique_ptr<char[]> bare(new char[size ? size : 1]);
  if (size) std::memcpy(bare.get(), data, size);
  Fields b{bare.get(), bare.get() + size};
  CsvScan(bare.get(), size, size, CsvSink{&b, Field});
  return 0;
}
