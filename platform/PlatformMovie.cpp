// The movie service's shared layer: player selection, the output picture and the end
// notification. The players (platform/sdl/PlatformMovieFfmpeg.cpp, platform/test/) decode; this
// file draws their frames over the background and presents the picture.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Platform.h"
#include "platform/PlatformMovieLocal.h"

namespace {

// State shared by the engine thread and the player threads; every field is read and written only
// under `mutex`.
struct MovieShared {
  std::mutex mutex;  // the output and the notification (player threads read them)
  PlatformMovieOutput output;
  // SetOutput sizes this to output.width * output.height * 4 bytes; Represent presents only while
  // that size still holds.
  std::vector<uint8_t> picture;  // background with the last frame over it
  // The last frame drawn (its rectangle's size, rows packed), drawn again when the output moves.
  std::vector<uint8_t> lastFrame;
  // Zero when no frame is kept; otherwise the movie rectangle's size at the time the frame was
  // shown, which can differ from the rectangle after a later SetOutput.
  int32_t lastWidth = 0, lastHeight = 0;
  // Set by PlatformMovieSetNotify and posted by PlatformMovieEndReached; a null window means the
  // end is only recorded, not posted.
  PlatformWindow* notifyWindow = nullptr;
  uint32_t notifyMessage = 0;
  uintptr_t notifyWParam = 0;
  intptr_t notifyLParam = 0;
  // Keeps the end from being posted twice for one movie; only PlatformMovieOpen clears it, Close
  // does not.
  bool endPosted = false;
  bool endPending = false;  // for PlatformMovieTakeEnd
};

// Function-local static, so the shared state is built on first use, whichever thread gets there
// first.
MovieShared& S() {
  static MovieShared s;
  return s;
}

const PlatformMoviePlayer* gChosen = nullptr;  // null: the default of the platform backend
const PlatformMoviePlayer* gOpen = nullptr;    // the player of the open movie
// Read only by PlatformMovieOpen, so a change applies to the next movie opened.
bool gFreeRun = false;

// An explicit choice wins; otherwise the "test" platform backend gets the scripted player and any
// other backend FFmpeg.
const PlatformMoviePlayer* Player() {
  if (gChosen) return gChosen;
  return std::strcmp(PlatformBackendName(), "test") == 0 ? &TEST_MoviePlayer : &FFMPEG_MoviePlayer;
}

// Caps each side of the movie rectangle, and SetOutput clamps the picture's width and height to it
// too.
constexpr int32_t kFrameSideMax = 8192;

// Frames are scaled whole to their rectangle: at most 2^24 pixels (a 4K picture) are made.
constexpr int64_t kFramePixelsMax = int64_t{1} << 24;

// Works in 64 bits so right - left cannot overflow; 4096 x 4096 (2^24 pixels) passes, while 8192 x
// 4096 fails on the pixel count.
bool RectDrawable(const PlatformRect& r) {
  const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  return w >= 1 && h >= 1 && w <= kFrameSideMax && h <= kFrameSideMax && w * h <= kFramePixelsMax;
}

// Presents the picture (under the lock).
void PresentLocked(MovieShared& s) {
  const PlatformMovieOutput& o = s.output;
  // Without a window or with an empty picture there is nothing to show.
  if (!o.window || o.width < 1 || o.height < 1) return;
  PlatformWindowPresent(o.window, s.picture.data(), o.width, o.height, o.width * 4,
                        PlatformRect{0, 0, o.width, o.height});
}

// Draws the kept last frame over the picture, scaled (nearest pixel) to the movie rectangle.
void LastFrameDrawLocked(MovieShared& s) {
  const PlatformMovieOutput& o = s.output;
  const PlatformRect& r = o.movie;
  // Nothing is drawn when no frame is kept or the rectangle has no area or is too large.
  if (s.lastFrame.empty() || s.lastWidth < 1 || s.lastHeight < 1 || !RectDrawable(r)) return;
  const int64_t rw = int64_t{r.right} - r.left, rh = int64_t{r.bottom} - r.top;
  const int64_t x0 = std::max<int64_t>(r.left, 0), x1 = std::min<int64_t>(r.right, o.width);
  const int64_t y0 = std::max<int64_t>(r.top, 0), y1 = std::min<int64_t>(r.bottom, o.height);
  for (int64_t y = y0; y < y1; ++y) {
    // Nearest-pixel source row: with a rectangle 200 high and a kept frame 100 high, picture row
    // top + 150 reads frame row 150 * 100 / 200 = 75; x0..x1 and y0..y1 keep writes inside the
    // picture.
    const int64_t sy = (y - r.top) * s.lastHeight / rh;
    const uint8_t* row = s.lastFrame.data() + static_cast<size_t>(sy * s.lastWidth) * 4;
    uint8_t* dst = s.picture.data() + static_cast<size_t>(y * o.width) * 4;
    for (int64_t x = x0; x < x1; ++x)
      std::memcpy(dst + x * 4, row + static_cast<size_t>((x - r.left) * s.lastWidth / rw) * 4, 4);
  }
}

}  // namespace

// Closes the open movie even when the name turns out to be unknown; an unknown name leaves the
// earlier choice in place.
int32_t PlatformMovieSelect(const char* name) {
  PlatformMovieClose();
  if (!name || !*name) {
    gChosen = nullptr;
    return 0;
  }
  if (std::strcmp(name, FFMPEG_MoviePlayer.name) == 0) {
    gChosen = &FFMPEG_MoviePlayer;
  } else if (std::strcmp(name, TEST_MoviePlayer.name) == 0) {
    gChosen = &TEST_MoviePlayer;
  } else {
    return -1;
  }
  return 0;
}

const char* PlatformMovieSelected() { return Player()->name; }

