// The FFmpeg movie player as the engine sees it: a table whose entries load the player's module
// (libvtmovie.so, built from platform/sdl/PlatformMovieFfmpeg.cpp with FFmpeg's libraries) when
// a movie first opens, and then pass every call on. Without the module a movie fails to open, as
// a file that FFmpeg cannot read does.
#include <atomic>
#include <mutex>

#include "platform/PlatformMovieLocal.h"
#include "platform/PlatformSystem.h"

namespace {

PlatformLibrary* gLibrary = nullptr;  // loaded for good by the first Open
std::atomic<const PlatformMoviePlayer*> gPlayer{nullptr};
std::once_flag gLoad;

const PlatformMoviePlayer* Load() {
  std::call_once(gLoad, [] {
    gLibrary = PlatformModuleOpen("libvtmovie.so");
    using Entry = const PlatformMoviePlayer* (*)();
    const auto entry = reinterpret_cast<Entry>(PlatformLibraryEntry(gLibrary, "VtMoviePlayerEntry"));
    gPlayer = entry ? entry() : nullptr;
  });
  return gPlayer.load();
}

// Every entry but Open works on the player that Open loaded (a movie is open only after Open).
const PlatformMoviePlayer* Loaded() { return gPlayer.load(); }

int32_t Open(const char* realPath, bool freeRun) {
  const PlatformMoviePlayer* p = Load();
  return p ? p->Open(realPath, freeRun) : -1;
}
void Close() {
  if (const PlatformMoviePlayer* p = Loaded()) p->Close();
}
int32_t Play() {
  const PlatformMoviePlayer* p = Loaded();
  return p ? p->Play() : -1;
}
int32_t Stop() {
  const PlatformMoviePlayer* p = Loaded();
  return p ? p->Stop() : -1;
}
void SetVolume(int32_t centibels) {
  if (const PlatformMoviePlayer* p = Loaded()) p->SetVolume(centibels);
}
void Stats(PlatformMovieStats* out) {
  if (const PlatformMoviePlayer* p = Loaded())
    p->Stats(out);
  else if (out)
    *out = PlatformMovieStats{};
}

}  // namespace

const PlatformMoviePlayer FFMPEG_MoviePlayer = {"ffmpeg", Open, Close, Play, Stop, SetVolume, Stats};
