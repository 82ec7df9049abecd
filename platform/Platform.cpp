// Backend selection, table validation and the wrappers of the system and joystick services.
#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/PlatformLocal.h"
#include "platform/PlatformMovie.h"

namespace {

// A backend name is accepted only when all four lists hold a bootstrap of that name; PlatformInit
// looks it up in each list separately.
const PlatformVideoBootstrap* const kVideoBootstraps[] = {&TEST_VideoBootstrap, &SDL_VideoBootstrap};
const PlatformSystemBootstrap* const kSystemBootstraps[] = {&TEST_SystemBootstrap,
                                                            &SDL_SystemBootstrap};
const PlatformJoystickBootstrap* const kJoystickBootstraps[] = {&TEST_JoystickBootstrap,
                                                                &SDL_JoystickBootstrap};
const PlatformAudioBootstrap* const kAudioBootstraps[] = {&TEST_AudioBootstrap, &SDL_AudioBootstrap};

// Live tables; `started` says which are filled.
PlatformVideoDevice gVideo;
PlatformSystemDevice gSystem;
PlatformJoystickDevice gJoystick;
PlatformAudioDevice gAudio;
// PlatformShutdown and the *Current accessors check these flags, so a table is called only while
// its flag is set.
bool gVideoStarted, gSystemStarted, gJoystickStarted, gAudioStarted;
// This is set only after all four services have started, so a start that fails partway leaves it
// as "".
const char* gBackendName = "";
// A default thread id matches no running thread, so PlatformIsMainThread is false on every thread
// until PlatformInit has run.
std::thread::id gMainThread;

// This is a linear search by strcmp. It returns nullptr when no entry carries `name`.
template <class B, size_t N>
const B* FindBootstrap(const B* const (&list)[N], const char* name) {
  for (const B* b : list)
    if (std::strcmp(b->name, name) == 0) return b;
  return nullptr;
}

// Every entry of a table must be set: a backend missing one fails here, not in the middle of a
// game. `entries` are the table's function-pointer fields as untyped values.
bool EntriesValid(const char* service, const char* backend, const void* const* entries, size_t n) {
  // The search stops at the first null entry. The index it reports is that entry's position in the
  // array built by the caller, not the field's place in the struct.
  for (size_t i = 0; i < n; ++i) {
    if (!entries[i]) {
      std::fprintf(stderr, "vantir: platform backend \"%s\" lacks entry %zu of the %s service\n",
                   backend, i, service);
      return false;
    }
  }
  return true;
}

// Converting each function pointer lets one EntriesValid check tables whose entries have unrelated
// types.
#define ENTRY(x) reinterpret_cast<const void*>(x)

// An entry added to the video table must also be listed here; otherwise a backend that leaves it
// null passes validation.
bool VideoValid(const PlatformVideoDevice& d) {
  const void* e[] = {ENTRY(d.Shutdown),     ENTRY(d.CreateWindow),     ENTRY(d.DestroyWindow),
                     ENTRY(d.ShowWindow),   ENTRY(d.SetWindowTitle),   ENTRY(d.MoveWindow),
                     ENTRY(d.RaiseWindow),  ENTRY(d.BeginCaptionDrag), ENTRY(d.RaiseRemote),
                     ENTRY(d.SetSizeLimits),
                     ENTRY(d.PumpEvents),   ENTRY(d.Present),          ENTRY(d.GetCursorPos),
                     ENTRY(d.SetCursorVisible), ENTRY(d.GetDesktop),  ENTRY(d.MessageBox),
                     ENTRY(d.SetWindowStyle), ENTRY(d.GetWindowFrame), ENTRY(d.SetWindowOpacity),
                     ENTRY(d.FlashWindow), ENTRY(d.SetWindowZOrder), ENTRY(d.SetWindowShape),
                     ENTRY(d.GetWindowDisplay), ENTRY(d.GetDisplayBounds),
                     ENTRY(d.GetDisplayModes), ENTRY(d.SetFullscreen), ENTRY(d.WarpCursor),
                     ENTRY(d.SetSystemCursor), ENTRY(d.CreateCursor), ENTRY(d.SetMadeCursor),
                     ENTRY(d.DestroyCursor)};
  // Reported indices count from 0 in the list above. For example, a backend without Present is
  // reported as entry 11.
  return EntriesValid("video", d.name, e, sizeof e / sizeof e[0]);
}

bool SystemValid(const PlatformSystemDevice& d) {
  // For example, a backend without Sleep is reported as entry 2 of the system service.
  const void* e[] = {ENTRY(d.Shutdown),     ENTRY(d.TimeGetTime),  ENTRY(d.Sleep), ENTRY(d.IdleWait),
                     ENTRY(d.MutexCreate),  ENTRY(d.MutexRelease), ENTRY(d.ProcessSpawn),
                     ENTRY(d.ProcessWait),  ENTRY(d.ProcessForget), ENTRY(d.ProcessExec),
                     ENTRY(d.ProcessTerminate)};
  return EntriesValid("system", d.name, e, sizeof e / sizeof e[0]);
}

bool JoystickValid(const PlatformJoystickDevice& d) {
  const void* e[] = {ENTRY(d.Shutdown), ENTRY(d.Count), ENTRY(d.Poll)};
  return EntriesValid("joystick", d.name, e, sizeof e / sizeof e[0]);
}

bool AudioValid(const PlatformAudioDevice& d) {
  const void* e[] = {ENTRY(d.Shutdown), ENTRY(d.Open), ENTRY(d.Close)};
  return EntriesValid("audio", d.name, e, sizeof e / sizeof e[0]);
}

#undef ENTRY

}  // namespace

