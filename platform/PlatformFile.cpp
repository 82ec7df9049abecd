#include "platform/PlatformFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/Sjis.h"
#include "platform/PlatformText.h"

namespace {

bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Engine component (Shift-JIS) to the spelling tried on disk; a component kept as raw UTF-8 (a
// name without a Shift-JIS spelling) is its own spelling.
std::string ComponentToDisk(const std::string& sjis) {
  if (IsAscii(sjis) || PlatformTextIsRawUtf8(sjis)) return sjis;
  std::string utf8;
  if (PlatformCp932ToUtf8Strict(sjis, utf8)) return utf8;
  return sjis;
}

// A disk name to Shift-JIS for comparison; false when it does not convert (raw bytes then).
bool DiskToSjis(const char* name, std::string* out) {
  size_t n = std::strlen(name);
  bool ascii = true;
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(name[i]) >= 0x80) ascii = false;
  if (ascii) {
    out->assign(name, n);
    return true;
  }
  if (PlatformUtf8ToCp932Strict(std::string_view(name, n), *out)) return true;
  out->assign(name, n);
  return false;
}

// Splits on '\' and '/' outside double-byte characters (raw UTF-8 parts as PlatformText.h says).
// Empty components are dropped; a lone lead byte at the end ends the name.
void SplitName(const char* name, std::vector<std::string>* parts) {
  const std::string_view s(name);
  for (size_t start = 0;;) {
    const size_t end = PlatformTextPartEnd(s, start);
    std::string part(s.substr(start, end - start));
    if (end == s.size() && !part.empty() && !PlatformTextIsRawUtf8(part)) {
      // A lead byte without its trail byte at the very end is dropped.
      size_t i = 0;
      while (i + 1 < part.size()) i += SjisIsLead(part[i]) ? 2 : 1;
      if (i + 1 == part.size() && SjisIsLead(part[i])) part.pop_back();
    }
    if (!part.empty()) parts->push_back(part);
    if (end >= s.size()) break;
    start = end + 1;
  }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// Finds the entry of folder whose name matches component (Shift-JIS) with ASCII case folded;
// the first one in sorted order of the names on disk.
bool FindFolded(const std::string& folder, const std::string& component, std::string* found) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return false;
  bool have = false;
  std::string sjis;
  while (struct dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    DiskToSjis(n, &sjis);
    if (!SjisEqualsNoCase(sjis.data(), sjis.size(), component.data(), component.size())) continue;
    if (!have || std::strcmp(n, found->c_str()) < 0) {
      found->assign(n);
      have = true;
    }
  }
  ::closedir(d);
  return have;
}

}  // namespace

int32_t PlatformFileResolve(const char* base, const char* name, std::string* out,
                            bool lastMayBeMissing) {
  if (!name || !out) return -1;
  std::vector<std::string> parts;
  SplitName(name, &parts);
  std::string cur;
  if (name[0] == '\\' || name[0] == '/')
    cur = "/";
  else
    cur = base ? base : "";
  if (parts.empty()) return -1;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part == ".") {
      if (last) return -1;
      continue;
    }
    if (part == "..") {
      cur = JoinPath(cur.empty() ? "." : cur, "..");
      if (last) return -1;
      continue;
    }
    std::string exact = JoinPath(cur, ComponentToDisk(part));
    if (PathExists(exact)) {
      cur = exact;
      continue;
    }
    std::string match;
    if (FindFolded(cur, part, &match)) {
      cur = JoinPath(cur, match);
      continue;
    }
    if (last && lastMayBeMissing) {
      cur = exact;
      continue;
    }
    return -1;
  }
  *out = cur;
  return 0;
}

int32_t PlatformFileStat(const char* realPath, PlatformFileInfo* info) {
  struct stat st;
  *info = PlatformFileInfo{};
  if (!realPath || ::stat(realPath, &st) != 0) return -1;
  info->exists = 1;
  info->isFolder = S_ISDIR(st.st_mode) ? 1 : 0;
  info->size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return 0;
}

