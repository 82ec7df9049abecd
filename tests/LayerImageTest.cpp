// Graphics objects: operators, pending properties and commit, dirty rectangles, record lifetimes,
// size refusals, the 1600-byte block and the property keywords.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/EngineState.h"
#include "core/Error.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "tests/support/TestSupport.h"

namespace {

// Extreme values used to check wrapping, saturation and overflow in the operators and positions.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Rows cover the three operator helpers: plain 64-bit arithmetic, arithmetic clamped to 0..256,
// and arithmetic with a lower limit of 1. Division truncates toward zero, so -7 / 2 gives -3.
TEST(LayerOperators, Table) {
  enum Fn { Plain, Clamped, Min };
  struct Case {
    Fn fn;
    int op;
    int64_t current, value, expected;
  };
  const Case cases[] = {
      {Plain, kOpSet, 5, 300, 300},
      {Plain, kOpAdd, 5, 3, 8},
      {Plain, kOpSub, 5, 3, 2},
      {Plain, kOpMul, 5, 3, 15},
      {Plain, kOpDiv, 7, 2, 3},
      {Plain, kOpDiv, -7, 2, -3},
      {Plain, kOpDiv, 7, 0, 7},            // zero divisor leaves the value
      {Plain, kOpDiv, kMin, -1, kMin},     // the one quotient that does not fit
      {Plain, kOpAdd, kMax, 1, kMin},      // wraps
      {Plain, kOpMul, kMax, 2, -2},
      {Plain, 9, 5, 3, 5},                 // unknown operator
      // Opacity 0..256: set is not clamped, add and subtract clamp in their direction only.
      {Clamped, kOpSet, 100, 300, 300},
      {Clamped, kOpAdd, 200, 100, 256},
      {Clamped, kOpSub, 100, 300, 0},
      {Clamped, kOpAdd, -50, 10, -40},     // add never raises to min
      {Clamped, kOpSub, 400, 10, 390},     // subtract never lowers to max
      {Clamped, kOpMul, 100, 3, 256},
      {Clamped, kOpMul, 100, -3, 0},
      {Clamped, kOpDiv, 300, 0, 300},      // zero divisor: unchanged, not clamped
      {Clamped, kOpDiv, 300, 2, 150},
      {Clamped, kOpAdd, 200, kMax, 256},   // saturates, no wrap to a negative
      {Clamped, kOpDiv, kMin, -1, 0},
      // Order keys: subtract, multiply and divide are raised to 1.
      {Min, kOpSub, 5, 10, 1},
      {Min, kOpMul, 5, -1, 1},
      {Min, kOpDiv, 5, 10, 1},
      {Min, kOpDiv, 5, 0, 5},
      {Min, kOpAdd, 5, -10, -5},
      {Min, kOpSet, 5, -10, -10},
  };
  // Each row picks its helper by fn. Clamped always uses 0..256 and Min always uses a lower limit
  // of 1, so one table drives all three.
  for (const Case& c : cases) {
    int64_t got = c.fn == Plain     ? Int64ApplyOp(c.op, c.current, c.value)
                  : c.fn == Clamped ? Int64ApplyOpClamped(c.op, c.current, c.value, 0, 256)
                                    : Int64ApplyOpMin(c.op, c.current, c.value, 1);
    EXPECT_EQ(got, c.expected) << "fn " << c.fn << " op " << c.op << " " << c.current << ", "
                               << c.value;
  }
}

// frameRect holds inclusive corners: a 10x10 image at (5, 7) gives (5, 7)-(14, 16).
void ExpectFrameRect(const LayerImage* m, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  EXPECT_TRUE(m->frameRectValid);
  EXPECT_EQ(m->frameRect[0], x0);
  EXPECT_EQ(m->frameRect[1], y0);
  EXPECT_EQ(m->frameRect[2], x1);
  EXPECT_EQ(m->frameRect[3], y1);
}

class LayerFixture : public ::testing::Test {
 protected:
  // Every test starts from a fresh tree with the 640x480 W0 folder and no dirty rectangles, so
  // frame-rectangle checks see only that test's changes.
  void SetUp() override {
    TestEngineReset();
    ASSERT_NE(LayerTreeCreate(640, 480), nullptr);
    root = ObjectTrees[kObjectTreeGraphics].root;
    w0 = ObjectNodeFind(root, "W0", kObjectFindFolder);
    ASSERT_NE(w0, nullptr);
    LayerTreeResetDirty(root);
  }
  void TearDown() override { TestEngineReset(); }

