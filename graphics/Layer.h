// Graphics objects: the LayerImage record of every node in the graphics tree.
//
// A graphics object is a node of the graphics tree with a LayerImage: a 32-bit image plus the
// properties the compositor, the Direct3D drawing and the E-mote player read. Folders are
// canvases into which their children are composed; the folder "W0" is the main window's root
// layer. Records may be shared by several nodes (reference counted) and are freed with the last.
//
// Dirty bookkeeping: every change marks the object's rectangle in the frame rectangle of each
// ancestor of every node that shows the record (LayerDirtyRectPropagate); the compositor merges
// them, and the frame's reset clears only what a composition consumed (a canvas that was not
// composed keeps its changes). Sides of 0 are kept without pixels and draw nothing.
// Shown and opacity set by scripts are pending until LayerTreeCommit, once per frame; every other
// property is live.
//
// The record is a native struct; save files store it as a 1600-byte block, written and read
// field by field (LayerImageBlockWrite / LayerImageBlockRead), pointers written as 0.
//
// What lies outside this module (image decoding, Direct3D textures, the E-mote player, folder
// composition) is reached through LayerHooks, filled by those modules; a null hook means the
// service is absent and the property is only kept. Main thread only; no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/PropertyOp.h"
#include <string>
#include <vector>

#include "graphics/FrameBank.h"
#include "core/ObjectTree.h"

constexpr size_t kLayerBlockSize = 1600;
constexpr int kLayerTextureSlots = 256;
constexpr int kLayerDirtyRects = 16;  // rectangles of a canvas's dirty set

// Direct3D texture tiles of an object (built by the Direct3D drawing).
struct LayerTextureTiles {
  uint8_t countX;  // tiles across
  uint8_t countY;  // tiles down
  uint32_t widths[32];
  uint32_t heights[32];
  uint32_t maxTileWidth;   // build arguments kept for rebuilding; 0 = no limit
  uint32_t maxTileHeight;
};

// The multi-frame image file of the frame-bank command (graphics/FrameBank.h).
using LayerFrameBank = FrameBank;

struct LayerImage {
  uint8_t windowRoot = 0;    // a GameWindow shows this object as its root layer
  uint8_t messageBound = 0;  // the message window draws into this object
  uint32_t markCount = 0;    // times marked dirty since the last reset
  int64_t accRect[4] = {};   // accumulated dirty rectangle (min x, min y, max x, max y)
  int64_t frameRect[4] = {}; // this frame's dirty rectangle, inclusive, own pixels
  uint8_t frameRectValid = 0;
  uint8_t wholeDirty = 0;    // canvas (re)allocated
  // Beside the other per-frame state, so that the frame's reset writes few cache lines.
  uint8_t changed = 0;       // something inside changed since the last drawing
  // The frame's dirty area as a set of disjoint rectangles (inclusive, own pixels, coordinates
  // clamped to 32 bits) inside frameRect, kept by LayerFrameRectUnite; valid while
  // dirtyRectCount > 0 and dirtyRectBox equals frameRect. Whoever writes frameRect directly sets
  // dirtyRectCount to 0, and the compositor then recomposes frameRect whole.
  uint8_t dirtyRectCount = 0;
  int64_t dirtyRectBox[4] = {};
  int32_t dirtyRects[kLayerDirtyRects][4] = {};
  std::string ruleMaskPath;  // object whose pixels drive the rule transition
  uint64_t refCount = 1;
  int64_t userA = 0;         // kept and read back; no drawing use
  int64_t userB = 0;
  int64_t x = 0;             // position in the parent's pixels
  int64_t y = 0;
  uint32_t width = 1;
  uint32_t height = 1;
  int16_t opacity = 256;     // 0..256 when used; stored as the script gave it
  int16_t ruleProgress = 256;  // 256 = no rule transition
  int16_t ruleSoftness = 0;    // 256 = hard edge
  uint8_t hasAlpha = 0;
  int8_t blendMode = 0;
  uint8_t shown = 1;
  uint8_t pendingShown = 0;
  uint8_t pendingShownSet = 0;
  int16_t pendingOpacity = 0;
  uint8_t pendingOpacitySet = 0;
  uint8_t* pixels = nullptr; // PixelBuffer layout; owned
  uint8_t flag = 0;          // 0 or 1, kept for scripts
  void* gifFrames = nullptr; // frame table of the GIF decoder (released through LayerHooks)
  LayerFrameBank* frameBank = nullptr;
  uint8_t kind = 0;          // 0 plain, 1 texture tiles, 2 E-mote player
  LayerTextureTiles tiles = {};
  int64_t xHundredths = 0;   // x x 100
  int64_t yHundredths = 0;
  int64_t scaleX = 10000;    // hundredths of a percent
  int64_t scaleY = 10000;
  int64_t centreX = 0;       // hundredths of a pixel
  int64_t centreY = 0;
  int64_t emoteValues[3] = {};
  float rotation[3] = {};    // whole numbers, hundredths of a degree
  uint32_t saturation = 128; // 128 = unchanged
  uint32_t emoteColour = 0x808080;
  uint8_t byteValue = 0;
  std::string crossFadePath; // object that the Direct3D cross-fade mixes with
  int16_t crossFadeLevel = 0;
  std::string dataFileName;  // E-mote data file, emptied before every load
  void* textures[kLayerTextureSlots] = {};
  void* emotePlayer = nullptr;
  float emoteParams[3] = {1.0f, 1.0f, 1.0f};
  uint8_t emoteState = 1;
  std::string emoteVariables;
  std::string emoteTimeline;
  std::string emoteTimedTimeline;
  float emoteTimedRatio = 0.0f;
  void* emoteTexture = nullptr;

