// GPU drawing over OpenGL ES (Mesa's software renderer where there is no GPU): quads of every
// blend row, both effect passes, translation, scale and rotation against a reference rasteriser
// written here and against the CPU compositor where both draw alike; the exact copy; the tile
// plan; read-back; and failure injection at every device step, each ending in CPU drawing with
// no GPU object left alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ObjectTree.h"
#include "core/Settings.h"
#include "display/D3d.h"
#include "display/Display.h"
#include "engine/Startup.h"
#include "graphics/Blend.h"
#include "graphics/Layer.h"
#include "graphics/PixelBuffer.h"
#include "graphics/PixelOps.h"
#include "platform/Platform.h"
#include "platform/PlatformGpu.h"
#include "platform/test/PlatformGpuTest.h"
#include "platform/test/PlatformTest.h"
#include "tests/support/TestSupport.h"

namespace {

// Reads the 32-bit word at (x, y) with a row stride of width * 4 bytes. Callers keep x and y
// inside the image.
uint32_t Px(const LayerImage* m, int64_t x, int64_t y) {
  uint32_t v;
  std::memcpy(&v, m->pixels + (y * m->width + x) * 4, 4);
  return v;
}

// Straight colour in 0..1: red, green, blue, alpha.
struct Rgba {
  // Channels are indexed red 0, green 1, blue 2 and alpha 3, matching the per-channel loops below.
  double c[4];
};
Rgba FromWord(uint32_t v) {
  // The word is read as alpha in bits 24-31, red in 16-23, green in 8-15 and blue in 0-7, each
  // divided by 255.
  return Rgba{
      {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, (v >> 24) / 255.0}};
}

class D3d : public ::testing::Test {
 protected:
  // The pixel kernels and blend tables are set up once for the whole suite, because every test
  // here shares them.
  static void SetUpTestSuite() {
    PixelOpsInit(true, true);
    BlendTablesInit();
  }
  void SetUp() override {
    ASSERT_EQ(PlatformInit("test"), 0);
    TestEngineReset();
    PlatformTestGpuReset();
    D3dInstall();
  }
  void TearDown() override {
    // The engine is reset before the count is checked, so every test must release all its GPU
    // objects through the reset or by itself.
    TestEngineReset();
    EXPECT_EQ(PlatformGpuLiveObjects(), 0);
    PlatformTestGpuReset();
    PlatformShutdown();
  }
  // Window 0 of w x h with its root "W0", layer mode on, and a capture object "cap" of the
  // window's size outside the window's tree.
  void Window(int32_t w, int32_t h) {
    // Layer mode 1 makes D3dRenderFrame draw the tree on the device. The capture object is created
    // at the tree root, outside W0, so it is never drawn itself; it only receives the read-back
    // pixels.
    ASSERT_EQ(WindowObjectsCreate(), 0);
    main = EngineRun.GameWindowTable[0];
    main->width = w;
    main->height = h;
    w0 = LayerTreeCreate(w, h);
    ASSERT_NE(w0, nullptr);
    main->rootLayer = w0;
    root = ObjectTrees[kObjectTreeGraphics].root;
    EngineRun.D3dLayerMode = 1;
    ObjectNode* cap = ObjectNodeCreate(root, "cap", false, 0);
    LayerImage* cm = LayerImageAttach(cap);
    cm->width = static_cast<uint32_t>(w);
    cm->height = static_cast<uint32_t>(h);
    cm->pixels = PixelBufferAlloc(w, h);
    LayerCaptureObject = cap;
    capture = cm;
  }
  // A textured object with pixels from f(x, y).
  template <class F>
  LayerImage* Object(const char* path, int64_t key, uint32_t w, uint32_t h, F f) {
    ObjectNode* n = ObjectNodeCreate(root, path, false, key);
    LayerImage* m = LayerImageAttach(n);
    m->width = w;
    m->height = h;
    m->pixels = PixelBufferAlloc(w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t v = f(x, y);
        std::memcpy(m->pixels + (y * w + x) * 4, &v, 4);
      }
    // Marks the object as one drawn by the device, which is how the CPU test below tells the two
    // compositors apart. Textures are built only if a device already exists, with tiles of at most
    // 512 x 256.
    m->kind = 1;
    m->hasAlpha = 1;
    if (D3dState.device) {
      EXPECT_EQ(LayerTexturesBuild(m, 512, 256), 0);
    }
    // A zero centre makes rotation and scale act about the top-left corner unless a test sets a
    // centre.
    m->centreX = m->centreY = 0;
    return m;
  }
  void Place(LayerImage* m, double x, double y) {
    // Positions are kept in hundredths, and the whole-pixel x and y are truncated. For example,
    // 10.25 becomes 1025 and 10.
    m->xHundredths = static_cast<int64_t>(std::lround(x * 100));
    m->yHundredths = static_cast<int64_t>(std::lround(y * 100));
    m->x = m->xHundredths / 100;
    m->y = m->yHundredths / 100;
  }
  GameWindow* main = nullptr;
  ObjectNode* w0 = nullptr;
  ObjectNode* root = nullptr;
  LayerImage* capture = nullptr;
};

// ---- the reference rasteriser --------------------------------------------------------------

// A texture as the device samples it: the object's pixels in a tile of tw x th, zero beyond.
struct RefTexture {
  const LayerImage* m;
  int32_t tw, th;
  Rgba Texel(int32_t x, int32_t y) const {
    // The coordinates are clamped to the tile first, as with clamped addressing. Inside the tile
    // but beyond the object the texel is transparent zero, so the whole tile can be drawn.
    x = std::clamp(x, 0, tw - 1);
    y = std::clamp(y, 0, th - 1);
    if (x >= static_cast<int32_t>(m->width) || y >= static_cast<int32_t>(m->height))
      return Rgba{{0, 0, 0, 0}};
    return FromWord(Px(m, x, y));
  }
  Rgba Sample(double u, double v, bool point) const {
    const double fx = u * tw, fy = v * th;
    // Point sampling takes the texel under the floor of u * tw.
    if (point)
      return Texel(static_cast<int32_t>(std::floor(fx)), static_cast<int32_t>(std::floor(fy)));
    // Bilinear sampling sits on texel centres, so it subtracts half a texel. At fx = 10.5 the
    // weights are zero and texel 10 is returned exactly.
    const double ax = fx - 0.5, ay = fy - 0.5;
    const int32_t x0 = static_cast<int32_t>(std::floor(ax)),
                  y0 = static_cast<int32_t>(std::floor(ay));
    const double wx = ax - x0, wy = ay - y0;
    Rgba r{};
    const Rgba a = Texel(x0, y0), b = Texel(x0 + 1, y0), c = Texel(x0, y0 + 1),
               d = Texel(x0 + 1, y0 + 1);
    for (int i = 0; i < 4; ++i)
      r.c[i] =
          (a.c[i] * (1 - wx) + b.c[i] * wx) * (1 - wy) + (c.c[i] * (1 - wx) + d.c[i] * wx) * wy;
    return r;
  }
};

struct RefDraw {
  const LayerImage* m;
  int32_t mode;                        // blend mode as drawn
  // pass selects which formula makes the source colour: -1 is the plain stage path, 0 is the
  // cross-fade and 1 is the rule.
  int32_t pass = -1;                   // -1 stages, 0 cross-fade, 1 rule
  const LayerImage* second = nullptr;  // mask or cross-fade partner
  bool point = false;
};

double Factor(uint32_t f, const Rgba& s, const Rgba& d, int ch) {
  // Turns a device blend factor into its value for channel ch. Factors not listed count as 1.
  switch (f) {
    case kGpuBlendZero: return 0;
    case kGpuBlendOne: return 1;
    case kGpuBlendSrcColour: return s.c[ch];
    case kGpuBlendInvSrcColour: return 1 - s.c[ch];
    case kGpuBlendSrcAlpha: return s.c[3];
    case kGpuBlendInvSrcAlpha: return 1 - s.c[3];
    case kGpuBlendInvDestColour: return 1 - d.c[ch];
    default: return 1;
  }
}

// The blend table as the test reads it: mode, source, destination, operation.
struct RefRow {
  int32_t mode;
  uint32_t s, d, op;
};
// Modes without a row here, such as 4 and 12, get row 0 (Normal) from Row below.
const RefRow kRefRows[] = {
    {0, kGpuBlendSrcAlpha, kGpuBlendInvSrcAlpha, kGpuOpAdd},
    {1, kGpuBlendSrcAlpha, kGpuBlendOne, kGpuOpAdd},
    {2, kGpuBlendSrcAlpha, kGpuBlendOne, kGpuOpRevSubtract},
    {3, kGpuBlendZero, kGpuBlendSrcColour, kGpuOpAdd},
    {5, kGpuBlendInvDestColour, kGpuBlendOne, kGpuOpAdd},
    {6, kGpuBlendOne, kGpuBlendOne, kGpuOpMax},
    {7, kGpuBlendOne, kGpuBlendOne, kGpuOpMin},
    {9, kGpuBlendInvDestColour, kGpuBlendInvSrcColour, kGpuOpAdd},
};
const RefRow& Row(int32_t mode) {
  for (const RefRow& r : kRefRows)
    if (r.mode == mode) return r;
  return kRefRows[0];
}

// Draws one single-tile object into dst (w x h words) as the device should.
void RefDrawObject(const RefDraw& rd, std::vector<uint32_t>* dst, int32_t w, int32_t h) {
  const LayerImage* m = rd.m;
  uint32_t tws[32], ths[32];
  int32_t nx = 0, ny = 0;
  // Tile sizes come from the same plan the engine uses, limited by the device's maximum texture
  // size, so the quad has the tile's size and not the object's.
  ASSERT_EQ(D3dTilePlan(m->width, D3dState.maxTextureWidth, 512, 512, tws, &nx), 0);
  ASSERT_EQ(D3dTilePlan(m->height, D3dState.maxTextureHeight, 256, 256, ths, &ny), 0);
  ASSERT_EQ(nx * ny, 1) << "the reference draws single-tile objects";
  const RefTexture tex{m, static_cast<int32_t>(tws[0]), static_cast<int32_t>(ths[0])};
  const RefTexture tex2{rd.second, static_cast<int32_t>(tws[0]), static_cast<int32_t>(ths[0])};
  const double x = m->xHundredths / 100.0, y = m->yHundredths / 100.0;
  const double sx = m->scaleX / 10000.0, sy = m->scaleY / 10000.0;
  // The quad's edges lie half a pixel up and left of the position, and span the tile scaled by
  // scaleX and scaleY in units of 1/10000.
  const double left = x - 0.5, top = y - 0.5, right = left + tws[0] * sx,
               bottom = top + ths[0] * sy;
  // Models the texture-coordinate nudge for an edge at a fractional position. The fraction is
  // truncated to 1/65536 and divided by the tile size and by 4. At left = 9.75 the nudge is 0.75 /
  // size / 4.
  auto shift = [](double p, double size) {
    double whole;
    double f = std::modf(p, &whole);
    return std::trunc(f * 65536.0) / 65536.0 / size / 4.0;
  };
  const double cl = shift(left, tws[0]), cr = shift(right, tws[0]), ct = shift(top, ths[0]),
               cb = shift(bottom, ths[0]);
  // The roll is stored in hundredths of a degree, so 3000 is 30 degrees. The centre is in
  // hundredths of a pixel before scaling, so 2400 is 24 pixels from the left edge.
  const double roll = m->rotation[2] / 100.0 * M_PI / 180.0;
  const double cx = left + m->centreX / 100.0 * sx, cy = top + m->centreY / 100.0 * sy;
  // The draw opacity is capped at 255 and used as a fraction of 255 in the stage path.
  const double o = std::min(LayerDrawOpacity(m), 255) / 255.0;
  const RefRow& row = Row(rd.mode);
  for (int32_t py = 0; py < h; ++py) {
    for (int32_t px = 0; px < w; ++px) {
      // The pixel centre, turned back by the roll about the centre.
      const double dx = px - cx, dy = py - cy;
      // The pixel is turned back by the roll about the centre to find where it falls in the
      // unrotated quad.
      const double qx = dx * std::cos(roll) + dy * std::sin(roll) + cx;
      const double qy = -dx * std::sin(roll) + dy * std::cos(roll) + cy;
      const double s = (qx - left) / (right - left), t = (qy - top) / (bottom - top);
      if (s < 0 || s >= 1 || t < 0 || t >= 1) continue;
      // The 0..1 position across the quad is mapped onto cl..1+cr, so the nudges move only the
      // edges.
      const double u = cl + s * (1 + cr - cl), v = ct + t * (1 + cb - ct);
      const Rgba tx = tex.Sample(u, v, rd.point);
      Rgba src = tx;
      if (rd.pass == 0) {
        const Rgba t2 = tex2.Sample(u, v, rd.point);
        const double f = m->crossFadeLevel / 256.0;
        // Mixes the object with its partner by level / 256, then scales alpha by opacity / 256
        // rather than / 255.
        for (int i = 0; i < 4; ++i) src.c[i] = tx.c[i] * (1 - f) + t2.c[i] * f;
        src.c[3] *= std::min(LayerDrawOpacity(m), 255) / 256.0;
      } else if (rd.pass == 1) {
        const double mr = tex2.Sample(u, v, rd.point).c[0];
        const double p = m->ruleProgress, sf = m->ruleSoftness;
        // Only the mask's red channel counts. Example: progress 128 with softness 64 gives fade =
        // 128 * (4 + 128) / 65536, about 0.258. A mask value of 0 then gives 0.258 * 64, clamped
        // to 1, and a value of 0.6 gives a negative result, clamped to 0.
        const double fade = p * (256.0 / sf + 128.0) / 65536.0;
        src.c[3] = tx.c[3] * std::clamp((fade - 0.5 * mr) * sf, 0.0, 1.0) *
                   (std::min(LayerDrawOpacity(m), 255) / 256.0);
      } else if (row.mode == 0 || row.mode == 1) {
        // Rows 0 and 1 use source alpha as a factor, so only alpha takes the opacity.
        src.c[3] = tx.c[3] * o;
      } else {
        for (double& c : src.c) c *= o;
        for (int i = 0; i < 3; ++i) {
          // Multiply and Min have no alpha factor, so the colour is pulled toward white by (1 -
          // alpha). At alpha 0 the result is 1, which leaves the destination unchanged.
          if (row.mode == 3 || row.mode == 7) src.c[i] = 1 + (src.c[i] - 1) * src.c[3];
          // The row for mode 5 adds the source at factor one minus destination colour, so the
          // colour is premultiplied here.
          if (row.mode == 5) src.c[i] *= src.c[3];
        }
      }
      const uint32_t dv = (*dst)[static_cast<size_t>(py) * w + px];
      const Rgba d = FromWord(dv);
      double out[4];
      for (int ch = 0; ch < 4; ++ch) {
        const double a = src.c[ch] * Factor(row.s, src, d, ch);
        const double b = d.c[ch] * Factor(row.d, src, d, ch);
        double r = a + b;
        if (row.op == kGpuOpRevSubtract) r = b - a;
        // Min and Max ignore the factors and compare the raw channels.
        if (row.op == kGpuOpMin) r = std::min(src.c[ch], d.c[ch]);
        if (row.op == kGpuOpMax) r = std::max(src.c[ch], d.c[ch]);
        out[ch] = std::clamp(r, 0.0, 1.0);
      }
      // Each channel is rounded to the nearest of 256 steps and packed back as alpha, red, green,
      // blue.
      auto q = [](double c) { return static_cast<uint32_t>(std::lround(c * 255.0)); };
      (*dst)[static_cast<size_t>(py) * w + px] =
          (q(out[3]) << 24) | (q(out[0]) << 16) | (q(out[1]) << 8) | q(out[2]);
    }
  }
}

// Largest per-channel difference between the capture and a reference frame, skipping pixels
// whose reference neighbourhood differs from them by an edge (rotated edges are sampled
// differently by any two rasterisers).
int32_t MaxDiff(const LayerImage* cap, const std::vector<uint32_t>& ref, std::string* where,
                bool skipEdges = false) {
  int32_t worst = 0;
  const int32_t w = static_cast<int32_t>(cap->width), h = static_cast<int32_t>(cap->height);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t a = Px(cap, x, y), b = ref[static_cast<size_t>(y) * w + x];
      // Skips any pixel whose reference differs from a 3 x 3 neighbour by more than 24 in any
      // byte, alpha included.
      if (skipEdges) {
        bool edge = false;
        for (int dy = -1; dy <= 1 && !edge; ++dy)
          for (int dx = -1; dx <= 1 && !edge; ++dx) {
            const int32_t nx = std::clamp(x + dx, 0, w - 1), ny = std::clamp(y + dy, 0, h - 1);
            const uint32_t n = ref[static_cast<size_t>(ny) * w + nx];
            for (int s = 0; s < 32; s += 8)
              if (std::abs(int32_t((n >> s) & 255) - int32_t((b >> s) & 255)) > 24) edge = true;
          }
        if (edge) continue;
      }
      for (int s = 0; s < 32; s += 8) {
        const int32_t d = std::abs(int32_t((a >> s) & 255) - int32_t((b >> s) & 255));
        // Keeps the first pixel with the largest difference in any byte, and puts its position and
        // both words in the failure message.
        if (d > worst) {
          worst = d;
          char text[96];
          std::snprintf(text, sizeof text, "(%d, %d) got %08x want %08x", x, y, a, b);
          *where = text;
        }
      }
    }
  }
  return worst;
}

