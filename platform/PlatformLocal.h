// Inside the platform layer: the service tables the backends fill, their bootstraps, and the
// calls through which a backend hands its events to the shared layer.
//
// A backend is a folder (platform/sdl/, platform/test/) with one file per service named
// Platform<Service><Backend>.cpp exporting one bootstrap {name, description, create}. create()
// fills the table's entries and its driverdata; PlatformInit validates that every entry is set
// and fails loudly otherwise. The shared layer (Platform*.cpp at the top of platform/) owns the
// records and the queue; the backend only does what the system has to do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformAudio.h"
#include "platform/PlatformJoystick.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformVideo.h"

struct PlatformVideoDevice {
  const char* name;

  /* Life cycle */
  void (*Shutdown)(PlatformVideoDevice* dev);

  /* Windows */
  int32_t (*CreateWindow)(PlatformVideoDevice* dev, PlatformWindow* window);  // 0 or -1
  void (*DestroyWindow)(PlatformVideoDevice* dev, PlatformWindow* window);
  void (*ShowWindow)(PlatformVideoDevice* dev, PlatformWindow* window, int32_t command);
  void (*SetWindowTitle)(PlatformVideoDevice* dev, PlatformWindow* window, const char* utf8);
  void (*MoveWindow)(PlatformVideoDevice* dev, PlatformWindow* window, int32_t x, int32_t y,
                     int32_t width, int32_t height);
  void (*RaiseWindow)(PlatformVideoDevice* dev, PlatformWindow* window);
  void (*SetSizeLimits)(PlatformVideoDevice* dev, PlatformWindow* window,
                        const PlatformMinMaxInfo& limits);
  void (*BeginCaptionDrag)(PlatformVideoDevice* dev, PlatformWindow* window);
  // Asks another process's window of this class to come to the front; false when none answers.
  bool (*RaiseRemote)(PlatformVideoDevice* dev, const char* className);

  /* Events: turn the system's pending events into PlatformInput* calls */
  void (*PumpEvents)(PlatformVideoDevice* dev);

  /* Presentation (main thread) */
  void (*Present)(PlatformVideoDevice* dev, PlatformWindow* window, const uint8_t* pixels,
                  int32_t width, int32_t height, int32_t stride, const PlatformRect& dst);

  /* Cursor */
  void (*GetCursorPos)(PlatformVideoDevice* dev, int32_t* x, int32_t* y);
  void (*SetCursorVisible)(PlatformVideoDevice* dev, bool visible);

  /* Desktop */
  PlatformDesktop (*GetDesktop)(PlatformVideoDevice* dev);
  // Holds the screen saver and screen blanking off (true) or lets them run again (false).
  void (*SetScreenSaverInhibited)(PlatformVideoDevice* dev, bool inhibited);

  /* Dialogs: texts UTF-8; returns the index of the chosen button, -1 when the box was closed
     without one. A box closes (-1) as soon as a quit signal arrives while it is open
     (PlatformQuitSignalCount changes). */
  int32_t (*MessageBox)(PlatformVideoDevice* dev, PlatformWindow* owner, const char* title,
                        const char* text, const char* const* buttons, int32_t count,
                        int32_t defaultIndex, uint32_t iconType);
  // Whether boxes reach a person on a display (else they go to standard error, or to a test's
  // record). Set by create().
  bool boxesShown;

  void* driverdata;

  /* Window features (main thread). What a window system cannot do is kept as state by the
     shared layer; the entries answer false / -1 then. */
  void (*SetWindowStyle)(PlatformVideoDevice* dev, PlatformWindow* window, uint32_t style);
  PlatformFrame (*GetWindowFrame)(PlatformVideoDevice* dev, PlatformWindow* window);
  bool (*SetWindowOpacity)(PlatformVideoDevice* dev, PlatformWindow* window, uint8_t alpha);
  bool (*FlashWindow)(PlatformVideoDevice* dev, PlatformWindow* window, uint32_t count);
  void (*SetWindowZOrder)(PlatformVideoDevice* dev, PlatformWindow* window, int32_t order);
  int32_t (*SetWindowShape)(PlatformVideoDevice* dev, PlatformWindow* window,
                            const PlatformRect* rects, int32_t count);
  /* Displays and full screen */
  int32_t (*GetWindowDisplay)(PlatformVideoDevice* dev, PlatformWindow* window);
  bool (*GetDisplayBounds)(PlatformVideoDevice* dev, int32_t display, PlatformRect* bounds,
                           PlatformRect* usable);
  int32_t (*GetDisplayModes)(PlatformVideoDevice* dev, int32_t display, PlatformDisplayMode* modes,
                             int32_t max);
  int32_t (*SetFullscreen)(PlatformVideoDevice* dev, PlatformWindow* window, int32_t kind,
                           const PlatformDisplayMode* mode);
  /* Cursor shapes and placement */
  void (*WarpCursor)(PlatformVideoDevice* dev, PlatformWindow* window, int32_t x, int32_t y);
  void (*SetSystemCursor)(PlatformVideoDevice* dev, int32_t shape);
  uintptr_t (*CreateCursor)(PlatformVideoDevice* dev, const uint8_t* pixels, int32_t width,
                            int32_t height, int32_t hotX, int32_t hotY);  // tightly packed rows
  void (*SetMadeCursor)(PlatformVideoDevice* dev, uintptr_t cursor);
  void (*DestroyCursor)(PlatformVideoDevice* dev, uintptr_t cursor);
};

// A real wait of up to `milliseconds` that PlatformIdleWake ends early (a backend's IdleWait).
void PlatformIdleWaitWakeable(uint32_t milliseconds);

