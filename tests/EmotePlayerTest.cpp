// The E-mote player library (libvtemote.so) under the whole engine: a game whose folder holds the
// library loads a character file made from the test's own parts, and the GPU drawing of each
// frame has the library draw it. What it drew is compared with a small software rasteriser of
// the test's own (placement, part transforms, mesh, bilinear sampling, blending written here from
// the format's description); variables and timelines run on the engine's frame clock and are read
// by the script through command 13; hostile character files give no player.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "display/D3d.h"
#include "display/Emote.h"
#include "emote/EmoteCharacter.h"
#include "emote/EmoteDescription.h"
#include "graphics/Layer.h"
#include "platform/PlatformGpu.h"
#include "platform/test/PlatformTest.h"
#include "script/Var.h"
#include "tests/DisplayGameRun.h"
#include "tests/EngineGameRun.h"

namespace {

const std::string kLibrary = std::string(VANTIR_BINARY_DIR) + "/libvtemote.so";

// ---- the test's characters ------------------------------------------------------------------

// A w x h part image, straight RGBA, from px(x, y) = 0xAARRGGBB.
template <class Pixel>
std::vector<uint8_t> Rgba(int w, int h, Pixel px) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = px(x, y);
      uint8_t* o = &out[(size_t(y) * w + x) * 4];
      o[0] = uint8_t(v >> 16);
      o[1] = uint8_t(v >> 8);
      o[2] = uint8_t(v);
      o[3] = uint8_t(v >> 24);
    }
  return out;
}

struct TestImage {
  int w, h;
  std::vector<uint8_t> rgba;
};

// Two parts' images: a smooth opaque gradient and a half-transparent one.
TestImage BodyImage() {
  return {40, 30, Rgba(40, 30, [](int x, int y) {
            return 0xFF000000u | uint32_t(60 + 4 * x) << 16 | uint32_t(40 + 5 * y) << 8 |
                   uint32_t(200 - 3 * x);
          })};
}
TestImage HeadImage() {
  return {24, 20, Rgba(24, 20, [](int x, int y) {
            return uint32_t(120 + 5 * x) << 24 | uint32_t(230 - 4 * y) << 16 |
                   uint32_t(90 + 6 * x) << 8 | 70u;
          })};
}

VtEmoteImage Image(const char* name, const TestImage& t) {
  VtEmoteImage im;
  im.name = name;
  im.png = VtEmotePngEncode(t.rgba.data(), t.w, t.h);
  return im;
}

// body (40 x 30, pivot at its middle) with a child head (24 x 20); variable "bend" bends the
// body's 2 x 2 mesh (its middle column's points move right by 6 px at bend = 1) and "turn"
// turns the head by up to 30 degrees; "blink" drives the head's opacity.
VtEmoteCharacter TestCharacter(const float body[9], const float head[9]) {
  VtEmoteCharacter c;
  c.images = {Image("body", BodyImage()), Image("head", HeadImage())};
  VtEmotePart b;
  b.name = "body";
  b.image = 0;
  b.pivotX = 20;
  b.pivotY = 15;
  std::copy(body, body + 9, b.values);
  b.meshColumns = b.meshRows = 2;
  VtEmotePart h;
  h.name = "head";
  h.parent = 0;
  h.image = 1;
  h.pivotX = 12;
  h.pivotY = 20;
  std::copy(head, head + 9, h.values);
  c.parts = {b, h};
  c.variables = {{"bend", 0, 1, 0}, {"turn", -1, 1, 0}, {"blink", 0, 1, 0}};
  VtEmoteBinding bend;
  bend.variable = 0;
  bend.part = 0;
  bend.property = kVtEmoteMesh;
  bend.inputs = {0, 1};
  bend.outputs.assign(2 * 9 * 2, 0.0f);
  for (int row = 0; row < 3; ++row) bend.outputs[9 * 2 + (row * 3 + 1) * 2] = 6.0f;
  VtEmoteBinding turn;
  turn.variable = 1;
  turn.part = 1;
  turn.property = kVtEmoteRotation;
  turn.inputs = {-1, 1};
  turn.outputs = {-30, 30};
  VtEmoteBinding blink;
  blink.variable = 2;
  blink.part = 1;
  blink.property = kVtEmoteOpacity;
  blink.inputs = {0, 1};
  blink.outputs = {0, -1};
  c.bindings = {bend, turn, blink};
  VtEmoteTimeline breathe;  // looped: bend 0 -> 1 -> 0 over 60 frames
  breathe.name = "breathe";
  breathe.flags = kVtEmoteLoop;
  breathe.length = 60;
  breathe.tracks = {{0, {{0, 0}, {30, 1}, {60, 0}}}};
  VtEmoteTimeline wink;  // once: blink 0 -> 1 over 10 frames
  wink.name = "wink";
  wink.length = 10;
  wink.tracks = {{2, {{0, 0}, {10, 1}}}};
  c.timelines = {breathe, wink};
  return c;
}

// ---- the reference rasteriser ----------------------------------------------------------------

