// Frame-bank writer (see FrameBankWriter.h).
#include "tools/lib/FrameBankWriter.h"

#include "graphics/FrameBank.h"
#include "tools/lib/WriterBytes.h"

std::vector<uint8_t> FrameBankWrite(const std::vector<FrameBankWriterFrame>& frames,
                                    uint32_t alphaFlag, const uint32_t values[3]) {
  uint32_t count = static_cast<uint32_t>(frames.size());
  std::vector<uint8_t> out(32 + size_t{count} * 12, 0);
  WriterPutU32(&out, 8, count);
  WriterPutU32(&out, 12, alphaFlag);
  for (int i = 0; i < 3; ++i) WriterPutU32(&out, 16 + i * 4, values[i]);
  for (uint32_t i = 0; i < count; ++i) {
    const FrameBankWriterFrame& frame = frames[i];
    WriterPutU32(&out, 32 + i * 4, static_cast<uint32_t>(out.size()));
    WriterPutU32(&out, 32 + (count + i) * 4, static_cast<uint32_t>(frame.colour.size()));
    WriterPutU32(&out, 32 + (2 * count + i) * 4, static_cast<uint32_t>(frame.alpha.size()));
    for (const std::vector<uint8_t>* part : {&frame.colour, &frame.alpha}) {
      size_t at = out.size();
      WriterAppend(&out, part->data(), part->size());
      FrameBankScramble(out.data() + at, part->size());
    }
  }
  return out;
}
