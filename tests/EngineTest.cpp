// The built engine as a player starts it: the demo game under the dummy drivers, quit signals,
// a second start of the same executable, and start-ups that cannot work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kEngine = std::string(VANTIR_BINARY_DIR) + "/demo/vantir";

struct EngineRun {
  pid_t pid = -1;
  std::string errPath;
  bool ended = false;
  int status = -1;
};

// Starts the engine with argv0 as its name, its standard error in a file, and the lock folder
// of the test (so that parallel tests never meet each other's locks).
EngineRun Start(const TempFolder& t, const std::string& tag, const std::string& argv0 = kEngine,
          const std::vector<std::string>& env = {}) {
  EngineRun r;
  r.errPath = t.Join(tag + ".err");
  r.pid = fork();
  if (r.pid == 0) {
    int fd = open(r.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    setenv("XDG_RUNTIME_DIR", t.path.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    execl(kEngine.c_str(), argv0.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return r;
}

// Waits up to `ms` for the process; returns its exit status, or -1 when it still runs.
int Wait(EngineRun& r, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!r.ended) {
    int status = 0;
    if (waitpid(r.pid, &status, WNOHANG) == r.pid) {
      r.ended = true;
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return r.status;
}

std::string Read(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The socket the running engine's main window listens on appears once the window exists.
bool WaitForWindow(const TempFolder& t, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(t.path, ec))
      if (e.path().extension() == ".sock") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void Kill(EngineRun& r) {
  if (!r.ended) {
    kill(r.pid, SIGKILL);
    Wait(r, 5000);
  }
}

TEST(EngineProcess, DemoRunsHeadlessAndEndsCleanlyOnQuitSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    TempFolder t;
    EngineRun r = Start(t, "run");
    ASSERT_TRUE(WaitForWindow(t, 10000)) << Read(r.errPath);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // frames run
    ASSERT_EQ(Wait(r, 0), -1) << "ended by itself: " << Read(r.errPath);
    kill(r.pid, sig);
    int status = Wait(r, 1000);
    Kill(r);
    EXPECT_EQ(status, 0) << sig;
    EXPECT_EQ(Read(r.errPath), "");  // no message, no sanitizer or leak report
  }
}

TEST(EngineProcess, SecondStartRaisesTheFirstAndEndsWithoutAWindow) {
  TempFolder t;
  EngineRun first = Start(t, "first");
  ASSERT_TRUE(WaitForWindow(t, 10000)) << Read(first.errPath);
  EngineRun second = Start(t, "second");
  EXPECT_EQ(Wait(second, 5000), 0);
  Kill(second);
  EXPECT_EQ(Read(second.errPath), "");
  EXPECT_EQ(Wait(first, 0), -1);  // the first goes on
  kill(first.pid, SIGTERM);
  EXPECT_EQ(Wait(first, 1000), 0);
  Kill(first);
}

TEST(EngineProcess, StartUpsThatCannotWorkEndWithAMessage) {
  struct Case {
    const char* tag;
    std::string argv0;
    std::vector<std::string> env;
    std::string message;
  } cases[] = {
      {"missing-folder", "/nonexistent/game/vantir", {}, "cannot enter the game folder /nonexistent/game/"},
      // "エラー: ウィンドウが生成できませんでした。"
      {"no-window", kEngine, {"SDL_VIDEODRIVER=no-such-driver"},
       "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: \xE3\x82\xA6\xE3\x82\xA3\xE3\x83\xB3\xE3\x83\x89"
       "\xE3\x82\xA6\xE3\x81\x8C\xE7\x94\x9F\xE6\x88\x90\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81"
       "\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82\n"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    EngineRun r = Start(t, c.tag, c.argv0, c.env);
    int status = Wait(r, 5000);
    Kill(r);
    EXPECT_EQ(status, 0) << c.tag;
    const std::string err = Read(r.errPath);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.tag << ": " << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  }
}

}  // namespace
