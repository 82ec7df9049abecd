// Script commands of the message text: window set-up and query (96, 97), text and values
// (106, 110), the block end (79) and the text styles (27, 28).
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Sjis.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "script/CmdArgs.h"
#include "script/CommandNumbers.h"
#include "script/Expr.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "script/Var.h"
#include "text/TextLocal.h"

namespace {

// Looks up the keyword's name for error reports and gives an empty name when the command has no
// such keyword or the keyword has no name.
const char* KeywordName(int32_t command, int32_t keyword) {
  const CommandKeyword* kw = CommandKeywordFind(command, keyword);
  return kw && kw->name ? kw->name : "";
}

// Checks a face number (1..count) given by keyword k: 0, or -1 after its fatal report.
int32_t FaceNumberCheck(int32_t command, int32_t keyword, int64_t n) {
  // Numbers below 1 are reported with 1 as the bound. Numbers above the platform's face count are
  // reported with the count as the bound. For example, with 3 faces, n = 4 is reported and the
  // function returns -1.
  if (n < 1) {
    ReportScriptErrorF(kErrArgBelow, 1, CommandName(command), KeywordName(command, keyword), n,
                       int64_t{1});
    return -1;
  }
  const int64_t count = FontGetFaceCount();
  if (n > count) {
    ReportScriptErrorF(kErrFaceNumberAbove, 1, CommandName(command), KeywordName(command, keyword),
                       n, count);
    return -1;
  }
  return 0;
}

// The style operators of command 27: the result of op on base, kept within 0..max (a zero
// divisor changes nothing). Computed wide, so no operand overflows.
int64_t StyleApply(uint32_t op, int64_t base, int64_t v, int64_t max) {
  // A 128-bit result holds any sum, difference or product of two int64 values, so the clamp below
  // sees the true value. For example, 0xFFFFFF * 2^40 does not wrap.
  __int128 r;
  switch (op) {
    case kOpAdd: r = static_cast<__int128>(base) + v; break;
    case kOpSub: r = static_cast<__int128>(base) - v; break;
    case kOpMul: r = static_cast<__int128>(base) * v; break;
    case kOpDiv:
      // Division by zero returns the base itself, clamped into 0..max.
      if (v == 0) return base < 0 ? 0 : (base > max ? max : base);
      r = static_cast<__int128>(base) / v;
      break;
    // Any other operator is a plain assignment of v.
    default: r = v; break;
  }
  // Clamping example: with max 8, base 6 plus 5 gives 11, which is stored as 8. Base 6 minus 9
  // gives -3, which is stored as 0.
  return r < 0 ? 0 : (r > max ? max : static_cast<int64_t>(r));
}

// The receiving element of keyword k: false when it is not given.
bool AnswerTarget(int32_t keyword, int64_t* variable, int64_t* element) {
  // Slot 0 means the keyword was not given. The slot's refVariable and refElement name the
  // variable element the answer is written into.
  const uint32_t s = CmdArgSlotOf(keyword);
  if (s == 0) return false;
  *variable = CmdArgSlots[s].refVariable;
  *element = CmdArgSlots[s].refElement;
  return true;
}

// The codes fit only if one position below kMessageCapacity stays free. For example, with capacity
// 100 and 97 codes held, n = 2 fits (99 <= 99) but n = 3 does not.
bool CodesFit(int32_t n) { return MessageWindow->codeCount + n <= kMessageCapacity - 1; }

}  // namespace

