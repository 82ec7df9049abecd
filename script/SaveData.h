// Save data: save files ("*.sd" in the save-data folder), the 500 save areas in memory and the
// save, load and clear commands (84, 55, 85).
//
// Saving is two-step. Each save call with a data number (1..1024) serialises one item into the
// buffer of that number: a variable (whole or one element), a graphics object with its pixels,
// or a group of variables (every game variable of one class and type). A later call that names a
// file or a save area writes every buffered number out and empties the buffers. Loading names a
// file or an area and one data number and applies that record at once. Data number 1024 holds
// the packed copy of all 500 areas (save keyword 1 = 99999), so the areas can go to a file.
//
// The file (little-endian): "VTSD", version 481, record count, directory size 1024, 1024 record
// offsets (entry n-1 for data number n, 0 = absent), then from 4112 the records: u32 data number
// and one item. An item: kind (0 variable, 1 image, 2 group), 1, variable number (group members),
// stored size, raw size, then the body: compressed by kind (variables and groups with snappy,
// images and the area pack with zlib) or, for a group, the member items one after the other.
//
// Safety: a file is never changed in place. Every write-out builds the whole new file in memory
// (merging the records of the old file, found through its directory) and replaces the old one
// atomically (temporary file, fsync, rename, fsync of the folder); a failure is reported as
// kErrSaveWrite and leaves the old file as it was. A load reads and checks a record completely
// (framing, decompression, types, dimensions, lengths, group members, image sizes) before it
// changes a variable, an object or an area. Items that could not be loaded again (texts above
// 4096 bytes, variable data above 40,000,000 bytes, objects without pixels) are refused when
// they are saved.
//
// Engine-wide state: SaveData (buffers, areas, the scratch buffer, the compressor switches),
// written by the commands on the script thread. Buffers are emptied by each write-out, command
// 85, SaveBufferFree and shutdown; areas live for the engine run (SaveDataReset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ObjectNode;

constexpr uint32_t kSaveDataNumbers = 1024;  // data numbers 1..1024
constexpr uint32_t kSaveAreaCount = 500;     // areas 0..499
constexpr uint32_t kSaveAreaPackNumber = 1024;
constexpr int64_t kSaveAreaPackKeyword = 99999;
constexpr uint32_t kSaveFileVersion = 481;
constexpr uint32_t kSaveRecordsOffset = 4112;  // 16-byte header + 4096-byte directory
constexpr uint32_t kSaveItemHeaderSize = 12;
constexpr uint32_t kSaveImageBlockSize = 1600;
constexpr size_t kSaveNameMax = 32;
constexpr uint64_t kSaveVarDataMax = 40000000;
constexpr uint32_t kSaveTextMax = 4096;
constexpr uint64_t kSaveAreaMinimum = 51200;
constexpr size_t kSaveScratchMinimum = 1048576;

enum SaveItemKind : uint8_t { kSaveItemVariable = 0, kSaveItemImage = 1, kSaveItemGroup = 2 };

struct SaveAreaRecord {
  std::vector<uint8_t> bytes;  // a whole file image; size() is the length (0: never written)
  uint64_t readPos = 0;
};

struct SaveDataRecord {
  // The item buffered per data number (index 1..1024; empty: none).
  std::vector<uint8_t> buffers[kSaveDataNumbers + 1];
  SaveAreaRecord areas[kSaveAreaCount];
  // Raw bodies before compression, and compressed bodies before they are appended: grown when
  // needed, never shrunk (uninitialised bytes; only what a writer wrote is read).
  std::unique_ptr<uint8_t[]> scratch, work;
  size_t scratchSize = 0, workSize = 0;
  // Compressor switches (1: snappy, 0: zlib): variables and groups, images, the area pack.
  uint8_t varsSecond = 1, imagesSecond = 0, areasSecond = 0;
};
extern SaveDataRecord SaveData;

// Start-up: binds commands 55, 84 and 85.
void SaveDataModuleInstall();
// Engine run reset: buffers and areas emptied and freed, switches to their defaults.
void SaveDataReset();
// Shutdown step: frees every data-number buffer.
void SaveBuffersFreeAll();
// n = -1 frees every buffer; otherwise the buffer of data number n + 1 (when it holds data).
void SaveBufferFree(int64_t n);

int32_t SaveDataLoadCommand();  // 55
int32_t SaveDataCommand();      // 84
int32_t SaveBufferClear();      // 85

// ---- the pieces the commands are made of (tests, fuzzing, benchmarks) -----------------------

// Serialises one item and appends it to out (12-byte header and compressed body). Each returns
// the bytes appended, or -1 after a report (out unchanged). `command` names the command in
// messages.
int64_t SaveItemAppendVariable(std::vector<uint8_t>* out, int64_t variable, bool whole,
                               int64_t element, int32_t command);
int64_t SaveItemAppendImage(std::vector<uint8_t>* out, const ObjectNode* node, const char* path,
                            int32_t command);
// A group: every game variable (number 1000 and above) of class 1..4 and type 1..3.
int64_t SaveItemAppendGroup(std::vector<uint8_t>* out, uint8_t varClass, uint8_t type,
                            int32_t command);

// The file image of the buffered data numbers merged into an old file image (null / 0: no old
// file): the old records in file order, each replaced by the buffered record of its number, then
// the other buffered numbers in ascending order. Numbers above maxNumber are not written.
// 0, or after a report or message box -1 (out unspecified; the buffers are left as they were).
int32_t SaveFileImageBuild(const uint8_t* old, size_t oldSize, uint32_t maxNumber,
                           std::vector<uint8_t>* out, int32_t command, const char* fileName);
// The same with the old image read from an open file of `size` bytes: only its header, its
// records' heads and the records kept are read. A read failure is reported as 102140.
int32_t SaveFileImageBuildFromFile(int32_t fd, uint64_t size, uint32_t maxNumber,
                                   std::vector<uint8_t>* out, int32_t command,
                                   const char* fileName);

// Data number 1024's buffer := the 500 save areas, each compressed by itself (the save
// command's area keyword 99999). 0, or -1 after a box.
int32_t SaveAreaPack();

// What a load applies a record to.
struct SaveLoadTarget {
  int32_t command = 55;
  std::string fileName;        // for messages ("(mem)" for areas)
  ObjectNode* node = nullptr;  // the object (image records); null: a variable
  std::string objectPath;      // the object's joined path
  int64_t variable = 0;
  int64_t element = 0;
  bool whole = true;
};
// Loads data number n from a file image in memory (fromArea: a save area's bytes) into target.
// 0 applied; 1 a group was applied (the command then ends the task's turn); -1 after a report
// or message box, with nothing changed.
int32_t SaveRecordLoadBytes(const uint8_t* bytes, size_t size, bool fromArea, int64_t n,
                            const SaveLoadTarget& target);
// The same from an open save file of `size` bytes, read piece by piece (the save-data load
// command's path; the area pack, number 1024, replaces the areas).
int32_t SaveRecordLoadFile(int32_t fd, uint64_t size, int64_t n, const SaveLoadTarget& target);
// The same from area k (0..499).
int32_t SaveRecordLoadArea(int64_t area, int64_t n, const SaveLoadTarget& target);
// The real path (UTF-8) of the save-data folder, created with every folder on its way when
// create is set. False when it cannot be resolved.
bool SaveFolderReal(bool create, std::string* out);