// A smooth picture with some translucency: gradients, so that sampling differences stay small.
uint32_t Smooth(uint32_t x, uint32_t y) {
  // x goes only up to 47 here, so red stays below 256 and nothing carries into the alpha byte.
  const uint32_t r = (x * 7 + 20) & 255, g = (y * 5 + 40) & 255, b = ((x + y) * 3) & 255;
  // Alpha runs from 128 to 255, so every pixel is partly opaque and Normal blending is exercised.
  const uint32_t a = 255 - ((x * 2 + y) & 127);
  return (a << 24) | (r << 16) | (g << 8) | b;
}
uint32_t Backdrop(uint32_t x, uint32_t y) {
  return 0xFF000000u | (((x * 4) & 255) << 16) | (((y * 6) & 255) << 8) | 0x60u;
}

TEST_F(D3d, EveryBlendRowAndBothPassesMatchTheReference) {
  Window(96, 64);
  ASSERT_EQ(D3dInit(), 0);
  struct Case {
    int32_t mode;
    int32_t opacity;
    double x, y;
    int64_t scale;
    float roll;
    int32_t pass;
    int32_t level;  // cross-fade level or rule progress
    int32_t softness;
  };
  // The fields are mode, opacity, x, y, scale, roll, pass, level and softness. The non-integer
  // position 10.25, 6.5 tests the coordinate nudges, and the scaled and rolled cases test the
  // geometry.
  const Case cases[] = {
      {0, 256, 10, 6, 10000, 0, -1, 0, 0},    {0, 128, 10.25, 6.5, 10000, 0, -1, 0, 0},
      {1, 200, 8, 4, 10000, 0, -1, 0, 0},     {2, 256, 8, 4, 10000, 0, -1, 0, 0},
      {3, 256, 8, 4, 10000, 0, -1, 0, 0},     {5, 180, 8, 4, 10000, 0, -1, 0, 0},
      {6, 256, 8, 4, 10000, 0, -1, 0, 0},     {7, 220, 8, 4, 10000, 0, -1, 0, 0},
      {9, 256, 8, 4, 10000, 0, -1, 0, 0},     {4, 256, 8, 4, 10000, 0, -1, 0, 0},
      {12, 90, 8, 4, 10000, 0, -1, 0, 0},     {0, 256, 4, 2, 15000, 0, -1, 0, 0},
      {0, 256, 20, 8, 10000, 3000, -1, 0, 0}, {1, 256, 20, 8, 12500, 9000, -1, 0, 0},
      {0, 256, 8, 4, 10000, 0, 0, 0, 0},      {0, 256, 8, 4, 10000, 0, 0, 128, 0},
      {0, 200, 8, 4, 10000, 0, 0, 255, 0},    {0, 256, 8, 4, 10000, 0, 1, 128, 64},
      {0, 256, 8, 4, 10000, 0, 1, 200, 16},   {3, 256, 8, 4, 10000, 0, 1, 100, 256},
  };
  // The backdrop under everything; a partner (cross-fade) and a mask of the object's size.
  LayerImage* bg = Object("W0/bg", 0, 96, 64, Backdrop);
  LayerImage* partner = Object("W0/partner", 1, 48, 40, [](uint32_t x, uint32_t y) {
    return 0xC0000000u | ((255 - x * 5) << 16) | ((y * 6) << 8) | 0x30u;
  });
  partner->shown = 0;
  LayerImage* mask = Object("W0/mask", 2, 48, 40,
                            [](uint32_t x, uint32_t) { return 0xFF000000u | ((x * 5) << 16); });
  mask->shown = 0;
  LayerImage* obj = Object("W0/obj", 3, 48, 40, Smooth);
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " pass " + std::to_string(c.pass) + " level " +
                 std::to_string(c.level));
    obj->blendMode = static_cast<int8_t>(c.mode);
    obj->opacity = static_cast<int16_t>(c.opacity);
    Place(obj, c.x, c.y);
    obj->scaleX = obj->scaleY = c.scale;
    obj->rotation[2] = c.roll;
    obj->centreX = 2400;
    obj->centreY = 2000;
    // An empty path turns off the pass that the other test cases use.
    obj->crossFadePath = c.pass == 0 ? "partner" : "";
    obj->crossFadeLevel = static_cast<int16_t>(c.level);
    obj->ruleMaskPath = c.pass == 1 ? "mask" : "";
    // Progress 256 outside the rule pass keeps the rule fields from affecting the stage path.
    obj->ruleProgress = static_cast<int16_t>(c.pass == 1 ? c.level : 256);
    obj->ruleSoftness = static_cast<int16_t>(c.softness);
    // The rule's slope (up to 64 per mask step) magnifies the device's 8-bit filtering of the
    // mask: rules are compared with point sampling, where the mask's values are exact.
    D3dState.pointSampling = c.pass == 1 ? 1 : 0;
    ASSERT_EQ(D3dRenderFrame(), 0);
    std::vector<uint32_t> ref(96 * 64, 0);
    // The backdrop is drawn with the same sampling as the object, because the device uses one
    // setting for the whole frame.
    RefDrawObject(RefDraw{bg, 0, -1, nullptr, c.pass == 1}, &ref, 96, 64);
    // Mode 4 and mode 12 have no blend row, so the device draws them as Normal.
    const int32_t drawn = (c.mode == 4 || c.mode == 12) ? 0 : c.mode;  // no row: Normal
    RefDrawObject(RefDraw{obj, drawn, c.pass, c.pass == 1 ? mask : partner, c.pass == 1}, &ref, 96,
                  64);
    std::string where;
    // Edges are skipped only for rotated cases, and every other pixel must agree within 2 steps.
    EXPECT_LE(MaxDiff(capture, ref, &where, c.roll != 0), 2) << where;
  }
}

