// The message window with any text, code stream and styles: appending, typing, line breaking,
// page overflow and clears never leave the buffers or the image, and a block always ends or
// stands at a click wait.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "script/Task.h"
#include "text/Text.h"

namespace {

void FullInk(const char*, int32_t, uint8_t* bits, int32_t side, int32_t) {
  std::memset(bits, 0, static_cast<size_t>(side) * side / 8);
}
int Silent(const ErrorDialogRequest&) { return kErrorDialogExit; }

ObjectNode* Target() {
  static ObjectNode* node = nullptr;
  if (node == nullptr) {
    ErrorSetDialogPresenter(Silent);
    LookupTablesInit();
    MessageWindowCreate();
    LayerTreeCreate(64, 64);
    node = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/msg", false, 0);
    LayerImage* m = LayerImageAttach(node);
    m->width = 160;
    m->height = 90;
    m->pixels = PixelBufferAlloc(160, 90);
    GlyphCanvasDrawHook = FullInk;
  }
  return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  ObjectNode* node = Target();
  MessageWindowRecord* mw = MessageWindow;
  mw->bound = node;
  mw->done = 1;
  MessageTextReset();
  mw->penX = data[0] % 200;
  mw->penY = data[1] % 120;
  mw->size = data[2] % 64;
  mw->lineAdvance = data[3] % 64;
  mw->gradientMode = data[4] % 9;
  mw->antiAlias = data[5] & 1;
  mw->charDelay = 0;
  // Runs of text and control codes, as the commands append them (within their limits).
  for (size_t i = 8; i < size;) {
    const uint8_t op = data[i++];
    if (op < 0xF0) {
      const int32_t n = static_cast<int32_t>(op % 32 < size - i ? op % 32 : size - i);
      if (mw->textCount + n <= kMessageTextLimit && mw->codeCount + n <= kMessageCapacity - 1)
        MessageTextAppend(reinterpret_cast<const char*>(data + i), n);
      i += static_cast<size_t>(n);
    } else {
      const uint8_t codes[] = {'C', 'R', 'r', 'P', 'p', 'E', '1', '2', 'X'};
      if (!MessageCodeAppend(codes[op % 9])) break;
      mw->size = data[i - 1] % 64;
    }
  }
  MessageCodeAppend('E');
  TaskContext task = {};
  task.waiting = 1;
  for (int frame = 0; frame < 64 && task.waiting; ++frame) {
    if (mw->clickWait) {
      mw->clickWait = 0;
      ++mw->codeRead;
    }
    MessageWindowStep(&task);
  }
  ErrorReportsReset();
  // A code outside the table is a fatal report; the next input starts afresh.
  EngineRun.QuitRequested.store(0);
  return 0;
}
