// The message window: the block's text and code stream, the typewriter and line breaking.
//
// Appending never draws: each character gets one code ('1' one byte, '2' two bytes) with the
// style in force, and control codes ('C' click wait, 'R'/'r' new line, 'P'/'p' page clear, 'E'
// block end) are interleaved. The per-code arrays are indexed by the code position. The stream
// holds at most kMessageCapacity - 1 codes, so the NUL after the last one always fits.
//
// Typing charges every character's delay against a running clock (clock += delay, not := now),
// so a late frame types as many characters as their delays cover and the pace does not drift.
//
// Line breaking keeps the last column of a line free for characters that may not start a line
// (closing brackets, the ideographic comma and full stop, small kana): such a character is drawn
// in that column instead of starting the next line. An opening bracket with room for only two or
// three more characters goes to the next line, and "！？" stays together.
#include <cstdlib>
#include <cstring>

#include "base/Sjis.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/Layer.h"
#include "platform/PlatformSystem.h"
#include "script/Task.h"
#include "text/TextLocal.h"

MessageWindowRecord* MessageWindow = nullptr;
MessageTypingRecord MessageTyping = {0, 0, {1, 13, 1023, 1023, 17, 1023, 1023, 1023}};

namespace {

// Two-byte characters that may hang in the last column (the first 23), then "？" and "！".
const char* const kLineStartForbidden[25] = {
    "\x81\x6A", "\x81\x78", "\x81\x76", "\x81\x41", "\x81\x42",  // ） 』 」 、 。
    "\x83\x62", "\x83\x87", "\x83\x85", "\x83\x83", "\x83\x48",  // ッ ョ ュ ャ ォ
    "\x83\x46", "\x83\x44", "\x83\x42", "\x83\x40", "\x82\xC1",  // ェ ゥ ィ ァ っ
    "\x82\xE5", "\x82\xE3", "\x82\xE1", "\x82\xA7", "\x82\xA5",  // ょ ゅ ゃ ぉ ぇ
    "\x82\xA3", "\x82\xA1", "\x82\x9F", "\x81\x48", "\x81\x49",  // ぅ ぃ ぁ ？ ！
};
constexpr int kLineStartHanging = 23;
// Opening brackets moved to the next line, in the order tested: 「 『 （.
const char* const kLineEndForbidden[3] = {"\x81\x75", "\x81\x77", "\x81\x69"};

bool SameChar(const char* text, const char* entry) { return std::memcmp(text, entry, 2) == 0; }

int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t s = int64_t{a} + b;
  return s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : static_cast<int32_t>(s));
}

// Draws the character at the text read position with the style of code position cr; advances
// the pen and the text read position. The object is marked by the stamps.
void DrawCharAt(int32_t cr, int32_t length) {
  MessageWindowRecord* mw = MessageWindow;
  char ch[3] = {mw->text[mw->textRead], length == 2 ? mw->text[mw->textRead + 1] : '\0', '\0'};
  const int32_t w =
      GlyphDraw(ch, mw->codeColour[cr], mw->codeColour2[cr], mw->codeDirection[cr],
                mw->codeMode[cr], mw->codeSize[cr], mw->codeAdvance[cr], mw->codeBold[cr],
                mw->antiAlias, 0, mw->penX, mw->penY, mw->glyphFlag, mw->bound);
  mw->penX = SaturatingAdd(mw->penX, w);
  mw->textRead += length;
}

void ClickWaitEnd() {
  MessageWindow->clickWait = 0;
  MessageWindow->restartClock = 1;
  ++MessageWindow->codeRead;
}

bool BindingHeld(int first) {
  for (int b = first; b < first + 4; ++b) {
    const int32_t key = MessageTyping.keyBindings[b];
    if (key < 0 || key >= kKeyCount) continue;
    const int64_t count = EngineRun.KeyHoldCounter[key];
    if (first == 0 ? count == 1 : count > 0) return true;
  }
  return false;
}

}  // namespace

int32_t MessageWindowCreate() {
  MessageWindowFree();
  auto* mw = static_cast<MessageWindowRecord*>(std::calloc(1, sizeof(MessageWindowRecord)));
  if (mw == nullptr) {
    ReportError(kErrMemory, 1);
    return 1;
  }
  mw->endNewLine = 1;
  mw->endPageClear = 1;
  mw->endClickWait = 1;
  mw->messageMode = 1;
  mw->size = 20;
  mw->lineAdvance = 20;
  mw->colour = 0xFFFFFF;
  mw->colour2 = 0xFFFFFFFF;
  mw->gradientDirection = 1;
  mw->antiAlias = 1;
  mw->done = 1;
  constexpr size_t n = kMessageCapacity;
  mw->text = static_cast<char*>(std::calloc(n, 1));
  mw->codes = static_cast<uint8_t*>(std::calloc(n, 1));
  mw->codeSize = static_cast<int16_t*>(std::calloc(n, sizeof(int16_t)));
  mw->codeAdvance = static_cast<int16_t*>(std::calloc(n, sizeof(int16_t)));
  mw->codeDelay = static_cast<int16_t*>(std::calloc(n, sizeof(int16_t)));
  mw->codeColour = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
  mw->codeColour2 = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
  mw->codeDirection = static_cast<uint8_t*>(std::calloc(n, 1));
  mw->codeMode = static_cast<uint8_t*>(std::calloc(n, 1));
  mw->codeBold = static_cast<uint8_t*>(std::calloc(n, 1));
  MessageWindow = mw;
  if (!mw->text || !mw->codes || !mw->codeSize || !mw->codeAdvance || !mw->codeDelay ||
      !mw->codeColour || !mw->codeColour2 || !mw->codeDirection || !mw->codeMode || !mw->codeBold) {
    MessageWindowFree();
    ReportError(kErrMemory, 1);
    return 1;
  }
  MessageTextReset();
  return 0;
}