struct Affine {
  double a, b, c, d, e, f;  // x' = a x + b y + c, y' = d x + e y + f
  std::array<double, 2> Map(double x, double y) const { return {a * x + b * y + c, d * x + e * y + f}; }
  Affine Then(const Affine& n) const {  // this after n
    return {a * n.a + b * n.d, a * n.b + b * n.e, a * n.c + b * n.f + c,
            d * n.a + e * n.d, d * n.b + e * n.e, d * n.c + e * n.f + f};
  }
};
Affine Place(double x, double y, double degreesClockwise, double sx, double sy) {
  const double r = degreesClockwise * M_PI / 180.0, cs = std::cos(r), sn = std::sin(r);
  return {cs * sx, -sn * sy, x, sn * sx, cs * sy, y};
}

// Premultiplied float pixels of the target.
struct Frame {
  int w, h;
  std::vector<std::array<double, 4>> px;
  std::vector<uint8_t> uncertain;  // a pixel centre close to a triangle's edge
};

std::array<double, 4> Bilinear(const TestImage& im, double u, double v) {
  const double x = u * im.w - 0.5, y = v * im.h - 0.5;
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  std::array<double, 4> out{};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const int sx = std::clamp(x0 + i, 0, im.w - 1), sy = std::clamp(y0 + j, 0, im.h - 1);
      const uint8_t* p = &im.rgba[(size_t(sy) * im.w + sx) * 4];
      const double wgt = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
      const double a = p[3];
      // The texture holds colour with alpha multiplied in, rounded to 8 bits.
      for (int k = 0; k < 3; ++k) out[k] += wgt * std::floor((p[k] * a + 127) / 255) / 255.0;
      out[3] += wgt * a / 255.0;
    }
  return out;
}

// One part: a grid of (cols + 1) x (rows + 1) points (target pixels) over the image, drawn
// with colour multipliers and opacity, over the frame ("over" with alpha multiplied in, the
// frame kept in 8 bits as a GPU target is).
void DrawPart(Frame* f, const TestImage& im, const std::vector<std::array<double, 2>>& pts,
              int cols, int rows, const double colour[4]) {
  struct Tri {
    std::array<double, 2> p[3];
    std::array<double, 2> uv[3];
  };
  std::vector<Tri> tris;
  auto uvOf = [&](int q, int r) { return std::array<double, 2>{double(q) / cols, double(r) / rows}; };
  for (int r = 0; r < rows; ++r)
    for (int q = 0; q < cols; ++q) {
      const int k = r * (cols + 1) + q;
      const int ids[4][2] = {{q, r}, {q + 1, r}, {q, r + 1}, {q + 1, r + 1}};
      const int pk[4] = {k, k + 1, k + cols + 1, k + cols + 2};
      Tri t1{{pts[pk[0]], pts[pk[1]], pts[pk[2]]},
             {uvOf(ids[0][0], ids[0][1]), uvOf(ids[1][0], ids[1][1]), uvOf(ids[2][0], ids[2][1])}};
      Tri t2{{pts[pk[1]], pts[pk[3]], pts[pk[2]]},
             {uvOf(ids[1][0], ids[1][1]), uvOf(ids[3][0], ids[3][1]), uvOf(ids[2][0], ids[2][1])}};
      tris.push_back(t1);
      tris.push_back(t2);
    }
  double x0 = f->w, y0 = f->h, x1 = 0, y1 = 0;  // the pixels the part may touch
  for (const auto& p : pts) {
    x0 = std::min(x0, p[0]);
    y0 = std::min(y0, p[1]);
    x1 = std::max(x1, p[0]);
    y1 = std::max(y1, p[1]);
  }
  for (int y = std::max(0, int(y0) - 1); y < std::min(f->h, int(y1) + 2); ++y)
    for (int x = std::max(0, int(x0) - 1); x < std::min(f->w, int(x1) + 2); ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      for (const Tri& t : tris) {
        double w[3];
        const double area = (t.p[1][0] - t.p[0][0]) * (t.p[2][1] - t.p[0][1]) -
                            (t.p[2][0] - t.p[0][0]) * (t.p[1][1] - t.p[0][1]);
        if (std::fabs(area) < 1e-9) continue;
        bool near = false;
        for (int i = 0; i < 3; ++i) {
          const auto& a = t.p[(i + 1) % 3];
          const auto& b = t.p[(i + 2) % 3];
          const double e = (b[0] - a[0]) * (cy - a[1]) - (cx - a[0]) * (b[1] - a[1]);
          w[i] = e / area;
          const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
          if (std::fabs(e) / len < 0.02) near = true;
        }
        if (w[0] < -1e-9 || w[1] < -1e-9 || w[2] < -1e-9) {
          if (near) f->uncertain[size_t(y) * f->w + x] = 1;
          continue;
        }
        if (near) f->uncertain[size_t(y) * f->w + x] = 1;
        const double u = w[0] * t.uv[0][0] + w[1] * t.uv[1][0] + w[2] * t.uv[2][0];
        const double v = w[0] * t.uv[0][1] + w[1] * t.uv[1][1] + w[2] * t.uv[2][1];
        std::array<double, 4> s = Bilinear(im, u, v);
        for (int k = 0; k < 3; ++k) s[k] *= colour[k] * colour[3];
        s[3] *= colour[3];
        std::array<double, 4>& d = f->px[size_t(y) * f->w + x];
        for (int k = 0; k < 4; ++k) d[k] = std::round((s[k] + d[k] * (1 - s[3])) * 255) / 255;
        break;  // each pixel of a part is drawn once
      }
    }
}

