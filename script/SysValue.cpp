// System values: the readers by number and the stores of the assignment command.
#include "script/SysValue.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/Sjis.h"
#include "core/Error.h"
#include "core/ObjectTree.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformText.h"
#include "platform/PlatformUser.h"
#include "script/Flow.h"
#include "script/GameConfig.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Var.h"

// Hooks that the readers consult first. A null hook makes its reader fall back: the platform
// clock, the current folder, a fixed default, 0 or the empty text. keyHold, keyPress and keyState
// are arrays of keyCount entries indexed by input slot.
SysValueSourceTable SysValueSources;
// The values that scripts store through SysValueAssignInt and read back through OperandAsInt64
// (15, 117..120, 132, 145, 146). SysValueReset clears them.
SysValueStoredRecord SysValueStored;
// The local time that SysValueReset captures; time fields 8..15 of value 0 read it.
SysValueTime SysValueStartTime;

namespace {

// The buffer that the dropped-file hook fills for value 14; its last byte is forced to NUL after
// the call.
constexpr uint32_t kDroppedNameSize = 521;
// Device slots start at 384, and each device index owns 36 of them. The first four are axis slots
// and 32 button slots follow. For example, number 2 at index 1 gives 384 + 36 + 2 = 422.
constexpr int64_t kDeviceSlotBase = 384;
constexpr int64_t kDeviceSlotStride = 36;

// The text of the last regenerated system value (the next call may reuse it).
std::string gText;

// The time fields come out in this order: year, month, day of week, day, hour, minute, second,
// milliseconds. TimeField's indices and kDateField {0, 1, 3} depend on this order.
void LocalTimeNow(SysValueTime* out) {
  if (SysValueSources.localTime) {
    SysValueSources.localTime(out);
    return;
  }
  PlatformLocalTime t{};
  PlatformLocalTimeNow(&t);
  const int32_t fields[8] = {t.year, t.month,  t.dayOfWeek, t.day,
                             t.hour, t.minute, t.second,    t.milliseconds};
  for (int i = 0; i < 8; ++i) out->fields[i] = fields[i];
}

// Indices 0..7 read the clock now and 8..15 read the start-time snapshot; anything else is 0. The
// 8..15 test has to come first, because the next line rejects every index of 8 or more. For
// example, index 11 gives SysValueStartTime.fields[3], the day on which the run started.
int64_t TimeField(int64_t index) {
  if (index >= 8 && index < 16) return SysValueStartTime.fields[index - 8];
  if (index < 0 || index >= 8) return 0;
  SysValueTime now{};
  LocalTimeNow(&now);
  return now.fields[index];
}

// The engine hook may supply the value by returning true. Otherwise the caller's fallback stands,
// for example the sound flag for value 4 or the task tree's child count for value 126.
int64_t EngineValue(int32_t number, int64_t fallback) {
  int64_t v = 0;
  if (SysValueSources.engineValue && SysValueSources.engineValue(number, &v)) return v;
  return fallback;
}

// Only timers 1..4 exist. Any other timer, or a missing hook, reads 0.
int64_t PlayTime(int64_t timer) {
  if (timer < 1 || timer > 4 || !SysValueSources.playTime) return 0;
  return SysValueSources.playTime(static_cast<int32_t>(timer));
}

// ---- input slots -------------------------------------------------------------------------------

bool SlotValid(int64_t slot) {
  // A slot counts only inside 0..keyCount-1 and only when both the hold and press arrays exist.
  // keyState is not required here; InputHoldSet checks it separately.
  return slot >= 0 && slot < SysValueSources.keyCount && SysValueSources.keyHold &&
         SysValueSources.keyPress;
}
int64_t HoldAt(int64_t slot) { return SlotValid(slot) ? SysValueSources.keyHold[slot] : 0; }
int64_t PressAt(int64_t slot) { return SlotValid(slot) ? SysValueSources.keyPress[slot] : 0; }
// Turns a script key number into an input slot through the command table's key map. Entries
// outside 0..255 give -1, which SlotValid rejects, so reads of that slot give 0 and stores are
// dropped.
int64_t MappedSlot(int64_t entry) {
  return entry >= 0 && entry < 256 ? CommandTable.inputKeyMap[entry] : -1;
}

// ---- element references (values 50, 51, 52, 70) ------------------------------------------------

// The variable that a reference names (1000 and up) and its element; null when it names none.
VarRecord* RefVariable(int64_t reference, int64_t* variable, int64_t* element) {
  *variable = reference >> 32;
  *element = static_cast<int64_t>(static_cast<uint64_t>(reference) & 0xFFFFFFFFu);
  // A reference packs the variable number in its high 32 bits and the element in its low 32. For
  // example, (1005 << 32) | 3 names element 3 of variable 1005. Numbers below 1000, the system
  // values, cannot be referenced.
  if (*variable < 1000) return nullptr;
  return VarRecordFind(*variable);
}

int64_t RefReadInt(int64_t reference) {
  int64_t variable, element;
  const VarRecord* v = RefVariable(reference, &variable, &element);
  // The element is masked to 32 unsigned bits, so it is never negative, and only the upper bound
  // needs a check. A double element is rounded to the nearest integer before conversion, and a
  // text variable reads 0.
  if (!v || element >= v->elementCount) return 0;
  if (v->type == 1 && v->ints) return v->ints[element];
  if (v->type == 2 && v->doubles) return VarDoubleToInt(std::round(v->doubles[element]));
  return 0;
}

// ---- call values -------------------------------------------------------------------------------

const TaskArgs* FrameValues(bool returns) {
  // returns selects the current call's results (values 60..66); otherwise its arguments (values
  // 53..59). With no call frame every call value reads 0, 0.0 or the empty text.
  const CallFrame* f = FlowCallFrameCurrent();
  if (!f) return nullptr;
  return returns ? &f->results : &f->args;
}

// An index equal to the count passes, so entries are numbered 1..count. Index 0 always passes.
bool InCount(int64_t index, uint8_t count) {
  return index >= 0 && index <= kTaskArgCount && index <= count;
}

int64_t CallInt(bool returns, int64_t index) {
  const TaskArgs* c = FrameValues(returns);
  return c && InCount(index, c->intCount) ? c->ints[index] : 0;
}
double CallDouble(bool returns, int64_t index) {
  const TaskArgs* c = FrameValues(returns);
  return c && InCount(index, c->doubleCount) ? c->doubles[index] : 0.0;
}
const char* CallText(bool returns, int64_t index) {
  const TaskArgs* c = FrameValues(returns);
  if (!c || !InCount(index, c->textCount) || !c->texts[index]) return "";
  return c->texts[index];
}
// kind 0 any, 1 int, 2 double, 3 text.
int64_t CallGiven(bool returns, int64_t index, int kind) {
  // Reports whether an entry was given. Kind 0 accepts any of the three types, so value 56 asks
  // "any", 57 int, 58 double and 59 text; values 63..66 do the same for results.
  const TaskArgs* c = FrameValues(returns);
  if (!c || index < 0 || index > kTaskArgCount) return 0;
  bool i = InCount(index, c->intCount) && c->intGiven[index];
  bool d = InCount(index, c->doubleCount) && c->doubleGiven[index];
  bool t = InCount(index, c->textCount) && c->textGiven[index];
  switch (kind) {
    case 1: return i;
    case 2: return d;
    case 3: return t;
    default: return i || d || t;
  }
}

// Task arguments 1..16 of the current task (command 93 sets them).
const TaskArgs* TaskArgsAt(int64_t index) {
  // Only the range 0..kTaskArgCount is checked here, with no given count, unlike the call values.
  const TaskArgs* a = FlowTaskArgs();
  return a && index >= 0 && index <= kTaskArgCount ? a : nullptr;
}
int64_t TaskArgInt(int64_t index) {
  const TaskArgs* a = TaskArgsAt(index);
  return a ? a->ints[index] : 0;
}
double TaskArgDouble(int64_t index) {
  const TaskArgs* a = TaskArgsAt(index);
  return a ? a->doubles[index] : 0.0;
}
const char* TaskArgText(int64_t index) {
  const TaskArgs* a = TaskArgsAt(index);
  return a && a->texts[index] ? a->texts[index] : "";
}

// ---- folders -----------------------------------------------------------------------------------

std::string GameFolder() {
  return SysValueSources.gameFolder ? SysValueSources.gameFolder() : PlatformCurrentFolder();
}

// The user's data or documents folder (the platform's one rule, shared with the save folders).
// A user without a home folder has neither: the value is the empty text rather than "\", which
// a script would take for the root.
std::string UserFolderText(const std::string& folder) {
  return folder.empty() ? std::string() : SysValueFolderText(folder);
}

// The returned pointer stays valid only until the next call replaces gText. A caller must copy the
// text before it reads another regenerated value.
const char* TextResult(std::string text) {
  gText = std::move(text);
  return gText.c_str();
}

// Null when there is no hook or the hook declines; each caller then falls back.
const char* EngineText(int32_t number, int64_t index) {
  if (!SysValueSources.engineText) return nullptr;
  return SysValueSources.engineText(number, index);
}

}  // namespace

