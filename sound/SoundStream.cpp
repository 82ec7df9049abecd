/*
 * Turns a WAV or Ogg image into PCM for a double-buffered voice. SoundStreamOpen reads the format
 * and length. A seek then sets streamPos (bytes of the sound, negative during lead-in silence) and
 * decoderPos (where the decoder reads). Each SoundStreamDecodeHalf goes on from both, moving them
 * together and wrapping at the loop end, and bytes decoded past the half are carried into the next
 * fill. SoundStreamPlaybackEnd frees the decoder and buffers; the next seek or fill makes them
 * again from decoderPos.
 */
#include "sound/SoundStream.h"

#include <algorithm>
#include <cstring>
#include <new>

int64_t SoundStreamMsToBytes(const SoundStream* s, int64_t ms) {
  // The result is truncated and then cut to a whole frame: 7 ms at 176400 bytes per second with
  // 4-byte frames gives 1234, then 1232.
  int64_t bytes = ms * s->pcm.bytesPerSecond / 1000;
  int64_t align = s->pcm.blockAlign > 0 ? s->pcm.blockAlign : 1;
  return bytes - bytes % align;
}

int32_t SoundStreamOpen(SoundStream* s, uint8_t format, const uint8_t* image, size_t size) {
  *s = SoundStream{};
  s->format = format;
  s->image = image;
  s->imageSize = size;
  if (format == kSoundFormatOgg) {
    SoundOggInfo info{};
    int32_t r = SoundOggProbe(image, size, &info, &s->oggPages);
    if (r != 0) return r;
    s->pcm = info.format;
    s->lengthMs = info.lengthMs;
  } else if (format == kSoundFormatWave) {
    int32_t r = SoundWaveOpen(image, size, &s->wave);
    if (r != 0) return r;
    s->pcm = s->wave.format;
    s->lengthMs = s->wave.lengthMs;
  } else {
    return kSoundErrWaveOpen;
  }
  s->loopEnd = static_cast<int32_t>(std::min<int64_t>(s->lengthMs, INT32_MAX));
  s->bufferLength = static_cast<uint32_t>(s->pcm.bytesPerSecond);
  // The halves are whole frames, so no frame ever straddles the middle of the buffer.
  s->half = s->bufferLength / 2;
  // With 44100 bytes per second and 4-byte frames, half is 22050, which is cut to 22048.
  s->half -= s->half % static_cast<uint32_t>(s->pcm.blockAlign);
  return 0;
}

namespace {

// The Ogg decoder over the checked pages, at PCM frame `frame`.
int32_t ReaderOpen(SoundStream* s, int64_t frame, int32_t openFailure) {
  // An open decoder is kept where it is; `frame` only counts when a new one is made.
  if (s->reader) return 0;
  const uint8_t* pages = s->oggPages.empty() ? s->image : s->oggPages.data();
  const size_t size = s->oggPages.empty() ? s->imageSize : s->oggPages.size();
  SoundOggReader* reader = nullptr;
  int32_t r = SoundOggReaderOpen(pages, size, frame, &reader);
  // The generic open failure becomes the caller's code, so an open during a seek and an open
  // during a fill report different codes.
  if (r != 0) return r == kSoundErrOggFillOpen ? openFailure : r;
  s->reader.reset(reader);
  return 0;
}

}  // namespace

void SoundStreamPlaybackEnd(SoundStream* s) {
  s->reader.reset();
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<uint8_t>().swap(s->decode);
  std::vector<uint8_t>().swap(s->carry);
  s->carried = 0;
}

int32_t SoundStreamSeekMs(SoundStream* s, int64_t ms) {
  // A length of 5000 ms and an ms of 7000 give 4990; a length under 10 ms gives 0.
  if (ms >= s->lengthMs) ms = std::max<int64_t>(s->lengthMs - 10, 0);
  return SoundStreamSeekBytes(s,
                              ms < 0 ? -SoundStreamMsToBytes(s, -ms) : SoundStreamMsToBytes(s, ms));
}

int32_t SoundStreamSeekBytes(SoundStream* s, int64_t bytes) {
  const int64_t align = s->pcm.blockAlign > 0 ? s->pcm.blockAlign : 1;
  bytes -= bytes % align;
  const int64_t end = SoundStreamMsToBytes(s, s->lengthMs);
  if (bytes >= end) bytes = SoundStreamMsToBytes(s, std::max<int64_t>(s->lengthMs - 10, 0));
  // streamPos starts negative and climbs to 0 as DecodeHalf writes the silence.
  s->silence = bytes < 0 ? -bytes : 0;
  s->streamPos = bytes;
  s->carried = 0;
  s->passBytes = 0;
  s->ended = false;
  const int64_t from = std::max<int64_t>(bytes, 0);
  if (s->format == kSoundFormatOgg) {
    // When no decoder is open, one is made at frame 0, since the seek that follows places it.
    int32_t r = ReaderOpen(s, 0, kSoundErrOggSeekOpen);
    if (r == 0) r = SoundOggReaderSeekFrame(s->reader.get(), from / align);
    if (r != 0) {
      s->reader.reset();  // a failed seek leaves the decoder where nobody knows
      return r;
    }
    s->decoderPos = SoundOggReaderTell(s->reader.get());
    return 0;
  }
  int64_t last = static_cast<int64_t>(s->wave.dataSize) - s->pcm.blockAlign;
  // WAV positions are byte offsets kept inside the data: at most the start of its last whole
  // frame, or 0 when the data is shorter than one frame.
  s->decoderPos = std::clamp<int64_t>(from, 0, std::max<int64_t>(last, 0));
  return 0;
}

