// The mixer behind PlatformAudio.h: a table of voices that grows as they are made, each a ring
// of PCM read at its own frequency with linear interpolation, summed into float stereo at the
// device's rate. The backend's device calls PlatformAudioMix from its callback; the mixer's mutex
// guards the table.
#include "platform/PlatformAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/PlatformLocal.h"

namespace {

// `used` marks a slot that holds a live voice. `playing` matches the voice's membership in
// Mixer::playing, except that MixVoice clears it when a one-shot voice ends and PlatformAudioMix
// then drops the voice from the list.
struct Voice {
  bool used = false;
  bool playing = false;
  bool looping = false;
  int32_t channels = 0;
  int32_t bits = 0;
  uint32_t blockAlign = 0;
  uint32_t frames = 0;  // ring length in frames
  std::vector<uint8_t> data;
  // The high 32 bits are the frame index and the low 32 bits the fraction, so 1.5 frames is
  // 0x1'8000'0000.
  uint64_t position = 0;  // frame position, 32.32 fixed point
  int32_t frequency = 0;
  int32_t volume = 0;  // centibels
  int32_t pan = 0;
  // GainsUpdate keeps these in step with volume and pan, so the callback never calls pow.
  float gainLeft = 1.0f, gainRight = 1.0f;
};

struct Mixer {
  std::mutex mutex;
  bool open = false;
  int32_t deviceRate = 0;
  // unique_ptr keeps each Voice at a fixed address as the vector grows, which the raw pointers in
  // `playing` rely on. Ids start at 1, so 0 is never valid.
  std::vector<std::unique_ptr<Voice>> voices;  // id = index + 1; a released voice stays for reuse
  std::vector<Voice*> playing;                 // the voices the callback mixes
};

Mixer& M() {
  static Mixer* m = new Mixer();  // outlives static destructors: a callback may still run
  return *m;
}

// An id outside 1..size, or a released slot, gives nullptr. Every caller holds the mutex.
Voice* VoiceFind(int32_t id) {
  Mixer& m = M();
  if (id < 1 || static_cast<size_t>(id) > m.voices.size()) return nullptr;
  Voice* v = m.voices[static_cast<size_t>(id) - 1].get();
  return v && v->used ? v : nullptr;
}

// Keeps the list of playing voices in step with a voice's flag (under the mutex).
void PlayingSet(Voice* v, bool playing) {
  std::vector<Voice*>& list = M().playing;
  auto it = std::find(list.begin(), list.end(), v);
  if (playing && it == list.end()) list.push_back(v);
  if (!playing && it != list.end()) list.erase(it);
  v->playing = playing;
}

void GainsUpdate(Voice* v) {
  double g = PlatformAudioGain(v->volume);
  double left = g, right = g;
  // Pan lowers only the opposite side. For example, pan -2000 multiplies the right gain by 0.1 and
  // leaves the left gain as it is.
  if (v->pan < 0) right *= PlatformAudioGain(v->pan);
  if (v->pan > 0) left *= PlatformAudioGain(-v->pan);
  v->gainLeft = static_cast<float>(left);
  v->gainRight = static_cast<float>(right);
}

// Sample `ch` of frame `f` as -1..1.
inline float SampleAt(const Voice& v, uint32_t f, int32_t ch) {
  // 16-bit samples are signed little-endian; 8-bit samples are unsigned around 128, so byte 0
  // gives -1.0 and byte 128 gives 0.
  const uint8_t* p = v.data.data() + static_cast<size_t>(f) * v.blockAlign;
  if (v.bits == 16) {
    int16_t s = static_cast<int16_t>(p[ch * 2] | (p[ch * 2 + 1] << 8));
    return static_cast<float>(s) * (1.0f / 32768.0f);
  }
  return static_cast<float>(static_cast<int32_t>(p[ch]) - 128) * (1.0f / 128.0f);
}

void MixVoice(Voice& v, float* out, uint32_t frames, int32_t deviceRate) {
  // This is the step per output frame in 32.32 fixed point. For example, a 22050 Hz voice on a
  // 44100 Hz device gets 0x8000'0000, half a frame per output frame.
  const uint64_t step =
      (static_cast<uint64_t>(v.frequency) << 32) / static_cast<uint64_t>(deviceRate);
  const uint64_t end = static_cast<uint64_t>(v.frames) << 32;
  for (uint32_t i = 0; i < frames; ++i) {
    uint32_t f0 = static_cast<uint32_t>(v.position >> 32);
    uint32_t f1 = f0 + 1;
    float frac = static_cast<float>(static_cast<uint32_t>(v.position)) * (1.0f / 4294967296.0f);
    bool f1Valid = true;
    // On the last frame, a looping voice interpolates toward frame 0 and a one-shot voice toward
    // silence.
    if (f1 >= v.frames) {
      f1 = 0;
      f1Valid = v.looping;
    }
    float l, r;
    if (v.channels == 2) {
      float a0 = SampleAt(v, f0, 0), b0 = SampleAt(v, f0, 1);
      float a1 = f1Valid ? SampleAt(v, f1, 0) : 0.0f, b1 = f1Valid ? SampleAt(v, f1, 1) : 0.0f;
      l = a0 + (a1 - a0) * frac;
      r = b0 + (b1 - b0) * frac;
    } else {
      float a0 = SampleAt(v, f0, 0);
      float a1 = f1Valid ? SampleAt(v, f1, 0) : 0.0f;
      l = r = a0 + (a1 - a0) * frac;
    }
    // Each voice adds into the buffer; the sum is clamped only after every voice has been mixed.
    out[2 * i] += l * v.gainLeft;
    out[2 * i + 1] += r * v.gainRight;
    v.position += step;
    // A looping voice wraps by modulo, which keeps the fraction it overshot by. A one-shot voice
    // rewinds to 0, clears playing and adds nothing to the rest of the buffer.
    if (v.position >= end) {
      if (v.looping) {
        v.position %= end;
      } else {
        v.position = 0;
        v.playing = false;
        return;
      }
    }
  }
}

}  // namespace

