// Controls of the test backend's GPU service: the real drawing of the "egl" backend with failures
// injected at chosen steps, a device that reports itself lost, and capabilities made smaller than
// the real device's. Only meaningful after PlatformInit("test").
#pragma once

#include <cstdint>

enum PlatformTestGpuStep : int32_t {
  kGpuStepOpenDevice = 0,       // PlatformGpuOpen with kGpuAttemptDevice
  kGpuStepOpenSurfaceless = 1,  // ... kGpuAttemptSurfaceless
  kGpuStepOpenPbuffer = 2,      // ... kGpuAttemptPbuffer
  kGpuStepTextureCreate = 3,    // render targets and plain textures alike
  kGpuStepTargetCreate = 4,     // render targets only
  kGpuStepUpload = 5,
  kGpuStepTargetSet = 6,
  kGpuStepClear = 7,
  kGpuStepReadBack = 8,
  kGpuStepProgramCreate = 9,
  kGpuStepStreamCreate = 10,
  kGpuStepDraw = 11,
  kGpuStepProbe = 12,  // PlatformGpuProbe
  kGpuStepCount = 13,
};

// After `skip` calls of the step that succeed, the next `count` calls fail (count -1: all).
void PlatformTestGpuFail(int32_t step, int32_t skip, int32_t count);
// Every step works again; capabilities and status are the device's own.
void PlatformTestGpuReset();
// Calls of a step so far (failed ones included).
int32_t PlatformTestGpuCalls(int32_t step);
// The status the device reports (0 ready, 1 lost, 2 ready to be made again), for `count`
// queries (-1: until changed).
void PlatformTestGpuStatus(int32_t status, int32_t count);
// Capabilities reported by the next opens: a maximum texture size (0 = the device's) and a
// context version (0 = the device's).
void PlatformTestGpuCaps(int32_t maxTextureSize, int32_t esMajor, int32_t esMinor);