TEST_F(D3d, NormalAgreesWithTheCpuCompositorOverAnOpaqueBackdrop) {
  Window(64, 48);
  ASSERT_EQ(D3dInit(), 0);
  LayerImage* bg = Object("W0/bg", 0, 64, 48, Backdrop);
  LayerImage* obj = Object("W0/obj", 1, 40, 30, Smooth);
  for (int32_t mode : {0}) {
    for (int32_t opacity : {256, 128, 40}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " opacity " + std::to_string(opacity));
      obj->blendMode = static_cast<int8_t>(mode);
      obj->opacity = static_cast<int16_t>(opacity);
      Place(obj, 12, 9);
      D3dState.pointSampling = 1;
      ASSERT_EQ(D3dRenderFrame(), 0);
      // The same two objects drawn by the CPU compositor.
      bg->kind = obj->kind = 0;
      // Marks the whole root dirty, so the CPU pass recomposes every pixel even though the objects
      // themselves were not marked.
      LayerMarkWhole(w0);
      LayerTreeCommit(root->firstChild);
      ASSERT_EQ(CompositeLayerTree(w0, 0, 0), 0);
      bg->kind = obj->kind = 1;
      const LayerImage* cpu = LayerOf(w0);
      int32_t worst = 0;
      for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
          for (int s = 0; s < 24; s += 8) {
            const int32_t d = std::abs(int32_t((Px(capture, x, y) >> s) & 255) -
                                       int32_t((Px(cpu, x, y) >> s) & 255));
            worst = std::max(worst, d);
          }
      EXPECT_LE(worst, 2);
    }
  }
}