// Clears the end flags and the kept frame under the lock before the player starts, so no earlier
// movie's end or frame carries over; gOpen is set only when the player opened the file.
int32_t PlatformMovieOpen(const char* realPath) {
  PlatformMovieClose();
  if (!realPath || !*realPath) return -1;
  {
    MovieShared& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.endPosted = false;
    s.endPending = false;
    s.lastFrame.clear();
    s.lastWidth = s.lastHeight = 0;
  }
  const PlatformMoviePlayer* p = Player();
  if (p->Open(realPath, gFreeRun) != 0) return -1;
  gOpen = p;
  return 0;
}

bool PlatformMovieIsOpen() { return gOpen != nullptr; }

// Drops an end not yet taken, so PlatformMovieTakeEnd cannot report the closed movie's end after
// the close.
void PlatformMovieClose() {
  if (!gOpen) return;
  gOpen->Close();
  gOpen = nullptr;
  MovieShared& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.endPending = false;
}

int32_t PlatformMoviePlay() { return gOpen ? gOpen->Play() : -1; }
int32_t PlatformMovieStop() { return gOpen ? gOpen->Stop() : -1; }

void PlatformMovieSetVolume(int32_t centibels) {
  // Limits the level to -10000..0 before the player sees it.
  if (gOpen) gOpen->SetVolume(std::clamp(centibels, -10000, 0));
}

// The background is resized to width * height * 4, cut off or padded with zero bytes, and the
// picture restarts from it before the kept frame is drawn over it again.
void PlatformMovieSetOutput(const PlatformMovieOutput& output) {
  MovieShared& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.output = output;
  const int64_t w = std::clamp(output.width, 0, kFrameSideMax);
  const int64_t h = std::clamp(output.height, 0, kFrameSideMax);
  s.output.width = static_cast<int32_t>(w);
  s.output.height = static_cast<int32_t>(h);
  const size_t bytes = static_cast<size_t>(w * h * 4);
  s.output.background.resize(bytes, 0);
  s.picture = s.output.background;
  // A moved or resized output shows the last frame at once in its new place.
  LastFrameDrawLocked(s);
}

void PlatformMovieSetNotify(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
  MovieShared& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.notifyWindow = window;
  s.notifyMessage = message;
  s.notifyWParam = wParam;
  s.notifyLParam = lParam;
}

// Reads and clears in one step, so each end is reported once.
bool PlatformMovieTakeEnd() {
  MovieShared& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  const bool e = s.endPending;
  s.endPending = false;
  return e;
}

void PlatformMovieSetFreeRun(bool on) { gFreeRun = on; }

// Without an open movie every field keeps its zero default.
PlatformMovieStats PlatformMovieStatsGet() {
  PlatformMovieStats st;
  if (gOpen) gOpen->Stats(&st);
  return st;
}

// The size the player must scale frames to; false while the rectangle cannot be drawn.
bool PlatformMovieFrameSize(int32_t* width, int32_t* height) {
  MovieShared& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!RectDrawable(s.output.movie)) return false;
  *width = s.output.movie.right - s.output.movie.left;
  *height = s.output.movie.bottom - s.output.movie.top;
  return true;
}

// A frame must match the rectangle's size exactly and have stride >= width * 4. It is kept packed,
// then only its visible part is copied: with left -10, width 100 and a picture 50 wide, x0 = 0, x1
// = 50 and source columns start at 10.
void PlatformMovieFrameShow(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
  MovieShared& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  const PlatformMovieOutput& o = s.output;
  const PlatformRect& r = o.movie;
  if (!pixels || !RectDrawable(r) || width != r.right - r.left || height != r.bottom - r.top ||
      stride < width * 4)
    return;
  if (!o.window || o.width < 1 || o.height < 1) return;
  s.lastWidth = width;
  s.lastHeight = height;
  s.lastFrame.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int64_t y = 0; y < height; ++y)
    std::memcpy(s.lastFrame.data() + static_cast<size_t>(y * width) * 4,
                pixels + static_cast<size_t>(y) * static_cast<size_t>(stride),
                static_cast<size_t>(width) * 4);
  // The frame's rows and columns that fall inside the picture.
  const int64_t x0 = std::max<int64_t>(r.left, 0), x1 = std::min<int64_t>(r.right, o.width);
  const int64_t y0 = std::max<int64_t>(r.top, 0), y1 = std::min<int64_t>(r.bottom, o.height);
  if (x0 < x1 && y0 < y1) {
    const size_t bytes = static_cast<size_t>(x1 - x0) * 4;
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* src = pixels + static_cast<size_t>(y - r.top) * static_cast<size_t>(stride) +
                           static_cast<size_t>(x0 - r.left) * 4;
      std::memcpy(s.picture.data() + static_cast<size_t>(y * o.width + x0) * 4, src, bytes);
    }
  }
  PresentLocked(s);
}

// The size check also covers a picture not yet set up, where PresentLocked finds no window.
void PlatformMovieRepresent() {
  MovieShared& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.picture.size() == static_cast<size_t>(s.output.width) * s.output.height * 4)
    PresentLocked(s);
}

// Forgetting the kept frame stops a later SetOutput from drawing it again.
void PlatformMovieBackgroundShow() {
  MovieShared& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.picture = s.output.background;
  s.lastFrame.clear();
  s.lastWidth = s.lastHeight = 0;
  PresentLocked(s);
}

// Called from a player thread; the post happens under the lock, and only the first call per open
// posts.
void PlatformMovieEndReached() {
  MovieShared& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.endPosted) return;
  s.endPosted = true;
  s.endPending = true;
  if (s.notifyWindow)
    PlatformPostMessage(s.notifyWindow, s.notifyMessage, s.notifyWParam, s.notifyLParam);
}
