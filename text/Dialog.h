// Script dialogs: the message box and text input of command 10, the comment editor of command
// 114, and the engine-drawn modal window with a one-line field that both use.
//
// The input dialog is a window of its own, owned by the main window, drawn with the system font
// of the menus: a message, a field that takes typed text (WM_CHAR from the platform's text
// input, so an input method can compose Japanese), Backspace, Ctrl+V (the clipboard), Enter for
// the default button, and its buttons. Its length limit counts CP932 bytes and is never passed
// by a character. While it runs, input for the game's windows is dropped and their other
// messages still reach them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatformVideo.h"

struct InputDialogRequest {
  std::string caption;  // Shift-JIS
  std::string message;  // Shift-JIS (shown above the field; may be empty)
  std::string initial;  // the field's text at the start (cut to the limit)
  int32_t limit;        // CP932 bytes the field holds at most (1..4095)
  bool cancelButton;    // an OK and a Cancel button (else OK alone, and no way to close)
};
// Runs the dialog: 1 after OK (text = the field), 2 after Cancel, -1 when its window cannot be
// created. A quit request or signal while it runs ends it as OK. From a thread other than the
// main one, the main thread runs it while the caller waits.
int32_t InputDialogRun(const InputDialogRequest& request, std::string* text);
// The open dialog's window (null when none is open).
PlatformWindow* InputDialogWindow();

// Command 10 (message box or input dialog) and command 114 (the comment editor's functions).
int32_t CmdMessageBox();
int32_t TextInputDialogRun();

// Makes the cursor visible before a box (the engine installs the cursor module's entries).
extern void (*DialogCursorShow)();

// Binds commands 10 and 114 and the clipboard, registry and auxiliary-record commands.
void DialogModuleInstall();
// The comment editor's kept texts (run lifetime).
void DialogModuleReset();