  // A leaf with a w x h image whose pixel i is 0x01020300 + i (blue = low byte of i).
  ObjectNode* Leaf(const char* path, uint32_t w, uint32_t h, int64_t key = 0) {
    ObjectNode* n = ObjectNodeCreate(root, path, false, key);
    LayerImage* m = LayerImageAttach(n);
    m->width = w;
    m->height = h;
    m->pixels = PixelBufferAlloc(w, h);
    for (uint32_t i = 0; i < w * h; ++i) {
      // Pixel i is stored little-endian, so its first byte is i's low byte, and these small images
      // keep i below 256.
      uint32_t v = 0x01020300u + i;
      std::memcpy(m->pixels + i * 4, &v, 4);
    }
    return n;
  }

  ObjectNode* root = nullptr;
  ObjectNode* w0 = nullptr;
};

TEST_F(LayerFixture, TreeStartsWithTheMainWindowFolder) {
  EXPECT_EQ(ObjectTrees[kObjectTreeGraphics].currentPath, "W0");
  LayerImage* canvas = LayerOf(w0);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->width, 640u);
  EXPECT_EQ(canvas->height, 480u);
  EXPECT_NE(canvas->pixels, nullptr);
  EXPECT_EQ(LayerOf(root)->width, 640u);
  EXPECT_EQ(w0->kind, 1);
}

// LayerPropSet only records pending shown and opacity values; the fields move at LayerTreeCommit.
// For opacity, 256 - 56 gives 200. The 10x10 leaf at (5, 7) then marks (5, 7)-(14, 16) in W0.
TEST_F(LayerFixture, ShownAndOpacityChangeOnlyAtCommit) {
  ObjectNode* leaf = Leaf("W0/a", 10, 10);
  LayerImage* m = LayerOf(leaf);
  m->x = 5;
  m->y = 7;
  EXPECT_EQ(LayerPropSet(leaf, kLsShown, kOpSet, 0), 0);
  EXPECT_EQ(LayerPropSet(leaf, kLsOpacity, kOpSub, 56), 0);
  EXPECT_EQ(m->shown, 1);
  EXPECT_EQ(m->opacity, 256);
  EXPECT_FALSE(LayerOf(w0)->changed);

  LayerTreeCommit(root);
  EXPECT_EQ(m->shown, 0);
  EXPECT_EQ(m->opacity, 200);
  EXPECT_EQ(m->pendingShownSet, 0);
  EXPECT_EQ(LayerRenderFlags.sceneChanged, 1);
  LayerImage* canvas = LayerOf(w0);
  EXPECT_TRUE(canvas->changed);
  ExpectFrameRect(canvas, 5, 7, 14, 16);

  // A commit from a node covers its later siblings and their descendants, nothing beside them.
  ASSERT_NE(LayerImageCreate("W1", 4, 4, 1), nullptr);
  ObjectNode* w1 = ObjectNodeFind(root, "W1", kObjectFindFolder);
  ObjectNode* inner = Leaf("W0/b", 2, 2);
  LayerPropSet(w1, kLsShown, kOpSet, 0);
  LayerPropSet(inner, kLsShown, kOpSet, 0);
  LayerTreeCommit(w0->firstChild);
  EXPECT_EQ(LayerOf(inner)->shown, 0);
  EXPECT_EQ(LayerOf(w1)->shown, 1);
  LayerTreeCommit(root);
  EXPECT_EQ(LayerOf(w1)->shown, 0);

  // Committing the same values again changes nothing.
  LayerTreeResetDirty(root);
  LayerRenderFlags.sceneChanged = 0;
  // The opacity is already 200, so this commit finds no difference; the scene flag stays 0 and no
  // frame rectangle is set.
  LayerPropSet(leaf, kLsOpacity, kOpSet, 200);
  LayerTreeCommit(root);
  EXPECT_EQ(LayerRenderFlags.sceneChanged, 0);
  EXPECT_FALSE(canvas->frameRectValid);
}

