// Direct3D present parameters and device creation with its fallbacks.
//
// The device is a CPU stand-in of the engine's own, installed through D3dSetDeviceCreator by the
// display code once it exists. Until then creation fails at every attempt and start-up falls
// back to CPU drawing. The three attempts: hardware vertex processing (skipped when the settings
// ask), mixed, then software vertex processing, each multithreaded with the FPU preserved; every
// outcome goes to the debug log; when all fail, a message box tells the person, the Direct3D
// object is released and -1 is returned.
#pragma once

#include <cstdint>

// The present parameters, cleared, then filled by D3dPresentParamsInit.
struct D3dPresentParamsRecord {
  uint32_t backBufferWidth;
  uint32_t backBufferHeight;
  uint32_t backBufferFormat;  // 21: A8R8G8B8
  uint32_t backBufferCount;   // 0: one
  uint32_t multiSampleType;
  uint32_t multiSampleQuality;
  uint32_t swapEffect;  // 3: copy
  void* deviceWindow;   // none: the device draws into window 0
  int32_t windowed;
  int32_t enableAutoDepthStencil;
  uint32_t autoDepthStencilFormat;
  uint32_t flags;
  uint32_t refreshRate;
  uint32_t presentationInterval;  // 0x80000000: immediate
};
// Written by D3dPresentParamsInit; read by device creation and the presentation code.
extern D3dPresentParamsRecord D3dPresentParams;

constexpr uint32_t kD3dCreateHardware = 0x46;  // hardware vertex processing | multithreaded | FPU
constexpr uint32_t kD3dCreateMixed = 0x86;
constexpr uint32_t kD3dCreateSoftware = 0x26;

// Fills the present parameters for window 0's logical client size.
void D3dPresentParamsInit(int32_t width, int32_t height);

// Creates the stand-in device: 0 on success.
using D3dDeviceCreateFn = int32_t (*)(uint32_t adapter, uint32_t behaviorFlags,
                                      const D3dPresentParamsRecord& params);
void D3dSetDeviceCreator(D3dDeviceCreateFn fn);  // null: creation fails
D3dDeviceCreateFn D3dGetDeviceCreator();

// 1 while the Direct3D object exists (set by the display code when it makes one, cleared when
// creation fails for good).
extern uint8_t D3dObjectPresent;
// The device record and its presence byte back to their start values (EngineReset).
void D3dSetupReset();

// 0 when one of the attempts made the device, -1 when all failed.
int32_t D3dCreateDeviceWithFallback(uint32_t adapter);

// Start-up step 36 until the display's device code exists: the present parameters for window 0's
// logical size, then the creation chain. 0 with a device; 1 when creation failed (start-up then
// falls back to CPU drawing and says so).
int32_t D3dDeviceSetUp();