double PlatformAudioGain(int32_t centibels) {
  if (centibels <= PLATFORM_AUDIO_VOLUME_MIN) return 0.0;
  if (centibels >= 0) return 1.0;
  // For example, -2000 centibels gives 0.1 and -600 gives about 0.501. Any value at or below the
  // minimum gives exactly 0.
  return std::pow(10.0, centibels / 2000.0);
}

void PlatformAudioMix(float* out, uint32_t frames) {
  // The buffer is cleared before the lock and the open check, so a closed mixer outputs silence.
  // It holds `frames` interleaved stereo pairs.
  std::memset(out, 0, static_cast<size_t>(frames) * 2 * sizeof(float));
  Mixer& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!m.open || m.deviceRate <= 0) return;
  bool stopped = false;
  for (Voice* v : m.playing) {
    if (v->frames > 0) MixVoice(*v, out, frames, m.deviceRate);
    // Stopped voices are only noted here and erased after the loop, so the list is never changed
    // while it is being iterated.
    stopped = stopped || !v->playing;
  }
  // A one-shot voice that reached its end stopped itself.
  if (stopped)
    m.playing.erase(std::remove_if(m.playing.begin(), m.playing.end(),
                                   [](const Voice* v) { return !v->playing; }),
                    m.playing.end());
  for (uint32_t i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

int32_t PlatformAudioOpen() {
  PlatformAudioDevice* dev = PlatformAudioCurrent();
  if (!dev) return -1;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    // The mutex is not held across dev->Open, so this check and the open below are separate steps.
    if (M().open) return 0;
  }
  int32_t rate = 0;
  // A failed open, or a rate of 0 or less, leaves the mixer closed.
  if (dev->Open(dev, &rate) != 0 || rate <= 0) return -1;
  std::lock_guard<std::mutex> lock(M().mutex);
  M().deviceRate = rate;
  M().open = true;
  return 0;
}

