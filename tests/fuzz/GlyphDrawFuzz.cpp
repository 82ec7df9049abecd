// Glyph stamping with any canvas, size, advance, mode, direction, effect, position and image
// size: nothing is read or written outside the canvas and the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/ObjectTree.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "text/Text.h"

namespace {

// Points into the current input; it is valid only during one call and is read by PatternDraw
// through the draw hook.
const uint8_t* gPattern = nullptr;
size_t gPatternSize = 0;

// The canvas takes the input's pattern bytes, repeated.
void PatternDraw(const char*, int32_t, uint8_t* bits, int32_t side, int32_t) {
  if (gPatternSize == 0) return;
  // One bit per pixel: side 16 gives 256 bits, 32 bytes, filled by cycling through the pattern
  // bytes.
  const size_t n = static_cast<size_t>(side) * side / 8;
  for (size_t i = 0; i < n; ++i) bits[i] = gPattern[i % gPatternSize];
}

// Builds the layer tree, the node and the hook on the first call only; every later input draws on
// the same node.
ObjectNode* Target() {
  static ObjectNode* node = nullptr;
  if (node == nullptr) {
    LookupTablesInit();
    LayerTreeCreate(64, 64);
    node = ObjectNodeCreate(ObjectTrees[kObjectTreeGraphics].root, "W0/fuzz", false, 0);
    LayerImageAttach(node);
    GlyphCanvasDrawHook = PatternDraw;
  }
  return node;
}

// Reads two bytes in host order as int16; the callers' % keeps the sign, so -32768 % 320 gives
// -128.
int32_t Signed(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 20) return 0;
  ObjectNode* node = Target();
  LayerImage* m = LayerOf(node);
  const uint32_t w = 1 + data[0] % 300, h = 1 + data[1] % 300;
  // Replaces the node's pixel buffer with a fresh one of 1 to 300 pixels each way.
  std::free(m->pixels);
  m->width = w;
  m->height = h;
  m->pixels = PixelBufferAlloc(w, h);
  const int32_t glyphSize = Signed(data + 2) % 320, advance = Signed(data + 4) % 320;
  const int32_t x = Signed(data + 6) % 400, y = Signed(data + 8) % 400;
  const int32_t direction = data[10] % 12, mode = data[11] % 12, effect = data[12] % 24 - 2;
  const int32_t antiAlias = data[13] & 1, glyphFlag = data[13] >> 1 & 1, bold = data[13] >> 2 & 1;
  FontSetCurrentSlot(data[14] & 7);
  const char ch[3] = {static_cast<char>(data[15]), static_cast<char>(data[16]), '\0'};
  uint32_t colour, colour2;
  std::memcpy(&colour, data + 16, 4);
  colour2 = data[19] & 1 ? 0xFFFFFFFFu : colour * 2654435761u;
  gPattern = data + 20;
  // At least 20 bytes are present, so the pattern length is size - 20, possibly zero.
  gPatternSize = size - 20;
  GlyphDraw(ch, colour & 0xFFFFFF, colour2, direction, mode, glyphSize, advance, bold, antiAlias,
            effect, x, y, glyphFlag, node);
  FontSetCurrentSlot(0);
  return 0;
}
