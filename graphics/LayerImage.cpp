// Graphics object records: creation, sharing, pixel buffers, freeing and the 1600-byte block.
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "graphics/Layer.h"
#include "graphics/LayerLocal.h"
#include "graphics/PixelBuffer.h"

// Optional hooks; each one is checked for null before it is called, so a missing hook is skipped.
LayerHookTable LayerHooks;
LayerRenderFlagsRecord LayerRenderFlags;
// The capture object, cleared by CaptureDrop when it is the node being dropped and by
// LayerStateReset.
ObjectNode* LayerCaptureObject;

namespace {

// The node no longer shows the record: out of the record's list of nodes.
void LayerNodeForget(LayerImage* image, ObjectNode* node) {
  // The primary node is replaced by the last sharer, so the record keeps a primary while any
  // sharer is left. A sharer is removed by swapping in the last entry, so the order of sharers is
  // not kept. A node that is not listed changes nothing.
  if (image->node == node) {
    image->node = nullptr;
    if (!image->sharers.empty()) {
      image->node = image->sharers.back();
      image->sharers.pop_back();
    }
    return;
  }
  for (size_t i = 0; i < image->sharers.size(); ++i) {
    if (image->sharers[i] != node) continue;
    image->sharers[i] = image->sharers.back();
    image->sharers.pop_back();
    return;
  }
}

// Drops the node's reference to its record; the last reference frees the record and what it
// owns. Registered as the release function of graphics records.
void LayerRecordRelease(ObjectNode* node) {
  auto* image = static_cast<LayerImage*>(node->record);
  node->record = nullptr;
  // A record whose count is already 0 is left alone, but the node still loses its pointer.
  if (image == nullptr || image->refCount == 0) return;
  LayerNodeForget(image, node);
  if (--image->refCount != 0) return;
  // The texture hook runs before the pixels are freed, so it still sees the record's buffer.
  if (LayerHooks.texturesRelease != nullptr) LayerHooks.texturesRelease(image);
  std::free(image->pixels);
  image->pixels = nullptr;
  LayerAuxFree(image);
  if (image->gifFrames != nullptr && LayerHooks.gifFramesFree != nullptr) {
    LayerHooks.gifFramesFree(image);
  }
  if (image->emotePlayer != nullptr && LayerHooks.emotePlayerRelease != nullptr) {
    LayerHooks.emotePlayerRelease(image);
    // Dropping an emote player changes what is drawn, so the scene is flagged for the renderer.
    LayerRenderFlags.sceneChanged = 1;
  }
  image->kind = 0;
  delete image;
}

// Holder callback registered by LayerModuleRegister: forgets the capture object when it is the
// given node.
void CaptureDrop(ObjectNode* node) {
  if (LayerCaptureObject == node) LayerCaptureObject = nullptr;
}

// Release function and the capture object's holder; set before the first record exists.
void LayerModuleRegister() {
  ObjectRecordReleaseSet(kObjectRecordLayer, LayerRecordRelease);
  ObjectNodeRefHolderAdd(CaptureDrop);
}

}  // namespace

// Null for a null node or a node whose record is not a graphics record, so callers can pass any
// node.
LayerImage* LayerOf(const ObjectNode* node) {
  if (node == nullptr || node->recordKind != kObjectRecordLayer) return nullptr;
  return static_cast<LayerImage*>(node->record);
}

// 0 on success; 1 after kErrMemory when the record cannot be allocated, with the node left
// untouched.
int LayerImageInit(ObjectNode* node) {
  LayerModuleRegister();
  auto* image = new (std::nothrow) LayerImage();
  if (image == nullptr) {
    ReportError(kErrMemory, 1);
    return 1;
  }
  node->record = image;
  node->recordKind = kObjectRecordLayer;
  image->node = node;
  image->serial = LayerSerialNext();
  return 0;
}

// LayerImageInit answering the new record, or null on failure.
LayerImage* LayerImageAttach(ObjectNode* node) {
  if (LayerImageInit(node) != 0) return nullptr;
  return static_cast<LayerImage*>(node->record);
}

// Adds node as a holder of an existing record: it becomes the primary node when the record has
// none, else a sharer. Each call adds one reference, which LayerRecordRelease takes back.
LayerImage* LayerImageShare(ObjectNode* node, LayerImage* image) {
  LayerModuleRegister();
  node->record = image;
  node->recordKind = kObjectRecordLayer;
  image->refCount++;
  if (image->node == nullptr) {
    image->node = node;
  } else {
    image->sharers.push_back(node);
  }
  return image;
}

uint8_t* LayerEditBufferAlloc(int64_t w, int64_t h) {
  // The width is checked before the allocation, so an over-wide request never allocates and shows
  // the size box instead.
  if (w > kPixelBufferMaxWidth) {
    ErrorBox("", kLayerTextSizeTooLarge, w, h);
    ReportError(kErrMemory, 1);
    return nullptr;
  }
  uint8_t* buffer = PixelBufferAlloc(w, h);
  if (buffer == nullptr) ReportErrorF(kErrFileMemory, 1, "");
  return buffer;
}

