// The tray backends' entries (platform/dbus/, platform/test/).
#pragma once

#include "platform/PlatformTray.h"

// One backend's entry points. PlatformTray.cpp picks a table by name and calls show, menuSet and
// remove through it.
struct PlatformTrayBackend {
  const char* name;
  bool (*show)(PlatformWindow* window, const PlatformTrayState& state);
  void (*menuSet)(const std::vector<PlatformTrayMenuEntry>& menu);
  void (*remove)();
};
extern const PlatformTrayBackend DBUS_TrayBackend, TEST_TrayBackend;
