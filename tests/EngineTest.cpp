// The built engine as a player starts it: the demo game under the dummy drivers, quit signals,
// a second start of the same executable, and start-ups that cannot work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/EngineProcessRun.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/PackWriter.h"
#include "tools/lib/VtBuild.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kEngine = std::string(VANTIR_BINARY_DIR) + "/demo/vantir";

// How long a test waits for something the engine does before it gives up: long enough for a slow
// or busy machine, and only reached when the engine never does it.
constexpr auto kPatience = std::chrono::seconds(30);

// A started engine process. It never outlives its test: the destructor kills and reaps a process
// that still runs (also when an assertion ends the test early).
using EngineRun = EngineProcessRun;

// Starts the engine with argv0 as its name, its standard error in a file, its standard output
// nowhere (a test's runner never waits on a pipe the engine holds), and the lock folder of the
// test (so that parallel tests never meet each other's locks).
// An entry of env without '=' removes that variable. A user id other than -1 runs the engine as
// that user (and its group), which only the superuser can do.
EngineRun Start(const TempFolder& t, const std::string& tag, const std::string& argv0 = kEngine,
                const std::vector<std::string>& env = {}, uid_t user = static_cast<uid_t>(-1)) {
  EngineRun r;
  r.errPath = t.Join(tag + ".err");
  r.pid = fork();
  if (r.pid == 0) {
    int fd = open(r.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setenv("XDG_RUNTIME_DIR", t.path.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The compiler bridge's shared memory is named per test process, so that engines started by
    // tests running side by side never meet there.
    setenv("VANTIR_SHM_TAG", ("engine-test-" + std::to_string(getppid())).c_str(), 1);
    for (const std::string& e : env) {
      if (e.find('=') == std::string::npos)
        unsetenv(e.c_str());
      else
        putenv(const_cast<char*>(e.c_str()));
    }
    if (user != static_cast<uid_t>(-1) && (setgid(user) != 0 || setuid(user) != 0)) _exit(126);
    execl(kEngine.c_str(), argv0.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return r;
}

std::string Read(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The socket the running engine's main window listens on appears once the window exists (in the
// lock folder); its path, or "" when it has not appeared within kPatience.
std::string WaitForWindowIn(const std::string& folder) {
  const auto end = Clock::now() + kPatience;
  while (Clock::now() < end) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      if (e.path().extension() == ".sock") return e.path().string();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "";
}

std::string WaitForWindow(const TempFolder& t) { return WaitForWindowIn(t.path); }

// Connects to the window's socket (as a second start does) and waits until the engine's message
// loop has taken the connection: the engine accepts and closes it when it pumps its messages.
// True once the loop runs, false when the engine did not listen or take it within kPatience.
bool WaitForMessageLoop(const std::string& socketPath) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const auto end = Clock::now() + kPatience;
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The socket's file exists a moment before the engine listens on it.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    pollfd p{fd, POLLIN, 0};
    char byte;
    const bool taken = poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) == 1 &&
                       read(fd, &byte, 1) == 0;  // end of stream: the engine closed it
    close(fd);
    return taken;
  }
}

TEST(EngineProcess, DemoRunsHeadlessAndEndsCleanlyOnQuitSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    TempFolder t;
    EngineRun r = Start(t, "run");
    const std::string socket = WaitForWindow(t);
    ASSERT_NE(socket, "") << Read(r.errPath);
    ASSERT_TRUE(WaitForMessageLoop(socket)) << Read(r.errPath);  // frames run
    ASSERT_TRUE(r.Running()) << "ended by itself: " << Read(r.errPath);
    kill(r.pid, sig);
    EXPECT_EQ(r.WaitEnd(), 0) << sig;
    EXPECT_EQ(Read(r.errPath), "");  // no message, no sanitizer or leak report
  }
}

// The demo runs until it is ended; with VANTIR_FIRST_FRAME_EXIT=1 it says when its first frame
// has been presented and ends there by itself, cleanly.
TEST(EngineProcess, FirstFrameExitEndsTheDemoAfterItsFirstFrame) {
  TempFolder t;
  EngineRun r = Start(t, "run", kEngine, {"VANTIR_FIRST_FRAME_EXIT=1"});
  EXPECT_EQ(r.WaitEnd(), 0);
  EXPECT_EQ(Read(r.errPath), "vantir: first frame presented\n");
}

TEST(EngineProcess, SecondStartRaisesTheFirstAndEndsWithoutAWindow) {
  TempFolder t;
  EngineRun first = Start(t, "first");
  ASSERT_NE(WaitForWindow(t), "") << Read(first.errPath);
  EngineRun second = Start(t, "second");
  EXPECT_EQ(second.WaitEnd(), 0);
  EXPECT_EQ(Read(second.errPath), "");
  EXPECT_TRUE(first.Running());  // the first goes on
  kill(first.pid, SIGTERM);
  EXPECT_EQ(first.WaitEnd(), 0);
}

TEST(EngineProcess, StartUpsThatCannotWorkEndWithAMessage) {
  struct Case {
    const char* tag;
    std::string argv0;
    std::vector<std::string> env;
    std::string message;
  } cases[] = {
      {"missing-folder",
       "/nonexistent/game/vantir",
       {},
       "cannot enter the game folder /nonexistent/game/"},
      // "エラー: ウィンドウが生成できませんでした。"
      {"no-window",
       kEngine,
       {"SDL_VIDEODRIVER=no-such-driver"},
       "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: \xE3\x82\xA6\xE3\x82\xA3\xE3\x83\xB3\xE3\x83\x89"
       "\xE3\x82\xA6\xE3\x81\x8C\xE7\x94\x9F\xE6\x88\x90\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3"
       "\x81"
       "\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82\n"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    EngineRun r = Start(t, c.tag, c.argv0, c.env);
    int status = r.WaitEnd();
    EXPECT_EQ(status, 1) << c.tag;  // a failure, told apart from a normal end
    const std::string err = Read(r.errPath);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.tag << ": " << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  }
}

TEST(EngineProcess, UnreadableGameFolderEndsWithAMessage) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
  TempFolder t;
  const std::string game = t.Join("game");
  std::filesystem::create_directory(game);
  std::filesystem::create_symlink(kEngine, game + "/vantir");
  chmod(game.c_str(), 0311);  // enter, but not list
  EngineRun r = Start(t, "unreadable", game + "/vantir");
  int status = r.WaitEnd();
  chmod(game.c_str(), 0755);
  EXPECT_EQ(status, 1);
  EXPECT_NE(Read(r.errPath).find("cannot read the game folder"), std::string::npos)
      << Read(r.errPath);
}

// Without $XDG_RUNTIME_DIR the locks live in a folder of the user's own below $TMPDIR, made
// private; every lock file and the window's socket are gone once the engine has ended.
TEST(EngineProcess, LocksLiveInAPrivateFolderAndGoAtTheEnd) {
  TempFolder t;
  const std::string folder = t.Join("vantir-" + std::to_string(geteuid()));
  EngineRun r = Start(t, "run", kEngine, {"XDG_RUNTIME_DIR", "TMPDIR=" + t.path});
  ASSERT_NE(WaitForWindowIn(folder), "") << Read(r.errPath);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> held;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".lock") held.push_back(e.path().filename().string());
  EXPECT_FALSE(held.empty());
  kill(r.pid, SIGTERM);
  EXPECT_EQ(r.WaitEnd(), 0);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_EQ(Read(r.errPath), "");
}

