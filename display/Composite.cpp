// CPU composition of the graphics tree into the windows' root objects.
//
// A canvas is recomposed only inside its frame dirty rectangle. Children are blended bottom to
// top; the walk starts at the topmost opaque child (Normal, full opacity, no alpha, no active
// rule, with pixels) that covers the whole rectangle, which also saves clearing it. Every
// folder child is composed into its own canvas first, even one below that cover, so no folder
// keeps a stale canvas after its dirty state is reset; a canvas the walk does not reach (below a
// hidden root, or a folder whose parent is not dirty) keeps its dirty state until one does. A
// rule mask is looked up only while the child's transition is in progress, without reports.
//
// The walk does not blend as it goes: it lists each child's band job (a draw item) and then
// draws the whole list at once, the rectangle's rows split into one band per pixel worker, each
// worker drawing every item's rows inside its band in list order. Every pixel so receives the
// same blends in the same order as one child at a time would give it (the kernels work pixel by
// pixel), so the bytes are those of a single thread, while a scene of many small sprites keeps
// every worker busy. A list below kInlinePixels in all is drawn on the calling thread. The list
// is drawn early, before the walk goes on, where drawing later could change what it reads: before
// a second masked child (the kernels read the one RuleTable), before a nested folder is composed
// while a listed child reads a mask (the mask may be that folder's canvas or lie inside it), and
// when a child fails (what was listed before it is drawn, as it was before the failure).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/ObjectTree.h"
#include "core/Workers.h"
#include "display/Display.h"
#include "display/DisplayLocal.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"

uint8_t WindowDrawn[4];
CompositeChunkCounts CompositeChunkCount{};
int32_t CompositeChunkRowsFixed = 0;

