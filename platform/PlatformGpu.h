// Off-screen GPU drawing: the engine's own thin layer over OpenGL ES 3.0 through EGL.
//
// One device at a time. Its context lives on a thread of its own, made when the device opens and
// ended when it closes: the context is current there and nowhere else, so a window system's GL
// context (SDL's renderer presenting a window) never shares a thread with it, on X11, Wayland or
// anywhere. Every call below may come from any thread; it is carried out on the device's thread
// while the caller waits (calls are serialised). PlatformGpuRun runs other code there, with the
// context current (a player library that draws with it). Everything is drawn into textures that
// can be render targets and read back to memory; nothing is presented. Objects
// are plain numbers (0 = none); every object the layer creates is counted until it is released,
// and PlatformGpuClose releases whatever is left, so PlatformGpuLiveObjects() is 0 after it.
//
// EGL and OpenGL ES are loaded when first probed ("libEGL.so.1", "libGLESv2.so.2"), never linked:
// without them (or with a library that does not load) the probe fails and the engine draws with
// its CPU.
//
// Backends: "egl" (the real one) and "test", the same drawing with failures injected at chosen
// steps (platform/test/PlatformGpuTest.h). The backend follows the platform's: PlatformInit("test")
// selects "test".
//
// Pixels in memory are 32-bit words 0xAARRGGBB stored little-endian (blue, green, red, alpha).
// Texture formats are the engine's: 21 for 8 bits per channel, 26 for 4 bits per channel.
#pragma once

#include <cstdint>

// How a device is opened, tried in this order by the engine's creation chain.
enum PlatformGpuAttempt : int32_t {
  kGpuAttemptDevice = 0,       // EGL device platform (a GPU's own device)
  kGpuAttemptSurfaceless = 1,  // Mesa's surfaceless platform
  kGpuAttemptPbuffer = 2,      // the default display with a 1x1 pbuffer
};

struct PlatformGpuCaps {
  int32_t maxTextureSize;    // GL_MAX_TEXTURE_SIZE
  int32_t esMajor, esMinor;  // context version
  int32_t shaderModel;       // pixel shader model x 10: 30 for ES 3.0 and above, else 0
  int64_t textureMemoryMb;   // -1 when unknown
  char renderer[128];
};

// 0 when the system offers a GL client at all (the engine's "Direct3D object"), -1 otherwise.
int32_t PlatformGpuProbe();
// 0 when a device was opened (the one before is closed first), -1 otherwise.
int32_t PlatformGpuOpen(int32_t attempt);
// Releases every live object and the device.
void PlatformGpuClose();
bool PlatformGpuIsOpen();
PlatformGpuCaps PlatformGpuCapsGet();
// 0 ready; 1 lost (drawing fails until it can be reset); 2 lost and ready to be made again.
int32_t PlatformGpuStatus();
// Runs fn(arg) on the device's thread with its context current and waits for it; with no device
// open, on the calling thread.
void PlatformGpuRun(void (*fn)(void*), void* arg);
// Objects the layer created and has not released (textures, programs, streams, the device).
int32_t PlatformGpuLiveObjects();

// --- textures ------------------------------------------------------------------------------
// A texture of width x height in format 21 or 26; `target` also makes it a render target. 0 on
// failure (size above the device's maximum, below 1, or the device refused).
uint32_t PlatformGpuTextureCreate(int32_t width, int32_t height, uint32_t format, bool target);
void PlatformGpuTextureRelease(uint32_t texture);
// Replaces the texture's pixels with width x height pixels from `pixels` (rows `stride` bytes
// apart). A 4-bit texture is filled by error diffusion when `dither` is set. 0 or -1.
int32_t PlatformGpuTextureUpload(uint32_t texture, const uint8_t* pixels, int32_t width,
                                 int32_t height, int32_t stride, bool dither);
// Drawing goes into this render-target texture from now on. 0 or -1.
int32_t PlatformGpuTargetSet(uint32_t texture);
// Fills the current render target with one colour (0xAARRGGBB). 0 or -1.
int32_t PlatformGpuClear(uint32_t argb);
// Copies width x height pixels from the top-left of a render-target texture into `pixels` (rows
// `stride` bytes apart). 0 or -1 (the buffer is then unchanged).
int32_t PlatformGpuReadBack(uint32_t texture, uint8_t* pixels, int32_t width, int32_t height,
                            int32_t stride);

// --- programs and vertex streams -------------------------------------------------------------
// A program of the common vertex stage and a GLSL ES 3.00 fragment stage. The fragment source
// sees `in vec2 vUv; in vec4 vColour; uniform sampler2D uTex0, uTex1; uniform vec4 uParams;
// uniform int uMode; out vec4 fragColour;` declared before it. 0 when it does not compile.
uint32_t PlatformGpuProgramCreate(const char* fragmentSource);
void PlatformGpuProgramRelease(uint32_t program);
// The buffer that carries a draw's four vertices. 0 on failure.
uint32_t PlatformGpuStreamCreate();
void PlatformGpuStreamRelease(uint32_t stream);

// Blend factors and operations, numbered as the engine's drawing table names them.
enum PlatformGpuBlend : uint32_t {
  kGpuBlendZero = 1,
  kGpuBlendOne = 2,
  kGpuBlendSrcColour = 3,
  kGpuBlendInvSrcColour = 4,
  kGpuBlendSrcAlpha = 5,
  kGpuBlendInvSrcAlpha = 6,
  kGpuBlendDestAlpha = 7,
  kGpuBlendInvDestAlpha = 8,
  kGpuBlendDestColour = 9,
  kGpuBlendInvDestColour = 10,
};
enum PlatformGpuBlendOp : uint32_t {
  kGpuOpAdd = 1,
  kGpuOpSubtract = 2,
  kGpuOpRevSubtract = 3,
  kGpuOpMin = 4,
  kGpuOpMax = 5,
};

struct PlatformGpuVertex {
  float x, y;  // target pixels, (0, 0) = the top-left corner of the top-left pixel
  float u, v;
};
// One quad (a triangle strip of four vertices) into the current render target.
struct PlatformGpuQuad {
  uint32_t program;
  uint32_t stream;
  uint32_t textures[2];  // units 0 and 1 (0 = none)
  bool pointSampling;    // else linear
  PlatformGpuVertex vertices[4];
  float colour[4];  // vertex colour, red, green, blue, alpha in 0..1
  float params[4];  // uParams
  int32_t mode;     // uMode
  uint32_t blendSource, blendDest, blendOp;
  int32_t targetWidth, targetHeight;
};
int32_t PlatformGpuDrawQuad(const PlatformGpuQuad& quad);
