// Window drawing and presentation: the composed windows on screen.
//
// Every frame each game window's root graphics object is composed from its children
// (WindowDraw, CompositeLayerTree) and then shown (WindowPresent). Composition redraws only the
// frame's dirty rectangle of each canvas, starting at the topmost opaque child that covers it,
// and blends one child at a time in row bands on the pixel worker pool (composition jobs
// 101..104 of the blend module). Presentation hands the root's BGRA image to the platform
// window; the main window may show it at another size (the presented size chosen by the
// screen-mode code), scaled into EngineRun.ScreenBuffer by one of three scalers and centred in full
// screen and in a maximised window.
//
// The scalers are also the resize arithmetic of the graphics objects: ImageStretchNearest
// (16.16 steps), ImageStretchSmooth and ImageStretchSse (bilinear on positions in 1/256 pixel
// with a sharpening curve on the fractions; the second runs on the workers and gives the same
// bytes). Their position tables are shared: one scaler runs at a time, on the frame thread.
//
// State: the drawn bytes of the four windows and the screen-mode values below are written by
// the frame thread (and by the screen-mode code for DisplayMode); DisplayStateReset puts them
// back to the defaults of a plain window. No lock: the frame thread alone composes and presents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/PlatformVideo.h"

struct GameWindow;
struct LayerImage;
struct ObjectNode;

// --- screen mode ---------------------------------------------------------------------------------
// The values of window 0's screen mode that presentation reads beside the core's presented size
// (EngineRun.PresentedWidth / EngineRun.PresentedHeight), full-screen and maximised bytes and
// EngineRun.ScreenBuffer. The screen-mode code fills them; the defaults are those of a plain
// window. The settings that presentation obeys are read where they live, in EngineSettings
// (core/Settings.h): the scaling mode (FullScreenScaleMode, 0 = the presented size equals the
// logical size) and whether the vector scaler may run (AllowSse, with the CPU's SSE).
struct DisplayModeRecord {
  int32_t screenAreaWidth;   // the full-screen or maximised area the picture is centred in
  int32_t screenAreaHeight;
};
extern DisplayModeRecord DisplayMode;
// Set by WindowDraw, cleared when WindowPresent blanks a hidden window. Index = window index.
extern uint8_t WindowDrawn[4];
void DisplayStateReset();

// Start-up: the graphics module's folder composition hook (unless already set), the window-root
// reference holder and the scalers' tables.
void DisplayInit();
// The frame steps of this module: drawing and presenting window i (0 also for an index outside
// 0..3), committing the graphics tree's pending properties, clearing its dirty state.
int32_t DisplayStepDraw(int32_t index);
int32_t DisplayStepPresent(int32_t index);
void DisplayStepCommit();
void DisplayStepResetDirty();
// Start-up: the graphics tree with its "W0" folder at window 0's logical size as window 0's root
// layer. 0, or -1 after the graphics module's report.
int32_t DisplayMainRootCreate();

// --- composition ---------------------------------------------------------------------------------
// -1 when a composition failed, else EngineRun.QuitRequested.
int32_t WindowDraw(GameWindow* window);
// Composes node's dirty rectangle from its children. nested: 0 for a window's root, 1 for a
// folder composed inside its parent (blended later without its alpha). 0, or -1 when a rule
// mask's path cannot be joined or the mask's size differs from the object's (error
// kErrRuleMaskSize).
int CompositeLayerTree(ObjectNode* node, int nested, int depth);
// The frame dirty rectangle into the accumulated one (which = 0; other values do nothing).
void LayerDirtyRectMerge(LayerImage* image, int which);

// Where a child meets the parent's dirty rectangle (inclusive bounds x0, y0, x1, y1).
struct CompositeCopyRect {
  int64_t dstX, dstY;  // in the parent
  int64_t srcX, srcY;  // in the child
  int64_t width, height;  // <= 0: nothing to copy
};
void ClipChildRect(const LayerImage* parent, const LayerImage* child, const int64_t edges[4],
                   CompositeCopyRect* out);
