// Command argument decoding: slots, keyword map, range classes and the option bytes.
#include "script/CmdArgs.h"
#include "script/CmdArgsLocal.h"

#include <cstdlib>
#include <cstring>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "script/Expr.h"
#include "script/GameConfig.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"

CmdArgSlot CmdArgSlots[kCmdArgSlots];
uint8_t CmdArgCount = 0;
uint8_t CmdKeywordMap[kCmdKeywordMapSize];
uint8_t CommandOptionBytes[128];

namespace {

void WindowSizeFromConfig(int64_t* width, int64_t* height) {
  *width = GameConfig.width;
  *height = GameConfig.height;
}

// Bounds of classes 1..25 and 28; 26 and 27 follow the main window.
struct Bounds {
  int64_t low, high;
  uint32_t error;
};
constexpr Bounds kClasses[29] = {
    {0, 0, 0},
    {0, INT64_MAX, kErrArgBelow},         // 1
    {1, INT64_MAX, kErrArgBelow},         // 2
    {0, 1, kErrArgRange},                 // 3
    {0, 2, kErrArgRange},                 // 4
    {0, 3, kErrArgRange},                 // 5
    {1, 3, kErrArgRange},                 // 6
    {0, 4, kErrArgRange},                 // 7
    {0, 8, kErrArgRange},                 // 8
    {1, 8, kErrArgRange},                 // 9
    {0, 15, kErrArgRange},                // 10
    {0, 18, kErrArgRange},                // 11
    {0, 256, kErrArgRange},               // 12
    {1, 256, kErrArgRange},               // 13
    {0, 512, kErrArgRange},               // 14
    {0, 1024, kErrArgRange},              // 15
    {1, 1024, kErrArgRange},              // 16
    {128, 1024, kErrArgRange},            // 17
    {0, 2048, kErrArgRange},              // 18
    {1, 2048, kErrArgRange},              // 19
    {0, 8192, kErrArgRange},              // 20
    {1, 8192, kErrArgRange},              // 21
    {16, 8192, kErrArgRange},             // 22
    {128, 8192, kErrArgRange},            // 23
    {-1, 0xFFFFFF, kErrArgColourOrNone},  // 24
    {0, 0xFFFFFF, kErrArgColour},         // 25
    {0, 0, kErrArgRange},                 // 26
    {0, 0, kErrArgRange},                 // 27
    {0, 3, kErrArgAbove},                 // 28
};

// Keywords the last decoding mapped, so the next one clears only those map entries.
uint8_t gMapped[kCmdArgSlots];
uint32_t gMappedCount = 0;

int32_t Malformed() {
  ReportScriptError(kErrExprMalformed, 1);
  return -1;
}

// Reports a range failure of slot s with the class's own arguments.
void RangeReport(int32_t command, uint32_t keyword, uint32_t rangeClass, int64_t v) {
  const CommandKeyword* kw = CommandKeywordFind(command, static_cast<int32_t>(keyword));
  const char* cmd = CommandName(command);
  const char* name = kw && kw->name ? kw->name : "";
  CmdRangeClass c{};
  CmdRangeClassOf(rangeClass, &c);
  if (rangeClass == 28) {
    if (v < 0)
      ReportScriptErrorF(kErrArgNegative, 1, cmd, name, v);
    else
      ReportScriptErrorF(kErrArgAbove, 1, cmd, name, v, int64_t{3});
  } else if (c.error == kErrArgBelow) {
    ReportScriptErrorF(kErrArgBelow, 1, cmd, name, v, c.low);
  } else if (c.error == kErrArgRange) {
    ReportScriptErrorF(kErrArgRange, 1, cmd, name, v, c.low, c.high);
  } else {
    ReportScriptErrorF(c.error, 1, cmd, name, v);
  }
}

int32_t Decode(int32_t command, bool callTexts) {
  for (uint32_t k = 0; k < gMappedCount; ++k) CmdKeywordMap[gMapped[k]] = 0;
  gMappedCount = 0;
  CmdArgCount = 0;
  const TaskContext* t = TaskCurrent;
  const uint32_t i = TaskCurrentInstruction;
  if (!t || !t->argCounts || i >= t->instructionCount) return 0;
  const uint32_t n = t->argCounts[i];
  CmdArgCount = static_cast<uint8_t>(n);
  const uint8_t* d = t->descriptors[i];
  const uint8_t* area = t->expressions;
  const ScriptExprForm* forms = t->exprForms ? t->exprForms[i] : nullptr;
  if (command < 0 || command >= kCommandSlots) return Malformed();
  const CommandDef& def = CommandTable.commands[command];
  for (uint32_t s = 1; s <= n; ++s, d += kArgDescriptorSize) {
    CmdArgSlot& slot = CmdArgSlots[s];
    const uint32_t keyword = d[0];
    const uint32_t type = d[2];
    slot.keyword = keyword;
    slot.valueType = type;
    slot.op = d[3];
    slot.length = ArgDescLength(d);
    slot.offset = ArgDescOffset(d);
    // Nothing of an earlier decoding stays in the slot: a raw pointer is set only for a raw
    // argument of this instruction, the reference only by this slot's evaluation.
    slot.raw = nullptr;
    slot.value = 0;
    slot.textLength = 0;
    if (slot.text) slot.text[0] = '\0';
    slot.refVariable = 0;
    slot.refElement = 0;
    slot.refTarget = 0;
    // The loader checked these for every command that decodes through the table; a command
    // that reaches here without that check still never indexes past a table.
    if (keyword >= static_cast<uint32_t>(kCmdKeywordMapSize) || keyword >= def.keywordCount)
      return Malformed();
    CmdKeywordMap[keyword] = static_cast<uint8_t>(s);
    gMapped[gMappedCount++] = static_cast<uint8_t>(keyword);
    // A block position (the end of a LOOP) is an instruction index in the length field, not an
    // expression: the handler reads it from the descriptor.
    if (ScriptDescriptorIsPosition(command, s - 1)) {
      slot.value = slot.length;
      continue;
    }
    if (static_cast<uint64_t>(slot.offset) + slot.length > t->expressionSize) return Malformed();
    const CommandKeyword& kw = def.keywords[keyword];
    const uint8_t* expr = area + slot.offset;
    if (kw.kind == kKeywordRaw) {
      // The handler evaluates it (with its own evaluator): the value type is not used here.
      slot.raw = expr;
      continue;
    }
    if (kw.kind == kKeywordText) {
      // A call's texts are evaluated as value type 3 whatever the descriptor holds: its label's
      // descriptor carries the label index that the loader resolved in that field.
      const uint32_t textType = callTexts ? 3 : type;
      ExprTextFn f = textType < static_cast<uint32_t>(kExprValueTypes)
                         ? ExprEvaluatorTable.texts[textType]
                         : nullptr;
      if (!f) return Malformed();
      if (!slot.text) {
        slot.text = static_cast<char*>(std::malloc(kExprTextCapacity));
        if (!slot.text) {
          ReportError(kErrMemory, 1);
          return -1;
        }
      }
      slot.textLength = static_cast<uint32_t>(f(slot.text, expr, slot.length));
    } else {
      ExprIntFn f =
          type < static_cast<uint32_t>(kExprValueTypes) ? ExprEvaluatorTable.ints[type] : nullptr;
      if (!f) return Malformed();
      if (!ExprFormTry(f, forms ? &forms[s - 1] : nullptr, &slot.value))
        slot.value = f(expr, slot.length);
    }
    slot.refVariable = ExprLastRef.variable;
    slot.refElement = ExprLastRef.element;
    slot.refTarget = ExprLastRef.target;
    if (ExprLastFailed) return -1;
    if (kw.kind == kKeywordNumber && kw.rangeClass != 0 &&
        CmdRangeCheck(kw.rangeClass, slot.value) != 0) {
      RangeReport(command, keyword, kw.rangeClass, slot.value);
      return -1;
    }
  }
  return 0;
}

}  // namespace

