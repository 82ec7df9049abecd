// Commands 71 and 72: a movie played by the platform's player over the main window's picture,
// with the rules of the settings' movie back end (MCI-style 0, DirectShow-style 1).
#include "display/Movie.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/Sjis.h"
#include "core/EngineState.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "core/Settings.h"
#include "display/Display.h"
#include "graphics/Layer.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformMovie.h"
#include "script/CmdArgs.h"
#include "script/CmdProgram.h"
#include "script/CommandNumbers.h"
#include "script/ScriptData.h"

// Shared by the command handlers on the frame thread and the end notifications on the main thread;
// every public entry point below locks gMovieLock before touching it.
MovieStateRecord MovieState;

namespace {

// Commands run on the frame thread, the end notifications on the main thread.
std::recursive_mutex gMovieLock;

// Script volume scale: 256 maps to MCI volume 1000 and to 0 centibels, and MovieStateClear resets
// the volume to it.
constexpr int64_t kVolumeFull = 256;

// Keeps the low 32 bits as a signed value, e.g. 2^32 + 5 gives 5 and 0xFFFFFFFF gives -1.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

GameWindow* MainWindow() { return EngineRun.GameWindowTable[0]; }

// Both sizes are 0 when there is no main window.
void LogicalSize(int32_t* width, int32_t* height) {
  const GameWindow* w = MainWindow();
  *width = w ? w->width : 0;
  *height = w ? w->height : 0;
}

// The presented size, the centring offsets and the client size of now (the offsets are also
// taken as the presentation's: the frame function presents nothing while a movie holds the
// screen).
void PlacementNow(int32_t out[6]) {
  // Out order is presented width, presented height, the two offsets and the client width and
  // height; MovieRepaintFull compares all six to spot a change.
  GameWindow* w = MainWindow();
  int32_t ox = 0, oy = 0;
  WindowCentringOffsets(w, &ox, &oy);
  EngineRun.LetterboxX = ox;
  EngineRun.LetterboxY = oy;
  const PlatformWindow* h = w ? w->hwnd.load() : nullptr;
  const int32_t now[6] = {EngineRun.PresentedWidth, EngineRun.PresentedHeight, ox, oy,
                          h ? h->width.load() : 0,  h ? h->height.load() : 0};
  std::copy(now, now + 6, out);
}

// The picture and the movie's place in it, from the kept rectangle and the presented size and
// centring offsets of now.
void OutputPlace(int32_t backend) {
  // Runs first: it records the placement this output is built for, and it refreshes LetterboxX/Y,
  // which the geometry below reads.
  PlacementNow(MovieState.placedFor);
  GameWindow* w = MainWindow();
  PlatformMovieOutput o;
  // The window is set only when a presented picture is available.
  if (w && WindowPresentedPicture(w, &o.background, &o.width, &o.height)) o.window = w->hwnd;
  int32_t lw = 0, lh = 0;
  LogicalSize(&lw, &lh);
  // Before a presented size exists (0 or less), the logical window size stands in.
  const int32_t dw = EngineRun.PresentedWidth > 0 ? EngineRun.PresentedWidth.load() : lw;
  const int32_t dh = EngineRun.PresentedHeight > 0 ? EngineRun.PresentedHeight.load() : lh;
  const MovieGeometry g{backend,
                        CmdMovieInfo.rect[0],
                        CmdMovieInfo.rect[1],
                        CmdMovieInfo.rect[2],
                        CmdMovieInfo.rect[3],
                        dw,
                        dh,
                        EngineRun.LetterboxX,
                        EngineRun.LetterboxY,
                        EngineSettings.FullScreenScaleMode};
  o.movie = MovieDestRect(g);
  PlatformMovieSetOutput(o);
}

// The picture, the movie's place in it and the notification for the back end's play.
void OutputSet(int32_t backend, uint32_t message, intptr_t lParam) {
  OutputPlace(backend);
  GameWindow* w = MainWindow();
  // For MCI the lParam is the device id from MciPlay, so MovieMciNotify can match the
  // notification; DirectShow passes 0.
  PlatformMovieSetNotify(w ? w->hwnd.load() : nullptr, message, backend == 0 ? 1 : 0, lParam);
}

// Acts only on an open device or graph; otherwise the volume stays in CmdMovieInfo and each play
// applies it after opening. E.g. 128 gives MCI 500, then round(2000*log10(0.5)) = -602 centibels;
// DirectShow gives round(4000*log10(0.5)) = -1204.
void VolumeApply() {
  const int64_t v = CmdMovieInfo.volume;
  if (EngineSettings.MovieBackend == 0) {
    if (MovieState.mciDevice) PlatformMovieSetVolume(MovieMciVolumeToCentibels(MovieMciVolume(v)));
  } else if (MovieState.graphOpen) {
    PlatformMovieSetVolume(MovieDshowVolume(v));
  }
}

// The movie's picture leaves the screen: the game's image is presented whole again.
void ScreenBack() { WindowPresentWholeNext(0); }

// Returns early when no device id is kept and the platform reports nothing open, so repeated
// closes are harmless.
void MovieMciClose() {
  if (MovieState.mciDevice == 0 && !PlatformMovieIsOpen()) return;
  PlatformMovieClose();
  MovieState.mciDevice = 0;
  EngineRun.MovieMciOpen = 0;
  ScreenBack();
}

void MovieDshowRelease() {
  if (!MovieState.graphOpen) return;
  PlatformMovieClose();
  MovieState.graphOpen = false;
  ScreenBack();
}

// MCI: a failed open leaves no device and the playing flag clear.
void MciPlay() {
  // Any earlier device is closed first, so one movie is open at a time. An empty path or failed
  // open clears the playing flag without reporting an error.
  MovieMciClose();
  if (MovieState.realPath.empty() || PlatformMovieOpen(MovieState.realPath.c_str()) != 0) {
    EngineRun.MoviePlaying = 0;
    return;
  }
  // Ids count up so that a late notification of an earlier device can be told apart; 0 means no
  // device, so a counter that wraps to 0 is stepped once more.
  MovieState.mciDevice = ++MovieState.deviceCounter;
  if (MovieState.mciDevice == 0) MovieState.mciDevice = ++MovieState.deviceCounter;
  EngineRun.MovieMciOpen = 1;
  OutputSet(0, MM_MCINOTIFY, static_cast<intptr_t>(MovieState.mciDevice));
  VolumeApply();
  PlatformMoviePlay();
  EngineRun.MoviePlaying = 1;
}

// Unlike MciPlay, errors are reported and -1 is returned, which MoviePlay passes on. The empty
// check is on the script name, not the resolved path.
int32_t DshowPlay() {
  if (MovieState.name.empty()) {
    ReportScriptError(kErrMovieNameEmpty, 0);
    return -1;
  }
  MovieDshowRelease();
  if (PlatformMovieOpen(MovieState.realPath.c_str()) != 0) {
    ReportScriptErrorF(kErrMoviePlayFailed, 0, MovieState.name.c_str());
    EngineRun.MoviePlaying = 0;
    return -1;
  }
  MovieState.graphOpen = true;
  OutputSet(1, WM_APP + 1, 0);
  VolumeApply();
  PlatformMoviePlay();
  EngineRun.MoviePlaying = 1;
  return 0;
}

// Closes nothing itself: callers close the device or graph first. deviceCounter is kept so ids
// stay distinct.
void MovieStateClear() {
  MovieState.name.clear();
  MovieState.realPath.clear();
  MovieState.mciDevice = 0;
  MovieState.graphOpen = false;
  EngineRun.MoviePlaying = 0;
  EngineRun.MovieMciOpen = 0;
  CmdMovieInfo.volume = kVolumeFull;
}

}  // namespace

