// The task-tray icon: command 98 shows, changes or removes it with a 16 x 16 graphics object as
// its picture, a tip and menu set 2 as its menu; the tray's notifications reach the main window
// procedure as WM_USER + 10 (TrayCallback); command 99 only decodes its arguments.
//
// The icon lives in the platform's tray (platform/PlatformTray.h). Without a session bus or a
// tray host it stays hidden; the engine goes on as with a hidden icon and says so once in the
// debug log.
#pragma once

#include <cstdint>

#include "platform/PlatformVideo.h"

struct GameWindow;

constexpr int32_t kTrayTipSize = 64;  // the tip's buffer, NUL included

struct TrayRecord {
  uint8_t shown;    // the script showed it (whether or not a tray host took it)
  uint8_t visible;  // a tray host shows it
};
extern TrayRecord Tray;
// The repaint of the main window that a left click asks for (the engine installs the window
// procedure's own, which hands it to the frame-loop thread when there is one).
extern void (*TrayWindowRepaint)(GameWindow* w);

int32_t TrayIconCommand();  // 98
void TrayIconRemove();
// WM_USER + 10 of the main window: lParam is the mouse message of the icon.
intptr_t TrayCallback(GameWindow* w, uintptr_t wParam, intptr_t lParam);

void TrayModuleInstall();
void TrayModuleReset();
