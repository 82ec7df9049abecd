// The engine executable's size record and appended block (see ExeImage.h).
#include "tools/lib/ExeImage.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/ExeData.h"
#include "tools/lib/WriterBytes.h"

namespace {

// Reads a little-endian number of the given width at the given offset: the bytes 34 12 read with
// width 2 give 0x1234. The caller must keep at + bytes inside b.
uint64_t U(const std::vector<uint8_t>& b, uint64_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<uint64_t>(i)];
  return v;
}

bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// Reads the whole file; false when it cannot be opened or a read error occurs.
bool ReadAll(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

}  // namespace

// Walks the ELF64 section headers, matches each section's name against kExeSizeSection in the
// section-name table, and checks that the match lies inside the file and begins with the marker.
bool ExeSizeRecordFind(const std::vector<uint8_t>& b, uint64_t* offset, std::string* why) {
  const uint64_t n = b.size();
  if (n < 64 || std::memcmp(b.data(),
                            "\x7F"
                            "ELF",
                            4) != 0)
    return Fail(why, "not an ELF file");
  // Byte 4 is the ELF class (2 for 64-bit) and byte 5 the data encoding (1 for little-endian).
  if (b[4] != 2 || b[5] != 1) return Fail(why, "not a 64-bit little-endian ELF file");
  // From the ELF header: the section table's offset at 0x28, the entry size at 0x3A, the entry
  // count at 0x3C and the index of the section-name section at 0x3E.
  const uint64_t shoff = U(b, 0x28, 8), shentsize = U(b, 0x3A, 2), shnum = U(b, 0x3C, 2),
                 shstrndx = U(b, 0x3E, 2);
  // shentsize is at least 64, so the name, type, offset and size fields read below lie inside each
  // entry, and the whole table is checked to fit before any entry is read. The subtraction n -
  // shoff runs only after shoff > n was ruled out, so it cannot wrap.
  if (shentsize < 64 || shnum == 0 || shstrndx >= shnum || shoff > n ||
      shnum * shentsize > n - shoff)
    return Fail(why, "the section table does not fit the file");
  auto section = [&](uint64_t i) { return shoff + i * shentsize; };
  // In a section header the file offset sits at +24 and the size at +32.
  const uint64_t strOff = U(b, section(shstrndx) + 24, 8),
                 strSize = U(b, section(shstrndx) + 32, 8);
  if (strOff > n || strSize > n - strOff) return Fail(why, "the section names do not fit the file");
  for (uint64_t i = 0; i < shnum; ++i) {
    const uint64_t h = section(i);
    const uint64_t name = U(b, h, 4);
    // A name offset outside the name table skips that section instead of reading past the table.
    if (name >= strSize) continue;
    const char* s = reinterpret_cast<const char*>(b.data() + strOff + name);
    // strnlen stops at the table's end, and comparing lengths first rejects names that only begin
    // with the wanted one.
    if (strnlen(s, strSize - name) != std::strlen(kExeSizeSection) ||
        std::memcmp(s, kExeSizeSection, std::strlen(kExeSizeSection)) != 0)
      continue;
    const uint64_t type = U(b, h + 4, 4), off = U(b, h + 24, 8), size = U(b, h + 32, 8);
    // A section of type SHT_NOBITS has no bytes in the file, so its offset cannot hold the record.
    if (type == 8 /* SHT_NOBITS */ || size < kExeSizeRecordSize || off > n ||
        kExeSizeRecordSize > n - off)
      return Fail(why, "the size record's section does not fit the file");
    if (std::memcmp(b.data() + off, kExeSizeMarker, sizeof kExeSizeMarker) != 0)
      return Fail(why, "the size record's marker is damaged");
    *offset = off;
    return true;
  }
  return Fail(why, std::string("no ") + kExeSizeSection + " section (not the engine executable)");
}

// The value is the 4 little-endian bytes right after the marker.
bool ExeSizeRecordRead(const std::string& path, uint32_t* value, std::string* why) {
  std::vector<uint8_t> b;
  if (!ReadAll(path, &b)) return Fail(why, "cannot read " + path);
  uint64_t off = 0;
  if (!ExeSizeRecordFind(b, &off, why)) return false;
  *value = static_cast<uint32_t>(U(b, off + sizeof kExeSizeMarker, 4));
  return true;
}

