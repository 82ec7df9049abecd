// Variables: element arrays, assignment operators, definitions, setters and readers.
#include "script/Var.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "script/CmdVar.h"
#include "script/Expr.h"
#include "script/Flow.h"
#include "script/SysValue.h"

// Filled by VarAssignOpTableInit, which VarModuleInit runs.
VarAssignOpTableRecord VarAssignOpTable;
// Starts as ScriptLabelTextConstant. VarModuleInit replaces it with the expression evaluator
// before any definitions are applied.
VarTextEvalFn VarTextEvaluator = ScriptLabelTextConstant;

namespace {

enum : uint8_t { kTypeInt = 1, kTypeFloat = 2, kTypeText = 3 };

// Bytes the element arrays and text buffers of all variables hold, and the most they may.
uint64_t gHeld = 0;
// VarMemoryLimitSet(0) restores this default.
uint64_t gLimit = kVarMemoryLimit;

// Whether a record may grow by `more` bytes while `released` of what it holds goes: false after
// reporting kErrMemory (fatal), before anything is allocated.
bool VarBudgetAllows(uint64_t more, uint64_t released) {
  // Base is what stays held once the released bytes go, clamped at 0. The test uses base <= limit
  // - more so that no sum can overflow. Example: limit 100, held 90, released 40 and more 60 give
  // base 50, and 50 <= 40 fails, so kErrMemory is reported.
  const uint64_t base = gHeld > released ? gHeld - released : 0;
  if (more <= gLimit && base <= gLimit - more) return true;
  ReportError(kErrMemory, 1);
  return false;
}

// Keeps the record's own count and the global count in step. VarElementsFree subtracts the
// record's count back out of the global one.
void VarHeldAdd(VarRecord* v, uint64_t bytes) {
  v->heldBytes += bytes;
  gHeld += bytes;
}

// Frees a record's elements and clears the pointers.
void VarElementsFree(VarRecord* v) {
  if (v->texts) {
    // Frees one text per element up to elementCount, so elementCount must still describe the texts
    // array when this runs.
    for (int64_t i = 0; i < v->elementCount; ++i) std::free(v->texts[i]);
  }
  std::free(v->ints);
  std::free(v->doubles);
  std::free(v->texts);
  std::free(v->textCapacities);
  std::free(v->fill);
  v->ints = nullptr;
  v->doubles = nullptr;
  v->texts = nullptr;
  v->textCapacities = nullptr;
  v->fill = nullptr;
  // Clamps at 0 instead of wrapping if the global count is below the record's count.
  gHeld = gHeld > v->heldBytes ? gHeld - v->heldBytes : 0;
  v->heldBytes = 0;
}

// The text an element reads as: its own buffer, else the array's initial text.
const char* VarTextOf(const VarRecord* v, int64_t element) {
  // The caller has already checked the element range. A null buffer means the element was never
  // written and reads as the initial text, or as "" when there is none.
  const char* t = v->texts ? v->texts[element] : nullptr;
  if (!t) t = v->fill;
  return t ? t : "";
}

// The record and the element when the element lies inside a variable of the given type.
VarRecord* VarElement(int64_t variable, int64_t element, uint8_t type) {
  VarRecord* v = VarRecordFind(variable);
  if (!v || v->type != type || element < 0 || element >= v->elementCount) return nullptr;
  return v;
}

// Common start of an allocation: the count, or -1 after a report.
int64_t VarAllocBegin(VarRecord* v) {
  if (!v) {
    ReportScriptError(kErrVarDefSlot, 1);
    return -1;
  }
  // A null record reports kErrVarDefSlot. Otherwise the count comes from the dimensions, or -1
  // after that check's own report.
  return VarElementCountCheck(v);
}

void* VarAllocZeroed(int64_t count, size_t size) {
  void* p = std::calloc(static_cast<size_t>(count), size);
  if (!p) ReportError(kErrMemory, 1);
  return p;
}

// Stores a text run into a text element, growing its buffer to length + 1 when needed. The
// text may lie in the element's own buffer or in the array's initial text.
int32_t VarTextStore(VarRecord* v, int64_t element, const char* text, size_t length) {
  // The capacity length + 1 has to fit in a uint32_t, so longer texts are refused with kErrMemory.
  if (length >= UINT32_MAX) {
    ReportError(kErrMemory, 1);
    return -1;
  }
  uint32_t need = static_cast<uint32_t>(length) + 1;
  char* buffer = v->texts[element];
  const uint32_t have = v->textCapacities[element];
  if (have < need) {
    // Only the growth is charged against the budget: capacity 5 with length 9 asks for 5 more
    // bytes.
    if (!VarBudgetAllows(need - have, 0)) return -1;
    char* grown = static_cast<char*>(std::realloc(buffer, need));
    if (!grown) {
      ReportError(kErrMemory, 1);
      return -1;
    }
    buffer = grown;
    v->texts[element] = grown;
    v->textCapacities[element] = need;
    VarHeldAdd(v, need - have);
  }
  // memmove is used because the source may overlap the destination buffer.
  std::memmove(buffer, text, length);
  buffer[length] = '\0';
  return 0;
}

// ---- assignment operators ----------------------------------------------------------------------

template <uint8_t Op>
void AssignInt(int64_t variable, int64_t element, int64_t value) {
  VarRecord* v = VarElement(variable, element, kTypeInt);
  // A variable of another type or an element out of range makes the assignment do nothing, with no
  // report.
  if (v) v->ints[element] = VarOpInt(Op, v->ints[element], value);
}

template <uint8_t Op>
void AssignFloat(int64_t variable, int64_t element, double value) {
  VarRecord* v = VarElement(variable, element, kTypeFloat);
  if (v) v->doubles[element] = VarOpFloat(Op, v->doubles[element], value);
}

// ---- definitions -------------------------------------------------------------------------------

uint16_t DefU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t DefU64(const uint8_t* p) {
  uint64_t v = 0;
  // Reads 8 bytes little-endian, so p[7] becomes the most significant byte. The bytes 01 00 00 00
  // 00 00 00 00 give 1.
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

// ---- records -----------------------------------------------------------------------------------

int64_t VarElementCountCheck(const VarRecord* v) {
  // The count is the product of the dimensions, starting at 1. A dimension count outside 0..8 is
  // treated as 0, which gives a single element. Dimensions {3, 4} give 12. The limit is checked
  // after each multiplication.
  int64_t count = 1;
  int32_t dims = v->dimensionCount;
  if (dims < 0 || dims > 8) dims = 0;
  for (int32_t i = 0; i < dims; ++i) {
    if (v->dimensions[i] < 1) {
      ReportScriptError(kErrArgArrayEmpty, 1);
      return -1;
    }
    count *= v->dimensions[i];
    if (count > kVarElementLimit) {
      ReportScriptErrorF(kErrArgArrayTooLarge, 1, kVarElementLimit);
      return -1;
    }
  }
  return count;
}

namespace {

// Numeric allocation: a fresh array of the value, then the old elements go.
template <class T>
int32_t VarAllocNumeric(int64_t variable, T value, uint8_t type, T* VarRecord::*array) {
  VarRecord* v = VarRecordFind(variable);
  int64_t count = VarAllocBegin(v);
  if (count < 0) return -1;
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
  // The old elements' bytes count as released because they are replaced.
  if (!VarBudgetAllows(bytes, v->heldBytes)) return -1;
  // The new array exists before the old one is freed, so a failure leaves the variable with its
  // old contents.
  auto* elements = static_cast<T*>(VarAllocZeroed(count, sizeof(T)));
  if (!elements) return -1;
  // A zero value is what the allocation holds already (its pages need not be touched).
  static const T kZero{};
  // The comparison is bytewise, so a float -0.0 differs from the zero fill and is written out
  // element by element.
  if (std::memcmp(&value, &kZero, sizeof(T)) != 0)
    for (int64_t i = 0; i < count; ++i) elements[i] = value;
  VarElementsFree(v);
  v->type = type;
  v->elementCount = count;
  v->*array = elements;
  VarHeldAdd(v, bytes);
  return 0;
}

}  // namespace

int32_t VarAllocInt(int64_t variable, int64_t value) {
  return VarAllocNumeric(variable, value, kTypeInt, &VarRecord::ints);
}

int32_t VarAllocFloat(int64_t variable, double value) {
  return VarAllocNumeric(variable, value, kTypeFloat, &VarRecord::doubles);
}

int32_t VarAllocString(int64_t variable, const char* text, uint32_t capacity) {
  (void)capacity;  // elements get buffers of their own when first written
  VarRecord* v = VarRecordFind(variable);
  int64_t count = VarAllocBegin(v);
  if (count < 0) return -1;
  if (!text) text = "";
  size_t length = std::strlen(text);
  if (length >= UINT32_MAX) {
    ReportError(kErrMemory, 1);
    return -1;
  }
  // Every element reads as the initial text until it is written: the text is kept once, beside
  // a pointer and a capacity per element.
  const uint64_t fillBytes = length ? length + 1 : 0;
  const uint64_t bytes =
      static_cast<uint64_t>(count) * (sizeof(char*) + sizeof(uint32_t)) + fillBytes;
  if (!VarBudgetAllows(bytes, v->heldBytes)) return -1;
  // The new arrays are built in a local record, so a failure frees only them through
  // VarElementsFree and leaves the variable untouched.
  VarRecord fresh{};
  fresh.elementCount = count;
  fresh.texts = static_cast<char**>(VarAllocZeroed(count, sizeof(char*)));
  fresh.textCapacities = static_cast<uint32_t*>(VarAllocZeroed(count, sizeof(uint32_t)));
  bool ok = fresh.texts && fresh.textCapacities;
  if (ok && fillBytes) {
    fresh.fill = static_cast<char*>(std::malloc(fillBytes));
    if (!fresh.fill) {
      ReportError(kErrMemory, 1);
      ok = false;
    } else {
      std::memcpy(fresh.fill, text, fillBytes);
    }
  }
  if (!ok) {
    VarElementsFree(&fresh);
    return -1;
  }
  // The dimensions are left as the caller set them; only the element storage, type and count are
  // replaced.
  VarElementsFree(v);
  v->type = kTypeText;
  v->elementCount = count;
  v->texts = fresh.texts;
  v->textCapacities = fresh.textCapacities;
  v->fill = fresh.fill;
  VarHeldAdd(v, bytes);
  return 0;
}

void VarRecordsRelease() {
  // Frees every record's elements and zeroes its count. The global count is then forced to 0
  // whatever was left over.
  for (uint32_t n = 0; VarRecords && n < VarRecordCount; ++n) {
    VarElementsFree(&VarRecords[n]);
    VarRecords[n].elementCount = 0;
  }
  gHeld = 0;
}

void VarMemoryLimitSet(uint64_t bytes) { gLimit = bytes ? bytes : kVarMemoryLimit; }
uint64_t VarMemoryHeld() { return gHeld; }

// ---- operators ---------------------------------------------------------------------------------

int64_t VarDoubleToInt(double d) {
  // The negated range test also catches NaN. NaN and values outside the int64 range give
  // INT64_MIN; anything else truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(d);
}

double VarOpFloat(uint8_t op, double a, double b) {
  switch (op) {
    case 0: return b;
    case 1: return a + b;
    case 2: return a - b;
    case 3: return a * b;
    // Dividing by zero keeps the left operand unchanged.
    case 4: return b == 0.0 ? a : a / b;
    case 5: {
      int64_t d = VarDoubleToInt(b);
      // When the divisor truncates to 0, as 0.5 does, the left operand is kept. Otherwise both
      // sides are truncated and handed to VarOpInt's operator 5: 7.9 and 3.2 become 7 and 3.
      if (d == 0) return a;
      return static_cast<double>(VarOpInt(5, VarDoubleToInt(a), d));
    }
    case 6:
    case 7:
    // Operators 6..8 are computed by VarOpInt on the truncated integers, and the result is turned
    // back into a double.
    case 8: return static_cast<double>(VarOpInt(op, VarDoubleToInt(a), VarDoubleToInt(b)));
    default: return a;
  }
}

void VarAssignOpTableInit() {
  // The table is indexed by the operator byte 0..8, with one instance per operator for integers
  // and one for floats.
  VarAssignOpTable = VarAssignOpTableRecord{
      {AssignInt<0>, AssignInt<1>, AssignInt<2>, AssignInt<3>, AssignInt<4>, AssignInt<5>,
       AssignInt<6>, AssignInt<7>, AssignInt<8>},
      {AssignFloat<0>, AssignFloat<1>, AssignFloat<2>, AssignFloat<3>, AssignFloat<4>,
       AssignFloat<5>, AssignFloat<6>, AssignFloat<7>, AssignFloat<8>}};
}

namespace {

// Initial texts of the definitions go through the expression evaluator (kExprTextCapacity bytes).
int32_t VarTextEvalRun(const uint8_t* expr, uint32_t length, char* out, uint32_t capacity) {
  // ExprEvalToBuffer receives no capacity, so a buffer smaller than kExprTextCapacity is refused
  // up front.
  if (capacity < kExprTextCapacity) return -1;
  int32_t n = ExprEvalToBuffer(out, expr, length);
  return ExprLastFailed ? -1 : n;
}

}  // namespace

void VarModuleInit() {
  // The order matters: the evaluator and the definition hooks are in place before scripts load,
  // SysValueReset clears the stored values, and SysValueSourcesDefault then fills only the sources
  // that are still null.
  VarAssignOpTableInit();
  VarMemoryLimitSet(0);
  VarTextEvaluator = VarTextEvalRun;
  ScriptVarDefsApply = VarDefsApply;
  ScriptVarRecordsRelease = VarRecordsRelease;
  SysValueReset();
  SysValueSourcesDefault();
  FlowCommandsBind();
  CmdVarCommandsBind();
}

// ---- definitions -------------------------------------------------------------------------------

namespace {

// Which definitions a walk applies: the script's own (scope 2 of that script), the global ones
// (scope 1 and 3), or a reset's (one scope byte, by the class bit in the mask of each type).
struct VarDefsFilter {
  int32_t script;    // -1: global definitions; -2: the reset below
  uint8_t scope;     // reset: the scope byte taken
  uint8_t masks[4];  // reset: by type 1..3, bit 0 = class 1 .. bit 3 = class 4
};

bool VarDefsTake(const VarDefsFilter& f, uint8_t scope, uint8_t varClass, uint16_t owner,
                 uint8_t type) {
  if (f.script == -2) {
    // A reset needs an exact scope match, a class in 1..4 and a type in 1..3. Bit class-1 of that
    // type's mask then decides: an integer mask of 0b0101 takes integer variables of classes 1 and
    // 3.
    if (scope != f.scope || varClass < 1 || varClass > 4 || type < 1 || type > 3) return false;
    return (f.masks[type] >> (varClass - 1) & 1) != 0;
  }
  // Global walks take scopes 1 and 3 from any owner. A script's walk takes scope 2 only when the
  // owner equals that script.
  return f.script < 0 ? (scope == 1 || scope == 3) : (scope == 2 && owner == f.script);
}

int32_t VarDefsWalk(const VarDefsFilter& filter) {
  // The loader has checked every definition's framing, type and dimension count; the walk
  // still stops at the end of the image.
  const uint8_t* p = VarDefs.image ? VarDefs.image + 10 : nullptr;
  const uint8_t* end = VarDefs.image ? VarDefs.image + VarDefs.size : nullptr;
  char* work = nullptr;
  int32_t result = 0;
  // The loop stops at the first failing definition because result must stay 0.
  for (uint32_t i = 0; p && i < VarDefs.definitionCount && result == 0; ++i) {
    if (end - p < 8) break;
    uint8_t scope = p[0], varClass = p[1];
    uint16_t owner = DefU16(p + 2), number = DefU16(p + 4);
    uint8_t type = p[6], dims = p[7];
    // A definition is 8 header bytes (scope, class, owner, number, type, dims), then 4 bytes per
    // dimension, then the value. A number's value is 8 bytes; a text's value is a 2-byte length
    // followed by that many bytes. A text with 2 dimensions and length 5 spans 8 + 8 + 2 + 5 = 23
    // bytes.
    const uint8_t* value = p + 8 + 4 * static_cast<size_t>(dims);
    if (dims > 8 || value > end) break;
    uint32_t textLength = 0;
    if (type == kTypeText) {
      if (end - value < 2) break;
      textLength = DefU16(value);
      p = value + 2 + textLength;
    } else {
      p = value + 8;
    }
    if (p > end) break;
    // p has already moved past this definition, so a skipped definition is still stepped over.
    if (!VarDefsTake(filter, scope, varClass, owner, type)) continue;
    VarRecord* v = VarRecordFind(number);
    if (!v) {
      ReportError(kErrVarDefSlot, 1);
      result = -1;
      break;
    }
    v->varClass = varClass;
    v->type = type;
    v->dimensionCount = static_cast<int8_t>(dims);
    // Unused dimension slots are cleared. The allocators below read these dimensions, so they are
    // written first.
    std::memset(v->dimensions, 0, sizeof v->dimensions);
    for (uint32_t d = 0; d < dims; ++d)
      v->dimensions[d] = static_cast<int32_t>(ArgDescRead32(value - 4 * (dims - d)));
    if (type == kTypeInt) {
      result = VarAllocInt(number, static_cast<int64_t>(DefU64(value)));
    } else if (type == kTypeFloat) {
      uint64_t bits = DefU64(value);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      result = VarAllocFloat(number, d);
    } else {
      // One work buffer is allocated on the first text definition and serves the whole walk.
      if (!work) {
        work = static_cast<char*>(std::malloc(kVarWorkTextSize));
        if (!work) {
          ReportError(kErrMemory, 1);
          result = -1;
          break;
        }
      }
      work[0] = '\0';
      // The initial value is an expression of up to 65535 bytes: it is evaluated, never copied.
      if (VarTextEvaluator(value + 2, textLength, work, kVarWorkTextSize) < 0) work[0] = '\0';
      result = VarAllocString(number, work, 0);
    }
  }
  std::free(work);
  return result;
}

}  // namespace

int32_t VarDefsApply(int32_t script) {
  VarDefsFilter f{};
  // Any negative script number becomes -1 for the global walk, so -2 can only be produced by
  // VarDefsReset.
  f.script = script < 0 ? -1 : script;
  return VarDefsWalk(f);
}

int32_t VarDefsReset(uint8_t scope, uint8_t intMask, uint8_t floatMask, uint8_t textMask) {
  VarDefsFilter f{};
  f.script = -2;
  f.scope = scope;
  f.masks[kTypeInt] = intMask;
  f.masks[kTypeFloat] = floatMask;
  f.masks[kTypeText] = textMask;
  return VarDefsWalk(f);
}

// ---- one-dimensional arrays --------------------------------------------------------------------

namespace {

// Makes a text element read as the empty text: without a buffer when the array's initial text
// is empty, else with a buffer of its own holding "".
int32_t VarTextEmpty(VarRecord* v, int64_t i) {
  // With no initial text or an empty one, dropping the buffer makes the element read "", and its
  // capacity leaves both byte counts. With a non-empty initial text, a null buffer would read as
  // that text, so the element gets a stored "".
  if (!v->fill || !v->fill[0]) {
    if (v->texts[i]) {
      std::free(v->texts[i]);
      v->texts[i] = nullptr;
      v->heldBytes -= v->textCapacities[i];
      gHeld -= v->textCapacities[i];
      v->textCapacities[i] = 0;
    }
    return 0;
  }
  return VarTextStore(v, i, "", 0);
}

bool VarOneDimensional(const VarRecord* v) {
  // Qualifies only a single dimension that equals the element count and has its element arrays
  // present.
  return v && v->dimensionCount == 1 && v->type >= kTypeInt && v->type <= kTypeText &&
         v->elementCount == v->dimensions[0] &&
         (v->ints || v->doubles || (v->texts && v->textCapacities));
}

}  // namespace

int32_t VarResize1D(int64_t variable, int64_t size) {
  VarRecord* v = VarRecordFind(variable);
  if (!VarOneDimensional(v)) return -1;
  // The new count is checked before anything is allocated.
  if (size < 1) {
    ReportScriptError(kErrArgArrayEmpty, 1);
    return -1;
  }
  if (size > kVarElementLimit) {
    ReportScriptErrorF(kErrArgArrayTooLarge, 1, kVarElementLimit);
    return -1;
  }
  const int64_t old = v->elementCount;
  const int64_t kept = old < size ? old : size;
  if (v->type != kTypeText) {
    const size_t unit = v->type == kTypeInt ? sizeof(int64_t) : sizeof(double);
    const uint64_t oldBytes = static_cast<uint64_t>(old) * unit;
    const uint64_t newBytes = static_cast<uint64_t>(size) * unit;
    // Only growth is charged: an integer array going from 4 to 6 elements asks for 16 more bytes.
    if (newBytes > oldBytes && !VarBudgetAllows(newBytes - oldBytes, 0)) return -1;
    void* fresh = VarAllocZeroed(size, unit);
    if (!fresh) return -1;
    void*& array = v->type == kTypeInt ? reinterpret_cast<void*&>(v->ints)
                                       : reinterpret_cast<void*&>(v->doubles);
    std::memcpy(fresh, array, static_cast<size_t>(kept) * unit);
    std::free(array);
    array = fresh;
    gHeld = gHeld - oldBytes + newBytes;
    v->heldBytes = v->heldBytes - oldBytes + newBytes;
  } else {
    const size_t unit = sizeof(char*) + sizeof(uint32_t);
    const uint64_t oldBytes = static_cast<uint64_t>(old) * unit;
    const uint64_t newBytes = static_cast<uint64_t>(size) * unit;
    const bool ownEmpty = v->fill && v->fill[0];  // new elements need a buffer of their own
    // With a non-empty initial text, each new element gets a 1-byte buffer holding "" so that it
    // does not read as that text. Growing from 3 to 5 elements charges 2 extra bytes.
    const uint64_t extra = ownEmpty && size > old ? static_cast<uint64_t>(size - old) : 0;
    if (newBytes + extra > oldBytes && !VarBudgetAllows(newBytes + extra - oldBytes, 0)) return -1;
    auto* texts = static_cast<char**>(VarAllocZeroed(size, sizeof(char*)));
    auto* caps = static_cast<uint32_t*>(VarAllocZeroed(size, sizeof(uint32_t)));
    bool ok = texts && caps;
    for (int64_t i = old; ok && ownEmpty && i < size; ++i) {
      texts[i] = static_cast<char*>(std::malloc(1));
      if (!texts[i]) break;
      texts[i][0] = '\0';
      caps[i] = 1;
    }
    // The loop fills slots in order and stops at the first failed malloc, so a null last slot
    // reveals any failure.
    if (ok && ownEmpty && size > old && !texts[size - 1]) ok = false;
    if (!ok) {
      // The slots came from calloc, so only the buffers that were actually allocated are freed.
      if (texts)
        for (int64_t i = old; i < size; ++i) std::free(texts[i]);
      std::free(texts);
      std::free(caps);
      ReportError(kErrMemory, 1);
      return -1;
    }
    uint64_t dropped = 0;
    // Shrinking frees the buffers of the dropped elements and takes their capacities off both
    // counts.
    for (int64_t i = size; i < old; ++i) {
      dropped += v->textCapacities[i];
      std::free(v->texts[i]);
    }
    std::memcpy(texts, v->texts, static_cast<size_t>(kept) * sizeof(char*));
    std::memcpy(caps, v->textCapacities, static_cast<size_t>(kept) * sizeof(uint32_t));
    std::free(v->texts);
    std::free(v->textCapacities);
    v->texts = texts;
    v->textCapacities = caps;
    gHeld = gHeld - oldBytes - dropped + newBytes + extra;
    v->heldBytes = v->heldBytes - oldBytes - dropped + newBytes + extra;
  }
  v->dimensions[0] = static_cast<int32_t>(size);
  // After the checks above, this recomputes to size.
  v->elementCount = VarElementCountCheck(v);
  return 0;
}

int32_t VarInsert1D(int64_t variable, int64_t index) {
  VarRecord* v = VarRecordFind(variable);
  if (!VarOneDimensional(v)) return -1;
  const int64_t n = v->elementCount;
  // An index out of range leaves the array unchanged and still returns 0.
  if (index < 0 || index >= n) return 0;
  // The elements from index to n-2 move up one place and the last element falls off, so the count
  // stays the same. With n 5 and index 1, elements 1..3 move to 2..4 and the old element 4 is
  // lost.
  const size_t moved = static_cast<size_t>(n - 1 - index);
  if (v->type == kTypeInt) {
    std::memmove(v->ints + index + 1, v->ints + index, moved * sizeof(int64_t));
    v->ints[index] = 0;
  } else if (v->type == kTypeFloat) {
    std::memmove(v->doubles + index + 1, v->doubles + index, moved * sizeof(double));
    v->doubles[index] = 0.0;
  } else {
    // The last element's buffer goes; the others move with their buffers.
    char* last = v->texts[n - 1];
    const uint32_t lastCap = v->textCapacities[n - 1];
    std::memmove(v->texts + index + 1, v->texts + index, moved * sizeof(char*));
    std::memmove(v->textCapacities + index + 1, v->textCapacities + index,
                 moved * sizeof(uint32_t));
    v->texts[index] = last;
    v->textCapacities[index] = lastCap;
    if (last) last[0] = '\0';
    return VarTextEmpty(v, index);
  }
  return 0;
}

int32_t VarDelete1D(int64_t variable, int64_t index) {
  VarRecord* v = VarRecordFind(variable);
  if (!VarOneDimensional(v)) return -1;
  const int64_t n = v->elementCount;
  if (index < 0 || index >= n) return 0;
  // The elements after index move down one place. The deleted element's buffer is recycled into
  // the last slot, which then reads as empty.
  const size_t moved = static_cast<size_t>(n - 1 - index);
  if (v->type == kTypeInt) {
    std::memmove(v->ints + index, v->ints + index + 1, moved * sizeof(int64_t));
    v->ints[n - 1] = 0;
  } else if (v->type == kTypeFloat) {
    std::memmove(v->doubles + index, v->doubles + index + 1, moved * sizeof(double));
    v->doubles[n - 1] = 0.0;
  } else {
    char* gone = v->texts[index];
    const uint32_t goneCap = v->textCapacities[index];
    std::memmove(v->texts + index, v->texts + index + 1, moved * sizeof(char*));
    std::memmove(v->textCapacities + index, v->textCapacities + index + 1,
                 moved * sizeof(uint32_t));
    v->texts[n - 1] = gone;
    v->textCapacities[n - 1] = goneCap;
    if (gone) gone[0] = '\0';
    return VarTextEmpty(v, n - 1);
  }
  return 0;
}

// ---- setters -----------------------------------------------------------------------------------

namespace {

// The record for a numeric answer: -1 outside, -2 after reporting a text variable.
VarRecord* VarNumericTarget(int64_t variable, int64_t element, int32_t* status) {
  VarRecord* v = VarRecordFind(variable);
  // Only a text variable is reported. A missing variable, an element out of range or absent arrays
  // give -1 without a report.
  if (v && v->type != kTypeInt && v->type != kTypeFloat) {
    ReportScriptError(kErrArgVarMismatch, 1);
    *status = -1;
    return nullptr;
  }
  if (!v || element < 0 || element >= v->elementCount || (!v->ints && !v->doubles)) {
    *status = -1;
    return nullptr;
  }
  return v;
}

VarRecord* VarTextTarget(int64_t variable, int64_t element) {
  VarRecord* v = VarRecordFind(variable);
  if (v && v->type != kTypeText) {
    ReportScriptError(kErrArgVarMismatch, 1);
    return nullptr;
  }
  if (!v || !v->texts || element < 0 || element >= v->elementCount) return nullptr;
  return v;
}

}  // namespace

int32_t VarSetNumber(int64_t variable, int64_t element, int64_t value) {
  int32_t status = 0;
  VarRecord* v = VarNumericTarget(variable, element, &status);
  if (!v) return status;
  // A float variable receives the integer converted to a double.
  if (v->type == kTypeInt)
    v->ints[element] = value;
  else
    v->doubles[element] = static_cast<double>(value);
  return 0;
}

int32_t VarSetFloat(int64_t variable, int64_t element, double value) {
  int32_t status = 0;
  VarRecord* v = VarNumericTarget(variable, element, &status);
  if (!v) return status;
  // An integer variable receives VarDoubleToInt's conversion, so NaN becomes INT64_MIN.
  if (v->type == kTypeInt)
    v->ints[element] = VarDoubleToInt(value);
  else
    v->doubles[element] = value;
  return 0;
}

int32_t VarSetStringN(int64_t variable, int64_t element, const char* text, size_t length) {
  VarRecord* v = VarTextTarget(variable, element);
  if (!v) return -1;
  // A null text stores the empty text.
  return VarTextStore(v, element, text ? text : "", text ? length : 0);
}

int32_t VarSetString(int64_t variable, int64_t element, const char* text) {
  return VarSetStringN(variable, element, text, text ? std::strlen(text) : 0);
}

int32_t VarAppendString(int64_t variable, int64_t element, const char* text) {
  VarRecord* v = VarTextTarget(variable, element);
  if (!v) return -1;
  if (!text) text = "";
  const char* current = VarTextOf(v, element);
  size_t have = std::strlen(current);
  size_t more = std::strlen(text);
  // The combined length plus its terminator has to fit in a uint32_t capacity.
  if (have + more >= UINT32_MAX) {
    ReportError(kErrMemory, 1);
    return -1;
  }
  // The append writes at offset `have` inside the element's own buffer, so an element still
  // reading as the initial text first gets its own copy of that text.
  if (!v->texts[element] && have) {
    // The element still reads as the array's initial text: it gets its own copy first.
    std::string start(current, have);
    if (VarTextStore(v, element, start.data(), have) != 0) return -1;
  }
  uint32_t need = static_cast<uint32_t>(have + more) + 1;
  const uint32_t had = v->textCapacities[element];
  if (had < need) {
    if (!VarBudgetAllows(need - had, 0)) return -1;
    char* grown = static_cast<char*>(std::realloc(v->texts[element], need));
    if (!grown) {
      ReportError(kErrMemory, 1);
      return -1;
    }
    if (have == 0) grown[0] = '\0';
    v->texts[element] = grown;
    v->textCapacities[element] = need;
    VarHeldAdd(v, need - had);
  }
  // Copies the NUL terminator as well, with more + 1 bytes.
  std::memmove(v->texts[element] + have, text, more + 1);
  return 0;
}

// ---- readers -----------------------------------------------------------------------------------

int64_t VarIntAt(int64_t variable, int64_t element) {
  // Numbers 0..999 are system values. The declared type of the record chooses the reader, and a
  // float system value is truncated.
  if (variable >= 0 && variable < 1000) {
    const VarRecord* s = VarRecordFind(variable);
    if (s && s->type == kTypeFloat) return VarDoubleToInt(OperandAsDouble(variable, element));
    return OperandAsInt64(variable, element);
  }
  const VarRecord* v = VarRecordFind(variable);
  // A missing variable, an element out of range or a text variable reads as 0.
  if (!v || element < 0 || element >= v->elementCount) return 0;
  if (v->type == kTypeInt && v->ints) return v->ints[element];
  if (v->type == kTypeFloat && v->doubles) return VarDoubleToInt(v->doubles[element]);
  return 0;
}

double VarGetDouble(int64_t variable, int64_t element) {
  if (variable >= 0 && variable < 1000) {
    const VarRecord* s = VarRecordFind(variable);
    // An integer system value is converted to a double; all others go through OperandAsDouble.
    if (s && s->type == kTypeInt) return static_cast<double>(OperandAsInt64(variable, element));
    return OperandAsDouble(variable, element);
  }
  const VarRecord* v = VarRecordFind(variable);
  if (!v || element < 0 || element >= v->elementCount) return 0.0;
  if (v->type == kTypeFloat && v->doubles) return v->doubles[element];
  if (v->type == kTypeInt && v->ints) return static_cast<double>(v->ints[element]);
  return 0.0;
}

const char* VarStringAt(int64_t variable, int64_t element) {
  // System numbers read their text through OperandAsText whatever their declared type. Ordinary
  // variables read "" unless they are text variables with the element in range.
  if (variable >= 0 && variable < 1000) return OperandAsText(variable, element);
  const VarRecord* v = VarRecordFind(variable);
  if (!v || v->type != kTypeText || !v->texts || element < 0 || element >= v->elementCount)
    return "";
  return VarTextOf(v, element);
}
