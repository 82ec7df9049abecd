// GPU drawing of the main window's tree, the texture tiles and the read-back (see D3d.h).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ObjectTree.h"
#include "core/Settings.h"
#include "core/SysInfo.h"
#include "display/D3d.h"
#include "display/Emote.h"
#include "graphics/Layer.h"
#include "platform/PlatformGpu.h"

// This hands the arguments from LayerTexturesBuild and D3dSpritePaste to TextureUploadLayer. The
// upload copies it and clears it at once, so each filling is used by one upload only.
RendererParams D3dRendererParams;

namespace {

// "転送先バッファとオフスクリーンバッファのサイズが異なります。\r\n(%d, %d) --- (%d, %d)"
const char kTextSizeMismatch[] =
    "\x93]\x91\x97\x90\xe6\x83o\x83"
    "b\x83t\x83@\x82\xc6\x83I\x83t\x83X\x83N\x83\x8a\x81[\x83\x93"
    "\x83o\x83"
    "b\x83t\x83@\x82\xcc\x83T\x83"
    "C\x83Y\x82\xaa\x88\xd9\x82\xc8\x82\xe8\x82\xdc\x82"
    "\xb7\x81"
    "B\r\n(%d, %d) --- (%d, %d)";
// "テクスチャを生成できませんでした。\r\nVRAM容量不足の可能性があります。..."
const char kTextTextureFailed[] =
    "\x83"
    "e\x83N\x83X\x83`\x83\x83\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82"
    "\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B\r\nVRAM\x97"
    "e\x97\xca\x95s\x91\xab\x82\xcc\x89\xc2\x94"
    "\\\x90\xab\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81"
    "B\r\n\r\n\x81\xa6\x89\xf0\x8c\x88\x95"
    "\xfb\x96@\r\n\x88\xea\x93x\x83Q\x81[\x83\x80\x82\xf0\x8fI\x97\xb9\x82\xb5\x82\xc4\x82\xa9\x82"
    "\xe7[VTSetup.exe]\x82\xf0\x8bN\x93\xae\x82\xb5\x82\xc4\x92\xb8\x82\xab\x81"
    "A\x83Q\x81[\x83"
    "\x80\x89\xe6\x96\xca\x82\xcc\x95`\x89\xe6\x95\xfb\x96@\x82\xcc\x8d\x80\x96\xda\x82\xf0\x81y "
    "CPU(\x83o\x83"
    "C\x83\x8a\x83j\x83"
    "A) \x81z\x82\xc9\x83Z\x83"
    "b\x83g\x82\xb5\x82\xc4\r\n"
    "\x8bN\x93\xae\x82\xb5\x92\xbc\x82\xb5\x82\xc4\x82\xa2\x82\xbd\x82\xbe\x82\xaf\x82\xea\x82\xce"
    "\x93\xae\x8d\xec\x82\xa2\x82\xbd\x82\xb5\x82\xdc\x82\xb7\x81"
    "B";
// "[DX]テクスチャを生成できませんでした。"
const char kLogTextureFailed[] =
    "[DX]\x83"
    "e\x83N\x83X\x83`\x83\x83\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// "メモリ不足エラー."
const char kTextMemory[] = "\x83\x81\x83\x82\x83\x8a\x95s\x91\xab\x83G\x83\x89\x81[.";
// "-------------------- Direct3D 再初期化します." / "...しました."
const char kLogRebuild[] =
    "-------------------- Direct3D \x8d\xc4\x8f\x89\x8a\xfa\x89\xbb\x82\xb5\x82\xdc\x82\xb7.";
const char kLogRebuilt[] =
    "-------------------- Direct3D "
    "\x8d\xc4\x8f\x89\x8a\xfa\x89\xbb\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";

// One row of the blend table: the blend factors and operation, and whether the vertex colour
// carries the opacity.
struct BlendRow {
  int8_t mode;
  uint32_t source, dest, op;
};
// Mode 3 multiplies the destination by the source colour. Mode 5 adds the source times the inverse
// destination. Modes 6 and 7 keep the per-channel maximum and minimum. In mode 7 a transparent
// texel turns white in the stage program, so min(white, destination) leaves the destination
// unchanged.
constexpr BlendRow kBlendRows[] = {
    {0, kGpuBlendSrcAlpha, kGpuBlendInvSrcAlpha, kGpuOpAdd},
    {1, kGpuBlendSrcAlpha, kGpuBlendOne, kGpuOpAdd},
    {2, kGpuBlendSrcAlpha, kGpuBlendOne, kGpuOpRevSubtract},
    {3, kGpuBlendZero, kGpuBlendSrcColour, kGpuOpAdd},
    {5, kGpuBlendInvDestColour, kGpuBlendOne, kGpuOpAdd},
    {6, kGpuBlendOne, kGpuBlendOne, kGpuOpMax},
    {7, kGpuBlendOne, kGpuBlendOne, kGpuOpMin},
    {9, kGpuBlendInvDestColour, kGpuBlendInvSrcColour, kGpuOpAdd},
};

// The row of a mode; modes without one are drawn as Normal.
const BlendRow& RowOf(int32_t mode) {
  // A mode with no row, for example 4 or 8, gets row 0. The quad's stage mode then becomes 0 too,
  // so it is drawn exactly as Normal.
  for (const BlendRow& r : kBlendRows)
    if (r.mode == mode) return r;
  return kBlendRows[0];
}

// The sub-texel shift of an edge: its fractional part (truncated to 1/65536, with the
// position's sign) over the tile size over 4.
float EdgeShift(double position, double tileSize) {
  // For example, position 10.75 and tile size 256 give 0.75 / 256 / 4 = 0.000732421875. Position
  // -2.25 gives -0.25 / 1024, because modf keeps the sign.
  double whole = 0.0;
  double frac = std::modf(position, &whole);
  frac = std::trunc(frac * 65536.0) / 65536.0;
  return static_cast<float>(frac / tileSize / 4.0);
}

// Yaw (about y), pitch (about x) and roll (about z), roll applied first, as row vectors.
struct Rotation {
  double m[3][3];
};
// Drawing uses only the upper-left 2 x 2 part. With yaw and pitch at 0 that part is [cr, sr; -sr,
// cr], so with row vectors x' = dx·cr − dy·sr and y' = dx·sr + dy·cr, a plain turn by roll.
Rotation YawPitchRoll(double yaw, double pitch, double roll) {
  const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch),
               cr = std::cos(roll), sr = std::sin(roll);
  Rotation r{};
  r.m[0][0] = cr * cy + sr * sp * sy;
  r.m[0][1] = sr * cp;
  r.m[0][2] = cr * -sy + sr * sp * cy;
  r.m[1][0] = -sr * cy + cr * sp * sy;
  r.m[1][1] = cr * cp;
  r.m[1][2] = sr * sy + cr * sp * cy;
  r.m[2][0] = cp * sy;
  r.m[2][1] = -sp;
  r.m[2][2] = cp * cy;
  return r;
}