bool ExeSizeRecordPatch(const std::string& path, std::string* why) {
  std::vector<uint8_t> b;
  if (!ReadAll(path, &b)) return Fail(why, "cannot read " + path);
  uint64_t off = 0;
  if (!ExeSizeRecordFind(b, &off, why)) return false;
  // The record holds 32 bits, so a file of 4 GiB or more cannot be recorded.
  if (b.size() > 0xFFFFFFFFu) return Fail(why, "the executable is 4 GiB or larger");
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  uint8_t size[4];
  // The whole file's size, for example 0x00123456, is written as 56 34 12 00 in place over the
  // record's value and nothing else in the file changes.
  for (int i = 0; i < 4; ++i) size[i] = static_cast<uint8_t>(b.size() >> (8 * i));
  f.seekp(static_cast<std::streamoff>(off + sizeof kExeSizeMarker));
  f.write(reinterpret_cast<const char*>(size), 4);
  f.close();
  if (!f) return Fail(why, "cannot write " + path);
  return true;
}

namespace {

// Whether two paths name the same file (through links too).
bool SameFile(const std::string& a, const std::string& b) {
  // Two paths name the same file when device and inode match; stat follows links, and a path that
  // does not exist yet never matches.
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

}  // namespace

bool ExeAppendWrite(const std::string& engine, const std::string& pack, const std::string& picture,
                    const std::string& out, std::string* why) {
  // The output replaces its file: one of the inputs would be lost (an engine overwritten by its
  // own copy with a pack appended).
  for (const std::string& input : {engine, pack, picture})
    if (!input.empty() && SameFile(input, out))
      return Fail(why, out + " is one of the inputs (" + input + "); name another output");
  std::vector<uint8_t> exe, packBytes, pictureBytes;
  if (!ReadAll(engine, &exe)) return Fail(why, "cannot read " + engine);
  uint64_t off = 0;
  if (!ExeSizeRecordFind(exe, &off, why)) return false;
  const uint64_t recorded = U(exe, off + sizeof kExeSizeMarker, 4);
  // A size record that differs from the file size means the engine already carries appended data
  // or was changed after linking, and appending again would nest a second block.
  if (recorded != exe.size())
    return Fail(why, engine + " is not a clean engine build: its size record says " +
                         std::to_string(recorded) + " bytes, the file has " +
                         std::to_string(exe.size()) +
                         " (data appended already, or changed after linking)");
  // The pack must be at least 4 bytes and begin with "VPF" and its NUL.
  if (!ReadAll(pack, &packBytes) || packBytes.size() < 4 ||
      std::memcmp(packBytes.data(), "VPF", 4) != 0)
    return Fail(why, pack + " is not a pack (.vpf)");
  if (!picture.empty()) {
    if (!ReadAll(picture, &pictureBytes)) return Fail(why, "cannot read " + picture);
    ScreenSaverPicture check;
    // The picture is decoded only to check it; the bytes appended are the file's own bytes,
    // unchanged.
    if (ScreenSaverBitmapDecode(pictureBytes.data(), pictureBytes.size(), &check) != 0)
      return Fail(why, picture + " is not a 24-bit uncompressed BMP of at most 8192 x 8192 pixels");
  }
  // A counts the 16-byte header plus the picture, so a reader finds the pack at the block's start
  // + A; with no picture A is 16 and B is 0.
  const uint64_t a = kExeAppendedHeaderSize + pictureBytes.size();
  if (a > 0xFFFFFFFFu) return Fail(why, "the picture is too large");
  std::vector<uint8_t> block;
  WriterAppend(&block, reinterpret_cast<const uint8_t*>(kExeAppendedMagic), 4);
  WriterAppendU32(&block, static_cast<uint32_t>(a));
  WriterAppendU32(&block, static_cast<uint32_t>(pictureBytes.size()));
  // The header is the magic, A, B and a zero word, 16 bytes, followed by the picture.
  WriterAppendU32(&block, 0);
  WriterAppend(&block, pictureBytes.data(), pictureBytes.size());
  // Written beside the target and renamed over it, so a failed write leaves no half engine.
  const std::string temp = out + ".part";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    // Order in the file: the engine unchanged, then the block, then the pack.
    f.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
    f.write(reinterpret_cast<const char*>(block.data()),
            static_cast<std::streamsize>(block.size()));
    f.write(reinterpret_cast<const char*>(packBytes.data()),
            static_cast<std::streamsize>(packBytes.size()));
    f.close();
    if (!f) {
      std::remove(temp.c_str());
      return Fail(why, "cannot write " + temp);
    }
  }
  // The copy is made executable before the rename, so out never appears without the mode; on
  // failure the temporary file is removed.
  if (chmod(temp.c_str(), 0755) != 0 || std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    return Fail(why, "cannot put " + out + " in place");
  }
  return true;
}
