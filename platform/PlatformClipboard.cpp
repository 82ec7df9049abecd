// Clipboard text and typed text: the conversions, and the backend chosen by the running
// platform backend.
#include "platform/PlatformClipboard.h"

#include <cstring>

#include "platform/Platform.h"
#include "platform/PlatformClipboardLocal.h"
#include "platform/PlatformText.h"

namespace {

// Chosen again on each call: any backend not named "test" goes to the SDL entries.
bool TestBackend() { return std::strcmp(PlatformBackendName(), "test") == 0; }

// The length of the UTF-8 sequence at s[i] (1..4), or 0 when the bytes are not UTF-8.
size_t Utf8Length(const std::string& s, size_t i) {
  const uint8_t c = static_cast<uint8_t>(s[i]);
  // The lead byte sets the length. For example, 0xE3 masked with 0xF0 gives 0xE0, so 3.
  // Continuation bytes (0x80..0xBF) and 0xF8..0xFF match no pattern and give 0.
  size_t n = c < 0x80             ? 1
             : (c & 0xE0) == 0xC0 ? 2
             : (c & 0xF0) == 0xE0 ? 3
             : (c & 0xF8) == 0xF0 ? 4
                                  : 0;
  // A sequence cut short by the end of the string, or one whose following bytes are not 10xxxxxx
  // continuations, counts as not UTF-8.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string PlatformUtf8ToCp932Lossy(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  // ASCII bytes are copied through unconverted. Each longer character is converted on its own, so
  // one character without a CP932 form costs a single '?'. A byte that is not UTF-8 gives one '?'
  // and the scan moves on by one byte, which lets it pick up again at the next lead byte.
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = Utf8Length(utf8, i);
    if (n == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    if (n == 1) {
      out.push_back(utf8[i]);
    } else {
      std::string one;
      // An empty conversion is treated like a failed one.
      if (PlatformUtf8ToCp932Strict(std::string_view(utf8).substr(i, n), one) && !one.empty())
        out += one;
      else
        out.push_back('?');
    }
    i += n;
  }
  return out;
}

bool PlatformClipboardSetText(const char* sjis, size_t length) {
  std::string utf8;
  // A null pointer is sent as empty text whatever the length.
  const std::string_view text(sjis ? sjis : "", sjis ? length : 0);
  // The strict conversion is tried first; only when it fails does PlatformCp932ToUtf8 supply the
  // text.
  if (!PlatformCp932ToUtf8Strict(text, utf8)) utf8 = PlatformCp932ToUtf8(text);
  return TestBackend() ? PlatformClipboardTestSet(utf8) : PlatformClipboardSdlSet(utf8);
}

bool PlatformClipboardGetText(std::string* sjis) {
  std::string utf8;
  const bool ok = TestBackend() ? PlatformClipboardTestGet(&utf8) : PlatformClipboardSdlGet(&utf8);
  // On failure *sjis is left untouched.
  if (!ok) return false;
  *sjis = PlatformUtf8ToCp932Lossy(utf8);
  return true;
}

void PlatformTextInputStart(PlatformWindow* window, const PlatformRect& near) {
  (void)window;  // the rectangle is in the client coordinates of the window with the focus
  // The rectangle is only passed to the SDL entry; the test entry just records on or off.
  if (TestBackend())
    PlatformTextInputTestSet(true);
  else
    PlatformTextInputSdlSet(true, near);
}

void PlatformTextInputStop() {
  if (TestBackend())
    PlatformTextInputTestSet(false);
  else
    PlatformTextInputSdlSet(false, PlatformRect{0, 0, 0, 0});
}

void PlatformInputText(PlatformWindow* window, const char* utf8) {
  if (!window || !utf8) return;
  const std::string text(utf8);
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8Length(text, i);
    // Bytes that are not UTF-8 are taken one at a time so the loop always advances; each is still
    // offered to the strict converter.
    if (n == 0) n = 1;
    std::string one;
    // Only results of one or two bytes are posted; anything else is silently dropped.
    if (PlatformUtf8ToCp932Strict(std::string_view(text).substr(i, n), one) && !one.empty() &&
        one.size() <= 2) {
      // A two-byte result such as 0x88 0x9F becomes 0x88 * 256 + 0x9F = 0x889F; a single byte is
      // its own code. lParam is always 0.
      const uintptr_t code =
          one.size() == 2 ? static_cast<uint8_t>(one[0]) * 256u + static_cast<uint8_t>(one[1])
                          : static_cast<uint8_t>(one[0]);
      PlatformPostMessage(window, WM_CHAR, code, 0);
    }
    i += n;
  }
}
