// POSIX shared memory objects for the engine and its helper programs (see PlatformSharedMemory.h).
#include "platform/PlatformSharedMemory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

struct PlatformSharedMemory {
  std::string name;
  int fd;
  uint8_t* data;
  uint64_t size;
  bool owner;
};

namespace {

// Builds the text "<what> <name>: <system message for err>", the form every failure below puts in
// *why.
std::string Reason(const std::string& what, const std::string& name, int err) {
  return what + " " + name + ": " + std::strerror(err);
}

void SetWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
}

// Opens the name afresh and compares device and inode numbers with those of `fd`, so the result is
// true only when the name still leads to the object `fd` holds. A failed open, as when the name
// has just been removed, gives false.
bool SameFile(int fd, const std::string& name) {
  const int other = shm_open(name.c_str(), O_RDONLY, 0);
  if (other < 0) return false;
  struct stat a, b;
  const bool same =
      fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  close(other);
  return same;
}

}  // namespace

// Example: name "X", effective user 1000 and VANTIR_SHM_TAG "a b" give "/X-1000-a_b"; without the
// tag, "/X-1000". A null name gives "/-1000".
std::string PlatformSharedMemoryName(const char* name) {
  std::string out = "/";
  out += name ? name : "";
  out.push_back('-');
  out.append(std::to_string(static_cast<unsigned long>(geteuid())));
  const char* tag = std::getenv("VANTIR_SHM_TAG");
  if (tag && *tag) {
    std::string clean;
    // The tag is cut at 64 characters and every other character becomes '_', so the tag can never
    // add a '/' to the object name.
    for (const char* p = tag; *p && clean.size() < 64; ++p) {
      const char c = *p;
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
      clean += ok ? c : '_';
    }
    out.push_back('-');
    out.append(clean);
  }
  return out;
}

PlatformSharedMemory* PlatformSharedMemoryCreate(const char* name, uint64_t size,
                                                 std::string* why) {
  const std::string object = PlatformSharedMemoryName(name);
  // The size must be nonzero and must fit both a signed 64-bit value and size_t, because it is
  // passed to ftruncate and posix_fallocate as off_t and to mmap as size_t.
  if (size == 0 || size > static_cast<uint64_t>(INT64_MAX) || size > SIZE_MAX) {
    SetWhy(why, "a shared memory size out of range for " + object);
    return nullptr;
  }
  // An object another creator removes while this one opens it is opened again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      SetWhy(why, Reason("cannot open the shared memory", object, errno));
      return nullptr;
    }
    struct stat st;
    // Any group or other permission bit refuses the object. An object this user left behind with
    // mode 0600 passes and is taken over.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
      close(fd);
      SetWhy(why, "the shared memory " + object + " belongs to another user or is open to others");
      return nullptr;
    }
    // The lock never waits. A live creator holding it makes this fail at once with EWOULDBLOCK. An
    // object whose creator has ended has no holder, so the lock succeeds.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      close(fd);
      SetWhy(why, err == EWOULDBLOCK ? "another engine is using the shared memory " + object
                                     : Reason("cannot lock the shared memory", object, err));
      return nullptr;
    }
    // Between shm_open and flock, a closing creator may have unlinked the name. The descriptor
    // would then hold a nameless object, so it is dropped and the loop opens, and so creates, the
    // name again.
    if (!SameFile(fd, object)) {
      close(fd);
      continue;
    }
    // Emptied first: an object left behind by an engine that did not end cleanly reads as zeros.
    int err = 0;
    // posix_fallocate returns its error number instead of setting errno, hence err takes its
    // result directly.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) err = errno;
    if (err == 0) err = posix_fallocate(fd, 0, static_cast<off_t>(size));
    void* p = err == 0 ? mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                              MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (err == 0 && p == MAP_FAILED) err = errno;
    // The name is removed on failure because this call holds the lock and created or took over the
    // object.
    if (err != 0) {
      shm_unlink(object.c_str());
      close(fd);
      SetWhy(why, Reason("cannot make room for the shared memory", object, err));
      return nullptr;
    }
    // The exclusive lock stays on `fd` until PlatformSharedMemoryClose closes it.
    return new PlatformSharedMemory{object, fd, static_cast<uint8_t*>(p), size, true};
  }
  SetWhy(why, "the shared memory " + object + " keeps being removed by another engine");
  return nullptr;
}

