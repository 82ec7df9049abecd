// Processor features, detected once at start-up.
//
// CpuFeatures holds one byte per feature (0 or 1). CpuFeaturesDetect fills it from CPUID; on a
// processor without CPUID, or on a machine that is not x86, every flag stays 0. Only SSE and SSE2
// choose code (the pixel-primitive set, the tuned scalers); MMX, SSE and SSE2 are also shown in
// the start-up system report. AVX2 is our own addition: it enables a third primitive set and is
// set only when the operating system saves the wide registers.
//
// Written by CpuFeaturesDetect (start-up, before any thread starts); read-only afterwards.
#pragma once

#include <cstdint>

struct CpuFeatureFlags {
  uint8_t mmx;
  uint8_t sse;
  uint8_t sse2;
  uint8_t sse3;
  uint8_t ssse3;
  uint8_t sse41;
  uint8_t sse42;
  uint8_t now3d;     // 3DNow!
  uint8_t now3dExt;  // 3DNow! extensions
  uint8_t sse4a;
  uint8_t xop;
  uint8_t avx2;
};

extern CpuFeatureFlags CpuFeatures;

// True when the processor has the CPUID instruction (always on x86-64, never elsewhere).
bool CpuidSupported();

// Fills CpuFeatures (all 0 without CPUID).
void CpuFeaturesDetect();
