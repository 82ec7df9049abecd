// Message text: the font list, the text-style slots, glyph drawing, and the message window that
// types script text into a graphics object.
//
// Glyphs. A character is rasterised through the platform (FreeType, monochrome) into a square
// 1-bit canvas of the current text-style slot, its ink is measured, and it is stamped into a
// graphics object's 32-bit image: with 4 x 4 supersampled coverage (smooth, the canvas drawn at
// four times the size) or bit for bit (plain), in one colour or a four-corner gradient, turned by
// quarter turns (the gradient mode), once or repeated at offsets for an outline or a shadow.
// Everything after the canvas is the engine's own integer arithmetic, so the same canvas gives
// the same pixels everywhere.
//
// Faces. The installed faces (one entry per family and script) are listed once, when a face is
// first needed (a glyph drawn, a face looked up, set or counted; fontconfig is not started
// before: a game that never draws text never reads the system's font configuration); eight
// text-style slots hold a face and a style each. A face name that games take
// from Windows ("ＭＳ ゴシック", "ＭＳ 明朝", ...) is looked up through built-in aliases of the
// Japanese families installed on Linux (IPA, Takao, VL, Noto CJK).
//
// Message window. Text commands do not draw: they append characters to the block's text and, per
// character, one code of the code stream with the style in force. The block-end command makes
// the task wait; MessageWindowStep (the runner's per-turn step) then types the stream into the
// bound object, with per-character delays charged against a running clock, click waits, new
// lines, page clears, line breaking with the kinsoku tables, and the advance keys.
//
// Engine-wide state of this module (TextModuleReset puts it back, on the run lifetime): the font
// list, the slots and their canvases, the message window record, the typing clock and the key
// bindings. Script thread only; no lock.
#pragma once

#include <cstdint>

struct ObjectNode;
struct TaskContext;

// ---- font list and text-style slots
// --------------------------------------------------------------

constexpr int32_t kTextStyleSlotCount = 8;
constexpr int32_t kGlyphSizeMax = 256;

struct TextStyleSlot {
  int32_t face;     // index into the font list
  int32_t size;     // cell width in pixels
  int32_t advance;  // cell height in pixels
  int32_t bold;
  uint32_t colour;            // 0xRRGGBB
  uint32_t colour2;           // 0xRRGGBB of the gradient's other end
  uint8_t gradientDirection;  // 0..8
  uint8_t gradientMode;       // 0..3 turn the glyph by quarter turns
  uint8_t antiAlias;
  uint8_t glyphFlag;  // 0 replace, 1 compose over
};
struct TextStyleSlotsRecord {
  TextStyleSlot slots[kTextStyleSlotCount];
  int32_t current;  // 0..7
};
extern TextStyleSlotsRecord TextStyleSlots;

// Lists the faces now, gives every slot the default face (the first of "ＭＳ ゴシック",
// "標準ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "標準明朝" that resolves, else face 0) and the
// default style, and builds the lookup tables. Returns 0 (no fonts at all is not a start-up
// failure: nothing is drawn and the first draw reports it once).
int32_t FontListInit();
// The start-up form of FontListInit: the default style and the lookup tables now, the faces (and
// every slot's default face) on first use. What a script sees is the same.
void FontListDefer();

// Accessors on the current slot c.
int32_t FontSetCurrentSlot(int32_t slot);      // 0; a slot outside 0..7 is ignored
int32_t FontSetFaceIndex(int32_t index);       // 1 when set; 0 for an index outside the list
const char* FontGetFaceName();                 // "" when the list is empty
const char* FontGetFaceNameAt(int32_t index);  // null outside the list
int32_t FontGetPitchFlag();                    // 1 variable, 0 fixed, 255 none
int32_t FontGetScriptFlag(int32_t index);      // 0 Japanese, 1 other; 0 outside the list
int32_t FontGetFaceIndex();
int32_t FontGetFaceCount();
// 1 and slot c's face set to the first entry named exactly name (Shift-JIS bytes), else to the
// first entry of name's alias list that is installed; 0 when none (nothing changes).
int32_t FontSelectByName(const char* name);

// ---- glyphs
// -----------------------------------------------------------------------------------------

// Lookup tables (LookupTablesInit builds them; FontListInit and FontListDefer run it).
extern uint32_t GlyphNibbleCoverage[256];  // ink bits in the high nibble x 256 + in the low nibble
extern uint8_t GlyphCoverageAlpha[32];     // min(n x 18, 255)
extern uint32_t GlyphCanvasSide[257];      // canvas side for a size
void LookupTablesInit();

// Draws one character (one byte, or two for a Shift-JIS lead byte not followed by NUL) at (x, y)
// into the node's image with the current slot's canvas; returns the ink width. effect 0: one
// stamp; 1..10: an outline of nine stamps e pixels around; 11 and above: a shadow of three stamps
// e - 10 pixels right, down and diagonally.
int32_t GlyphDraw(const char* ch, uint32_t colour, uint32_t colour2, int32_t direction,
                  int32_t mode, int32_t size, int32_t advance, int32_t bold, int32_t antiAlias,
                  int32_t effect, int32_t x, int32_t y, int32_t glyphFlag, ObjectNode* node);