TEST_F(LayerFixture, DirtyRectanglesReachEveryAncestorInItsOwnPixels) {
  // Folder f is 100x100 and is moved to (50, 60) in W0; the leaf inside it is 4x4 at (0, 0).
  ASSERT_NE(LayerImageCreate("W0/f", 100, 100, 1), nullptr);
  ObjectNode* folder = ObjectNodeFind(root, "W0/f", kObjectFindFolder);
  ObjectNode* leaf = Leaf("W0/f/a", 4, 4);
  LayerPropSet(folder, kLsX, kOpSet, 50);
  LayerPropSet(folder, kLsY, kOpSet, 60);
  LayerTreeResetDirty(root);

  LayerPropSet(leaf, kLsX, kOpSet, 10);  // the old place (0, 0) is marked
  LayerDirtyRectPropagate(leaf);         // and the new one
  const LayerImage* f = LayerOf(folder);
  const LayerImage* canvas = LayerOf(w0);
  // In f, the old place (0, 0)-(3, 3) and the new (10, 0)-(13, 3) join into (0, 0)-(13, 3).
  // Shifted by f's position, this becomes (50, 60)-(63, 63) in W0.
  ExpectFrameRect(f, 0, 0, 13, 3);
  ExpectFrameRect(canvas, 50, 60, 63, 63);

  // Moving the nested folder marks it wholly and its old and new places in W0.
  LayerTreeResetDirty(root);
  // f moves from x 50 to 250. It becomes wholly dirty, (0, 0)-(99, 99). In W0, the old span
  // 50..149 and the new 250..349 join into (50, 60)-(349, 159).
  LayerPropSet(folder, kLsX, kOpAdd, 200);
  LayerDirtyRectPropagate(folder);
  ExpectFrameRect(f, 0, 0, 99, 99);
  ExpectFrameRect(canvas, 50, 60, 349, 159);

  // An area wholly outside the parent is skipped there; huge positions saturate.
  LayerTreeResetDirty(root);
  // x 5000 lies beyond f's 100 columns, so propagating marks nothing in f.
  LayerPropSet(leaf, kLsX, kOpSet, 5000);
  LayerTreeResetDirty(root);
  LayerDirtyRectPropagate(leaf);
  EXPECT_FALSE(f->frameRectValid);
  // The leaf and folder positions sit at opposite extremes, so adding them would overflow if done
  // naively; the calls must complete. The expected hundredths value is (kMax - 1) * 100 taken
  // modulo 2^64.
  LayerPropSet(leaf, kLsX, kOpSet, kMax - 1);
  LayerPropSet(folder, kLsX, kOpSet, kMin + 1);
  LayerDirtyRectPropagate(leaf);
  LayerMarkDirty(folder);
  EXPECT_EQ(LayerOf(leaf)->xHundredths, static_cast<int64_t>(uint64_t(kMax - 1) * 100u));
}

// Reads width bytes little-endian into 64 bits with no sign extension. So -7 stored in 2 bytes
// reads as 0xFFF9, as the table expects.
int64_t Le(const uint8_t* b, size_t offset, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint64_t{b[offset + i]} << (8 * i);
  return static_cast<int64_t>(v);
}

