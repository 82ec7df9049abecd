// The task-tray icon: a StatusNotifierItem on the session D-Bus (through sd-bus), with its menu
// exported through the dbusmenu interface.
//
// The "dbus" backend connects to the session bus when the icon is first shown, takes the name
// "org.kde.StatusNotifierItem-<pid>-1", serves the item at "/StatusNotifierItem" and the menu at
// "/MenuBar", and registers with the tray host ("org.kde.StatusNotifierWatcher"). A thread of
// its own runs the bus; what the engine changes (icon, tip, menu) is handed over under a lock and
// announced with the protocol's signals. Without a session bus or without a tray host the icon
// stays hidden: PlatformTrayShow answers false and nothing else happens.
//
// The person's actions come back as messages posted to the window given at show: Activate (a
// left click) posts WM_USER + 10 with wParam 123 and lParam WM_LBUTTONDOWN, SecondaryActivate
// WM_LBUTTONDBLCLK, ContextMenu WM_RBUTTONUP (the engine shows its own pop-up then); a clicked
// menu item posts WM_COMMAND with the item's id.
//
// The "test" backend records what is shown and lets tests act as the tray host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformVideo.h"

constexpr uint32_t kTrayIconId = 123;
constexpr uint32_t kTrayCallbackMessage = WM_USER + 10;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;

// One menu entry; children follow their parent in the list (parent is an index, -1 for the top).
struct PlatformTrayMenuEntry {
  int32_t parent;
  std::string label;  // Shift-JIS; mnemonics '&' are turned into the protocol's '_'
  uint32_t commandId;
  bool separator, enabled, checked, submenu;
};

struct PlatformTrayState {
  std::string tip;  // Shift-JIS
  int32_t iconWidth, iconHeight;
  std::vector<uint8_t> iconArgb;  // width * height pixels, bytes A, R, G, B
  std::vector<PlatformTrayMenuEntry> menu;
};

// Chooses the backend: "dbus" or "test" (null: "test" under the platform's test backend, else
// "dbus"). Removes a shown icon first.
void PlatformTrayBackendSet(const char* name);
// Shows or updates the icon with the state; false when it cannot be shown (no session bus, no
// tray host), which the caller treats as a hidden icon.
bool PlatformTrayShow(PlatformWindow* window, const PlatformTrayState& state);
// Replaces the menu of a shown icon (kept for the next show otherwise).
void PlatformTrayMenuSet(const std::vector<PlatformTrayMenuEntry>& menu);
// Removes the icon and leaves the bus.
void PlatformTrayRemove();
bool PlatformTrayShown();

// The test backend: what the tray shows, and the host's actions.
const PlatformTrayState& PlatformTestTrayState();
bool PlatformTestTrayShown();
int32_t PlatformTestTrayAdds();  // shows that added the icon (not counting updates)
void PlatformTestTrayActivate(uint32_t mouseMessage);
void PlatformTestTrayMenuClick(size_t entry);
// Makes the next shows fail as without a tray host.
void PlatformTestTrayNoHost(bool none);