int PlatformInit(const char* backend) {
  // Whatever an earlier call started is stopped first, so tables from two backends never mix. When
  // nothing has started, every flag is false and this does nothing.
  PlatformShutdown();
  if (!backend) {
    const char* env = std::getenv("VANTIR_PLATFORM");
    // An empty VANTIR_PLATFORM counts as unset.
    backend = (env && *env) ? env : "sdl";
  }
  // The thread is recorded before any backend's create runs, so code running inside create already
  // counts as the main thread.
  gMainThread = std::this_thread::get_id();
  const PlatformSystemBootstrap* sb = FindBootstrap(kSystemBootstraps, backend);
  const PlatformVideoBootstrap* vb = FindBootstrap(kVideoBootstraps, backend);
  const PlatformJoystickBootstrap* jb = FindBootstrap(kJoystickBootstraps, backend);
  const PlatformAudioBootstrap* ab = FindBootstrap(kAudioBootstraps, backend);
  // All four lookups finish before any service starts, so an unknown name fails with nothing to
  // undo.
  if (!sb || !vb || !jb || !ab) {
    std::fprintf(stderr, "vantir: unknown platform backend \"%s\"\n", backend);
    return -1;
  }
  // The system service first: the video backend's instance socket and the clock depend on it.
  gSystem = PlatformSystemDevice{};
  gSystem.name = sb->name;
  // The table was zeroed before create, so Shutdown is called only if the backend filled it in.
  // gSystemStarted is still false, so nothing else needs stopping.
  if (sb->create(&gSystem) != 0 || !SystemValid(gSystem)) {
    std::fprintf(stderr, "vantir: the %s system service could not start\n", backend);
    if (gSystem.Shutdown) gSystem.Shutdown(&gSystem);
    return -1;
  }
  gSystemStarted = true;
  gVideo = PlatformVideoDevice{};
  gVideo.name = vb->name;
  PlatformVideoStateReset();
  // A video backend that cannot reach a display still starts: its window creation then fails and
  // the engine reports that the window could not be made, and message boxes go to stderr.
  if (vb->create(&gVideo) != 0 || !VideoValid(gVideo)) {
    std::fprintf(stderr, "vantir: the %s video service could not start\n", backend);
    if (gVideo.Shutdown) gVideo.Shutdown(&gVideo);
    // PlatformShutdown stops only the services whose flags are already set. The service that
    // failed has its flag unset, so the explicit Shutdown call above is the only one it gets.
    PlatformShutdown();
    return -1;
  }
  gVideoStarted = true;
  gJoystick = PlatformJoystickDevice{};
  gJoystick.name = jb->name;
  if (jb->create(&gJoystick) != 0 || !JoystickValid(gJoystick)) {
    std::fprintf(stderr, "vantir: the %s joystick service could not start\n", backend);
    if (gJoystick.Shutdown) gJoystick.Shutdown(&gJoystick);
    PlatformShutdown();
    return -1;
  }
  gJoystickStarted = true;
  // The audio service opens no device here: PlatformAudioOpen does, and may find none.
  gAudio = PlatformAudioDevice{};
  gAudio.name = ab->name;
  if (ab->create(&gAudio) != 0 || !AudioValid(gAudio)) {
    std::fprintf(stderr, "vantir: the %s audio service could not start\n", backend);
    if (gAudio.Shutdown) gAudio.Shutdown(&gAudio);
    PlatformShutdown();
    return -1;
  }
  gAudioStarted = true;
  // This is set last, so a non-empty name means all four services are running.
  gBackendName = vb->name;
  return 0;
}

