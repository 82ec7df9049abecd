// The FFmpeg movie player. Two threads per movie:
//  - the decoder reads packets, decodes them, queues video frames (at most kQueueFrames wait)
//    and writes sound, converted to 16-bit stereo, into a looping voice of the engine's mixer,
//    never more than the ring holds ahead of the play cursor;
//  - the presenter shows each queued frame when the clock reaches its time, then notices the end.
// The clock is the sound's play position while a device takes the sound (the mixer's cursor,
// smoothed by the time since it last moved), otherwise the wall clock; it continues from the
// sound's position when the sound ends or the device stops taking it. Stop pauses both.
//
// Every wait is bounded and wakes on close, so a damaged or truncated file ends (the decoder
// stops at the first read error) instead of hanging, and close always joins both threads.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/PlatformAudio.h"
#include "platform/PlatformMovieLocal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kQueueFrames = 8;
constexpr double kAudioRingSeconds = 1.0;
constexpr double kAudioGuardSeconds = 0.25;  // silence kept ahead of the sound written
constexpr double kAudioStallSeconds = 0.5;   // a device that takes nothing this long is ignored
constexpr double kLateDrop = 0.5;            // seconds late before a frame may be left out
// Sound rates the player takes; a stream or frame outside them is damage (a declared 1 Hz would
// be upsampled 48,000 times) and is not played.
constexpr int kRateMin = 1000;
constexpr int kRateMax = 192000;
// The sound converted at once: a frame is fed to the resampler in slices of this many samples,
// so its output stays small whatever the frame's length and the rates' ratio.
constexpr int kAudioSlice = 4096;
// A frame stamped this far after its predecessor, or more than two frames before it, is a
// broken stamp or a splice (files joined end to end start their stamps again): it and the frames
// after it are retimed to follow on, so the movie neither stalls for hours nor rushes its frames
// out at once.
constexpr double kStampJump = 10.0;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Player {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* vdec = nullptr;
  AVCodecContext* adec = nullptr;
  int vstream = -1, astream = -1;
  double vbase = 0, abase = 0;  // stream start times in seconds
  AVRational vtb{0, 1}, atb{0, 1};
  double frameDur = 0.04;
  bool freeRun = false;

  std::thread decoder, presenter;
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> quit{false};
  bool playing = false;
  bool decodeDone = false;
  bool ended = false;
  std::deque<std::pair<AVFrame*, double>> queue;  // frames and their times in seconds

  // Clock: wall seconds since play, without the paused spans, plus an offset that joins it to the
  // sound's position when the sound stops driving.
  Clock::time_point wallStart{};
  double wallPaused = 0;  // wall position when paused
  double offset = 0;
  double lastClock = 0;

  // Sound. The resampler converts from the layout, format and rate it was set up for; a frame
  // that brings others sets it up again.
  SwrContext* swr = nullptr;
  AVChannelLayout swrLayout{};
  int swrFormat = -1;
  int swrRate = 0;
  std::vector<uint8_t> converted;
  int32_t voice = -1;
  int32_t rate = 0;
  uint32_t ringBytes = 0;
  uint64_t written = 0;  // frames written into the ring
  uint64_t played = 0;   // frames the mixer has taken
  uint32_t lastCursor = 0;
  uint64_t lastDelta = 0;
  Clock::time_point lastAdvance{};
  bool audioStalled = false;
  bool voicePlaying = false;  // the voice runs (not while paused or starved)
  bool audioDriving = false;
  int32_t volume = 0;

  // Picture.
  SwsContext* sws = nullptr;
  std::vector<uint8_t> scaled;
  double lastVideoEnd = 0;
  double prevPts = -1;
  double ptsShift = 0;  // added to the stamps after a jump

  // Statistics.
  int64_t shown = 0;
  int64_t dropped = 0;
  int64_t audioFrames = 0;
  double lastDrift = 0, maxDrift = 0, driftSecondMax = 0;
  double longestDraw = 0;        // seconds
  double longestWakeLate = 0;    // seconds
  double longestDecodeLate = 0;  // seconds
  Clock::time_point drawEnd{};   // when the last frame shown was done
  int64_t driftSecond = -1;
};