// A lock the engine cannot take ends it with a failure status and a message that says why.
TEST(EngineProcess, LocksThatCannotBeTakenEndWithAMessage) {
  struct Case {
    const char* tag;
    std::function<std::vector<std::string>(const TempFolder&)> prepare;  // the environment
    std::string message;
  } cases[] = {
      {"runtime folder is a file",
       [](const TempFolder& t) {
         std::ofstream(t.Join("file")) << "x";
         return std::vector<std::string>{"XDG_RUNTIME_DIR=" + t.Join("file")};
       },
       "cannot open the lock file "},
      {"private folder open to others",
       [](const TempFolder& t) {
         const std::string f = t.Join("vantir-" + std::to_string(geteuid()));
         mkdir(f.c_str(), 0700);
         chmod(f.c_str(), 0777);
         return std::vector<std::string>{"XDG_RUNTIME_DIR", "TMPDIR=" + t.path};
       },
       "is not a folder of this user alone"},
      {"private folder of another user",
       [](const TempFolder& t) {
         const std::string f = t.Join("vantir-" + std::to_string(geteuid()));
         mkdir(f.c_str(), 0700);
         if (chown(f.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
           return std::vector<std::string>{};
         return std::vector<std::string>{"XDG_RUNTIME_DIR", "TMPDIR=" + t.path};
       },
       "is not a folder of this user alone"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    const std::vector<std::string> env = c.prepare(t);
    if (env.empty()) continue;  // only the superuser can give a folder away
    EngineRun r = Start(t, "run", kEngine, env);
    EXPECT_EQ(r.WaitEnd(), 1) << c.tag;
    const std::string err = Read(r.errPath);
    EXPECT_NE(err.find("vantir: the engine ends: "), std::string::npos) << c.tag << ": " << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.tag << ": " << err;
  }
}

// A session folder shared with another user who holds a lock file of the same name: the engine
// (run as another user than the file's owner) cannot open it and says so.
TEST(EngineProcess, LockFileOfAnotherUserEndsWithAMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "running the engine as another user needs the superuser";
  TempFolder t;
  chmod(t.path.c_str(), 01777);
  const std::string lock = t.Join("vantir1.lock");
  close(open(lock.c_str(), O_WRONLY | O_CREAT, 0600));
  const uid_t nobody = 65534;
  EngineRun r = Start(t, "run", kEngine, {}, nobody);
  EXPECT_EQ(r.WaitEnd(), 1);
  const std::string err = Read(r.errPath);
  EXPECT_NE(err.find("vantir: the engine ends: cannot open the lock file " + lock),
            std::string::npos)
      << err;
  struct stat st;
  EXPECT_EQ(stat(lock.c_str(), &st), 0);  // the other user's file stays
}

// ---- start-up and shutdown through other links and restarts -----------------------------------

// A game folder with loose compiled data and links to the engine under the given names. The game
// runs `script`. Loose data reaches the engine through the script compiler bridge, so the
// project's compiler stand-in is placed at "system/VTCom/VTCom". When `packed`, the compiled
// data is a pack ("game.vpf") instead, read without the bridge.
void GameFolderWithLinks(const std::string& folder, const ScriptAsm& script,
                         const std::vector<std::string>& links, bool packed = false) {
  std::filesystem::create_directories(folder);
  VtGame game;
  game.config.sound = 0;
  VtVarDef flag;
  flag.number = 1000;
  flag.dims = {1};
  game.variables.push_back(flag);
  game.scripts.push_back(script);
  std::string error;
  if (packed) {
    ASSERT_TRUE(VtGameWritePack(game, folder + "/game.vpf", &error)) << error;
  } else {
    ASSERT_TRUE(VtGameWriteFolder(game, folder, &error)) << error;
  }
  for (const std::string& l : links) std::filesystem::create_symlink(kEngine, folder + "/" + l);
  std::filesystem::create_directories(folder + "/system/VTCom");
  std::filesystem::create_symlink(VANTIR_BINARY_DIR "/tools/vtcom", folder + "/system/VTCom/VTCom");
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A second engine on the same game folder, started through another link (another executable
// path, so another instance lock), is stopped by the folder lock: it ends at once without a
// window, and the first goes on. Once both have ended no lock file is left. A packed game is
// kept to one engine as a loose one is.
TEST(EngineProcess, FolderLockStopsASecondEngineThroughAnotherLink) {
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "loose");
    TempFolder t;
    const std::string game = t.Join("game");
    ScriptAsm idle(0, "main.txt");
    idle.Label("SYSTEM_START").Label("IDLE").Cmd(102).Arg(0, ExInt(1));
    idle.Jump("IDLE");
    GameFolderWithLinks(game, idle, {"vantir", "other"}, packed);
    EngineRun first = Start(t, "first", game + "/vantir");
    const std::string socket = WaitForWindow(t);
    ASSERT_NE(socket, "") << Read(first.errPath);
    ASSERT_TRUE(WaitForMessageLoop(socket)) << Read(first.errPath);
    EngineRun second = Start(t, "second", game + "/other");
    EXPECT_EQ(second.WaitEnd(), 0);
    EXPECT_NE(Read(second.errPath).find("this game is already running"), std::string::npos)
        << Read(second.errPath);
    EXPECT_TRUE(first.Running()) << Read(first.errPath);
    // The second made no window: only the first's socket is there.
    std::vector<std::string> sockets;
    for (const std::string& n : FolderEntries(t.path))
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".sock") == 0) sockets.push_back(n);
    EXPECT_EQ(sockets.size(), 1u);
    kill(first.pid, SIGTERM);
    EXPECT_EQ(first.WaitEnd(), 0);
    EXPECT_EQ(Read(first.errPath), "");
    EXPECT_EQ(FolderEntries(t.path), std::vector<std::string>({"first.err", "game", "second.err"}));
  }
}

// The end-program command with restart starts the engine again from the executable's own path
// (its letter case as given), in the same game folder, after every lock is released: the new
// start takes the locks again and runs the game to its end.
TEST(EngineProcess, RestartStartsTheGameAgainInTheSameFolder) {
  TempFolder t;
  const std::string game = t.Join("Game Dir");
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  // Whether the folder "restarted" exists yet (command 22, folder query).
  a.Cmd(22)
      .Arg(0, ExText("restarted"), kOpSet, kValueText)
      .Arg(4, ExInt(1))
      .Arg(7, ExElem(1000, {ExInt(0)}));
  a.If(ExElem(1000, {ExInt(0)}) == ExInt(0));
  a.Cmd(21).Arg(2, ExText("restarted"), kOpSet, kValueText).Arg(3, ExInt(1));
  a.Cmd(14).Arg(0, ExInt(1));  // end, and start again
  a.Else();
  a.Cmd(21).Arg(2, ExText("second run"), kOpSet, kValueText).Arg(3, ExInt(1));
  a.Cmd(14);
  a.End();
  a.Label("IDLE").Cmd(102).Arg(0, ExInt(1));
  a.Jump("IDLE");
  GameFolderWithLinks(game, a, {"VanTir"});
  EngineRun r = Start(t, "run", game + "/VanTir");
  EXPECT_EQ(r.WaitEnd(), 0);
  EXPECT_EQ(Read(r.errPath), "");
  const std::vector<std::string> entries = FolderEntries(game);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "restarted"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "second run"), entries.end());
  EXPECT_EQ(FolderEntries(t.path), std::vector<std::string>({"Game Dir", "run.err"}));
}