// Texture ids are stored in the pointer-sized slots and read back by these two casts. A null slot
// is id 0, which means no texture.
uint32_t TextureId(void* slot) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot)); }
void* TextureSlot(uint32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// The object a path names (joined with the graphics current path), or null; -1 when the path
// cannot be joined.
int32_t PathObject(const std::string& path, const LayerImage** out) {
  *out = nullptr;
  // An empty path means no object and is not an error. Only a path that cannot be joined gives -1,
  // and that aborts the tree drawing.
  if (path.empty()) return 0;
  std::string joined;
  const int8_t kind = ObjectPathJoin(&joined, path.c_str(),
                                     ObjectTrees[kObjectTreeGraphics].currentPath.c_str(), true);
  if (kind < 0) return -1;
  *out = LayerOf(LayerNodeFindQuiet(joined, kind == 1 ? kObjectFindFolder : kObjectFindLeaf));
  return 0;
}

// An E-mote object's player draws into its tile 0 (the texture is then composed as any other).
void EmoteObjectDraw(LayerImage* m) {
  const uint32_t tile = TextureId(m->textures[0]);
  // Without a player or tile 0 nothing is drawn, and D3dDrawLayer composes whatever the tile
  // already holds.
  if (!m->emotePlayer || !tile) return;
  // 0x808080 is skipped. Any other colour is shifted up a byte with 255 in the low byte: 0x112233
  // becomes 0x112233FF.
  if (m->emoteColour != 0x808080u)
    EmoteEntries.playerColour(m->emotePlayer, (m->emoteColour << 8) + 255u, 0, 0);
  // A failed switch is logged only once per device record. Drawing still goes on.
  if (PlatformGpuTargetSet(tile) != 0) {
    if (!D3dState.targetErrorLogged) DebugLog("SetRenderTarget Error.");
    D3dState.targetErrorLogged = 1;
  }
  if (PlatformGpuClear(0xFF808080u) != 0) DebugLog("D3D Clear Error.");
  const double ox = static_cast<double>(m->emoteValues[0]);
  const double oy = static_cast<double>(m->emoteValues[1]);
  EmoteDrawParam1(m, static_cast<float>(-ox / 200.0), static_cast<float>(oy / 200.0));
  EmoteDrawParam2(m, static_cast<float>(static_cast<double>(m->scaleX) / 10000.0));
  // The z rotation is in hundredths of a degree and is negated for the player. For example, 9000
  // gives −π/2.
  EmoteDrawParam3(m, static_cast<float>(-(m->rotation[2] / 100.0) * M_PI / 180.0));
  const double bw = D3dState.backBufferWidth, bh = D3dState.backBufferHeight;
  // The position is taken relative to the back buffer's centre. For example, xHundredths 32000
  // with width 640 and offset 0 gives 320 − 320 = 0.
  EmoteSetTransforms(
      static_cast<float>(bw), static_cast<float>(bh), 0.0f,
      static_cast<float>(static_cast<double>(m->xHundredths) / 100.0 - ox / 200.0 - bw / 2.0),
      static_cast<float>(static_cast<double>(m->yHundredths) / 100.0 - oy / 200.0 - bh / 2.0));
  EmoteSlotAdvancePending(m);
  EmoteDeviceFrame(tile);
  EmotePlayerDraw(m);
  // The back buffer is made the target again, so the tree's next object is drawn there and not
  // into this tile.
  PlatformGpuTargetSet(D3dState.backBuffer);
}

}  // namespace

