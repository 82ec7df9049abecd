// System values: variable numbers 0..999, computed when read and some of them settable.
//
// The readers (OperandAsInt64, OperandAsDouble, OperandAsText, declared in script/Var.h) answer
// by number; the declared type of the number's record chooses which of them a script reads.
// The assignment command stores into them through SysValueAssign*.
//
// Values owned by this module: the time fields, the values that only assignment sets
// (SysValueStored), the folders handed to scripts, and the readings of the input counters, the
// call and loop state (script/Flow.h) and the variables. Values whose storage lives in modules
// that are built apart from the script engine are read through SysValueSources, a table of
// narrow entries that each owner fills at start-up; a null entry reads as 0 or the empty text
// and ignores writes.
//
// Folders reach scripts in the engine's shape: Shift-JIS, '\' separators, a trailing '\'.
// The game folder and the executable's folder are the folder of the executable (DESIGN: the
// game folder is where the engine was invoked from); the two user folders are the XDG data
// folder ($XDG_DATA_HOME, else ~/.local/share) and the documents folder ($XDG_DOCUMENTS_DIR,
// else the entry of ~/.config/user-dirs.dirs, else ~/Documents).
//
// Engine-wide state: SysValueSources (written by the owners at start-up, read by the readers),
// SysValueStored (written by assignments and, for value 15, the window procedure; reset by
// SysValueReset).
#pragma once

#include <cstdint>
#include <string>

// Local time in the fields scripts read, in this order: year, month (1..12), day of week
// (0 = Sunday), day, hour, minute, second, milliseconds.
struct SysValueTime {
  int64_t fields[8];
};

struct SysValueSourceTable {
  // The input tables of the core (one entry per input slot): the key state (non-zero while the
  // key is down), the signed hold counter and the press count; count entries each.
  const uint8_t* keyState;
  int64_t* keyHold;
  int64_t* keyPress;
  int32_t keyCount;
  // Switches that command 50 sets: keyboard polling and joystick polling (low byte).
  uint8_t* keyboardPolling;
  uint8_t* joystickPolling;
  // Command 50's cursor switch, called with its new value (low byte): a change from 1 to 0 queues
  // a cursor hide, from 0 to 1 a show (the frame carries it out), and marks the cursor so.
  void (*cursorVisibleSet)(uint8_t visible);
  // Play timer 1..4: its running value (or its frozen value while paused) minus its start.
  int64_t (*playTime)(int32_t timer);
  // Integer values kept by other modules: 2, 3 (start-up), 4 (sound on), 9 (temporary-folder
  // failure), 13 (count of kept command-line arguments), 109 (engine counter), 110 (script frame
  // counter), 112, 121 (settings bytes), 113 (Direct3D layer mode), 114 (display value), 115,
  // 116 (desktop size), 133..142 (window fields), 143. Returns false when it has no answer.
  bool (*engineValue)(int32_t number, int64_t* out);
  // Texts kept by other modules: 12 (command-line argument I), 105 (save-data folder), 122, 123
  // (message-window texts). Null result: no answer (125, the current task's name, comes from the
  // runner unless this answers).
  const char* (*engineText)(int32_t number, int64_t index);
  // Text stores of the assignment command for 122 and 123 (message-window texts). False: none.
  bool (*engineTextSet)(int32_t number, const char* text);
  // Dropped file I (the caller of the list's lock is the owner): null when I is beyond the list.
  // Copies the name into out (capacity bytes) and returns true when it exists.
  bool (*droppedFile)(int64_t index, char* out, uint32_t capacity);
  // Local time; null: the C library's local time of the system clock.
  void (*localTime)(SysValueTime* out);
  // The executable's (= game) folder as a system path (UTF-8); null: the working folder.
  std::string (*gameFolder)();
};
extern SysValueSourceTable SysValueSources;

// Values that assignment (and, for value 15, the window procedure) sets.
struct SysValueStoredRecord {
  int32_t value15;
  uint8_t bytes117[4];  // values 117..120
  int64_t value132;
  int32_t value145;
  int32_t value146;
};
extern SysValueStoredRecord SysValueStored;

// The local time taken at start-up (time fields 8..15); taken by SysValueReset.
extern SysValueTime SysValueStartTime;

// Clears the stored values and takes the start time (start-up, tests). The sources stay.
void SysValueReset();

// Points every entry of SysValueSources that is still null at the engine core's tables
// (engine/SysValueEngine.cpp): the input tables and switches, the cursor switch, the play
// timers, the dropped files, the start-up values (2 OS code, 3 DirectX version, 4, 9, 113, 115,
// 116), the command line (12 argument I, 13 their count), the settings bytes (112 entry 1, 121
// entry 10 of vtcfg.dat), the counters (109, 110), the window sizes (133..142), the program
// folder and the save-data folder (105). The message-window texts (122, 123), whose module is
// not built yet, have no source: they read as the empty text.
void SysValueSourcesDefault();

// Input slot arithmetic of the device values (pad I's axes and buttons); 64-bit and wrapping,
// so any subscript gives a number (out-of-range slots read 0 and ignore writes).
int64_t SysValueDeviceSlot(int64_t number, int64_t index);

// A hold counter takes a value only when it agrees with the key: while the key is up a negative
// value (else 0), while it is down a positive value (else 0). Slots outside the table are left.
void InputHoldSet(int64_t slot, int64_t value);

// Stores of the assignment command into a system value (number below 1000), with the value
// already evaluated as the number's declared type asks. Return 0, or -1 after a fatal report
// (kErrArgSysValueReadOnly for a value that cannot be assigned, kErrVarRefType for a referenced
// variable of another type).
int32_t SysValueAssignInt(int64_t number, int64_t index, uint8_t op, int64_t value);
int32_t SysValueAssignFloat(int64_t number, int64_t index, uint8_t op, double value);
int32_t SysValueAssignText(int64_t number, int64_t index, const char* text);

// A system path (UTF-8) in the engine's folder shape: Shift-JIS, '\' separators, trailing '\'.
std::string SysValueFolderText(const std::string& path);
