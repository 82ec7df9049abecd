// Sound output: one audio device and a mixer of the engine's own. A voice is a ring buffer of PCM
// (8- or 16-bit, mono or stereo, any rate) that plays looping from its play cursor; the engine
// writes into it behind the cursor the way it would into a looping hardware buffer. Voices are
// limited only by memory. Each voice
// has a volume and a pan in hundredths of a decibel (0 = unchanged, -10000 = silent) and a
// playback frequency that resamples it to the device's rate.
//
// The device's callback mixes under the mixer's own mutex; it never takes the engine's lock, so
// voice calls are short and may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t PLATFORM_AUDIO_VOLUME_MIN = -10000;
constexpr int32_t PLATFORM_AUDIO_FREQ_MIN = 100;
constexpr int32_t PLATFORM_AUDIO_FREQ_MAX = 200000;

struct PlatformAudioFormat {
  int32_t channels;       // 1 or 2
  int32_t rate;           // frames per second, 1..200000
  int32_t bitsPerSample;  // 8 (unsigned) or 16 (signed little-endian)
};

// Opens the default output device (float stereo; the rate the device takes). 0, or -1 when there
// is no device (the reason goes to standard error). Opening again while open answers 0.
int32_t PlatformAudioOpen();
// Stops the device and frees every voice. Safe when not open.
void PlatformAudioClose();
bool PlatformAudioIsOpen();
// The device's frame rate (0 when closed).
int32_t PlatformAudioDeviceRate();

// A voice with a zeroed ring of `bytes` (rounded down to whole frames, at least one frame).
// Returns its id (1 or more; ids of released voices are given again), or -1: device closed, bad
// format, no memory. A new voice is stopped, at volume 0, pan 0 and the format's rate.
int32_t PlatformAudioVoiceCreate(const PlatformAudioFormat& format, uint32_t bytes);
void PlatformAudioVoiceRelease(int32_t voice);
// Starts (looping: wraps at the end of the ring; otherwise stops there) or stops; the cursor stays.
int32_t PlatformAudioVoicePlay(int32_t voice, bool looping);
int32_t PlatformAudioVoiceStop(int32_t voice);
// Play cursor: the byte the mixer reads next. Write cursor: the first byte whose change is still
// heard. The mixer reads the ring live and holds no frames ahead of its cursor, so the two are
// the same: every byte behind the play cursor (up to the ring's length) may be rewritten.
int32_t PlatformAudioVoiceGetPosition(int32_t voice, uint32_t* playCursor, uint32_t* writeCursor);
int32_t PlatformAudioVoiceSetPosition(int32_t voice, uint32_t playCursor);
// Copies `bytes` into the ring from `offset`, wrapping at its end. -1 when offset or length
// do not fit the ring.
int32_t PlatformAudioVoiceWrite(int32_t voice, uint32_t offset, const void* data, uint32_t bytes);
// Reads one frame at the play cursor (for level meters). -1 when the voice does not exist.
int32_t PlatformAudioVoicePeek(int32_t voice, void* frame, uint32_t bytes);
// Volume and pan in hundredths of a decibel, limited to -10000..0 and -10000..10000; a negative
// pan attenuates the right side, a positive one the left. Frequency limited to 100..200000 Hz.
int32_t PlatformAudioVoiceSetVolume(int32_t voice, int32_t centibels);
int32_t PlatformAudioVoiceSetPan(int32_t voice, int32_t centibels);
int32_t PlatformAudioVoiceSetFrequency(int32_t voice, int32_t hertz);
bool PlatformAudioVoicePlaying(int32_t voice);

// Gain of a level in hundredths of a decibel: 10^(cB / 2000), 0 at -10000 and below.
double PlatformAudioGain(int32_t centibels);

// Decodes a whole WAV file in memory that the engine does not read itself (compressed: MS and
// IMA ADPCM, A-law, mu-law, float; 24- and 32-bit PCM; more than two channels) into 16-bit PCM
// of at most two channels at the file's rate. 0, or -1 when the file cannot be decoded. Needs no
// open device.
int32_t PlatformAudioWavDecode(const void* image, size_t size, PlatformAudioFormat* format,
                               std::vector<uint8_t>* pcm);