// Services stop in the reverse of their start order, and system comes last because video depends
// on it. Each flag is cleared as its service stops, so a second call does nothing.
void PlatformShutdown() {
  // A movie's threads present and play sound through the services below: they stop first.
  PlatformMovieClose();
  if (gAudioStarted) {
    // The mixer's device is closed and its voices freed while the audio table is still live,
    // before the backend's own Shutdown.
    PlatformAudioClose();
    gAudio.Shutdown(&gAudio);
    gAudioStarted = false;
  }
  if (gVideoStarted) {
    PlatformVideoStateShutdown();
    gVideo.Shutdown(&gVideo);
    gVideoStarted = false;
  }
  if (gJoystickStarted) {
    gJoystick.Shutdown(&gJoystick);
    gJoystickStarted = false;
  }
  if (gSystemStarted) {
    gSystem.Shutdown(&gSystem);
    gSystemStarted = false;
  }
  gBackendName = "";
}

const char* PlatformBackendName() { return gBackendName; }

bool PlatformIsMainThread() { return std::this_thread::get_id() == gMainThread; }

// These accessors return null while a service is stopped, including between the steps of a
// PlatformInit that failed.
PlatformVideoDevice* PlatformVideoCurrent() { return gVideoStarted ? &gVideo : nullptr; }
PlatformSystemDevice* PlatformSystemCurrent() { return gSystemStarted ? &gSystem : nullptr; }
PlatformJoystickDevice* PlatformJoystickCurrent() { return gJoystickStarted ? &gJoystick : nullptr; }
PlatformAudioDevice* PlatformAudioCurrent() { return gAudioStarted ? &gAudio : nullptr; }

// --- Joystick --------------------------------------------------------------------------------

uint32_t PlatformJoystickCount() { return gJoystickStarted ? gJoystick.Count(&gJoystick) : 0; }

int32_t PlatformJoystickPoll(uint32_t index, PlatformJoyInfo* info) {
  // `info` is always written. On any failure, including a stopped joystick service, it holds
  // centred axes and 0 in the last field. Any non-zero backend result becomes -1.
  PlatformJoyInfo read{PLATFORM_JOY_CENTRE, PLATFORM_JOY_CENTRE, 0};
  int32_t r = gJoystickStarted ? gJoystick.Poll(&gJoystick, index, &read) : -1;
  if (r != 0) read = PlatformJoyInfo{PLATFORM_JOY_CENTRE, PLATFORM_JOY_CENTRE, 0};
  if (info) *info = read;
  return r == 0 ? 0 : -1;
}