void MessageWindowFree() {
  MessageWindowRecord* mw = MessageWindow;
  if (mw == nullptr) return;
  if (LayerImage* m = LayerOf(mw->bound)) m->messageBound = 0;
  std::free(mw->text);
  std::free(mw->codes);
  std::free(mw->codeSize);
  std::free(mw->codeAdvance);
  std::free(mw->codeDelay);
  std::free(mw->codeColour);
  std::free(mw->codeColour2);
  std::free(mw->codeDirection);
  std::free(mw->codeMode);
  std::free(mw->codeBold);
  std::free(mw);
  MessageWindow = nullptr;
}

void MessageWindowNodeDrop(ObjectNode* node) {
  if (MessageWindow != nullptr && MessageWindow->bound == node) MessageWindow->bound = nullptr;
}

void MessageTextReset() {
  MessageWindowRecord* mw = MessageWindow;
  if (mw == nullptr || !mw->done) return;
  mw->done = 0;
  mw->textCount = mw->codeCount = mw->textRead = mw->codeRead = 0;
  mw->restartClock = 1;
  constexpr size_t n = kMessageCapacity;
  std::memset(mw->text, 0, n);
  std::memset(mw->codes, 0, n);
  std::memset(mw->codeSize, 0, n * sizeof(int16_t));
  std::memset(mw->codeAdvance, 0, n * sizeof(int16_t));
  std::memset(mw->codeDelay, 0, n * sizeof(int16_t));
  std::memset(mw->codeColour, 0, n * sizeof(uint32_t));
  std::memset(mw->codeColour2, 0, n * sizeof(uint32_t));
  std::memset(mw->codeDirection, 0, n);
  std::memset(mw->codeMode, 0, n);
  std::memset(mw->codeBold, 0, n);
}

int32_t MessageRunCodes(const char* bytes, int32_t length) {
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++n)
    i += (SjisIsLead(static_cast<uint8_t>(bytes[i])) && i + 1 < length) ? 2 : 1;
  return n;
}

void MessageTextAppend(const char* bytes, int32_t length) {
  MessageWindowRecord* mw = MessageWindow;
  if (mw == nullptr || length <= 0) return;
  std::memcpy(mw->text + mw->textCount, bytes, static_cast<size_t>(length));
  mw->textCount += length;
  mw->text[mw->textCount] = '\0';
  for (int32_t i = 0; i < length && mw->codeCount < kMessageCapacity - 1;) {
    // A lead byte that ends the run is a one-byte character: it never takes the byte after it.
    const bool two = SjisIsLead(static_cast<uint8_t>(bytes[i])) && i + 1 < length;
    const int32_t c = mw->codeCount;
    mw->codes[c] = two ? '2' : '1';
    mw->codeColour[c] = mw->colour;
    mw->codeColour2[c] = mw->colour2;
    mw->codeDirection[c] = mw->gradientDirection;
    mw->codeMode[c] = mw->gradientMode;
    mw->codeSize[c] = static_cast<int16_t>(mw->size);
    mw->codeAdvance[c] = static_cast<int16_t>(mw->lineAdvance);
    mw->codeBold[c] = mw->bold;
    mw->codeDelay[c] = static_cast<int16_t>(two ? mw->charDelay : mw->charDelay / 2);
    ++mw->codeCount;
    i += two ? 2 : 1;
  }
  mw->codes[mw->codeCount] = 0;
}

bool MessageCodeAppend(uint8_t code) {
  MessageWindowRecord* mw = MessageWindow;
  if (mw == nullptr || mw->codeCount >= kMessageCapacity - 1) return false;
  const int32_t c = mw->codeCount++;
  mw->codes[c] = code;
  mw->codeSize[c] = static_cast<int16_t>(mw->size);
  mw->codeAdvance[c] = static_cast<int16_t>(mw->lineAdvance);
  mw->codes[mw->codeCount] = 0;
  return true;
}

int32_t MessageCharDelayDue() {
  MessageWindowRecord* mw = MessageWindow;
  if (MessageTyping.showAll != 0 || mw->textRead == 0) return 0;
  const uint32_t d =
      static_cast<uint32_t>(mw->codeDelay[mw->codeRead] < 0 ? 0 : mw->codeDelay[mw->codeRead]);
  const uint32_t now = PlatformTimeGetTime();
  if (d > now - MessageTyping.clock) return -1;
  MessageTyping.clock += d;
  return 0;
}