CmdArgsWindowSizeFn CmdArgsWindowSize = WindowSizeFromConfig;
CmdVarSetterTable CmdVarSetters = {nullptr, nullptr, nullptr};

bool CmdRangeClassOf(uint32_t rangeClass, CmdRangeClass* out) {
  if (rangeClass == 0 || rangeClass > 28) return false;
  const Bounds& b = kClasses[rangeClass];
  *out = CmdRangeClass{b.low, b.high, b.error, rangeClass >= 3 && rangeClass <= 27};
  if (rangeClass == 26 || rangeClass == 27) {
    int64_t w = 0, h = 0;
    CmdArgsWindowSize(&w, &h);
    out->high = (rangeClass == 26 ? w : h) - 1;
  }
  return true;
}

uint32_t CmdRangeCheck(uint32_t rangeClass, int64_t v) {
  CmdRangeClass c{};
  if (!CmdRangeClassOf(rangeClass, &c)) return 0;
  if (c.low32) {
    // The low 32 bits as an unsigned offset from the lower bound: -1 passes a class that
    // starts at -1 and fails one that starts at 0.
    const uint32_t offset = static_cast<uint32_t>(v) - static_cast<uint32_t>(c.low);
    if (offset <= static_cast<uint32_t>(c.high - c.low)) return 0;
  } else if (v >= c.low && v <= c.high) {
    return 0;
  }
  if (rangeClass == 28) return v < 0 ? kErrArgNegative : kErrArgAbove;
  return c.error;
}

