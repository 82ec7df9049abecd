// The in-process joystick backend: pads are records that tests set.
#include "platform/PlatformLocal.h"
#include "platform/test/PlatformTest.h"

namespace {

struct TestPad {
  bool connected = false;
  PlatformJoyInfo info{PLATFORM_JOY_CENTRE, PLATFORM_JOY_CENTRE, 0};
};

struct TestJoystick {
  uint32_t count = 0;
  TestPad pads[32];
};

TestJoystick* gTest;

// Before TEST_Create and after TEST_Shutdown, calls reach a static record instead of a null
// pointer; values set then stay in that record and are not carried into the next created one.
TestJoystick& T() {
  static TestJoystick empty;
  return gTest ? *gTest : empty;
}

void TEST_Shutdown(PlatformJoystickDevice*) {
  delete gTest;
  gTest = nullptr;
}
uint32_t TEST_Count(PlatformJoystickDevice*) { return T().count; }
int32_t TEST_Poll(PlatformJoystickDevice*, uint32_t index, PlatformJoyInfo* info) {
  // Indices past the 32 pads, and pads marked disconnected, answer -1 and leave *info untouched;
  // the count set by the test is not consulted here.
  if (index >= 32 || !T().pads[index].connected) return -1;
  *info = T().pads[index].info;
  return 0;
}

int32_t TEST_Create(PlatformJoystickDevice* dev) {
  // Creating again discards the previous record, so every pad starts disconnected and the count
  // returns to 0.
  delete gTest;
  gTest = new TestJoystick();
  dev->Shutdown = TEST_Shutdown;
  dev->Count = TEST_Count;
  dev->Poll = TEST_Poll;
  dev->driverdata = gTest;
  return 0;
}

}  // namespace

const PlatformJoystickBootstrap TEST_JoystickBootstrap = {"test", "in-process test pads", TEST_Create};

void PlatformTestJoystickSetCount(uint32_t count) { T().count = count; }
// Indices of 32 and above are ignored; the axes and buttons are stored even for a disconnected
// pad.
void PlatformTestJoystickSet(uint32_t index, bool connected, uint32_t x, uint32_t y,
                             uint32_t buttons) {
  if (index >= 32) return;
  T().pads[index].connected = connected;
  T().pads[index].info = PlatformJoyInfo{x, y, buttons};
}