// Draws a NUL-terminated text into the node's image from (x, y) with the current slot's style,
// one character (one byte, or a Shift-JIS pair) at a time, x advancing by each character's ink
// width (the image-edit command's text drawing). Positions that leave the 32-bit range end it.
void TextDrawIntoObject(ObjectNode* node, const char* text, int64_t x, int64_t y);
// Rasterises a character into the current slot's canvas and measures its ink.
void GlyphRasterize(const char* ch, int32_t size, int32_t advance, int32_t bold, int32_t antiAlias,
                    int32_t* inkWidth, int32_t* inkTop);
// 0 when the slot's canvas already fits the key, 1 when rebuilt, -1 when no face could be opened
// or the canvas not allocated.
int32_t GlyphCanvasPrepare(int32_t size, int32_t advance, int32_t bold, int32_t fontHeight,
                           int32_t side);
// Red, green, blue of the top-left, top-right, bottom-left and bottom-right corners.
void GlyphGradientCorners(int32_t direction, int32_t mode, uint32_t colourA, uint32_t colourB,
                          uint8_t corners[12]);
// Stamp the current slot's canvas; 1 when drawn, 0 when the cell does not fit (or is degenerate).
int32_t GlyphStampSmooth(uint32_t colour, uint32_t colour2, int32_t direction, int32_t mode,
                         int32_t size, int32_t advance, int32_t bold, int32_t x, int32_t y,
                         int32_t glyphFlag, ObjectNode* node);
int32_t GlyphStampPlain(uint32_t colour, uint32_t colour2, int32_t direction, int32_t mode,
                        int32_t size, int32_t advance, int32_t bold, int32_t x, int32_t y,
                        int32_t glyphFlag, ObjectNode* node);

// The current slot's canvas, its side and the last ink width and top (the text-style query
// command reads them; tests fill synthetic canvases through it).
struct GlyphCanvasView {
  uint8_t* bits;
  int32_t side;
  int32_t inkWidth;
  int32_t inkTop;
};
GlyphCanvasView GlyphCanvasCurrent();

// Test hook: when set, characters are drawn into the canvas by this function instead of a font
// (the canvas is filled with 0xFF before it runs; fontHeight is the height the font would have).
using GlyphCanvasDrawFn = void (*)(const char* ch, int32_t length, uint8_t* bits, int32_t side,
                                   int32_t fontHeight);
extern GlyphCanvasDrawFn GlyphCanvasDrawHook;

// ---- message window -----------------------------------------------------------------------------

constexpr int32_t kMessageCapacity = 8192;
constexpr int32_t kMessageTextLimit = 8190;   // command 106: count + length above it fails
constexpr int32_t kMessageValueLimit = 8189;  // command 110

struct MessageWindowRecord {
  ObjectNode* bound;
  int32_t charDelay;
  int32_t endNewLine;
  int32_t endPageClear;
  int32_t endClickWait;
  int32_t penX;
  int32_t penY;
  uint8_t messageMode;
  int32_t size;
  int32_t lineAdvance;
  uint32_t colour;
  uint32_t colour2;
  uint8_t gradientDirection;
  uint8_t gradientMode;
  uint8_t bold;
  uint8_t glyphFlag;
  uint8_t antiAlias;
  uint8_t clickWait;
  uint8_t done;
  uint8_t restartClock;
  char* text;      // kMessageCapacity bytes
  uint8_t* codes;  // kMessageCapacity codes
  int16_t* codeSize;
  int16_t* codeAdvance;
  int16_t* codeDelay;
  uint32_t* codeColour;
  uint32_t* codeColour2;
  uint8_t* codeDirection;
  uint8_t* codeMode;
  uint8_t* codeBold;
  int32_t textCount;
  int32_t codeCount;
  int32_t textRead;
  int32_t codeRead;
};
// Null until MessageWindowCreate.
extern MessageWindowRecord* MessageWindow;

// Values outside the record: the typing clock, the show-all flag and the key bindings (key
// numbers of the input module's hold counters; 1..4 act on a fresh press, 5..8 while held).
struct MessageTypingRecord {
  uint32_t clock;
  uint32_t showAll;
  int32_t keyBindings[8];
};
extern MessageTypingRecord MessageTyping;

// The message window reads the time through PlatformTimeGetTime and the keys through the input
// module's hold counters (EngineRun.KeyHoldCounter): 1 = went down this frame, above 1 = held.

// Start-up: the record with its buffers and defaults, then MessageTextReset. 0, or 1 after
// kErrMemory.
int32_t MessageWindowCreate();
// The runner's per-turn step for a task; 0.
void MessageWindowStep(TaskContext* task);
void MessageTextReset();
// Appends a run of characters (commands 106 and 110 after their length checks).
void MessageTextAppend(const char* bytes, int32_t length);
// Appends a control code ('C', 'E', 'R', 'r', 'P', 'p') with the live size and line advance;
// false (nothing appended) when the stream is full.
bool MessageCodeAppend(uint8_t code);
void MessageTypewriter();
int32_t MessageCharDelayDue();
int32_t MessageLineBreakCheck(ObjectNode* node);

// ---- wiring
// ------------------------------------------------------------------------------------------

// Binds the handlers of commands 27, 28, 79, 96, 97, 106 and 110, the runner's message-window step,
// the node reference holder and the module's reset. Call before the command table loads.
void TextModuleInstall();
// Start-up step: FontListInit, then MessageWindowCreate; 0, or -1 when the record cannot be
// allocated.
int32_t TextStartupStep();
// Puts the module back to its state before start-up (frees the record and the canvases, empties
// the font list).
void TextModuleReset();