// ---- public ------------------------------------------------------------------------------------

void SysValueReset() {
  // Clears the stored values and takes the start-time snapshot that time fields 8..15 read.
  SysValueStored = SysValueStoredRecord{};
  SysValueTime now{};
  LocalTimeNow(&now);
  SysValueStartTime = now;
}

int64_t SysValueDeviceSlot(int64_t number, int64_t index) {
  // The sum is worked out unsigned, so a large index wraps around instead of overflowing a signed
  // value.
  uint64_t i = static_cast<uint64_t>(index);
  if (number == 4) {
    // Device button I: pad I / 32, button I mod 32 (after the four axis slots).
    int64_t pad = index / 32, button = index % 32;
    return static_cast<int64_t>(static_cast<uint64_t>(kDeviceSlotBase + 4) +
                                static_cast<uint64_t>(kDeviceSlotStride) *
                                    static_cast<uint64_t>(pad) +
                                static_cast<uint64_t>(button));
  }
  return static_cast<int64_t>(static_cast<uint64_t>(kDeviceSlotBase) +
                              static_cast<uint64_t>(kDeviceSlotStride) * i +
                              static_cast<uint64_t>(number));
}

// A stored hold value must agree with the key's state. A key that is down keeps only positive
// values, and a key that is up, or has no state array, keeps only negative ones; anything else
// becomes 0. For example, storing 5 on a released key leaves 0, while -3 stays -3.
void InputHoldSet(int64_t slot, int64_t value) {
  if (!SlotValid(slot)) return;
  bool down = SysValueSources.keyState && SysValueSources.keyState[slot] != 0;
  if (down)
    SysValueSources.keyHold[slot] = value > 0 ? value : 0;
  else
    SysValueSources.keyHold[slot] = value < 0 ? value : 0;
}