void PlatformAudioClose() {
  PlatformAudioDevice* dev = PlatformAudioCurrent();
  bool wasOpen;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    wasOpen = M().open;
    M().open = false;
  }
  // The device's close waits for a running callback, which takes the mutex: never hold it here.
  if (wasOpen && dev) dev->Close(dev);
  std::lock_guard<std::mutex> lock(M().mutex);
  // Voices are freed only after the device is closed, so no callback can still be reading them.
  // Every id becomes invalid.
  M().voices.clear();
  M().playing.clear();
  M().deviceRate = 0;
}

bool PlatformAudioIsOpen() {
  std::lock_guard<std::mutex> lock(M().mutex);
  return M().open;
}

int32_t PlatformAudioDeviceRate() {
  std::lock_guard<std::mutex> lock(M().mutex);
  return M().open ? M().deviceRate : 0;
}

int32_t PlatformAudioVoiceCreate(const PlatformAudioFormat& format, uint32_t bytes) {
  if (format.channels != 1 && format.channels != 2) return -1;
  if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return -1;
  if (format.rate < 1 || format.rate > PLATFORM_AUDIO_FREQ_MAX) return -1;
  uint32_t align = static_cast<uint32_t>(format.channels * format.bitsPerSample / 8);
  // Trailing bytes that do not fill a frame are dropped. For example, 16-bit stereo has an align
  // of 4, so 1002 bytes give 250 frames.
  uint32_t frames = bytes / align;
  if (frames == 0 || frames > (64u << 20)) return -1;
  Voice fresh;
  try {
    // The ring starts as silence: 128 for 8-bit samples, 0 for 16-bit ones.
    fresh.data.assign(static_cast<size_t>(frames) * align,
                      format.bitsPerSample == 8 ? uint8_t{128} : uint8_t{0});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  fresh.used = true;
  fresh.channels = format.channels;
  fresh.bits = format.bitsPerSample;
  fresh.blockAlign = align;
  fresh.frames = frames;
  // The rate was already checked against the maximum, so the clamp can only raise it to the
  // minimum.
  fresh.frequency = std::clamp(format.rate, PLATFORM_AUDIO_FREQ_MIN, PLATFORM_AUDIO_FREQ_MAX);
  GainsUpdate(&fresh);
  // The ring is made outside the mutex: a large one never holds up the device's callback.
  std::lock_guard<std::mutex> lock(M().mutex);
  Mixer& m = M();
  // A closed mixer refuses the voice even though its ring has already been built.
  if (!m.open) return -1;
  size_t slot = 0;
  while (slot < m.voices.size() && m.voices[slot] && m.voices[slot]->used) ++slot;
  if (slot >= static_cast<size_t>(INT32_MAX)) return -1;
  try {
    if (slot == m.voices.size()) m.voices.emplace_back();
    if (!m.voices[slot]) m.voices[slot] = std::make_unique<Voice>();
    // Reserving room for every voice means PlayingSet's push_back never needs to allocate while
    // the lock is held.
    m.playing.reserve(m.voices.size());
  } catch (const std::bad_alloc&) {
    return -1;
  }
  *m.voices[slot] = std::move(fresh);
  return static_cast<int32_t>(slot) + 1;
}

void PlatformAudioVoiceRelease(int32_t voice) {
  // The ring is swapped out and then freed after the lock is released. `*v = Voice{}` clears used,
  // so the slot can be handed out again.
  std::vector<uint8_t> ring;  // freed outside the mutex
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    if (Voice* v = VoiceFind(voice)) {
      PlayingSet(v, false);
      ring.swap(v->data);
      *v = Voice{};
    }
  }
}

