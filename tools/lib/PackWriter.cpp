/*
 * Builds .vpf packs in memory and writes them to disk. PackWriterAddBytes, PackWriterAddFile and
 * PackWriterAddFolder only gather entries into the writer's entries list, each with its normalised
 * name, raw bytes, requested method and repair flag. Nothing is compressed until PackWriterBuild,
 * which picks stored or zlib bytes for each entry, lays out the header, the directory and the
 * data, and can report where each entry landed. PackWriterWrite builds those bytes and puts them
 * in place through a temporary file.
 */
#include "tools/lib/PackWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/Hash.h"
#include "base/Sjis.h"
#include "core/Codec.h"
#include "core/FileSource.h"
#include "core/Pack.h"
#include "platform/PlatformText.h"

namespace {

// Little-endian writers: the low byte goes first, so PutU32 of 0x01020304 appends 04 03 02 01.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The name is cut by SjisCutLength to at most 255 bytes, then lower-cased and given '\'
// separators, so "Data/BG.png" becomes "data\bg.png".
std::string NormaliseName(const std::string& name) {
  std::string n(name.c_str(), SjisCutLength(name.c_str(), 255));
  StrLowerSjis(n.data());
  SjisSlashToBackslash(n.data());
  return n;
}

// The output starts at zlib's bound for the input size, so one call always has room; an empty
// vector is returned when compression fails, which callers treat as "no smaller form".
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int32_t level) {
  uint32_t cap = ZlibCompressBound(static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> out(cap ? cap : 1);
  uint32_t n = cap;
  if (ZlibCompress2(out.data(), &n, data.data(), static_cast<uint32_t>(data.size()), level) != 0)
    return {};
  out.resize(n);
  return out;
}

// Without repair the block is two zero words. With repair it is the block size, the block count, a
// 16-bit CRC for each block and one XOR parity block over all blocks.
void PutRepairBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& stored, bool repair) {
  if (!repair) {
    PutU32(out, 0);
    PutU32(out, 0);
    return;
  }
  // Ceiling division: stored bytes of 2.5 blocks give 3 blocks, and the last one covers only the
  // remaining half block; an empty entry gives 0 blocks and an all-zero parity.
  uint32_t blocks = static_cast<uint32_t>((stored.size() + PackRepairBlockSize - 1) /
                                          PackRepairBlockSize);
  PutU32(out, PackRepairBlockSize);
  PutU32(out, blocks);
  uint8_t parity[PackRepairBlockSize] = {};
  for (uint32_t b = 0; b < blocks; ++b) {
    size_t start = size_t{b} * PackRepairBlockSize;
    size_t n = std::min<size_t>(PackRepairBlockSize, stored.size() - start);
    // Only the low 16 bits of each block's CRC-32 are kept.
    PutU16(out, static_cast<uint16_t>(Crc32(stored.data() + start, n)));
    // A short last block XORs into the front of the parity only, as if padded with zeros.
    for (size_t i = 0; i < n; ++i) parity[i] ^= stored[start + i];
  }
  out.insert(out.end(), parity, parity + PackRepairBlockSize);
}

}  // namespace

// The length byte is 255 minus the index where PackLengthMap holds the length, and 0 when no index
// holds it. ScrambleTablesInit is called on every call, before the map is read.
uint8_t PackWriterCodeLength(uint32_t length) {
  ScrambleTablesInit();
  for (uint32_t i = 0; i < 256; ++i)
    if (PackLengthMap[i] == length) return static_cast<uint8_t>(255 - i);
  return 0;
}

size_t PackWriterAddBytes(PackWriter* w, const std::string& name, const void* data, size_t size,
                          int32_t method, bool repair) {
  PackWriterEntry e;
  e.name = NormaliseName(name);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  e.data.assign(p, p + size);
  e.method = method;
  e.repair = repair ? 1 : 0;
  // A negative type code makes PackWriterBuild take the type from the name's extension.
  e.typeCode = -1;
  w->entries.push_back(std::move(e));
  return w->entries.size() - 1;
}

