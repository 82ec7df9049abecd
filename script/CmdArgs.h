// Command argument decoding: every command handler first decodes its instruction's arguments.
//
// CmdDecodeArgs evaluates each argument descriptor of the current instruction into a slot
// (1..n): numbers into the slot's int64, texts into the slot's 4096-byte buffer, raw expressions
// as a pointer for the handler to evaluate; it records the variable that each expression named
// last, maps keyword ids to slots and checks numbers against their keyword's range class. A
// handler then asks CmdArgSlotOf(keyword) (0: not given) and reads the slot.
//
// Engine-wide state, rewritten by every decoding (a handler that decodes another command, or
// evaluates an expression, reads its own arguments first): the slots (text buffers allocated on
// first use of a slot and kept), the argument count and the keyword map. CommandOptionBytes are
// set to 1 by CmdArgsInit and written by command 15.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kCmdArgSlots = 256;  // slots 1..255 (an instruction holds up to 255 arguments)
constexpr int kCmdKeywordMapSize = 100;

struct CmdArgSlot {
  uint32_t keyword;
  uint32_t valueType;
  uint32_t op;  // 0 set, 1 add, 2 subtract, 3 multiply, 4 divide
  uint32_t length;
  uint32_t offset;
  int64_t value;        // numeric arguments
  char* text;           // text arguments: kExprTextCapacity bytes, allocated on first use
  uint32_t textLength;  // bytes of the text before its NUL
  int64_t refVariable;  // the variable the expression named last
  int64_t refElement;
  uint8_t refTarget;        // named as an assignment target
  const uint8_t* raw;       // raw arguments: the expression, for the handler to evaluate
};
// Every decoding rewrites each slot it uses whole: value, text (empty unless a text argument),
// reference and raw pointer (null unless a raw argument) never carry over from an earlier
// instruction. A block position (LOOP's end) is not evaluated: its value is the position.
extern CmdArgSlot CmdArgSlots[kCmdArgSlots];
extern uint8_t CmdArgCount;
extern uint8_t CmdKeywordMap[kCmdKeywordMapSize];  // keyword id -> slot, 0 = not given

// Decodes the current instruction for command `command`: 0, or -1 after one error report.
int32_t CmdDecodeArgs(int32_t command);
// The same with every text argument evaluated by the text evaluator of value type 3 (calls).
int32_t CmdDecodeCallArgs(int32_t command);

// Slot of keyword k, 0 when it was not given (or k is out of range).
inline uint32_t CmdArgSlotOf(int32_t k) {
  return k >= 0 && k < kCmdKeywordMapSize ? CmdKeywordMap[k] : 0;
}
inline bool CmdArgGiven(int32_t k) { return CmdArgSlotOf(k) != 0; }
// The int64 of keyword k, or def when not given.
inline int64_t CmdArgInt(int32_t k, int64_t def) {
  uint32_t s = CmdArgSlotOf(k);
  return s ? CmdArgSlots[s].value : def;
}
// The text of keyword k, or null when not given (or not a text argument).
inline const char* CmdArgText(int32_t k) {
  uint32_t s = CmdArgSlotOf(k);
  return s ? CmdArgSlots[s].text : nullptr;
}

// The expression of slot s as the instruction holds it, whatever its keyword's kind (null for
// slot 0 or no running task). Handlers that pick their own evaluator read it, so a keyword works
// whether the game's command table declares it raw or as a number or text.
const uint8_t* CmdSlotExpr(uint32_t s);
// Slot s as a 64-bit integer by the int64 evaluator of its value type: a numeric argument's
// decoded value, a raw argument evaluated now (0 for slot 0 or a text argument).
int64_t CmdSlotInt(uint32_t s);
// Slot s as a double (0: 0.0), evaluated again by the double evaluator of the slot's value type,
// or of forcedType when it is 0 or more.
double CmdSlotDouble(uint32_t s, int32_t forcedType);
// Whether slot s holds a value type that evaluates in float arithmetic.
bool CmdSlotIsFloat(uint32_t s);

// The checked bounds of a range class: the accepted interval and the error that a value
// outside it reports. Classes 3..27 test the value's low 32 bits, as an unsigned distance from
// the lower bound; 1, 2 and 28 the whole value. False for class 0 and classes above 28 (no check).
struct CmdRangeClass {
  int64_t low, high;
  uint32_t error;
  bool low32;
};
bool CmdRangeClassOf(uint32_t rangeClass, CmdRangeClass* out);
// 0 when v passes the class, else the error code (no report).
uint32_t CmdRangeCheck(uint32_t rangeClass, int64_t v);

// The main window's logical client size for classes 26 and 27 (the window module installs its
// own; default: the game configuration's size).
using CmdArgsWindowSizeFn = void (*)(int64_t* width, int64_t* height);
extern CmdArgsWindowSizeFn CmdArgsWindowSize;

// Variable setters that commands answer through (the variables module installs its element
// setters; null: the answer is dropped). Each returns 0, or -1 when the element is outside the
// variable or after its own report (kErrArgVarMismatch for a wrong type).
struct CmdVarSetterTable {
  int32_t (*setNumber)(int64_t variable, int64_t element, int64_t value);
  int32_t (*setFloat)(int64_t variable, int64_t element, double value);
  int32_t (*setString)(int64_t variable, int64_t element, const char* text, size_t length);
};
extern CmdVarSetterTable CmdVarSetters;

// Command option bytes: 128 bytes, all 1 after CmdArgsInit; command 15 writes them, entry 1 is
// read by the graphics-object command.
extern uint8_t CommandOptionBytes[128];

// Start-up: option bytes to 1, the evaluator table, the operation table, the graphics
// commands' decoder, and the handlers of commands 0, 1, 3, 4, 7, 15, 16, 67, 68, 69, 74, 86, 99
// and 108 bound.
void CmdArgsInit();

// The graphics commands' decoder (LayerScript.decode and .storeAnswer) and the handlers of
// commands 1, 3, 4 and 108, bound by CmdArgsInit. The window module may install the window
// information the window-point queries read (null: no window answers).
struct LayerCmdArgs;
struct LayerCmdContext;
struct LayerQueryAnswer;
int CmdArgsLayerDecode(int command, LayerCmdArgs* args, LayerCmdContext* ctx);
void CmdArgsLayerStoreAnswer(const LayerCmdArgs& args, const LayerQueryAnswer& answer);
extern bool (*CmdArgsLayerWindowInfo)(int window, int64_t* width, int64_t* height,
                                      int64_t* cursorX, int64_t* cursorY);

// Decode-only handlers (commands 0, 7, 16, 67, 68, 69, 74, 86, 99): -1 on a decoding error,
// else 0.
int32_t CmdDecodeOnly();
// Command 15: decodes, then each given keyword k of 2..99 sets option byte k - 1 to the low
// byte of its value.
int32_t CmdOptionBytesSet();
