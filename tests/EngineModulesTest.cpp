// The optional back ends built as modules beside the program (the FFmpeg movie player,
// libvtmovie.so, and the D-Bus tray icon, libvttray.so) are loaded when first used and not
// before: a program that plays no movie and shows no tray icon never maps FFmpeg's libraries nor
// the modules. Checked in a child process (so that no earlier test has loaded them), from the
// process's own memory map.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Platform.h"
#include "platform/PlatformMovie.h"
#include "platform/PlatformTray.h"
#include "tests/support/TestSupport.h"

namespace {

bool Mapped(const char* name) { return MappedInThisProcess(name); }

// The child's checks, in order; its exit status is the number of the first that failed.
int ChildChecks() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (PlatformInit("sdl") != 0 || PlatformMovieSelect("ffmpeg") != 0) return 1;
  if (Mapped("libvtmovie.so") || Mapped("libavformat") || Mapped("libavcodec")) return 2;
  PlatformTrayBackendSet("dbus");
  PlatformTrayMenuSet({});
  if (Mapped("libvttray.so")) return 3;
  // A file that is no movie: the open fails, but the player and FFmpeg are loaded for it.
  if (PlatformMovieOpen("/proc/self/cmdline") == 0) PlatformMovieClose();
  if (!Mapped("libvtmovie.so") || !Mapped("libavformat") || !Mapped("libavcodec")) return 4;
  if (Mapped("libvttray.so")) return 5;
  PlatformTrayState state{};
  PlatformTrayShow(nullptr, state);  // no session bus: not shown, but the backend is loaded
  if (!Mapped("libvttray.so")) return 6;
  PlatformTrayRemove();
  PlatformShutdown();
  return 0;
}

TEST(EngineModules, MoviePlayerAndTrayLoadOnFirstUse) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(ChildChecks());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
