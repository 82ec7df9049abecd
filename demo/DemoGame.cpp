// The bundled demo game, written as compiled engine data and images into one pack archive.
//
//   vtdemo OUT.vpf
//
// The demo is built from this source at build time with the compiled-data builder and the pack
// writer, so the engine reads it exactly as it reads a shipped game: from a pack in the game
// folder. Its images are drawn here in code (nothing binary is kept in the repository) and
// stored as PNG files. The scene shows what the compositor does: an opaque background, a band
// multiplied over it, a glow added to it, a screened shape, a photo revealed again and again by
// a soft rule transition, a translucent message panel, a ball that bounces across the window,
// and an E-mote character that breathes, blinks and turns its head.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/PlatformText.h"
#include "script/CommandNumbers.h"
#include "tools/lib/PackWriter.h"
#include "tools/lib/ScriptAsm.h"
#include "tools/lib/VtBuild.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
// The message text's task is started once the engine binds the text commands (the text module is
// wired into the engine's start-up and the demo test).
constexpr bool kDemoMessageText = true;

// ---- images ------------------------------------------------------------------------------------

struct Image {
  int32_t width, height;
  bool alpha;
  std::vector<uint8_t> bgra;  // width x 4 bytes per row
  void Set(int32_t x, int32_t y, int b, int g, int r, int a = 255) {
    uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = static_cast<uint8_t>(b);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(r);
    p[3] = static_cast<uint8_t>(a);
  }
};

Image NewImage(int32_t w, int32_t h, bool alpha) {
  return Image{w, h, alpha, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0)};
}

std::vector<uint8_t> EncodePng(const Image& img) {
  png_image pi = {};
  pi.version = PNG_IMAGE_VERSION;
  pi.width = static_cast<png_uint_32>(img.width);
  pi.height = static_cast<png_uint_32>(img.height);
  pi.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> rgbOnly;
  const void* pixels = img.bgra.data();
  if (!img.alpha) {
    // Opaque images are written without an alpha channel, as a painter's tool would.
    pi.format = PNG_FORMAT_BGR;
    rgbOnly.reserve(static_cast<size_t>(img.width) * img.height * 3);
    for (size_t i = 0; i < img.bgra.size(); i += 4)
      rgbOnly.insert(rgbOnly.end(), img.bgra.begin() + i, img.bgra.begin() + i + 3);
    pixels = rgbOnly.data();
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&pi, nullptr, &size, 0, pixels, 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&pi, out.data(), &size, 0, pixels, 0, nullptr)) return {};
  out.resize(size);
  return out;
}

int Clamp255(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v + 0.5); }

// Night sky to dusk, with a faint grid.
Image Background() {
  Image img = NewImage(kWidth, kHeight, false);
  for (int32_t y = 0; y < kHeight; ++y) {
    const double t = static_cast<double>(y) / (kHeight - 1);
    for (int32_t x = 0; x < kWidth; ++x) {
      const bool grid = (x % 40 == 0) || (y % 40 == 0);
      const int add = grid ? 24 : 0;
      img.Set(x, y, Clamp255(90 - 40 * t + add), Clamp255(30 + 40 * t + add),
              Clamp255(20 + 150 * t + add));
    }
  }
  return img;
}

// Colour bands drawn with the Multiply mode over the lower part of the scene.
Image Bands() {
  Image img = NewImage(kWidth, 160, false);
  for (int32_t y = 0; y < img.height; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const double h = (x / static_cast<double>(kWidth)) * 6.2831853;
      img.Set(x, y, Clamp255(160 + 95 * std::sin(h)), Clamp255(160 + 95 * std::sin(h + 2.1)),
              Clamp255(160 + 95 * std::sin(h + 4.2)));
    }
  return img;
}

// A soft round glow whose alpha falls off from the centre, drawn with the Add mode.
Image Glow(int32_t size, int b, int g, int r) {
  Image img = NewImage(size, size, true);
  const double c = (size - 1) / 2.0;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      const double d = std::hypot(x - c, y - c) / c;
      const double a = d >= 1 ? 0 : (1 - d) * (1 - d);
      img.Set(x, y, b, g, r, Clamp255(255 * a));
    }
  return img;
}

