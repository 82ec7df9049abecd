// Reading files on disk: name resolution and positioned reads.
//
// Engine file names are Shift-JIS with '\' (or '/') separators and are compared without regard
// to ASCII case, as the games were written for a case-insensitive file system. The resolver maps
// such a name to a real path: it splits the name on separators outside double-byte characters,
// converts each component to UTF-8 (falling back to its raw bytes), and matches each component
// against the folder's entries: the exact spelling first, else the first entry in sorted order
// whose name equals the component with ASCII letters folded (trail bytes of double-byte
// characters are never folded). A name that begins with a separator is absolute; "." is dropped
// and ".." is kept as it is.
//
// Reads use pread on a descriptor of their own, so the script thread and the sound thread can
// read the same file at once without sharing a file position. This is the only module that calls
// POSIX file functions for engine reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Resolves name (Shift-JIS) below the real folder base (UTF-8; empty = the working directory).
// Returns 0 with *out set when every component was found. With lastMayBeMissing, a last
// component that matches nothing keeps its converted spelling (for files about to be written)
// and the result is still 0. Otherwise -1.
int32_t PlatformFileResolve(const char* base, const char* name, std::string* out,
                            bool lastMayBeMissing = false);

struct PlatformFileInfo {
  uint8_t exists;
  uint8_t isFolder;
  uint64_t size;
};
// Follows symbolic links. Returns 0 and fills info (exists = 0 and -1 when the path is missing).
int32_t PlatformFileStat(const char* realPath, PlatformFileInfo* info);

// Opens a file (not a folder) read-only, close-on-exec. Returns a descriptor or -1; size, when
// given, receives the file's size.
int32_t PlatformFileOpenRead(const char* realPath, int64_t* size = nullptr);
void PlatformFileClose(int32_t fd);
// Reads up to n bytes at offset, retrying short reads; returns the bytes read (fewer only at the
// end of the file) or -1 on error.
int64_t PlatformFileReadAt(int32_t fd, void* buffer, size_t n, uint64_t offset);
// The file's size, or -1.
int64_t PlatformFileSizeOf(int32_t fd);

struct PlatformDirEntry {
  std::string name;      // Shift-JIS (raw bytes when the name does not convert)
  std::string realName;  // as on disk
  uint8_t isFolder;
  uint8_t converted;  // 0 when name holds raw bytes that are not valid CP932
};
// Lists a folder's entries without "." and "..", sorted by their names on disk. 0 or -1.
int32_t PlatformDirList(const char* realPath, std::vector<PlatformDirEntry>* out);

// ---- Writing (the script file commands) ----------------------------------------------------

// Creates one folder (mode 0755), flushing its parent when it is new. 0 when it exists
// afterwards as a folder, else -1.
int32_t PlatformDirCreate(const char* realPath);
// Removes an empty folder. 0, or -1 (missing, not empty, not a folder, no permission).
int32_t PlatformDirRemove(const char* realPath);
// Removes a file (never a folder). 0 or -1.
int32_t PlatformFileRemove(const char* realPath);
// Writes a whole file atomically: the bytes go to a temporary file beside the target
// ("<target>.vt" and six characters, locked by the writer until renamed), are flushed to disk
// (fsync) and the temporary file is renamed over the target, so the target is either the old
// file or the complete new one; the folder is flushed after the rename. A symbolic link is
// followed (the file it names is replaced, the link stays); an existing file keeps its
// permissions, and one without write permission is refused with EACCES. 0, or -1 with errno
// telling why (the target is left as it was).
int32_t PlatformFileWriteAtomic(const char* realPath, const void* data, size_t size);
// Removes a file (never a folder or link) unless a writer holds its lock (a temporary file of
// PlatformFileWriteAtomic being written, maybe by another process): 0 removed, 1 held, -1 not
// removed otherwise.
int32_t PlatformFileRemoveUnheld(const char* realPath);
// Copies a file over another, replacing it atomically as above (streamed, any size). A copy of
// a file onto itself (the same file by device and inode) changes nothing and succeeds. 0 or -1.
int32_t PlatformFileCopy(const char* fromRealPath, const char* toRealPath);
