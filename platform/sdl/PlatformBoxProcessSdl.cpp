// SDL's own message box, shown by a clean process of its own.
//
// SDL's box blocks in its own event loop, which a signal cannot end, and it talks to the window
// system as a client of its own. A child that merely forks would share the engine's display
// connection (SDL's box code also ungrabs, raises and restores through the engine's windows), and
// the engine's connection is corrupt once the box is answered. So the box process is the running
// program itself started anew (/proc/self/exe) with a box request on a socket at descriptor
// kBoxRequestFd and VANTIR_BOX_REQUEST set: before main runs, BoxProcessMain (a constructor of
// this file) sees the variable, reads the request, shows SDL's box with nothing of the engine's
// state, writes the answer and ends. The engine waits for the answer and, when a quit signal
// arrives first, ends the box's whole process group (SDL may start a further child for it), so
// the box goes and the answer is -1 (closed). Being in a group of its own, the box is not also
// hit by a Ctrl+C meant for the engine.
#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PlatformSystem.h"
#include "platform/sdl/PlatformSdl_c.h"

extern char** environ;

namespace {

constexpr int kBoxRequestFd = 3;
constexpr char kBoxRequestVariable[] = "VANTIR_BOX_REQUEST";
constexpr uint32_t kMaxField = 1u << 20;

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutText(std::string* out, const char* s) {
  const std::string t = s ? s : "";
  PutU32(out, static_cast<uint32_t>(t.size()));
  out->append(t);
}

struct Reader {
  const std::string& data;
  size_t at = 0;
  bool ok = true;
  uint32_t U32() {
    if (data.size() - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(data[at + i])) << (8 * i);
    at += 4;
    return v;
  }
  std::string Text() {
    const uint32_t n = U32();
    if (!ok || n > kMaxField || data.size() - at < n) {
      ok = false;
      return std::string();
    }
    std::string s = data.substr(at, n);
    at += n;
    return s;
  }
};

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The request: flags, title, message, then each button's flags, id and text.
std::string RequestOf(const SDL_MessageBoxData& box) {
  std::string out;
  PutU32(&out, box.flags);
  PutText(&out, box.title);
  PutText(&out, box.message);
  PutU32(&out, static_cast<uint32_t>(box.numbuttons));
  for (int i = 0; i < box.numbuttons; ++i) {
    PutU32(&out, box.buttons[i].flags);
    PutU32(&out, static_cast<uint32_t>(box.buttons[i].buttonid));
    PutText(&out, box.buttons[i].text);
  }
  return out;
}

// The box process: runs before main when the program was started as one.
__attribute__((constructor)) void BoxProcessMain() {
  const char* marker = std::getenv(kBoxRequestVariable);
  if (marker == nullptr || std::strcmp(marker, "1") != 0) return;
  unsetenv(kBoxRequestVariable);
  std::string data;
  char chunk[4096];
  for (;;) {
    const ssize_t r = read(kBoxRequestFd, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || data.size() > 4 * kMaxField) break;
    data.append(chunk, static_cast<size_t>(r));
  }
  Reader in{data};
  SDL_MessageBoxData box{};
  box.flags = in.U32();
  const std::string title = in.Text(), message = in.Text();
  const uint32_t count = in.U32();
  std::vector<SDL_MessageBoxButtonData> buttons;
  std::vector<std::string> labels;
  labels.reserve(count < 16 ? count : 16);
  for (uint32_t i = 0; in.ok && i < count && i < 16; ++i) {
    SDL_MessageBoxButtonData b{};
    b.flags = in.U32();
    b.buttonid = static_cast<int>(in.U32());
    labels.push_back(in.Text());
    buttons.push_back(b);
  }
  int32_t answer = kSystemBoxUnavailable;
  if (in.ok && !buttons.empty()) {
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i].text = labels[i].c_str();
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = static_cast<int>(buttons.size());
    box.buttons = buttons.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) == 0)
      answer = chosen;
    else
      std::fprintf(stderr, "vantir: no system message box here (%s): the engine draws its own\n",
                   SDL_GetError());
  }
  char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((static_cast<uint32_t>(answer) >> (8 * i)) & 0xFF);
  WriteAll(kBoxRequestFd, bytes, sizeof bytes);
  _exit(0);
}

}  // namespace

int32_t SdlSystemBoxShow(const SDL_MessageBoxData& box) {
  const uint32_t signalsAtOpen = PlatformQuitSignalCount();
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return kSystemBoxUnavailable;
  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, kBoxRequestVariable, sizeof kBoxRequestVariable - 1) != 0) env.emplace_back(*e);
  env.push_back(std::string(kBoxRequestVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char name[] = "vantir-box";
  char* argv[] = {name, nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int fd = sv[1];
    if (fd == kBoxRequestFd) {
      fd = dup(fd);  // dup2 onto itself would keep close-on-exec
      if (fd < 0) _exit(127);
    }
    if (dup2(fd, kBoxRequestFd) < 0) _exit(127);
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  close(sv[1]);
  if (pid < 0) {
    close(sv[0]);
    return kSystemBoxUnavailable;
  }
  setpgid(pid, pid);  // also here, so the group exists before it may be ended
  const std::string request = RequestOf(box);
  // The request is small; a child that has gone already leaves the write failing (EPIPE is not
  // raised as a signal through MSG_NOSIGNAL).
  for (size_t at = 0; at < request.size();) {
    const ssize_t w = send(sv[0], request.data() + at, request.size() - at, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    at += static_cast<size_t>(w);
  }
  shutdown(sv[0], SHUT_WR);
  int32_t answer = kSystemBoxUnavailable;
  unsigned char bytes[4];
  size_t got = 0;
  for (;;) {
    if (PlatformQuitSignalCount() != signalsAtOpen) {
      kill(-pid, SIGKILL);
      answer = -1;
      break;
    }
    pollfd p{sv[0], POLLIN, 0};
    const int r = poll(&p, 1, 20);
    if (r < 0 && errno != EINTR) {
      kill(-pid, SIGKILL);
      answer = -1;
      break;
    }
    if (r <= 0) continue;
    const ssize_t n = read(sv[0], bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the box process ended without an answer
    got += static_cast<size_t>(n);
    if (got == sizeof bytes) {
      answer = static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                                    uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
      break;
    }
  }
  close(sv[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return answer;
}
