// Fuzzes movie files through the engine's FFmpeg player with the engine's own callbacks (the SDL
// backend on its dummy drivers: frames scaled for the movie's rectangle, sound converted into a
// voice of the engine's mixer). The valid file, made once by the `ffmpeg` program when it is
// installed, is two MPEG-1 movies joined end to end, the first with stereo 44.1 kHz MP2 sound and
// the second with mono 22.05 kHz, so mutations meet a sound that changes its layout and rate and
// stamps that start again; without ffmpeg the input itself is the file. Each input is opened,
// played until the decoder has read it all (at most 50 ms: the valid file is three frames a
// part, so its frames never wait for their time) and closed.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/Platform.h"
#include "platform/PlatformMovie.h"
#include "tools/lib/VtBuildMutate.h"

namespace {

std::string TempName(const char* suffix) {
  char name[] = "/tmp/vantir-moviefuzz-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return std::string();
  close(fd);
  unlink(name);
  return std::string(name) + suffix;
}

VtBytes ValidMovie() {
  const std::string a = TempName("-a.mpg"), b = TempName("-b.mpg");
  const std::string make =
      " -nostdin -v quiet -y -f lavfi -i testsrc=size=32x24:rate=25:duration=0.12 -f lavfi -i ";
  const std::string cmd =
      "ffmpeg" + make + "sine=frequency=440:sample_rate=44100:duration=0.12 -c:v mpeg1video " +
      "-c:a mp2 -ac 2 '" + a + "' >/dev/null 2>&1 && ffmpeg" + make +
      "sine=frequency=330:sample_rate=22050:duration=0.12 -c:v mpeg1video -c:a mp2 -ac 1 '" + b +
      "' >/dev/null 2>&1";
  VtBytes out;
  if (std::system(cmd.c_str()) == 0) {
    for (const std::string& part : {a, b}) {
      std::ifstream in(part, std::ios::binary);
      out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  std::remove(a.c_str());
  std::remove(b.c_str());
  return out;
}

bool Init() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  return PlatformInit("sdl") == 0 && PlatformMovieSelect("ffmpeg") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Init();
  static const VtBytes valid = ValidMovie();
  static const std::string path = [] {
    const std::string p = TempName(".mpg");
    std::atexit([] {
      PlatformMovieClose();
      PlatformShutdown();
    });
    return p;
  }();
  if (!ready || path.empty()) return 0;
  const VtBytes bytes = valid.empty() ? VtBytes(data, data + size) : VtFuzzFile(valid, data, size);
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }
  if (PlatformMovieOpen(path.c_str()) == 0) {
    PlatformMovieOutput o;
    o.movie = PlatformRect{0, 0, 40, 30};
    PlatformMovieSetOutput(o);
    PlatformMoviePlay();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (!PlatformMovieStatsGet().decoded && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    PlatformMovieClose();
  }
  unlink(path.c_str());
  return 0;
}