uint8_t* ImageAllocBuffer(uint8_t* oldBuffer, int64_t width, int64_t height,
                          const char* fileName) {
  // The width test comes first, so a width of 9000 with height 0 shows the size box rather than
  // failing silently on the height.
  if (width > kPixelBufferMaxWidth) {
    ErrorBox("", kLayerTextSizeTooLarge, width, height);
    ReportError(kErrMemory, 1);
    return nullptr;
  }
  if (width < 1 || height < 1) {
    ReportError(kErrMemory, 1);
    return nullptr;
  }
  uint8_t* buffer = PixelBufferAlloc(width, height);
  if (buffer == nullptr) {
    // A null or empty file name reports plain kErrMemory; otherwise kErrFileMemory names the file.
    if (fileName != nullptr && *fileName != '\0') {
      ReportErrorF(kErrFileMemory, 1, fileName);
    } else {
      ReportError(kErrMemory, 1);
    }
    return nullptr;
  }
  // The old buffer is freed only once the new one exists, so on any failure the caller still owns
  // a valid old buffer.
  std::free(oldBuffer);
  return buffer;
}

ObjectNode* LayerFolderCreate(const char* joinedPath, int64_t width, int64_t height,
                              int64_t orderKey) {
  if (joinedPath == nullptr) {
    ReportScriptError(kErrPathNull, 1);
    return nullptr;
  }
  ObjectNode* root = ObjectTrees[kObjectTreeGraphics].root;
  if (root == nullptr) return nullptr;
  // Resolve the parent and the canvas first, so that a refusal leaves no half-made object.
  if (NodeFindParent(joinedPath, root) == nullptr) return nullptr;
  // A side of 0 or below is kept as 0 without a canvas: the folder draws nothing until a resize
  // gives it both sides.
  const bool empty = width < 1 || height < 1;
  // Allocated before the node exists; on a later failure it is freed with the half-made node.
  uint8_t* canvas = nullptr;
  if (!empty) {
    canvas = ImageAllocBuffer(nullptr, width, height, nullptr);
    if (canvas == nullptr) return nullptr;
  }
  ObjectNode* node = ObjectNodeCreate(root, joinedPath, true, orderKey);
  LayerImage* image = node != nullptr ? LayerImageAttach(node) : nullptr;
  if (image == nullptr) {
    std::free(canvas);
    if (node != nullptr) ObjectSubtreeFree(node);
    return nullptr;
  }
  // A negative side is stored as 0, e.g. width -5 becomes 0, matching the missing canvas.
  image->width = LayerSideStored(width);
  image->height = LayerSideStored(height);
  image->pixels = canvas;
  if (canvas != nullptr) LayerCanvasMarkWhole(image);
  LayerMarkDirty(node);
  return node;
}

LayerImage* LayerImageCreate(const char* joinedPath, int64_t width, int64_t height,
                             int64_t orderKey) {
  return LayerOf(LayerFolderCreate(joinedPath, width, height, orderKey));
}

void LayerNodeFree(ObjectNode* node) { ObjectSubtreeFree(node); }

void LayerSubtreeFree(ObjectNode* node) { ObjectSubtreeFree(node); }

void LayerAuxFree(LayerImage* image) {
  if (image == nullptr || image->frameBank == nullptr) return;
  FrameBankFree(image->frameBank);
  image->frameBank = nullptr;
}

ObjectNode* LayerTreeCreate(int64_t width, int64_t height) {
  ObjectTreeRecord& tree = ObjectTrees[kObjectTreeGraphics];
  // Any previous tree is freed first, so at most one graphics tree exists.
  if (tree.root != nullptr) ObjectSubtreeFree(tree.root);
  tree.root = nullptr;
  tree.currentPath.clear();
  ObjectNode* root = ObjectRootCreate(kObjectRecordLayer, nullptr);
  if (root == nullptr) return nullptr;
  LayerImage* image = LayerImageAttach(root);
  if (image == nullptr) {
    ObjectSubtreeFree(root);
    return nullptr;
  }
  // The root is always at least 1 x 1 (width 0 becomes 1), while the W0 folder keeps 0 and gets no
  // canvas.
  image->width = static_cast<uint32_t>(width < 1 ? 1 : width);
  image->height = static_cast<uint32_t>(height < 1 ? 1 : height);
  // The root must be installed before LayerFolderCreate, which looks up the parent through
  // ObjectTrees.
  tree.root = root;
  tree.currentPath = "W0";
  ObjectNode* main = LayerFolderCreate("W0", width, height, 0);
  if (main == nullptr) {
    // No tree is left behind for the resets to free a second time.
    ObjectSubtreeFree(root);
    tree.root = nullptr;
    tree.currentPath.clear();
  }
  // Answers the W0 folder, not the root.
  return main;
}