struct PlatformSystemDevice {
  const char* name;
  void (*Shutdown)(PlatformSystemDevice* dev);
  uint32_t (*TimeGetTime)(PlatformSystemDevice* dev);
  void (*Sleep)(PlatformSystemDevice* dev, uint32_t milliseconds);
  // A background thread's idle wait (the sound thread): it never drives the engine's clock.
  void (*IdleWait)(PlatformSystemDevice* dev, uint32_t milliseconds);
  int32_t (*MutexCreate)(PlatformSystemDevice* dev, const char* name, void** handle);
  void (*MutexRelease)(PlatformSystemDevice* dev, void* handle);
  int32_t (*ProcessSpawn)(PlatformSystemDevice* dev, const char* const* argv, const char* workDir,
                          int64_t* pid);
  int32_t (*ProcessWait)(PlatformSystemDevice* dev, int64_t pid, uint32_t timeoutMs,
                         int32_t* exitCode);
  void (*ProcessForget)(PlatformSystemDevice* dev, int64_t pid);
  int32_t (*ProcessExec)(PlatformSystemDevice* dev, const char* const* argv);
  uint32_t (*OsBuild)(PlatformSystemDevice* dev);  // optional: 0 when absent
  // Asks a started process to end (SIGTERM); it is still waited for or forgotten as usual.
  void (*ProcessTerminate)(PlatformSystemDevice* dev, int64_t pid);
  void* driverdata;
};

struct PlatformJoystickDevice {
  const char* name;
  void (*Shutdown)(PlatformJoystickDevice* dev);
  uint32_t (*Count)(PlatformJoystickDevice* dev);
  int32_t (*Poll)(PlatformJoystickDevice* dev, uint32_t index, PlatformJoyInfo* info);
  void* driverdata;
};

// Audio: the backend only opens and closes the output device; the mixer (PlatformAudio.cpp) is
// shared. While open, the device calls PlatformAudioMix from its own thread.
struct PlatformAudioDevice {
  const char* name;
  void (*Shutdown)(PlatformAudioDevice* dev);
  int32_t (*Open)(PlatformAudioDevice* dev, int32_t* rate);  // 0 (rate set) or -1: no device
  void (*Close)(PlatformAudioDevice* dev);                   // returns once no callback runs
  void* driverdata;
};

struct PlatformVideoBootstrap {
  const char* name;
  const char* description;
  int32_t (*create)(PlatformVideoDevice* dev);  // 0 or -1
};
struct PlatformSystemBootstrap {
  const char* name;
  const char* description;
  int32_t (*create)(PlatformSystemDevice* dev);
};
struct PlatformJoystickBootstrap {
  const char* name;
  const char* description;
  int32_t (*create)(PlatformJoystickDevice* dev);
};

struct PlatformAudioBootstrap {
  const char* name;
  const char* description;
  int32_t (*create)(PlatformAudioDevice* dev);  // never fails for a missing device
};

extern const PlatformVideoBootstrap SDL_VideoBootstrap, TEST_VideoBootstrap;
extern const PlatformSystemBootstrap SDL_SystemBootstrap, TEST_SystemBootstrap;
extern const PlatformJoystickBootstrap SDL_JoystickBootstrap, TEST_JoystickBootstrap;
extern const PlatformAudioBootstrap SDL_AudioBootstrap, TEST_AudioBootstrap;

// The live tables (valid between PlatformInit and PlatformShutdown).
PlatformVideoDevice* PlatformVideoCurrent();
PlatformSystemDevice* PlatformSystemCurrent();
PlatformJoystickDevice* PlatformJoystickCurrent();
PlatformAudioDevice* PlatformAudioCurrent();

// Mixes every playing voice into `frames` float stereo frames at the device's rate (the buffer is
// overwritten; silence when nothing plays). Called by the audio backends.
void PlatformAudioMix(float* out, uint32_t frames);

// A backend's MutexCreate states why it failed (read back by PlatformMutexFailureText).
void PlatformMutexFailureSet(const std::string& why);

// Shared-layer parts run by PlatformInit / PlatformShutdown.
void PlatformVideoStateReset();
void PlatformVideoStateShutdown();

// --- Events from a backend (main thread) -----------------------------------------------------
// Each updates the shared state (window record, key states, cursor) and posts the message the
// engine expects (a move or a size change: WM_WINDOWPOSCHANGED, then WM_MOVE or WM_SIZE).
void PlatformInputKey(PlatformWindow* window, uint8_t vk, uint8_t sideVk, bool down, bool repeat);
void PlatformInputMouseButton(PlatformWindow* window, uint8_t vkButton, bool down, int32_t x,
                              int32_t y);
void PlatformInputMouseMove(PlatformWindow* window, int32_t x, int32_t y);
void PlatformInputWheel(PlatformWindow* window, int32_t delta);  // 120 per notch, up positive
void PlatformInputFocus(PlatformWindow* window, bool focused);
void PlatformInputMoved(PlatformWindow* window, int32_t x, int32_t y);
void PlatformInputResized(PlatformWindow* window, int32_t width, int32_t height);
void PlatformInputState(PlatformWindow* window, uint32_t sizeType);  // SIZE_* (min/max/restore)
void PlatformInputExposed(PlatformWindow* window);
void PlatformInputCloseRequest(PlatformWindow* window);
// Names in UTF-8; a drop is complete when PlatformInputDropDone is called.
void PlatformInputDropFile(PlatformWindow* window, const char* utf8Path, bool isFolder);
void PlatformInputDropDone(PlatformWindow* window);
// Remembers where the cursor is (client coordinates of window) for backends without a global
// cursor query, and reads it back in screen coordinates.
void PlatformCursorTrackedGet(int32_t* x, int32_t* y);

// Finds a live window of this process by class name (null: none).
PlatformWindow* PlatformWindowFindLocal(const char* className);