std::string SysValueFolderText(const std::string& path) {
  // The path goes from UTF-8 to CP932 and its slashes become backslashes. That conversion works on
  // a mutable NUL-terminated copy, hence the buffer. Finally a trailing separator is ensured.
  std::string text = PlatformUtf8ToCp932(path);
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  SjisSlashToBackslash(buffer.data());
  text.assign(buffer.data());
  SjisFolderSeparatorEnsure(&text);
  return text;
}

int64_t OperandAsInt64(int64_t number, int64_t index) {
  const int64_t n = number;
  const int64_t i = index;
  // An unmatched number falls through every test and reads 0.
  if (n == 0) return TimeField(i);
  if (n == 1) {
    // Index 0 reads the platform's millisecond clock; indices 1..4 read play timers.
    if (i == 0) return PlatformTimeGetTime();
    return PlayTime(i);
  }
  if (n == 5 || n == 6 || n == 7) {
    static const int kDateField[3] = {0, 1, 3};  // year, month, day
    // Values 5, 6 and 7 read year, month and day, skipping the day-of-week field at index 2.
    return TimeField(kDateField[n - 5]);
  }
  if (n == 4) return EngineValue(4, GameConfig.sound != 0);
  if (n == 11) return GameConfig.debugMode;
  if (n == 15) return SysValueStored.value15;
  if (n == 48) return FlowLoopCounter();
  if (n == 49) return 999;
  if (n == 50) return RefReadInt(i);
  if (n == 53) return CallInt(false, i);
  if (n >= 56 && n <= 59) return CallGiven(false, i, static_cast<int>(n - 56));
  if (n == 60) return CallInt(true, i);
  if (n >= 63 && n <= 66) return CallGiven(true, i, static_cast<int>(n - 63));
  if (n == 67) return TaskArgInt(i);
  if (n == 70) {
    // The type (1 int, 2 double, 3 text) of the variable in the reference's high half, or 0 when
    // there is no such record.
    int64_t variable = i >> 32;
    const VarRecord* v = VarRecordFind(variable);
    return v ? v->type : 0;
  }
  if (n == 108) return 481;
  if (n == 111) return PlayTime(1);
  if (n >= 117 && n <= 120) return SysValueStored.bytes117[n - 117];
  if (n == 124) return VarSlotsValue;
  if (n == 126) {
    const ObjectNode* root = ObjectTrees[kObjectTreeTasks].root;
    return EngineValue(126, root ? root->childCount : 0);
  }
  if (n == 132) return SysValueStored.value132;
  if (n == 145) return SysValueStored.value145;
  if (n == 146) return SysValueStored.value146;
  // Value 144 takes the slot number directly from the subscript. Only positive subscripts read a
  // slot.
  if (n == 144) return i > 0 ? HoldAt(i) : 0;
  // Key numbers 0..128 go through the map for hold states (147..275) and press states (281..408).
  if (n >= 147 && n <= 275) return HoldAt(MappedSlot(n - 147));
  if (n >= 276 && n <= 280) return HoldAt(SysValueDeviceSlot(n - 276, i));
  if (n >= 281 && n <= 408) return PressAt(MappedSlot(n - 281));
  if (n >= 410 && n <= 414) return PressAt(SysValueDeviceSlot(n - 410, i));
  // Values 415..542 read the key map itself, entries 0..127, which stay inside its 256 entries.
  if (n >= 415 && n <= 542) return CommandTable.inputKeyMap[n - 415];
  // Values 543..547 return the device slot number itself, not its state.
  if (n >= 543 && n <= 547) return SysValueDeviceSlot(n - 543, i);
  // These values come from the engine hook alone; without it they read 0.
  if (n == 2 || n == 3 || n == 9 || n == 13 || (n >= 109 && n <= 116 && n != 111) || n == 121 ||
      (n >= 133 && n <= 143))
    return EngineValue(static_cast<int32_t>(n), 0);
  return 0;
}

