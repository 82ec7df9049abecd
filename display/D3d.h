// GPU drawing of the main window's object tree (the engine's "Direct3D" device, built on the
// platform's OpenGL ES service, platform/PlatformGpu.h).
//
// The device draws off screen: the main window's tree is drawn into the back buffer (a render
// target of the window's logical size) and read back into the capture object, an ordinary
// graphics object that the CPU compositor then uses like any image. Objects of kind 1 keep their
// image in texture tiles (LayerTextureTiles, at most 31 x 31 and 256 in all); E-mote objects
// (kind 2) are drawn by their player into tile 0.
//
// Device: D3dInit creates it with the fallback chain (device platform, surfaceless, pbuffer) and
// every failure box; every failure releases all that was made, so a fallback to CPU drawing
// leaves no GPU object alive. D3dRelease releases everything. A lost device (or the rebuild that
// the window code asks for) is rebuilt whole by D3dRenderFrame through D3dDeviceReset, which
// reloads the tree's data files and rebuilds its tiles.
//
// Effect: the cross-fade (Pass0) and the rule transition with softness (Pass1) are GLSL ES
// fragment stages looked up by technique and pass name in D3dEffect; every other drawing runs
// the fixed stage program, which applies the blend table's texture-stage settings by mode.
//
// Frame thread only (start-up and shutdown on the main thread while no frame runs). Each entry
// point lets go of the GL context when it returns.
#pragma once

#include <cstdint>
#include <vector>

struct D3dPresentParamsRecord;
struct LayerImage;
struct ObjectNode;

// One pass of the effect: its technique, its name and its fragment stage.
struct D3dEffectPass {
  const char* technique;
  const char* pass;
  const char* source;
};
struct D3dEffectTable {
  const D3dEffectPass* passes;
  int32_t count;
};
// The effect the device compiles (the engine's own by default; tests may hand in another).
extern D3dEffectTable D3dEffect;
extern const D3dEffectTable kD3dEffectDefault;
extern const char kD3dTechniqueName[];  // "VT_ShaderTest1"

struct D3dStateRecord {
  uint8_t objectPresent = 0;      // the GL client answered (the Direct3D object)
  uint8_t device = 0;             // the device is open
  uint8_t capsChecked = 0;        // the capability check runs once per process
  uint8_t rebuildPending = 0;     // the window code asked for a rebuild
  uint8_t pointSampling = 0;      // samplers take the nearest texel (else linear)
  uint32_t backBuffer = 0;        // render target of the back-buffer size, 8 bits per channel
  std::vector<uint8_t> readBack;  // the read-back surface
  uint32_t renderTexture = 0, getSsTexture = 0;  // "Render" and "GetSS"
  uint32_t whiteTexture = 0, blackTexture = 0;   // WHITETEXBUF, BLACKTEXBUF (layer mode)
  uint32_t stream = 0;                           // the vertex declaration
  uint32_t stageProgram = 0;                     // the fixed stages
  uint32_t passPrograms[2] = {};                 // Pass0 and Pass1 of the effect
  uint8_t techniqueSet = 0;
  uint32_t textureFormat = 21;  // 21 (8 bits per channel) or 26 (4 bits)
  int32_t textureBits = 32;
  int32_t maxTextureWidth = 256, maxTextureHeight = 256;
  int32_t backBufferWidth = 0, backBufferHeight = 0;
  std::vector<uint8_t> staging;  // one tile's pixels, grown to the largest tile
  uint8_t targetErrorLogged = 0;
};
extern D3dStateRecord D3dState;

// The layer module's texture and drawing hooks and the device creator (once at start-up).
void D3dInstall();

// --- device (start-up, shutdown, rebuild) ----------------------------------------------------
// 0 success; 1 failure, CPU drawing goes on; -1 fatal (the render-target textures).
int32_t D3dInit();
int32_t D3dCreateObjects();
int32_t D3dCapsReport();
int32_t D3dSetDefaultStates();
int32_t D3dVertexDeclInit();
int32_t ShaderSelectTechnique();
// Everything the device made, the textures of the main window's tree first.
void D3dRelease();
void D3dClear();
// The window code's request to rebuild the device before the next frame.
void D3dRebuildRequest();
int32_t D3dDeviceReset();
// Start-up's device creator for the fallback chain (core/D3dSetup.h).
int32_t D3dDeviceCreate(uint32_t adapter, uint32_t behaviourFlags,
                        const D3dPresentParamsRecord& params);
// The device and every record back to their start (EngineReset).
void D3dStateReset();

// --- drawing ----------------------------------------------------------------------------------
int32_t D3dRenderFrame();
int32_t D3dDrawLayerTree(ObjectNode* node);
int32_t D3dDrawLayer(LayerImage* object, const LayerImage* mask, const LayerImage* crossFade,
                     int32_t visible, int32_t blendMode);
void D3dReadBackFrame(uint32_t surface, uint8_t* pixels, int32_t width, int32_t height);
void D3dEffectEnd();

// --- texture tiles ----------------------------------------------------------------------------
struct RendererParams {
  int32_t width, height;
  float halfWidth, halfHeight;
  int32_t maxTileWidth, maxTileHeight;
  LayerImage* source;       // whose pixels are read
  LayerImage* destination;  // whose textures are made
};
extern RendererParams D3dRendererParams;
// The tile sizes of one side: 0 with *count tiles in sizes[], -1 when the 32nd tile is needed.
int32_t D3dTilePlan(int64_t length, int32_t deviceMax, int32_t engineMax, int32_t objectMax,
                    uint32_t sizes[32], int32_t* count);
int32_t LayerTexturesBuild(LayerImage* object, int32_t maxTileWidth, int32_t maxTileHeight);
int32_t TextureUploadLayer(int32_t mode);
void LayerReleaseTextures(LayerImage* object);
void D3dReleaseLayerTextures();
int32_t D3dLayerTreeRefresh(ObjectNode* node, int32_t mode);
// The edit command's sprite paste (the target's pixels into object 1's existing tiles; 0 or -1)
// and capture (the target drawn by the device, read into object 1's pixels at the back-buffer
// size; 0).
int32_t D3dSpritePaste(ObjectNode* target, ObjectNode* object1);
int32_t D3dCaptureObject(ObjectNode* target, ObjectNode* object1);
// The texture of a tile slot (0 = none).
uint32_t D3dTileTexture(const LayerImage* object, int32_t index);
