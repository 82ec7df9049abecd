// Command 10 (message box or input dialog) and command 114 (the comment editor and the text-input
// helper's functions), and the binding of the script's system commands.
#include <cstring>

#include "base/Sjis.h"
#include "core/Codec.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "platform/PlatformVideo.h"
#include "script/CmdArgs.h"
#include "script/CmdSystem.h"
#include "script/ScriptData.h"
#include "script/Var.h"
#include "text/Dialog.h"

// Stays null until the engine sets it; CmdMessageBox skips the call while it is null.
void (*DialogCursorShow)() = nullptr;

namespace {

constexpr int32_t kCmdMessageBoxNumber = 10, kCmdTextInputNumber = 114;
constexpr int32_t kInputResultSize = 4096;  // the result buffer, NUL included

// The comment editor's kept result text and result byte.
struct CommentEditorRecord {
  // Set only by command 114 function 10201 and read back by function 10205; after a Cancel only
  // `ok` is cleared, so `result` still holds the text of the last OK.
  std::string result;
  uint8_t ok = 0;
};
CommentEditorRecord gComment;

// "コメント編集"
const char kCommentCaption[] = "\x83R\x83\x81\x83\x93\x83g\x95\xD2\x8F\x57";

// A variable of -1 means argument k names no variable; StoreNumber and the setters below then
// write nothing.
struct VarRef {
  int64_t variable = -1, element = 0;
};
// CmdArgSlotOf gives 0 when argument k has no slot, which yields the empty reference.
VarRef RefOf(int32_t k) {
  const uint32_t s = CmdArgSlotOf(k);
  if (!s) return VarRef{};
  return VarRef{CmdArgSlots[s].refVariable, CmdArgSlots[s].refElement};
}

// 0 when no variable record is found, so StoreNumber then takes the integer path.
uint8_t TypeOf(const VarRef& r) {
  const VarRecord* v = VarRecordFind(r.variable);
  return v ? v->type : 0;
}

// A number into a numeric variable (a double variable takes it as a double).
void StoreNumber(const VarRef& r, int64_t value) {
  if (r.variable < 0) return;
  if (TypeOf(r) == 2)
    VarSetFloat(r.variable, r.element, static_cast<double>(value));
  else
    VarSetNumber(r.variable, r.element, value);
}

std::string TextOf(int32_t k) {
  const char* t = CmdArgText(k);
  return t ? std::string(t) : std::string();
}

}  // namespace