  // Not part of the stored block:
  // The nodes that show this record: the first, then those that share it (graphics command
  // keyword 34). A change to the record is a change in every one of them.
  ObjectNode* node = nullptr;
  std::vector<ObjectNode*> sharers;
  // A number no other record state ever had: a fresh one at creation and at every change that
  // marks the record dirty. Objects that use this record as their rule mask compare it with
  // ruleMaskSeen to learn that the mask changed (or is another object, or gone: 0).
  uint64_t serial = 0;
  uint64_t ruleMaskSeen = 0;
  // The serial the canvas had when the compositor last consumed its frame rectangle. The frame's
  // reset clears the dirty state only of canvases not marked since (serial unchanged), so a
  // canvas that was not composed (below a hidden root, outside its parent, outside every window)
  // or was changed after it was composed keeps its changes until a composition draws them.
  uint64_t composedSerial = 0;
};

// Services of other modules. Null = absent: the property is kept, nothing is drawn or built.
struct LayerHookTable {
  // Decodes an image file into the object's record (sizes, pixels, has-alpha); 0 or negative.
  int (*loadImage)(ObjectNode* node, LayerImage* image, const char* fileName);
  // Builds the Direct3D texture tiles of an object; 0 or -1.
  int (*texturesBuild)(LayerImage* image, int maxTileWidth, int maxTileHeight);
  void (*texturesRelease)(LayerImage* image);
  // Draws the Direct3D scene now (graphics command keyword 14).
  void (*d3dRenderFrame)();
  // Set only while the E-mote library is loaded.
  void (*emotePlayerRelease)(LayerImage* image);
  void (*gifFramesFree)(LayerImage* image);
  // Composes a folder's children into its canvas at once (after a canvas resize).
  void (*composeFolder)(ObjectNode* folder);
  // Text drawing of the image-edit command (filled by the text module): the current text-style
  // slot (a slot outside 0..7 is ignored), and a text drawn into an object with that slot's style
  // from (x, y), character by character.
  int32_t (*fontSlotSelect)(int32_t slot);
  void (*textDraw)(ObjectNode* node, const char* text, int64_t x, int64_t y);
  // The edit command's GPU operations: the target's pixels into object 1's textures (0 or -1),
  // and the target drawn by the device into object 1's pixels (0).
  int (*spritePaste)(ObjectNode* target, ObjectNode* object1);
  int (*d3dCapture)(ObjectNode* target, ObjectNode* object1);
};
// Filled by the modules above at start-up; never reset.
extern LayerHookTable LayerHooks;

// Renderer flags this module writes. Read and cleared by the display modules.
struct LayerRenderFlagsRecord {
  uint8_t d3dLayerMode;   // Direct3D layer mode (E-mote library loaded)
  uint8_t sceneChanged;   // a shown byte, an opacity or a drawn property changed
};
extern LayerRenderFlagsRecord LayerRenderFlags;
// The render flags cleared and no capture object (EngineReset).
void LayerStateReset();

