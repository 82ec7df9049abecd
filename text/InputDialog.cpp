// The engine-drawn input dialog: a small window of its own with a message, a one-line field and
// its buttons, run modally over the game's windows.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "base/Sjis.h"
#include "core/EngineState.h"
#include "platform/Platform.h"
#include "platform/PlatformClipboard.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"
#include "text/Dialog.h"
#include "text/MenuLocal.h"

namespace {

constexpr int32_t kWidth = 271, kHeight = 147;
constexpr PlatformRect kMessage{12, 12, 259, 54};
constexpr PlatformRect kField{12, 68, 259, 92};
constexpr PlatformRect kOkAlone{91, 106, 179, 130};
constexpr PlatformRect kOkPair{44, 106, 124, 130};
constexpr PlatformRect kCancelPair{146, 106, 226, 130};
constexpr uint32_t kFace = 0xF0F0F0, kInk = 0x000000, kWhite = 0xFFFFFF, kEdge = 0x7A7A7A;
constexpr uint32_t kDefaultEdge = 0x3399FF;

struct DialogState {
  // Not owned: the request outlives the dialog because InputDialogRun keeps it for the whole loop.
  const InputDialogRequest* request;
  // The typed text as raw bytes, one or two per character, using the same lead-byte test as
  // Message and Backspace.
  std::string field;
  int32_t result;  // 0 while open, 1 OK, 2 Cancel
  // The frame Draw rebuilds and presents, four bytes per pixel in kWidth by kHeight.
  std::vector<uint8_t> pixels;
  PlatformWindow* window;
};

// Set while the dialog's window exists and cleared before it is destroyed; atomic so
// InputDialogWindow can read it from any thread.
std::atomic<PlatformWindow*> gOpenDialog{nullptr};

bool Inside(const PlatformRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void Fill(const MenuCanvas& c, const PlatformRect& r, uint32_t rgb) {
  // The bounds are clamped to the canvas, so a rectangle partly or wholly outside it is cut or
  // skipped.
  for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, c.height); ++y)
    for (int32_t x = std::max(r.left, 0); x < std::min(r.right, c.width); ++x) {
      // Pixels are stored blue, green, red, then an opaque alpha byte.
      uint8_t* p = c.pixels + static_cast<size_t>(y) * static_cast<size_t>(c.stride) +
                   static_cast<size_t>(x) * 4;
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
      p[3] = 255;
    }
}

void Box(const MenuCanvas& c, const PlatformRect& r, uint32_t inside, uint32_t edge) {
  Fill(c, r, edge);
  Fill(c, PlatformRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, inside);
}

void Button(const MenuCanvas& c, const PlatformRect& r, const char* text, bool isDefault) {
  Box(c, r, 0xE1E1E1, isDefault ? kDefaultEdge : kEdge);
  const int32_t w = MenuTextWidth(text);
  // Centres the text across the button: for kOkAlone (88 wide) and text 20 wide, x = 91 + 34 =
  // 125.
  MenuTextDraw(c, r.left + (r.right - r.left - w) / 2, r.top + 5, text, kInk);
}

// The message's lines, centred in their rectangle.
void Message(const MenuCanvas& c, const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    // A lead byte takes its trail byte along, so a trail byte that equals '\n' or '\r' is never
    // read as a line break.
    if (SjisIsLead(text[i]) && i + 1 < text.size()) {
      lines.back().append(text, i, 2);
      ++i;
    } else if (text[i] == '\n') {
      lines.emplace_back();
    } else if (text[i] != '\r') {
      lines.back().push_back(text[i]);
    }
  }
  const int32_t lineHeight = 16;
  const int32_t total = static_cast<int32_t>(lines.size()) * lineHeight;
  // Centres the block vertically in the 42-pixel rectangle: one line gives y = 12 + 13 = 25, two
  // lines y = 12 + 5 = 17.
  int32_t y = kMessage.top + (kMessage.bottom - kMessage.top - total) / 2;
  for (const std::string& l : lines) {
    const int32_t w = MenuTextWidth(l);
    // Lines wider than the rectangle start at its left edge instead of a negative offset.
    MenuTextDraw(c, kMessage.left + std::max(0, (kMessage.right - kMessage.left - w) / 2), y, l,
                 kInk);
    y += lineHeight;
  }
}

