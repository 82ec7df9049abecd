// The platform layer: the engine's own stand-in for the operating system's window, input, dialog,
// clock, process and lock services.
//
// Each service is one table of entry points (PlatformVideoDevice, PlatformSystemDevice,
// PlatformJoystickDevice, PlatformAudioDevice, see PlatformLocal.h) filled by a backend: "sdl" (SDL2 and POSIX, the
// real one) or "test" (in-process: fake clock, recorded windows and message boxes, injected input,
// scripted answers). Engine code calls the Platform* wrappers of the service headers, never an
// entry. The public call keeps the shared state (window records, message queue, key states,
// cursor counter) and tells the backend; every table is validated whole at init.
//
//   PlatformVideo.h     windows, message queue and window procedures, keys, cursor, presentation,
//                       dropped files, message boxes, raising a running instance
//   PlatformSystem.h    clock, sleep, named lock-file mutexes, processes, quit signals, folders;
//                       without a backend: local time, program search, shared libraries,
//                       processor and memory
//   PlatformUser.h      environment variables, the home, data and documents folders (no backend)
//   PlatformJoystick.h  game pads
//   PlatformAudio.h     the audio device and the engine's mixer of looping voices
//   PlatformText.h      CP932 <-> UTF-8 (no backend)
#pragma once

// Chooses and starts the backend of every service: "sdl" or "test" (null: "sdl", or the value of
// the environment variable VANTIR_PLATFORM when set). Returns 0, or -1 when a backend is unknown
// or fails its validation (the message is written to standard error). Calling it again shuts the
// previous backend down first. The calling thread becomes the main thread.
int PlatformInit(const char* backend);

// Destroys every window and stops the backends. Safe to call when not started.
void PlatformShutdown();

// Name of the running backend ("sdl", "test"), or "" before PlatformInit.
const char* PlatformBackendName();

// True on the thread that called PlatformInit (the thread that owns the window system).
bool PlatformIsMainThread();