// How the character is placed and posed, as the script sets it.
struct Pose {
  const char* what;
  float body[9];
  float head[9];
  int64_t x, y;          // object position (pixels)
  int64_t scale;         // object scale x (10000 = 100 %)
  int64_t rotation;      // object rotation 3 (hundredths of a degree)
  int64_t emoteX, emoteY;  // E-mote values 1 and 2 (hundredths of a pixel)
  int64_t colour;        // E-mote colour
  int64_t param1;        // command 12 keyword 5 (x / 256 = opacity)
  float bend, turn;
  bool grey = false;  // saturation 0 (keyword 27): the parts' rows go through the engine's filter
};

// The reference frame of a pose: the character's origin at the object's position less the
// E-mote values, turned by minus the object's rotation and scaled by its scale; each part at
// its own place, angle and scale within its parent, its image's pivot on its origin.
Frame Reference(const Pose& c, int w, int h) {
  Frame f{w, h, std::vector<std::array<double, 4>>(size_t(w) * h, {0, 0, 0, 0}),
          std::vector<uint8_t>(size_t(w) * h, 0)};
  const Affine origin = Place(double(c.x) - c.emoteX / 100.0, double(c.y) - c.emoteY / 100.0,
                              -c.rotation / 100.0, c.scale / 10000.0, c.scale / 10000.0);
  const double tint[3] = {double((c.colour >> 16) & 255) / 128, double((c.colour >> 8) & 255) / 128,
                          double(c.colour & 255) / 128};
  const double opacity = std::min(1.0, c.param1 / 256.0);
  TestImage body = BodyImage(), head = HeadImage();
  for (TestImage* im : {&body, &head})
    for (size_t i = 0; c.grey && i < im->rgba.size(); i += 4) {
      const uint8_t g = uint8_t((im->rgba[i] + im->rgba[i + 1] + im->rgba[i + 2]) / 3);
      im->rgba[i] = im->rgba[i + 1] = im->rgba[i + 2] = g;
    }
  // body: its mesh's middle column moved right by 6 x bend.
  const Affine bodyAt = origin.Then(Place(c.body[0], c.body[1], c.body[2], c.body[3], c.body[4]));
  std::vector<std::array<double, 2>> pts;
  for (int r = 0; r <= 2; ++r)
    for (int q = 0; q <= 2; ++q)
      pts.push_back(bodyAt.Map(q * 20.0 + (q == 1 ? 6.0 * c.bend : 0.0) - 20, r * 15.0 - 15));
  double bc[4] = {c.body[6] * tint[0], c.body[7] * tint[1], c.body[8] * tint[2],
                  c.body[5] * opacity};
  DrawPart(&f, body, pts, 2, 2, bc);
  const Affine headAt =
      bodyAt.Then(Place(c.head[0], c.head[1], c.head[2] + 30.0 * c.turn, c.head[3], c.head[4]));
  pts.clear();
  for (int r = 0; r <= 1; ++r)
    for (int q = 0; q <= 1; ++q) pts.push_back(headAt.Map(q * 24.0 - 12, r * 20.0 - 20));
  double hc[4] = {c.head[6] * c.body[6] * tint[0], c.head[7] * c.body[7] * tint[1],
                  c.head[8] * c.body[8] * tint[2], c.head[5] * c.body[5] * opacity};
  DrawPart(&f, head, pts, 1, 1, hc);
  return f;
}

// ---- the game ------------------------------------------------------------------------------------

// The game folder's files: the library beside the engine and the character file.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Files(const VtEmoteCharacter& c) {
  return {{"libvtemote.so", FileBytes(kLibrary)},
          {"chara.psb", VtEmoteWrite(c)},
          {"cap.bmp", DisplayTestBmp(640, 480, false, [](int, int) { return 0xFF000000u; })}};
}

// Command 12 on the character: a variable text "name￡value x 1000￡".
ScriptAsm& SetVariable(ScriptAsm& a, const std::string& name, double value) {
  return a.Cmd(12)
      .ArgText(0, ExText("chara"))
      .ArgText(23, ExText(name + "\x81\x92" + std::to_string(std::lround(value * 1000)) +
                          "\x81\x92"));
}

// What the library drew into the character's tile: pixels 0xAARRGGBB.
std::vector<uint32_t> Tile(int w, int h) {
  const LayerImage* m = LayerOf(DisplayGameRun::Find("W0/chara"));
  std::vector<uint32_t> px(size_t(w) * h, 0);
  if (!m) return px;
  EXPECT_EQ(PlatformGpuReadBack(D3dTileTexture(m, 0), reinterpret_cast<uint8_t*>(px.data()), w, h,
                                w * 4),
            0);
  return px;
}