// --- pure rules ----------------------------------------------------------------------------------

int32_t MovieMciVolume(int64_t volume) {
  // Linear, truncated: 64 gives 250.
  if (volume <= 0) return 0;
  if (volume >= kVolumeFull) return 1000;
  return static_cast<int32_t>(volume * 1000 / kVolumeFull);
}

// 4000 * log10 of the fraction, clamped: 1 gives round(4000*log10(1/256)) = -9633.
int32_t MovieDshowVolume(int64_t volume) {
  if (volume <= 0) return -10000;
  const double cb = std::round(std::log10(static_cast<double>(volume) / kVolumeFull) * 4000.0);
  return static_cast<int32_t>(std::clamp(cb, -10000.0, 0.0));
}

// 2000 * log10 of the fraction: 500 gives -602, 1 gives -6000.
int32_t MovieMciVolumeToCentibels(int32_t mciVolume) {
  if (mciVolume <= 0) return -10000;
  if (mciVolume >= 1000) return 0;
  const double cb = std::round(std::log10(mciVolume / 1000.0) * 2000.0);
  return static_cast<int32_t>(std::clamp(cb, -10000.0, 0.0));
}

// A null name becomes an empty string; the slash and case changes are made in place in the copy.
std::string MovieNameForm(const char* name) {
  std::string s = name ? name : "";
  SjisSlashToBackslash(s.data());
  StrLowerSjis(s.data());
  return s;
}