void Draw(DialogState* s) {
  s->pixels.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
  const MenuCanvas c{s->pixels.data(), kWidth, kHeight, kWidth * 4};
  Fill(c, PlatformRect{0, 0, kWidth, kHeight}, kFace);
  Message(c, s->request->message);
  Box(c, kField, kWhite, kEdge);
  // The field scrolls to keep its end (and the caret) in view.
  const int32_t room = kField.right - kField.left - 10;
  // Byte offsets where each character starts, so the field is never cut inside a double-byte
  // character.
  std::vector<size_t> starts;
  for (size_t i = 0; i < s->field.size();) {
    starts.push_back(i);
    i += SjisIsLead(s->field[i]) && i + 1 < s->field.size() ? 2 : 1;
  }
  size_t start = s->field.size();
  int32_t used = 0;
  // Walks back from the last character, adding widths until the room (237) is exceeded; with three
  // characters 100 wide each, start ends at the second, so the last two are shown.
  for (size_t k = starts.size(); k-- > 0;) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : s->field.size();
    used += MenuTextWidth(s->field.substr(starts[k], end - starts[k]));
    if (used > room) break;
    start = starts[k];
  }
  const std::string shown = s->field.substr(start);
  MenuTextDraw(c, kField.left + 4, kField.top + 5, shown, kInk);
  // The caret sits one pixel after the shown text, which always ends at the field's end.
  const int32_t caret = kField.left + 4 + MenuTextWidth(shown) + 1;
  Fill(c, PlatformRect{caret, kField.top + 4, caret + 1, kField.bottom - 4}, kInk);
  if (s->request->cancelButton) {
    Button(c, kOkPair, "OK", true);
    // "キャンセル"
    Button(c, kCancelPair, "\x83L\x83\x83\x83\x93\x83Z\x83\x8B", false);
  } else {
    Button(c, kOkAlone, "OK", true);
  }
  PlatformWindowPresent(s->window, s->pixels.data(), kWidth, kHeight, kWidth * 4,
                        PlatformRect{0, 0, kWidth, kHeight});
}

// Appends one character (1 or 2 bytes) when it fits the limit.
void Append(DialogState* s, const char* ch, size_t n) {
  // The limit counts bytes, not characters: with limit 10 and 9 bytes typed, a double-byte
  // character is refused.
  if (static_cast<int64_t>(s->field.size() + n) > s->request->limit) return;
  s->field.append(ch, n);
}

void AppendText(DialogState* s, const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = SjisIsLead(text[i]) && i + 1 < text.size() ? 2 : 1;
    // Control bytes below 32, such as line breaks in pasted text, are dropped.
    if (n == 1 && static_cast<uint8_t>(text[i]) < 32) {
      ++i;
      continue;
    }
    if (n == 1 && SjisIsLead(text[i])) break;  // a lead byte without its trail byte
    Append(s, text.data() + i, n);
    i += n;
  }
}

void Backspace(DialogState* s) {
  // The scan runs from the start because a trail byte can look like a single-byte character, so
  // the last character's start cannot be found by looking backwards.
  size_t last = 0;
  for (size_t i = 0; i < s->field.size();) {
    last = i;
    i += SjisIsLead(s->field[i]) && i + 1 < s->field.size() ? 2 : 1;
  }
  if (!s->field.empty()) s->field.resize(last);
}

intptr_t DialogProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The dialog has no Close: the system's close button does nothing.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return 0;
  if (message == WM_CLOSE) return 0;
  return PlatformDefWindowProc(window, message, wParam, lParam);
}

bool IsInput(uint32_t m) {
  return (m >= WM_KEYDOWN && m <= 0x0109) || (m >= WM_MOUSEMOVE && m <= 0x020E);
}

// Takes a message for the dialog's window: true when it changed what is shown.
bool Handle(DialogState* s, const PlatformMessage& m) {
  switch (m.message) {
    case WM_CHAR: {
      const uintptr_t code = m.wParam;
      if (code < 32) return false;
      char ch[2];
      // A code above 0xFF arrives as a whole double-byte character, high byte first.
      if (code > 0xFF) {
        ch[0] = static_cast<char>(code >> 8);
        ch[1] = static_cast<char>(code & 0xFF);
        Append(s, ch, 2);
      } else {
        ch[0] = static_cast<char>(code);
        // A lead byte on its own has no trail, so it is ignored.
        if (SjisIsLead(ch[0])) return false;
        Append(s, ch, 1);
      }
      // True even when Append refused the character; the redraw then shows no change.
      return true;
    }
    case WM_KEYDOWN:
      if (m.wParam == VK_BACK) {
        Backspace(s);
        return true;
      }
      // Enter and Escape only set the result; the loop in InputDialogRun ends on its next check,
      // so no redraw is needed.
      if (m.wParam == VK_RETURN) s->result = 1;
      if (m.wParam == VK_ESCAPE && s->request->cancelButton) s->result = 2;
      if (m.wParam == 'V') {
        uint8_t keys[256];
        PlatformGetKeyboardState(keys);
        std::string clip;
        // The high bit of a key's state means it is held down, so only Ctrl+V pastes.
        if ((keys[VK_CONTROL] & 0x80) && PlatformClipboardGetText(&clip)) {
          AppendText(s, clip);
          return true;
        }
      }
      return false;
    case WM_LBUTTONUP: {
      // The button acts on release; a press alone does nothing.
      const int32_t x = MsgPointX(m.lParam), y = MsgPointY(m.lParam);
      if (s->request->cancelButton) {
        if (Inside(kOkPair, x, y)) s->result = 1;
        if (Inside(kCancelPair, x, y)) s->result = 2;
      } else if (Inside(kOkAlone, x, y)) {
        s->result = 1;
      }
      return false;
    }
    default: return false;
  }
}

}  // namespace