uint32_t D3dTileTexture(const LayerImage* object, int32_t index) {
  // An index outside the slots gives 0. A mask or cross-fade image with fewer tiles therefore
  // supplies no texture for the extra ones.
  if (!object || index < 0 || index >= kLayerTextureSlots) return 0;
  return TextureId(object->textures[index]);
}

// ---- tiles -------------------------------------------------------------------------------------

int32_t D3dTilePlan(int64_t length, int32_t deviceMax, int32_t engineMax, int32_t objectMax,
                    uint32_t sizes[32], int32_t* count) {
  *count = 0;
  // Each tile is the smallest power of two from 16 to 8192 that covers the rest, then cut to every
  // positive limit. For example, length 300 with a device limit of 256 gives 512 cut to 256, then
  // 64, so the sizes are {256, 64}. A length of 0 gives no tiles.
  int64_t rest = length;
  while (rest > 0) {
    // The refusal comes before the 32nd tile is written, so sizes[] never holds more than 31
    // entries.
    if (*count >= 31) return -1;  // the 32nd tile
    int32_t tile = 8192;
    for (int32_t s : {16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192}) {
      if (s >= rest) {
        tile = s;
        break;
      }
    }
    for (int32_t limit : {deviceMax, engineMax, objectMax})
      if (limit > 0 && tile > limit) tile = limit;
    sizes[(*count)++] = static_cast<uint32_t>(tile);
    rest -= tile;
  }
  return 0;
}

void LayerReleaseTextures(LayerImage* object) {
  if (!object) return;
  for (void*& slot : object->textures) {
    if (slot) PlatformGpuTextureRelease(TextureId(slot));
    slot = nullptr;
  }
}