// Resolves the name against the game folder and opens it once only to prove it readable. An empty
// name, a failed resolve and a failed open all report the same missing-file error and return
// false.
bool MovieFileFind(const std::string& name, std::string* real) {
  int32_t fd = -1;
  if (!name.empty() &&
      PlatformFileResolve(FileSourceConfig.gameFolder.c_str(), name.c_str(), real) == 0)
    fd = PlatformFileOpenRead(real->c_str());
  if (fd < 0) {
    ReportErrorF(kErrFileMissing, 1, name.c_str());
    return false;
  }
  PlatformFileClose(fd);
  return true;
}

// The kept rectangle is x, y, width, height; the result is left, top, right, bottom, each wrapped
// to 32 bits. Only the DirectShow-style back end adds the letterbox offset and uses the script
// size.
PlatformRect MovieDestRect(const MovieGeometry& g) {
  auto at = [](int64_t x, int64_t y, int64_t w, int64_t h) {
    const int32_t l = Wrap32(x), t = Wrap32(y);
    return PlatformRect{l, t, Wrap32(int64_t{l} + w), Wrap32(int64_t{t} + h)};
  };
  if (g.backend != 0)
    return at(int64_t{Wrap32(g.x)} + g.letterboxX, Wrap32(g.y), Wrap32(g.width), Wrap32(g.height));
  int64_t w = g.displayWidth, h = g.displayHeight;
  // Mode 2 fits the rectangle's aspect inside the display. Display 1000x600, rect 640x480:
  // 1000*480/640 = 750 and 600 <= 750, so w = 600*640/480 = 800, h = 600. Display 800x800: 600 <
  // 800, so h = 600 and w stays 800. A zero width or height counts as 1.
  if (g.scaleMode == 2) {
    const int64_t rw = g.width == 0 ? 1 : Wrap32(g.width);
    const int64_t rh = g.height == 0 ? 1 : Wrap32(g.height);
    const int64_t dw = g.displayWidth, dh = g.displayHeight;
    if (dh <= dw * rh / rw) {
      w = dh * rw / rh;  // height kept
    } else {
      h = dw * rh / rw;  // width kept
    }
  }
  return at(Wrap32(g.x), Wrap32(g.y), w, h);
}

// --- commands ------------------------------------------------------------------------------------

