// Named shared memory between the engine and a helper program it starts (the script compiler):
// POSIX shared memory objects, mapped read/write.
//
// A name given here ("VANTIRCompilerFileMapObject") becomes the object "/<name>-<uid>" (the
// effective user id), so two users never meet each other's objects; when the environment variable
// VANTIR_SHM_TAG is set (letters, digits, '-', '_', '.'), "-<tag>" follows, so that engines run
// side by side (tests) keep apart. A started program inherits the environment and finds the same
// names.
//
// The creator owns the object: it is made (or an object of that name that a crashed engine left
// behind is taken over) with mode 0600, refused when it belongs to another user or when another
// live creator holds it (an exclusive advisory lock on the object stays with the creator until
// it closes), filled with zeros to its size, with the space reserved so that a full /dev/shm is a
// failure here instead of a fault later. Closing the creator's handle removes the name, so
// nothing is left in /dev/shm. A program that opens an existing object only maps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PlatformSharedMemory;

// The object name the layer uses for a given name ("/<name>-<uid>[-<tag>]").
std::string PlatformSharedMemoryName(const char* name);

// Creates (or takes over) and maps the object, zero-filled. Null on failure, with the reason in
// *why when given.
PlatformSharedMemory* PlatformSharedMemoryCreate(const char* name, uint64_t size,
                                                 std::string* why = nullptr);
// Maps an existing object whole (its size as it is now). Null when it does not exist, is not
// this user's, or cannot be mapped.
PlatformSharedMemory* PlatformSharedMemoryOpen(const char* name, std::string* why = nullptr);

uint8_t* PlatformSharedMemoryData(PlatformSharedMemory* memory);
uint64_t PlatformSharedMemorySize(const PlatformSharedMemory* memory);
// Whether the object still holds at least the mapped size (another program may have shrunk it;
// reading a mapped page beyond its end would fault).
bool PlatformSharedMemoryIntact(const PlatformSharedMemory* memory);
// Unmaps and closes; the creator also removes the name. Null is ignored.
void PlatformSharedMemoryClose(PlatformSharedMemory* memory);
// Whether an object of this name exists now.
bool PlatformSharedMemoryExists(const char* name);

// 32-bit handshake words inside a mapping (4-byte aligned offsets): a release store makes every
// write before it visible to the program whose acquire load sees the value.
uint32_t PlatformSharedLoadAcquire(const uint8_t* word);
void PlatformSharedStoreRelease(uint8_t* word, uint32_t value);
// The same word read (with acquire order) or written (with release order) through the object's
// descriptor instead of the mapping, while another program may shrink the object: a word beyond
// its end gives false instead of a fault.
bool PlatformSharedWordLoad(const PlatformSharedMemory* memory, uint64_t offset, uint32_t* value);
bool PlatformSharedWordStore(PlatformSharedMemory* memory, uint64_t offset, uint32_t value);