namespace {

// Lists whose draws cover fewer pixels than this in all are drawn on the calling thread.
constexpr int64_t kInlinePixels = 32768;

int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// The cover test of the walk: this child hides everything below it inside r. A rule below 256
// (0 hides the child, the others draw through the mask) keeps it from covering; from 256 up it
// is drawn plain.
bool CoversRect(const LayerImage* c, const int64_t r[4]) {
  if (c->shown != 1 || LayerDrawBlendMode(c) != 0 || LayerDrawOpacity(c) != 256 ||
      c->hasAlpha != 0 || c->pixels == nullptr)
    return false;
  if (!c->ruleMaskPath.empty() && c->ruleProgress < 256) return false;
  return c->x <= r[0] && c->y <= r[1] && SatAdd(c->x, int64_t{c->width} - 1) >= r[2] &&
         SatAdd(c->y, int64_t{c->height} - 1) >= r[3];
}

const char* NodeName(const ObjectNode* n) { return n && n->name ? n->name : ""; }

// A canvas's children lie scattered on the heap (each node, its record and its pixels allocated
// one after the other), so a walk over thousands of them waits on memory at every step. While
// the walk looks at one child, this fetches the record fields the walk reads of the next child
// and the node after it (`next` itself was fetched one step before).
inline void ChildPrefetch(const ObjectNode* next, bool forward) {
  if (next == nullptr) return;
  __builtin_prefetch(forward ? next->nextSibling : next->prevSibling);
  if (next->recordKind != kObjectRecordLayer || next->record == nullptr) return;
  const LayerImage* m = static_cast<const LayerImage*>(next->record);
  __builtin_prefetch(&m->ruleMaskPath);
  __builtin_prefetch(&m->opacity);
  __builtin_prefetch(&m->kind);
}

// One child's draw: its band job over its copy rectangle (band row y is canvas row top + y).
struct DrawItem {
  WorkerJob job;
  int32_t top;
  int32_t height;
  int32_t rect;  // the dirty rectangle it was clipped to
};

// The draws listed for one canvas, in blending order.
struct DrawList {
  std::vector<DrawItem> items;
  int64_t pixels = 0;  // pixels the items draw in all
  bool rule = false;   // an item reads RuleTable
  bool mask = false;   // an item reads a mask
  // While the list is drawn in chunks: chunk c is canvas rows chunkEdges[c] ..
  // chunkEdges[c + 1] - 1; rowChunk[y - chunkEdges[0]] is the chunk of row y; chunkItems[c] the
  // items chunk c meets, in list order. Kept between draws (their capacity).
  std::vector<std::vector<uint32_t>> chunkItems;
  std::vector<int32_t> chunkEdges;
  std::vector<int32_t> rowChunk;
  size_t chunkCount = 0;  // 0: not drawn in chunks now
};

// One list per nesting depth of the walk (a nested folder lists while its parent's list waits).
std::vector<std::unique_ptr<DrawList>> gLists;

DrawList* ListAt(int depth) {
  const size_t d = depth < 0 ? 0 : static_cast<size_t>(depth);
  while (gLists.size() <= d) gLists.push_back(std::make_unique<DrawList>());
  DrawList* l = gLists[d].get();
  l->items.clear();
  l->pixels = 0;
  l->rule = l->mask = false;
  return l;
}

// Drops the items listed for dirty rectangle `rect` (a child listed later hides them). The list
// holds no masked item then (the walk knows its covers before it lists one).
void ListDropRect(DrawList* l, int rect) {
  size_t kept = 0;
  for (size_t i = 0; i < l->items.size(); ++i) {
    const DrawItem& it = l->items[i];
    if (it.rect == rect)
      l->pixels -= int64_t{it.job.width} * it.height;
    else
      l->items[kept++] = it;
  }
  l->items.resize(kept);
}

// One item's rows inside canvas rows j's rowBegin .. rowEnd - 1.
inline void ItemBand(const DrawItem& it, const WorkerJob* j) {
  const int32_t begin = std::max(j->rowBegin - it.top, 0);
  const int32_t end = std::min(j->rowEnd - it.top, it.height);
  if (begin >= end) return;
  WorkerJob k = it.job;
  k.index = j->index;
  k.bandCount = j->bandCount;
  k.rowBegin = begin;
  k.rowEnd = end;
  WorkerJobRun(&k);
}

// A worker's band (or chunk) of a list: every item's rows inside canvas rows rowBegin ..
// rowEnd - 1, in list order. A chunk visits only the items its rows meet.
void CompositeListBand(const WorkerJob* j) {
  const DrawList* l = static_cast<const DrawList*>(j->params);
  if (l == nullptr) return;
  if (l->chunkCount != 0) {
    const int64_t from = int64_t{j->rowBegin} - l->chunkEdges[0];
    if (from >= 0 && from < static_cast<int64_t>(l->rowChunk.size())) {
      const size_t c = static_cast<size_t>(l->rowChunk[static_cast<size_t>(from)]);
      if (l->chunkEdges[c] == j->rowBegin && j->rowEnd <= l->chunkEdges[c + 1]) {
        for (const uint32_t k : l->chunkItems[c]) ItemBand(l->items[k], j);
        return;
      }
    }
  }
  for (const DrawItem& it : l->items) ItemBand(it, j);
}

// Chunks per worker: enough that a slow chunk or a worker that loses its core leaves the others
// work to take; each chunk at least kChunkRowsMin rows, so that the items met by two chunks are
// not cut into slivers, and at most the rows whose canvas bytes fit kChunkBytesMax, so that the
// canvas rows a chunk blends into stay in the core's cache while its items are drawn over them
// (a 270-row chunk of a 1080p canvas fills a 2 MiB cache alone: a quarter slower on one thread).
constexpr int32_t kChunksPerWorker = 4;
constexpr int32_t kChunkRowsMin = 16;
constexpr int64_t kChunkBytesMax = 512 * 1024;

// Rows per chunk for a list over `rows` canvas rows of rowPixels pixels on `workers` threads.
int32_t ChunkRowsFor(int32_t rows, int32_t rowPixels, int32_t workers) {
  const int32_t share = (rows + workers * kChunksPerWorker - 1) / (workers * kChunksPerWorker);
  const int64_t fit = kChunkBytesMax / std::max<int64_t>(int64_t{rowPixels} * 4, 1);
  return std::max(kChunkRowsMin, static_cast<int32_t>(std::min<int64_t>(share, fit)));
}

// The chunk edges over rows top .. top + rows - 1: chunks of `size` rows, and with several
// workers ever smaller ones toward the end (at most the rows left / (2 x workers), at least a
// quarter of size), so that the threads run out of work at nearly the same time instead of
// one finishing a whole chunk while the others wait.
void ChunkEdgesFill(int32_t top, int32_t rows, int32_t size, int32_t workers, bool taper,
                    std::vector<int32_t>* edges) {
  edges->clear();
  const int32_t tail = std::max(size / 2, 1);
  int32_t at = 0;
  edges->push_back(top);
  while (at < rows) {
    const int32_t left = rows - at;
    int32_t n = size;
    if (taper && workers > 1) n = std::clamp(left / (2 * workers), tail, size);
    at += std::min(n, left);
    edges->push_back(top + at);
  }
}

// Draws the listed items and empties the list; the bands split the rows the items cover.
// Whether the list's band job is registered (CompositeInit, else on first use; should the
// pool's table be full, lists are drawn on the calling thread).
bool gListRegistered = false;

void ListDraw(DrawList* l) {
  if (!gListRegistered) gListRegistered = WorkerJobRegister(kCompositeBandList, CompositeListBand);
  if (!l->items.empty()) {
    if (l->pixels < kInlinePixels || !gListRegistered) {
      // Handing a few glyph-sized children to every worker costs more than drawing them here.
      for (const DrawItem& it : l->items) {
        WorkerJob k = it.job;
        k.bandCount = 1;
        k.rowBegin = 0;
        k.rowEnd = it.height;
        WorkerJobRun(&k);
      }
    } else {
      int64_t top = INT64_MAX, bottom = INT64_MIN;
      for (const DrawItem& it : l->items) {
        top = std::min<int64_t>(top, it.top);
        bottom = std::max<int64_t>(bottom, int64_t{it.top} + it.height);
      }
      WorkerJob job{};
      job.type = kCompositeBandList;
      job.params = l;
      const int32_t rows = static_cast<int32_t>(bottom - top);
      const int32_t workers = std::max(PixelWorkerCount(), 1);
      const int32_t chunkRows =
          CompositeChunkRowsFixed > 0
              ? CompositeChunkRowsFixed
              : ChunkRowsFor(rows, l->items.front().job.dstRowPixels, workers);
      ChunkEdgesFill(static_cast<int32_t>(top), rows, chunkRows, workers,
                     CompositeChunkRowsFixed <= 0, &l->chunkEdges);
      const size_t chunks = l->chunkEdges.size() - 1;
      l->rowChunk.resize(static_cast<size_t>(rows));
      for (size_t c = 0; c < chunks; ++c)
        for (int32_t y = l->chunkEdges[c]; y < l->chunkEdges[c + 1]; ++y)
          l->rowChunk[static_cast<size_t>(y - top)] = static_cast<int32_t>(c);
      if (l->chunkItems.size() < chunks) l->chunkItems.resize(chunks);
      for (size_t c = 0; c < chunks; ++c) l->chunkItems[c].clear();
      l->chunkCount = chunks;
      for (uint32_t k = 0; k < l->items.size(); ++k) {
        const DrawItem& it = l->items[k];
        if (it.height <= 0) continue;
        const int32_t first = l->rowChunk[static_cast<size_t>(it.top - top)];
        const int32_t last = l->rowChunk[static_cast<size_t>(it.top + it.height - 1 - top)];
        for (int32_t c = first; c <= last; ++c) l->chunkItems[static_cast<size_t>(c)].push_back(k);
        CompositeChunkCount.visits += last - first + 1;
      }
      CompositeChunkCount.lists += 1;
      CompositeChunkCount.items += static_cast<int64_t>(l->items.size());
      CompositeChunkCount.chunks += static_cast<int64_t>(chunks);
      CompositeChunkCount.chunkRows = chunkRows;
      WorkerRunChunkEdges(&job, l->chunkEdges.data(), static_cast<int32_t>(chunks));
      l->chunkCount = 0;
    }
  }
  l->items.clear();
  l->pixels = 0;
  l->rule = l->mask = false;
}

// Lists one child (or the part of it inside the dirty rectangle) for drawing onto the canvas.
// 0 or -1.
int ListChild(DrawList* l, LayerImage* canvas, ObjectNode* childNode, LayerImage* child,
              const int64_t r[4], int rect) {
  CompositeCopyRect cr;
  ClipChildRect(canvas, child, r, &cr);
  if (cr.width <= 0 || cr.height <= 0) return 0;
  if (child->pixels == nullptr) return 0;
  // The mask is looked up only while the rule is in progress; a mask that is not there (its
  // folder deleted, say) is no mask, and the lookup reports nothing.
  const LayerImage* mask = nullptr;
  if (LayerRuleInProgress(child) && LayerRuleMaskFind(child, false, &mask) < 0) return -1;
  const bool rule = mask != nullptr;
  WorkerJob job{};
  if (child->hasAlpha == 1)
    job.type = rule ? kCompositeBandRuleAlpha : kCompositeBandAlpha;
  else
    job.type = rule ? kCompositeBandRule : kCompositeBandPlain;
  if (rule) {
    if (mask->width != child->width || mask->height != child->height) {
      std::string maskName = child->ruleMaskPath;
      ReportScriptErrorF(kErrRuleMaskSize, 1, NodeName(childNode), int64_t{child->width},
                         int64_t{child->height}, maskName, int64_t{mask->width},
                         int64_t{mask->height});
      return -1;
    }
    // The kernels read the one RuleTable: a list holds at most one masked child.
    if (l->rule) ListDraw(l);
    CompositeRuleTableBuild(child->ruleProgress, child->ruleSoftness, child->opacity);
    l->rule = l->mask = true;
    job.maskPixels = mask->pixels;
    job.maskRowPixels = static_cast<int32_t>(mask->width);
  }
  job.width = static_cast<int32_t>(cr.width);
  job.srcX = static_cast<int32_t>(cr.srcX);
  job.srcRowBase = static_cast<int32_t>(cr.srcY);
  job.dstX = static_cast<int32_t>(cr.dstX);
  job.dstRowBase = static_cast<int32_t>(cr.dstY);
  job.dstRowPixels = static_cast<int32_t>(canvas->width);
  job.dstPixels = canvas->pixels;
  job.srcRowPixels = static_cast<int32_t>(child->width);
  job.srcPixels = child->pixels;
  job.opacity = child->opacity;
  job.ruleProgress = child->ruleProgress;
  job.ruleSoftness = child->ruleSoftness;
  job.blendMode = child->blendMode;
  l->items.push_back(
      DrawItem{job, static_cast<int32_t>(cr.dstY), static_cast<int32_t>(cr.height), rect});
  l->pixels += cr.width * cr.height;
  return 0;
}

}  // namespace

