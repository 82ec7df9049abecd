// Sound files in memory turned into PCM: WAV (the engine walks the RIFF chunks itself; PCM of 8
// or 16 bits in one or two channels is used as stored, everything else is decoded to 16-bit PCM
// by the platform) and Ogg Vorbis (vorbisfile reading from memory through bounded callbacks).
//
// Failures are the sound thread's negative codes (kSound...), which pick its message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The sound thread's failure codes for files and decoding.
constexpr int32_t kSoundErrFileMissing = -1020;
constexpr int32_t kSoundErrOggNotOgg = -1030;
constexpr int32_t kSoundErrOggNotSeekable = -1040;
constexpr int32_t kSoundErrOggChained = -1045;
constexpr int32_t kSoundErrOggNoInfo = -1050;
constexpr int32_t kSoundErrOggSeekOpen = -2010;
constexpr int32_t kSoundErrOggSeek = -2020;
constexpr int32_t kSoundErrOggFillOpen = -3010;
constexpr int32_t kSoundErrOggFillSeek = -3020;
constexpr int32_t kSoundErrWaveOpen = -10030;
constexpr int32_t kSoundErrWaveRiff = -10040;
constexpr int32_t kSoundErrWaveWave = -10050;
constexpr int32_t kSoundErrWaveFmt = -10060;  // missing, short, or not playable
constexpr int32_t kSoundErrWaveData = -10080;
constexpr int32_t kSoundErrWaveConvert = -10200;
constexpr int32_t kSoundErrOggHole = -90001;
constexpr int32_t kSoundErrOggBadLink = -90002;

// A WAVEFORMATEX as stored in a "fmt " chunk.
struct WaveFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};

// Walks the chunks of a RIFF/WAVE image: "fmt " (at least 16 bytes, inside the image) and
// "data" (cut to the bytes the image holds). 0, or kSoundErrWaveRiff / Wave / Fmt / Data.
int32_t WaveFindChunks(const uint8_t* image, size_t size, WaveFormat* format, const uint8_t** data,
                       uint32_t* dataSize);

// PCM ready to play: 8-bit unsigned or 16-bit signed little-endian, 1 or 2 channels.
struct SoundPcmFormat {
  int32_t channels;
  int32_t rate;
  int32_t bits;
  int32_t blockAlign;
  int64_t bytesPerSecond;  // block align x rate
};

// A WAV image opened for playing: the PCM points into the image, or into `converted` for a
// file that had to be decoded. Length in ms = data bytes x 1000 / bytes per second.
struct SoundWave {
  SoundPcmFormat format;
  const uint8_t* data;
  uint32_t dataSize;  // whole frames
  int64_t lengthMs;
  std::vector<uint8_t> converted;
};
int32_t SoundWaveOpen(const uint8_t* image, size_t size, SoundWave* wave);

// What the Ogg stream says about itself: 16-bit PCM of its channels and rate, its length in ms.
struct SoundOggInfo {
  SoundPcmFormat format;
  int64_t lengthMs;
  int64_t totalFrames;
};
// vorbisfile is only given well-formed pages: each with its checksum right, following on from its
// logical stream (page numbers, packet continuation, granule positions that never go back, no
// page after the end of its stream). Bytes between pages are left out and the stream counts as
// cut off at the first page that does not follow on. When that changes anything, `clean` holds
// the pages to decode (and must outlive every reader over them); otherwise it stays empty and
// the image is decoded as it is.
int32_t SoundOggProbe(const uint8_t* image, size_t size, SoundOggInfo* info,
                      std::vector<uint8_t>* clean);

// An Ogg decoder open over an image in memory (a checked one: SoundOggProbe). A playing sound
// keeps one open and reads on; it seeks only to start, to loop and to resume.
struct SoundOggReader;
// Opens and seeks to PCM frame `frame`: 0, kSoundErrOggFillOpen or kSoundErrOggFillSeek.
int32_t SoundOggReaderOpen(const uint8_t* image, size_t size, int64_t frame, SoundOggReader** out);
void SoundOggReaderClose(SoundOggReader* reader);
// Up to `bytes` bytes of 16-bit little-endian PCM: the count, 0 at the end, or a failure code.
int32_t SoundOggReaderRead(SoundOggReader* reader, uint8_t* out, int32_t bytes);
// Seeks to PCM frame `frame`: 0 or kSoundErrOggSeek.
int32_t SoundOggReaderSeekFrame(SoundOggReader* reader, int64_t frame);
int64_t SoundOggReaderTell(SoundOggReader* reader);  // PCM frame