// Stored blend modes and opacities are kept as scripts gave them; drawing uses these: a mode
// outside 0..18 draws as Normal, an opacity above 256 counts as 256 (0 or below: not drawn).
inline int LayerDrawBlendMode(const LayerImage* m) {
  return (m->blendMode >= 0 && m->blendMode <= 18) ? m->blendMode : 0;
}
inline int LayerDrawOpacity(const LayerImage* m) {
  return m->opacity < 0 ? 0 : (m->opacity > 256 ? 256 : m->opacity);
}

// The Direct3D capture object (graphics command keyword 13); dropped when its node is freed.
extern ObjectNode* LayerCaptureObject;

// --- records -----------------------------------------------------------------------------------

// A record with the defaults, linked to node (reference count 1): 0, or 1 after error kErrMemory.
int LayerImageInit(ObjectNode* node);
// LayerImageInit, then the record (null on failure).
LayerImage* LayerImageAttach(ObjectNode* node);
// Links an existing record to another node and counts the reference.
LayerImage* LayerImageShare(ObjectNode* node, LayerImage* image);
// A folder object at joinedPath with a cleared canvas of width x height, marked dirty. A side of
// 0 or below is stored as 0 and the folder gets no canvas until a resize gives it both sides.
// Null after kErrPathNull, kErrMemory, kErrObjectFolderMissing or kErrFileMemory; nothing is
// created then.
LayerImage* LayerImageCreate(const char* joinedPath, int64_t width, int64_t height,
                             int64_t orderKey);
// A new zeroed buffer for width x height. On success the old buffer is freed; on failure it is
// left as it was and null returned after the size box + kErrMemory (width above 8192, or a side
// below 1) or kErrFileMemory with fileName (or kErrMemory without one) when memory is short.
uint8_t* ImageAllocBuffer(uint8_t* oldBuffer, int64_t width, int64_t height,
                          const char* fileName);
// Frees the node and everything below it; every reference holder is told first.
void LayerNodeFree(ObjectNode* node);
void LayerSubtreeFree(ObjectNode* node);
// Frees the frame bank of a record.
void LayerAuxFree(LayerImage* image);
// The record of a graphics node (null for other kinds or none).
LayerImage* LayerOf(const ObjectNode* node);

// The graphics part of the start-up's system nodes: a root whose record has the main window's
// logical size, the current path "W0" and the folder object "W0" of that size, which the caller
// makes window 0's root layer. Answers the "W0" node, or null after an error report. An earlier
// graphics tree is freed first.
ObjectNode* LayerTreeCreate(int64_t width, int64_t height);

// --- dirty rectangles and commit ---------------------------------------------------------------

// Marks the object's area in the ancestors of every node that shows its record.
void LayerDirtyRectPropagate(ObjectNode* node);
// The object itself wholly, then as LayerDirtyRectPropagate.
void LayerMarkDirty(ObjectNode* node);
// The whole canvas is to be composed and presented again (whole-image dirty), then
// LayerMarkDirty.
void LayerMarkWhole(ObjectNode* node);
// Commits pending shown and opacity of first, its next siblings and all their descendants, and
// marks every object among them whose rule mask (while the rule is in progress) changed, became
// another object or went away since the object was last marked for it.
void LayerTreeCommit(ObjectNode* first);
// Clears the frame and accumulated rectangles, counts and flags of node and its descendants.
void LayerTreeResetDirty(ObjectNode* node);
// The frame's reset: as LayerTreeResetDirty for the leaves and for the canvases whose changes
// were all composed (see LayerImage::composedSerial); every other canvas keeps its changes for
// the composition that will draw them.
void LayerTreeResetComposed(ObjectNode* node);

// --- lookups without reports ---------------------------------------------------------------------

// The node a joined path names below the graphics root, or null; nothing is reported when a
// folder on the way is missing (for lookups whose failure only means "none").
ObjectNode* LayerNodeFindQuiet(const std::string& joinedPath, int mode);
// The rule-mask object of an object: its path joined with the graphics current path and looked
// up quietly. 1 found (*mask set), 0 none (no path, nothing there, or no pixels: no mask), -1
// when the path cannot be joined (kErrObjectPathSpace reported, unless allowSpace).
int LayerRuleMaskFind(const LayerImage* image, bool allowSpace, const LayerImage** mask);
// Whether the rule transition of an object is drawn with its mask: a mask path is set and the
// progress lies between 0 and 256 (0 hides the object, 256 and above draw it plain).
inline bool LayerRuleInProgress(const LayerImage* m) {
  return !m->ruleMaskPath.empty() && m->ruleProgress != 0 && m->ruleProgress < 256;
}

