// Movie playback: one movie at a time, decoded on threads of the player and drawn over a picture
// the engine hands in (the game's last image), then shown in a window.
//
// Two players stand behind these calls: "ffmpeg" (FFmpeg's libraries: a decoding thread fills a
// bounded queue of video frames and the audio ring; a presenting thread shows each frame when
// the audio clock reaches it, or the wall clock without sound) and "test" (scripted by the test
// backend: it records every call and ends when the test says so). PlatformMovieSelect chooses;
// by default the test platform backend gets the scripted player and the SDL one FFmpeg.
//
// Sound goes through the engine's mixer (PlatformAudio.h) as one voice; the device is opened when
// the movie has sound and no device is open yet. When playback has reached the end (the last
// frame shown and the sound played out) the player posts the notification message set by
// PlatformMovieSetNotify once, from its own thread.
//
// All calls are made by one engine thread at a time (the movie module holds its own lock); the
// player's threads never call back into the engine except to present and to post.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PlatformVideo.h"

// The picture frames are drawn into: `background` (width x height BGRA pixels) is shown where no
// movie frame covers it; each frame is scaled to the size of `movie` and placed there (clipped
// to the picture; a rectangle without area shows no frame). The picture is presented into the
// whole client area of `window` (null: frames are decoded and counted, not shown).
struct PlatformMovieOutput {
  PlatformWindow* window = nullptr;
  std::vector<uint8_t> background;
  int32_t width = 0, height = 0;
  PlatformRect movie{0, 0, 0, 0};
};

struct PlatformMovieStats {
  int64_t framesShown = 0;    // video frames presented (or counted without a window)
  int64_t framesDropped = 0;  // frames left out: half a second late with the next one due
  int64_t audioFrames = 0;    // sound frames handed to the mixer
  int32_t videoWidth = 0, videoHeight = 0;
  bool hasVideo = false, hasAudio = false;
  bool audioClock = false;  // the sound drove the clock (a device took it)
  double lastDriftMs = 0;   // |frame time - audio clock| when the last frame was shown
  double maxDriftMs = 0;    // the largest of those in the last whole second of frames (at the
                            // end, in the movie's last second)
  double longestDrawMs = 0;      // the longest time one frame took to scale and show
  double longestWakeLateMs = 0;  // the most the presenter came back later than it asked to
  double longestDecodeLateMs = 0;  // the most a frame was decoded after its time
  bool ended = false;
  bool decoded = false;  // the decoder has read the whole file (or stopped at damage)
};

// "ffmpeg", "test", or null / "" for the default of the running platform backend. Closes any
// open movie first. 0, or -1 for an unknown name.
int32_t PlatformMovieSelect(const char* name);
const char* PlatformMovieSelected();

// Opens the file at its real path, closing any open movie first. Paused, nothing shown yet.
// 0, or -1 when the file is missing, empty, damaged or holds neither sound nor picture.
int32_t PlatformMovieOpen(const char* realPath);
bool PlatformMovieIsOpen();
// Stops the threads and frees the movie. Safe when none is open.
void PlatformMovieClose();
// Plays from where it stands (the start after opening); the background is shown at once.
int32_t PlatformMoviePlay();
// Pauses: the picture stays, the sound stops; Play goes on from here.
int32_t PlatformMovieStop();
// Sound level in hundredths of a decibel, -10000..0 (limited).
void PlatformMovieSetVolume(int32_t centibels);
// Where frames go (may be called again while playing).
void PlatformMovieSetOutput(const PlatformMovieOutput& output);
// The message posted to `window` once playback reaches its end (window null: none).
void PlatformMovieSetNotify(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam);
// Presents the picture again as it stands (the window was exposed). Nothing without a window.
void PlatformMovieRepresent();
// True once after the end was reached (the event a player's owner drains); false otherwise.
bool PlatformMovieTakeEnd();
// Free run: frames are shown as fast as they decode, without waiting for the clock and without
// sound (benchmarks). Applies to the next PlatformMovieOpen.
void PlatformMovieSetFreeRun(bool on);
PlatformMovieStats PlatformMovieStatsGet();
