// Dirty rectangles and the per-frame commit of pending shown and opacity.
//
// A change to an object dirties where it lies in each ancestor: its rectangle in the parent's
// pixels, then that rectangle moved by the parent's position in the grandparent, and so on up to
// the root. Levels where the rectangle lies wholly outside the ancestor are skipped. Rectangles
// are inclusive and saturate at the int64 range instead of overflowing. A record shown by
// several nodes (shared by the graphics command) is marked below every one of them.
//
// Rule masks are named by path and looked up when drawn, so a change to a mask cannot mark its
// users directly: every mark gives the record (and each ancestor canvas it dirties) a fresh
// serial number, and the per-frame commit marks every object in a rule transition whose mask's
// serial differs from the one it was last marked for (the mask changed, another object took its
// name, or it went away).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/Sjis.h"
#include "graphics/Layer.h"
#include "graphics/LayerLocal.h"

namespace {

// The source of record serial numbers. Never reset: a number must stay unique while any record
// that saw an earlier one is alive, whatever was reset meanwhile.
uint64_t gLayerSerial;

// Marks rect (in node's parent's pixels) in node's ancestors, level by level.
void PropagateFrom(ObjectNode* node, int64_t rect[4], uint64_t serial) {
  for (ObjectNode* parent = node->parent; parent != nullptr; parent = parent->parent) {
    LayerImage* p = LayerOf(parent);
    if (p == nullptr) continue;
    const bool outside = rect[0] >= static_cast<int64_t>(p->width) ||
                         rect[1] >= static_cast<int64_t>(p->height) || rect[2] < 0 || rect[3] < 0;
    if (!outside) {
      p->changed = 1;
      p->serial = serial;
      LayerFrameRectUnite(p, rect);
    }
    // The same area in the grandparent's pixels.
    for (int i = 0; i < 4; ++i) rect[i] = LayerSatAdd(rect[i], (i & 1) ? p->y : p->x);
  }
}

}  // namespace

uint64_t LayerSerialNext() { return ++gLayerSerial; }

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