// A diamond drawn with the Screen mode.
Image Diamond() {
  Image img = NewImage(200, 200, false);
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      const int d = std::abs(x - 100) + std::abs(y - 100);
      if (d < 90)
        img.Set(x, y, 220 - d, 160, 40 + d);
      else
        img.Set(x, y, 0, 0, 0);
    }
  return img;
}

// A checkered "photo" and the rule mask that reveals it along a diagonal.
Image Photo() {
  Image img = NewImage(320, 240, false);
  for (int32_t y = 0; y < 240; ++y)
    for (int32_t x = 0; x < 320; ++x) {
      const bool light = ((x / 20) + (y / 20)) % 2 == 0;
      img.Set(x, y, light ? 230 : 60, light ? 210 : 90, light ? 200 : 160);
    }
  return img;
}

Image RuleMask() {
  Image img = NewImage(320, 240, false);
  for (int32_t y = 0; y < 240; ++y)
    for (int32_t x = 0; x < 320; ++x) {
      const int v = Clamp255((x + y) * 255.0 / (319 + 239));
      img.Set(x, y, v, v, v);
    }
  return img;
}

// The translucent message panel with a lighter border.
Image Panel() {
  Image img = NewImage(760, 130, true);
  for (int32_t y = 0; y < img.height; ++y)
    for (int32_t x = 0; x < img.width; ++x) {
      const bool border = x < 3 || y < 3 || x >= img.width - 3 || y >= img.height - 3;
      if (border)
        img.Set(x, y, 230, 230, 230, 230);
      else
        img.Set(x, y, 40, 20, 10, 150);
    }
  return img;
}

// A shaded ball with a transparent surround.
Image Ball() {
  Image img = NewImage(96, 96, true);
  const double c = 47.5;
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 0; x < 96; ++x) {
      const double d = std::hypot(x - c, y - c);
      if (d > 46) continue;
      const double light = 1 - std::hypot(x - 32, y - 30) / 90;
      img.Set(x, y, Clamp255(40 * light), Clamp255(120 * light + 40), Clamp255(255 * light),
              d > 45 ? 128 : 255);
    }
  return img;
}

// ---- the E-mote character -------------------------------------------------------------------
// Its parts are drawn here and written as PNG files (vtdemo --parts DIR); the build then makes
// the character file from demo/character/character.json with the vtemote tool.

// An image whose pixels are the first of the shapes (in order) that covers each of 4 x 4
// samples, so edges are smooth. shape(x, y) gives 0xAARRGGBB or 0 for nothing there.
template <class Shape>
Image Painted(int32_t w, int32_t h, Shape shape) {
  Image img = NewImage(w, h, true);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const uint32_t v = shape(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
          const double a = (v >> 24) / 255.0;
          for (int k = 0; k < 3; ++k) sum[k] += ((v >> (8 * k)) & 255) * a;
          sum[3] += a;
        }
      if (sum[3] <= 0) continue;
      img.Set(x, y, Clamp255(sum[0] / sum[3]), Clamp255(sum[1] / sum[3]), Clamp255(sum[2] / sum[3]),
              Clamp255(sum[3] / 16 * 255));
    }
  }
  return img;
}

bool InEllipse(double x, double y, double cx, double cy, double rx, double ry) {
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1;
}

constexpr uint32_t kSkin = 0xFFF8DCC0u;
constexpr double kEyeX[2] = {29, 51};
constexpr double kEyeY = 45;

Image CharacterBody() {
  return Painted(90, 110, [](double x, double y) -> uint32_t {
    if (x >= 37 && x <= 53 && y >= 6 && y <= 26) return kSkin;  // the neck
    if (std::fabs(x - 45) < 14 - (y - 18) * 0.9 && y >= 18 && y < 34) return 0xFFF0F4FFu;  // collar
    if (InEllipse(x, y, 45, 54, 43, 36) || (x >= 2 && x <= 88 && y >= 54)) {
      const bool edge = !InEllipse(x, y, 45, 54, 40, 33) && y < 60;
      return edge ? 0xFF2A4C90u : 0xFF3C6EC8u;  // shirt, darker at the shoulders' line
    }
    return 0;
  });
}

