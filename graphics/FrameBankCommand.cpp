// The frame-bank command (see FrameBankCommand.h).
#include "graphics/FrameBankCommand.h"

#include <cstdlib>
#include <string>

#include "base/Sjis.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "graphics/FrameBank.h"
#include "graphics/ImageDecode.h"

namespace {

// Reads the bank file and puts the opened bank in place of the record's old one.
int FrameBankCmdLoad(LayerImage* record, const char* text) {
  std::string name = text;
  StrLowerSjis(name.data());
  SjisSlashToBackslash(name.data());
  // A missing file and a lookup that failed (a pack that cannot be opened) are reported here;
  // a loader that failed has reported its own error, which is not repeated.
  FileLocator loc = {};
  const int32_t found = FileLocate(&loc, name.c_str(), 1);
  if (found <= 0) {
    ReportErrorF(found == 0 ? kErrFileMissing : kErrPackOpen, 1, name);
    return -1;
  }
  if (FileLoad(&loc, name.c_str()) != 0) return -1;
  FrameBank* bank = nullptr;
  if (FrameBankOpen(loc.data, loc.size, name.c_str(), &bank) != 0) return -1;
  FrameBankFree(record->frameBank);
  record->frameBank = bank;
  return 0;
}

// Decodes a frame of the record's bank and installs it; without a bank nothing happens.
int FrameBankCmdShow(ObjectNode* node, LayerImage* record, int64_t frame) {
  DecodedImage shown = {};
  if (FrameBankShow(record->frameBank, frame, &shown) != 0) return -1;
  if (shown.pixels == nullptr) return 0;
  LayerDirtyRectPropagate(node);
  std::free(record->pixels);
  record->pixels = shown.pixels;
  record->width = static_cast<uint32_t>(shown.width);
  record->height = static_cast<uint32_t>(shown.height);
  record->hasAlpha = shown.hasAlpha;
  LayerDirtyRectPropagate(node);
  return 0;
}

}  // namespace

int FrameBankCmdRun(const LayerCmdArgs& a, const LayerCmdContext& ctx) {
  ObjectNode* node = LayerCmdNamedLeaf(a, ctx);
  LayerImage* record = LayerOf(node);
  if (record == nullptr) return -1;
  if (a.given[kFbFile] && FrameBankCmdLoad(record, a.text[kFbFile] ? a.text[kFbFile] : "") != 0)
    return -1;
  if (a.given[kFbFrame] && FrameBankCmdShow(node, record, a.num[kFbFrame]) != 0) return -1;
  return 0;
}

int FrameBankHandler() {
  LayerCmdArgs args = {};
  LayerCmdContext ctx;
  if (LayerScript.decode == nullptr || LayerScript.decode(kFrameBankCommand, &args, &ctx) != 0)
    return -1;
  return FrameBankCmdRun(args, ctx);
}