TEST_F(D3d, UnscaledOpaqueObjectWithPointSamplingCopiesItsPixels) {
  Window(80, 60);
  ASSERT_EQ(D3dInit(), 0);
  D3dState.pointSampling = 1;
  LayerImage* obj = Object("W0/obj", 0, 33, 17, [](uint32_t x, uint32_t y) {
    return 0xFF000000u | ((x * 97 + y * 13) & 0xFFFFFFu);
  });
  Place(obj, 7, 11);
  ASSERT_EQ(D3dRenderFrame(), 0);
  for (uint32_t y = 0; y < 17; ++y)
    for (uint32_t x = 0; x < 33; ++x) ASSERT_EQ(Px(capture, 7 + x, 11 + y), Px(obj, x, y));
  // The pixels just left of and right of the object are 0, so the frame is cleared and the copy is
  // not shifted.
  EXPECT_EQ(Px(capture, 6, 11), 0u);
  EXPECT_EQ(Px(capture, 40, 11), 0u);
}

TEST_F(D3d, TiledObjectCopiesExactlyAcrossItsSeams) {
  Window(640, 320);
  ASSERT_EQ(D3dInit(), 0);
  D3dState.pointSampling = 1;
  // 600 x 300 in tiles of at most 512 x 256: 2 x 2 tiles, seams at x 512 and y 256.
  LayerImage* obj = Object("W0/obj", 0, 600, 300, [](uint32_t x, uint32_t y) {
    // The multiplier spreads the pattern, so neighbouring pixels differ and any shift at a seam
    // changes the count.
    return 0xFF000000u | ((x * 2654435761u + y * 40503u) & 0xFFFFFFu);
  });
  ASSERT_EQ(obj->tiles.countX, 2);
  ASSERT_EQ(obj->tiles.countY, 2);
  Place(obj, 13, 9);
  ASSERT_EQ(D3dRenderFrame(), 0);
  int32_t wrong = 0;
  for (uint32_t y = 0; y < 300; ++y)
    for (uint32_t x = 0; x < 600; ++x) wrong += Px(capture, 13 + x, 9 + y) != Px(obj, x, y);
  EXPECT_EQ(wrong, 0);
}

