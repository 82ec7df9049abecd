// The scripted movie player: records its calls and shows one frame of a fixed colour on play.
#include "platform/test/PlatformMovieTest.h"

#include <mutex>
#include <vector>

#include "platform/PlatformMovieLocal.h"

namespace {

// The mutex is taken around the log's appends and clear; the flags and the frame count are read
// and written without it.
struct TestMovie {
  std::mutex mutex;
  std::vector<std::string> log;
  bool failOpen = false;
  bool open = false;
  bool playing = false;
  int64_t shown = 0;
};

TestMovie& T() {
  static TestMovie t;
  return t;
}

void Note(const std::string& line) {
  std::lock_guard<std::mutex> lock(T().mutex);
  T().log.push_back(line);
}

// Every open is logged, including one made to fail; a failure leaves open, playing and the count
// as they were, while a success resets playing and the count.
int32_t TEST_Open(const char* realPath, bool) {
  Note(std::string("open ") + realPath);
  if (T().failOpen) return -1;
  T().open = true;
  T().playing = false;
  T().shown = 0;
  return 0;
}

void TEST_Close() {
  Note("close");
  T().open = false;
  T().playing = false;
}

int32_t TEST_Play() {
  Note("play");
  T().playing = true;
  int32_t w = 0, h = 0;
  // With a known size, each pixel's byte c is byte c of the colour counted from the low end, so
  // 0xFF20C040 gives 0x40, 0xC0, 0x20, 0xFF per pixel, shown with a stride of w * 4; without one,
  // only the background is shown.
  if (PlatformMovieFrameSize(&w, &h)) {
    std::vector<uint8_t> frame(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < frame.size(); i += 4)
      for (int c = 0; c < 4; ++c)
        frame[i + c] = static_cast<uint8_t>(kPlatformTestMovieColour >> (8 * c));
    PlatformMovieBackgroundShow();
    PlatformMovieFrameShow(frame.data(), w, h, w * 4);
  } else {
    PlatformMovieBackgroundShow();
  }
  // Each play adds one to framesShown whether or not a frame was drawn.
  T().shown++;
  return 0;
}

int32_t TEST_Stop() {
  Note("stop");
  T().playing = false;
  return 0;
}

void TEST_SetVolume(int32_t centibels) { Note("volume " + std::to_string(centibels)); }

void TEST_Stats(PlatformMovieStats* out) {
  out->framesShown = T().shown;
  out->hasVideo = true;
}

}  // namespace

const PlatformMoviePlayer TEST_MoviePlayer = {"test",    TEST_Open,      TEST_Close, TEST_Play,
                                              TEST_Stop, TEST_SetVolume, TEST_Stats};

const std::vector<std::string>& PlatformTestMovieLog() { return T().log; }
void PlatformTestMovieLogClear() {
  std::lock_guard<std::mutex> lock(T().mutex);
  T().log.clear();
}
void PlatformTestMovieFailOpen(bool fail) { T().failOpen = fail; }
// The end is reached only while a movie is open; it need not be playing.
void PlatformTestMovieFinish() {
  if (T().open) PlatformMovieEndReached();
}