void CompositeInit() { gListRegistered = WorkerJobRegister(kCompositeBandList, CompositeListBand); }

void CompositeRuleTableBuild(int64_t progress, int64_t softness, int64_t opacity) {
  RuleTableBuild(progress, softness);
  const int64_t o = std::clamp<int64_t>(opacity, 0, 256);
  for (int32_t& t : RuleTable) t = static_cast<int32_t>((int64_t{t} * o) >> 8);
}

void LayerDirtyRectMerge(LayerImage* m, int which) {
  if (m == nullptr || which != 0) return;
  m->accRect[0] = std::min(m->accRect[0], m->frameRect[0]);
  m->accRect[1] = std::min(m->accRect[1], m->frameRect[1]);
  m->accRect[2] = std::max(m->accRect[2], m->frameRect[2]);
  m->accRect[3] = std::max(m->accRect[3], m->frameRect[3]);
  if (m->wholeDirty) {
    m->wholeDirty = 0;
    m->accRect[0] = m->accRect[1] = 0;
    m->accRect[2] = int64_t{m->width} - 1;
    m->accRect[3] = int64_t{m->height} - 1;
  }
}

void ClipChildRect(const LayerImage* parent, const LayerImage* c, const int64_t e[4],
                   CompositeCopyRect* out) {
  (void)parent;
  const int64_t x1 = std::min(SatAdd(c->x, int64_t{c->width} - 1), e[2]);
  const int64_t y1 = std::min(SatAdd(c->y, int64_t{c->height} - 1), e[3]);
  out->dstX = std::max(c->x, e[0]);
  out->dstY = std::max(c->y, e[1]);
  // dstX >= x, so the difference cannot overflow; the sizes are at most the canvas's.
  out->srcX = out->dstX - c->x;
  out->srcY = out->dstY - c->y;
  out->width = x1 >= out->dstX ? x1 - out->dstX + 1 : 0;
  out->height = y1 >= out->dstY ? y1 - out->dstY + 1 : 0;
}