// --- the 1600-byte block ------------------------------------------------------------------------

namespace {

// Stores value low byte first, whatever the host order; a 4-byte float is stored as its bit
// pattern.
template <class T>
void Put(uint8_t* block, size_t offset, T value) {
  uint64_t bits = 0;
  if constexpr (sizeof(T) == 4 && std::is_floating_point_v<T>) {
    uint32_t u;
    std::memcpy(&u, &value, 4);
    bits = u;
  } else {
    bits = static_cast<uint64_t>(value);
  }
  for (size_t i = 0; i < sizeof(T); ++i) block[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The reverse of Put: assembles the bytes low first and converts to T, taking a 4-byte float from
// its bit pattern.
template <class T>
T Get(const uint8_t* block, size_t offset) {
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint64_t>(block[offset + i]) << (8 * i);
  if constexpr (sizeof(T) == 4 && std::is_floating_point_v<T>) {
    uint32_t u = static_cast<uint32_t>(bits);
    T f;
    std::memcpy(&f, &u, 4);
    return f;
  } else {
    return static_cast<T>(bits);
  }
}

// One table drives both directions for the plain fields; pointers and texts are written as 0 and
// never read.
template <class Fn>
void LayerBlockFields(LayerImage* m, Fn&& f) {
  // Offsets are fixed positions in the block. Tile sizes take 32 x 4 bytes each: widths at
  // 168..295 and heights at 296..423. Gaps between fields stay 0 on write and are ignored on read.
  f(0, m->windowRoot);
  f(1, m->messageBound);
  f(4, m->markCount);
  for (int i = 0; i < 4; ++i) f(8 + 8 * i, m->accRect[i]);
  for (int i = 0; i < 4; ++i) f(40 + 8 * i, m->frameRect[i]);
  f(72, m->frameRectValid);
  f(73, m->wholeDirty);
  f(74, m->changed);
  f(88, m->userA);
  f(96, m->userB);
  f(104, m->x);
  f(112, m->y);
  f(120, m->width);
  f(124, m->height);
  f(128, m->opacity);
  f(130, m->ruleProgress);
  f(132, m->ruleSoftness);
  f(134, m->hasAlpha);
  f(135, m->blendMode);
  f(137, m->shown);
  f(138, m->pendingShown);
  f(139, m->pendingShownSet);
  f(140, m->pendingOpacity);
  f(142, m->pendingOpacitySet);
  f(153, m->flag);
  f(164, m->kind);
  f(165, m->tiles.countX);
  f(166, m->tiles.countY);
  for (int i = 0; i < 32; ++i) f(168 + 4 * i, m->tiles.widths[i]);
  for (int i = 0; i < 32; ++i) f(296 + 4 * i, m->tiles.heights[i]);
  f(424, m->tiles.maxTileWidth);
  f(428, m->tiles.maxTileHeight);
  f(432, m->xHundredths);
  f(440, m->yHundredths);
  f(448, m->scaleX);
  f(456, m->scaleY);
  f(464, m->centreX);
  f(472, m->centreY);
  for (int i = 0; i < 3; ++i) f(480 + 8 * i, m->emoteValues[i]);
  for (int i = 0; i < 3; ++i) f(504 + 4 * i, m->rotation[i]);
  f(516, m->saturation);
  f(520, m->emoteColour);
  f(524, m->byteValue);
  f(532, m->crossFadeLevel);
  // Emote parameters sit near the end of the block, at 1568..1579, after the unused middle.
  for (int i = 0; i < 3; ++i) f(1568 + 4 * i, m->emoteParams[i]);
  f(1580, m->emoteState);
  f(1596, m->emoteTimedRatio);
}

}  // namespace

void LayerImageBlockWrite(const LayerImage* image, uint8_t block[kLayerBlockSize]) {
  // Cleared first, so gaps and pointer or text slots read as 0.
  std::memset(block, 0, kLayerBlockSize);
  LayerBlockFields(const_cast<LayerImage*>(image),
                            [block](size_t offset, auto& field) { Put(block, offset, field); });
  // The reference count is written for the record's readers; it is never read back.
  Put(block, 80, image->refCount);
}

void LayerImageBlockRead(LayerImage* image, const uint8_t block[kLayerBlockSize]) {
  LayerBlockFields(image, [block](size_t offset, auto& field) {
    field = Get<std::remove_reference_t<decltype(field)>>(block, offset);
  });
  // Fields outside the table keep their values; only the dirty set is reset, since frameRect came
  // from the block.
  image->dirtyRectCount = 0;  // frameRect came from the block: the dirty set no longer holds
}

// Clears the render flags and the capture object only; records and the tree are left as they are.
void LayerStateReset() {
  LayerRenderFlags = LayerRenderFlagsRecord{};
  LayerCaptureObject = nullptr;
}