TEST(LayerBlock, GoldenLayout) {
  // Every field gets a distinctive value, so any misplaced or mis-sized field shows up as a wrong
  // offset in the table below.
  LayerImage m;
  m.windowRoot = 1;
  m.messageBound = 1;
  m.markCount = 0x01020304;
  for (int i = 0; i < 4; ++i) m.accRect[i] = -10 - i;
  for (int i = 0; i < 4; ++i) m.frameRect[i] = 0x1122334455667700 + i;
  m.frameRectValid = 1;
  m.wholeDirty = 1;
  m.changed = 1;
  m.ruleMaskPath = "mask";
  m.refCount = 3;
  m.userA = -2;
  m.userB = 0x7FFFFFFFFFFF;
  m.x = -123456789012;
  m.y = 42;
  m.width = 640;
  m.height = 0x10000;
  m.opacity = 300;
  m.ruleProgress = -1;
  m.ruleSoftness = 256;
  m.hasAlpha = 1;
  m.blendMode = 18;
  m.shown = 0;
  m.pendingShown = 1;
  m.pendingShownSet = 1;
  m.pendingOpacity = -7;
  m.pendingOpacitySet = 1;
  uint8_t pixelsStandIn = 0;
  m.pixels = &pixelsStandIn;
  m.flag = 1;
  m.gifFrames = &pixelsStandIn;
  m.kind = 2;
  m.tiles.countX = 3;
  m.tiles.countY = 4;
  m.tiles.widths[0] = 512;
  m.tiles.widths[31] = 7;
  m.tiles.heights[0] = 256;
  m.tiles.heights[31] = 9;
  m.tiles.maxTileWidth = 512;
  m.tiles.maxTileHeight = 256;
  m.xHundredths = -12345678901200;
  m.yHundredths = 4200;
  m.scaleX = 20000;
  m.centreX = -1;
  m.centreY = 5;
  m.emoteValues[2] = 77;
  m.rotation[1] = 9000.0f;
  m.saturation = 200;
  m.emoteColour = 0x123456;
  m.byteValue = 0xAB;
  m.crossFadePath = "partner";
  m.crossFadeLevel = 128;
  m.dataFileName = "data.psb";
  m.textures[0] = &pixelsStandIn;
  m.emotePlayer = &pixelsStandIn;
  m.emoteParams[2] = 0.5f;
  m.emoteState = 3;
  m.emoteTimedRatio = 0.25f;

  uint8_t b[kLayerBlockSize];
  // The 0xEE prefill lets the final loop prove that the write touched every byte, padding
  // included.
  std::memset(b, 0xEE, sizeof b);
  LayerImageBlockWrite(&m, b);
  struct Field {
    size_t offset, width;
    int64_t value;
  };
  // Each entry gives an offset, a width in bytes and the expected little-endian value. Pointer
  // fields are written as 4 zero bytes. accRect takes 8 bytes per entry, from 8 to 32, and
  // frameRect from 40 to 64. tiles.widths runs from 168, with entry 31 at 168 + 31 * 4 = 292, and
  // heights follow from 296. Fields the test never set, such as the 10000 at 456, show their
  // default values.
  const Field fields[] = {
      {0, 1, 1}, {1, 1, 1}, {2, 2, 0}, {4, 4, 0x01020304},
      {8, 8, -10}, {32, 8, -13}, {40, 8, 0x1122334455667700}, {64, 8, 0x1122334455667703},
      {72, 1, 1}, {73, 1, 1}, {74, 1, 1}, {75, 1, 0},
      {76, 4, 0},  // rule-mask path pointer
      {80, 8, 3}, {88, 8, -2}, {96, 8, 0x7FFFFFFFFFFF}, {104, 8, -123456789012}, {112, 8, 42},
      {120, 4, 640}, {124, 4, 0x10000}, {128, 2, 300}, {130, 2, 0xFFFF}, {132, 2, 256},
      {134, 1, 1}, {135, 1, 18}, {136, 1, 0}, {137, 1, 0}, {138, 1, 1}, {139, 1, 1},
      {140, 2, 0xFFF9}, {142, 1, 1}, {143, 1, 0},
      {144, 4, 0},  // pixels
      {148, 5, 0}, {153, 1, 1}, {154, 2, 0},
      {156, 4, 0}, {160, 4, 0},  // GIF frame table, frame bank
      {164, 1, 2}, {165, 1, 3}, {166, 1, 4}, {168, 4, 512}, {292, 4, 7}, {296, 4, 256},
      {420, 4, 9}, {424, 4, 512}, {428, 4, 256},
      {432, 8, -12345678901200}, {440, 8, 4200}, {448, 8, 20000}, {456, 8, 10000},
      {464, 8, -1}, {472, 8, 5}, {480, 8, 0}, {496, 8, 77},
      {504, 4, 0}, {508, 4, 0x460CA000},  // 9000.0f
      {516, 4, 200}, {520, 4, 0x123456}, {524, 1, 0xAB},
      {528, 4, 0},  // cross-fade partner pointer
      {532, 2, 128},
      {536, 4, 0},  // data file name pointer
      {540, 8, 0}, {1556, 8, 0},  // texture slots
      {1564, 4, 0},               // E-mote player
      {1568, 4, 0x3F800000}, {1576, 4, 0x3F000000}, {1580, 1, 3},
      {1584, 8, 0}, {1592, 4, 0}, {1596, 4, 0x3E800000},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(Le(b, f.offset, f.width), f.value) << "offset " << f.offset;
  }
  // No byte of the block is left unwritten.
  for (size_t i = 0; i < kLayerBlockSize; ++i) ASSERT_NE(b[i], 0xEE) << i;

  LayerImage back;
  LayerImageBlockRead(&back, b);
  uint8_t again[kLayerBlockSize];
  // refCount is given its written value again before rewriting, so the rewrite can match the first
  // block byte for byte.
  back.refCount = 3;
  LayerImageBlockWrite(&back, again);
  EXPECT_EQ(std::memcmp(b, again, kLayerBlockSize), 0);
  // Pointers and the path do not come back from the block: pixels read as null and the rule-mask
  // path as empty.
  EXPECT_EQ(back.pixels, nullptr);
  EXPECT_EQ(back.ruleMaskPath, "");
}

ObjectNode* gWindowRoot;
void WindowRootDrop(ObjectNode* node) {
  if (gWindowRoot == node) gWindowRoot = nullptr;
}

