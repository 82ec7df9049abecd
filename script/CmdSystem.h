// Script commands that reach the system outside the game window: the clipboard (5 and 6), the
// registry (76, which has no store on this system: every read takes the failure path), and the
// graphics object's auxiliary-record query (109).
//
// Every handler decodes its own arguments first and returns -1 when that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

int32_t CmdClipboardSet();      // 5
int32_t CmdClipboardGet();      // 6: -1 when the clipboard holds no text
int32_t RegistryReadCommand();  // 76
int32_t CmdGraphicsAuxGet();    // 109

// The text command 6 keeps of a clipboard text: its first 1024 bytes without control bytes, a
// double-byte character kept whole (one that starts at byte 1023 included), a lead byte that
// ends the text dropped.
std::string ClipboardTextFilter(const std::string& text);
// The root key that a registry path's prefix names (0..6 in the order of the table), or -1.
int32_t RegistryRootOf(const char* path);

void CmdSystemBind();
