// Inside the platform layer: the table a movie player fills, and the calls through which a
// player's threads hand frames and the end to the shared layer (platform/PlatformMovie.cpp).
#pragma once

#include <cstdint>

#include "platform/PlatformMovie.h"

struct PlatformMoviePlayer {
  const char* name;
  int32_t (*Open)(const char* realPath, bool freeRun);  // 0 or -1; never called while open
  void (*Close)();                                      // returns once no player thread runs
  int32_t (*Play)();
  int32_t (*Stop)();
  void (*SetVolume)(int32_t centibels);
  void (*Stats)(PlatformMovieStats* out);
};

extern const PlatformMoviePlayer FFMPEG_MoviePlayer, TEST_MoviePlayer;

// The size a frame must have for the output (the movie rectangle's); false when frames are not
// drawn (a rectangle without area, with a side above 8192 or more than 2^24 pixels).
bool PlatformMovieFrameSize(int32_t* width, int32_t* height);
// Draws a frame of the size PlatformMovieFrameSize gave (BGRA, `stride` bytes per row) over the
// background and presents the picture; a frame of another size (the output changed meanwhile)
// is dropped. Any thread.
void PlatformMovieFrameShow(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride);
// Presents the background alone (play of a movie without picture). Any thread.
void PlatformMovieBackgroundShow();
// The end was reached: posts the notification once. Any thread.
void PlatformMovieEndReached();