int CompositeLayerTree(ObjectNode* node, int nested, int depth) {
  if (node == nullptr) return 0;
  LayerImage* m = LayerOf(node);
  if (m == nullptr) return 0;
  m->hasAlpha = nested ? 0 : 1;
  if (m->pixels == nullptr || !m->frameRectValid || m->width < 1 || m->height < 1) return 0;
  // This composition consumes every change marked so far: the frame's reset may clear them,
  // unless the canvas is marked again before it.
  m->composedSerial = m->serial;
  int64_t* r = m->frameRect;
  const bool setKept = m->dirtyRectCount > 0 && std::equal(r, r + 4, m->dirtyRectBox);
  const int64_t maxX = int64_t{m->width} - 1, maxY = int64_t{m->height} - 1;
  r[0] = std::clamp<int64_t>(r[0], 0, maxX);
  r[2] = std::clamp<int64_t>(r[2], 0, maxX);
  r[1] = std::clamp<int64_t>(r[1], 0, maxY);
  r[3] = std::clamp<int64_t>(r[3], 0, maxY);
  LayerDirtyRectMerge(m, 0);
  const bool empty = r[0] > r[2] || r[1] > r[3];

  // The rectangles to recompose: the canvas's dirty set when it describes frameRect (checked
  // before the clamp above: dirtyRectBox holds it as marked), else frameRect whole.
  int64_t rects[kLayerDirtyRects][4];
  int n = 0;
  if (!empty) {
    bool whole = !setKept;
    if (setKept) {
      for (int k = 0; k < m->dirtyRectCount; ++k) {
        const int32_t* d = m->dirtyRects[k];
        int64_t* q = rects[n];
        q[0] = std::max<int64_t>(d[0], r[0]);
        q[1] = std::max<int64_t>(d[1], r[1]);
        q[2] = std::min<int64_t>(d[2], r[2]);
        q[3] = std::min<int64_t>(d[3], r[3]);
        if (q[0] <= q[2] && q[1] <= q[3]) ++n;
      }
      // Rectangles that fill half of frameRect or more cost more in pieces (shorter rows, every
      // child listed per piece) than frameRect whole.
      double area = 0;
      for (int k = 0; k < n; ++k)
        area += double(rects[k][2] - rects[k][0] + 1) * double(rects[k][3] - rects[k][1] + 1);
      if (n > 1 && area * 2 >= double(r[2] - r[0] + 1) * double(r[3] - r[1] + 1)) whole = true;
    }
    if (whole) {
      for (int i = 0; i < 4; ++i) rects[0][i] = r[i];
      n = 1;
    }
  }

  // Per rectangle, drawing starts at the topmost child that covers it; with no cover the
  // rectangle is cleared and drawing starts at the first child. The walk goes forward once: a
  // child that covers a rectangle drops what was listed for it so far, and a rectangle that no
  // child covered is cleared before the list is drawn. Nothing is drawn before the end of such a
  // walk, so the bytes are those of drawing from the cover on.
  //
  // A nested folder (composed where it stands, perhaps after an early draw) and a child with a
  // rule mask (whose lookup may report, and which must not be looked up when a later child hides
  // it) need to know the covers beforehand: at the first of them the walk looks for the covers
  // from the top as well, clears the rectangles without one, drops what lies below a cover not
  // yet reached, and from there on lists a rectangle's children only from its cover on.
  DrawList* list = ListAt(depth);
  ObjectNode* lastCover[kLayerDirtyRects] = {};  // the cover met last (forward walk)
  ObjectNode* start[kLayerDirtyRects] = {};      // the topmost cover (once known)
  bool drawing[kLayerDirtyRects];                 // drawing has reached the rectangle's start
  bool coversKnown = false;
  const size_t stride = static_cast<size_t>(m->width) * 4;
  auto clearRect = [&](const int64_t* q) {
    const size_t bytes = static_cast<size_t>(q[2] - q[0] + 1) * 4;
    for (int64_t y = q[1]; y <= q[3]; ++y)
      DisplayZero(m->pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(q[0]) * 4,
                  bytes);
  };
  for (ObjectNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
    ChildPrefetch(c->nextSibling, true);
    LayerImage* ci = LayerOf(c);
    if (!coversKnown && (c->kind == 1 || (ci != nullptr && !ci->ruleMaskPath.empty()))) {
      coversKnown = true;
      int open = n;
      for (ObjectNode* t = node->lastChild; t != nullptr && open > 0; t = t->prevSibling) {
        ChildPrefetch(t->prevSibling, false);
        const LayerImage* ti = LayerOf(t);
        if (ti == nullptr) continue;
        for (int k = 0; k < n; ++k) {
          if (start[k] == nullptr && CoversRect(ti, rects[k])) {
            start[k] = t;
            --open;
          }
        }
      }
      for (int k = 0; k < n; ++k) {
        drawing[k] = start[k] == nullptr || start[k] == lastCover[k];
        if (start[k] == nullptr) clearRect(rects[k]);
        if (!drawing[k]) ListDropRect(list, k);
      }
    }
    if (coversKnown) {
      for (int k = 0; k < n; ++k)
        if (c == start[k]) drawing[k] = true;
    } else if (ci != nullptr) {
      for (int k = 0; k < n; ++k) {
        if (CoversRect(ci, rects[k])) {
          ListDropRect(list, k);
          lastCover[k] = c;
        }
      }
    }
    // Failures inside a nested folder stay there; it is blended with what its canvas holds.
    if (c->kind == 1) {
      if (list->mask) ListDraw(list);
      CompositeLayerTree(c, 1, depth + 1);
    }
    if (ci == nullptr || ci->shown == 0 || LayerDrawOpacity(ci) == 0 || ci->kind != 0) continue;
    if (!ci->ruleMaskPath.empty() && ci->ruleProgress == 0) continue;
    for (int k = 0; k < n; ++k) {
      if (coversKnown && !drawing[k]) continue;
      const int64_t* q = rects[k];
      if (ci->x > q[2] || ci->y > q[3] || SatAdd(ci->x, ci->width) <= q[0] ||
          SatAdd(ci->y, ci->height) <= q[1])
        continue;
      if (ListChild(list, m, c, ci, q, k) != 0) {
        ListDraw(list);
        return -1;
      }
    }
  }
  if (!coversKnown)
    for (int k = 0; k < n; ++k)
      if (lastCover[k] == nullptr) clearRect(rects[k]);
  ListDraw(list);
  return 0;
}

