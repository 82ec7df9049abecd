// Controls of the scripted movie player ("test"): it decodes nothing; it records every call,
// shows one frame of a fixed colour when it plays, and reaches its end when the test says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The colour of the scripted player's frames (bytes blue, green, red, alpha).
constexpr uint32_t kPlatformTestMovieColour = 0xFF20C040;  // 0xAARRGGBB

// One line per call: "open <real path>", "play", "stop", "close", "volume <centibels>".
const std::vector<std::string>& PlatformTestMovieLog();
void PlatformTestMovieLogClear();
// Makes the next opens fail (true) or succeed again (false).
void PlatformTestMovieFailOpen(bool fail);
// The open movie reaches its end now (the notification is posted).
void PlatformTestMovieFinish();
