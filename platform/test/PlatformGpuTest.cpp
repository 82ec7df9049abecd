// The test backend's GPU service: the "egl" backend's drawing with injected failures (see
// platform/test/PlatformGpuTest.h).
#include "platform/test/PlatformGpuTest.h"

#include "platform/PlatformGpuLocal.h"

namespace {

// `calls` counts every call of the step, `skip` is the absolute call index where failing starts,
// and `count` is 0 for never, negative for every call from `skip` on, or the number of calls that
// fail.
struct FailPlan {
  int32_t calls = 0;
  int32_t skip = 0;
  int32_t count = 0;
};

struct TestGpu {
  FailPlan plans[kGpuStepCount];
  int32_t status = 0;
  int32_t statusCount = 0;
  int32_t maxTexture = 0;
  int32_t esMajor = 0, esMinor = 0;
};

TestGpu& T() {
  static TestGpu t;
  return t;
}

// Counts a call of the step; true when it is to fail.
bool Fails(int32_t step) {
  FailPlan& p = T().plans[step];
  // The call is counted even when no failure is planned. For example, PlatformTestGpuFail(step, 2,
  // 1) made after 3 calls sets skip 5: calls 3 and 4 succeed, call 5 fails, and call 6 onward
  // succeeds.
  const int32_t n = p.calls++;
  if (p.count == 0 || n < p.skip) return false;
  if (p.count < 0) return true;
  return n < p.skip + p.count;
}

int32_t TestProbe() { return Fails(kGpuStepProbe) ? -1 : EGL_GpuDevice.Probe(); }

int32_t TestOpen(int32_t attempt, PlatformGpuCaps* caps) {
  // Attempts 0 to 2 map to the three open steps. An attempt out of that range fails without being
  // counted.
  if (attempt < 0 || attempt > 2 || Fails(kGpuStepOpenDevice + attempt)) return -1;
  if (EGL_GpuDevice.Open(attempt, caps) != 0) return -1;
  TestGpu& t = T();
  // Overrides apply only after the real open succeeds. An ES version of 3 or more reports shader
  // model 30, and anything lower reports 0.
  if (t.maxTexture > 0) caps->maxTextureSize = t.maxTexture;
  if (t.esMajor > 0) {
    caps->esMajor = t.esMajor;
    caps->esMinor = t.esMinor;
    caps->shaderModel = t.esMajor >= 3 ? 30 : 0;
  }
  return 0;
}

int32_t TestStatus() {
  TestGpu& t = T();
  // A zero count passes the real status through. A positive count is spent one per query before
  // the real status returns, and a negative count keeps the injected status for good.
  if (t.statusCount == 0) return EGL_GpuDevice.Status();
  if (t.statusCount > 0) --t.statusCount;
  return t.status;
}

int32_t TestTextureCreate(int32_t width, int32_t height, uint32_t format, bool target,
                          uint32_t* texture, uint32_t* framebuffer) {
  if (Fails(kGpuStepTextureCreate)) return -1;
  // A render target counts the texture step first. If that step fails, the target step is not
  // counted.
  if (target && Fails(kGpuStepTargetCreate)) return -1;
  return EGL_GpuDevice.TextureCreate(width, height, format, target, texture, framebuffer);
}

int32_t TestTextureUpload(uint32_t texture, uint32_t format, const uint8_t* pixels, int32_t width,
                          int32_t height, int32_t stride, bool dither) {
  if (Fails(kGpuStepUpload)) return -1;
  return EGL_GpuDevice.TextureUpload(texture, format, pixels, width, height, stride, dither);
}

int32_t TestTargetSet(uint32_t framebuffer) {
  return Fails(kGpuStepTargetSet) ? -1 : EGL_GpuDevice.TargetSet(framebuffer);
}

int32_t TestClear(uint32_t argb) { return Fails(kGpuStepClear) ? -1 : EGL_GpuDevice.Clear(argb); }

int32_t TestReadBack(uint32_t framebuffer, uint8_t* pixels, int32_t width, int32_t height,
                     int32_t stride) {
  if (Fails(kGpuStepReadBack)) return -1;
  return EGL_GpuDevice.ReadBack(framebuffer, pixels, width, height, stride);
}

uint32_t TestProgramCreate(const char* fragmentSource) {
  // This call reports failure as 0, not -1.
  return Fails(kGpuStepProgramCreate) ? 0 : EGL_GpuDevice.ProgramCreate(fragmentSource);
}

int32_t TestStreamCreate(uint32_t* buffer, uint32_t* vertexArray) {
  return Fails(kGpuStepStreamCreate) ? -1 : EGL_GpuDevice.StreamCreate(buffer, vertexArray);
}

int32_t TestDrawQuad(const PlatformGpuQuad& quad, uint32_t buffer, uint32_t vertexArray) {
  return Fails(kGpuStepDraw) ? -1 : EGL_GpuDevice.DrawQuad(quad, buffer, vertexArray);
}

// These calls pass straight through, with no failure injection.
void Close() { EGL_GpuDevice.Close(); }
bool MakeCurrent() { return EGL_GpuDevice.MakeCurrent(); }
void TextureRelease(uint32_t t, uint32_t f) { EGL_GpuDevice.TextureRelease(t, f); }
void ProgramRelease(uint32_t p) { EGL_GpuDevice.ProgramRelease(p); }
void StreamRelease(uint32_t b, uint32_t v) { EGL_GpuDevice.StreamRelease(b, v); }

}  // namespace

// Positional initializer, so the entries must follow the member order of PlatformGpuDevice.
extern const PlatformGpuDevice TEST_GpuDevice = {
    "test",
    TestProbe,
    TestOpen,
    Close,
    MakeCurrent,
    TestStatus,
    TestTextureCreate,
    TextureRelease,
    TestTextureUpload,
    TestTargetSet,
    TestClear,
    TestReadBack,
    TestProgramCreate,
    ProgramRelease,
    TestStreamCreate,
    StreamRelease,
    TestDrawQuad,
};

void PlatformTestGpuFail(int32_t step, int32_t skip, int32_t count) {
  if (step < 0 || step >= kGpuStepCount) return;
  FailPlan& p = T().plans[step];
  // Skip is relative to the calls made so far, so it is stored as an absolute index. A negative
  // skip counts as 0.
  p.skip = p.calls + (skip < 0 ? 0 : skip);
  p.count = count;
}

// Also zeroes the call counters and clears the status and capability overrides.
void PlatformTestGpuReset() { T() = TestGpu{}; }

int32_t PlatformTestGpuCalls(int32_t step) {
  return step >= 0 && step < kGpuStepCount ? T().plans[step].calls : 0;
}

void PlatformTestGpuStatus(int32_t status, int32_t count) {
  T().status = status;
  T().statusCount = count;
}

void PlatformTestGpuCaps(int32_t maxTextureSize, int32_t esMajor, int32_t esMinor) {
  T().maxTexture = maxTextureSize;
  T().esMajor = esMajor;
  T().esMinor = esMinor;
}
