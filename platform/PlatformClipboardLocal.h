// The backends' clipboard and text-input entries (platform/sdl/, platform/test/).
#pragma once

#include <string>

#include "platform/PlatformVideo.h"

// Entries of the SDL backend. PlatformClipboard.cpp calls them whenever the backend is not "test".
bool PlatformClipboardSdlSet(const std::string& utf8);
bool PlatformClipboardSdlGet(std::string* utf8);
void PlatformTextInputSdlSet(bool on, const PlatformRect& near);
// Entries of the test backend, which keep the clipboard and text-input state in the process.
bool PlatformClipboardTestSet(const std::string& utf8);
bool PlatformClipboardTestGet(std::string* utf8);
void PlatformTextInputTestSet(bool on);