namespace {

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

bool RectsOverlap(const int32_t a[4], const int32_t b[4]) {
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

void RectJoin(int32_t a[4], const int32_t b[4]) {
  a[0] = std::min(a[0], b[0]);
  a[1] = std::min(a[1], b[1]);
  a[2] = std::max(a[2], b[2]);
  a[3] = std::max(a[3], b[3]);
}

double RectArea(const int32_t a[4]) {
  return (double(a[2]) - a[0] + 1) * (double(a[3]) - a[1] + 1);
}

// Adds a rectangle to the dirty set: joined with every rectangle it overlaps (again until none
// overlaps), or, when the set is full, with the one whose join grows the least.
void DirtySetAdd(LayerImage* image, const int64_t rect[4]) {
  int32_t r[4] = {Clamp32(rect[0]), Clamp32(rect[1]), Clamp32(rect[2]), Clamp32(rect[3])};
  auto& set = image->dirtyRects;
  int n = image->dirtyRectCount;
  for (;;) {
    int hit = -1;
    for (int k = 0; k < n && hit < 0; ++k)
      if (RectsOverlap(set[k], r)) hit = k;
    if (hit < 0 && n == kLayerDirtyRects) {
      double best = 0;
      for (int k = 0; k < n; ++k) {
        int32_t j[4] = {set[k][0], set[k][1], set[k][2], set[k][3]};
        RectJoin(j, r);
        const double growth = RectArea(j) - RectArea(set[k]);
        if (hit < 0 || growth < best) hit = k, best = growth;
      }
    }
    if (hit < 0) break;
    // The joined rectangle leaves the set and is added again.
    RectJoin(r, set[hit]);
    for (int i = 0; i < 4; ++i) set[hit][i] = set[n - 1][i];
    --n;
  }
  for (int i = 0; i < 4; ++i) set[n][i] = r[i];
  image->dirtyRectCount = static_cast<uint8_t>(n + 1);
}

}  // namespace

void LayerFrameRectUnite(LayerImage* image, const int64_t rect[4]) {
  if (!image->frameRectValid) {
    for (int i = 0; i < 4; ++i) image->frameRect[i] = rect[i];
    image->frameRectValid = 1;
    image->markCount++;
    image->dirtyRectCount = 0;
    DirtySetAdd(image, rect);
    for (int i = 0; i < 4; ++i) image->dirtyRectBox[i] = image->frameRect[i];
    return;
  }
  // A set left behind by a direct write of frameRect stays given up until the next reset.
  const bool kept = image->dirtyRectCount > 0 &&
                    std::equal(image->frameRect, image->frameRect + 4, image->dirtyRectBox);
  if (rect[0] < image->frameRect[0]) image->frameRect[0] = rect[0];
  if (rect[1] < image->frameRect[1]) image->frameRect[1] = rect[1];
  if (rect[2] > image->frameRect[2]) image->frameRect[2] = rect[2];
  if (rect[3] > image->frameRect[3]) image->frameRect[3] = rect[3];
  if (kept) {
    DirtySetAdd(image, rect);
    for (int i = 0; i < 4; ++i) image->dirtyRectBox[i] = image->frameRect[i];
  } else {
    image->dirtyRectCount = 0;
  }
}

void LayerCanvasMarkWhole(LayerImage* image) {
  image->wholeDirty = 1;
  image->frameRectValid = 1;
  LayerRectOf(0, 0, image->width, image->height, image->frameRect);
  image->dirtyRectCount = 0;
}

void LayerDirtyRectPropagate(ObjectNode* node) {
  LayerImage* self = LayerOf(node);
  if (self == nullptr) return;
  const uint64_t serial = LayerSerialNext();
  self->serial = serial;
  int64_t area[4];
  LayerRectOf(self->x, self->y, self->width, self->height, area);
  auto mark = [&](ObjectNode* n) {
    int64_t rect[4] = {area[0], area[1], area[2], area[3]};
    PropagateFrom(n, rect, serial);
  };
  // The record's position is shared too, so the area is the same below every parent.
  mark(node);
  if (self->node != nullptr && self->node != node) mark(self->node);
  for (ObjectNode* other : self->sharers) {
    if (other != node) mark(other);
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

void LayerMarkWhole(ObjectNode* node) {
  LayerImage* self = LayerOf(node);
  if (self == nullptr) return;
  self->wholeDirty = 1;
  LayerMarkDirty(node);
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
    // A rule transition in progress is drawn through its mask as the mask is now.
    if (LayerRuleInProgress(image)) {
      const LayerImage* mask = nullptr;
      const uint64_t seen = LayerRuleMaskFind(image, true, &mask) > 0 ? mask->serial : 0;
      if (seen != image->ruleMaskSeen) {
        LayerDirtyRectPropagate(n);
        // Read after the mark: a mask that is this object or a canvas holding it has just been
        // given a new number by that mark, which is no change of the mask.
        image->ruleMaskSeen = mask != nullptr ? mask->serial : 0;
      }
    }
  });
}

namespace {

// Clears one record's per-frame dirty state.
void LayerDirtyClear(LayerImage* image) {
  for (int i = 0; i < 4; ++i) image->frameRect[i] = 0;
  // The accumulated rectangle starts empty, so the next merge takes the frame's rectangle.
  image->accRect[0] = image->accRect[1] = 999999999;
  image->accRect[2] = image->accRect[3] = -999999999;
  image->frameRectValid = 0;
  image->dirtyRectCount = 0;
  image->wholeDirty = 0;
  image->changed = 0;
  image->markCount = 0;
}

// Calls fn for node and every node below it, in no particular order; fn may touch only the
// record of the node it is given. The frame's reset visits every node of the tree (thousands of
// sprites, say), and following the sibling list waits on memory at every node, one after the
// other: each folder's children are read from its child index instead, and the nodes and their
// records fetched several steps ahead, so that those waits overlap.
template <class Fn>
void LayerSubtreeEach(ObjectNode* node, Fn&& fn) {
  thread_local std::vector<ObjectNode*> todo;
  constexpr size_t kNodeAhead = 8, kRecordAhead = 4;
  todo.clear();
  fn(node);
  ObjectNodeChildrenAppend(node, &todo);
  for (size_t i = 0; i < todo.size(); ++i) {
    if (i + kNodeAhead < todo.size()) __builtin_prefetch(todo[i + kNodeAhead]);
    if (i + kRecordAhead < todo.size()) {
      const ObjectNode* ahead = todo[i + kRecordAhead];
      if (ahead->recordKind == kObjectRecordLayer && ahead->record != nullptr) {
        const LayerImage* m = static_cast<const LayerImage*>(ahead->record);
        __builtin_prefetch(&m->markCount, 1);
        __builtin_prefetch(&m->frameRectValid, 1);
      }
    }
    ObjectNode* n = todo[i];
    fn(n);
    if (n->kind == 1 && n->firstChild != nullptr) ObjectNodeChildrenAppend(n, &todo);
  }
}

}  // namespace

void LayerTreeResetDirty(ObjectNode* node) {
  if (node == nullptr) return;
  // The node and its descendants only, not its siblings.
  LayerSubtreeEach(node, [](ObjectNode* n) {
    if (LayerImage* image = LayerOf(n)) LayerDirtyClear(image);
  });
}

void LayerTreeResetComposed(ObjectNode* node) {
  if (node == nullptr) return;
  LayerSubtreeEach(node, [](ObjectNode* n) {
    LayerImage* image = LayerOf(n);
    if (image == nullptr) return;
    // A canvas keeps what changed in it since it was last composed; a leaf is no canvas.
    if (n->kind == 1 && image->composedSerial != image->serial) return;
    LayerDirtyClear(image);
  });
}

ObjectNode* LayerNodeFindQuiet(const std::string& joined, int mode) {
  ObjectNode* folder = ObjectTrees[kObjectTreeGraphics].root;
  if (folder == nullptr) return nullptr;
  // Folder by folder, so that a missing one on the way is only "not found".
  size_t start = 0;
  for (size_t i = 0; i < joined.size();) {
    if (SjisIsLead(joined[i]) && i + 1 < joined.size()) {
      i += 2;
      continue;
    }
    if (joined[i] == '/') {
      folder = ObjectNodeFindChild(folder, joined.data() + start, i - start);
      if (folder == nullptr) return nullptr;
      start = i + 1;
    }
    ++i;
  }
  // The last segment holds no '/': the lookup below walks no folder and reports nothing.
  return ObjectNodeFind(folder, joined.substr(start), mode);
}

int LayerRuleMaskFind(const LayerImage* image, bool allowSpace, const LayerImage** mask) {
  *mask = nullptr;
  if (image == nullptr || image->ruleMaskPath.empty()) return 0;
  const ObjectTreeRecord& tree = ObjectTrees[kObjectTreeGraphics];
  std::string joined;
  const int8_t kind =
      ObjectPathJoin(&joined, image->ruleMaskPath.c_str(), tree.currentPath.c_str(), allowSpace);
  if (kind < 0) return -1;
  const ObjectNode* node =
      LayerNodeFindQuiet(joined, kind == 1 ? kObjectFindFolder : kObjectFindLeaf);
  const LayerImage* m = LayerOf(node);
  // A mask without pixels counts as no mask.
  if (m == nullptr || m->pixels == nullptr) return 0;
  *mask = m;
  return 1;
}
