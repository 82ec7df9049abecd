// Start-up and shutdown of the engine as a program: an empty packed game (its first script ends
// the game at once) started and ended as a process, headless (SDL's dummy video and audio
// drivers), against a C program that initialises SDL's video, opens a window and ends
// (bench/peer/SdlWindowPeer.c). Each iteration runs the engine, then the peer; the counters are
// the medians of their wall times (fork to reaped exit), of the engine's processor time (user
// and system, from the child's resource usage), of its peak resident memory, and of the ratio of
// the pair's wall times.
//
// Also the demo game (build/release/demo, made by the build) to its first presented frame,
// headless: VANTIR_FIRST_FRAME_EXIT=1 makes the engine say so on standard error and end. The
// counters are the medians of the wall time from fork to that line, of the whole run, and of the
// peak resident memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/lib/PackWriter.h"
#include "tools/lib/VtBuild.h"

namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string BenchFolder() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

struct ProcessTimes {
  double wallMs = -1, cpuMs = 0, residentMb = 0;
  double markMs = -1;  // when standard error first held the mark (-1: never)
};

// Runs program (named argv0) in folder cwd with the dummy drivers and the extra environment
// variable `extra` ("NAME=VALUE", or empty); its times, wall -1 on failure. With a mark, standard
// error is read for it.
ProcessTimes RunProcess(const std::string& program, const std::string& argv0,
                        const std::string& cwd, const std::string& runtime,
                        const std::string& extra = {}, const std::string& mark = {}) {
  ProcessTimes out;
  int pipeFds[2] = {-1, -1};
  if (!mark.empty() && pipe(pipeFds) != 0) return out;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(mark.empty() ? null : pipeFds[1], 2);
    if (!mark.empty()) {
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (!extra.empty()) putenv(const_cast<char*>(extra.c_str()));
    execl(program.c_str(), argv0.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (!mark.empty()) {
    close(pipeFds[1]);
    std::string seen;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) {
      seen.append(buf, static_cast<size_t>(n));
      if (out.markMs < 0 && seen.find(mark) != std::string::npos)
        out.markMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
    }
    close(pipeFds[0]);
  }
  if (pid < 0) return out;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return out;
  out.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                   .count();
  out.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  out.residentMb = usage.ru_maxrss / 1024.0;
  return out;
}

void BM_EmptyGameVsSdlWindow(benchmark::State& state) {
  const std::string bin = BenchFolder();
  const std::string engine = bin + "/../vantir", peer = bin + "/SdlWindowPeer";
  char tmpl[] = "/tmp/vantir-startup-bench-XXXXXX";
  const std::string folder = mkdtemp(tmpl);
  const std::string game = folder + "/game";
  std::filesystem::create_directories(game);
  std::filesystem::create_symlink(std::filesystem::canonical(engine), game + "/vantir");
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START").Cmd(14);
  VtGame g;
  g.config.sound = 0;
  g.scripts.push_back(a);
  PackWriter w;
  for (auto& [name, bytes] : VtGameFiles(g)) PackWriterAddBytes(&w, name, bytes.data(), bytes.size());
  if (!PackWriterWrite(&w, game + "/data.vpf")) {
    state.SkipWithError("game not written");
    return;
  }
  std::vector<double> wall, cpu, resident, other, ratio;
  for (auto _ : state) {
    const ProcessTimes e = RunProcess(game + "/vantir", game + "/vantir", game, folder);
    const ProcessTimes p = RunProcess(peer, peer, folder, folder);
    if (e.wallMs < 0 || p.wallMs < 0) {
      state.SkipWithError("the engine or the peer failed");
      break;
    }
    wall.push_back(e.wallMs);
    cpu.push_back(e.cpuMs);
    resident.push_back(e.residentMb);
    other.push_back(p.wallMs);
    ratio.push_back(e.wallMs / p.wallMs);
  }
  std::filesystem::remove_all(folder);
  state.counters["engine_ms"] = Median(wall);
  state.counters["engine_cpu_ms"] = Median(cpu);
  state.counters["engine_rss_mb"] = Median(resident);
  state.counters["peer_ms"] = Median(other);
  state.counters["ratio"] = Median(ratio);
}
BENCHMARK(BM_EmptyGameVsSdlWindow)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_DemoFirstFrame(benchmark::State& state) {
  const std::string demo = BenchFolder() + "/../demo";
  char tmpl[] = "/tmp/vantir-demo-bench-XXXXXX";
  const std::string runtime = mkdtemp(tmpl);
  std::vector<double> first, wall, resident;
  for (auto _ : state) {
    const ProcessTimes d = RunProcess(demo + "/vantir", demo + "/vantir", demo, runtime,
                                      "VANTIR_FIRST_FRAME_EXIT=1", "vantir: first frame presented");
    if (d.wallMs < 0 || d.markMs < 0) {
      state.SkipWithError("the demo failed or presented no frame");
      break;
    }
    first.push_back(d.markMs);
    wall.push_back(d.wallMs);
    resident.push_back(d.residentMb);
  }
  std::filesystem::remove_all(runtime);
  state.counters["first_frame_ms"] = Median(first);
  state.counters["total_ms"] = Median(wall);
  state.counters["rss_mb"] = Median(resident);
}
BENCHMARK(BM_DemoFirstFrame)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