PlatformSharedMemory* PlatformSharedMemoryOpen(const char* name, std::string* why) {
  const std::string object = PlatformSharedMemoryName(name);
  const int fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    SetWhy(why, Reason("cannot open the shared memory", object, errno));
    return nullptr;
  }
  struct stat st;
  // An opener takes no lock and checks no mode. A size of zero is refused, as when the creator has
  // not yet sized the object.
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || st.st_size <= 0) {
    close(fd);
    SetWhy(why, "the shared memory " + object + " is empty or belongs to another user");
    return nullptr;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    const int err = errno;
    close(fd);
    SetWhy(why, Reason("cannot map the shared memory", object, err));
    return nullptr;
  }
  return new PlatformSharedMemory{object, fd, static_cast<uint8_t*>(p), size, false};
}

uint8_t* PlatformSharedMemoryData(PlatformSharedMemory* memory) {
  return memory ? memory->data : nullptr;
}

uint64_t PlatformSharedMemorySize(const PlatformSharedMemory* memory) {
  return memory ? memory->size : 0;
}

// False for a null handle, a failed fstat, or an object now shorter than the mapped size.
bool PlatformSharedMemoryIntact(const PlatformSharedMemory* memory) {
  struct stat st;
  return memory && fstat(memory->fd, &st) == 0 && st.st_size >= 0 &&
         static_cast<uint64_t>(st.st_size) >= memory->size;
}

void PlatformSharedMemoryClose(PlatformSharedMemory* memory) {
  if (!memory) return;
  munmap(memory->data, static_cast<size_t>(memory->size));
  // Removed while still locked, so no other creator takes over an object that is about to go.
  if (memory->owner) shm_unlink(memory->name.c_str());
  close(memory->fd);
  delete memory;
}

// Opens read-only and closes at once, so it only tests that the name exists, whatever its size or
// owner.
bool PlatformSharedMemoryExists(const char* name) {
  const std::string object = PlatformSharedMemoryName(name);
  const int fd = shm_open(object.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// `word` must be 4-byte aligned. The static_assert requires a lock-free atomic_ref, because only
// that is shared through memory with another process. The const_cast only satisfies atomic_ref's
// non-const type; the load writes nothing.
uint32_t PlatformSharedLoadAcquire(const uint8_t* word) {
  static_assert(std::atomic_ref<uint32_t>::is_always_lock_free,
                "a lock-free word across processes");
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(word)))
      .load(std::memory_order_acquire);
}

void PlatformSharedStoreRelease(uint8_t* word, uint32_t value) {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(word))
      .store(value, std::memory_order_release);
}

// Reads with pread, so a word past the object's current end gives a short read and false instead
// of a fault. The bytes are assembled least significant first, the order PlatformSharedWordStore
// writes.
bool PlatformSharedWordLoad(const PlatformSharedMemory* memory, uint64_t offset, uint32_t* value) {
  uint8_t b[4];
  if (!memory || offset + 4 > memory->size ||
      pread(memory->fd, b, 4, static_cast<off_t>(offset)) != 4)
    return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

// The current size is checked first because a pwrite past the end would grow the object instead of
// failing. The fence before the write orders this thread's earlier writes before the word.
bool PlatformSharedWordStore(PlatformSharedMemory* memory, uint64_t offset, uint32_t value) {
  struct stat st;
  if (!memory || offset + 4 > memory->size || fstat(memory->fd, &st) != 0 ||
      static_cast<uint64_t>(st.st_size) < offset + 4)
    return false;
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  std::atomic_thread_fence(std::memory_order_release);
  return pwrite(memory->fd, b, 4, static_cast<off_t>(offset)) == 4;
}