bool PackWriterAddFile(PackWriter* w, const std::string& name, const std::string& diskPath,
                       int32_t method, bool repair) {
  std::ifstream in(diskPath, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  PackWriterAddBytes(w, name, bytes.data(), bytes.size(), method, repair);
  return true;
}

// Stops at the first failure with the reason in error, and the entries added before it stay in the
// writer.
bool PackWriterAddFolder(PackWriter* w, const std::string& root, int32_t method, bool repair,
                         std::string* error) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    *error = root + ": not a folder";
    return false;
  }
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    *error = root + ": " + ec.message();
    return false;
  }
  // Sorting the paths makes the entry order, and so the pack's bytes, the same on every run.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::string rel = fs::relative(f, root, ec).generic_string();
    std::string sjis;
    if (ec || !PlatformUtf8ToCp932Strict(rel, sjis)) {
      *error = rel + ": name has no Shift-JIS form";
      return false;
    }
    // Names are checked at 255 bytes here, so NormaliseName's cut never shortens a name taken from
    // a folder.
    if (sjis.size() > 255) {
      *error = rel + ": name longer than 255 bytes";
      return false;
    }
    if (!PackWriterAddFile(w, sjis, f.string(), method, repair)) {
      *error = f.string() + ": cannot read";
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> PackWriterBuild(const PackWriter* w,
                                     std::vector<PackWriterEntryLayout>* layout) {
  struct Prepared {
    uint8_t method;
    std::vector<uint8_t> stored;
  };
  std::vector<Prepared> prepared;
  uint64_t dirSize = 0;
  for (const PackWriterEntry& e : w->entries) {
    Prepared p;
    p.method = 0;
    // In auto mode zlib is kept only when it is strictly smaller: 100 raw bytes that deflate to
    // 100 or more stay stored. PackMethodZlib keeps the deflated bytes whatever their size.
    if (e.method != PackMethodStored) {
      std::vector<uint8_t> z = Deflate(e.data, w->zlibLevel);
      if (e.method == PackMethodZlib || (!z.empty() && z.size() < e.data.size())) {
        p.method = 1;
        p.stored = std::move(z);
      }
    }
    if (p.method == 0) p.stored = e.data;
    prepared.push_back(std::move(p));
    // The directory size must be known before any data offset, because the data starts right after
    // the header and the directory. The fields written for an entry below take 27 bytes besides
    // the name, and PackEntryFixedSize must equal that for these offsets to hold.
    dirSize += PackEntryFixedSize + e.name.size();
  }
  // Data follows the directory: stored bytes, then the repair block.
  std::vector<uint8_t> data;
  std::vector<uint64_t> offsets;
  std::vector<uint64_t> repairOffsets;
  uint64_t dataStart = PackHeaderSize + dirSize;
  for (size_t i = 0; i < prepared.size(); ++i) {
    // Each entry's data starts where the previous entry's repair block ended, so offsets[i] is
    // dataStart plus the stored and repair bytes of all earlier entries.
    offsets.push_back(dataStart + data.size());
    data.insert(data.end(), prepared[i].stored.begin(), prepared[i].stored.end());
    repairOffsets.push_back(dataStart + data.size());
    PutRepairBlock(data, prepared[i].stored, w->entries[i].repair != 0);
  }
  std::vector<uint8_t> out;
  out.reserve(PackHeaderSize + dirSize + data.size());
  for (char c : {'V', 'P', 'F', '\0'}) out.push_back(static_cast<uint8_t>(c));
  PutU32(out, w->version);
  PutU32(out, static_cast<uint32_t>(w->entries.size()));
  PutU32(out, static_cast<uint32_t>(dirSize));
  while (out.size() < PackHeaderSize) out.push_back(0);
  if (layout) layout->clear();
  for (size_t i = 0; i < w->entries.size(); ++i) {
    const PackWriterEntry& e = w->entries[i];
    const Prepared& p = prepared[i];
    PackWriterEntryLayout l;
    l.directoryPosition = out.size();
    PutU32(out, MurmurHash2(e.name.data(), e.name.size()));
    out.push_back(PackWriterCodeLength(static_cast<uint32_t>(e.name.size())));
    // Every name byte is written inverted, so 'a' (0x61) is stored as 0x9E.
    for (char c : e.name) out.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
    out.push_back(static_cast<uint8_t>(e.typeCode >= 0 ? e.typeCode : TypeFromExtension(e.name.c_str())));
    l.methodPosition = out.size();
    out.push_back(p.method);
    PutU32(out, static_cast<uint32_t>(e.data.size()));
    PutU32(out, static_cast<uint32_t>(p.stored.size()));
    PutU64(out, offsets[i]);
    // The second hash covers the stored bytes, so for a zlib entry it is taken over the compressed
    // form.
    PutU32(out, MurmurHash2(p.stored.data(), p.stored.size()));
    l.method = p.method;
    l.size = static_cast<uint32_t>(e.data.size());
    l.storedSize = static_cast<uint32_t>(p.stored.size());
    l.dataOffset = offsets[i];
    l.repairOffset = repairOffsets[i];
    if (layout) layout->push_back(l);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The bytes go to path + ".tmp" and are renamed over path, so a failed write leaves any older file
// at path as it was and removes the temporary file.
bool PackWriterWrite(const PackWriter* w, const std::string& path,
                     std::vector<PackWriterEntryLayout>* layout) {
  std::vector<uint8_t> bytes = PackWriterBuild(w, layout);
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