// The largest difference per channel (colour with alpha multiplied in) between the tile and
// the reference, over the pixels not close to an edge; *where names the worst.
int MaxDiff(const std::vector<uint32_t>& tile, const Frame& ref, std::string* where, int* covered) {
  int worst = 0;
  *covered = 0;
  for (int y = 0; y < ref.h; ++y)
    for (int x = 0; x < ref.w; ++x) {
      const size_t i = size_t(y) * ref.w + x;
      if (ref.uncertain[i]) continue;
      const uint32_t v = tile[i];
      const double a = (v >> 24) / 255.0;
      const double got[4] = {((v >> 16) & 255) * a, ((v >> 8) & 255) * a, (v & 255) * a,
                             double(v >> 24)};
      if (ref.px[i][3] > 0) ++*covered;
      for (int k = 0; k < 4; ++k) {
        const int d = int(std::lround(std::fabs(got[k] - ref.px[i][k] * 255)));
        if (d > worst) {
          worst = d;
          char text[64];
          std::snprintf(text, sizeof text, "(%d, %d) channel %d", x, y, k);
          *where = text;
        }
      }
    }
  return worst;
}

}  // namespace

TEST(EmotePlayer, PartsMeshColourAndOpacityMatchTheReference) {
  ASSERT_TRUE(std::filesystem::exists(kLibrary));
  // what, body, head, x, y, scale, rotation, E-mote values, colour, parameter 1, bend, turn
  const Pose cases[] = {
      {"at rest", {0, 0, 0, 1, 1, 1, 1, 1, 1}, {3.25f, -13.5f, 0, 1, 1, 1, 1, 1, 1},
       100, 80, 10000, 0, 0, 0, 0x808080, 256, 0, 0},
      {"part moved, turned and scaled", {5.5f, -3.25f, 25, 1.5f, 0.75f, 1, 1, 1, 1},
       {3.25f, -13.5f, -10, 1.25f, 1, 1, 1, 1, 1}, 90, 70, 10000, 0, 0, 0, 0x808080, 256, 0, 0},
      {"object moved, scaled and turned", {0, 0, 0, 1, 1, 1, 1, 1, 1},
       {3.25f, -13.5f, 0, 1, 1, 1, 1, 1, 1}, 60, 55, 17500, 3300, 0, 0, 0x808080, 256, 0, 0},
      {"E-mote values move the character", {0, 0, 0, 1, 1, 1, 1, 1, 1},
       {3.25f, -13.5f, 0, 1, 1, 1, 1, 1, 1}, 100, 80, 10000, 0, 1200, -800, 0x808080, 256, 0, 0},
      {"mesh bent and head turned by variables", {0, 0, 0, 1.2f, 1.2f, 1, 1, 1, 1},
       {3.25f, -13.5f, 0, 1, 1, 1, 1, 1, 1}, 100, 80, 10000, 0, 0, 0, 0x808080, 256, 0.75f, -0.5f},
      {"colour and opacity", {0, 0, 0, 1, 1, 0.6f, 0.8f, 0.5f, 1},
       {3.25f, -13.5f, 0, 1, 1, 0.7f, 1, 0.9f, 0.4f}, 100, 80, 10000, 0, 0, 0, 0x406080, 160, 0, 0},
      {"saturation 0 greys the parts", {0, 0, 0, 1, 1, 1, 1, 1, 1},
       {3.25f, -13.5f, 0, 1, 1, 1, 1, 1, 1}, 100, 80, 10000, 0, 0, 0, 0x808080, 256, 0, 0, true},
  };
  for (const Pose& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    DisplayCaptureAndCharacter(a)
        .Arg(kLsX, ExInt(c.x))
        .Arg(kLsY, ExInt(c.y))
        .Arg(kLsScaleX, ExInt(c.scale))
        .Arg(kLsRotation3, ExInt(c.rotation))
        .Arg(kLsEmote1, ExInt(c.emoteX))
        .Arg(kLsEmote2, ExInt(c.emoteY))
        .Arg(kLsEmoteColour, ExInt(c.colour))
        .Arg(kLsSaturation, ExInt(c.grey ? 0 : 128));
    a.Cmd(12).ArgText(0, ExText("chara")).Arg(5, ExInt(c.param1));
    SetVariable(a, "bend", c.bend);
    SetVariable(a, "turn", c.turn);
    VtGame game = DisplayGameEnd(a);
    DisplayGameRun run(game, Files(TestCharacter(c.body, c.head)));
    ASSERT_EQ(run.startup, 0);
    ASSERT_TRUE(EmoteAvailable);
    const bool ended = run.RunUntil("end");
    for (const auto& b : PlatformTestBoxes()) ADD_FAILURE() << "box: " << b.text;
    ASSERT_TRUE(ended) << ErrorLastReport().code << " " << ErrorLastReport().text;
    run.Frame();
    const int w = D3dState.backBufferWidth, h = D3dState.backBufferHeight;
    ASSERT_GT(w, 200);
    const LayerImage* m = LayerOf(DisplayGameRun::Find("W0/chara"));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->kind, 2);
    const Frame ref = Reference(c, w, h);
    std::string where;
    int covered = 0;
    const int diff = MaxDiff(Tile(w, h), ref, &where, &covered);
    EXPECT_LE(diff, 2) << where;
    EXPECT_GT(covered, 600);
  }
}

namespace {

void* PlayerOf(const char* path) {
  const LayerImage* m = LayerOf(DisplayGameRun::Find(path));
  return m ? m->emotePlayer : nullptr;
}

}  // namespace