int32_t TextureUploadLayer(int32_t mode) {
  // The shared parameters are cleared before any check, so a failed upload also consumes them.
  RendererParams p = D3dRendererParams;
  D3dRendererParams = RendererParams{};
  LayerImage* src = p.source;
  LayerImage* dst = p.destination;
  if (!src || !dst || !D3dState.device) return -1;
  // Mode 0 builds new textures and releases the old ones first. Mode 1 refills the textures the
  // object already has.
  if (mode == 0) LayerReleaseTextures(dst);
  const bool emote = dst->kind == 2 && EmoteAvailable;
  LayerTextureTiles plan{};
  int32_t nx = 0, ny = 0;
  // An E-mote object gets one tile of the back-buffer size and no pixels; its player fills it when
  // drawn.
  if (emote) {
    nx = ny = 1;
    plan.widths[0] = static_cast<uint32_t>(D3dState.backBufferWidth);
    plan.heights[0] = static_cast<uint32_t>(D3dState.backBufferHeight);
  } else {
    if (D3dTilePlan(p.width, D3dState.maxTextureWidth, EngineSettings.D3dMaxTextureWidth,
                    p.maxTileWidth, plan.widths, &nx) != 0) {
      ErrorBox("", "TXNUM Overflow Error.");
      return -1;
    }
    if (D3dTilePlan(p.height, D3dState.maxTextureHeight, EngineSettings.D3dMaxTextureHeight,
                    p.maxTileHeight, plan.heights, &ny) != 0) {
      ErrorBox("", "TYNUM Overflow Error. SX = %d, SY = %d, mRest = %d", p.width, p.height,
               p.height);
      return -1;
    }
    // The object's textures hold 256 tiles: a larger plan is refused as a whole.
    if (nx * ny > kLayerTextureSlots) {
      ErrorBox("", "TXNUM Overflow Error.");
      return -1;
    }
  }
  // Refilling needs the same grid the object already has. A different tile count in either
  // direction refuses the paste.
  if (mode == 1 && (dst->tiles.countX != nx || dst->tiles.countY != ny)) return -1;
  int64_t top = 0;
  for (int32_t r = 0; r < ny; ++r) {
    int64_t left = 0;
    for (int32_t c = 0; c < nx; ++c) {
      const int32_t tw = static_cast<int32_t>(plan.widths[c]);
      const int32_t th = static_cast<int32_t>(plan.heights[r]);
      // Tiles are numbered row by row. Drawing and D3dTileTexture use the same index.
      const int32_t index = r * nx + c;
      uint32_t tex = TextureId(dst->textures[index]);
      if (mode == 0) {
        tex = PlatformGpuTextureCreate(tw, th, D3dState.textureFormat, emote || index == 0);
        if (!tex) {
          ErrorBox("", "%s", kTextTextureFailed);
          DebugLog("%s", kLogTextureFailed);
          // A failed creation releases every tile made so far, so the object is left with none.
          LayerReleaseTextures(dst);
          return -1;
        }
        dst->textures[index] = TextureSlot(tex);
      }
      if (!emote) {
        const size_t bytes = static_cast<size_t>(tw) * static_cast<size_t>(th) * 4;
        try {
          if (D3dState.staging.size() < bytes) D3dState.staging.resize(bytes);
        } catch (const std::bad_alloc&) {
          ErrorBox("", "%s", kTextMemory);
          if (mode == 0) LayerReleaseTextures(dst);
          return -1;
        }
        uint8_t* stage = D3dState.staging.data();
        // The part of the tile past the image stays zero (transparent). For example, width 300
        // with tiles {256, 64}: the second tile copies 44 columns and leaves 20 empty. Rows past
        // the image's height stay empty too.
        std::memset(stage, 0, bytes);
        const int64_t copyW = std::min<int64_t>(tw, int64_t{src->width} - left);
        for (int32_t y = 0; y < th && copyW > 0 && src->pixels; ++y) {
          const int64_t sy = top + y;
          if (sy >= src->height) break;
          std::memcpy(stage + static_cast<size_t>(y) * static_cast<size_t>(tw) * 4,
                      src->pixels + (static_cast<size_t>(sy) * src->width + left) * 4,
                      static_cast<size_t>(copyW) * 4);
        }
        // A failed upload is only logged. The tile keeps its texture and the loop goes on.
        if (PlatformGpuTextureUpload(tex, stage, tw, th, tw * 4,
                                     EngineSettings.TextureDither != 0) != 0)
          DebugLog("CTG UnlockRect Error.");
      }
      left += tw;
    }
    top += plan.heights[r];
  }
  // The grid and the limits are stored so that drawing, refills and device rebuilds use the same
  // layout. A negative limit is stored as 0.
  dst->tiles.countX = static_cast<uint8_t>(nx);
  dst->tiles.countY = static_cast<uint8_t>(ny);
  std::memcpy(dst->tiles.widths, plan.widths, sizeof plan.widths);
  std::memcpy(dst->tiles.heights, plan.heights, sizeof plan.heights);
  dst->tiles.maxTileWidth = static_cast<uint32_t>(p.maxTileWidth > 0 ? p.maxTileWidth : 0);
  dst->tiles.maxTileHeight = static_cast<uint32_t>(p.maxTileHeight > 0 ? p.maxTileHeight : 0);
  // The rotation centre: the middle of the image, in hundredths of a pixel.
  dst->centreX = static_cast<int64_t>(p.width / 2) * 100;
  dst->centreY = static_cast<int64_t>(p.height / 2) * 100;
  return 0;
}