// a and b share one record, so freeing a must drop a's references elsewhere while keeping the
// record alive for b. The frame bank is allocated with calloc and malloc because LayerAuxFree
// releases it later.
TEST_F(LayerFixture, SharedRecordsLiveUntilTheLastNodeAndReferencesAreDropped) {
  ObjectNode* a = Leaf("W0/a", 8, 8);
  LayerImage* image = LayerOf(a);
  ObjectNode* b = ObjectNodeCreate(root, "W0/b", false, 0);
  EXPECT_EQ(LayerImageShare(b, image), image);
  EXPECT_EQ(image->refCount, 2u);
  image->frameBank = static_cast<LayerFrameBank*>(std::calloc(1, sizeof(LayerFrameBank)));
  image->frameBank->bytes = static_cast<uint8_t*>(std::malloc(16));

  ASSERT_EQ(ObjectNodeRefHolderAdd(WindowRootDrop), 0);
  gWindowRoot = a;
  // Making a the capture object lets the test check that freeing a clears LayerCaptureObject as
  // well as the registered holder.
  LayerPropSet(a, kLsCapture, kOpSet, 1);
  EXPECT_EQ(LayerCaptureObject, a);
  LayerNodeFree(a);
  EXPECT_EQ(gWindowRoot, nullptr);
  EXPECT_EQ(LayerCaptureObject, nullptr);
  EXPECT_EQ(image->refCount, 1u);
  // The record survives with one reference, and pixel (1, 0) still reads 0x01020301 through b.
  EXPECT_EQ(LayerPixelAt(LayerOf(b), 1, 0), 0x01020301);

  // The last reference releases what other modules made for the record: textures always, the
  // E-mote player only while its library is loaded.
  static int texturesReleased, playersReleased;
  // The counters are static so that capture-less lambdas can reach them and convert to the hook
  // function pointers.
  texturesReleased = playersReleased = 0;
  LayerHooks.texturesRelease = [](LayerImage*) { ++texturesReleased; };
  LayerHooks.emotePlayerRelease = [](LayerImage* m) {
    ++playersReleased;
    m->emotePlayer = nullptr;
  };
  ObjectNode* e = Leaf("W0/e", 1, 1);
  ObjectNode* e2 = ObjectNodeCreate(root, "W0/e2", false, 0);
  LayerImageShare(e2, LayerOf(e));
  // Any non-null address marks a player as present, so the player-release hook is expected to run.
  LayerOf(e)->emotePlayer = &texturesReleased;
  LayerRenderFlags.sceneChanged = 0;
  // Freeing e leaves e2's reference, so neither hook may run yet; freeing e2 releases both and
  // marks the scene changed.
  LayerNodeFree(e);
  EXPECT_EQ(texturesReleased + playersReleased, 0);
  LayerNodeFree(e2);
  EXPECT_EQ(texturesReleased, 1);
  EXPECT_EQ(playersReleased, 1);
  EXPECT_EQ(LayerRenderFlags.sceneChanged, 1);
  // Clearing the hooks keeps these lambdas from running in later tests.
  LayerHooks = {};

  // The frame bank goes with its command; a second drop is harmless.
  LayerAuxFree(LayerOf(b));
  EXPECT_EQ(LayerOf(b)->frameBank, nullptr);
  LayerAuxFree(LayerOf(b));

  // A folder goes with everything below it.
  ASSERT_NE(LayerImageCreate("W0/f", 4, 4, 0), nullptr);
  ObjectNode* f = ObjectNodeFind(root, "W0/f", kObjectFindFolder);
  Leaf("W0/f/x", 2, 2);
  ObjectNode* shared = ObjectNodeCreate(root, "W0/f/y", false, 0);
  LayerImageShare(shared, LayerOf(b));
  LayerSubtreeFree(f);
  EXPECT_EQ(LayerOf(b)->refCount, 1u);
  EXPECT_EQ(ObjectNodeFind(root, "W0/f", kObjectFindFolder), nullptr);
  // Unregistering the holder keeps later frees from calling it with a stale gWindowRoot.
  ObjectNodeRefHolderRemove(WindowRootDrop);
}