// The script eases "turn" to 1 over 1000 ms (60 frames) and starts the looped "breathe"
// (bend 0 -> 1 -> 0 over 60 frames); every frame it asks, through command 13, for the variable
// text, whether "turn" still moves (244), whether "breathe" plays (246) and whether the
// character's time runs (252). The engine's clock gives 10 ms (0.6 frames) per frame.
TEST(EmotePlayer, VariablesAndTimelinesRunOnTheFrameClock) {
  const float body[9] = {0, 0, 0, 1, 1, 1, 1, 1, 1};
  const float head[9] = {3.25f, -13.5f, 0, 1, 1, 1, 1, 1, 1};
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  DisplayCaptureAndCharacter(a).Arg(kLsX, ExInt(100)).Arg(kLsY, ExInt(80));
  a.Assign(ExElem(1000, {ExInt(0)}), ExText("turn"));
  a.Assign(ExElem(1001, {ExInt(0)}), ExFloat(1.0));
  auto emote = [&]() -> ScriptAsm& { return a.Cmd(12).ArgText(0, ExText("chara")); };
  emote().Arg(20, ExVar(1000)).Arg(21, ExVar(1001)).Arg(22, ExInt(1)).Arg(18, ExInt(1000));
  emote().ArgText(15, ExText("breathe")).Arg(16, ExInt(1));
  a.Label("ASK");
  auto ask = [&](uint16_t var) -> ScriptAsm& {
    return a.Cmd(13).ArgText(0, ExText("chara")).Arg(3, ExVar(var));
  };
  ask(1005).Arg(7, ExInt(1));
  ask(1006).ArgText(2, ExText("turn")).Arg(6, ExInt(1));
  ask(1007).ArgText(2, ExText("breathe")).Arg(5, ExInt(1));
  ask(1008).Arg(4, ExInt(1));
  ask(1009).ArgText(2, ExText("wink")).Arg(5, ExInt(1));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Jump("ASK");
  VtGame game;
  game.scripts.push_back(a);
  game.variables = {GameVar(1000, 3, {1}), GameVar(1001, 2, {1}), GameVar(1005, 3),
                    GameVar(1006, 1),        GameVar(1007, 1),        GameVar(1008, 1),
                    GameVar(1009, 1)};
  DisplayGameRun run(game, Files(TestCharacter(body, head)));
  ASSERT_EQ(run.startup, 0);
  ASSERT_TRUE(EmoteAvailable);
  // After frame i the player has had i - 1 frames of 10 ms (the first frame's time reaches it
  // with the next pacing); the script, which runs before the pacing, reads one frame behind.
  const std::string pound = "\x81\x92";
  float turnBefore = 0;
  for (int i = 0; i <= 110; ++i) {
    SCOPED_TRACE(i);
    PlatformTestClockAdvance(10);
    run.Frame();
    void* p = PlayerOf("W0/chara");
    ASSERT_NE(p, nullptr);
    const double frames = 0.6 * std::max(0, i - 1);
    const float turn = EmoteEntries.variableGet(p, "turn");
    const float bend = EmoteEntries.variableGet(p, "bend");
    EXPECT_NEAR(turn, std::min(1.0, frames / 60), 1e-4);
    // The looped timeline: up over 30 frames, down over the next 30, and again from its wrap.
    const double t = std::fmod(frames + 1e-6, 60.0);
    EXPECT_NEAR(bend, t <= 30 ? t / 30 : (60 - t) / 30, 1e-3);
    if (i >= 2) {
      const std::string text = VarStringAt(1005, 0);
      const std::string want =
          "turn" + pound + std::to_string(int64_t(std::trunc(double(turnBefore) * 1000))) + pound;
      EXPECT_NE(text.find(want), std::string::npos) << text << " lacks " << want;
      EXPECT_EQ(VarIntAt(1006, 0), turnBefore < 1.0f ? 1 : 0);  // 244: "turn" still moves
    }
    EXPECT_EQ(VarIntAt(1007, 0), 1);  // 246: "breathe" plays
    EXPECT_EQ(VarIntAt(1008, 0), 1);  // 252: the character's time runs
    EXPECT_EQ(VarIntAt(1009, 0), 0);  // 246: "wink" does not
    EXPECT_TRUE(EmoteScenesAnimating());  // 255: a looped timeline keeps the scene drawing
    turnBefore = turn;
  }
  EXPECT_NEAR(turnBefore, 1.0f, 1e-6);
}

namespace {

void PutU32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}

// The offset of the part count (after the header and the images).
size_t PartsAt(const VtEmoteCharacter& c) {
  size_t at = 8 + 4;
  for (const VtEmoteImage& im : c.images) at += 2 + im.name.size() + 4 + im.png.size();
  return at;
}

}  // namespace