int32_t LayerTexturesBuild(LayerImage* object, int32_t maxTileWidth, int32_t maxTileHeight) {
  if (!object) return -1;
  RendererParams& p = D3dRendererParams;
  p.width = static_cast<int32_t>(object->width);
  p.height = static_cast<int32_t>(object->height);
  p.halfWidth = static_cast<float>(object->width) / 2.0f;
  p.halfHeight = static_cast<float>(object->height) / 2.0f;
  p.maxTileWidth = maxTileWidth;
  p.maxTileHeight = maxTileHeight;
  p.source = object;
  p.destination = object;
  // The object is both the source and the destination of a fresh build.
  const int32_t r = TextureUploadLayer(0);
  if (r != 0) {
    DebugLog("VT_PASTESPRITE Error.");
    return -1;
  }
  return 0;
}

void D3dReleaseLayerTextures() {
  const uint32_t white = D3dState.whiteTexture, black = D3dState.blackTexture;
  if (white) PlatformGpuTextureRelease(white);
  if (black) PlatformGpuTextureRelease(black);
  D3dState.whiteTexture = D3dState.blackTexture = 0;
  const GameWindow* main = EngineRun.GameWindowTable[0];
  ObjectNode* root = main ? static_cast<ObjectNode*>(main->rootLayer) : nullptr;
  if (!root) return;
  // Only the top-level children are walked here. Nodes of kind 1 are handled by
  // D3dLayerTreeRefresh in mode 1, which goes through their subtrees.
  for (ObjectNode* c = root->firstChild; c; c = c->nextSibling) {
    if (c->kind == 1) {
      D3dLayerTreeRefresh(c, 1);
      continue;
    }
    LayerImage* m = LayerOf(c);
    if (m && m->kind != 0 && m->pixels) LayerReleaseTextures(m);
  }
}

// ---- drawing -----------------------------------------------------------------------------------

void D3dEffectEnd() {}

