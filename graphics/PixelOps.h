// The pixel-primitive table: every bulk memory and per-row pixel operation of the engine.
//
// PixelOpTable holds 26 function pointers in a fixed slot order. Callers (blend kernels,
// composition, image code, sound) call a slot; they never test the processor themselves.
// PixelOpsInit installs one of three sets once at start-up:
//   plain : portable C++ (the reference; every slot),
//   SSE2  : 128-bit vector code for the slots that gain from it, plain for the rest,
//   AVX2  : 256-bit vector code for the hottest slots, SSE2 for the rest (our own addition).
// Every set gives the same bytes as the plain one for every input; the tests prove it.
//
// Pixels are 32-bit BGRA (blue first, alpha in byte 3). Byte counts n count bytes; per-pixel
// slots take n as a multiple of 4 and ignore a trailing partial pixel. Per-pixel slots change
// blue, green and red only, except PixBlendAlpha and the Over family, which also write alpha.
// Opacities and weights are 0..256 (256 = 1.0); values outside are clamped to 0..256.
//
// PixelOpTable, PixelOpsMode and PixelOpsIsa are written by PixelOpsInit / PixelOpsInstall at
// start-up (or by a test between runs) before any worker runs; read-only otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

struct PixelOpTableRecord {
  // 0..3: memory.
  void (*MemZero)(void* dst, size_t n);
  void (*MemFill8)(void* dst, size_t n, uint8_t value);
  void (*MemFill32)(void* dst, size_t n, uint32_t value);  // n a multiple of 4
  void (*MemCopy)(void* dst, const void* src, size_t n);
  // 4: per byte, dst := dst + (src - dst) * a / 256 (a = 128: (src >> 1) + (dst >> 1), every
  // byte alike, so the result never depends on where a call starts or ends).
  void (*PixLerp)(uint8_t* dst, const uint8_t* src, size_t n, int32_t a);
  // 5..7: per pixel, weighted by the source alpha, by alpha and opacity, by the rule table.
  void (*PixBlendAlpha)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*PixBlendAlphaOpacity)(uint8_t* dst, const uint8_t* src, int32_t o, size_t n);
  void (*PixBlendAlphaTable)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t unused1,
                             int32_t unused2, size_t n);
  // 8: out := s1 lerped toward s2 by a (as PixLerp).
  void (*PixLerp3)(uint8_t* out, const uint8_t* s1, const uint8_t* s2, int32_t a, size_t n);
  // 9..12: saturating add.
  void (*PixAdd)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*PixAddOpacity)(uint8_t* dst, const uint8_t* src, int32_t o, size_t n);
  void (*PixAddAlpha)(uint8_t* dst, const uint8_t* src, int32_t unused, size_t n);
  void (*PixAddAlphaOpacity)(uint8_t* dst, const uint8_t* src, int32_t o, size_t n);
  // 13..20: per byte operations of the blend modes at full opacity.
  void (*PixSubtract)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*PixMultiply)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*PixScreen)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*PixScreenOpacity)(uint8_t* dst, const uint8_t* src, int32_t o, size_t n);
  void (*PixLighten)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*PixDarken)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*PixLinearBurn)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*PixLinearLight)(uint8_t* dst, const uint8_t* src, size_t n);
  // 21: 2x2 box reduction; srcRowPixels is the source row length in pixels.
  void (*PixHalve2x2)(uint8_t* dst, const uint8_t* src, size_t srcRowPixels, size_t count);
  // 22..25: "over" with the destination alpha taken into account; alpha written.
  void (*PixOver)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*PixOverOpacity)(uint8_t* dst, const uint8_t* src, int32_t o, size_t n);
  void (*PixOverDstScale)(uint8_t* dst, const uint8_t* src, int32_t s, size_t n);
  void (*PixOverBoth)(uint8_t* dst, const uint8_t* src, int32_t s, int32_t o, size_t n);
};

constexpr int kPixelOpSlotCount = 26;
static_assert(sizeof(PixelOpTableRecord) == kPixelOpSlotCount * sizeof(void (*)()));

// Instruction sets a primitive set is written for.
enum PixelOpIsa : uint8_t { kPixelOpIsaPlain = 0, kPixelOpIsaSse2 = 1, kPixelOpIsaAvx2 = 2 };

extern PixelOpTableRecord PixelOpTable;  // the live table
extern uint8_t PixelOpsMode;             // 1 plain, 2 SSE allowed, 3 SSE2 allowed
extern PixelOpIsa PixelOpsIsa;           // the set installed

// Detects the processor, picks the mode (1; 2 with SSE and allowSse; 3 with SSE2 and allowSse2,
// whatever the SSE result) and installs the set: plain for mode 1, the vector sets otherwise (AVX2
// where the processor has it). The environment variable VANTIR_PIXEL_ISA ("plain", "sse2")
// lowers the set for test runs. Returns the mode.
uint8_t PixelOpsInit(bool allowSse, bool allowSse2);

struct CpuFeatureFlags;
// The mode for given processor flags and settings (the rule PixelOpsInit applies).
uint8_t PixelOpsModePick(const CpuFeatureFlags& cpu, bool allowSse, bool allowSse2);

// Installs one set (falls back to the best available below it). Test switch; returns the set
// actually installed.
PixelOpIsa PixelOpsInstall(PixelOpIsa isa);

// True when this processor can run the set.
bool PixelOpsIsaAvailable(PixelOpIsa isa);

// Fills *out with one set without installing it (tests compare sets side by side).
void PixelOpsSetFill(PixelOpIsa isa, PixelOpTableRecord* out);

// malloc of n bytes cleared with MemZero; null when malloc fails (nothing reported).
void* MemAllocZeroed(size_t n);