int32_t MessageWindowSet() {
  // Only the low byte of the decoder's result is tested. Any nonzero low byte fails the command.
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdMessageWindow)) != 0) return -1;
  MessageWindowRecord* mw = MessageWindow;
  // Without a window record the command does nothing and still succeeds.
  if (mw == nullptr) return 0;
  // Everything that can fail is checked before anything changes: the object, and room for the
  // codes the command appends.
  ObjectNode* node = nullptr;
  // Keyword 0 names the graphics object to bind. It is joined to the graphics tree's current path.
  // A kind of 1 is looked up as a folder, any other kind as a leaf.
  if (const char* path = CmdArgText(0)) {
    ObjectTreeRecord& tree = ObjectTrees[kObjectTreeGraphics];
    std::string joined;
    const int8_t kind = ObjectPathJoin(&joined, path, tree.currentPath.c_str(), false);
    if (kind < 0) return -1;
    node = tree.root
               ? ObjectNodeFind(tree.root, joined, kind == 1 ? kObjectFindFolder : kObjectFindLeaf)
               : nullptr;
    // An object that is found but has no layer is reported the same way as a missing one.
    if (node == nullptr || LayerOf(node) == nullptr) {
      ReportScriptErrorF(kErrArgObjectMissing, 1, CommandName(kCmdMessageWindow), path);
      return -1;
    }
  }
  // The count mirrors the appends below: 'C' for keyword 15, plus one control code for each of
  // keywords 11..14 set to 1, unless click-wait is used in typed mode.
  const bool click = CmdArgInt(15, 0) == 1;
  int32_t codes = click ? 1 : 0;
  if (!click || mw->messageMode == 0) {
    for (int32_t k = 11; k <= 14; ++k) codes += CmdArgInt(k, 0) == 1 ? 1 : 0;
  }
  // Because this is reported before any assignment, a full buffer leaves the window, bindings and
  // settings unchanged.
  if (!CodesFit(codes)) {
    ReportScriptError(kErrMessageTextFull, 1);
    return -1;
  }
  if (node != nullptr) {
    // Rebinding clears the old layer's messageBound mark before the new layer is marked.
    if (LayerImage* old = LayerOf(mw->bound)) old->messageBound = 0;
    mw->bound = node;
    LayerOf(node)->messageBound = 1;
  }
  if (CmdArgGiven(1)) mw->messageMode = static_cast<uint8_t>(CmdArgInt(1, 0));
  for (int32_t k = 2; k <= 9; ++k) {
    if (!CmdArgGiven(k)) continue;
    // A key number outside the input tables (and 0) is a binding no key reports.
    const int64_t key = CmdArgInt(k, 0);
    // Keywords 2..9 fill keyBindings[0..7] in order. For example, keyword 5 with key 0 or 5000
    // stores 1023.
    MessageTyping.keyBindings[k - 2] = key >= 1 && key < 1023 ? static_cast<int32_t>(key) : 1023;
  }
  if (CmdArgGiven(10)) {
    const int64_t d = CmdArgInt(10, 0);
    // The character delay is clamped to 0..32767. For example, -5 becomes 0 and 40000 becomes
    // 32767.
    mw->charDelay = d < 0 ? 0 : (d > 32767 ? 32767 : static_cast<int32_t>(d));
  }
  if (click) {
    // In typed mode (messageMode nonzero) the command returns 1 right after 'C'. Keywords 11..14,
    // 16 and 17..19 are then skipped.
    MessageCodeAppend('C');
    if (mw->messageMode != 0) return 1;
  }
  // Keywords 11, 12, 13 and 14 append 'R', 'P', 'r' and 'p' respectively, in that order.
  const uint8_t controls[4] = {'R', 'P', 'r', 'p'};
  for (int32_t k = 11; k <= 14; ++k) {
    if (CmdArgInt(k, 0) == 1) MessageCodeAppend(controls[k - 11]);
  }
  // Keyword 16 set to 1 marks the window done and resets the message text.
  if (CmdArgInt(16, 0) == 1) {
    mw->done = 1;
    MessageTextReset();
  }
  // These three flags decide which codes MessageBlockEnd appends in typed mode.
  if (CmdArgGiven(17)) mw->endNewLine = static_cast<int32_t>(CmdArgInt(17, 0));
  if (CmdArgGiven(18)) mw->endPageClear = static_cast<int32_t>(CmdArgInt(18, 0));
  if (CmdArgGiven(19)) mw->endClickWait = static_cast<int32_t>(CmdArgInt(19, 0));
  return 0;
}

int32_t MessageWindowGet() {
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdMessageWindowGet)) != 0) return -1;
  const MessageWindowRecord* mw = MessageWindow;
  int64_t variable, element;
  // The answer goes to the element named by keyword 8. Without it, or without a window, nothing is
  // written.
  if (mw == nullptr || !AnswerTarget(8, &variable, &element)) return 0;
  // Entry k answers keyword k; entry 0 is never read.
  const int64_t values[8] = {0,
                             mw->messageMode,
                             mw->penX,
                             mw->penY,
                             mw->clickWait,
                             mw->endNewLine,
                             mw->endPageClear,
                             mw->endClickWait};
  // Only the first given keyword among 1..7 is answered. For example, with keywords 2 and 3 both
  // given, penX is written.
  for (int32_t k = 1; k <= 7; ++k) {
    if (!CmdArgGiven(k)) continue;
    VarSetNumber(variable, element, values[k]);
    break;
  }
  return 0;
}