int32_t D3dDrawLayer(LayerImage* object, const LayerImage* mask, const LayerImage* crossFade,
                     int32_t visible, int32_t blendMode) {
  // An object without tile 0, or with no device, is skipped quietly with result 0.
  if (!object || !object->textures[0] || !D3dState.device) return 0;
  const bool emote = object->kind == 2 && EmoteAvailable;
  // An E-mote object's player placed it in its tile: the tile is drawn at 0, 0.
  const double x = emote ? 0.0 : static_cast<double>(object->xHundredths) / 100.0;
  const double y = emote ? 0.0 : static_cast<double>(object->yHundredths) / 100.0;
  const double sx = emote ? 1.0 : static_cast<double>(object->scaleX) / 10000.0;
  const double sy = emote ? 1.0 : static_cast<double>(object->scaleY) / 10000.0;
  double angle[3] = {};
  if (!emote)
    for (int i = 0; i < 3; ++i) angle[i] = object->rotation[i] / 100.0 * M_PI / 180.0;
  const bool turned = angle[0] != 0.0 || angle[1] != 0.0 || angle[2] != 0.0;
  // The centre, a point of the image in hundredths of a pixel, on the target.
  const double cx = x - 0.5 + static_cast<double>(object->centreX) / 100.0 * sx;
  const double cy = y - 0.5 + static_cast<double>(object->centreY) / 100.0 * sy;
  const Rotation rot = YawPitchRoll(angle[0], angle[1], angle[2]);

  int32_t opacity = LayerDrawOpacity(object);
  if (opacity > 255) opacity = 255;
  // An invisible object is still drawn, with opacity 0.
  if (!visible) opacity = 0;
  const BlendRow& row = RowOf(blendMode);
  const float o = static_cast<float>(opacity) / 255.0f;

  // A rule mask with softness 0 is not used; such an object falls back to the cross-fade or the
  // fixed stages.
  const bool rule = mask && object->ruleSoftness > 0;
  const int32_t pass = rule ? 1 : (crossFade ? 0 : -1);
  PlatformGpuQuad q{};
  q.program = pass < 0 ? D3dState.stageProgram : D3dState.passPrograms[pass];
  q.stream = D3dState.stream;
  q.pointSampling = D3dState.pointSampling != 0;
  q.colour[0] = q.colour[1] = q.colour[2] = q.colour[3] = o;
  q.mode = row.mode;
  q.blendSource = row.source;
  q.blendDest = row.dest;
  q.blendOp = row.op;
  q.targetWidth = D3dState.backBufferWidth;
  q.targetHeight = D3dState.backBufferHeight;
  if (pass == 1) {
    const double p = object->ruleProgress, s = object->ruleSoftness;
    // For example, progress 128 and softness 64 give params y = 128 × (4 + 128) / 65536 ≈ 0.2578.
    // Where the mask's red is 0 the factor is clamp((0.2578 − 0) × 64) = 1. Where the red is 0.5
    // it is (0.2578 − 0.25) × 64 = 0.5.
    q.params[0] = static_cast<float>(opacity) / 256.0f;
    q.params[1] = static_cast<float>(p * (256.0 / s + 128.0) / 65536.0);
    q.params[2] = static_cast<float>(s);
  } else if (pass == 0) {
    q.params[0] = static_cast<float>(opacity) / 256.0f;
    // For example, a level of 128 gives 0.5, an even mix of both textures.
    q.params[1] = static_cast<float>(crossFade ? object->crossFadeLevel : 0) / 256.0f;
  } else {
    q.params[0] = o;  // the texture factor's alpha (Normal)
  }

  const int32_t nx = emote ? 1 : object->tiles.countX;
  const int32_t ny = emote ? 1 : object->tiles.countY;
  double top = y - 0.5;
  int32_t result = 0;
  // Tiles are laid out from the top-left corner, each scaled by its own size. A missing texture
  // stops the drawing with −1 and leaves the remaining rows undrawn.
  for (int32_t r = 0; r < ny && result == 0; ++r) {
    const double th = emote ? D3dState.backBufferHeight : object->tiles.heights[r];
    const double bottom = top + th * sy;
    double left = x - 0.5;
    for (int32_t c = 0; c < nx; ++c) {
      const double tw = emote ? D3dState.backBufferWidth : object->tiles.widths[c];
      const double right = left + tw * sx;
      const int32_t index = r * nx + c;
      q.textures[0] = TextureId(object->textures[index]);
      q.textures[1] = 0;
      if (pass == 1) q.textures[1] = D3dTileTexture(mask, index);
      if (pass == 0) q.textures[1] = D3dTileTexture(crossFade, index);
      if (q.textures[0] == 0) {
        DebugLog("SetTexture Error.");
        result = -1;
        break;
      }
      const float cl = EdgeShift(left, tw), cr = EdgeShift(right, tw);
      const float ct = EdgeShift(top, th), cb = EdgeShift(bottom, th);
      // The corners run bottom-left, bottom-right, top-left, top-right. Each carries its texture
      // coordinate, shifted by the edge's sub-texel part.
      const double corner[4][4] = {{left, bottom, cl, 1.0 + cb},
                                   {right, bottom, 1.0 + cr, 1.0 + cb},
                                   {left, top, cl, ct},
                                   {right, top, 1.0 + cr, ct}};
      for (int v = 0; v < 4; ++v) {
        double px = corner[v][0], py = corner[v][1];
        // Only corners are turned, around the centre in the target plane, so each tile keeps its
        // place within the turned image.
        if (turned) {
          const double dx = px - cx, dy = py - cy;
          px = dx * rot.m[0][0] + dy * rot.m[1][0] + cx;
          py = dx * rot.m[0][1] + dy * rot.m[1][1] + cy;
        }
        // Pixel centres lie on whole numbers here and half-way on the device.
        q.vertices[v] =
            PlatformGpuVertex{static_cast<float>(px + 0.5), static_cast<float>(py + 0.5),
                              static_cast<float>(corner[v][2]), static_cast<float>(corner[v][3])};
      }
      // A failed draw is only logged, and the next tile is still drawn.
      if (PlatformGpuDrawQuad(q) != 0) DebugLog("D3D DrawPrimitiveUP Error.");
      left = right;
    }
    top = bottom;
  }
  return result;
}