TEST_F(D3d, TilePlans) {
  struct Plan {
    int64_t length;
    int32_t device, engine, object;
    std::vector<uint32_t> sizes;
  };
  const Plan plans[] = {
      {1000, 512, 512, 0, {512, 512}},
      {600, 512, 256, 0, {256, 256, 128}},
      {1, 0, 0, 0, {16}},
      {17, 0, 0, 0, {32}},
      {8192, 16384, 0, 0, {8192}},
      {20000, 16384, 0, 0, {8192, 8192, 4096}},
      {31 * 256, 512, 256, 0, std::vector<uint32_t>(31, 256)},
  };
  for (const Plan& p : plans) {
    uint32_t sizes[32];
    int32_t n = 0;
    ASSERT_EQ(D3dTilePlan(p.length, p.device, p.engine, p.object, sizes, &n), 0) << p.length;
    EXPECT_EQ(std::vector<uint32_t>(sizes, sizes + n), p.sizes) << p.length;
  }
  uint32_t sizes[32];
  int32_t n = 0;
  // A plan is refused at its 32nd tile, so 31 tiles of 256 is the longest one accepted.
  EXPECT_EQ(D3dTilePlan(31 * 256 + 1, 512, 256, 0, sizes, &n), -1);  // the 32nd tile
  EXPECT_EQ(D3dTilePlan(8192, 16384, 256, 0, sizes, &n), -1);        // 8192 high: 32 rows
}