namespace {

// One chunk of at most `want` bytes at the decoder's position: the count, 0 at the end of the
// data, or a failure code.
int32_t ChunkRead(SoundStream* s, SoundOggReader* reader, uint8_t* out, int32_t want) {
  if (s->format == kSoundFormatOgg) {
    // vorbisfile is asked for 32 bytes at least; a shorter rest of a pass counts as its end.
    if (want < 32) return 0;
    return SoundOggReaderRead(reader, out, want);
  }
  int64_t left = static_cast<int64_t>(s->wave.dataSize) - s->decoderPos;
  int32_t n = static_cast<int32_t>(std::clamp<int64_t>(left, 0, want));
  if (n > 0) std::memcpy(out, s->wave.data + s->decoderPos, static_cast<size_t>(n));
  s->decoderPos += n;
  return n;
}

}  // namespace

int32_t SoundStreamDecodeHalf(SoundStream* s) {
  // The buffers are made on the first fill and made again if half changed. The extra chunk is room
  // for a read that starts just below half.
  if (s->decode.size() != s->half + kSoundChunkBytes) {
    try {
      s->decode.assign(s->half + kSoundChunkBytes, 0);
      s->carry.assign(kSoundChunkBytes, 0);
    } catch (const std::bad_alloc&) {
      return -1090;
    }
    s->carried = 0;
  }
  const uint32_t align = static_cast<uint32_t>(s->pcm.blockAlign);
  const uint32_t capacity = static_cast<uint32_t>(s->decode.size());
  uint8_t* buf = s->decode.data();
  uint32_t present = s->carried;
  if (present) std::memcpy(buf, s->carry.data(), present);
  s->carried = 0;
  // Once the last pass is over only silence follows, so no decoder is needed.
  if (s->format == kSoundFormatOgg && !s->ended) {
    int32_t r = ReaderOpen(s, s->decoderPos, kSoundErrOggFillOpen);
    if (r != 0) return r;
  }
  SoundOggReader* reader = s->reader.get();
  int32_t result = 0;
  while (present < s->half) {
    if (s->ended) {
      std::memset(buf + present, s->pcm.bits == 8 ? 128 : 0, s->half - present);
      present = s->half;
      break;
    }
    if (s->silence > 0) {
      uint32_t n = static_cast<uint32_t>(std::min<int64_t>(s->silence, capacity - present));
      n -= n % align;
      if (n == 0) break;
      std::memset(buf + present, s->pcm.bits == 8 ? 128 : 0, n);
      present += n;
      s->silence -= n;
      s->streamPos += n;
      continue;
    }
    int64_t loopEndBytes = SoundStreamMsToBytes(s, s->loopEnd);
    int64_t want = kSoundChunkBytes;
    // With the loop end at 352800 bytes and streamPos at 350000, want becomes 2800, so the pass
    // stops exactly at the loop end.
    if (s->streamPos + want >= loopEndBytes) {
      want = std::max<int64_t>(loopEndBytes - s->streamPos, 0);
      want -= want % align;
    }
    int32_t n = 0;
    if (want > 0) {
      n = ChunkRead(s, reader, buf + present, static_cast<int32_t>(want));
      if (n < 0) {
        result = n;
        break;
      }
    }
    if (n > 0) {
      present += static_cast<uint32_t>(n);
      s->streamPos += n;
      s->passBytes += n;
      continue;
    }
    // The end of a pass. A pass that gave nothing would come back here for ever (an empty loop
    // region): the stream ends instead.
    if (s->passesLeft == 1 || s->passBytes == 0) {
      s->ended = true;
      continue;
    }
    // passesLeft 1 already ended the stream above. 0 is never counted down, so the stream loops
    // on, and 3 gives three passes in all.
    if (s->passesLeft > 1) --s->passesLeft;
    s->pendingLoopEnd = s->loopEnd;
    // The pending points tell position tracking which loop the decoder has entered. A loop start
    // that is not before the loop end falls back to 0.
    s->pendingLoopStart = s->loopStart < s->loopEnd ? s->loopStart : 0;
    s->passBytes = 0;
    s->streamPos = SoundStreamMsToBytes(s, s->pendingLoopStart);
    if (s->format == kSoundFormatOgg) {
      int32_t r = SoundOggReaderSeekFrame(reader, s->streamPos / align);
      if (r != 0) {
        s->reader.reset();
        reader = nullptr;
        result = r;
        break;
      }
    } else {
      s->decoderPos = s->streamPos;
    }
  }
  // The reader's frame is kept, so that a decoder reopened after SoundStreamPlaybackEnd starts
  // there.
  if (reader && result == 0) s->decoderPos = SoundOggReaderTell(reader);
  if (result != 0) {
    s->reader.reset();  // a decoding failure leaves it in no known place
    return result;
  }
  if (present > s->half) {
    s->carried = present - s->half;
    std::memcpy(s->carry.data(), buf + s->half, s->carried);
  }
  return 0;
}
