// The test backend of the tray icon: the shown state kept in the process, the host's actions
// posted as the real backend posts them.
#include "platform/PlatformTray.h"
#include "platform/PlatformTrayLocal.h"

namespace {

// adds counts changes from hidden to shown; a Show while already shown only replaces the state and
// window.
struct TestTray {
  PlatformTrayState state;
  PlatformWindow* window = nullptr;
  bool shown = false;
  bool noHost = false;
  int32_t adds = 0;
};
TestTray gTray;

bool Show(PlatformWindow* window, const PlatformTrayState& state) {
  // With no host, Show fails and changes nothing, not even the add count.
  if (gTray.noHost) return false;
  if (!gTray.shown) ++gTray.adds;
  gTray.state = state;
  gTray.window = window;
  gTray.shown = true;
  return true;
}

void MenuSet(const std::vector<PlatformTrayMenuEntry>& menu) { gTray.state.menu = menu; }

// The last state is kept after removal, so PlatformTestTrayState still reads the last menu.
void Remove() {
  gTray.shown = false;
  gTray.window = nullptr;
}

}  // namespace

const PlatformTrayBackend TEST_TrayBackend = {"test", Show, MenuSet, Remove};

const PlatformTrayState& PlatformTestTrayState() { return gTray.state; }
bool PlatformTestTrayShown() { return gTray.shown; }
int32_t PlatformTestTrayAdds() { return gTray.adds; }
// Activation is posted only while shown with a window: kTrayIconId as the first parameter and the
// mouse message as the second.
void PlatformTestTrayActivate(uint32_t mouseMessage) {
  if (gTray.shown && gTray.window)
    PlatformPostMessage(gTray.window, kTrayCallbackMessage, kTrayIconId, mouseMessage);
}
void PlatformTestTrayMenuClick(size_t entry) {
  // An entry index past the menu's end posts nothing.
  if (gTray.shown && gTray.window && entry < gTray.state.menu.size())
    PlatformPostMessage(gTray.window, WM_COMMAND, gTray.state.menu[entry].commandId, 0);
}
// Changing the host setting also restarts the add count at 0.
void PlatformTestTrayNoHost(bool none) {
  gTray.noHost = none;
  gTray.adds = 0;
}
