// The SDL2 audio backend: one output device in float stereo at 48 kHz, or at the rate the device
// takes instead. Its callback runs on SDL's audio thread and only calls the shared mixer.
#include <SDL.h>

#include <cstdio>
#include <new>
#include <vector>

#include "platform/PlatformLocal.h"

namespace {

// subsystem records that SDL audio was started, so Close quits only what it began; device 0 means
// no device is open.
struct SdlAudio {
  bool subsystem = false;
  SDL_AudioDeviceID device = 0;
};

SdlAudio* gSdl;

// len is in bytes, and a stereo float frame takes 8 bytes: 8192 bytes give 1024 frames.
void SDLCALL AudioCallback(void*, Uint8* stream, int len) {
  PlatformAudioMix(reinterpret_cast<float*>(stream),
                   static_cast<uint32_t>(len) / (2 * sizeof(float)));
}

void SDL_Close(PlatformAudioDevice*) {
  if (!gSdl) return;
  if (gSdl->device) {
    SDL_CloseAudioDevice(gSdl->device);  // waits for a running callback
    gSdl->device = 0;
  }
  if (gSdl->subsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    gSdl->subsystem = false;
  }
}

// Any earlier device is closed first, and a failure undoes every step before it returns -1.
int32_t SDL_Open(PlatformAudioDevice* dev, int32_t* rate) {
  if (!gSdl) return -1;
  SDL_Close(dev);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "vantir: no audio: %s\n", SDL_GetError());
    return -1;
  }
  gSdl->subsystem = true;
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = AudioCallback;
  // The rate may change, so the device's own rate is given back through *rate; format and channel
  // count are converted by SDL.
  gSdl->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (gSdl->device == 0 || have.freq <= 0) {
    std::fprintf(stderr, "vantir: no audio device: %s\n", SDL_GetError());
    SDL_Close(dev);
    return -1;
  }
  *rate = have.freq;
  // Playback starts only after *rate is set.
  SDL_PauseAudioDevice(gSdl->device, 0);
  return 0;
}

void SDL_Shutdown(PlatformAudioDevice* dev) {
  SDL_Close(dev);
  delete gSdl;
  gSdl = nullptr;
}

// Replaces any earlier instance; the device fields all point at the one global.
int32_t SDL_Create(PlatformAudioDevice* dev) {
  delete gSdl;
  gSdl = new SdlAudio();
  dev->Shutdown = SDL_Shutdown;
  dev->Open = SDL_Open;
  dev->Close = SDL_Close;
  dev->driverdata = gSdl;
  return 0;
}

}  // namespace

const PlatformAudioBootstrap SDL_AudioBootstrap = {"sdl", "SDL2 audio device", SDL_Create};

int32_t PlatformAudioWavDecode(const void* image, size_t size, PlatformAudioFormat* format,
                               std::vector<uint8_t>* pcm) {
  // The cap keeps size within the int that SDL_RWFromConstMem takes.
  if (!image || size == 0 || size > 0x7FFFFFFF || !format || !pcm) return -1;
  SDL_RWops* rw = SDL_RWFromConstMem(image, static_cast<int>(size));
  if (!rw) return -1;
  SDL_AudioSpec spec{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV_RW(rw, 1, &spec, &buffer, &length)) return -1;
  int32_t result = -1;
  // Sources with more than two channels are mixed down to stereo.
  const int channels = spec.channels >= 2 ? 2 : 1;
  SDL_AudioCVT cvt;
  if (spec.channels >= 1 && spec.freq > 0 &&
      SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16LSB, channels,
                        spec.freq) >= 0 &&
      length <= 0x7FFFFFFFu / static_cast<Uint32>(cvt.len_mult < 1 ? 1 : cvt.len_mult)) {
    try {
      std::vector<uint8_t> work(static_cast<size_t>(length) *
                                (cvt.len_mult < 1 ? 1 : cvt.len_mult));
      SDL_memcpy(work.data(), buffer, length);
      cvt.buf = work.data();
      cvt.len = static_cast<int>(length);
      if (cvt.needed == 0 || SDL_ConvertAudio(&cvt) == 0) {
        // Trimmed to whole frames: with stereo 16-bit, 10 bytes become 8.
        size_t out = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : length;
        out -= out % static_cast<size_t>(channels * 2);
        work.resize(out);
        *pcm = std::move(work);
        *format = PlatformAudioFormat{channels, spec.freq, 16};
        result = 0;
      }
    } catch (const std::bad_alloc&) {
      result = -1;
    }
  }
  SDL_FreeWAV(buffer);
  return result;
}