// --- the 1600-byte block -----------------------------------------------------------------------

void LayerImageBlockWrite(const LayerImage* image, uint8_t block[kLayerBlockSize]);
// Reads every field that is not a pointer, a text or the reference count.
void LayerImageBlockRead(LayerImage* image, const uint8_t block[kLayerBlockSize]);

// --- property operators ------------------------------------------------------------------------

// 0 set, 1 add, 2 subtract, 3 multiply, 4 divide (zero divisor: unchanged); other codes leave
// the value. Arithmetic wraps; INT64_MIN / -1 gives INT64_MIN.
int64_t Int64ApplyOp(int op, int64_t current, int64_t value);
// Set is not clamped; add clamps to max, subtract to min, multiply and divide to both (a zero
// divisor leaves the value as it is).
int64_t Int64ApplyOpClamped(int op, int64_t current, int64_t value, int64_t min, int64_t max);
// As Int64ApplyOp with subtract, multiply and divide raised to min.
int64_t Int64ApplyOpMin(int op, int64_t current, int64_t value, int64_t min);

// --- properties (the graphics command's keywords, after decoding) ------------------------------

// Keyword ids of the create-and-set command.
enum LayerSetKeyword : uint8_t {
  kLsName = 0, kLsNumber = 1, kLsShown = 2, kLsOpacity = 3, kLsX = 4, kLsY = 5, kLsOrder = 6,
  kLsWidth = 7, kLsHeight = 8, kLsTextures = 12, kLsCapture = 13, kLsD3dDraw = 14,
  kLsXHundredths = 15, kLsYHundredths = 16, kLsScaleX = 17, kLsScaleY = 18, kLsRotation1 = 19,
  kLsRotation2 = 20, kLsRotation3 = 21, kLsCentreX = 22, kLsCentreY = 23, kLsEmote1 = 24,
  kLsEmote2 = 25, kLsEmote3 = 26, kLsSaturation = 27, kLsEmoteColour = 28, kLsByteValue = 29,
  kLsCrossFadePath = 30, kLsCrossFadeLevel = 31, kLsFlag = 32, kLsFile = 33, kLsShareFrom = 34,
  kLsMask = 35, kLsRuleProgress = 37, kLsRuleMask = 38, kLsRuleMaskNumber = 39,
  kLsRuleSoftness = 40, kLsBlendMode = 41, kLsUserA = 45, kLsUserB = 46,
};

// Applies one numeric keyword (op, value) to a node's record, as the create-and-set command
// does. Returns 1 when the change counts for a redraw, 0 when not, -1 on failure (texture build).
int LayerPropSet(ObjectNode* node, int keyword, int op, int64_t value);
// Stores a text keyword (rule-mask path 38, cross-fade partner 30). 1 when it counts for a
// redraw.
int LayerPropSetText(ObjectNode* node, int keyword, const char* text);
// Sets the mask: every pixel's alpha becomes the mask's blue byte. -1 after the size box.
int LayerMaskApply(ObjectNode* node, const LayerImage* mask);
// New canvas size of a folder (a cleared canvas, composed again). A side of 0 or below is
// stored as 0 and the folder keeps no canvas (it draws nothing until both sides are above 0
// again). 0, or -1 after the size errors of ImageAllocBuffer with the old size and buffer kept.
int LayerFolderResize(ObjectNode* node, int64_t width, int64_t height);
// New size of a leaf: the old image in the top-left corner over opaque black. A side of 0 or
// below is stored as 0 and the leaf keeps no pixels (it draws nothing). 0 or -1.
int LayerLeafResize(ObjectNode* node, int64_t width, int64_t height);

