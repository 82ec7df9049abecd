// Controls of the test backend's clipboard and typed text (after PlatformInit("test")).
#pragma once

#include <string>

#include "platform/PlatformVideo.h"

// The clipboard's UTF-8 text, and whether it holds text at all.
void PlatformTestClipboardSet(const std::string& utf8);
void PlatformTestClipboardClear();
bool PlatformTestClipboardGet(std::string* utf8);
// Types UTF-8 text into a window, as an input method would deliver it.
void PlatformTestTypeText(PlatformWindow* window, const std::string& utf8);
// Whether text input is on (PlatformTextInputStart without a stop since).
bool PlatformTestTextInputOn();
