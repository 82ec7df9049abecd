// Presentation: the composed root image of each window handed to its platform window.
//
// Sub windows show their root 1:1 at the root's position. The main window shows its root at the
// presented size (EngineRun.PresentedWidth x EngineRun.PresentedHeight): 1:1 when that equals the
// root's size, otherwise scaled into ScreenBuffer (bilinear, or nearest without smooth scaling) and
// shown at (0, 0); in full screen or a maximised window the picture is centred in the screen area
// and, with scaling mode 0 and no maximise, stretched by the platform itself. A window hidden after
// it was drawn is blanked once with a black rectangle; a root without a canvas it can show (a
// side of 0) counts as hidden. The platform ignores the alpha byte, so a root's colours show even
// where its alpha is 0.
//
// Also here: the frame steps and the start-up of this module.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Cpu.h"
#include "core/EngineState.h"
#include "core/ObjectTree.h"
#include "core/Settings.h"
#include "display/Display.h"
#include "display/DisplayLocal.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/PixelOps.h"
#include "platform/PlatformVideo.h"

DisplayModeRecord DisplayMode{0, 0};
DisplayOverlayHooks DisplayWindowOverlay{nullptr, nullptr};

namespace {
std::atomic<uint8_t> gPresentWhole[4];
}  // namespace