// The rule weights for a masked child: RuleTableBuild, then each weight scaled by the opacity.
void CompositeRuleTableBuild(int64_t progress, int64_t softness, int64_t opacity);
// What the lists drawn in chunks cost, counted since start (benchmarks read differences): lists,
// their items, the item visits of all their chunks (an item met by three chunks is visited three
// times) and the chunks; the rows of the last list's chunks.
struct CompositeChunkCounts {
  int64_t lists, items, visits, chunks;
  int32_t chunkRows;
};
extern CompositeChunkCounts CompositeChunkCount;
// Benchmarks only: rows per chunk for every list, all chunks alike (0: chosen from the list, with
// smaller chunks toward the end, as in the engine).
extern int32_t CompositeChunkRowsFixed;

// --- presentation --------------------------------------------------------------------------------
// Blanks a hidden window once, presents a changed one. Returns EngineRun.QuitRequested.
int32_t WindowPresent(GameWindow* window);
// Presents the whole root image of a window (the repaint of a window uses it too).
void WindowPresentRect(GameWindow* window, ObjectNode* root);
// Marks a window's root wholly dirty, composes and presents it (the window procedure's repaint).
void WindowRepaintNow(GameWindow* window);
// The main window's client area as it shows the root now: black, with the root image at the
// presented size placed at the centring offsets (what a movie is drawn over). False without a
// window or a client area.
bool WindowPresentedPicture(GameWindow* window, std::vector<uint8_t>* pixels, int32_t* width,
                            int32_t* height);
// Where the presented picture of the main window sits in its client area now: (0, 0) in a plain
// window, centred in the screen area (or the client) in full screen and maximised. (0, 0) for
// other windows.
void WindowCentringOffsets(GameWindow* window, int32_t* x, int32_t* y);
// The next WindowPresent of window `index` presents its whole root, changed or not (a movie
// covered it). Any thread.
void WindowPresentWholeNext(int32_t index);

// Drawing over a game window's picture just before it is shown (the menu bar and the open
// menus): while active(window) answers true, the picture is copied and draw() paints over the
// copy (width x height pixels that the platform shows in the client rectangle dst). Null: nothing.
struct DisplayOverlayHooks {
  bool (*active)(int32_t window);
  void (*draw)(int32_t window, uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
               const PlatformRect& dst);
};
extern DisplayOverlayHooks DisplayWindowOverlay;

// --- scalers -------------------------------------------------------------------------------------
// All write the whole destination of dstW x dstH pixels (stride dstW * 4) and read the source
// with stride srcW * 4; source pixels outside the source are zero in the destination.
// Source corners in whole pixels (inclusive).
void ImageStretchNearest(uint8_t* dst, const uint8_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                         int64_t sy1, int64_t srcW, int64_t srcH, int64_t dstW, int64_t dstH);
// Source corners and destination size in hundredths of a pixel. The source buffer must have the
// spare row and 4 spare bytes of a pixel buffer (graphics/PixelBuffer.h).
void ImageStretchSmooth(uint8_t* dst, const uint8_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                        int64_t sy1, int64_t srcW, int64_t srcH, int64_t dstW100, int64_t dstH100);
// The same bytes, computed with SSE2 in row bands on the pixel workers.
void ImageStretchSse(uint8_t* dst, const uint8_t* src, int64_t sx0, int64_t sy0, int64_t sx1,
                     int64_t sy1, int64_t srcW, int64_t srcH, int64_t dstW100, int64_t dstH100);

// The sharpening curve of the smooth scalers' fractions: min(max(trunc(1.25 (f - 128) + 128), 0),
// 255).
uint8_t ScaleCurve(int f);
// Position tables as the scalers build them, for count destination pixels. Nearest: source
// offsets ((i * step) >> 16 with step = (span << 16) / count). Smooth: positions in 1/256 source
// pixel from the origin's integer part, before the curve (curve = false) or after it.
void ScalePositionsNearest(int64_t s0, int64_t s1, int64_t count, int64_t* out);
void ScalePositionsSmooth(int64_t s0, int64_t s1, int64_t dst100, bool curve, int64_t* out);
