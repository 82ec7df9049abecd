// Dirty rectangles and the per-frame commit of pending shown and opacity.
//
// A change to an object dirties where it lies in each ancestor: its rectangle in the parent's
// pixels, then that rectangle moved by the parent's position in the grandparent, and so on up to
// the root. Levels where the rectangle lies wholly outside the ancestor are skipped. Rectangles
// are inclusive and saturate at the int64 range instead of overflowing.
#include <cstdint>
#include <limits>

#include "graphics/Layer.h"
#include "graphics/LayerLocal.h"

int64_t LayerSatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return r;
}

void LayerRectOf(int64_t x, int64_t y, uint32_t w, uint32_t h, int64_t rect[4]) {
  rect[0] = x;
  rect[1] = y;
  rect[2] = LayerSatAdd(x, static_cast<int64_t>(w) - 1);
  rect[3] = LayerSatAdd(y, static_cast<int64_t>(h) - 1);
}

void LayerFrameRectUnite(LayerImage* image, const int64_t rect[4]) {
  if (!image->frameRectValid) {
    for (int i = 0; i < 4; ++i) image->frameRect[i] = rect[i];
    image->frameRectValid = 1;
    image->markCount++;
    return;
  }
  if (rect[0] < image->frameRect[0]) image->frameRect[0] = rect[0];
  if (rect[1] < image->frameRect[1]) image->frameRect[1] = rect[1];
  if (rect[2] > image->frameRect[2]) image->frameRect[2] = rect[2];
  if (rect[3] > image->frameRect[3]) image->frameRect[3] = rect[3];
}

void LayerCanvasMarkWhole(LayerImage* image) {
  image->wholeDirty = 1;
  image->frameRectValid = 1;
  LayerRectOf(0, 0, image->width, image->height, image->frameRect);
}

void LayerDirtyRectPropagate(ObjectNode* node) {
  const LayerImage* self = LayerOf(node);
  if (self == nullptr) return;
  int64_t rect[4];
  LayerRectOf(self->x, self->y, self->width, self->height, rect);
  for (ObjectNode* parent = node->parent; parent != nullptr; parent = parent->parent) {
    LayerImage* p = LayerOf(parent);
    if (p == nullptr) continue;
    const bool outside = rect[0] >= static_cast<int64_t>(p->width) ||
                         rect[1] >= static_cast<int64_t>(p->height) || rect[2] < 0 || rect[3] < 0;
    if (!outside) {
      p->changed = 1;
      LayerFrameRectUnite(p, rect);
    }
    // The same area in the grandparent's pixels.
    for (int i = 0; i < 4; ++i) rect[i] = LayerSatAdd(rect[i], (i & 1) ? p->y : p->x);
  }
}

void LayerMarkDirty(ObjectNode* node) {
  LayerImage* self = LayerOf(node);
  if (self == nullptr) return;
  // The object itself wholly, and its area in every ancestor in that ancestor's own pixels
  // (marking each ancestor by its own position would leave ghosts of a moved nested folder).
  int64_t whole[4];
  LayerRectOf(0, 0, self->width, self->height, whole);
  self->changed = 1;
  LayerFrameRectUnite(self, whole);
  LayerDirtyRectPropagate(node);
}

namespace {

// Pre-order walk of first, its next siblings and their descendants, without recursion.
template <class Fn>
void LayerWalk(ObjectNode* first, Fn&& fn) {
  if (first == nullptr) return;
  ObjectNode* stop = first->parent;
  ObjectNode* n = first;
  while (n != nullptr) {
    fn(n);
    if (n->kind == 1 && n->firstChild != nullptr) {
      n = n->firstChild;
      continue;
    }
    while (n != nullptr && n->nextSibling == nullptr) {
      n = n->parent;
      if (n == stop) return;
    }
    if (n != nullptr) n = n->nextSibling;
  }
}

}  // namespace

void LayerTreeCommit(ObjectNode* first) {
  LayerWalk(first, [](ObjectNode* n) {
    LayerImage* image = LayerOf(n);
    if (image == nullptr) return;
    bool changed = false;
    if (image->pendingShownSet) {
      image->pendingShownSet = 0;
      if (image->shown != image->pendingShown) {
        image->shown = image->pendingShown;
        changed = true;
      }
    }
    if (image->pendingOpacitySet) {
      image->pendingOpacitySet = 0;
      if (image->opacity != image->pendingOpacity) {
        image->opacity = image->pendingOpacity;
        changed = true;
      }
    }
    if (changed) {
      LayerRenderFlags.sceneChanged = 1;
      LayerDirtyRectPropagate(n);
    }
  });
}

void LayerTreeResetDirty(ObjectNode* node) {
  if (node == nullptr) return;
  auto reset = [](ObjectNode* n) {
    LayerImage* image = LayerOf(n);
    if (image == nullptr) return;
    for (int i = 0; i < 4; ++i) image->frameRect[i] = 0;
    // The accumulated rectangle starts empty, so the next merge takes the frame's rectangle.
    image->accRect[0] = image->accRect[1] = 999999999;
    image->accRect[2] = image->accRect[3] = -999999999;
    image->frameRectValid = 0;
    image->wholeDirty = 0;
    image->changed = 0;
    image->markCount = 0;
  };
  // The node and its descendants only, not its siblings.
  reset(node);
  if (node->firstChild != nullptr) LayerWalk(node->firstChild, reset);
}
