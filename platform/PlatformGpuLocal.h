// Inside the platform layer: the GPU backend table (see PlatformGpu.h). The shared layer keeps
// the object numbers and counts; a backend does the drawing with the system's names.
#pragma once

#include <cstdint>

#include "platform/PlatformGpu.h"

struct PlatformGpuDevice {
  const char* name;
  int32_t (*Probe)();
  // Probe may run on any thread; every other entry runs on the device's thread.
  int32_t (*Open)(int32_t attempt, PlatformGpuCaps* caps);  // 0 or -1, current on this thread
  void (*Close)();
  bool (*MakeCurrent)();
  int32_t (*Status)();
  // Backend names: a texture and, for a target, its framebuffer.
  int32_t (*TextureCreate)(int32_t width, int32_t height, uint32_t format, bool target,
                           uint32_t* texture, uint32_t* framebuffer);
  void (*TextureRelease)(uint32_t texture, uint32_t framebuffer);
  int32_t (*TextureUpload)(uint32_t texture, uint32_t format, const uint8_t* pixels, int32_t width,
                           int32_t height, int32_t stride, bool dither);
  int32_t (*TargetSet)(uint32_t framebuffer);
  int32_t (*Clear)(uint32_t argb);
  int32_t (*ReadBack)(uint32_t framebuffer, uint8_t* pixels, int32_t width, int32_t height,
                      int32_t stride);
  uint32_t (*ProgramCreate)(const char* fragmentSource);
  void (*ProgramRelease)(uint32_t program);
  int32_t (*StreamCreate)(uint32_t* buffer, uint32_t* vertexArray);
  void (*StreamRelease)(uint32_t buffer, uint32_t vertexArray);
  // The quad with the backend's names filled in.
  int32_t (*DrawQuad)(const PlatformGpuQuad& quad, uint32_t buffer, uint32_t vertexArray);
};

// The backends' tables (filled once, never changed).
extern const PlatformGpuDevice EGL_GpuDevice;
extern const PlatformGpuDevice TEST_GpuDevice;
