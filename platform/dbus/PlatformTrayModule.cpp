// The D-Bus tray backend as the engine sees it: a table whose entries load the backend's module
// (libvttray.so, built from platform/dbus/PlatformTrayDbus.cpp with sd-bus) when the icon is
// first shown, and then pass every call on. Without the module the icon stays hidden, as it does
// without a tray host. The tray is driven from the engine's main thread alone.
#include <vector>

#include "platform/PlatformSystem.h"
#include "platform/PlatformTrayLocal.h"

namespace {

PlatformLibrary* gLibrary = nullptr;  // loaded for good by the first Show
const PlatformTrayBackend* gBackend = nullptr;
bool gTried = false;
// A menu set before the module was loaded, handed to it when it loads.
std::vector<PlatformTrayMenuEntry> gPendingMenu;
bool gMenuPending = false;

const PlatformTrayBackend* Load() {
  if (gTried) return gBackend;
  gTried = true;
  gLibrary = PlatformModuleOpen("libvttray.so");
  using Entry = const PlatformTrayBackend* (*)();
  const auto entry = reinterpret_cast<Entry>(PlatformLibraryEntry(gLibrary, "VtTrayBackendEntry"));
  gBackend = entry ? entry() : nullptr;
  if (gBackend && gMenuPending) gBackend->menuSet(gPendingMenu);
  gPendingMenu.clear();
  gMenuPending = false;
  return gBackend;
}

bool Show(PlatformWindow* window, const PlatformTrayState& state) {
  const PlatformTrayBackend* b = Load();
  return b && b->show(window, state);
}
void MenuSet(const std::vector<PlatformTrayMenuEntry>& menu) {
  if (gBackend) {
    gBackend->menuSet(menu);
  } else if (!gTried) {
    gPendingMenu = menu;
    gMenuPending = true;
  }
}
// A removal before the first Show has nothing to remove: the module stays unloaded.
void Remove() {
  if (gBackend) gBackend->remove();
}

}  // namespace

const PlatformTrayBackend DBUS_TrayBackend = {"dbus", Show, MenuSet, Remove};