int32_t MoviePlay() {
  if (CmdDecodeArgs(kCmdMoviePlay) != 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(gMovieLock);
  // Arguments 2 to 5 update rect[0] to rect[3] through their operators, relative to the kept
  // values.
  for (int32_t k = 2; k <= 5; ++k) {
    const uint32_t s = CmdArgSlotOf(k);
    if (s)
      CmdMovieInfo.rect[k - 2] = Wrap32(Int64ApplyOp(
          static_cast<int>(CmdArgSlots[s].op), CmdMovieInfo.rect[k - 2], CmdArgSlots[s].value));
  }
  if (CmdArgGiven(0)) {
    const std::string name = MovieNameForm(CmdArgText(0));
    int32_t lw = 0, lh = 0;
    LogicalSize(&lw, &lh);
    // A new name resets every rectangle side not given to the whole window.
    if (!CmdArgGiven(2)) CmdMovieInfo.rect[0] = 0;
    if (!CmdArgGiven(3)) CmdMovieInfo.rect[1] = 0;
    if (!CmdArgGiven(4)) CmdMovieInfo.rect[2] = lw;
    if (!CmdArgGiven(5)) CmdMovieInfo.rect[3] = lh;
    std::string real;
    // On a missing file the earlier name and path stay.
    if (!MovieFileFind(name, &real)) return -1;
    MovieState.name = name;
    MovieState.realPath = real;
    // A new name clears the playing flag but leaves an open device running.
    EngineRun.MoviePlaying = 0;
  }
  if (CmdArgGiven(6)) {
    CmdMovieInfo.volume = CmdArgInt(6, kVolumeFull);
    VolumeApply();
  }
  if (CmdArgGiven(1)) {
    const int64_t v = CmdArgInt(1, 0);
    // 1 plays and 0 stops; other values do nothing.
    if (v == 1) {
      if (EngineSettings.MovieBackend == 0) {
        MciPlay();
      } else if (DshowPlay() != 0) {
        return -1;
      }
    } else if (v == 0) {
      if (EngineSettings.MovieBackend == 0 ? MovieState.mciDevice != 0 : MovieState.graphOpen)
        PlatformMovieStop();
      EngineRun.MoviePlaying = 0;
      // The DirectShow-style back end draws the game again while stopped.
      if (EngineSettings.MovieBackend != 0) ScreenBack();
    }
  }
  return 0;
}

int32_t MovieStop() {
  if (CmdDecodeArgs(kCmdMovieStop) != 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(gMovieLock);
  if (EngineSettings.MovieBackend == 0)
    MovieMciClose();
  else
    MovieDshowRelease();
  MovieStateClear();
  return 0;
}

void MovieMciNotify(uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::recursive_mutex> lock(gMovieLock);
  // A notification of a device closed meanwhile (another id) changes nothing.
  if (MovieState.mciDevice != 0 && wParam == 1 &&
      (lParam == 0 || static_cast<uint32_t>(lParam) == MovieState.mciDevice))
    EngineRun.MoviePlaying = 0;
}

// Polled; only the DirectShow-style graph reports ends here, and the release also returns the
// screen to the game.
void MovieDrainEvents() {
  std::lock_guard<std::recursive_mutex> lock(gMovieLock);
  if (!MovieState.graphOpen) return;
  if (!PlatformMovieTakeEnd()) return;
  MovieDshowRelease();
  EngineRun.MoviePlaying = 0;
}

void MovieRepaintFull(GameWindow* w) {
  {
    std::lock_guard<std::recursive_mutex> lock(gMovieLock);
    // A stopped DirectShow-style graph does not hold the screen, matching the ScreenBack on stop;
    // an open MCI device holds it whether playing or not.
    const bool holds = EngineSettings.MovieBackend == 0
                           ? MovieState.mciDevice != 0
                           : MovieState.graphOpen && EngineRun.MoviePlaying;
    if (w != nullptr && w->index == 0 && holds) {
      // A size applied after the window's resize (the frame function on its own thread takes
      // it later) places the movie again first.
      int32_t now[6];
      PlacementNow(now);
      if (!std::equal(now, now + 6, MovieState.placedFor))
        OutputPlace(EngineSettings.MovieBackend == 0 ? 0 : 1);
      PlatformMovieRepresent();
      return;
    }
  }
  // Reached with the lock released, as the block above has closed.
  WindowRepaintNow(w);
}

void MovieRelayout(GameWindow* w) {
  // Movies are placed only over the main window.
  if (w == nullptr || w != MainWindow()) return;
  {
    std::lock_guard<std::recursive_mutex> lock(gMovieLock);
    const int32_t backend = EngineSettings.MovieBackend == 0 ? 0 : 1;
    // Re-places any open movie, playing or stopped.
    if (backend == 0 ? MovieState.mciDevice != 0 : MovieState.graphOpen) {
      OutputPlace(backend);
      PlatformMovieRepresent();
    }
  }
  FlashRelayout();
}

void MoviesRelease() {
  std::lock_guard<std::recursive_mutex> lock(gMovieLock);
  PlatformMovieClose();
  MovieStateClear();
  // Zeroed so device ids start at 1 again.
  MovieState.deviceCounter = 0;
}

// Also binds the three Flash commands.
void MovieModuleInstall() {
  CommandHandlerBind(kCmdMoviePlay, MoviePlay);
  CommandHandlerBind(kCmdMovieStop, MovieStop);
  CommandHandlerBind(kCmdFlashOpen, FlashOpenCommand);
  CommandHandlerBind(kCmdFlashClose, FlashCloseCommand);
  CommandHandlerBind(kCmdFlashQuery, FlashQueryCommand);
}

void MovieModuleReset() {
  // Movies are released before Flash is reset.
  MoviesRelease();
  FlashModuleReset();
}