Image CharacterHead() {
  return Painted(80, 80, [](double x, double y) -> uint32_t {
    for (double ex : kEyeX) {
      if (InEllipse(x, y, ex + 1.2, kEyeY - 2, 1.6, 1.8)) return 0xFFFFFFFFu;  // the shine
      if (InEllipse(x, y, ex, kEyeY, 4, 6)) return 0xFF2A2038u;
      if (InEllipse(x, y, ex, kEyeY + 9, 5, 2.5)) return 0xFFF4AEA0u;  // cheeks
    }
    if (InEllipse(x, y, 40, 58, 6, 3) && y > 58) return 0xFFC05060u;  // the smile
    const bool hair = InEllipse(x, y, 40, 40, 34, 36) && (y < 30 + std::fabs(x - 40) * 0.25 ||
                                                          x < 12 || x > 68);
    if (hair) return 0xFF4A2C20u;
    if (InEllipse(x, y, 40, 44, 29, 31)) return kSkin;
    return 0;
  });
}

Image CharacterLids() {
  return Painted(80, 80, [](double x, double y) -> uint32_t {
    for (double ex : kEyeX) {
      if (InEllipse(x, y, ex, kEyeY, 6, 7.5)) return y > kEyeY + 2 && y < kEyeY + 4.5 ? 0xFF2A2038u : kSkin;
    }
    return 0;
  });
}

// ---- script ------------------------------------------------------------------------------------

// Command 1 (graphics object) keywords.
enum : uint8_t {
  kLayPath = 0, kLayShown = 2, kLayOpacity = 3, kLayX = 4, kLayY = 5, kLayOrder = 6,
  kLayFile = 33, kLayProgress = 37, kLayRulePath = 38, kLaySoftness = 40, kLayBlend = 41,
  kLayWidth = 7, kLayHeight = 8,
};
enum : uint8_t { kBlendAdd = 1, kBlendMultiply = 3, kBlendScreen = 5 };
enum : uint16_t {
  kVarBallX = 1000,
  kVarBallStep = 1001,
  kVarReveal = 1002,
  kVarTurnClock = 1003,
  kVarTurnNames = 1004,   // text array: the E-mote variable the script sets
  kVarTurnValues = 1005,  // float array: its value
};
// E-mote commands and the graphics command's texture and capture keywords.
enum : uint16_t { kCmdEmote = 12 };
enum : uint8_t { kLayTextures = 12, kLayCapture = 13 };

ScriptAsm& Layer(ScriptAsm& a, const char* path, const char* file, int64_t x, int64_t y,
                 int64_t order) {
  return a.Cmd(kCmdLayer)
      .ArgText(kLayPath, ExText(path))
      .ArgText(kLayFile, ExText(file))
      .Arg(kLayX, ExInt(x))
      .Arg(kLayY, ExInt(y))
      .Arg(kLayOrder, ExInt(order));
}

// ---- message text ---------------------------------------------------------------------------------

// Message text is Shift-JIS inside the engine.
VtExpr MessageBytes(const char* utf8) {
  const std::string sjis = PlatformUtf8ToCp932(utf8);
  return VtExpr{std::vector<uint8_t>(sjis.begin(), sjis.end())};
}
void MessageText(ScriptAsm& a, const char* utf8) {
  a.Cmd(kCmdMessageText).Arg(0, MessageBytes(utf8), kOpSet, kValueText);
}
void MessageNewLine(ScriptAsm& a) { a.Cmd(kCmdMessageWindow).Arg(11, ExInt(1)); }