int32_t MessageOutText() {
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdMessageText)) != 0) return -1;
  MessageWindowRecord* mw = MessageWindow;
  const uint32_t s = CmdArgSlotOf(0);
  // The text is keyword 0's raw bytes. A missing window, keyword or byte pointer ends the command
  // with success.
  if (mw == nullptr || s == 0 || CmdArgSlots[s].raw == nullptr) return 0;
  const char* bytes = reinterpret_cast<const char*>(CmdArgSlots[s].raw);
  const int64_t length = CmdArgSlots[s].length;
  // Both limits are checked before anything is appended: the total text length against
  // kMessageTextLimit, and the codes the run needs against the code capacity.
  if (mw->textCount + length > kMessageTextLimit ||
      !CodesFit(MessageRunCodes(bytes, static_cast<int32_t>(length)))) {
    ReportScriptError(kErrMessageTextFull, 1);
    return -1;
  }
  MessageTextAppend(bytes, static_cast<int32_t>(length));
  return 0;
}

int32_t MessageOutValue() {
  if (static_cast<int8_t>(CmdDecodeArgs(kCmdMessageValue)) != 0) return -1;
  MessageWindowRecord* mw = MessageWindow;
  const uint32_t s = CmdArgSlotOf(0);
  // The value's own expression, evaluated here by its value type whether the table declares the
  // keyword raw, a number or a text.
  const uint8_t* expr = CmdSlotExpr(s);
  if (mw == nullptr || expr == nullptr) return 0;
  const CmdArgSlot& slot = CmdArgSlots[s];
  // The value's text is measured before it is copied anywhere.
  char value[kExprTextCapacity] = {};
  int32_t length = 0;
  // The flag is cleared first so that a failure seen afterwards comes from this evaluation.
  ExprLastFailed = 0;
  // Value type 1 is printed as a decimal integer, type 2 with "%f" (2.5 becomes "2.500000"), and
  // type 3 is written by the text evaluator, which returns its length. Any other type, or a
  // missing evaluator, leaves the value empty with length 0.
  if (slot.valueType == 1 && ExprEvaluatorTable.ints[1]) {
    length =
        std::snprintf(value, sizeof value, "%lld",
                      static_cast<long long>(ExprEvaluatorTable.ints[1](expr, slot.length)));
  } else if (slot.valueType == 2 && ExprEvaluatorTable.doubles[2]) {
    length = std::snprintf(value, sizeof value, "%f",
                           ExprEvaluatorTable.doubles[2](expr, slot.length));
  } else if (slot.valueType == 3 && ExprEvaluatorTable.texts[3]) {
    length = ExprEvaluatorTable.texts[3](value, expr, slot.length);
  }
  if (ExprLastFailed) return -1;
  // snprintf returns the untruncated length, so the length is cut to what the buffer holds. A
  // negative result counts as empty.
  if (length < 0) length = 0;
  if (length >= static_cast<int32_t>(sizeof value)) length = static_cast<int32_t>(sizeof value) - 1;
  if (length > 1024) {
    ReportScriptError(kErrMessageValueLong, 1);
    return -1;
  }
  // Control bytes and bytes outside printable ASCII that do not start a double-byte character
  // are written as spaces.
  for (int32_t i = 0; i < length;) {
    const uint8_t b = static_cast<uint8_t>(value[i]);
    if (SjisIsLead(b) && i + 1 < length) {
      i += 2;
      continue;
    }
    if (b < 0x20 || b > 0x7E) value[i] = ' ';
    ++i;
  }
  // A value is limited by kMessageValueLimit rather than the text limit, as well as by the room
  // for its codes.
  if (mw->textCount + length > kMessageValueLimit || !CodesFit(MessageRunCodes(value, length))) {
    ReportScriptError(kErrMessageTextFull, 1);
    return -1;
  }
  MessageTextAppend(value, length);
  return 0;
}