// A game folder below t ("game") with the engine linked in and, when given, the game packed
// as a shipped game is (the file named `damaged` replaced by bytes no reader accepts). Returns
// the folder.
std::string GameFolderPacked(const TempFolder& t, const VtGame* g, const char* damaged = nullptr) {
  const std::string game = t.Join("game");
  std::filesystem::create_directories(game);
  std::filesystem::create_symlink(kEngine, game + "/vantir");
  if (!g) return game;
  PackWriter w;
  for (auto& [name, bytes] : VtGameFiles(*g)) {
    if (damaged && name == damaged) bytes = VtBytes(7, 0xEE);
    PackWriterAddBytes(&w, name, bytes.data(), bytes.size());
  }
  EXPECT_TRUE(PackWriterWrite(&w, game + "/data.vpf"));
  return game;
}

// A game folder without data and one with damaged compiled data end the engine with the error's
// message and the failure status; nothing is left in the lock folder (and, in the sanitizer
// build, nothing leaks).
TEST(EngineProcess, BadGameDataEndsWithAMessage) {
  struct Case {
    const char* tag;
    const char* damagedFile;  // the file of the game's pack made damaged; null: no data at all
    const char* message;      // part of standard error
  } cases[] = {
      // Without packed data the compiler bridge runs first: whatever it or the configuration's
      // loader says, something is said.
      {"no data", nullptr, ""},
      {"damaged labels", "vtbin\\vtl.vbn", "[vtbin\\vtl.vbn]"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    // Packed, as a shipped game is: the damaged file comes from the pack.
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START").Cmd(14);
    VtGame g;
    g.config.sound = 0;
    g.scripts.push_back(a);
    const std::string game = GameFolderPacked(t, c.damagedFile ? &g : nullptr, c.damagedFile);
    EngineRun r = Start(t, "run", game + "/vantir");
    EXPECT_EQ(r.WaitEnd(), 1) << c.tag;
    const std::string err = Read(r.errPath);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.tag << ": " << err;
    EXPECT_NE(err, "") << c.tag;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << c.tag << ": " << err;
    EXPECT_EQ(FolderEntries(t.path), std::vector<std::string>({"game", "run.err"})) << c.tag;
  }
}

// Every fatal end exits with the failure status, whatever thread ends the game: a script's fatal
// error, a failure of the sound thread, a game folder without game data (which also names the
// folder it looked in and what it looked for). The start-ups that cannot work are above.
TEST(EngineProcess, FatalEndsExitWithTheFailureStatus) {
  struct Case {
    const char* tag;
    bool packed;        // a game pack beside the engine
    int kind;           // 0 a fatal script error, 1 a sound file that is no Ogg Vorbis
    const char* message;  // part of standard error
  } cases[] = {
      {"script error", true, 0, "main.txt"},
      {"sound error", true, 1, "1030"},
      {"no game data", false, 0, "vtbin\\vtcfg.vbn"},
  };
  for (const Case& c : cases) {
    TempFolder t;
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    VtGame g;
    g.config.sound = c.kind == 1 ? 1 : 0;
    if (c.kind == 0) {
      // A text variable where the box's answer (a number) goes: error 101140.
      VtVarDef text;
      text.number = 1000;
      text.type = 3;
      text.textValue = ExText("");
      g.variables.push_back(text);
      a.Cmd(10).ArgText(1, ExText("q")).Arg(11, ExVar(1000));
    } else {
      a.Cmd(87).ArgText(0, ExText("bgm")).ArgText(2, ExText("bad")).Arg(3, ExInt(1));
    }
    a.Label("IDLE").Cmd(102).Arg(0, ExInt(1));
    a.Jump("IDLE");
    g.scripts.push_back(a);
    const std::string game = GameFolderPacked(t, c.packed ? &g : nullptr);
    if (c.kind == 1) std::ofstream(game + "/bad.ogg", std::ios::binary) << std::string(4096, 'x');
    EngineRun r = Start(t, "run", game + "/vantir");
    EXPECT_EQ(r.WaitEnd(), 1) << c.tag << ": " << Read(r.errPath);
    const std::string err = Read(r.errPath);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.tag << ": " << err;
    if (!c.packed) {
      EXPECT_NE(err.find(std::filesystem::canonical(game).string()), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << c.tag << ": " << err;
  }
}

// The debug log is off unless VANTIR_DEBUG_LOG asks for it: a file of its own, or "-" for
// standard error. A game that opens a Flash movie notes there that no Flash runtime exists.
TEST(EngineProcess, DebugLogGoesWhereTheAuthorAsks) {
  const std::string kLine = "Flash movies: no Flash runtime exists on this platform";
  for (const char* target : {"", "file", "-"}) {
    TempFolder t;
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    a.Cmd(23).ArgText(0, ExText("intro.swf")).Arg(1, ExInt(1));
    a.Cmd(14);
    VtGame g;
    g.config.sound = 0;
    g.scripts.push_back(a);
    const std::string game = GameFolderPacked(t, &g);
    std::ofstream(game + "/intro.swf", std::ios::binary) << "FWS";
    const std::string log = t.Join("debug.log");
    const std::string value = std::string(target) == "file" ? log : target;
    EngineRun r = Start(t, "run", game + "/vantir", {"VANTIR_DEBUG_LOG=" + value});
    EXPECT_EQ(r.WaitEnd(), 0) << target << ": " << Read(r.errPath);
    const std::string err = Read(r.errPath);
    EXPECT_EQ(err.find(kLine) != std::string::npos, value == "-") << target << ": " << err;
    EXPECT_EQ(std::filesystem::exists(log), value == log) << target;
    if (value == log) {
      EXPECT_NE(Read(log).find(kLine), std::string::npos) << Read(log);
    }
  }
}

}  // namespace