int32_t MessageLineBreakCheck(ObjectNode* node) {
  MessageWindowRecord* mw = MessageWindow;
  const LayerImage* m = LayerOf(node);
  if (m == nullptr) return -1;
  const int64_t W = m->width, H = m->height;
  const int32_t cr = mw->codeRead;
  const int64_t S = mw->codeSize[cr], A = mw->codeAdvance[cr];
  const int64_t nextA = cr + 1 < kMessageCapacity ? mw->codeAdvance[cr + 1] : 0;
  const bool two = mw->codes[cr] == '2' && mw->textRead + 2 <= mw->textCount;
  const char* c = mw->text + mw->textRead;
  // The page is full when the next line would pass the bottom: the block's remaining characters
  // are dropped (click waits and the block end still work).
  auto pageFull = [&]() {
    if (int64_t{mw->penY} + nextA + 2 < H) return false;
    mw->textRead = mw->textCount;
    return true;
  };
  auto newLine = [&]() {
    mw->penX = 0;
    mw->penY = SaturatingAdd(mw->penY, static_cast<int32_t>(A));
    return pageFull() ? -1 : 0;
  };
  if (pageFull()) return -1;
  const int64_t x = mw->penX;
  if (x + S + 2 >= W) return newLine();
  if (x + 2 * S + 2 >= W) {
    if (two) {
      for (int k = 0; k < kLineStartHanging; ++k) {
        if (!SameChar(c, kLineStartForbidden[k])) continue;
        DrawCharAt(cr, 2);
        return -1;
      }
    }
    return newLine();
  }
  if (x + 4 * S + 2 >= W && two) {
    // "！" followed by "？" stays together on this line.
    if (SameChar(c, kLineStartForbidden[24]) && cr + 1 < mw->codeCount &&
        mw->codes[cr + 1] == '2' && mw->textRead + 4 <= mw->textCount &&
        SameChar(c + 2, kLineStartForbidden[23])) {
      DrawCharAt(cr, 2);
      DrawCharAt(cr, 2);
      ++mw->codeRead;
      return -1;
    }
    for (const char* bracket : kLineEndForbidden) {
      if (SameChar(c, bracket)) return newLine();
    }
  }
  return 0;
}

void MessageTypewriter() {
  MessageWindowRecord* mw = MessageWindow;
  if (mw == nullptr) return;
  while (mw->codeRead < mw->codeCount) {
    if (mw->restartClock) {
      mw->restartClock = 0;
      MessageTyping.clock = PlatformTimeGetTime();
    }
    const int32_t cr = mw->codeRead;
    ObjectNode* node = mw->bound;
    LayerImage* m = LayerOf(node);
    switch (mw->codes[cr]) {
      case '1':
      case '2': {
        const int32_t length = mw->codes[cr] == '2' ? 2 : 1;
        // After a page overflowed the block's characters have no text left: nothing is drawn
        // and nothing waits for them.
        if (mw->textRead + length > mw->textCount) break;
        if (MessageCharDelayDue() != 0) return;
        if (m == nullptr || m->pixels == nullptr) {
          // The bound object is gone (or has no pixels): the text is typed without drawing, so
          // the block still ends.
          mw->textRead += length;
        } else if (MessageLineBreakCheck(node) == 0) {
          DrawCharAt(cr, length);
        }
        break;
      }
      case 'C':
        mw->clickWait = 1;
        MessageTyping.showAll = 0;
        return;
      case 'E': break;
      case 'P':
      case 'p':
        if (m != nullptr && m->pixels != nullptr) {
          std::memset(m->pixels, 0, size_t{m->width} * 4 * m->height);
          LayerMarkDirty(node);
        }
        mw->penX = mw->penY = 0;
        break;
      case 'R':
      case 'r':
        mw->penX = 0;
        mw->penY = SaturatingAdd(mw->penY, mw->codeAdvance[cr]);
        break;
      default: ReportScriptError(kErrMessageCode, 1); return;
    }
    ++mw->codeRead;
  }
  MessageTyping.showAll = 0;
}

void MessageWindowStep(TaskContext* task) {
  if (task == nullptr || !task->waiting) return;
  MessageWindowRecord* mw = MessageWindow;
  if (mw != nullptr && mw->messageMode != 0) {
    const bool held = BindingHeld(4);
    if (held) {
      if (mw->clickWait)
        ClickWaitEnd();
      else
        MessageTyping.showAll = 1;
    }
    MessageTypewriter();
    if (QuitIsRequested()) return;
    if (mw->codeCount > 0 && (BindingHeld(0) || held)) {
      if (mw->clickWait)
        ClickWaitEnd();
      else if (mw->codeRead < mw->codeCount)
        MessageTyping.showAll = 1;
    }
    if (mw->codeRead < mw->codeCount) return;
    if (mw->codeRead >= 1) mw->done = 1;
  }
  MessageTextReset();
  task->waiting = 0;
}