// Damaged and hostile character files are refused with a message, never read past their end,
// and never allocate what their counts claim; the library then gives no player and the engine
// shows its box and goes on.
TEST(EmotePlayer, HostileCharacterFilesGiveNoPlayer) {
  const float pose[9] = {0, 0, 0, 1, 1, 1, 1, 1, 1};
  const VtEmoteCharacter good = TestCharacter(pose, pose);
  const std::vector<uint8_t> valid = VtEmoteWrite(good);
  VtEmoteCharacter back;
  std::string error;
  ASSERT_TRUE(VtEmoteRead(valid.data(), valid.size(), true, nullptr, &back, &error)) << error;
  EXPECT_EQ(back.parts.size(), 2u);
  EXPECT_EQ(back.images[1].width, 24);
  // Every shorter file fails.
  for (size_t n = 0; n < valid.size(); n += 7)
    EXPECT_FALSE(VtEmoteRead(valid.data(), n, false, nullptr, &back, &error)) << n;

  const size_t parts = PartsAt(good);
  const size_t body = parts + 4;              // the first part record ("body")
  const size_t head = body + 2 + 4 + 4 + 4 + 8 + 36 + 2;  // the second ("head")
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const std::vector<uint8_t> big = VtEmotePngEncode(std::vector<uint8_t>(4096 * 4).data(), 4096, 1);
  const Case cases[] = {
      {"magic", 0, 0x4D455456u + 1},
      {"version", 4, 2},
      {"image count of four thousand million", 8, 0xFFFFFFFFu},
      {"part count beyond the bytes", parts, 200},
      {"a parent after its part", head + 6, 1},
      {"an image that does not exist", head + 6 + 4, 7},
      {"a pivot that is not a number", head + 6 + 8, 0x7FC00000u},
      {"a mesh of 17 columns", body + 6 + 4 + 4 + 8 + 36, 0x00040211u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = valid;
    PutU32(&b, c.at, c.value);
    error.clear();
    EXPECT_FALSE(VtEmoteRead(b.data(), b.size(), true, nullptr, &back, &error));
    EXPECT_FALSE(error.empty());
  }
  std::vector<uint8_t> trailing = valid;
  trailing.push_back(0);
  EXPECT_FALSE(VtEmoteRead(trailing.data(), trailing.size(), true, nullptr, &back, &error));
  VtEmoteCharacter wide = good;
  wide.images[0].png = big;  // 4096 pixels wide
  std::vector<uint8_t> b = VtEmoteWrite(wide);
  EXPECT_FALSE(VtEmoteRead(b.data(), b.size(), true, nullptr, &back, &error));
  EXPECT_NE(error.find("2048"), std::string::npos) << error;
  wide.images[0].png.resize(40);  // a PNG cut short
  b = VtEmoteWrite(wide);
  EXPECT_FALSE(VtEmoteRead(b.data(), b.size(), true, nullptr, &back, &error));

  // Through the engine: the box, no player, the game goes on.
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  DisplayCaptureAndCharacter(a);
  VtGame game = DisplayGameEnd(a);
  std::vector<uint8_t> hostile = valid;
  PutU32(&hostile, 8, 0xFFFFFFFFu);
  auto files = Files(good);
  files[1].second = hostile;
  DisplayGameRun run(game, files);
  ASSERT_EQ(run.startup, 0);
  ASSERT_TRUE(EmoteAvailable);
  run.RunUntil("end");
  bool box = false;
  for (const auto& shown : PlatformTestBoxes())
    // "EmotePlayer読み込みに失敗しました."
    box |= shown.text.find("EmotePlayer\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s") !=
           std::string::npos;
  EXPECT_TRUE(box);
  EXPECT_EQ(PlayerOf("W0/chara"), nullptr);
  run.Frame();
}

// The tool builds a character from a description and PNG files; a bad description is refused
// with what is wrong and where, and no file is written.
TEST(EmotePlayer, ToolBuildsACharacterAndExplainsBadDescriptions) {
  const std::string tool = std::string(VANTIR_BINARY_DIR) + "/tools/vtemote";
  TempFolder dir;
  const TestImage body = BodyImage();
  std::vector<uint8_t> png = VtEmotePngEncode(body.rgba.data(), body.w, body.h);
  ASSERT_TRUE(VtWriteFile(dir.Join("body.png"), png));
  ASSERT_TRUE(VtWriteFile(dir.Join("broken.png"), {0x89, 'P', 'N', 'G'}));
  auto run = [&](const std::string& json, std::string* messages) {
    std::ofstream(dir.Join("c.json")) << json;
    std::filesystem::remove(dir.Join("c.psb"));
    const std::string cmd = tool + " " + dir.Join("c.json") + " " + dir.Join("c.psb") + " 2> " +
                            dir.Join("err.txt");
    const int status = std::system(cmd.c_str());
    const std::vector<uint8_t> err = FileBytes(dir.Join("err.txt"));
    messages->assign(err.begin(), err.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string good = R"({
    "images": [{"name": "body", "file": "body.png"}],
    "parts": [{"name": "body", "image": "body", "pivot": [20, 15], "mesh": [2, 1]},
              {"name": "arm", "parent": "body", "image": "body", "x": 4, "rotation": 10,
               "scale": 0.5, "opacity": 0.5, "colour": [1, 0.5, 0.5]}],
    "variables": [{"name": "bend", "min": -1, "max": 1}],
    "bindings": [{"variable": "bend", "part": "arm", "property": "rotation",
                  "keys": [[-1, -20], [1, 20]]},
                 {"variable": "bend", "part": "body", "property": "mesh",
                  "keys": [[1, [0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0]]]}],
    "timelines": [{"name": "sway", "length": 120, "loop": true, "autostart": true,
                   "tracks": [{"variable": "bend", "keys": [[0, -1], [60, 1], [120, -1]]}]}]
  })";
  std::string messages;
  ASSERT_EQ(run(good, &messages), 0) << messages;
  const std::vector<uint8_t> file = FileBytes(dir.Join("c.psb"));
  VtEmoteCharacter c;
  std::string error;
  ASSERT_TRUE(VtEmoteRead(file.data(), file.size(), true, nullptr, &c, &error)) << error;
  ASSERT_EQ(c.parts.size(), 2u);
  EXPECT_EQ(c.parts[1].parent, 0);
  EXPECT_FLOAT_EQ(c.parts[1].values[kVtEmoteScaleY], 0.5f);
  EXPECT_EQ(c.parts[0].meshColumns, 2);
  EXPECT_EQ(c.bindings[1].outputs.size(), 12u);
  EXPECT_EQ(c.timelines[0].flags, kVtEmoteLoop | kVtEmoteAutoStart);
  EXPECT_EQ(c.images[0].width, 40);

  struct Bad {
    std::string json;
    const char* says;
  };
  const Bad bad[] = {
      {"{\"parts\": [", "not JSON"},
      {R"({"images": [{"name": "b", "file": "missing.png"}]})", "images[0].file"},
      {R"({"images": [{"name": "b", "file": "broken.png"}]})", "not a PNG"},
      {R"({"parts": [{"name": "a", "parent": "later"}, {"name": "later"}]})", "parts[0].parent"},
      {R"({"parts": [{"name": "a"}], "variables": [{"name": "v"}],
           "bindings": [{"variable": "v", "part": "a", "property": "size", "keys": [[0, 1]]}]})",
       "bindings[0].property"},
      {R"({"parts": [{"name": "a", "mesh": [2, 2]}], "variables": [{"name": "v"}],
           "bindings": [{"variable": "v", "part": "a", "property": "mesh", "keys": [[0, [1, 2]]]}]})",
       "needs 18 offsets"},
      {R"({"variables": [{"name": "v"}], "timelines": [{"name": "t", "length": 10,
           "tracks": [{"variable": "v", "keys": [[5, 0], [2, 1]]}]}]})",
       "timelines[0].tracks[0].keys[1]"},
      {R"({"parts": [{"name": "a", "mesh": [0, 3]}]})", "parts[0].mesh"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.says);
    EXPECT_EQ(run(b.json, &messages), 1);
    EXPECT_NE(messages.find(b.says), std::string::npos) << messages;
    EXPECT_EQ(messages.rfind("vtemote: ", 0), 0u) << messages;
    EXPECT_FALSE(std::filesystem::exists(dir.Join("c.psb")));
  }
}

