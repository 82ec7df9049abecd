// The in-process audio backend: a device that never plays by itself. Tests render the mix on
// demand, so every sample is deterministic.
#include <vector>

#include "platform/PlatformLocal.h"
#include "platform/test/PlatformTest.h"

namespace {

// Shared state of the fake device: `fail` makes Open report -1, `rate` is the rate Open hands
// back, and `open` follows Open, Close and Shutdown.
struct TestAudio {
  bool fail = false;
  int32_t rate = 48000;
  bool open = false;
};

// One function-local instance, so the test controls and the device callbacks always see the same
// state.
TestAudio& T() {
  static TestAudio state;
  return state;
}

void TEST_Shutdown(PlatformAudioDevice*) { T().open = false; }
int32_t TEST_Open(PlatformAudioDevice*, int32_t* rate) {
  // A failing open leaves `open` false and `*rate` unwritten.
  if (T().fail) return -1;
  T().open = true;
  *rate = T().rate;
  return 0;
}
void TEST_Close(PlatformAudioDevice*) { T().open = false; }

int32_t TEST_Create(PlatformAudioDevice* dev) {
  // Creating the device restores the defaults, so PlatformTestAudioFailOpen and
  // PlatformTestAudioSetRate take effect only when called after it.
  T() = TestAudio{};
  dev->Shutdown = TEST_Shutdown;
  dev->Open = TEST_Open;
  dev->Close = TEST_Close;
  dev->driverdata = &T();
  return 0;
}

}  // namespace

const PlatformAudioBootstrap TEST_AudioBootstrap = {"test", "in-process audio, rendered on demand",
                                                    TEST_Create};

void PlatformTestAudioFailOpen(bool fail) { T().fail = fail; }
void PlatformTestAudioSetRate(int32_t rate) { T().rate = rate; }

std::vector<float> PlatformTestAudioRender(uint32_t frames) {
  // Two zeroed floats per frame; with zero frames the mixer is not called and the vector is empty.
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  if (frames) PlatformAudioMix(out.data(), frames);
  return out;
}
