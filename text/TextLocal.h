// Internals of the message-text module shared by its files.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/PlatformFont.h"
#include "text/Text.h"

struct PlatformGlyphFont;

// The font list: the platform's faces in listing order. Read on first use: every reader goes
// through FontListFaces.
struct FontListRecord {
  std::vector<PlatformFontFace> faces;
  std::atomic<bool> listed;  // the faces have been read (and the slots given the default face)
};
extern FontListRecord FontList;
// The faces, read (and the default face given to every slot) on the first call.
const std::vector<PlatformFontFace>& FontListFaces();

// The canvas of one slot: the opened face at the key it was opened for, the bits, the last
// character drawn into them and its ink.
struct GlyphCanvas {
  PlatformGlyphFont* font;
  int32_t fontFace;  // face the font was opened from (a fallback may differ from keyFace)
  uint8_t* bits;
  int32_t side;
  int32_t keySize, keyAdvance, keyHeight, keyBold, keyFace;  // -1 = unset
  bool keyValid;
  char lastChar[2];
  int32_t lastLength;  // 0 = the bits hold no character
  int32_t inkWidth;
  int32_t inkTop;
};
extern GlyphCanvas GlyphCanvases[kTextStyleSlotCount];

// The slot defaults (style only; the face is kept).
void TextStyleSlotDefaults(TextStyleSlot* slot);
// Frees the slots' canvases and faces.
void GlyphCanvasesFree();
// Whether "no face can be drawn" was reported (once per run).
extern bool GlyphNoFaceReported;

// The number of codes a run of characters takes (a lead byte ending the run counts alone).
int32_t MessageRunCodes(const char* bytes, int32_t length);

// Command handlers (TextCommands.cpp).
int32_t TextStyleSetCommand();
int32_t TextStyleGetCommand();
int32_t MessageWindowSet();
int32_t MessageWindowGet();
int32_t MessageOutText();
int32_t MessageOutValue();
int32_t MessageBlockEnd();
// Drops the message window's binding when its node is freed.
void MessageWindowNodeDrop(ObjectNode* node);
// Frees the record and its buffers.
void MessageWindowFree();
