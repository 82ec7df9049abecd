// Movie player costs.
//   BM_PlayerVsFfmpegCpuPerFrame   CPU per frame of the FFmpeg movie player (free run: decoding,
//                                  the frame queue and the scale to BGRA at 1280 x 720) on a
//                                  5-second 1280 x 720 H.264 clip, against the peer
//                                  `ffmpeg -benchmark -i clip -f null -` (its own utime + stime)
//                                  on the same file, alternating within each iteration. The peer
//                                  decodes the same stream with the same libraries and FFmpeg's
//                                  automatic thread count, as the player does, but converts no
//                                  pixels: the ratio shows what the player adds (queue, threads,
//                                  the BGRA scale). Counters: player_ms, ffmpeg_ms, ratio.
//   BM_AvDrift60s                  a 60-second 320 x 240 MPEG-1 movie with MP2 sound played in
//                                  real time through SDL's disk audio driver: the distance
//                                  between each shown frame's time and the audio clock at the
//                                  last frame (drift_ms) and the largest in the last second
//                                  (drift_max_ms); wall_s is the time the whole movie took.
// The clips are made by ffmpeg at start; without it the benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/Platform.h"
#include "platform/PlatformMovie.h"

namespace {

std::string gDir;

std::string Shell(const std::string& command, bool* ok) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *ok = false;
    return out;
  }
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  *ok = pclose(p) == 0;
  return out;
}

bool Make(const std::string& path, const char* size, int seconds, const char* codecs, bool sound) {
  bool ok = false;
  std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::string(size) +
                    ":rate=25:duration=" + std::to_string(seconds);
  if (sound) cmd += " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds);
  cmd += std::string(" ") + codecs + " '" + path + "' 2>&1";
  Shell(cmd, &ok);
  return ok;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Plays the open movie to its end; false after `limit` seconds.
bool PlayToEnd(double limit) {
  const auto start = std::chrono::steady_clock::now();
  if (PlatformMoviePlay() != 0) return false;
  while (!PlatformMovieTakeEnd()) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void BM_PlayerVsFfmpegCpuPerFrame(benchmark::State& state) {
  const std::string clip = gDir + "/hd.mp4";
  if (!Make(clip, "1280x720", 5, "-c:v libx264 -preset veryfast -pix_fmt yuv420p", false)) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  PlatformMovieSelect("ffmpeg");
  double player = 0, peer = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    // The player, free running (no clock, no sound), scaling every frame to 1280 x 720 BGRA.
    PlatformMovieSetFreeRun(true);
    const double c0 = CpuSeconds();
    if (PlatformMovieOpen(clip.c_str()) != 0) {
      state.SkipWithError("the player could not open the clip");
      break;
    }
    PlatformMovieOutput o;
    o.movie = PlatformRect{0, 0, 1280, 720};
    PlatformMovieSetOutput(o);
    if (!PlayToEnd(60)) {
      state.SkipWithError("the player did not end");
      break;
    }
    const int64_t shown = PlatformMovieStatsGet().framesShown;
    PlatformMovieClose();
    player += CpuSeconds() - c0;
    frames += shown;
    PlatformMovieSetFreeRun(false);
    // The peer on the same file.
    bool ok = false;
    const std::string out =
        Shell("ffmpeg -nostdin -benchmark -i '" + clip + "' -f null - 2>&1", &ok);
    double utime = 0, stime = 0;
    const size_t at = out.find("bench: utime=");
    if (!ok || at == std::string::npos ||
        std::sscanf(out.c_str() + at, "bench: utime=%lfs stime=%lfs", &utime, &stime) != 2) {
      state.SkipWithError("ffmpeg -benchmark gave no times");
      break;
    }
    peer += utime + stime;
  }
  if (frames > 0) {
    const double n = static_cast<double>(state.iterations());
    const double perIteration = static_cast<double>(frames) / n;
    state.counters["player_ms"] = 1000.0 * player / n / perIteration;
    state.counters["ffmpeg_ms"] = 1000.0 * peer / n / perIteration;
    state.counters["ratio"] = peer > 0 ? player / peer : 0;
    state.counters["frames"] = perIteration;
  }
}
BENCHMARK(BM_PlayerVsFfmpegCpuPerFrame)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_AvDrift60s(benchmark::State& state) {
  const std::string clip = gDir + "/long.mpg";
  if (!Make(clip, "320x240", 60, "-c:v mpeg1video -q:v 4 -c:a mp2", true)) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  if (PlatformInit("sdl") != 0) {
    state.SkipWithError("no SDL platform");
    return;
  }
  PlatformMovieSelect("ffmpeg");
  for (auto _ : state) {
    if (PlatformMovieOpen(clip.c_str()) != 0) {
      state.SkipWithError("the player could not open the clip");
      break;
    }
    PlatformMovieOutput o;
    o.movie = PlatformRect{0, 0, 320, 240};
    PlatformMovieSetOutput(o);
    const auto start = std::chrono::steady_clock::now();
    if (!PlayToEnd(90)) {
      state.SkipWithError("the player did not end");
      break;
    }
    const PlatformMovieStats st = PlatformMovieStatsGet();
    state.counters["wall_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["drift_ms"] = st.lastDriftMs;
    state.counters["drift_max_ms"] = st.maxDriftMs;
    state.counters["frames"] = static_cast<double>(st.framesShown);
    state.counters["audio_clock"] = st.audioClock ? 1 : 0;
    PlatformMovieClose();
  }
  PlatformShutdown();
}
BENCHMARK(BM_AvDrift60s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/vantir-moviebench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  gDir = tmpl;
  benchmark::Initialize(&argc, argv);
  bool ok = false;
  Shell("command -v ffmpeg >/dev/null", &ok);
  if (ok)
    benchmark::RunSpecifiedBenchmarks();
  else
    std::fprintf(stderr, "ffmpeg is not installed: movie benchmarks skipped\n");
  benchmark::Shutdown();
  Shell("rm -rf '" + gDir + "'", &ok);
  return 0;
}
