// The GPU device: creation with its fallbacks and failure boxes, capabilities, default states,
// the vertex stream, the effect, release and rebuild (see D3d.h).
#include <cstdint>
#include <cstring>
#include <new>

#include "core/D3dSetup.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "core/SysInfo.h"
#include "display/D3d.h"
#include "display/Emote.h"
#include "graphics/ImageLoad.h"
#include "graphics/Layer.h"
#include "platform/PlatformGpu.h"

// The one device record that every entry point in both files reads and writes. D3dStateReset
// returns it to these defaults by assigning a fresh record, which also lets the capability check
// run again.
D3dStateRecord D3dState;

namespace {

// "[DX]オブジェクトを生成できませんでした。"
const char kTextObjectFailed[] =
    "[DX]\x83I\x83u\x83W\x83"
    "F\x83N\x83g\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
    "\x82\xbd\x81"
    "B";
// "バックバッファサーフェス取得に失敗しました。"
const char kTextBackBufferFailed[] =
    "\x83o\x83"
    "b\x83N\x83o\x83"
    "b\x83t\x83@\x83T\x81[\x83t\x83"
    "F\x83X\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";
// "オフスクリーンサーフェスを生成できませんでした。"
const char kTextOffscreenFailed[] =
    "\x83I\x83t\x83X\x83N\x83\x8a\x81[\x83\x93\x83T\x81[\x83t\x83"
    "F\x83X\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd"
    "\x81"
    "B";
// "エラー"
const char kTitleError[] = "\x83G\x83\x89\x81[";
// "環境チェック"
const char kTitleEnvCheck[] =
    "\x8a\xc2\x8b\xab\x83`\x83"
    "F\x83"
    "b\x83N";
// "ビデオカードにピクセルシェーダ 2.0以降
// が実装されていません。\r\nビデオカードが推奨スペック(※DirectX9.0
// に対応したAGP/PCI-E接続ビデオカード、もしくはチップセット)を\r\n満たしていない可能性があります。\r\n\r\n[VTSetup.exe]を起動して頂き、ゲーム画面の描画方法の項目を【
// CPU(バイリニア) 】にセットして\r\n起動し直していただければ動作いたします。"
const char kTextShaderModel[] =
    "\x83r\x83"
    "f\x83I\x83J\x81[\x83h\x82\xc9\x83s\x83N\x83Z\x83\x8b\x83V\x83"
    "F\x81[\x83_ 2.0\x88\xc8\x8d~ "
    "\x82\xaa\x8e\xc0\x91\x95\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81"
    "B\r\n\x83r\x83"
    "f\x83I\x83J\x81[\x83h\x82\xaa\x90\x84\x8f\xa7\x83X\x83y\x83"
    "b\x83N(\x81\xa6"
    "DirectX9.0 \x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xbd"
    "AGP/PCI-E\x90\xda\x91\xb1\x83r\x83"
    "f\x83I\x83J\x81[\x83h\x81"
    "A\x82\xe0\x82\xb5\x82\xad\x82\xcd\x83`\x83"
    "b\x83v\x83Z\x83"
    "b\x83g)"
    "\x82\xf0\r\n\x96\x9e\x82\xbd\x82\xb5\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x89\xc2\x94\\\x90\xab\x82"
    "\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81"
    "B\r\n\r\n[VTSetup.exe]\x82\xf0\x8bN\x93\xae\x82\xb5\x82\xc4\x92\xb8\x82\xab\x81"
    "A\x83Q\x81[\x83\x80\x89\xe6\x96\xca\x82\xcc\x95`\x89\xe6\x95\xfb\x96@"
    "\x82\xcc\x8d\x80\x96\xda\x82\xf0\x81y CPU(\x83o\x83"
    "C\x83\x8a\x83j\x83"
    "A) \x81z\x82\xc9\x83Z\x83"
    "b\x83g\x82\xb5\x82\xc4\r\n\x8bN\x93\xae\x82\xb5\x92\xbc\x82\xb5\x82\xc4\x82\xa2\x82\xbd\x82"
    "\xbe\x82\xaf\x82\xea\x82\xce\x93\xae\x8d\xec\x82\xa2\x82\xbd\x82\xb5\x82\xdc\x82\xb7\x81"
    "B";
// "Render テクスチャを生成できませんでした。"
const char kTextRenderFailed[] =
    "Render \x83"
    "e\x83N\x83X\x83`"
    "\x83\x83\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82"
    "\xbd\x81"
    "B";
// "GetSS テクスチャを生成できませんでした。"
const char kTextGetSsFailed[] =
    "GetSS \x83"
    "e\x83N\x83X\x83`"
    "\x83\x83\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82"
    "\xbd\x81"
    "B";
// "CreateVertexDeclaration エラー."
const char kTextDeclFailed[] = "CreateVertexDeclaration \x83G\x83\x89\x81[.";
// "[エラー] Shader Init Error."
const char kTextShaderInit[] = "[\x83G\x83\x89\x81[] Shader Init Error.";
// "指定されたテクニック名が見つかりませんでした。"
const char kTextTechniqueMissing[] =
    "\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83"
    "e\x83N\x83j\x83"
    "b\x83N\x96\xbc\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
    "\x82\xbd\x81"
    "B";
// "指定されたテクニックが設定できませんでした。"
const char kTextTechniqueSet[] =
    "\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83"
    "e\x83N\x83j\x83"
    "b\x83N\x82\xaa\x90\xdd\x92\xe8\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd"
    "\x81"
    "B";
// "GPU描画が出来ませんでした。CPU描画に移行します。"
const char kTextGpuFallback[] =
    "GPU\x95`\x89\xe6\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "BCPU\x95`\x89\xe6\x82\xc9\x88\xda\x8ds\x82\xb5\x82\xdc\x82\xb7\x81"
    "B";
// "デバイス設定完了"
const char kLogDeviceReady[] =
    "\x83"
    "f\x83o\x83"
    "C\x83X\x90\xdd\x92\xe8\x8a\xae\x97\xb9";
// "EmotePlayerがすでに読み込まれています."
// "EmotePlayer読み込みに失敗しました."
// "EmotePlayer最大読込数をオーバーしました."
// "E-mote 読込に失敗しました. = %s"
// "￡"
// "[ID:%s] 読み込みエラー.."
const char kLogReloadError[] = "[ID:%s] \x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x83G\x83\x89\x81[..";

// The fixed stages by blend mode: the texture's colour, its alpha times the texture factor
// (Normal) or the vertex colour's alpha (Add), or the texture modulated by the vertex colour;
// Multiply and Darken then lean towards white and Screen towards black where the texture is
// transparent, so that a transparent pixel leaves the destination as it was.
const char kStageSource[] =
    "void main() {\n"
    "  vec4 t = texture(uTex0, vUv);\n"
    "  vec4 c;\n"
    "  if (uMode == 0) c = vec4(t.rgb, t.a * uParams.x);\n"
    "  else if (uMode == 1) c = vec4(t.rgb, t.a * vColour.a);\n"
    "  else c = t * vColour;\n"
    "  if (uMode == 3 || uMode == 7) c.rgb = mix(vec3(1.0), c.rgb, c.a);\n"
    "  else if (uMode == 5) c.rgb = c.rgb * c.a;\n"
    "  fragColour = c;\n"
    "}\n";

// Pass0: the colour of texture 1 towards texture 2 by VT_FadeVal (uParams.y), the alpha times
// VT_AlphaVal (uParams.x).
const char kPass0Source[] =
    "void main() {\n"
    "  vec4 c = mix(texture(uTex0, vUv), texture(uTex1, vUv), uParams.y);\n"
    "  fragColour = vec4(c.rgb, c.a * uParams.x);\n"
    "}\n";
// Pass1: the image's alpha times saturate((VT_FadeVal - 0.5 x mask red) x VT_FadeVal2) times
// VT_AlphaVal (uParams.x, .y, .z).
const char kPass1Source[] =
    "void main() {\n"
    "  vec4 c = texture(uTex0, vUv);\n"
    "  float m = texture(uTex1, vUv).r;\n"
    "  fragColour = vec4(c.rgb, c.a * clamp((uParams.y - 0.5 * m) * uParams.z, 0.0, 1.0) *"
    " uParams.x);\n"
    "}\n";

// The default effect puts both passes under the one technique name. ShaderSelectTechnique finds
// them by technique and pass name, not by position, so the order of rows does not matter.
const D3dEffectPass kEffectPasses[] = {
    {kD3dTechniqueName, "Pass0", kPass0Source},
    {kD3dTechniqueName, "Pass1", kPass1Source},
};

// Zeroing the field after release means a second call on the same field releases nothing.
// ReleaseWhole and D3dDeviceReset rely on this because they release the render targets just before
// D3dRelease releases them again.
void ReleaseTexture(uint32_t* t) {
  if (*t) PlatformGpuTextureRelease(*t);
  *t = 0;
}

// The render-target textures, then everything D3dRelease releases: after a failed start
// nothing of the device is left.
void ReleaseWhole() {
  ReleaseTexture(&D3dState.renderTexture);
  ReleaseTexture(&D3dState.getSsTexture);
  D3dRelease();
}

// A white or black texture of the main window's logical size.
uint32_t FilledTexture(int32_t width, int32_t height, uint32_t colour) {
  // A size below 1, such as 0 x 0 when the main window is absent, gives 0. The caller then shows
  // its box and goes on without the texture.
  if (width < 1 || height < 1) return 0;
  uint32_t t = PlatformGpuTextureCreate(width, height, D3dState.textureFormat, false);
  if (!t) return 0;
  // One row is filled with the colour's four bytes as they lie in memory, and that row is appended
  // once per line. For example, width 3 gives a 12-byte row, and height 2 gives a 24-byte buffer.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int32_t x = 0; x < width; ++x) std::memcpy(&row[static_cast<size_t>(x) * 4], &colour, 4);
  std::vector<uint8_t> pixels;
  pixels.reserve(row.size() * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) pixels.insert(pixels.end(), row.begin(), row.end());
  // A failed upload releases the new texture, so the caller gets either a filled texture or 0,
  // never a half-made one.
  if (PlatformGpuTextureUpload(t, pixels.data(), width, height, width * 4, false) != 0) {
    PlatformGpuTextureRelease(t);
    return 0;
  }
  return t;
}

// Rounds a model down to the nearest listed version. For example, 25 gives 20, 40 gives 30, and 9
// gives 0. D3dCapsReport logs the result over 10 and refuses anything below 20.
int32_t ShaderVersionReduced(int32_t model) {
  for (int32_t v : {30, 20, 14, 13, 12, 11, 10})
    if (model >= v) return v;
  return 0;
}

}  // namespace

const char kD3dTechniqueName[] = "VT_ShaderTest1";
const D3dEffectTable kD3dEffectDefault = {kEffectPasses, 2};
// Tests may point this at another table. D3dStateReset copies the default back.
D3dEffectTable D3dEffect = kD3dEffectDefault;

// The adapter and the present parameters are not read. The behaviour flags pick the first platform
// attempt: hardware opens the device platform, mixed opens surfaceless, and anything else opens a
// pbuffer. The device flag is set only when the platform opened.
int32_t D3dDeviceCreate(uint32_t, uint32_t behaviourFlags, const D3dPresentParamsRecord&) {
  int32_t attempt = kGpuAttemptPbuffer;
  if (behaviourFlags == kD3dCreateHardware) attempt = kGpuAttemptDevice;
  if (behaviourFlags == kD3dCreateMixed) attempt = kGpuAttemptSurfaceless;
  if (PlatformGpuOpen(attempt) != 0) return -1;
  D3dState.device = 1;
  return 0;
}

// Each failure here returns -1 and leaves whatever was already made. D3dInit turns that into 1 and
// releases it all through ReleaseWhole.
int32_t D3dCreateObjects() {
  const GameWindow* main = EngineRun.GameWindowTable[0];
  // Only a setting of exactly 26 selects the 4-bit format (16 bits per texel). Any other value
  // gives format 21 at 32 bits.
  D3dState.textureFormat = EngineSettings.TextureFormat == 26 ? 26 : 21;
  D3dState.textureBits = D3dState.textureFormat == 26 ? 16 : 32;
  if (PlatformGpuProbe() != 0) {
    ErrorBox("", "%s", kTextObjectFailed);
    return -1;
  }
  D3dState.objectPresent = 1;
  D3dObjectPresent = 1;
  DebugLog("[DX]Object");
  // Without a main window the present parameters are built from 0 x 0. The read-back allocation
  // below then counts as failed.
  D3dPresentParamsInit(main ? main->width : 0, main ? main->height : 0);
  D3dState.backBufferWidth = static_cast<int32_t>(D3dPresentParams.backBufferWidth);
  D3dState.backBufferHeight = static_cast<int32_t>(D3dPresentParams.backBufferHeight);
  // A creator that is already installed is kept. Only an empty slot gets D3dDeviceCreate.
  if (!D3dGetDeviceCreator()) D3dSetDeviceCreator(D3dDeviceCreate);
  if (D3dCreateDeviceWithFallback(0) != 0) {
    D3dState.objectPresent = 0;
    return -1;
  }
  // The back buffer always uses format 21, whatever texture format was chosen. This keeps the
  // read-back at 8 bits per channel.
  D3dState.backBuffer =
      PlatformGpuTextureCreate(D3dState.backBufferWidth, D3dState.backBufferHeight, 21, true);
  if (!D3dState.backBuffer) {
    ErrorBox(kTitleError, "%s", kTextBackBufferFailed);
    return -1;
  }
  // The read-back holds 4 bytes per pixel, for example 640 x 480 x 4 = 1,228,800 bytes. A size of
  // 0 is treated like a failed allocation.
  const uint64_t bytes =
      uint64_t(D3dState.backBufferWidth) * uint64_t(D3dState.backBufferHeight) * 4;
  bool made = false;
  try {
    D3dState.readBack.assign(bytes, 0);
    made = bytes > 0;
  } catch (const std::bad_alloc&) {
    made = false;
  }
  if (!made) {
    ErrorBox(kTitleError, "%s", kTextOffscreenFailed);
    return -1;
  }
  return 0;
}

// The capabilities are read on every call. Only the first call since start-up or D3dStateReset
// logs them, stores the maximum texture size into both width and height, and can refuse. Later
// calls return 0 at once.
int32_t D3dCapsReport() {
  const PlatformGpuCaps caps = PlatformGpuCapsGet();
  if (D3dState.capsChecked) return 0;
  D3dState.capsChecked = 1;
  DebugLog("\x81\xa1Texture Mem Free = %d MB", caps.textureMemoryMb);
  DebugLog(
      "\x81\xa1"
      "Renderer = %s",
      caps.renderer);
  DebugLog(" MaxTextureWidth            = %d", caps.maxTextureSize);
  DebugLog(" MaxTextureHeight           = %d", caps.maxTextureSize);
  const int32_t ps = ShaderVersionReduced(caps.shaderModel);
  // The reduced version is printed as a decimal, for example 30 prints as 3.0. The same figure is
  // logged for both shader kinds.
  DebugLog("\x81\xa1PixelShaderVersion = %3f", ps / 10.0);
  DebugLog("\x81\xa1VertexShaderVersion = %3f", ps / 10.0);
  D3dState.maxTextureWidth = caps.maxTextureSize;
  D3dState.maxTextureHeight = caps.maxTextureSize;
  // Too low a shader model returns 1, not -1, so D3dInit falls back to CPU drawing.
  if (ps < 20) {
    ErrorBox(kTitleEnvCheck, "%s", kTextShaderModel);
    return 1;
  }
  return 0;
}

// The Render and GetSS targets are required and return -1 (fatal) when either is missing. The
// layer-mode white and black textures only show a box on failure and stay 0.
int32_t D3dSetDefaultStates() {
  // Culling, depth and lighting do not exist on this device; blending is set per drawing.
  D3dState.renderTexture = PlatformGpuTextureCreate(
      D3dState.backBufferWidth, D3dState.backBufferHeight, D3dState.textureFormat, true);
  if (!D3dState.renderTexture) {
    ErrorBox("", "%s", kTextRenderFailed);
    return -1;
  }
  D3dState.getSsTexture = PlatformGpuTextureCreate(
      D3dState.backBufferWidth, D3dState.backBufferHeight, D3dState.textureFormat, true);
  if (!D3dState.getSsTexture) {
    ErrorBox("", "%s", kTextGetSsFailed);
    return -1;
  }
  DebugLog("%s", kLogDeviceReady);
  if (EngineRun.D3dLayerMode) {
    const GameWindow* main = EngineRun.GameWindowTable[0];
    const int32_t w = main ? main->width : 0, h = main ? main->height : 0;
    D3dState.whiteTexture = FilledTexture(w, h, 0xFFFFFFFFu);
    if (!D3dState.whiteTexture) ErrorBox("", "WHITETEXBUF ERROR.");
    D3dState.blackTexture = FilledTexture(w, h, 0xFF000000u);
    if (!D3dState.blackTexture) ErrorBox("", "BLACKTEXBUF ERROR.");
  }
  return 0;
}

// The stage program is compiled only once a stream exists. On any failure the stream is released
// and zeroed, so neither half remains, and the function returns 1.
int32_t D3dVertexDeclInit() {
  D3dState.stream = PlatformGpuStreamCreate();
  if (D3dState.stream) D3dState.stageProgram = PlatformGpuProgramCreate(kStageSource);
  if (!D3dState.stream || !D3dState.stageProgram) {
    if (D3dState.stream) PlatformGpuStreamRelease(D3dState.stream);
    D3dState.stream = 0;
    ErrorBox("", "%s", kTextDeclFailed);
    return 1;
  }
  return 0;
}

// Every pass is compiled before any name is checked, so a bad source fails with the shader message
// even when the names are right. An empty table compiles nothing and then reports the technique as
// missing.
int32_t ShaderSelectTechnique() {
  // Every pass of the effect compiles, or the effect is not made.
  std::vector<uint32_t> programs;
  for (int32_t i = 0; i < D3dEffect.count; ++i) {
    uint32_t p = PlatformGpuProgramCreate(D3dEffect.passes[i].source);
    if (!p) {
      for (uint32_t q : programs) PlatformGpuProgramRelease(q);
      ErrorBox("", "%s", kTextShaderInit);
      return -1;
    }
    programs.push_back(p);
  }
  int32_t pass0 = -1, pass1 = -1;
  bool technique = false;
  // If a pass name appears more than once under the technique, the last row with that name is
  // kept. The programs of the other rows are released below.
  for (int32_t i = 0; i < D3dEffect.count; ++i) {
    if (std::strcmp(D3dEffect.passes[i].technique, kD3dTechniqueName) != 0) continue;
    technique = true;
    if (std::strcmp(D3dEffect.passes[i].pass, "Pass0") == 0) pass0 = i;
    if (std::strcmp(D3dEffect.passes[i].pass, "Pass1") == 0) pass1 = i;
  }
  // No row with the technique gives one message. The technique present without both Pass0 and
  // Pass1 gives the other. Either way all compiled programs are released.
  const char* failure = !technique                 ? kTextTechniqueMissing
                        : (pass0 < 0 || pass1 < 0) ? kTextTechniqueSet
                                                   : nullptr;
  if (failure) {
    for (uint32_t q : programs) PlatformGpuProgramRelease(q);
    ErrorBox("", "%s", failure);
    return -1;
  }
  // With the default table, pass0 = 0 and pass1 = 1, so both programs are kept and none is
  // released.
  D3dState.passPrograms[0] = programs[static_cast<size_t>(pass0)];
  D3dState.passPrograms[1] = programs[static_cast<size_t>(pass1)];
  for (size_t i = 0; i < programs.size(); ++i)
    if (static_cast<int32_t>(i) != pass0 && static_cast<int32_t>(i) != pass1)
      PlatformGpuProgramRelease(programs[i]);
  D3dState.techniqueSet = 1;
  return 0;
}

// The order matters: objects and device, then the E-mote device on top of them, then capabilities,
// then the render targets, then the stream, and then the effect. Any failed step returns 1, except
// the render targets, whose -1 passes through. Any nonzero result releases everything made.
int32_t D3dInit() {
  int32_t result = 0;
  if (D3dCreateObjects() != 0) {
    result = 1;
  } else {
    if (EmoteAvailable) {
      EmoteTransformsInit();
      EmoteDeviceCreate(&D3dState);
    }
    if (D3dCapsReport() != 0) {
      result = 1;
    } else if (const int32_t r = D3dSetDefaultStates(); r != 0) {
      result = r;
    } else {
      D3dVertexDeclInit();
      if (ShaderSelectTechnique() != 0) result = 1;
    }
  }
  if (result != 0) {
    ReleaseWhole();
  } else if (EngineRun.D3dLayerMode) {
    LayerRenderFlags.d3dLayerMode = 1;
  }
  return result;
}

void D3dRelease() {
  // The tree's tiles are released first, while the platform context is still open.
  if (EngineRun.D3dLayerMode || LayerRenderFlags.d3dLayerMode) D3dReleaseLayerTextures();
  ReleaseTexture(&D3dState.whiteTexture);
  ReleaseTexture(&D3dState.blackTexture);
  for (uint32_t& p : D3dState.passPrograms) {
    if (p) PlatformGpuProgramRelease(p);
    p = 0;
  }
  D3dState.techniqueSet = 0;
  if (D3dState.stageProgram) PlatformGpuProgramRelease(D3dState.stageProgram);
  D3dState.stageProgram = 0;
  if (D3dState.stream) PlatformGpuStreamRelease(D3dState.stream);
  D3dState.stream = 0;
  ReleaseTexture(&D3dState.backBuffer);
  ReleaseTexture(&D3dState.renderTexture);
  ReleaseTexture(&D3dState.getSsTexture);
  // Swapping with an empty vector frees the memory itself, which clearing would keep.
  std::vector<uint8_t>().swap(D3dState.readBack);
  if (EmoteAvailable && EmoteDevice) {
    EmoteEntries.deviceRelease(EmoteDevice);
    EmoteDevice = nullptr;
  }
  // The platform is closed last, after every texture, program and stream made through it.
  PlatformGpuClose();
  D3dState.device = 0;
  D3dState.objectPresent = 0;
  D3dObjectPresent = 0;
}

void D3dClear() {
  if (PlatformGpuClear(0) != 0) DebugLog("D3D Clear Error.");
}

// This only records the request. D3dRenderFrame acts on it at the start of the next frame.
void D3dRebuildRequest() { D3dState.rebuildPending = 1; }

void D3dStateReset() {
  // The whole release runs if either the record says the device is open or the platform still
  // reports it open.
  if (D3dState.device || PlatformGpuIsOpen()) ReleaseWhole();
  D3dEffect = kD3dEffectDefault;
  D3dState = D3dStateRecord{};
}

// Textured and E-mote objects become plain ones again, so the CPU compositor draws them from
// their pixels (an E-mote object's placeholder image): nothing is left that only the device drew.
static void TexturedToPlain(ObjectNode* node) {
  // Nodes of kind 1 are walked into first. Then any child whose image has a nonzero kind becomes
  // kind 0. Texture slots are not touched here; D3dDeviceReset has already released them through
  // D3dRelease.
  for (ObjectNode* c = node ? node->firstChild : nullptr; c; c = c->nextSibling) {
    if (c->kind == 1) TexturedToPlain(c);
    LayerImage* m = LayerOf(c);
    if (m && m->kind != 0) m->kind = 0;
  }
}

// Back to CPU drawing for good.
static void CpuDrawingForGood() {
  const GameWindow* main = EngineRun.GameWindowTable[0];
  ObjectNode* root = main ? static_cast<ObjectNode*>(main->rootLayer) : nullptr;
  TexturedToPlain(root);
  // The whole tree is marked for redraw so the CPU compositor repaints everything on the next
  // frame.
  if (root) LayerMarkWhole(root);
  EngineRun.RenderMode = 0;
  EngineRun.SmoothScaling = 1;
  EngineRun.D3dLayerMode = 0;
  EngineRun.D3dPresentMode = 0;
  LayerRenderFlags.d3dLayerMode = 0;
}

// Rebuilds one object after a device rebuild: its data file again (E-mote objects get their
// player back), then its tiles with the kept arguments. 0 or -1.
static int32_t ObjectRebuild(ObjectNode* node, LayerImage* m) {
  // The name is moved out of the image, which leaves its field empty before the load is called
  // with it. An image with no data file keeps its pixels and only has its tiles rebuilt.
  if (!m->dataFileName.empty()) {
    std::string name;
    name.swap(m->dataFileName);
    if (LayerLoadImage(m, name.c_str()) != 0) return -1;
    if (m->emotePlayer) EmoteObjectReapply(m);
  }
  (void)node;
  // The stored maximum tile sizes are reused. A 0 imposes no limit of the object's own in
  // D3dTilePlan.
  return LayerTexturesBuild(m, static_cast<int32_t>(m->tiles.maxTileWidth),
                            static_cast<int32_t>(m->tiles.maxTileHeight));
}

// Mode 1 releases tiles and mode 2 rebuilds objects; other modes visit without changing anything.
// Only images with pixels and a nonzero kind are touched. Nodes of kind 1 are handled before their
// own image, and the first failure stops the walk with -1.
int32_t D3dLayerTreeRefresh(ObjectNode* node, int32_t mode) {
  const LayerImage* nm = LayerOf(node);
  if (!nm || !nm->pixels) return 0;
  for (ObjectNode* c = node->firstChild; c; c = c->nextSibling) {
    if (c->kind == 1 && D3dLayerTreeRefresh(c, mode) != 0) return -1;
    LayerImage* m = LayerOf(c);
    if (!m || m->kind == 0 || !m->pixels) continue;
    if (mode == 1) {
      LayerReleaseTextures(m);
    } else if (mode == 2 && ObjectRebuild(c, m) != 0) {
      DebugLog(kLogReloadError, c->name ? c->name : "");
      return -1;
    }
  }
  return 0;
}

// The targets are released before D3dRelease so that nothing of the old device is left when
// D3dInit starts again. In layer mode D3dRelease has also released every tile through
// D3dReleaseLayerTextures.
int32_t D3dDeviceReset() {
  ReleaseTexture(&D3dState.renderTexture);
  ReleaseTexture(&D3dState.getSsTexture);
  ReleaseTexture(&D3dState.backBuffer);
  D3dRelease();
  if (D3dInit() != 0) {
    // D3dInit has already released its own leftovers. This second release runs on zeroed fields
    // and closes the platform again before the switch to CPU drawing, which lasts for the rest of
    // the run.
    D3dRelease();
    CpuDrawingForGood();
    ErrorBox("", "%s", kTextGpuFallback);
    return -1;
  }
  DebugLog("DeviceReset End.");
  const GameWindow* main = EngineRun.GameWindowTable[0];
  ObjectNode* root = main ? static_cast<ObjectNode*>(main->rootLayer) : nullptr;
  // Mode 2 reloads each object's data file and rebuilds the tiles the release above took away.
  if (root) D3dLayerTreeRefresh(root, 2);
  return 0;
}

// The hook has no result, so the frame's return value is dropped here.
static void RenderFrameHook() { D3dRenderFrame(); }

// These must be installed before the layer module first calls any of these hooks.
void D3dInstall() {
  LayerHooks.texturesBuild = LayerTexturesBuild;
  LayerHooks.texturesRelease = LayerReleaseTextures;
  LayerHooks.d3dRenderFrame = RenderFrameHook;
  LayerHooks.spritePaste = D3dSpritePaste;
  LayerHooks.d3dCapture = D3dCaptureObject;
}
