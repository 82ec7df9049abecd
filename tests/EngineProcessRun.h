// The engine started as a program by a test: standard error into a file, standard output nowhere,
// the dummy drivers, a lock folder of the test's own, extra environment entries; waited for with
// patience, and killed when the test ends first.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct EngineProcessRun {
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPatience = std::chrono::seconds(30);
  pid_t pid = -1;
  std::string errPath;
  bool ended = false;
  int status = -1;

  EngineProcessRun() = default;
  EngineProcessRun(EngineProcessRun&& other) noexcept
      : pid(other.pid), errPath(std::move(other.errPath)), ended(other.ended), status(other.status) {
    other.pid = -1;
  }
  EngineProcessRun(const EngineProcessRun&) = delete;
  EngineProcessRun& operator=(const EngineProcessRun&) = delete;
  ~EngineProcessRun() { Kill(); }

  // Runs program with the arguments in folder `cwd`; the lock folder is runtimeFolder. An entry
  // of env is "NAME=value".
  void Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& cwd, const std::string& runtimeFolder, const std::string& errFile,
             const std::vector<std::string>& env = {}) {
    errPath = errFile;
    pid = fork();
    if (pid == 0) {
      const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  bool Running() {
    int s = 0;
    if (pid > 0 && !ended && waitpid(pid, &s, WNOHANG) == pid) {
      ended = true;
      status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    }
    return pid > 0 && !ended;
  }
  // The exit status, or -1 when it still runs after kPatience.
  int WaitEnd() {
    const auto end = Clock::now() + kPatience;
    while (Running() && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ended ? status : -1;
  }
  void Kill() {
    if (!Running()) return;
    kill(pid, SIGKILL);
    int s = 0;
    waitpid(pid, &s, 0);
    ended = true;
  }
  std::string Errors() const {
    std::ifstream f(errPath);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Waits until the engine's main window exists (its socket appears in the lock folder), while
  // the engine runs. True when it appeared.
  bool WaitForWindow(const std::string& runtimeFolder) {
    const auto end = Clock::now() + kPatience;
    while (Clock::now() < end && Running()) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(runtimeFolder, ec))
        if (e.path().extension() == ".sock") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};