TEST_F(D3d, ObjectTilesOnASmallDeviceAndRefusedPlans) {
  // Sets a device whose textures are at most 512 wide, which forces this object into tiles.
  PlatformTestGpuCaps(512, 0, 0);
  Window(64, 48);
  ASSERT_EQ(D3dInit(), 0);
  EXPECT_EQ(D3dState.maxTextureWidth, 512);
  LayerImage* big = Object("W0/big", 0, 1000, 600, Smooth);
  // 1000 x 600 with tiles of at most 512 x 256 gives 2 x 3 tiles and 6 textures. The rest of the
  // array stays null.
  EXPECT_EQ(big->tiles.countX, 2);
  EXPECT_EQ(big->tiles.countY, 3);
  EXPECT_EQ(big->tiles.widths[1], 512u);
  EXPECT_EQ(big->tiles.heights[2], 128u);
  for (int i = 0; i < 6; ++i) EXPECT_NE(big->textures[i], nullptr);
  EXPECT_EQ(big->textures[6], nullptr);
  // 8192 x 4352: 16 x 17 tiles do not fit the object's 256 textures: refused, nothing kept.
  const uint64_t boxes = ErrorBoxCount();
  ObjectNode* n = ObjectNodeCreate(root, "W0/huge", false, 1);
  LayerImage* huge = LayerImageAttach(n);
  huge->width = 8192;
  huge->height = 4352;
  huge->pixels = PixelBufferAlloc(8192, 4352);
  huge->kind = 1;
  const int32_t live = PlatformGpuLiveObjects();
  EXPECT_EQ(LayerTexturesBuild(huge, 512, 256), -1);
  EXPECT_EQ(ErrorBoxCount(), boxes + 1);
  EXPECT_EQ(PlatformGpuLiveObjects(), live);
  EXPECT_EQ(huge->textures[0], nullptr);
  // 1 x 1 draws; a texture the device refuses gives the box and no textures.
  LayerImage* tiny = Object("W0/tiny", 2, 1, 1, [](uint32_t, uint32_t) { return 0xFF123456u; });
  EXPECT_NE(tiny->textures[0], nullptr);
  Place(tiny, 3, 4);
  D3dState.pointSampling = 1;
  ASSERT_EQ(D3dRenderFrame(), 0);
  EXPECT_EQ(Px(capture, 3, 4) & 0xFFFFFF, 0x123456u);
  // Fails the next texture creation only once, so the build fails with no textures, and the next
  // frame draws without this object.
  PlatformTestGpuFail(kGpuStepTextureCreate, 0, 1);
  EXPECT_EQ(LayerTexturesBuild(tiny, 512, 256), -1);
  EXPECT_EQ(tiny->textures[0], nullptr);
  ASSERT_EQ(D3dRenderFrame(), 0);  // an object without textures is skipped
}

TEST_F(D3d, SixteenBitTexturesKeepFourBitsPerChannel) {
  EngineSettings.TextureFormat = 26;
  EngineSettings.TextureDither = 0;
  Window(32, 32);
  ASSERT_EQ(D3dInit(), 0);
  D3dState.pointSampling = 1;
  LayerImage* obj = Object("W0/obj", 0, 16, 16, [](uint32_t, uint32_t) { return 0xFF8844CCu; });
  ASSERT_EQ(D3dRenderFrame(), 0);
  // With this texture format, each channel keeps 4 bits. 0x8, 0x4 and 0xC expand back to 0x88,
  // 0x44 and 0xCC, so this colour survives exactly.
  EXPECT_EQ(Px(capture, 5, 5), 0xFF8844CCu);  // 4-bit values 8, 4, C repeat exactly
  // Grey 128 lies between two 4-bit steps: plain rounding gives one of them everywhere, the
  // diffusion of entry 14 mixes both so that the area keeps its mean.
  for (uint8_t dither : {0, 1}) {
    EngineSettings.TextureDither = dither;
    const uint32_t grey = 0xFF808080u;
    for (uint32_t i = 0; i < 16 * 16; ++i) std::memcpy(obj->pixels + i * 4, &grey, 4);
    // Textures must be rebuilt after the pixels change, otherwise the device still shows the
    // previous colour.
    ASSERT_EQ(LayerTexturesBuild(obj, 512, 256), 0);
    obj->centreX = obj->centreY = 0;
    ASSERT_EQ(D3dRenderFrame(), 0);
    double sum = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) sum += Px(capture, x, y) & 255;
    if (dither) {
      EXPECT_NEAR(sum / 256.0, 128.0, 2.0);
    } else {
      // Without dither, 0x80 is rounded to the 4-bit step that reads back as 0x88.
      EXPECT_EQ(Px(capture, 3, 3) & 255, 0x88u);
    }
  }
}