double OperandAsDouble(int64_t number, int64_t index) {
  switch (number) {
    case 10: return 3.141592653589793;
    case 51: {
      int64_t variable, element;
      const VarRecord* v = RefVariable(index, &variable, &element);
      if (!v || element >= v->elementCount) return 0.0;
      return VarGetDouble(variable, element);
    }
    case 54: return CallDouble(false, index);
    case 61: return CallDouble(true, index);
    case 68: return TaskArgDouble(index);
    default: return 0.0;
  }
}

const char* OperandAsText(int64_t number, int64_t index) {
  switch (number) {
    case 14: {
      // A failure reports kErrVarSubscriptRange and yields the empty text.
      char name[kDroppedNameSize] = {};
      if (!SysValueSources.droppedFile || index < 0 ||
          !SysValueSources.droppedFile(index, name, sizeof name)) {
        ReportScriptError(kErrVarSubscriptRange, 1);
        return "";
      }
      name[sizeof name - 1] = '\0';
      return TextResult(name);
    }
    case 52: {
      int64_t variable, element;
      if (!RefVariable(index, &variable, &element)) return "";
      return VarStringAt(variable, element);
    }
    case 55: return CallText(false, index);
    case 62: return CallText(true, index);
    case 69: return TaskArgText(index);
    case 103:
    case 104: return TextResult(SysValueFolderText(GameFolder()));
    case 105: {
      if (const char* t = EngineText(105, index)) return t;
      // Without an engine text, value 105 is the game folder followed by "save\".
      return TextResult(SysValueFolderText(GameFolder()) + "save\\");
    }
    case 106: return TextResult(UserFolderText(PlatformUserDataFolder()));
    case 107: return TextResult(UserFolderText(PlatformUserDocumentsFolder()));
    case 127: {
      // A one-byte text made from the low byte of the index. Index 0 therefore gives the empty
      // text, because the NUL comes first.
      char one[2] = {static_cast<char>(index & 0xFF), '\0'};
      return TextResult(one);
    }
    case 128: return TextResult(ObjectTrees[kObjectTreeGraphics].currentPath);
    case 129: return TextResult(ObjectTrees[kObjectTreeSound].currentPath);
    case 130: return TextResult(ObjectTrees[kObjectTreeTasks].currentPath);
    case 131: return TextResult(ObjectTrees[kObjectTreeMenus].currentPath);
    case 125: {
      if (const char* t = EngineText(125, index)) return t;
      // Without an engine text, value 125 is the current task's name, or the empty text when there
      // is none.
      return TaskCurrentNode && TaskCurrentNode->name ? TaskCurrentNode->name : "";
    }
    case 12:
    case 122:
    case 123: {
      const char* t = EngineText(static_cast<int32_t>(number), index);
      return t ? t : "";
    }
    default: return "";
  }
}

