// Clipboard text and typed text (text input), between the engine's Shift-JIS and the system's
// UTF-8.
//
// The clipboard holds UTF-8 on the system side. Engine texts go out converted from CP932 and
// come back converted to CP932, a character without a CP932 form becoming "?". The "sdl"
// backend uses SDL's clipboard; the "test" backend keeps the text in the process (tests read and
// set it through platform/test/PlatformTestClipboard.h).
//
// Typed text: the system's text-input events (which carry what an input method composed)
// reach the window procedure as WM_CHAR messages, one per character, wParam the CP932 code
// (lead byte x 256 + trail byte for a double-byte character); characters without a CP932 form
// are dropped. PlatformTextInputStart asks the system for text input (an input method's window
// shows near the given rectangle), PlatformTextInputStop ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/PlatformVideo.h"

constexpr uint32_t WM_CHAR = 0x0102;

// Puts the text (CP932, length bytes) on the clipboard; false when the system refused.
bool PlatformClipboardSetText(const char* sjis, size_t length);
// The clipboard's text in CP932; false when it holds no text.
bool PlatformClipboardGetText(std::string* sjis);

void PlatformTextInputStart(PlatformWindow* window, const PlatformRect& near);
void PlatformTextInputStop();

// From a backend (main thread): text typed into window, UTF-8.
void PlatformInputText(PlatformWindow* window, const char* utf8);

// UTF-8 to CP932 character by character: what has no CP932 form, and bytes that are not UTF-8,
// become "?".
std::string PlatformUtf8ToCp932Lossy(const std::string& utf8);