// The task "message": pages of Japanese and English text typed into the panel, 40 ms per
// character, each page ending at a click wait (left button or Enter; Ctrl held skips).
void DemoMessageScript(ScriptAsm& a) {
  a.Label("MESSAGE");
  // The text object: the panel's image cut to the text area, cleared by the first code.
  Layer(a, "msg", "panel", 44, 462, 45).Arg(kLayWidth, ExInt(712)).Arg(kLayHeight, ExInt(104));
  a.Cmd(kCmdMessageWindow).ArgText(0, ExText("msg")).Arg(10, ExInt(40)).Arg(14, ExInt(1));
  a.Label("MESSAGE_PAGES");
  a.Cmd(kCmdTextStyleSet).Arg(9, ExInt(24)).Arg(10, ExInt(32)).Arg(4, ExInt(0xFFFFFF)).Arg(6, ExInt(0));
  MessageText(a, "ようこそ。これは VANTIR のメッセージウィンドウです。");
  MessageNewLine(a);
  MessageText(a, "Text is typed character by character.");
  a.Cmd(kCmdMessageBlockEnd);
  a.Cmd(kCmdTextStyleSet).Arg(4, ExInt(0xFFE8A0)).Arg(5, ExInt(0xFF9040)).Arg(6, ExInt(1));
  MessageText(a, "「句読点」は行末にぶら下がり、文字は一つずつ現れます！？");
  MessageNewLine(a);
  MessageText(a, "Click or press Enter to go on; hold Ctrl to skip.");
  a.Cmd(kCmdMessageBlockEnd);
  a.Jump("MESSAGE_PAGES");
}

ScriptAsm DemoMainScript() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  Layer(a, "bg", "bg", 0, 0, 0);
  Layer(a, "bands", "bands", 0, 300, 10).Arg(kLayBlend, ExInt(kBlendMultiply)).Arg(kLayOpacity, ExInt(200));
  Layer(a, "glow", "glow", 470, 20, 20).Arg(kLayBlend, ExInt(kBlendAdd));
  Layer(a, "diamond", "diamond", 60, 60, 25).Arg(kLayBlend, ExInt(kBlendScreen));
  Layer(a, "wipe", "wipe", 0, 0, 1).Arg(kLayShown, ExInt(0));
  Layer(a, "photo", "photo", 440, 180, 30)
      .ArgText(kLayRulePath, ExText("wipe"))
      .Arg(kLayProgress, ExInt(0))
      .Arg(kLaySoftness, ExInt(64));
  // The E-mote character (drawn by the player library through the GPU drawing, which the
  // capture object takes back into the scene); it breathes and blinks on its own timelines.
  Layer(a, "cap", "cap", 0, 0, 35).Arg(kLayCapture, ExInt(1));
  Layer(a, "chara", "chara.psb", 130, 440, 36).Arg(kLayTextures, ExInt(1));
  Layer(a, "panel", "panel", 20, 450, 40);
  Layer(a, "ball", "ball", 0, 200, 50);
  // The message text runs in a task of its own, so the scene moves on while it waits for a click.
  if (kDemoMessageText)
    a.Cmd(kCmdTaskStart).ArgText(0, ExText("message")).ArgText(34, ExText("MESSAGE")).Arg(3, ExInt(10));
  // A plain variable as the target assigns its element 0 with the operator; a target record
  // ('v') would fill the whole variable.
  a.Assign(ExVar(kVarBallX), ExInt(0));
  a.Assign(ExVar(kVarBallStep), ExInt(4));
  a.Assign(ExVar(kVarReveal), ExInt(0));
  a.Assign(ExVar(kVarTurnClock), ExInt(0));
  a.Assign(ExElem(kVarTurnNames, {ExInt(0)}), ExText("turn"));
  a.Loop(ExInt(-1));
  {
    // Every two seconds the character turns its head the other way, over 600 ms.
    a.Assign(ExVar(kVarTurnClock), ExInt(1), kOpAdd);
    a.If(ExVar(kVarTurnClock) == ExInt(120));
    a.Assign(ExElem(kVarTurnValues, {ExInt(0)}), ExFloat(1.0));
    a.ElseIf(ExGe(ExVar(kVarTurnClock), ExInt(240)));
    a.Assign(ExElem(kVarTurnValues, {ExInt(0)}), ExFloat(-1.0));
    a.Assign(ExVar(kVarTurnClock), ExInt(0));
    a.End();
    a.If(ExOr(ExVar(kVarTurnClock) == ExInt(0), ExVar(kVarTurnClock) == ExInt(120)));
    a.Cmd(kCmdEmote)
        .ArgText(0, ExText("chara"))
        .Arg(20, ExVar(kVarTurnNames))
        .Arg(21, ExVar(kVarTurnValues))
        .Arg(22, ExInt(1))
        .Arg(18, ExInt(600));
    a.End();
    // The ball bounces between the window's edges.
    a.Assign(ExVar(kVarBallX), ExVar(kVarBallStep), kOpAdd);
    a.If(ExVar(kVarBallX) > ExInt(kWidth - 96));
    a.Assign(ExVar(kVarBallStep), ExInt(-4));
    a.ElseIf(ExVar(kVarBallX) < ExInt(0));
    a.Assign(ExVar(kVarBallStep), ExInt(4));
    a.End();
    // The photo is revealed along the mask's diagonal, held a moment, and hidden again.
    a.Assign(ExVar(kVarReveal), ExInt(2), kOpAdd);
    a.If(ExVar(kVarReveal) > ExInt(400));
    a.Assign(ExVar(kVarReveal), ExInt(0));
    a.End();
    a.Cmd(kCmdLayer).ArgText(kLayPath, ExText("ball")).Arg(kLayX, ExVar(kVarBallX));
    a.Cmd(kCmdLayer).ArgText(kLayPath, ExText("photo")).Arg(kLayProgress, ExVar(kVarReveal));
    a.Cmd(kCmdWait).Arg(0, ExInt(1));
  }
  a.End();
  DemoMessageScript(a);
  return a;
}