int32_t MessageBlockEnd() {
  TaskContext* t = TaskCurrent;
  MessageWindowRecord* mw = MessageWindow;
  // Without a current task the command fails, even if a window exists.
  if (t == nullptr) return -1;
  const uint32_t i = TaskCurrentInstruction;
  // When the current instruction has arguments, the first 8 bytes of its descriptor are copied as
  // two 4-byte values. memcpy allows them to be unaligned.
  if (t->argCounts && t->descriptors && i < t->instructionCount && t->argCounts[i] > 0) {
    const uint8_t* d = t->descriptors[i];
    std::memcpy(&t->blockValue1, d, 4);
    std::memcpy(&t->blockValue2, d + 4, 4);
  }
  if (mw != nullptr) {
    const bool typed = mw->messageMode != 0;
    // One code is always needed for 'E'. Typed mode adds one for each end flag that is set. For
    // example, with endClickWait and endPageClear set, 3 codes are needed.
    const int32_t codes = 1 + (typed ? (mw->endClickWait ? 1 : 0) + (mw->endNewLine ? 1 : 0) +
                                           (mw->endPageClear ? 1 : 0)
                                     : 0);
    if (!CodesFit(codes)) {
      ReportScriptError(kErrMessageTextFull, 1);
      return -1;
    }
    // Typed mode appends 'C', 'R' and 'P' in that order before 'E'. Untyped mode marks the window
    // done instead.
    if (typed) {
      if (mw->endClickWait) MessageCodeAppend('C');
      if (mw->endNewLine) MessageCodeAppend('R');
      if (mw->endPageClear) MessageCodeAppend('P');
    } else {
      mw->done = 1;
    }
    MessageCodeAppend('E');
  }
  // The task always waits after a block end, whether or not a window exists, and 1 is returned.
  t->waiting = 1;
  return 1;
}

int32_t TextStyleSetCommand() {
  constexpr int32_t cmd = kCmdTextStyleSet;
  if (static_cast<int8_t>(CmdDecodeArgs(cmd)) != 0) return -1;
  // Checks first: the slot and the face number.
  if (CmdArgGiven(0)) {
    const int64_t slot = CmdArgInt(0, 0);
    // A slot outside 0..kTextStyleSlotCount-1 is reported before anything changes.
    if (slot < 0 || slot >= kTextStyleSlotCount) {
      ReportScriptErrorF(kErrArgBelow, 1, CommandName(cmd), KeywordName(cmd, 0), slot, int64_t{0});
      return -1;
    }
  }
  if (CmdArgGiven(1) && FaceNumberCheck(cmd, 1, CmdArgInt(1, 0)) != 0) return -1;

  // The fields below go to whichever slot TextStyleSlots.current holds after the selection. Only
  // slot 0 also copies them into the message window.
  if (CmdArgGiven(0)) FontSetCurrentSlot(static_cast<int32_t>(CmdArgInt(0, 0)));
  TextStyleSlot& slot = TextStyleSlots.slots[TextStyleSlots.current];
  const bool live = TextStyleSlots.current == 0;
  MessageWindowRecord* mw = MessageWindow;
  // Face numbers start at 1 and face indexes at 0, so face 1 selects index 0.
  if (CmdArgGiven(1)) FontSetFaceIndex(static_cast<int32_t>(CmdArgInt(1, 0) - 1));
  if (const char* name = CmdArgText(2)) FontSelectByName(name);
  if (CmdArgGiven(3)) {
    slot.antiAlias = static_cast<uint8_t>(CmdArgInt(3, 0));
    if (live && mw) mw->antiAlias = slot.antiAlias;
  }
  struct StyleField {
    int32_t keyword;
    int64_t max;
  };
  // Each entry gives the upper bound for a style keyword: colours 0..0xFFFFFF, keywords 6 and 7
  // 0..8, keywords 8 and 11 0..1, and keywords 9 and 10 0..256.
  static const StyleField kFields[] = {{4, 0xFFFFFF}, {5, 0xFFFFFF}, {6, 8},    {7, 8},
                                       {8, 1},        {9, 256},      {10, 256}, {11, 1}};
  for (const StyleField& f : kFields) {
    const uint32_t s = CmdArgSlotOf(f.keyword);
    if (s == 0) continue;
    // The base is the message window's live value, whichever slot is selected.
    int64_t base = 0;
    if (mw) {
      const int64_t bases[] = {mw->colour,    mw->colour2, mw->gradientDirection, mw->gradientMode,
                               mw->glyphFlag, mw->size,    mw->lineAdvance,       mw->bold};
      // The bases are in keyword order from 4 to 11. For example, keyword 9 with "add 4" on a
      // window size of 16 stores 20. Without a window the base is 0.
      base = bases[f.keyword - 4];
    }
    const int64_t v = StyleApply(CmdArgSlots[s].op, base, CmdArgSlots[s].value, f.max);
    switch (f.keyword) {
      case 4:
        slot.colour = static_cast<uint32_t>(v);
        if (live && mw) mw->colour = slot.colour;
        break;
      case 5:
        slot.colour2 = static_cast<uint32_t>(v);
        if (live && mw) mw->colour2 = slot.colour2;
        break;
      case 6:
        slot.gradientDirection = static_cast<uint8_t>(v);
        if (live && mw) mw->gradientDirection = slot.gradientDirection;
        break;
      case 7:
        slot.gradientMode = static_cast<uint8_t>(v);
        if (live && mw) mw->gradientMode = slot.gradientMode;
        break;
      case 8:
        slot.glyphFlag = static_cast<uint8_t>(v);
        if (live && mw) mw->glyphFlag = slot.glyphFlag;
        break;
      case 9:
        slot.size = static_cast<int32_t>(v);
        if (live && mw) mw->size = slot.size;
        break;
      case 10:
        slot.advance = static_cast<int32_t>(v);
        if (live && mw) mw->lineAdvance = slot.advance;
        break;
      case 11:
        slot.bold = static_cast<int32_t>(v);
        if (live && mw) mw->bold = static_cast<uint8_t>(v);
        break;
    }
  }
  // Slot 0 is selected again at the end, so a slot chosen by keyword 0 lasts only for this
  // command.
  FontSetCurrentSlot(0);
  return 0;
}