TEST_F(LayerFixture, SizeRefusalsKeepTheOldSizeAndBuffer) {
  ASSERT_NE(LayerImageCreate("W0/f", 20, 10, 0), nullptr);
  ObjectNode* f = ObjectNodeFind(root, "W0/f", kObjectFindFolder);
  LayerImage* m = LayerOf(f);
  uint8_t* before = m->pixels;
  struct Refusal {
    int64_t w, h;
  };
  // 8193 wide is refused on width alone; 8192 by 2^20 is refused even though its width is accepted
  // later. Both must report code 100010 as fatal and keep the old size and buffer.
  for (Refusal r : {Refusal{8193, 10}, Refusal{8192, 1 << 20}}) {
    ErrorReportsReset();
    EXPECT_EQ(LayerFolderResize(f, r.w, r.h), -1) << r.w << "x" << r.h;
    EXPECT_EQ(ErrorLastReport().code, 100010u);
    EXPECT_EQ(ErrorLastReport().fatal, 1);
    EXPECT_EQ(m->width, 20u);
    EXPECT_EQ(m->height, 10u);
    EXPECT_EQ(m->pixels, before);
  }
  // A side of 0 or below is kept as 0 without a canvas, and is no error.
  ErrorReportsReset();
  EXPECT_EQ(LayerFolderResize(f, 0, 10), 0);
  EXPECT_EQ(m->width, 0u);
  EXPECT_EQ(m->height, 10u);
  EXPECT_EQ(m->pixels, nullptr);
  EXPECT_EQ(LayerFolderResize(f, 20, -5), 0);
  EXPECT_EQ(m->width, 20u);
  EXPECT_EQ(m->height, 0u);
  EXPECT_EQ(m->pixels, nullptr);
  EXPECT_EQ(ErrorReportCount(), 0u);
  // 8192 wide is accepted; the resized folder is wholly dirty, with frameRect's right edge at 8192
  // - 1 = 8191.
  EXPECT_EQ(LayerFolderResize(f, 8192, 2), 0);
  EXPECT_EQ(m->width, 8192u);
  EXPECT_TRUE(m->wholeDirty);
  EXPECT_EQ(m->frameRect[2], 8191);

  // A refused new folder leaves nothing behind.
  ErrorReportsReset();
  // A width of 9000 is refused at creation, and no folder node is left at W0/g.
  EXPECT_EQ(LayerImageCreate("W0/g", 9000, 10, 0), nullptr);
  EXPECT_EQ(ErrorLastReport().code, 100010u);
  EXPECT_EQ(ObjectNodeFind(root, "W0/g", kObjectFindFolder), nullptr);
  EXPECT_EQ(LayerImageCreate(nullptr, 1, 1, 0), nullptr);
  EXPECT_EQ(ErrorLastReport().code, 900020u);

  // A failed allocation names the file when there is one.
  ErrorReportsReset();
  // A one-entry error text table is installed for the allocation failure below and cleared again
  // afterwards.
  ErrorTextTable.count = 1;
  ErrorTextTable.codes[0] = 104030;
  ErrorTextTable.texts[0] = "no memory for %s";
  uint8_t* old = PixelBufferAlloc(1, 1);
  // 8192 by 2^17 pixels cannot be allocated; the result is null and the report text names the file
  // in brackets.
  EXPECT_EQ(ImageAllocBuffer(old, 8192, 1 << 17, "big.png"), nullptr);
  // 104030 always shows its built-in text; the file name goes into it.
  EXPECT_NE(ErrorLastReport().text.find("[big.png]"), std::string::npos);
  ErrorTextTable.count = 0;
  uint8_t* fresh = ImageAllocBuffer(old, 3, 2, nullptr);  // old is freed on success
  ASSERT_NE(fresh, nullptr);
  // The first 40 bytes are checked: the 24 image bytes plus one more row (12) and one more pixel
  // (4). All must be zero, so the buffer extends past the image and is zero-filled.
  for (int i = 0; i < 3 * 4 * 2 + 3 * 4 + 4; ++i) ASSERT_EQ(fresh[i], 0);
  std::free(fresh);
}

TEST_F(LayerFixture, LeafResizeKeepsTheImageTopLeftOverOpaqueBlack) {
  ObjectNode* leaf = Leaf("W0/a", 2, 2);
  ASSERT_EQ(LayerLeafResize(leaf, 3, 3), 0);
  const LayerImage* m = LayerOf(leaf);
  // The old 2x2 pixels keep their coordinates: (1, 1) was index 3 in a 2-wide image, so it stays
  // 0x01020303.
  EXPECT_EQ(LayerPixelAt(m, 0, 0), 0x01020300);
  EXPECT_EQ(LayerPixelAt(m, 1, 1), 0x01020303);
  // New pixels in the added column and row are opaque black, 0xFF000000.
  EXPECT_EQ(LayerPixelAt(m, 2, 0), 0xFF000000);
  EXPECT_EQ(LayerPixelAt(m, 0, 2), 0xFF000000);
  // As with a fresh buffer, one extra row and one extra pixel past the 3x3 image must read zero.
  for (int i = 3 * 3 * 4; i < 3 * 3 * 4 + 3 * 4 + 4; ++i) EXPECT_EQ(m->pixels[i], 0) << i;
  ASSERT_EQ(LayerLeafResize(leaf, 1, 1), 0);
  EXPECT_EQ(LayerPixelAt(m, 0, 0), 0x01020300);
  ErrorReportsReset();
  // A height of 0 keeps the width, drops the pixels and reports no error.
  EXPECT_EQ(LayerLeafResize(leaf, 1, 0), 0);
  EXPECT_EQ(m->width, 1u);
  EXPECT_EQ(m->height, 0u);
  EXPECT_EQ(m->pixels, nullptr);
  EXPECT_EQ(ErrorReportCount(), 0u);
}