PlatformWindow* InputDialogWindow() { return gOpenDialog; }

int32_t InputDialogRun(const InputDialogRequest& request, std::string* text) {
  // The dialog's window and its loop belong to the thread that owns the window system: a frame
  // function on a thread of its own hands the dialog to the main thread's next pump and waits for
  // it, blocked like the frame loop on the main thread.
  if (!PlatformIsMainThread()) {
    struct Call {
      const InputDialogRequest* request;
      std::string* text;
      int32_t result;
    } call{&request, text, -1};
    const bool ran = PlatformRunOnMainThread(
        [](void* data) {
          Call* c = static_cast<Call*>(data);
          c->result = InputDialogRun(*c->request, c->text);
        },
        &call);
    return ran ? call.result : -1;
  }
  GameWindow* main = EngineRun.GameWindowTable[0];
  // The first game window owns the dialog and centres it; without one the dialog keeps the
  // description's default position.
  PlatformWindow* owner = main ? main->hwnd.load() : nullptr;
  PlatformWindowDesc d;
  d.className = "vtInputDialog";
  d.title = request.caption.c_str();
  d.width = kWidth;
  d.height = kHeight;
  d.owner = owner;
  d.proc = DialogProc;
  if (owner) {
    d.x = owner->x + (owner->width - kWidth) / 2;
    d.y = owner->y + (owner->height - kHeight) / 2;
  }
  DialogState s{&request, {}, 0, {}, nullptr};
  s.window = PlatformWindowCreate(&d);
  if (!s.window) return -1;
  gOpenDialog = s.window;
  // The initial text goes through AppendText, so control bytes are dropped and the limit applies
  // to it too.
  AppendText(&s, request.initial);
  PlatformWindowShow(s.window, SW_SHOW);
  PlatformWindowRaise(s.window);
  PlatformTextInputStart(s.window, kField);
  // A snapshot of the quit signals: any new one ends the dialog.
  const uint32_t signals = PlatformQuitSignalCount();
  Draw(&s);
  while (s.result == 0) {
    if (EngineRun.QuitRequested || PlatformQuitSignalCount() != signals ||
        !PlatformWindowIsAlive(s.window)) {
      // A quit request or a vanished window ends the dialog as OK, so the field is still handed
      // back.
      s.result = 1;
      break;
    }
    PlatformMessage m{};
    if (!PlatformPeekMessage(&m)) {
      // Nothing is waiting: a short sleep keeps the loop from spinning.
      PlatformSleep(10);
      continue;
    }
    if (PlatformGetMessage(&m) == 0) {
      // A zero return means the quit message was taken; it is posted again so the game's own loop
      // still sees it.
      PlatformPostQuitMessage(static_cast<int32_t>(m.wParam));
      s.result = 1;
      break;
    }
    if (m.window == s.window) {
      if (Handle(&s, m)) Draw(&s);
      // Input to the dialog is consumed by Handle; only other messages reach DialogProc.
      if (!IsInput(m.message) && m.message != WM_CHAR) PlatformDispatchMessage(&m);
      continue;
    }
    // The game's windows are disabled while the dialog runs: their input is dropped.
    if (IsInput(m.message) || m.message == WM_CHAR) continue;
    PlatformDispatchMessage(&m);
  }
  PlatformTextInputStop();
  gOpenDialog = nullptr;
  PlatformWindowDestroy(s.window);
  if (owner && PlatformWindowIsAlive(owner)) PlatformWindowRaise(owner);
  // The text is written only on OK; on Cancel or failure the caller's string is left as it was.
  if (s.result == 1) *text = s.field;
  return s.result;
}