bool WritePng(const std::string& path, const Image& img) {
  const std::vector<uint8_t> png = EncodePng(img);
  FILE* f = png.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> FileRead(const char* path) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(path, "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--parts") {
    const std::string dir = argv[2];
    if (!WritePng(dir + "/body.png", CharacterBody()) ||
        !WritePng(dir + "/head.png", CharacterHead()) ||
        !WritePng(dir + "/lids.png", CharacterLids())) {
      std::fprintf(stderr, "vtdemo: cannot write the character's parts into %s\n", dir.c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: vtdemo OUT.vpf [CHARACTER.psb]\n       vtdemo --parts DIR\n");
    return 2;
  }
  VtGame game;
  game.config.width = kWidth;
  game.config.height = kHeight;
  game.config.caption = "VANTIR demo";
  game.config.sound = 0;  // the demo plays no sound: no audio device is opened for it
  for (uint16_t n : {kVarBallX, kVarBallStep, kVarReveal, kVarTurnClock}) {
    VtVarDef v;
    v.number = n;
    game.variables.push_back(v);
  }
  VtVarDef names;
  names.number = kVarTurnNames;
  names.type = 3;
  names.dims = {1};
  names.textValue = ExText("");
  VtVarDef values;
  values.number = kVarTurnValues;
  values.type = 2;
  values.dims = {1};
  game.variables.push_back(names);
  game.variables.push_back(values);
  game.scripts.push_back(DemoMainScript());

  PackWriter w;
  for (const auto& [name, bytes] : VtGameFiles(game))
    PackWriterAddBytes(&w, name, bytes.data(), bytes.size());
  const std::pair<const char*, Image> images[] = {
      {"bg.png", Background()},      {"bands.png", Bands()},
      {"glow.png", Glow(300, 60, 140, 255)}, {"diamond.png", Diamond()},
      {"photo.png", Photo()},        {"wipe.png", RuleMask()},
      {"panel.png", Panel()},        {"ball.png", Ball()},
      {"cap.png", NewImage(kWidth, kHeight, true)},
  };
  for (const auto& [name, img] : images) {
    std::vector<uint8_t> png = EncodePng(img);
    if (png.empty()) {
      std::fprintf(stderr, "vtdemo: cannot encode %s\n", name);
      return 1;
    }
    PackWriterAddBytes(&w, name, png.data(), png.size());
  }
  if (argc == 3) {
    const std::vector<uint8_t> character = FileRead(argv[2]);
    if (character.empty()) {
      std::fprintf(stderr, "vtdemo: cannot read %s\n", argv[2]);
      return 1;
    }
    PackWriterAddBytes(&w, "chara.psb", character.data(), character.size());
  }
  if (!PackWriterWrite(&w, argv[1])) {
    std::fprintf(stderr, "vtdemo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
