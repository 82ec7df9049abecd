// The test backend's clipboard: a UTF-8 text kept in the process.
#include <string>

#include "platform/PlatformClipboard.h"
#include "platform/PlatformClipboardLocal.h"
#include "platform/test/PlatformTestClipboard.h"

namespace {
std::string gText;
// Kept apart from the text so that an empty string that was set still counts as clipboard content.
bool gHasText = false;
bool gInputOn = false;
}  // namespace

bool PlatformClipboardTestSet(const std::string& utf8) {
  gText = utf8;
  gHasText = true;
  return true;
}
bool PlatformClipboardTestGet(std::string* utf8) {
  // With nothing set, `*utf8` is left untouched.
  if (!gHasText) return false;
  *utf8 = gText;
  return true;
}
// Only recorded here; PlatformTestTextInputOn reports it back.
void PlatformTextInputTestSet(bool on) { gInputOn = on; }

void PlatformTestClipboardSet(const std::string& utf8) { PlatformClipboardTestSet(utf8); }
void PlatformTestClipboardClear() {
  // After clearing, Get fails until the next set.
  gText.clear();
  gHasText = false;
}
bool PlatformTestClipboardGet(std::string* utf8) { return PlatformClipboardTestGet(utf8); }
void PlatformTestTypeText(PlatformWindow* window, const std::string& utf8) {
  // Delivered as typed input whether or not text input was switched on.
  PlatformInputText(window, utf8.c_str());
}
bool PlatformTestTextInputOn() { return gInputOn; }