int32_t WindowDraw(GameWindow* w) {
  if (w == nullptr) return EngineRun.QuitRequested;
  ObjectNode* root = static_cast<ObjectNode*>(w->rootLayer);
  LayerImage* m = root ? LayerOf(root) : nullptr;
  if (!WindowRootVisible(w->shown, m)) return EngineRun.QuitRequested;
  // A window shown again after it was blanked (or never drawn) shows its whole root again;
  // what changed below the root while it was hidden was kept and is composed with it.
  if (w->index < 4 && !WindowDrawn[w->index]) LayerMarkWhole(root);
  if (w->index == 0 && (EngineRun.D3dLayerMode || LayerRenderFlags.d3dLayerMode) &&
      LayerRenderFlags.sceneChanged) {
    LayerRenderFlags.sceneChanged = 0;
    m->wholeDirty = 1;
    m->frameRectValid = 1;
    m->dirtyRectCount = 0;
    m->frameRect[0] = m->frameRect[1] = 0;
    m->frameRect[2] = int64_t{m->width} - 1;
    m->frameRect[3] = int64_t{m->height} - 1;
    m->changed = 1;
    const ObjectNode* graphicsRoot = ObjectTrees[kObjectTreeGraphics].root;
    if (graphicsRoot) LayerTreeCommit(graphicsRoot->firstChild);
    if (LayerHooks.d3dRenderFrame) LayerHooks.d3dRenderFrame();
  }
  if (w->index < 4) WindowDrawn[w->index] = 1;
  if (m->changed && CompositeLayerTree(root, 0, 0) != 0) return -1;
  return EngineRun.QuitRequested;
}