// Keyword ids of the property query command.
enum LayerGetKeyword : uint8_t {
  kLgExists = 2, kLgShown = 3, kLgOpacity = 4, kLgX = 5, kLgY = 6, kLgOrder = 7, kLgProgress = 9,
  kLgRuleMask = 10, kLgSoftness = 11, kLgBlendMode = 12, kLgWidth = 13, kLgHeight = 14,
  kLgXHundredths = 15, kLgYHundredths = 16, kLgScaleX = 17, kLgScaleY = 18, kLgEmote1 = 19,
  kLgEmote2 = 20, kLgEmote3 = 21, kLgKind = 22, kLgWindowColour = 23, kLgWindowAlpha = 24,
  kLgWindowPixel = 25, kLgOwnColour = 26, kLgAlphaBounds = 27, kLgUserA = 28, kLgUserB = 29,
  kLgResult = 30, kLgPointX = 31, kLgPointY = 32,
};
// The numeric value of a query keyword for a node (the rule-mask path is a text: see
// LayerOf(node)->ruleMaskPath). Pixel queries are separate below.
int64_t LayerPropGet(const ObjectNode* node, int keyword);
// The pixel (0xAARRGGBB) at (px, py) of the image, or -1 outside it or without pixels.
int64_t LayerPixelAt(const LayerImage* image, int64_t px, int64_t py);
// The pixel of the object under a window point: the object's rectangle in window coordinates is
// its position plus those of its ancestors. -1 outside the window's size or the object.
int64_t LayerPixelAtWindowPoint(const ObjectNode* node, int64_t windowWidth,
                                int64_t windowHeight, int64_t px, int64_t py);
// Bounds of the pixels with alpha != 0: which 1 top row, 2 bottom row, 3 left column, 4 right
// column, other 0; -1 when no pixel has alpha.
int64_t LayerAlphaBounds(const LayerImage* image, int64_t which);

// --- the graphics commands below their argument decoding ---------------------------------------
//
// The handlers of the create-and-set (1), delete (3), query (4) and frame-bank drop (108)
// commands decode their arguments, fill a LayerCmdArgs and call these.

constexpr int kLayerCmdKeywords = 100;
struct LayerCmdArgs {
  uint8_t given[kLayerCmdKeywords];      // 1 when the keyword was given
  uint8_t op[kLayerCmdKeywords];         // operator code of a numeric keyword
  int64_t num[kLayerCmdKeywords];        // numeric value
  const char* text[kLayerCmdKeywords];   // text value (null for none)
};

// A window's logical client size and cursor position, for the window-point queries; false when
// there is no such window.
using LayerWindowInfoFn = bool (*)(int window, int64_t* width, int64_t* height, int64_t* cursorX,
                                   int64_t* cursorY);

struct LayerCmdContext {
  const char* commandName = "";                   // for the error texts
  const char* (*keywordName)(int keyword) = nullptr;  // for the error texts; may be null
  uint8_t reportMissingLeaf = 1;                  // command option byte 1
  LayerWindowInfoFn windowInfo = nullptr;         // null: no window answers
};

int LayerCmdSetObject(const LayerCmdArgs& args, const LayerCmdContext& ctx);
int LayerCmdDelete(const LayerCmdArgs& args, const LayerCmdContext& ctx);

// The answer of the query command: none (no object: the handler stores 0, 0.0 or an empty text
// by the variable's type), a number or a text.
struct LayerQueryAnswer {
  enum Kind : uint8_t { kNone, kNumber, kText } kind = kNone;
  int64_t number = 0;
  std::string text;
};
int LayerCmdQuery(const LayerCmdArgs& args, const LayerCmdContext& ctx, LayerQueryAnswer* answer);
int LayerCmdAuxDrop(const LayerCmdArgs& args, const LayerCmdContext& ctx);
// The leaf that keywords 0 and 1 name, for commands that act on one object; null after a join
// error, a missing folder on the way, or kErrArgObjectMissing (fatal, command name and path) for no
// such leaf.
ObjectNode* LayerCmdNamedLeaf(const LayerCmdArgs& args, const LayerCmdContext& ctx);

// --- script handlers ---------------------------------------------------------------------------
//
// The handlers take no arguments, as every script handler: the script engine decodes the
// current instruction through LayerScript.decode and takes the query answer through
// LayerScript.storeAnswer. Until the script engine fills them, the handlers return -1.
struct LayerScriptSeamTable {
  // Decodes the current instruction's arguments for a command number into args, and fills the
  // context (command name, keyword names, option byte 1, window information); 0, or -1 after
  // the decoder's own report.
  int (*decode)(int command, LayerCmdArgs* args, LayerCmdContext* ctx);
  // Stores the query answer into the variable element that keyword 30 names (none: 0, 0.0 or
  // the empty text by the variable's type).
  void (*storeAnswer)(const LayerCmdArgs& args, const LayerQueryAnswer& answer);
  // The name of a command in the game's command table (for the decoders' messages).
  const char* (*commandName)(int32_t command);
};
extern LayerScriptSeamTable LayerScript;

int LayerHandlerSetObject();  // command 1
int LayerHandlerDelete();     // command 3
int LayerHandlerQuery();      // command 4
int LayerHandlerAuxDrop();    // command 108
