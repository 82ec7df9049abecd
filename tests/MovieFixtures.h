// Movie files made at test time by the `ffmpeg` program (tests skip without it), and the
// frame counts `ffprobe` reads from them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

inline bool MovieToolsPresent() { return ToolPresent("ffmpeg") && ToolPresent("ffprobe"); }

// Runs a shell command; its standard output (trimmed), or "" after a failure.
inline std::string MovieShell(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    if (ok) *ok = false;
    return out;
  }
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  if (ok) *ok = status == 0;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out;
}

// Makes `path` from lavfi sources: a test picture of `size` at `rate` frames per second,
// `seconds` long, and a 440 Hz tone `soundSeconds` long (the picture's length when negative);
// `codecs` are ffmpeg's output options (e.g. "-c:v mpeg1video -c:a mp2", with "-an" or "-vn" to
// leave a stream out). True when ffmpeg made it.
inline bool MovieMake(const std::string& path, const std::string& codecs, double seconds = 1.0,
                      const char* size = "64x48", int rate = 25, double soundSeconds = -1) {
  const std::string d = std::to_string(seconds);
  const std::string sd = std::to_string(soundSeconds < 0 ? seconds : soundSeconds);
  const std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::string(size) +
      ":rate=" + std::to_string(rate) + ":duration=" + d +
      " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + sd + " " + codecs + " '" +
      path + "' 2>&1";
  bool ok = false;
  MovieShell(cmd, &ok);
  return ok;
}

// The video frames ffprobe decodes from the file (-1 when it cannot tell).
inline long MovieProbeFrames(const std::string& path) {
  bool ok = false;
  const std::string out = MovieShell(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
      "-of csv=p=0 '" +
          path + "'",
      &ok);
  if (!ok || out.empty()) return -1;
  return std::strtol(out.c_str(), nullptr, 10);
}