int32_t PlatformFileOpenRead(const char* realPath, int64_t* size) {
  if (!realPath) return -1;
  int fd;
  do {
    fd = ::open(realPath, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (size) *size = st.st_size;
  return fd;
}

void PlatformFileClose(int32_t fd) {
  if (fd >= 0) ::close(fd);
}

int64_t PlatformFileReadAt(int32_t fd, void* buffer, size_t n, uint64_t offset) {
  if (fd < 0) return -1;
  if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  size_t done = 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (done < n) {
    uint64_t at = offset + done;
    if (at > static_cast<uint64_t>(INT64_MAX)) break;
    size_t chunk = n - done;
    if (chunk > (size_t{1} << 30)) chunk = size_t{1} << 30;
    ssize_t r = ::pread(fd, p + done, chunk, static_cast<off_t>(at));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t PlatformFileSizeOf(int32_t fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

int32_t PlatformDirList(const char* realPath, std::vector<PlatformDirEntry>* out) {
  out->clear();
  std::string folder = (realPath && realPath[0]) ? realPath : ".";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return -1;
  while (struct dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    PlatformDirEntry entry;
    entry.realName = n;
    entry.converted = DiskToSjis(n, &entry.name) ? 1 : 0;
    bool folderKind = false;
    if (e->d_type == DT_DIR) {
      folderKind = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      std::string full = JoinPath(folder, n);
      folderKind = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entry.isFolder = folderKind ? 1 : 0;
    out->push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(out->begin(), out->end(), [](const PlatformDirEntry& a, const PlatformDirEntry& b) {
    return a.realName < b.realName;
  });
  return 0;
}

// ---- writing -----------------------------------------------------------------------------------

namespace {

// Writes all bytes, retrying short writes and interrupted calls.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A temporary file beside target: its descriptor (or -1) and its path. The writer holds an
// exclusive lock on it until it has been renamed into place, so another engine that clears away
// the temporary files of dead writers (PlatformFileRemoveUnheld) leaves it alone. A file removed
// by such a cleaner between its creation and the lock is made again.
int TempBeside(const char* target, std::string* tempPath) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *tempPath = std::string(target) + ".vtXXXXXX";
    const int fd = ::mkstemp(tempPath->data());
    if (fd < 0) return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    struct stat held, named;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (::fstat(fd, &held) == 0 && ::lstat(tempPath->c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

// The file a path names once its symbolic links are followed (the path itself when it is no
// link, or a link whose target does not exist yet: the file is then made where the link
// points). Gives up after 40 links, as the system does.
std::string LinkTarget(const char* path) {
  std::string at = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<size_t>(n) >= to.size()) return at;
    to.resize(static_cast<size_t>(n));
    if (to[0] != '/') {
      const size_t slash = at.find_last_of('/');
      if (slash != std::string::npos) to = at.substr(0, slash + 1) + to;
    }
    at = to;
  }
  return at;
}

// Flushes the folder that holds path, so a rename in it survives a power loss.
void FolderSync(const char* path) {
  std::string folder(path);
  const size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Flushes and renames a finished temporary file over target, then flushes the folder; removes
// the temporary file on failure, keeping errno of the first failure (or of the failed write).
int32_t TempCommit(int fd, const std::string& tempPath, const char* target, bool ok) {
  int error = ok ? 0 : (errno ? errno : EIO);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error = errno;
  }
  // Renamed while still open, so its lock keeps cleaners of other engines away until then.
  if (ok && ::rename(tempPath.c_str(), target) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) ::unlink(tempPath.c_str());
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    errno = error;
    return -1;
  }
  FolderSync(target);
  return 0;
}

}  // namespace

int32_t PlatformDirCreate(const char* realPath) {
  if (::mkdir(realPath, 0755) == 0) {
    // The new folder's entry in its parent survives a power loss before the first file in it.
    FolderSync(realPath);
    return 0;
  }
  struct stat st;
  return errno == EEXIST && ::stat(realPath, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

int32_t PlatformDirRemove(const char* realPath) { return ::rmdir(realPath) == 0 ? 0 : -1; }

int32_t PlatformFileRemove(const char* realPath) {
  struct stat st;
  if (::lstat(realPath, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return ::unlink(realPath) == 0 ? 0 : -1;
}

int32_t PlatformFileWriteAtomic(const char* realPath, const void* data, size_t size) {
  // A link is followed: the file it points to is replaced, and the link stays.
  const std::string target = LinkTarget(realPath);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // A file without write permission (made read-only by its owner) is not replaced, as it could
  // not be opened for writing in place; the superuser is held to this too.
  if (exists && S_ISREG(old.st_mode) &&
      ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
    errno = EACCES;
    return -1;
  }
  std::string temp;
  const int fd = TempBeside(target.c_str(), &temp);
  if (fd < 0) return -1;
  // The new file keeps the old one's permissions, or gets the usual ones (mkstemp makes 0600).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, exists && S_ISREG(old.st_mode) ? old.st_mode & 07777 : 0666 & ~mask);
  return TempCommit(fd, temp, target.c_str(), WriteAll(fd, data, size));
}

int32_t PlatformFileRemoveUnheld(const char* realPath) {
  const int fd = ::open(realPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat held, named;
  int32_t r = -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    r = 1;
  } else if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::lstat(realPath, &named) == 0 &&
             held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
             ::unlink(realPath) == 0) {
    r = 0;
  }
  ::close(fd);
  return r;
}

int32_t PlatformFileCopy(const char* fromRealPath, const char* toRealPath) {
  const int in = ::open(fromRealPath, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  struct stat from, to;
  if (::fstat(in, &from) != 0 || !S_ISREG(from.st_mode)) {
    ::close(in);
    return -1;
  }
  if (::stat(toRealPath, &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
    ::close(in);
    return 0;  // the same file: nothing to do (a copy would truncate it first)
  }
  std::string temp;
  const int out = TempBeside(toRealPath, &temp);
  if (out < 0) {
    ::close(in);
    return -1;
  }
  ::fchmod(out, from.st_mode & 0777);
  bool ok = true;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  return TempCommit(out, temp, toRealPath, ok);
}