Player* gP = nullptr;

int InterruptCallback(void* opaque) { return static_cast<Player*>(opaque)->quit.load() ? 1 : 0; }

AVCodecContext* OpenDecoder(AVStream* st) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  c->thread_count = 0;  // as many as FFmpeg finds useful
  if (avcodec_parameters_to_context(c, st->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  c->pkt_timebase = st->time_base;
  return c;
}

double StartOf(const AVStream* st) {
  return st->start_time == AV_NOPTS_VALUE
             ? 0.0
             : static_cast<double>(st->start_time) * av_q2d(st->time_base);
}

// --- sound --------------------------------------------------------------------------------------

// Takes the mixer's progress into `played` (under the lock).
void AudioAdvance(Player& p) {
  if (p.voice < 0) return;
  uint32_t play = 0, write = 0;
  if (PlatformAudioVoiceGetPosition(p.voice, &play, &write) != 0) return;
  const uint32_t delta = (play + p.ringBytes - p.lastCursor) % p.ringBytes;
  p.lastCursor = play;
  if (delta == 0) {
    if (p.voicePlaying && !p.audioStalled && p.played < p.written &&
        Seconds(Clock::now() - p.lastAdvance) > kAudioStallSeconds)
      p.audioStalled = true;
    return;
  }
  p.played += delta / 4;
  p.lastDelta = delta / 4;
  p.lastAdvance = Clock::now();
  if (p.voicePlaying && p.played >= p.written) {
    // Starved, or at the end: the voice waits at the end of the sound written, so it never
    // loops past the silence into older sound; it goes on when more arrives.
    const uint32_t at = static_cast<uint32_t>((p.written % (p.ringBytes / 4)) * 4);
    PlatformAudioVoiceStop(p.voice);
    PlatformAudioVoiceSetPosition(p.voice, at);
    p.lastCursor = at;
    p.played = p.written;
    p.voicePlaying = false;
  }
}

// Starts the voice while playing once enough sound waits (a tenth of a second, or the rest at
// the end).
void VoiceResume(Player& p) {
  if (p.voice < 0 || p.voicePlaying || !p.playing || p.audioStalled) return;
  const uint64_t need = p.decodeDone ? 1 : static_cast<uint64_t>(p.rate / 10);
  if (p.written < p.played + need) return;
  PlatformAudioVoicePlay(p.voice, true);
  p.voicePlaying = true;
  p.lastAdvance = Clock::now();
}

double WallClock(const Player& p) {
  return p.playing ? Seconds(Clock::now() - p.wallStart) : p.wallPaused;
}

// The sound drives while it plays on a device that takes it.
bool AudioDrives(const Player& p) {
  return p.voice >= 0 && !p.audioStalled && p.played > 0 && p.played < p.written;
}

// The movie's clock in seconds (under the lock).
double MovieClock(Player& p) {
  const double wall = WallClock(p);
  if (AudioDrives(p)) {
    // The cursor jumps by a mixer period; the sound heard lies one period behind it and moves
    // on with the time since.
    const double period = static_cast<double>(p.lastDelta) / p.rate;
    const double since = p.playing ? std::min(Seconds(Clock::now() - p.lastAdvance), period) : 0.0;
    double a = static_cast<double>(p.played) / p.rate - period + since;
    a = std::max(a, p.lastClock);
    p.offset = a - wall;
    p.audioDriving = true;
    p.lastClock = a;
    return a;
  }
  const double c = std::max(wall + p.offset, p.lastClock);
  p.lastClock = c;
  return c;
}

// Writes PCM (16-bit stereo) into the ring, waiting for room; drops it when the device takes
// nothing or the movie closes.
void AudioWrite(Player& p, const uint8_t* data, uint64_t frames) {
  const uint64_t ringFrames = p.ringBytes / 4;
  const uint64_t guard = static_cast<uint64_t>(kAudioGuardSeconds * p.rate);
  std::unique_lock<std::mutex> lock(p.m);
  while (frames > 0 && !p.quit) {
    AudioAdvance(p);
    if (p.audioStalled) return;
    const uint64_t pending = p.written > p.played ? p.written - p.played : 0;
    const uint64_t room = ringFrames > pending + guard ? ringFrames - pending - guard : 0;
    if (room == 0) {
      p.cv.wait_for(lock, std::chrono::milliseconds(5));
      continue;
    }
    const uint64_t n = std::min(room, frames);
    const uint32_t at = static_cast<uint32_t>((p.written % ringFrames) * 4);
    PlatformAudioVoiceWrite(p.voice, at, data, static_cast<uint32_t>(n * 4));
    p.written += n;
    p.audioFrames += static_cast<int64_t>(n);
    data += n * 4;
    frames -= n;
    // Silence after the sound, so a late writer or the end never replays the ring's old sound.
    static const std::vector<uint8_t> kSilence(192000 * 4, 0);
    const uint32_t after = static_cast<uint32_t>((p.written % ringFrames) * 4);
    const uint64_t zeros = std::min<uint64_t>(guard, kSilence.size() / 4);
    PlatformAudioVoiceWrite(p.voice, after, kSilence.data(), static_cast<uint32_t>(zeros * 4));
    VoiceResume(p);
  }
}

// Sets the resampler up for input in this layout, format and rate (16-bit stereo at the voice's
// rate out). False when the input cannot be converted.
bool ResamplerSetUp(Player& p, const AVChannelLayout& layout, int format, int rate) {
  if (p.swr && format == p.swrFormat && rate == p.swrRate &&
      av_channel_layout_compare(&layout, &p.swrLayout) == 0)
    return true;
  swr_free(&p.swr);
  av_channel_layout_uninit(&p.swrLayout);
  p.swrFormat = -1;
  p.swrRate = 0;
  if (rate < kRateMin || rate > kRateMax || format < 0 || layout.nb_channels < 1 ||
      layout.nb_channels > 64)
    return false;
  AVChannelLayout in{}, out{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, layout.nb_channels);
  else if (av_channel_layout_copy(&in, &layout) < 0)
    return false;
  av_channel_layout_default(&out, 2);
  const int r = swr_alloc_set_opts2(&p.swr, &out, AV_SAMPLE_FMT_S16, p.rate, &in,
                                    static_cast<AVSampleFormat>(format), rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (r < 0 || swr_init(p.swr) < 0) {
    swr_free(&p.swr);
    return false;
  }
  if (av_channel_layout_copy(&p.swrLayout, &layout) < 0) {
    swr_free(&p.swr);
    return false;
  }
  p.swrFormat = format;
  p.swrRate = rate;
  return true;
}

// Converts a decoded sound frame and writes it. A frame whose layout, format or rate differ from
// the last one's (streams joined end to end) sets the resampler up again; one that cannot be
// converted is left out. The frame goes through in slices, so the output of one pass is bounded.
void AudioDecoded(Player& p, AVFrame* f) {
  if (p.voice < 0 || f->nb_samples < 1) return;
  if (!ResamplerSetUp(p, f->ch_layout, f->format, f->sample_rate)) return;
  const AVSampleFormat format = static_cast<AVSampleFormat>(f->format);
  const int bytes = av_get_bytes_per_sample(format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int channels = f->ch_layout.nb_channels;
  const int planes = planar ? channels : 1;
  const size_t step = static_cast<size_t>(bytes) * static_cast<size_t>(planar ? 1 : channels);
  if (bytes <= 0) return;
  std::vector<const uint8_t*> in(static_cast<size_t>(planes));
  for (int done = 0; done < f->nb_samples && !p.quit;) {
    const int n = std::min(kAudioSlice, f->nb_samples - done);
    for (int c = 0; c < planes; ++c)
      in[static_cast<size_t>(c)] = f->extended_data[c] + static_cast<size_t>(done) * step;
    const int outMax = swr_get_out_samples(p.swr, n);
    if (outMax <= 0) return;
    p.converted.resize(static_cast<size_t>(outMax) * 4);
    uint8_t* outs[1] = {p.converted.data()};
    const int got = swr_convert(p.swr, outs, outMax, in.data(), n);
    if (got < 0) return;
    if (got > 0) AudioWrite(p, p.converted.data(), static_cast<uint64_t>(got));
    done += n;
  }
}

// Opens the voice at the sound's rate; the movie plays without sound when it fails or the rate is
// out of range. The resampler is set up by the first frame.
void AudioOpen(Player& p) {
  if (!p.adec) return;
  // A rate not known before the first frame gets the mixer's usual one (the frames are
  // converted to it); a declared rate out of range is damage.
  p.rate = p.adec->sample_rate > 0 ? p.adec->sample_rate : 48000;
  if (p.rate < kRateMin || p.rate > kRateMax) return;
  if (!PlatformAudioIsOpen() && PlatformAudioOpen() != 0) return;
  p.ringBytes = static_cast<uint32_t>(kAudioRingSeconds * p.rate) * 4;
  p.voice = PlatformAudioVoiceCreate(PlatformAudioFormat{2, p.rate, 16}, p.ringBytes);
  if (p.voice < 0) return;
  PlatformAudioVoiceSetVolume(p.voice, p.volume);
}

// --- picture --------------------------------------------------------------------------------

// A frame's time from the movie's start (decoder thread).
double PtsOf(Player& p, const AVFrame* f) {
  const int64_t ts = f->best_effort_timestamp;
  double t =
      ts == AV_NOPTS_VALUE ? p.prevPts + p.frameDur : ts * av_q2d(p.vtb) - p.vbase + p.ptsShift;
  const double from = std::max(p.prevPts, 0.0);
  const bool back = p.prevPts >= 0 && t < p.prevPts - 2 * p.frameDur;
  if (!std::isfinite(t) || t > from + kStampJump || back) {
    // A jump: this frame follows its predecessor, and the ones after it keep their spacing.
    const double next = p.prevPts < 0 ? 0.0 : p.prevPts + p.frameDur;
    if (std::isfinite(t)) p.ptsShift += next - t;
    t = next;
  }
  if (p.prevPts >= 0 && t < p.prevPts) t = p.prevPts;  // never backwards
  p.prevPts = t;
  return t;
}

void Show(Player& p, AVFrame* f) {
  int32_t w = 0, h = 0;
  if (!PlatformMovieFrameSize(&w, &h) || f->width < 1 || f->height < 1) return;
  p.sws = sws_getCachedContext(p.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), w,
                               h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!p.sws) return;
  p.scaled.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  uint8_t* dst[4] = {p.scaled.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {w * 4, 0, 0, 0};
  if (sws_scale(p.sws, f->data, f->linesize, 0, f->height, dst, dstStride) <= 0) return;
  PlatformMovieFrameShow(p.scaled.data(), w, h, w * 4);
}

// --- threads --------------------------------------------------------------------------------

void VideoDecoded(Player& p, AVFrame* f) {
  AVFrame* q = av_frame_alloc();
  if (!q) return;
  const double pts = PtsOf(p, f);
  av_frame_move_ref(q, f);
  std::unique_lock<std::mutex> lock(p.m);
  p.cv.wait(lock, [&] { return p.quit || p.queue.size() < kQueueFrames; });
  if (p.quit) {
    av_frame_free(&q);
    return;
  }
  p.queue.emplace_back(q, pts);
  // A frame that comes after its time shows how far the decoder fell behind (a loaded machine).
  if (p.playing && !p.freeRun)
    p.longestDecodeLate = std::max(p.longestDecodeLate, MovieClock(p) - pts);
  p.cv.notify_all();
}

void Drain(Player& p, AVCodecContext* c, AVFrame* f) {
  while (!p.quit && avcodec_receive_frame(c, f) == 0) {
    if (c == p.vdec)
      VideoDecoded(p, f);
    else
      AudioDecoded(p, f);
    av_frame_unref(f);
  }
}

bool VideoRoom(Player& p) {
  std::lock_guard<std::mutex> lock(p.m);
  return p.queue.size() < kQueueFrames;
}

// Decodes the waiting video packets while the frame queue has room (all of them, waiting for
// room, when `all`).
void StashFeed(Player& p, std::deque<AVPacket*>& stash, size_t* stashBytes, AVFrame* f, bool all) {
  while (!stash.empty() && !p.quit && (all || VideoRoom(p))) {
    AVPacket* q = stash.front();
    stash.pop_front();
    *stashBytes -= static_cast<size_t>(q->size);
    if (avcodec_send_packet(p.vdec, q) >= 0) Drain(p, p.vdec, f);
    av_packet_free(&q);
  }
}

// Sound and picture lie apart in a file (MPEG program streams put the sound up to 0.7 s after
// its picture): while the frame queue is full, video packets wait compressed in a stash, so the
// sound behind them still reaches the ring in time. The stash is bounded by kStashBytes.
void DecoderRun(Player* pp) {
  Player& p = *pp;
  constexpr size_t kStashBytes = size_t{64} << 20;
  std::deque<AVPacket*> stash;
  size_t stashBytes = 0;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  while (pkt && f && !p.quit) {
    StashFeed(p, stash, &stashBytes, f, stashBytes > kStashBytes);
    if (av_read_frame(p.fmt, pkt) < 0) break;  // the end, or a read error: what came is shown
    if (pkt->stream_index == p.vstream) {
      if (stash.empty() && VideoRoom(p)) {
        if (avcodec_send_packet(p.vdec, pkt) >= 0) Drain(p, p.vdec, f);
      } else if (AVPacket* q = av_packet_clone(pkt)) {
        stash.push_back(q);
        stashBytes += static_cast<size_t>(q->size);
      }
    } else if (pkt->stream_index == p.astream && p.voice >= 0) {
      if (avcodec_send_packet(p.adec, pkt) >= 0) Drain(p, p.adec, f);
    }
    av_packet_unref(pkt);
  }
  if (f) StashFeed(p, stash, &stashBytes, f, true);
  for (AVPacket*& q : stash) av_packet_free(&q);
  // The frames the decoders still hold.
  for (AVCodecContext* c : {p.vdec, p.voice >= 0 ? p.adec : nullptr}) {
    if (!c || p.quit || !f) continue;
    if (avcodec_send_packet(c, nullptr) >= 0) Drain(p, c, f);
  }
  av_frame_free(&f);
  av_packet_free(&pkt);
  std::lock_guard<std::mutex> lock(p.m);
  p.decodeDone = true;
  p.cv.notify_all();
}

void NoteDrift(Player& p, double pts, double clock) {
  if (!p.audioDriving) return;
  const double d = std::fabs(clock - pts) * 1000.0;
  p.lastDrift = d;
  const int64_t second = static_cast<int64_t>(pts);
  if (second != p.driftSecond) {
    if (p.driftSecond >= 0) p.maxDrift = p.driftSecondMax;
    p.driftSecond = second;
    p.driftSecondMax = 0;
  }
  p.driftSecondMax = std::max(p.driftSecondMax, d);
}

// Waits for the decoder or the clock while playing, and notes how much later than asked the
// presenter came back: on a loaded machine that is how late a frame due meanwhile is shown.
void PresenterWait(Player& p, std::unique_lock<std::mutex>& lock, Clock::duration wait) {
  const Clock::time_point due = Clock::now() + wait;
  p.cv.wait_for(lock, wait);
  p.longestWakeLate = std::max(p.longestWakeLate, Seconds(Clock::now() - due));
}

void PresenterRun(Player* pp) {
  Player& p = *pp;
  std::unique_lock<std::mutex> lock(p.m);
  while (!p.quit) {
    if (!p.playing || p.ended) {
      p.cv.wait(lock);
      continue;
    }
    AudioAdvance(p);
    VoiceResume(p);
    const double clock = MovieClock(p);
    if (!p.queue.empty()) {
      AVFrame* f = p.queue.front().first;
      const double pts = p.queue.front().second;
      if (p.freeRun || pts <= clock + 0.002) {
        // A frame half a second late with nothing queued behind it waits for its successor
        // while the decoder goes on: after a long draw the queue holds only a few frames, and
        // showing the last of them would let the picture fall further behind with every draw.
        // Once half a second has passed since the last draw without a successor, the decoder
        // itself cannot keep up and the frame is shown.
        const bool late = !p.freeRun && clock - pts > kLateDrop;
        if (late && p.queue.size() == 1 && !p.decodeDone &&
            Seconds(Clock::now() - p.drawEnd) < kLateDrop) {
          PresenterWait(p, lock, std::chrono::milliseconds(2));
          continue;
        }
        p.queue.pop_front();
        p.cv.notify_all();
        p.lastVideoEnd = pts + p.frameDur;
        // A frame half a second late whose successor is due too is left out, so a machine that
        // cannot keep up falls back to the sound's time instead of lagging ever more.
        const bool drop = late && p.queue.size() > 0 && p.queue.front().second <= clock;
        if (drop) {
          p.dropped++;
          av_frame_free(&f);
          continue;
        }
        NoteDrift(p, pts, clock);
        p.shown++;
        lock.unlock();
        const Clock::time_point drawStart = Clock::now();
        Show(p, f);
        av_frame_free(&f);
        lock.lock();
        p.drawEnd = Clock::now();
        p.longestDraw = std::max(p.longestDraw, Seconds(p.drawEnd - drawStart));
        continue;
      }
      const double wait = std::min(pts - clock, 0.01);
      PresenterWait(p, lock, std::chrono::microseconds(static_cast<int64_t>(wait * 1e6) + 1));
      continue;
    }
    if (p.decodeDone) {
      const bool soundLeft = p.voice >= 0 && !p.audioStalled && p.played < p.written;
      const bool pictureLeft = !p.freeRun && p.vstream >= 0 && clock < p.lastVideoEnd;
      if (!soundLeft && !pictureLeft) {
        p.ended = true;
        // The movie's last second is whole now, short as it may be.
        if (p.driftSecond >= 0) p.maxDrift = p.driftSecondMax;
        if (p.voicePlaying) PlatformAudioVoiceStop(p.voice);
        p.voicePlaying = false;
        lock.unlock();
        PlatformMovieEndReached();
        lock.lock();
        continue;
      }
    }
    PresenterWait(p, lock, std::chrono::milliseconds(5));
  }
}

void Free(Player* p) {
  for (auto& q : p->queue) av_frame_free(&q.first);
  p->queue.clear();
  if (p->voice >= 0) PlatformAudioVoiceRelease(p->voice);
  p->voice = -1;
  swr_free(&p->swr);
  av_channel_layout_uninit(&p->swrLayout);
  sws_freeContext(p->sws);
  p->sws = nullptr;
  avcodec_free_context(&p->vdec);
  avcodec_free_context(&p->adec);
  avformat_close_input(&p->fmt);
  delete p;
}

// --- table ----------------------------------------------------------------------------------

void FF_Close() {
  Player* p = gP;
  if (!p) return;
  gP = nullptr;
  {
    std::lock_guard<std::mutex> lock(p->m);
    p->quit = true;
    p->cv.notify_all();
  }
  if (p->decoder.joinable()) p->decoder.join();
  if (p->presenter.joinable()) p->presenter.join();
  Free(p);
}

int32_t FF_Open(const char* realPath, bool freeRun) {
  FF_Close();
  av_log_set_level(AV_LOG_QUIET);
  Player* p = new Player;
  p->freeRun = freeRun;
  p->fmt = avformat_alloc_context();
  if (!p->fmt) {
    delete p;
    return -1;
  }
  p->fmt->interrupt_callback.callback = InterruptCallback;
  p->fmt->interrupt_callback.opaque = p;
  if (avformat_open_input(&p->fmt, realPath, nullptr, nullptr) < 0) {  // frees fmt on failure
    delete p;
    return -1;
  }
  if (avformat_find_stream_info(p->fmt, nullptr) < 0) {
    Free(p);
    return -1;
  }
  p->vstream = av_find_best_stream(p->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (p->vstream >= 0) {
    AVStream* st = p->fmt->streams[p->vstream];
    p->vdec = OpenDecoder(st);
    if (!p->vdec) {
      p->vstream = -1;
    } else {
      p->vtb = st->time_base;
      p->vbase = StartOf(st);
      const AVRational fr = av_guess_frame_rate(p->fmt, st, nullptr);
      if (fr.num > 0 && fr.den > 0) p->frameDur = av_q2d(av_inv_q(fr));
      if (p->frameDur <= 0 || p->frameDur > 10) p->frameDur = 0.04;
    }
  }
  if (!freeRun) {
    p->astream = av_find_best_stream(p->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (p->astream >= 0) {
      AVStream* st = p->fmt->streams[p->astream];
      p->adec = OpenDecoder(st);
      if (!p->adec) {
        p->astream = -1;
      } else {
        p->atb = st->time_base;
        p->abase = StartOf(st);
      }
    }
  }
  if (p->vstream < 0 && p->astream < 0) {
    Free(p);
    return -1;
  }
  // Both streams count from the earlier start, so a sound that begins late begins late.
  if (p->vstream >= 0 && p->astream >= 0) p->vbase = std::min(p->vbase, p->abase);
  AudioOpen(*p);
  gP = p;
  p->decoder = std::thread(DecoderRun, p);
  p->presenter = std::thread(PresenterRun, p);
  return 0;
}

int32_t FF_Play() {
  Player* p = gP;
  if (!p) return -1;
  {
    std::lock_guard<std::mutex> lock(p->m);
    if (p->playing || p->ended) return 0;
    p->wallStart = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(p->wallPaused));
    p->lastAdvance = Clock::now();
    p->playing = true;
    VoiceResume(*p);
    p->cv.notify_all();
  }
  if (p->vstream < 0) PlatformMovieBackgroundShow();
  return 0;
}

int32_t FF_Stop() {
  Player* p = gP;
  if (!p) return -1;
  std::lock_guard<std::mutex> lock(p->m);
  if (!p->playing) return 0;
  p->wallPaused = WallClock(*p);
  p->playing = false;
  if (p->voicePlaying) PlatformAudioVoiceStop(p->voice);
  p->voicePlaying = false;
  p->cv.notify_all();
  return 0;
}

void FF_SetVolume(int32_t centibels) {
  Player* p = gP;
  if (!p) return;
  std::lock_guard<std::mutex> lock(p->m);
  p->volume = centibels;
  if (p->voice >= 0) PlatformAudioVoiceSetVolume(p->voice, centibels);
}

void FF_Stats(PlatformMovieStats* out) {
  Player* p = gP;
  if (!p) return;
  std::lock_guard<std::mutex> lock(p->m);
  out->framesShown = p->shown;
  out->framesDropped = p->dropped;
  out->audioFrames = p->audioFrames;
  out->hasVideo = p->vstream >= 0;
  out->hasAudio = p->voice >= 0;
  out->audioClock = p->audioDriving;
  out->videoWidth = p->vdec ? p->vdec->width : 0;
  out->videoHeight = p->vdec ? p->vdec->height : 0;
  out->lastDriftMs = p->lastDrift;
  out->maxDriftMs = p->maxDrift;
  out->longestDrawMs = p->longestDraw * 1000.0;
  out->longestWakeLateMs = p->longestWakeLate * 1000.0;
  out->longestDecodeLateMs = p->longestDecodeLate * 1000.0;
  out->ended = p->ended;
  out->decoded = p->decodeDone;
}

}  // namespace

// The player's entry: this file is built as the module libvtmovie.so, which the engine loads
// when a movie first opens (platform/sdl/PlatformMovieModule.cpp).
extern "C" __attribute__((visibility("default"))) const PlatformMoviePlayer* VtMoviePlayerEntry() {
  static const PlatformMoviePlayer player = {"ffmpeg", FF_Open,      FF_Close, FF_Play,
                                             FF_Stop,  FF_SetVolume, FF_Stats};
  return &player;
}