namespace {

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

PlatformRect RectAt(int64_t x, int64_t y, int64_t w, int64_t h) {
  const int32_t l = Clamp32(x), t = Clamp32(y);
  return PlatformRect{l, t, Clamp32(int64_t{l} + w), Clamp32(int64_t{t} + h)};
}

ObjectNode* RootOf(const GameWindow* w) { return static_cast<ObjectNode*>(w->rootLayer); }

bool WindowHidden(const GameWindow* w, const LayerImage* m) {
  return !WindowRootVisible(w->shown, m);
}

// Scales the whole root into EngineRun.ScreenBuffer at the presented size. False when the buffer
// does not hold that size (nothing is presented then).
bool ScaleIntoBuffer(LayerImage* m, int32_t dw, int32_t dh, bool smooth) {
  const uint64_t need = uint64_t{4} * static_cast<uint64_t>(dw) * static_cast<uint64_t>(dh);
  if (EngineRun.ScreenBuffer == nullptr || EngineRun.ScreenBufferSize < need) return false;
  const int64_t w = m->width, h = m->height;
  // The bilinear scalers read the spare row below the image with weight 0; keep it zero.
  DisplayZero(m->pixels + static_cast<size_t>(w * h * 4), static_cast<size_t>(w * 4 + 4));
  if (!smooth) {
    ImageStretchNearest(EngineRun.ScreenBuffer, m->pixels, 0, 0, w - 1, h - 1, w, h, dw, dh);
  } else if (CpuFeatures.sse && EngineSettings.AllowSse) {
    ImageStretchSse(EngineRun.ScreenBuffer, m->pixels, 0, 0, (w - 1) * 100, (h - 1) * 100, w, h,
                    int64_t{dw} * 100, int64_t{dh} * 100);
  } else {
    ImageStretchSmooth(EngineRun.ScreenBuffer, m->pixels, 0, 0, (w - 1) * 100, (h - 1) * 100, w, h,
                       int64_t{dw} * 100, int64_t{dh} * 100);
  }
  return true;
}

// Shows a window's picture, with the overlay painted over a copy when one is active for it.
void PresentWithOverlay(int32_t index, PlatformWindow* hwnd, const uint8_t* pixels, int32_t width,
                        int32_t height, int32_t stride, const PlatformRect& dst) {
  if (DisplayWindowOverlay.active == nullptr || DisplayWindowOverlay.draw == nullptr ||
      !DisplayWindowOverlay.active(index)) {
    PlatformWindowPresent(hwnd, pixels, width, height, stride, dst);
    return;
  }
  static std::vector<uint8_t> copy;
  const size_t row = static_cast<size_t>(width) * 4;
  copy.resize(row * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(copy.data() + row * static_cast<size_t>(y),
                pixels + static_cast<size_t>(stride) * static_cast<size_t>(y), row);
  DisplayWindowOverlay.draw(index, copy.data(), width, height, width * 4, dst);
  PlatformWindowPresent(hwnd, copy.data(), width, height, width * 4, dst);
}

void PresentMain(PlatformWindow* hwnd, const uint8_t* pixels, int32_t width, int32_t height,
                 int32_t stride, const PlatformRect& dst) {
  PresentWithOverlay(0, hwnd, pixels, width, height, stride, dst);
}

void DropWindowRoot(ObjectNode* node) {
  for (GameWindow* w : EngineRun.GameWindowTable)
    if (w != nullptr && w->rootLayer == node) w->rootLayer = nullptr;
}

// A folder's canvas composed at once (after the graphics command resized it).
void ComposeFolderNow(ObjectNode* folder) { CompositeLayerTree(folder, 1, 0); }

}  // namespace

int32_t DisplayStepDraw(int32_t i) {
  return i >= 0 && i < kGameWindowCount ? WindowDraw(EngineRun.GameWindowTable[i]) : 0;
}
int32_t DisplayStepPresent(int32_t i) {
  return i >= 0 && i < kGameWindowCount ? WindowPresent(EngineRun.GameWindowTable[i]) : 0;
}
void DisplayStepCommit() {
  if (const ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root)
    LayerTreeCommit(root->firstChild);
}
// Only what this frame composed is cleared: the changes below a hidden root, or in a canvas
// no composition reached, wait for the frame that draws them.
void DisplayStepResetDirty() { LayerTreeResetComposed(ObjectTrees[kObjectTreeGraphics].root); }

void DisplayStateReset() {
  DisplayMode = DisplayModeRecord{0, 0};
  for (uint8_t& d : WindowDrawn) d = 0;
}

void DisplayInit() {
  if (!LayerHooks.composeFolder) LayerHooks.composeFolder = ComposeFolderNow;
  ObjectNodeRefHolderRemove(DropWindowRoot);
  ObjectNodeRefHolderAdd(DropWindowRoot);
  ScaleInit();
  CompositeInit();
}

int32_t DisplayMainRootCreate() {
  GameWindow* w = EngineRun.GameWindowTable[0];
  if (w == nullptr) return -1;
  if (w->rootLayer != nullptr) return 0;
  // Composition needs the primitives and the blend tables; both are built once.
  if (PixelOpsMode == 0) PixelOpsInit(true, true);
  BlendTablesInit();
  ObjectNode* node = LayerTreeCreate(w->width, w->height);
  if (node == nullptr) return -1;
  w->rootLayer = node;
  if (LayerImage* m = LayerOf(node)) m->windowRoot = 1;
  return 0;
}

int32_t WindowPresent(GameWindow* w) {
  if (w == nullptr || w->index >= 4) return EngineRun.QuitRequested;
  ObjectNode* root = RootOf(w);
  LayerImage* m = root ? LayerOf(root) : nullptr;
  if (WindowHidden(w, m)) {
    if (WindowDrawn[w->index]) {
      WindowDrawn[w->index] = 0;
      static const uint8_t kBlack[4] = {0, 0, 0, 0};
      const int64_t width = int64_t{w->width} - int64_t{w->width} % 4 + 4;
      if (w->hwnd) PlatformWindowPresent(w->hwnd, kBlack, 1, 1, 4, RectAt(0, 0, width, w->height));
    }
    return EngineRun.QuitRequested;
  }
  if (gPresentWhole[w->index].exchange(0)) {
    WindowDrawn[w->index] = 1;
    WindowRepaintNow(w);
  } else if (m->changed) {
    WindowDrawn[w->index] = 1;
    WindowPresentRect(w, root);
  }
  return EngineRun.QuitRequested;
}

void WindowPresentRect(GameWindow* w, ObjectNode* root) {
  if (EngineRun.QuitRequested || w == nullptr || w->hwnd == nullptr) return;
  LayerImage* m = root ? LayerOf(root) : nullptr;
  // A root without pixels or with a size no buffer can have is not shown.
  if (m == nullptr || m->pixels == nullptr || m->width < 1 || m->width > 8192 || m->height < 1 ||
      uint64_t{m->width} * m->height > (uint64_t{1} << 29))
    return;
  const int64_t rectW = m->accRect[2] - m->accRect[0] + 1;
  const int64_t rectH = m->accRect[3] - m->accRect[1] + 1;
  const int32_t dw = EngineRun.PresentedWidth, dh = EngineRun.PresentedHeight;
  if (rectW <= 0 || rectH <= 0 || dw <= 0 || dh <= 0) return;
  const int32_t width = static_cast<int32_t>(m->width), height = static_cast<int32_t>(m->height);
  w->bitmapHeader.width = width;
  w->bitmapHeader.height = -height;
  if (w->index != 0) {
    PresentWithOverlay(static_cast<int32_t>(w->index), w->hwnd, m->pixels, width, height, width * 4,
                       RectAt(m->x, m->y, width, height));
    return;
  }
  if (IsPlainWindowed()) {
    EngineRun.LetterboxX = 0;
    EngineRun.LetterboxY = 0;
    if (dw == width && dh == height) {
      PresentMain(w->hwnd, m->pixels, width, height, width * 4, RectAt(m->x, m->y, dw, dh));
    } else if (ScaleIntoBuffer(m, dw, dh, EngineRun.SmoothScaling != 0)) {
      w->bitmapHeader.width = dw;
      w->bitmapHeader.height = -dh;
      PresentMain(w->hwnd, EngineRun.ScreenBuffer, dw, dh, dw * 4, RectAt(0, 0, dw, dh));
    }
    return;
  }
  // Full screen or maximised: centred in the screen area (the client area when none is set).
  int32_t ox = 0, oy = 0;
  WindowCentringOffsets(w, &ox, &oy);
  EngineRun.LetterboxX = ox;
  EngineRun.LetterboxY = oy;
  const PlatformRect at = RectAt(ox, oy, dw, dh);
  if (EngineRun.WindowMaximized ||
      (EngineSettings.FullScreenScaleMode != 0 && EngineRun.SmoothScaling)) {
    if (!ScaleIntoBuffer(m, dw, dh, true)) return;
  } else if (EngineSettings.FullScreenScaleMode == 0) {
    PresentMain(w->hwnd, m->pixels, width, height, width * 4, at);
    return;
  } else if (!ScaleIntoBuffer(m, dw, dh, false)) {
    return;
  }
  w->bitmapHeader.width = dw;
  w->bitmapHeader.height = -dh;
  PresentMain(w->hwnd, EngineRun.ScreenBuffer, dw, dh, dw * 4, at);
}

void WindowRepaintNow(GameWindow* w) {
  if (w == nullptr) return;
  ObjectNode* root = RootOf(w);
  LayerImage* m = root ? LayerOf(root) : nullptr;
  if (WindowHidden(w, m)) return;
  // The whole image again, whatever the accumulated rectangle says.
  m->accRect[0] = m->accRect[1] = 0;
  m->accRect[2] = int64_t{m->width} - 1;
  m->accRect[3] = int64_t{m->height} - 1;
  WindowPresentRect(w, root);
}

void WindowCentringOffsets(GameWindow* w, int32_t* x, int32_t* y) {
  *x = *y = 0;
  PlatformWindow* h = w ? w->hwnd.load() : nullptr;
  if (h == nullptr || w->index != 0 || IsPlainWindowed()) return;
  const int32_t dw = EngineRun.PresentedWidth, dh = EngineRun.PresentedHeight;
  const int32_t areaW =
      DisplayMode.screenAreaWidth > 0 ? DisplayMode.screenAreaWidth : h->width.load();
  const int32_t areaH =
      DisplayMode.screenAreaHeight > 0 ? DisplayMode.screenAreaHeight : h->height.load();
  *x = static_cast<int32_t>((int64_t{areaW} - dw) / 2);
  *y = static_cast<int32_t>((int64_t{areaH} - dh) / 2);
}

void WindowPresentWholeNext(int32_t index) {
  if (index >= 0 && index < 4) gPresentWhole[index] = 1;
}

bool WindowPresentedPicture(GameWindow* w, std::vector<uint8_t>* pixels, int32_t* width,
                            int32_t* height) {
  PlatformWindow* h = w ? w->hwnd.load() : nullptr;
  if (h == nullptr) return false;
  const int32_t cw = h->width.load(), ch = h->height.load();
  if (cw < 1 || ch < 1 || cw > 8192 || ch > 8192) return false;
  *width = cw;
  *height = ch;
  pixels->assign(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4, 0);
  for (size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
  ObjectNode* root = RootOf(w);
  LayerImage* m = root ? LayerOf(root) : nullptr;
  if (WindowHidden(w, m) || m->pixels == nullptr || m->width < 1 || m->width > 8192 ||
      m->height < 1 || uint64_t{m->width} * m->height > (uint64_t{1} << 29))
    return true;
  const int32_t dw = EngineRun.PresentedWidth, dh = EngineRun.PresentedHeight;
  const uint8_t* src = m->pixels;
  int64_t sw = m->width, sh = m->height;
  if (dw > 0 && dh > 0 && (dw != sw || dh != sh) &&
      ScaleIntoBuffer(m, dw, dh, EngineRun.SmoothScaling != 0)) {
    src = EngineRun.ScreenBuffer;
    sw = dw;
    sh = dh;
  }
  const int64_t ox = w->index == 0 ? EngineRun.LetterboxX.load() : 0;
  const int64_t oy = w->index == 0 ? EngineRun.LetterboxY.load() : 0;
  const int64_t x0 = std::max<int64_t>(ox, 0), x1 = std::min<int64_t>(ox + sw, cw);
  for (int64_t y = std::max<int64_t>(oy, 0); y < std::min<int64_t>(oy + sh, ch) && x0 < x1; ++y)
    std::memcpy(pixels->data() + static_cast<size_t>(y * cw + x0) * 4,
                src + static_cast<size_t>((y - oy) * sw + (x0 - ox)) * 4,
                static_cast<size_t>(x1 - x0) * 4);
  return true;
}