// Without the library beside the engine a character's object shows the placeholder where it
// stands: its frame and cross over the scene.
TEST(EmotePlayer, WithoutTheLibraryTheCharacterShowsItsPlaceholder) {
  const float pose[9] = {0, 0, 0, 1, 1, 1, 1, 1, 1};
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  DisplayCmdObject(a, "bg").ArgText(kLsFile, ExText("cap.bmp")).Arg(kLsOrder, ExInt(0));
  DisplayCmdObject(a, "chara")
      .ArgText(kLsFile, ExText("chara.psb"))
      .Arg(kLsOrder, ExInt(1))
      .Arg(kLsX, ExInt(100))
      .Arg(kLsY, ExInt(50));
  VtGame game = DisplayGameEnd(a);
  auto files = Files(TestCharacter(pose, pose));
  files.erase(files.begin());  // no library
  DisplayGameRun run(game, files);
  ASSERT_EQ(run.startup, 0);
  ASSERT_FALSE(EmoteAvailable);
  ASSERT_TRUE(run.RunUntil("end"));
  run.Frame();
  ASSERT_FALSE(run.blank);
  EXPECT_EQ(run.ScreenAt(99, 50) & 0xFFFFFF, 0u);           // the black scene beside it
  EXPECT_EQ(run.ScreenAt(100, 50) & 0xFFFFFF, 0xF0F0F0u);   // the frame
  EXPECT_EQ(run.ScreenAt(132, 82) & 0xFFFFFF, 0xE040A0u);   // the cross
  const uint32_t inside = run.ScreenAt(120, 90) & 0xFFFFFF;  // dark, over black
  EXPECT_NE(inside, 0u);
  EXPECT_LT(inside & 0xFF, 0x40u);
}