const uint8_t* CmdSlotExpr(uint32_t s) {
  if (s == 0 || s >= static_cast<uint32_t>(kCmdArgSlots) || !TaskCurrent) return nullptr;
  const CmdArgSlot& a = CmdArgSlots[s];
  if (a.raw) return a.raw;
  if (static_cast<uint64_t>(a.offset) + a.length > TaskCurrent->expressionSize) return nullptr;
  return TaskCurrent->expressions + a.offset;
}

int64_t CmdSlotInt(uint32_t s) {
  if (s == 0 || s >= static_cast<uint32_t>(kCmdArgSlots)) return 0;
  const CmdArgSlot& a = CmdArgSlots[s];
  if (!a.raw) return a.value;
  ExprIntFn f = a.valueType < static_cast<uint32_t>(kExprValueTypes)
                    ? ExprEvaluatorTable.ints[a.valueType]
                    : nullptr;
  return f ? f(a.raw, a.length) : 0;
}

double CmdSlotDouble(uint32_t s, int32_t forcedType) {
  const uint8_t* e = CmdSlotExpr(s);
  if (!e) return 0.0;
  const CmdArgSlot& a = CmdArgSlots[s];
  const uint32_t type = forcedType >= 0 ? static_cast<uint32_t>(forcedType) : a.valueType;
  ExprDoubleFn f =
      type < static_cast<uint32_t>(kExprValueTypes) ? ExprEvaluatorTable.doubles[type] : nullptr;
  if (!f) return static_cast<double>(a.value);
  return f(e, a.length);
}

bool CmdSlotIsFloat(uint32_t s) {
  if (s == 0 || s >= static_cast<uint32_t>(kCmdArgSlots)) return false;
  const uint32_t type = CmdArgSlots[s].valueType;
  return type < static_cast<uint32_t>(kExprValueTypes) &&
         ExprEvaluatorTable.doubles[type] == ExprEvalDouble;
}

int32_t CmdDecodeArgs(int32_t command) { return Decode(command, false); }
int32_t CmdDecodeCallArgs(int32_t command) { return Decode(command, true); }

int32_t CmdDecodeOnly() {
  const TaskContext* t = TaskCurrent;
  const uint32_t i = TaskCurrentInstruction;
  if (!t || !t->commands || i >= t->instructionCount) return -1;
  return static_cast<int8_t>(CmdDecodeArgs(t->commands[i])) != 0 ? -1 : 0;
}

int32_t CmdOptionBytesSet() {
  if (static_cast<int8_t>(CmdDecodeArgs(15)) != 0) return -1;
  for (int k = 2; k < kCmdKeywordMapSize; ++k) {
    uint32_t s = CmdKeywordMap[k];
    if (s) CommandOptionBytes[k - 1] = static_cast<uint8_t>(CmdArgSlots[s].value);
  }
  return 0;
}

void CmdArgsInit() {
  std::memset(CommandOptionBytes, 1, sizeof CommandOptionBytes);
  ExprOpTableInit(1);
  ExprEvaluatorTableInit();
  static const uint8_t kDecodeOnly[] = {0, 7, 16, 67, 68, 69, 74, 86, 99};
  for (uint8_t c : kDecodeOnly) CommandHandlerBind(c, CmdDecodeOnly);
  CommandHandlerBind(15, CmdOptionBytesSet);
  CmdArgsLayerBind();
}