// ---- assignment --------------------------------------------------------------------------------

int32_t SysValueAssignInt(int64_t number, int64_t index, uint8_t op, int64_t value) {
  // Plain stores ignore op and convert the value to the field's width. Only references (50) and
  // call arguments (53) apply the operator.
  const int64_t n = number;
  if (n == 15) {
    SysValueStored.value15 = static_cast<int32_t>(value);
  } else if (n >= 117 && n <= 120) {
    // Only the low byte is kept; storing 300 reads back as 44.
    SysValueStored.bytes117[n - 117] = static_cast<uint8_t>(value);
  } else if (n == 132) {
    SysValueStored.value132 = value;
  } else if (n == 145) {
    SysValueStored.value145 = static_cast<int32_t>(value);
  } else if (n == 146) {
    SysValueStored.value146 = static_cast<int32_t>(value);
  } else if (n == 144) {
    if (index > 0) InputHoldSet(index, value);
  } else if (n >= 147 && n <= 275) {
    InputHoldSet(MappedSlot(n - 147), value);
  } else if (n >= 276 && n <= 280) {
    InputHoldSet(SysValueDeviceSlot(n - 276, index), value);
  } else if (n >= 281 && n <= 409) {
    int64_t slot = MappedSlot(n - 281);
    if (SlotValid(slot)) SysValueSources.keyPress[slot] = value;
  } else if (n >= 410 && n <= 414) {
    int64_t slot = SysValueDeviceSlot(n - 410, index);
    if (SlotValid(slot)) SysValueSources.keyPress[slot] = value;
  } else if (n == 50) {
    int64_t variable, element;
    VarRecord* v = RefVariable(index, &variable, &element);
    // A reference that names no variable is ignored, and the store succeeds.
    if (!v) return 0;
    if (v->type != 1) {
      ReportScriptError(kErrVarRefType, 1);
      return -1;
    }
    // Operators at or above kVarAssignOps are dropped without a report.
    if (op < kVarAssignOps) VarAssignOpTable.ints[op](variable, element, value);
  } else if (n == 53) {
    CallFrame* f = FlowCallFrameCurrent();
    // Writes the current call's own argument in place. It is skipped when there is no frame or
    // when the index is beyond the given count.
    if (f && op < kVarAssignOps && InCount(index, f->args.intCount))
      f->args.ints[index] = VarOpInt(op, f->args.ints[index], value);
  } else {
    // Any other number is read-only, so the store reports an error and returns -1.
    ReportScriptError(kErrArgSysValueReadOnly, 1);
    return -1;
  }
  return 0;
}

int32_t SysValueAssignFloat(int64_t number, int64_t index, uint8_t op, double value) {
  if (number == 51) {
    int64_t variable, element;
    VarRecord* v = RefVariable(index, &variable, &element);
    if (!v) return 0;
    if (v->type != 2) {
      ReportScriptError(kErrVarRefType, 1);
      return -1;
    }
    VarAssignOpTable.doubles[0](variable, element, value);
  } else if (number == 54) {
    CallFrame* f = FlowCallFrameCurrent();
    if (f && op <= 4 && InCount(index, f->args.doubleCount))
      f->args.doubles[index] = VarOpFloat(op, f->args.doubles[index], value);
  }
  return 0;
}

int32_t SysValueAssignText(int64_t number, int64_t index, const char* text) {
  if (!text) text = "";
  switch (number) {
    // Only the graphics and menus paths can be written. The sound and task paths (129, 130) are
    // readable but fall to the read-only report.
    case 128: ObjectTrees[kObjectTreeGraphics].currentPath = text; return 0;
    case 131: ObjectTrees[kObjectTreeMenus].currentPath = text; return 0;
    case 122:
    case 123:
      // Without a setter hook, a store to 122 or 123 is dropped and still returns 0.
      if (SysValueSources.engineTextSet)
        SysValueSources.engineTextSet(static_cast<int32_t>(number), text);
      return 0;
    case 52: {
      int64_t variable, element;
      VarRecord* v = RefVariable(index, &variable, &element);
      if (!v) return 0;
      if (v->type != 3) {
        ReportScriptError(kErrVarRefType, 1);
        return -1;
      }
      VarSetString(variable, element, text);
      return 0;
    }
    default: ReportScriptError(kErrArgSysValueReadOnly, 1); return -1;
  }
}