int32_t D3dDrawLayerTree(ObjectNode* node) {
  const LayerImage* nm = LayerOf(node);
  // A node with no image or no pixels draws nothing, including its children.
  if (!nm || !nm->pixels) return 0;
  for (ObjectNode* c = node->firstChild; c; c = c->nextSibling) {
    // A node of kind 1 has its subtree drawn first, then its own image like any other child.
    if (c->kind == 1 && D3dDrawLayerTree(c) != 0) return -1;
    LayerImage* m = LayerOf(c);
    if (!m || m->kind == 0 || !m->shown || !m->pixels) continue;
    // The E-mote player renders into tile 0 just before the tile is composed, so the object shows
    // this frame's pose.
    if (m->kind == 2 && EmoteAvailable) EmoteObjectDraw(m);
    const LayerImage* mask = nullptr;
    const LayerImage* cross = nullptr;
    // A path that cannot be joined aborts the rest of the tree for this frame.
    if (PathObject(m->ruleMaskPath, &mask) != 0 || PathObject(m->crossFadePath, &cross) != 0)
      return -1;
    D3dDrawLayer(m, mask, cross, 1, m->blendMode);
  }
  return 0;
}

void D3dReadBackFrame(uint32_t surface, uint8_t* pixels, int32_t width, int32_t height) {
  if (!D3dState.device) {
    DebugLog("VT_D3DDevice Error.");
    return;
  }
  if (!surface) {
    DebugLog("VT_BACKBUFFER Error.");
    return;
  }
  // The read-back surface must hold width × height × 4 bytes. Each failure is only logged and
  // leaves the caller's pixels unchanged.
  if (D3dState.readBack.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    DebugLog("VT_OffSuf_LAYER Error.");
    return;
  }
  // The frame is read into the device's own surface and only then copied out, so a failed read
  // never writes partial pixels into the capture object.
  if (PlatformGpuReadBack(surface, D3dState.readBack.data(), width, height, width * 4) != 0) {
    DebugLog("GetRenderTargetData Error.");
    return;
  }
  std::memcpy(pixels, D3dState.readBack.data(), static_cast<size_t>(width) * height * 4);
}