TEST_F(D3d, CaptureOfAnotherSizeShowsTheBoxAndCopiesNothing) {
  Window(40, 30);
  ASSERT_EQ(D3dInit(), 0);
  Object("W0/obj", 0, 8, 8, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
  // A capture narrower than the window makes the frame show a box naming both sizes. The read-back
  // is skipped and the capture stays zero.
  capture->width = 20;
  const uint64_t boxes = ErrorBoxCount();
  ASSERT_EQ(D3dRenderFrame(), 0);
  EXPECT_EQ(ErrorBoxCount(), boxes + 1);
  EXPECT_NE(ErrorLastBox().text.find("(20, 30) --- (40, 30)"), std::string::npos);
  EXPECT_EQ(Px(capture, 0, 0), 0u);
  capture->width = 40;
  LayerCaptureObject = nullptr;  // no capture object: nothing drawn
  ASSERT_EQ(D3dRenderFrame(), 0);
}

TEST_F(D3d, EditCommandSpritePasteAndCapture) {
  Window(32, 24);
  // Without a device the paste fails and the capture does nothing.
  LayerImage* green = Object("W0/green", 0, 8, 8, [](uint32_t, uint32_t) { return 0xFF00FF00u; });
  green->shown = 0;
  LayerImage* sprite = Object("W0/sprite", 1, 8, 8, [](uint32_t, uint32_t) { return 0xFFFF0000u; });
  // Before D3dInit there is no device, so the paste returns -1. The capture returns 0 and leaves
  // green at its old size.
  EXPECT_EQ(D3dSpritePaste(green->node, sprite->node), -1);
  EXPECT_EQ(D3dCaptureObject(sprite->node, green->node), 0);
  EXPECT_EQ(green->width, 8u);
  ASSERT_EQ(D3dInit(), 0);
  D3dState.pointSampling = 1;
  // Textures have to be built by hand here, because Object ran before any device existed.
  ASSERT_EQ(LayerTexturesBuild(sprite, 512, 256), 0);
  Place(sprite, 4, 2);
  sprite->centreX = sprite->centreY = 0;
  ASSERT_EQ(D3dRenderFrame(), 0);
  EXPECT_EQ(Px(capture, 5, 3), 0xFFFF0000u);
  // The paste puts the green object's pixels into the sprite's tiles.
  EXPECT_EQ(D3dSpritePaste(green->node, sprite->node), 0);
  ASSERT_EQ(D3dRenderFrame(), 0);
  EXPECT_EQ(Px(capture, 5, 3), 0xFF00FF00u);
  // The sprite covers 4..11 by 2..9, so column 3 outside it stays clear.
  EXPECT_EQ(Px(capture, 3, 3), 0u);
  // The capture draws the sprite alone into the other object, at the back buffer's size.
  EXPECT_EQ(D3dCaptureObject(sprite->node, green->node), 0);
  EXPECT_EQ(green->width, 32u);
  EXPECT_EQ(green->height, 24u);
  EXPECT_EQ(Px(green, 11, 9), 0xFF00FF00u);
  EXPECT_EQ(Px(green, 12, 10), 0u);
}

// ---- failure injection ------------------------------------------------------------------------

TEST_F(D3d, EveryDeviceStepFailsWithItsBoxAndLeavesNothingAlive) {
  struct Case {
    const char* name;
    // step, skip and count go to PlatformTestGpuFail, and a count of -1 fails every call. result
    // is what D3dInit must return.
    int32_t step, skip, count;
    int32_t result;
    const char* boxPart;  // part of the last box's text
  };
  const Case cases[] = {
      {"object", kGpuStepProbe, 0, 1, 1, "[DX]"},
      {"every device", kGpuStepOpenDevice, 0, -1, 1, "[Direct3D"},
      {"back buffer", kGpuStepTextureCreate, 0, 1, 1,
       "\x83o\x83"
       "b\x83N\x83o"},
      {"Render", kGpuStepTextureCreate, 1, 1, -1, "Render "},
      {"GetSS", kGpuStepTextureCreate, 2, 1, -1, "GetSS "},
      {"declaration", kGpuStepStreamCreate, 0, 1, 0, "CreateVertexDeclaration"},
      {"stage program", kGpuStepProgramCreate, 0, 1, 0, "CreateVertexDeclaration"},
      {"effect", kGpuStepProgramCreate, 1, 1, 1, "Shader Init Error."},
      {"white", kGpuStepTextureCreate, 3, 1, 0, "WHITETEXBUF ERROR."},
      {"black", kGpuStepTextureCreate, 4, 1, 0, "BLACKTEXBUF ERROR."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEngineReset();
    PlatformTestGpuReset();
    Window(32, 24);
    // Opening the device is the first attempt in a chain, so the two later attempts must fail as
    // well for the whole chain to fail.
    if (c.step == kGpuStepOpenDevice) {
      PlatformTestGpuFail(kGpuStepOpenSurfaceless, 0, -1);
      PlatformTestGpuFail(kGpuStepOpenPbuffer, 0, -1);
    }
    PlatformTestGpuFail(c.step, c.skip, c.count);
    const uint64_t boxes = ErrorBoxCount();
    EXPECT_EQ(D3dInit(), c.result);
    EXPECT_GT(ErrorBoxCount(), boxes);
    EXPECT_NE(ErrorLastBox().text.find(c.boxPart), std::string::npos) << ErrorLastBox().text;
    // A failed init must leave no device and no GPU objects. An init that returns 0 still shows
    // its box.
    if (c.result != 0) {
      EXPECT_EQ(PlatformGpuLiveObjects(), 0);
      EXPECT_EQ(D3dState.device, 0);
    }
    // Release has to clean up after both a failed and a successful init.
    D3dRelease();
    EXPECT_EQ(PlatformGpuLiveObjects(), 0);
  }
}

TEST_F(D3d, DeviceChainFallsBackAttemptByAttempt) {
  Window(32, 24);
  PlatformTestGpuFail(kGpuStepOpenDevice, 0, -1);
  ASSERT_EQ(D3dInit(), 0);
  // When the first attempt fails, the surfaceless attempt is tried once. When that fails too, the
  // pbuffer attempt is tried once.
  EXPECT_EQ(PlatformTestGpuCalls(kGpuStepOpenSurfaceless), 1);
  D3dRelease();
  PlatformTestGpuFail(kGpuStepOpenSurfaceless, 0, -1);
  ASSERT_EQ(D3dInit(), 0);
  EXPECT_EQ(PlatformTestGpuCalls(kGpuStepOpenPbuffer), 1);
  D3dRelease();
  // Settings entry 12 skips the first attempt.
  EngineSettings.D3dSkipHardwareVertex = 1;
  PlatformTestGpuReset();
  ASSERT_EQ(D3dInit(), 0);
  EXPECT_EQ(PlatformTestGpuCalls(kGpuStepOpenDevice), 0);
}

TEST_F(D3d, AContextBelowEs3IsRefusedOnceAsTheShaderCheck) {
  // Sets the context's version below ES3, which the shader check refuses.
  PlatformTestGpuCaps(0, 2, 0);
  Window(32, 24);
  const uint64_t boxes = ErrorBoxCount();
  // The refusal returns 1 with exactly one box and leaves nothing alive.
  EXPECT_EQ(D3dInit(), 1);
  EXPECT_EQ(ErrorBoxCount(), boxes + 1);
  EXPECT_EQ(ErrorLastBox().title,
            "\x8a\xc2\x8b\xab\x83`\x83"
            "F\x83"
            "b\x83N");
  EXPECT_EQ(PlatformGpuLiveObjects(), 0);
  // The check runs once: a later device is not checked again.
  EXPECT_EQ(D3dInit(), 0);
}

TEST_F(D3d, MissingTechniqueOrPassIsRefused) {
  Window(32, 24);
  const D3dEffectPass other[] = {{"Other", "Pass0", "void main() { fragColour = vec4(1.0); }"}};
  // Replaces the global effect table with passes that do not match the technique name. The default
  // table is restored at the end, so later tests still use it.
  D3dEffect = D3dEffectTable{other, 1};
  EXPECT_EQ(D3dInit(), 1);
  EXPECT_NE(ErrorLastBox().text.find("\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83"
                                     "e\x83N\x83j\x83"
                                     "b\x83N\x96\xbc"),
            std::string::npos);
  EXPECT_EQ(PlatformGpuLiveObjects(), 0);
  // Has the right technique but only one pass, so init still returns 1.
  const D3dEffectPass onlyOne[] = {
      {kD3dTechniqueName, "Pass0", "void main() { fragColour = vec4(1.0); }"}};
  D3dEffect = D3dEffectTable{onlyOne, 1};
  EXPECT_EQ(D3dInit(), 1);
  EXPECT_EQ(PlatformGpuLiveObjects(), 0);
  // Has the right names but source that cannot compile, so init returns 1 with the shader box.
  const D3dEffectPass broken[] = {{kD3dTechniqueName, "Pass0", "not a shader"}};
  D3dEffect = D3dEffectTable{broken, 1};
  EXPECT_EQ(D3dInit(), 1);
  EXPECT_NE(ErrorLastBox().text.find("Shader Init Error."), std::string::npos);
  EXPECT_EQ(PlatformGpuLiveObjects(), 0);
  D3dEffect = kD3dEffectDefault;
}

TEST_F(D3d, LostDeviceMidFrameIsRebuiltWithItsTiles) {
  Window(48, 32);
  ASSERT_EQ(D3dInit(), 0);
  D3dState.pointSampling = 1;
  LayerImage* obj = Object("W0/obj", 0, 16, 16, [](uint32_t, uint32_t) { return 0xFF00FF00u; });
  Place(obj, 4, 4);
  const void* before = obj->textures[0];
  // A device that reports itself lost (drawing goes on), then one ready to be made again.
  PlatformTestGpuStatus(1, 1);
  ASSERT_EQ(D3dRenderFrame(), 0);
  EXPECT_EQ(Px(capture, 5, 5), 0xFF00FF00u);
  PlatformTestGpuStatus(2, 1);
  std::memset(capture->pixels, 0, 48 * 32 * 4);
  ASSERT_EQ(D3dRenderFrame(), 0);
  EXPECT_NE(obj->textures[0], before);
  EXPECT_NE(obj->textures[0], nullptr);
  EXPECT_EQ(Px(capture, 5, 5), 0xFF00FF00u);
  // The window code's request does the same; a device that cannot be made again falls back to
  // CPU drawing for good, with the box, and leaves nothing alive.
  D3dRebuildRequest();
  PlatformTestGpuFail(kGpuStepProbe, 0, -1);
  const uint64_t boxes = ErrorBoxCount();
  ASSERT_EQ(D3dRenderFrame(), 0);
  EXPECT_EQ(ErrorBoxCount(), boxes + 2);  // the creation's own box, then the fallback's
  EXPECT_NE(ErrorLastBox().text.find("GPU"), std::string::npos);
  EXPECT_EQ(EngineRun.D3dLayerMode, 0);
  EXPECT_EQ(LayerRenderFlags.d3dLayerMode, 0);
  EXPECT_EQ(PlatformGpuLiveObjects(), 0);
  EXPECT_EQ(obj->textures[0], nullptr);
  EXPECT_EQ(obj->kind, 0);  // the CPU compositor draws it from now on
}

TEST_F(D3d, FailuresWhileDrawingOnlyLog) {
  Window(32, 24);
  ASSERT_EQ(D3dInit(), 0);
  Object("W0/obj", 0, 8, 8, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
  std::memset(capture->pixels, 0x11, 32 * 24 * 4);
  // Each of these steps fails once while drawing, and the frame still returns 0.
  for (int32_t step : {kGpuStepDraw, kGpuStepClear, kGpuStepTargetSet}) {
    PlatformTestGpuFail(step, 0, 1);
    EXPECT_EQ(D3dRenderFrame(), 0);
  }
  // A failed read-back leaves the capture as it was.
  std::memset(capture->pixels, 0x11, 32 * 24 * 4);
  // The read-back fails once, so the capture keeps the 0x11 bytes written just before.
  PlatformTestGpuFail(kGpuStepReadBack, 0, 1);
  EXPECT_EQ(D3dRenderFrame(), 0);
  EXPECT_EQ(Px(capture, 0, 0), 0x11111111u);
}

}  // namespace