int32_t PlatformAudioVoicePlay(int32_t voice, bool looping) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Voice* v = VoiceFind(voice);
  if (!v) return -1;
  // The position is kept, so a voice resumes where it was stopped, or at 0 after a one-shot voice
  // ended.
  v->looping = looping;
  PlayingSet(v, true);
  return 0;
}

int32_t PlatformAudioVoiceStop(int32_t voice) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Voice* v = VoiceFind(voice);
  if (!v) return -1;
  PlayingSet(v, false);
  return 0;
}

bool PlatformAudioVoicePlaying(int32_t voice) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Voice* v = VoiceFind(voice);
  return v && v->playing;
}

int32_t PlatformAudioVoiceGetPosition(int32_t voice, uint32_t* playCursor, uint32_t* writeCursor) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Voice* v = VoiceFind(voice);
  if (!v) return -1;
  // Both cursors are the current frame in bytes, so they always hold the same value.
  uint32_t f = static_cast<uint32_t>(v->position >> 32);
  if (playCursor) *playCursor = f * v->blockAlign;
  if (writeCursor) *writeCursor = f * v->blockAlign;
  return 0;
}

int32_t PlatformAudioVoiceSetPosition(int32_t voice, uint32_t playCursor) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Voice* v = VoiceFind(voice);
  // The cursor is rounded down to a whole frame and the fraction is cleared. For example, 16-bit
  // stereo cursor 10 becomes frame 2.
  if (!v || playCursor / v->blockAlign >= v->frames) return -1;
  v->position = static_cast<uint64_t>(playCursor / v->blockAlign) << 32;
  return 0;
}

int32_t PlatformAudioVoiceWrite(int32_t voice, uint32_t offset, const void* data, uint32_t bytes) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Voice* v = VoiceFind(voice);
  if (!v) return -1;
  size_t size = v->data.size();
  if (offset >= size || bytes > size || (bytes && !data)) return -1;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  // A write wraps around the ring. For example, with size 100, offset 90 and 20 bytes, 10 bytes go
  // at 90 and 10 at 0.
  size_t first = std::min<size_t>(bytes, size - offset);
  std::memcpy(v->data.data() + offset, src, first);
  std::memcpy(v->data.data(), src + first, bytes - first);
  return 0;
}

int32_t PlatformAudioVoicePeek(int32_t voice, void* frame, uint32_t bytes) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Voice* v = VoiceFind(voice);
  if (!v || !frame) return -1;
  uint32_t f = static_cast<uint32_t>(v->position >> 32);
  // At most one frame is copied, starting at the current frame, and the return value is the number
  // of bytes copied.
  std::memcpy(frame, v->data.data() + static_cast<size_t>(f) * v->blockAlign,
              std::min(bytes, v->blockAlign));
  return static_cast<int32_t>(std::min(bytes, v->blockAlign));
}

int32_t PlatformAudioVoiceSetVolume(int32_t voice, int32_t centibels) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Voice* v = VoiceFind(voice);
  if (!v) return -1;
  v->volume = std::clamp(centibels, PLATFORM_AUDIO_VOLUME_MIN, 0);
  GainsUpdate(v);
  return 0;
}

int32_t PlatformAudioVoiceSetPan(int32_t voice, int32_t centibels) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Voice* v = VoiceFind(voice);
  if (!v) return -1;
  // Pan is limited to ±10000 and frequency to the FREQ bounds; out-of-range values are clamped,
  // never rejected.
  v->pan = std::clamp(centibels, -10000, 10000);
  GainsUpdate(v);
  return 0;
}

int32_t PlatformAudioVoiceSetFrequency(int32_t voice, int32_t hertz) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Voice* v = VoiceFind(voice);
  if (!v) return -1;
  v->frequency = std::clamp(hertz, PLATFORM_AUDIO_FREQ_MIN, PLATFORM_AUDIO_FREQ_MAX);
  return 0;
}
