// The tray icon's backend choice and the state every backend shares.
#include "platform/PlatformTray.h"

#include <cstring>

#include "platform/Platform.h"
#include "platform/PlatformTrayLocal.h"

namespace {
// Chosen by PlatformTrayBackendSet; null follows the platform: the test backend under "test".
const PlatformTrayBackend* gChosen = nullptr;
const PlatformTrayBackend* gUsed = nullptr;  // the backend that shows the icon now
bool gShown = false;

const PlatformTrayBackend* Current() {
  if (gChosen) return gChosen;
  return std::strcmp(PlatformBackendName(), "test") == 0 ? &TEST_TrayBackend : &DBUS_TrayBackend;
}
}  // namespace

void PlatformTrayBackendSet(const char* name) {
  PlatformTrayRemove();
  gChosen = !name                            ? nullptr
            : std::strcmp(name, "test") == 0 ? &TEST_TrayBackend
                                             : &DBUS_TrayBackend;
}

bool PlatformTrayShow(PlatformWindow* window, const PlatformTrayState& state) {
  if (gUsed && gUsed != Current()) PlatformTrayRemove();
  gUsed = Current();
  gShown = gUsed->show(window, state);
  return gShown;
}

void PlatformTrayMenuSet(const std::vector<PlatformTrayMenuEntry>& menu) {
  (gUsed ? gUsed : Current())->menuSet(menu);
}

void PlatformTrayRemove() {
  if (gUsed) gUsed->remove();
  gUsed = nullptr;
  gShown = false;
}

bool PlatformTrayShown() { return gShown; }
