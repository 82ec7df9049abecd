// A sound file streamed in halves of a one-second buffer: the decoder side of a sound object.
// Each fill decodes half a buffer of PCM from the file's position, in chunks of at most 4096
// bytes, stopping exactly at the loop end; at the end of a pass it counts the pass and goes back
// to the loop start, or, on the last pass, fills silence. A negative start plays that much
// silence first. An Ogg decoder, once opened, stays open and reads on from fill to fill: it
// seeks only where playing starts, loops or resumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/SoundDecode.h"

constexpr uint8_t kSoundFormatOgg = 1;
constexpr uint8_t kSoundFormatWave = 2;
constexpr uint32_t kSoundChunkBytes = 4096;

struct SoundOggReaderDeleter {
  void operator()(SoundOggReader* reader) const { SoundOggReaderClose(reader); }
};

struct SoundStream {
  uint8_t format = 0;  // kSoundFormatOgg or kSoundFormatWave
  const uint8_t* image = nullptr;
  size_t imageSize = 0;
  std::vector<uint8_t> oggPages;  // Ogg: the checked pages when they differ from the image
  std::unique_ptr<SoundOggReader, SoundOggReaderDeleter> reader;  // Ogg: open while playing
  SoundWave wave{};  // WAV: the PCM to copy from
  SoundPcmFormat pcm{};
  int64_t lengthMs = 0;
  uint32_t bufferLength = 0;  // one second of PCM
  uint32_t half = 0;          // half the buffer, whole frames
  // Pass control: 0 endless, 1 the current pass is the last, n counts down.
  int32_t passesLeft = 0;
  int32_t loopStart = 0, loopEnd = 0;                // ms
  int32_t pendingLoopStart = 0, pendingLoopEnd = 0;  // the loop points of the pass under way
  std::vector<uint8_t> decode;                       // half + 4096 bytes, while playing
  std::vector<uint8_t> carry;                        // 4096 bytes, while playing
  uint32_t carried = 0;
  int64_t streamPos = 0;   // bytes of the sound (negative while lead-in silence plays)
  int64_t decoderPos = 0;  // Ogg: PCM frame; WAV: byte offset in the data
  int64_t silence = 0;     // bytes of silence still to insert
  int64_t passBytes = 0;   // bytes decoded since the pass began
  bool ended = false;      // the last pass is over: only silence follows
};

// Opens an image (which must outlive the stream): the format's PCM, length, loop end = length,
// a one-second buffer. Nothing for playing is held yet. 0 or the failure code.
int32_t SoundStreamOpen(SoundStream* s, uint8_t format, const uint8_t* image, size_t size);
// Positions the decoder at `ms` (at or beyond the length: length - 10 ms; negative: that much
// silence first), opening it when needed. 0 or the failure code.
int32_t SoundStreamSeekMs(SoundStream* s, int64_t ms);
// Positions the decoder at byte `bytes` of the sound, whole frames (at or beyond the length: as
// SoundStreamSeekMs; negative: that much silence first). A halted sound resumes at the very frame
// it reached.
int32_t SoundStreamSeekBytes(SoundStream* s, int64_t bytes);
// Decodes the next half buffer into s->decode[0 .. s->half), making the buffers and the decoder
// when needed. 0 or the failure code.
int32_t SoundStreamDecodeHalf(SoundStream* s);
// Drops what playing holds (decoder, buffers); the position stays for a later seek.
void SoundStreamPlaybackEnd(SoundStream* s);
// Bytes of PCM for `ms` milliseconds, whole frames.
int64_t SoundStreamMsToBytes(const SoundStream* s, int64_t ms);