// Argument 20 ends the command before anything is shown; argument 16 picks the input dialog,
// otherwise a message box is shown.
int32_t CmdMessageBox() {
  if (CmdDecodeArgs(kCmdMessageBoxNumber) != 0) return -1;
  const std::string title = TextOf(0), message = TextOf(1), initial = TextOf(9);
  const VarRef textVar = RefOf(10), answerVar = RefOf(11);
  if (CmdArgGiven(20)) return 0;
  if (DialogCursorShow) DialogCursorShow();
  GameWindow* main = EngineRun.GameWindowTable[0];
  PlatformWindow* owner = main ? main->hwnd.load() : nullptr;
  if (CmdArgGiven(16)) {
    InputDialogRequest r;
    r.caption = title;
    r.message = message;
    r.initial = initial;
    // Without a limit the field holds what the result buffer holds.
    const int64_t limit = CmdArgInt(17, 0);
    // Examples: an absent or 0 limit gives 4095, 300 stays 300, and 4095 or 5000 give 4095, so the
    // field plus its NUL fits kInputResultSize.
    r.limit = limit > 0 && limit < kInputResultSize - 1 ? static_cast<int32_t>(limit)
                                                        : kInputResultSize - 1;
    r.cancelButton = false;
    std::string text;
    if (InputDialogRun(r, &text) < 0) return -1;
    // With no Cancel button the run ends only as OK, so the answer is always 1 here.
    StoreNumber(answerVar, 1);
    if (textVar.variable >= 0) VarSetString(textVar.variable, textVar.element, text.c_str());
    return 0;
  }
  // The later flags win: given 13 and 15 together, the box gets Yes, No and Cancel.
  uint32_t buttons = MB_OK;
  if (CmdArgGiven(13)) buttons = MB_OKCANCEL;
  if (CmdArgGiven(14)) buttons = MB_YESNO;
  if (CmdArgGiven(15)) buttons = MB_YESNOCANCEL;
  uint32_t style = buttons;
  switch (CmdArgInt(18, 1)) {
    case 2: style |= MB_DEFBUTTON2; break;
    case 3: style |= MB_DEFBUTTON3; break;
    default: break;
  }
  switch (CmdArgInt(19, 0)) {
    case 1: style |= MB_ICONINFORMATION; break;
    case 2: style |= MB_ICONQUESTION; break;
    case 3: style |= MB_ICONWARNING; break;
    case 4: style |= MB_ICONERROR; break;
    default: break;
  }
  const int32_t answer = PlatformMessageBox(owner, message.c_str(), title.c_str(), style);
  int64_t code = 0;
  // Yes/No boxes give Yes 1, No 2, Cancel 3; the others give OK 1, Cancel 2; any other answer
  // leaves the answer variable unchanged.
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL)
    code = answer == IDYES ? 1 : answer == IDNO ? 2 : answer == IDCANCEL ? 3 : 0;
  else
    code = answer == IDOK ? 1 : answer == IDCANCEL ? 2 : 0;
  if (code != 0) StoreNumber(answerVar, code);
  return 0;
}

int32_t TextInputDialogRun() {
  if (CmdDecodeArgs(kCmdTextInputNumber) != 0) return -1;
  const int64_t function = CmdArgInt(0, 0);
  // A function number with any of its upper 32 bits set, negative ones included, does nothing and
  // succeeds.
  if ((static_cast<uint64_t>(function) >> 32) != 0) return 0;
  const VarRef result = RefOf(1);
  // Reads the integer in argument k's variable, or 0 when the argument names no variable.
  auto valueOf = [](int32_t k) {
    const VarRef r = RefOf(k);
    return r.variable >= 0 ? VarIntAt(r.variable, r.element) : 0;
  };
  switch (function) {
    case 1: StoreNumber(result, 502); break;
    case 10201: {
      const VarRef init = RefOf(22);
      InputDialogRequest r;
      r.caption = kCommentCaption;
      // The comment editor starts from the string in argument 22's variable and, unlike command
      // 10, has a Cancel button and a 256-byte limit.
      r.initial = init.variable >= 0 ? VarStringAt(init.variable, init.element) : "";
      r.limit = 256;
      r.cancelButton = true;
      std::string text;
      const int32_t answer = InputDialogRun(r, &text);
      if (answer < 0) return -1;
      if (answer == 1) {
        char buffer[kInputResultSize];
        // The OK text is copied through a kInputResultSize buffer with SjisCopy before it is kept.
        SjisCopy(buffer, sizeof buffer, text.c_str());
        gComment.result = buffer;
        gComment.ok = 1;
      } else {
        gComment.ok = 0;
      }
      break;
    }
    case 10205:
      if (result.variable >= 0)
        VarSetString(result.variable, result.element, gComment.result.c_str());
      break;
    case 1001:
      OhcCallValues(static_cast<int32_t>(valueOf(2)), static_cast<int32_t>(valueOf(3)));
      break;
    case 1002: OhcCallRun(); break;
    default: break;
  }
  return 0;
}

// CmdSystemBind binds the clipboard, registry and auxiliary-record commands after the two dialog
// handlers.
void DialogModuleInstall() {
  CommandHandlerBind(kCmdMessageBoxNumber, CmdMessageBox);
  CommandHandlerBind(kCmdTextInputNumber, TextInputDialogRun);
  CmdSystemBind();
}

void DialogModuleReset() { gComment = CommentEditorRecord{}; }
