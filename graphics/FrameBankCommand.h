// The frame-bank command: keeps a multi-frame JPEG bank (graphics/FrameBank.h) in a graphics
// object and shows one of its frames as the object's image.
//
// Keyword 2 names the bank file: it is lower-cased, '/' becomes '\', and it is read whole through
// the four file sources; the new bank replaces the object's old one only once it has opened.
// Keyword 3 shows a frame (clamped to the bank's frames): the frame is decoded into a temporary
// and installed with its size and has-alpha, the object's area marked dirty at the old size and
// again at the new one. Both keywords may be given together (load, then show). Main thread.
#pragma once

#include <cstdint>

#include "graphics/Layer.h"

constexpr int32_t kFrameBankCommand = 107;

// Keyword ids of the command.
enum FrameBankKeyword : uint8_t { kFbName = 0, kFbNumber = 1, kFbFile = 2, kFbFrame = 3 };

// The command below its argument decoding: 0, or -1 after its report (kErrArgObjectMissing for no
// such object; kErrFileMissing, kErrFileOpen or kErrPackOpen with the file name when the bank file
// cannot be read; the bank's and the frame decoder's own reports).
int FrameBankCmdRun(const LayerCmdArgs& args, const LayerCmdContext& ctx);

// The script handler: decodes through LayerScript.decode (-1 without a decoder), then runs.
int FrameBankHandler();