// In one game: the script moves and scales the character while it plays, and a device rebuild
// (taken with the next change of the scene) makes its player again, drawn where the script
// moves it next, with its variables kept.
TEST(EmotePlayer, MovedByTheScriptAndKeptThroughADeviceRebuild) {
  const float pose[9] = {0, 0, 0, 1, 1, 1, 1, 1, 1};
  const float head[9] = {3.25f, -13.5f, 0, 1, 1, 1, 1, 1, 1};
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  DisplayCaptureAndCharacter(a).Arg(kLsX, ExInt(100)).Arg(kLsY, ExInt(80));
  SetVariable(a, "turn", 0.5);
  a.Label("WAIT");
  a.Cmd(102).Arg(0, ExInt(1));
  a.If(ExVar(1000) == ExInt(0));
  a.Jump("WAIT");
  a.End();
  DisplayCmdObject(a, "chara").Arg(kLsX, ExInt(300)).Arg(kLsY, ExInt(200)).Arg(kLsScaleX,
                                                                              ExInt(15000));
  a.Label("WAIT_AGAIN");
  a.Cmd(102).Arg(0, ExInt(1));
  a.If(ExVar(1000) == ExInt(1));
  a.Jump("WAIT_AGAIN");
  a.End();
  DisplayCmdObject(a, "chara").Arg(kLsX, ExInt(320)).Arg(kLsY, ExInt(210));
  DisplayGameIdle(a);
  VtGame game;
  game.scripts.push_back(a);
  game.variables = {GameVar(1000, 1)};
  DisplayGameRun run(game, Files(TestCharacter(pose, head)));
  ASSERT_EQ(run.startup, 0);
  ASSERT_TRUE(EmoteAvailable);
  const int w = D3dState.backBufferWidth, h = D3dState.backBufferHeight;
  Pose at = {"", {0, 0, 0, 1, 1, 1, 1, 1, 1}, {3.25f, -13.5f, 0, 1, 1, 1, 1, 1, 1},
             100, 80, 10000, 0, 0, 0, 0x808080, 256, 0, 0.5f};
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    std::string where;
    int covered = 0;
    EXPECT_LE(MaxDiff(Tile(w, h), Reference(at, w, h), &where, &covered), 2) << where;
    EXPECT_GT(covered, 600);
  };
  for (int i = 0; i < 3; ++i) run.Frame();
  check("first place");
  VarSetNumber(1000, 0, 1);
  for (int i = 0; i < 3; ++i) run.Frame();
  at.x = 300;
  at.y = 200;
  at.scale = 15000;
  check("moved and scaled");
  D3dRebuildRequest();
  VarSetNumber(1000, 0, 2);
  for (int i = 0; i < 3; ++i) run.Frame();
  at.x = 320;
  at.y = 210;
  EXPECT_EQ(D3dState.rebuildPending, 0);
  ASSERT_NE(PlayerOf("W0/chara"), nullptr);
  EXPECT_FLOAT_EQ(EmoteEntries.variableGet(PlayerOf("W0/chara"), "turn"), 0.5f);
  check("after the rebuild");
}

// A held timeline (command 12 keyword 16 = 2) goes to its ratio over the time given; stopping
// the character's time (keyword 4 = 0) freezes it, and command 13 keyword 4 then answers 0.
TEST(EmotePlayer, HeldTimelineAndStoppedTime) {
  const float body[9] = {0, 0, 0, 1, 1, 1, 1, 1, 1};
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  DisplayCaptureAndCharacter(a);
  auto emote = [&]() -> ScriptAsm& { return a.Cmd(12).ArgText(0, ExText("chara")); };
  // "breathe" held at 50 % (frame 30 of 60: bend 1), reached over 1000 ms.
  emote().ArgText(15, ExText("breathe")).Arg(16, ExInt(2)).Arg(18, ExInt(1000)).Arg(19, ExInt(50));
  a.Label("ASK");
  a.If(ExVar(1000) == ExInt(1));
  emote().Arg(4, ExInt(0));
  a.Assign(ExVar(1000), ExInt(2));
  a.End();
  a.Cmd(13).ArgText(0, ExText("chara")).Arg(3, ExVar(1008)).Arg(4, ExInt(1));
  a.Cmd(13).ArgText(0, ExText("chara")).ArgText(2, ExText("breathe")).Arg(3, ExVar(1007)).Arg(5,
                                                                                         ExInt(1));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Jump("ASK");
  VtGame game;
  game.scripts.push_back(a);
  game.variables = {GameVar(1000, 1), GameVar(1007, 1), GameVar(1008, 1)};
  DisplayGameRun run(game, Files(TestCharacter(body, body)));
  ASSERT_EQ(run.startup, 0);
  ASSERT_TRUE(EmoteAvailable);
  for (int i = 0; i <= 110; ++i) {
    SCOPED_TRACE(i);
    PlatformTestClockAdvance(10);
    run.Frame();
    const float bend = EmoteEntries.variableGet(PlayerOf("W0/chara"), "bend");
    EXPECT_NEAR(bend, std::min(0.01 * std::max(0, i - 1), 1.0), 1e-3);
    if (i > 0) {
      EXPECT_EQ(VarIntAt(1007, 0), 1);  // 246: the held timeline plays
      EXPECT_EQ(VarIntAt(1008, 0), 1);  // 252: time runs
    }
  }
  // The script stops the time; the held timeline is then sent back to 0 over 60 frames, which
  // never come.
  VarSetNumber(1000, 0, 1);
  EmoteEntries.timeline248(PlayerOf("W0/chara"), "breathe", 0.0f, 60.0f, 0, 0);
  for (int i = 0; i < 20; ++i) {
    PlatformTestClockAdvance(10);
    run.Frame();
  }
  EXPECT_EQ(VarIntAt(1008, 0), 0);  // 252: time stopped
  EXPECT_FLOAT_EQ(EmoteEntries.variableGet(PlayerOf("W0/chara"), "bend"), 1.0f);
}