TEST_F(LayerFixture, PropertyKeywords) {
  ObjectNode* n = Leaf("W0/a", 4, 4);
  LayerImage* m = LayerOf(n);
  // Cases run in order on the same node, so each starts from the values left by the ones before.
  // changed is LayerPropSet's return value, and read picks the field to check.
  struct Case {
    int keyword, op;
    int64_t value;
    int changed;
    int64_t (*read)(const LayerImage*);
    int64_t expected;
  };
  const Case cases[] = {
      {kLsX, kOpSet, 12, 1, [](const LayerImage* m) { return m->xHundredths; }, 1200},
      {kLsX, kOpSet, 12, 0, [](const LayerImage* m) { return m->x; }, 12},
      {kLsXHundredths, kOpSet, -150, 1, [](const LayerImage* m) { return m->x; }, -1},
      {kLsYHundredths, kOpAdd, 250, 1, [](const LayerImage* m) { return m->y; }, 2},
      {kLsY, kOpMul, 3, 1, [](const LayerImage* m) { return m->yHundredths; }, 600},
      {kLsSaturation, kOpAdd, 500, 1, [](const LayerImage* m) { return int64_t{m->saturation}; }, 256},
      {kLsRuleProgress, kOpSub, 300, 1, [](const LayerImage* m) { return int64_t{m->ruleProgress}; }, 0},
      {kLsRuleSoftness, kOpAdd, 77, 1, [](const LayerImage* m) { return int64_t{m->ruleSoftness}; }, 77},
      {kLsBlendMode, kOpSet, 25, 1, [](const LayerImage* m) { return int64_t{m->blendMode}; }, 25},
      {kLsBlendMode, kOpSet, 25, 0, [](const LayerImage* m) { return int64_t{m->blendMode}; }, 25},
      {kLsScaleX, kOpMul, 2, 1, [](const LayerImage* m) { return m->scaleX; }, 20000},
      {kLsScaleY, kOpDiv, 0, 0, [](const LayerImage* m) { return m->scaleY; }, 10000},
      {kLsCentreX, kOpSub, 5, 1, [](const LayerImage* m) { return m->centreX; }, -5},
      {kLsCentreY, kOpSet, 9, 1, [](const LayerImage* m) { return m->centreY; }, 9},
      {kLsEmote3, kOpAdd, 4, 1, [](const LayerImage* m) { return m->emoteValues[2]; }, 4},
      {kLsRotation2, kOpAdd, 4500, 1, [](const LayerImage* m) { return int64_t(m->rotation[1]); }, 4500},
      {kLsEmoteColour, kOpAdd, 0x7FFFFFFF, 1, [](const LayerImage* m) { return int64_t{m->emoteColour}; }, 0x1000000},
      {kLsByteValue, kOpSet, 0x1234, 1, [](const LayerImage* m) { return int64_t{m->byteValue}; }, 0x34},
      {kLsCrossFadeLevel, kOpAdd, 999, 1, [](const LayerImage* m) { return int64_t{m->crossFadeLevel}; }, 256},
      {kLsFlag, kOpAdd, 5, 1, [](const LayerImage* m) { return int64_t{m->flag}; }, 1},
      {kLsUserA, kOpAdd, kMax, 0, [](const LayerImage* m) { return m->userA; }, kMax},
      {kLsUserA, kOpAdd, 1, 0, [](const LayerImage* m) { return m->userA; }, kMin},
      {kLsUserB, kOpSub, 3, 0, [](const LayerImage* m) { return m->userB; }, -3},
      // Without the Direct3D layer mode the texture and draw keywords do nothing.
      {kLsTextures, kOpSet, 1, 0, [](const LayerImage* m) { return int64_t{m->kind}; }, 0},
      {kLsD3dDraw, kOpSet, 1, 0, [](const LayerImage* m) { return int64_t{m->kind}; }, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayerPropSet(n, c.keyword, c.op, c.value), c.changed) << "keyword " << c.keyword;
    EXPECT_EQ(c.read(m), c.expected) << "keyword " << c.keyword;
  }
  // Setting the cross-fade path returns 1 and setting the rule mask returns 0. Both paths are
  // stored as given.
  EXPECT_EQ(LayerPropSetText(n, kLsCrossFadePath, "partner"), 1);
  EXPECT_EQ(LayerPropSetText(n, kLsRuleMask, "rule.3"), 0);
  EXPECT_EQ(m->crossFadePath, "partner");
  EXPECT_EQ(m->ruleMaskPath, "rule.3");

  // Read back through the query keywords.
  EXPECT_EQ(LayerPropGet(n, kLgExists), 1);
  EXPECT_EQ(LayerPropGet(n, kLgX), -1);
  EXPECT_EQ(LayerPropGet(n, kLgYHundredths), 600);
  EXPECT_EQ(LayerPropGet(n, kLgBlendMode), 25);
  EXPECT_EQ(LayerPropGet(n, kLgWidth), 4);
  EXPECT_EQ(LayerPropGet(n, kLgEmote3), 4);
  EXPECT_EQ(LayerPropGet(n, kLgUserB), -3);
  EXPECT_EQ(LayerPropGet(n, kLgOpacity), 256);
  EXPECT_EQ(LayerPropGet(n, kLgProgress), 0);
  EXPECT_EQ(LayerPropGet(n, 99), 0);

  // In the Direct3D layer mode keyword 12 builds texture tiles through the drawing module.
  LayerRenderFlags.d3dLayerMode = 1;
  EXPECT_EQ(LayerPropSet(n, kLsTextures, kOpSet, 1), -1);  // no drawing module: a failure
  LayerHooks.texturesBuild = [](LayerImage* image, int w, int h) {
    image->tiles.maxTileWidth = static_cast<uint32_t>(w);
    image->tiles.maxTileHeight = static_cast<uint32_t>(h);
    return 0;
  };
  EXPECT_EQ(LayerPropSet(n, kLsTextures, kOpSet, 1), 1);
  EXPECT_EQ(m->kind, 1);
  EXPECT_EQ(m->tiles.maxTileWidth, 512u);
  EXPECT_EQ(m->tiles.maxTileHeight, 256u);
  EXPECT_EQ(LayerPropGet(n, kLgKind), 1);
}