int32_t TextStyleGetCommand() {
  constexpr int32_t cmd = kCmdTextStyleGet;
  if (static_cast<int8_t>(CmdDecodeArgs(cmd)) != 0) return -1;
  const MessageWindowRecord* mw = MessageWindow;
  int64_t variable = 0, element = 0;
  const bool answer = AnswerTarget(18, &variable, &element);
  // The helper writes to keyword 18's element only when that keyword was given. It returns 0 so
  // each branch can return its result.
  auto number = [&](int64_t v) {
    if (answer) VarSetNumber(variable, element, v);
    return 0;
  };
  if (mw != nullptr) {
    const int64_t live[] = {mw->antiAlias,    mw->colour,    mw->colour2, mw->gradientDirection,
                            mw->gradientMode, mw->glyphFlag, mw->size,    mw->lineAdvance,
                            mw->bold};
    // The first given keyword among 2..10 is answered with the window's live value at index k - 2.
    for (int32_t k = 2; k <= 10; ++k) {
      if (CmdArgGiven(k)) return number(live[k - 2]);
    }
  }
  // The remaining checks are tried in order: keyword 11 gives the face count, keyword 12 gives 0,
  // and keywords 14 and 15 measure keyword 17's text with the window's style.
  if (CmdArgInt(11, 0) == 1) return number(FontGetFaceCount());
  if (CmdArgGiven(12)) return number(0);
  if ((CmdArgGiven(14) || CmdArgGiven(15)) && mw != nullptr) {
    const char* text = CmdArgText(17);
    int32_t width = 0, top = 0;
    GlyphRasterize(text ? text : "", mw->size, mw->lineAdvance, mw->bold, mw->antiAlias, &width,
                   &top);
    return number(CmdArgGiven(14) ? width : top);
  }
  if (CmdArgInt(1, 0) == 1 || CmdArgInt(13, 0) == 1) {
    // Without keyword 0 the current face is used, converted from its 0-based index to a 1-based
    // number. The number is checked against 1..count before its name (keyword 1) or flag (keyword
    // 13) is read.
    const int64_t n = CmdArgGiven(0) ? CmdArgInt(0, 0) : int64_t{FontGetFaceIndex()} + 1;
    if (FaceNumberCheck(cmd, 0, n) != 0) return -1;
    if (CmdArgInt(1, 0) == 1) {
      const char* name = FontGetFaceNameAt(static_cast<int32_t>(n - 1));
      if (answer) VarSetString(variable, element, name ? name : "");
      return 0;
    }
    return number(FontGetScriptFlag(static_cast<int32_t>(n - 1)));
  }
  return number(0);
}