int32_t D3dRenderFrame() {
  ObjectNode* capture = LayerCaptureObject;
  LayerImage* cm = LayerOf(capture);
  if (!cm || !D3dState.device) return 0;
  const int32_t status = PlatformGpuStatus();
  // Status 2 from the platform, or a pending request, asks for a rebuild. Outside layer mode the
  // request is used up without a rebuild.
  bool rebuild = status == 2;
  if (D3dState.rebuildPending) {
    D3dState.rebuildPending = 0;
    rebuild = true;
  }
  if (rebuild && (EngineRun.D3dLayerMode || LayerRenderFlags.d3dLayerMode)) {
    DebugLog("%s", kLogRebuild);
    if (EmoteAvailable) EmoteDeviceRebuildBegin();
    // A failed rebuild has already switched to CPU drawing, so this frame draws nothing on the
    // device.
    if (D3dDeviceReset() != 0) return 0;
    if (EmoteAvailable) {
      EmoteTransformsInit();
      LayerRenderFlags.sceneChanged = 1;
    }
    DebugLog("%s", kLogRebuilt);
  }
  if (PlatformGpuTargetSet(D3dState.backBuffer) != 0) DebugLog("SetRenderTarget Error.");
  D3dClear();
  const GameWindow* main = EngineRun.GameWindowTable[0];
  ObjectNode* root = main ? static_cast<ObjectNode*>(main->rootLayer) : nullptr;
  if (root) D3dDrawLayerTree(root);
  D3dEffectEnd();
  const int32_t ww = main ? main->width : 0, wh = main ? main->height : 0;
  // The capture object must have the main window's logical size; otherwise the box appears on
  // every such frame. It must also fit inside the back buffer before its pixels are overwritten
  // and marked dirty.
  if (static_cast<int32_t>(cm->width) != ww || static_cast<int32_t>(cm->height) != wh) {
    ErrorBox("", kTextSizeMismatch, cm->width, cm->height, ww, wh);
  } else if (cm->pixels && ww <= D3dState.backBufferWidth && wh <= D3dState.backBufferHeight) {
    D3dReadBackFrame(D3dState.backBuffer, cm->pixels, ww, wh);
    LayerMarkDirty(capture);
  }
  return 0;
}

int32_t D3dSpritePaste(ObjectNode* target, ObjectNode* object1) {
  LayerImage* src = LayerOf(target);
  LayerImage* dst = LayerOf(object1);
  if (!src || !dst) return -1;
  // Unlike LayerTexturesBuild, the target's pixels go into object 1's tiles, using object 1's size
  // and kept tile limits. The grid must match what object 1 already has.
  RendererParams& p = D3dRendererParams;
  p.width = static_cast<int32_t>(dst->width);
  p.height = static_cast<int32_t>(dst->height);
  p.halfWidth = static_cast<float>(dst->centreX) / 100.0f;
  p.halfHeight = static_cast<float>(dst->centreY) / 100.0f;
  p.maxTileWidth = static_cast<int32_t>(dst->tiles.maxTileWidth);
  p.maxTileHeight = static_cast<int32_t>(dst->tiles.maxTileHeight);
  p.source = src;
  p.destination = dst;
  const int32_t r = TextureUploadLayer(1);
  if (r != 0) {
    DebugLog("VT_PASTESPRITE Error.");
    return -1;
  }
  LayerRenderFlags.sceneChanged = 1;
  return 0;
}

int32_t D3dCaptureObject(ObjectNode* target, ObjectNode* object1) {
  LayerImage* src = LayerOf(target);
  LayerImage* dst = LayerOf(object1);
  const int32_t w = D3dState.backBufferWidth, h = D3dState.backBufferHeight;
  // Every failure returns 0 and leaves object 1 as it was.
  if (!src || !dst || !D3dState.device || !D3dState.getSsTexture) return 0;
  if (PlatformGpuTargetSet(D3dState.getSsTexture) != 0 || PlatformGpuClear(0) != 0) {
    DebugLog("SetRenderTarget Error.");
    return 0;
  }
  const uint8_t sampling = D3dState.pointSampling;
  // The target is drawn alone with nearest-texel sampling, at its own position and blend mode. The
  // device's sampling setting is restored right after.
  D3dState.pointSampling = 1;
  D3dDrawLayer(src, nullptr, nullptr, 1, src->blendMode);
  D3dState.pointSampling = sampling;
  uint8_t* pixels = ImageAllocBuffer(nullptr, w, h, nullptr);
  if (!pixels) return 0;
  // The read is at the back-buffer size. Object 1 ends up that size whatever it was before.
  if (PlatformGpuReadBack(D3dState.getSsTexture, pixels, w, h, w * 4) != 0) {
    DebugLog("GetRenderTargetData Error.");
    std::free(pixels);
    return 0;
  }
  PlatformGpuTargetSet(D3dState.backBuffer);
  // The old pixel buffer is freed with std::free before the new one takes its place, as
  // ImageAllocBuffer's buffers are.
  std::free(dst->pixels);
  dst->pixels = pixels;
  dst->width = static_cast<uint32_t>(w);
  dst->height = static_cast<uint32_t>(h);
  dst->hasAlpha = 1;
  LayerDirtyRectPropagate(object1);
  return 0;
}