TEST_F(LayerFixture, MasksAndPixelQueries) {
  ObjectNode* n = Leaf("W0/a", 3, 2);
  ObjectNode* mask = Leaf("W0/m", 3, 2);
  ObjectNode* other = Leaf("W0/o", 2, 2);
  LayerImage* m = LayerOf(n);
  std::memset(m->pixels, 0, 3 * 2 * 4);  // fully transparent
  // With every alpha byte 0, the bounds query has no pixel to bound and returns -1.
  EXPECT_EQ(LayerAlphaBounds(m, 1), -1);
  // Applying the mask copies each mask pixel's blue byte into alpha, so pixel i gets alpha i.
  // Pixel (2, 1) is index 5, giving alpha 5.
  EXPECT_EQ(LayerMaskApply(n, LayerOf(mask)), 0);
  EXPECT_EQ(m->hasAlpha, 1);
  EXPECT_EQ(LayerPixelAt(m, 2, 1) >> 24, 5);  // blue byte of mask pixel 5
  // Coordinates outside the 3x2 image, on either side, return -1.
  EXPECT_EQ(LayerPixelAt(m, 3, 0), -1);
  EXPECT_EQ(LayerPixelAt(m, 0, -1), -1);

  m->pixels[3] = 0;  // pixel (0, 0) transparent again
  // Alphas are now 0, 1, 2 in row 0 and 3, 4, 5 in row 1. The non-transparent pixels span columns
  // 0..2 and rows 0..1, and modes 1 to 4 return edges of that span. Unknown mode 9 returns 0.
  EXPECT_EQ(LayerAlphaBounds(m, 1), 0);
  EXPECT_EQ(LayerAlphaBounds(m, 2), 1);
  EXPECT_EQ(LayerAlphaBounds(m, 3), 0);
  EXPECT_EQ(LayerAlphaBounds(m, 4), 2);
  EXPECT_EQ(LayerAlphaBounds(m, 9), 0);

  // Applying a 2x2 mask to a 3x2 image fails and also sets the quit request.
  EXPECT_EQ(LayerMaskApply(n, LayerOf(other)), -1);  // sizes differ
  EXPECT_TRUE(QuitIsRequested());

  // Window points: the object's place is its position plus its ancestors'.
  LayerPropSet(w0, kLsX, kOpSet, 10);
  LayerPropSet(n, kLsX, kOpSet, 5);
  LayerPropSet(n, kLsY, kOpSet, 1);
  EXPECT_EQ(LayerPixelAtWindowPoint(n, 640, 480, 17, 2), LayerPixelAt(m, 2, 1));
  EXPECT_EQ(LayerPixelAtWindowPoint(n, 640, 480, 14, 2), -1);
  EXPECT_EQ(LayerPixelAtWindowPoint(n, 16, 480, 17, 2), -1);
}

}  // namespace
