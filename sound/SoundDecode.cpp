// WAV chunk walking and opening, Ogg Vorbis through vorbisfile over memory.
#include "sound/SoundDecode.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/PlatformAudio.h"

namespace {

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The rates a sound may have: below or above these a file is refused as lying.
constexpr uint32_t kRateMin = 1000;
constexpr uint32_t kRateMax = 192000;

// --- Ogg over memory ---------------------------------------------------------------------------

// The read cursor of vorbisfile's callbacks; every move stays within 0..size.
struct OggMem {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

size_t OggMemRead(void* out, size_t size, size_t count, void* source) {
  OggMem* m = static_cast<OggMem*>(source);
  if (size == 0 || count == 0) return 0;
  size_t want = (count > SIZE_MAX / size) ? SIZE_MAX : size * count;
  size_t left = m->pos < m->size ? m->size - m->pos : 0;
  size_t n = std::min(want, left);
  n -= n % size;  // whole items, as fread
  if (n) std::memcpy(out, m->data + m->pos, n);
  m->pos += n;
  return n / size;
}

int OggMemSeek(void* source, ogg_int64_t offset, int whence) {
  OggMem* m = static_cast<OggMem*>(source);
  ogg_int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<ogg_int64_t>(m->pos); break;
    case SEEK_END: base = static_cast<ogg_int64_t>(m->size); break;
    default: return -1;
  }
  ogg_int64_t to = base + offset;
  if (to < 0 || to > static_cast<ogg_int64_t>(m->size)) return -1;
  m->pos = static_cast<size_t>(to);
  return 0;
}

int OggMemClose(void*) { return 0; }  // the image belongs to the sound record

long OggMemTell(void* source) { return static_cast<long>(static_cast<OggMem*>(source)->pos); }

const ov_callbacks kOggMemCallbacks = {OggMemRead, OggMemSeek, OggMemClose, OggMemTell};

// --- Ogg pages ---------------------------------------------------------------------------------

constexpr size_t kOggHeaderBytes = 27;

struct OggLogical {
  uint32_t serial;
  uint32_t nextPage;
  int64_t granule;  // the last page's granule position that ended a packet
  bool openPacket;  // the last page ended inside a packet
  bool ended;       // an end-of-stream page was seen
};

// The length of a well-formed page at `pos` (capture pattern, version 0, known flags, segment
// table and body inside the image, checksum right), or 0.
size_t OggPageLength(const uint8_t* image, size_t size, size_t pos) {
  if (size - pos < kOggHeaderBytes || std::memcmp(image + pos, "OggS", 4) != 0) return 0;
  const uint8_t* h = image + pos;
  if (h[4] != 0 || (h[5] & ~0x07) != 0) return 0;
  const size_t segments = h[26];
  const size_t headerBytes = kOggHeaderBytes + segments;
  if (size - pos < headerBytes) return 0;
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i) body += h[kOggHeaderBytes + i];
  if (size - pos - headerBytes < body) return 0;
  // The checksum is taken over the page with its own field zeroed: libogg computes it on a copy
  // of the header.
  unsigned char header[kOggHeaderBytes + 255];
  std::memcpy(header, h, headerBytes);
  ogg_page page{header, static_cast<long>(headerBytes), const_cast<uint8_t*>(h + headerBytes),
                static_cast<long>(body)};
  ogg_page_checksum_set(&page);
  if (std::memcmp(header + 22, h + 22, 4) != 0) return 0;
  return headerBytes + body;
}

// Whether a page follows on from what its logical stream had so far; records it when it does.
bool OggPageFits(std::vector<OggLogical>* streams, const uint8_t* h) {
  const uint32_t serial = ReadU32(h + 14);
  const uint32_t pageNo = ReadU32(h + 18);
  const int64_t granule = static_cast<int64_t>(static_cast<uint64_t>(ReadU32(h + 6)) |
                                               (static_cast<uint64_t>(ReadU32(h + 10)) << 32));
  const bool continued = (h[5] & 1) != 0, bos = (h[5] & 2) != 0, eos = (h[5] & 4) != 0;
  const size_t segments = h[26];
  bool endsPacket = false;
  for (size_t i = 0; i < segments; ++i) endsPacket = endsPacket || h[kOggHeaderBytes + i] < 255;
  const bool openAfter = segments > 0 && h[kOggHeaderBytes + segments - 1] == 255;
  OggLogical* s = nullptr;
  for (OggLogical& l : *streams)
    if (l.serial == serial) s = &l;
  if (!s) {
    // A new logical stream begins with its first page, which starts a packet.
    if (!bos || continued || pageNo != 0 || streams->size() >= 64) return false;
    streams->push_back(OggLogical{serial, 0, -1, false, false});
    s = &streams->back();
  } else if (bos || s->ended) {
    return false;
  }
  if (pageNo != s->nextPage || continued != s->openPacket) return false;
  if (endsPacket && (granule < 0 || granule < s->granule)) return false;
  s->nextPage = pageNo + 1;
  if (endsPacket) s->granule = granule;
  s->openPacket = openAfter;
  s->ended = eos;
  return true;
}

// The pages vorbisfile is given: every well-formed page that follows on from its stream, in file
// order, up to the first page that does not (the rest counts as cut off); bytes between pages
// are left out. `clean` stays empty when that is the image itself.
int32_t OggPagesClean(const uint8_t* image, size_t size, std::vector<uint8_t>* clean) {
  clean->clear();
  std::vector<OggLogical> streams;
  std::vector<std::pair<size_t, size_t>> pages;
  size_t pos = 0, kept = 0;
  while (pos < size) {
    const size_t length = OggPageLength(image, size, pos);
    if (length == 0) {
      // Not a page here: look for the next capture pattern.
      const uint8_t* next = static_cast<const uint8_t*>(
          size - pos > 1 ? memmem(image + pos + 1, size - pos - 1, "OggS", 4) : nullptr);
      if (!next) break;
      pos = static_cast<size_t>(next - image);
      continue;
    }
    if (!OggPageFits(&streams, image + pos)) break;
    try {
      pages.emplace_back(pos, length);
    } catch (const std::bad_alloc&) {
      return kSoundErrOggNotOgg;
    }
    kept += length;
    pos += length;
  }
  if (pages.empty()) return kSoundErrOggNotOgg;
  if (kept == size) return 0;  // contiguous from the start: the image as it is
  try {
    clean->reserve(kept);
    for (const auto& [at, length] : pages)
      clean->insert(clean->end(), image + at, image + at + length);
  } catch (const std::bad_alloc&) {
    return kSoundErrOggNotOgg;
  }
  return 0;
}

}  // namespace

struct SoundOggReader {
  OggMem mem;
  OggVorbis_File file;
};

// --- WAV ---------------------------------------------------------------------------------------

int32_t WaveFindChunks(const uint8_t* image, size_t size, WaveFormat* format, const uint8_t** data,
                       uint32_t* dataSize) {
  if (!image || size < 12 || std::memcmp(image, "RIFF", 4) != 0) return kSoundErrWaveRiff;
  if (std::memcmp(image + 8, "WAVE", 4) != 0) return kSoundErrWaveWave;
  // The RIFF size may lie either way: the walk ends at whichever end comes first.
  size_t end = std::min<size_t>(size, 8 + static_cast<size_t>(ReadU32(image + 4)));
  bool haveFmt = false, haveData = false;
  size_t pos = 12;
  while (pos + 8 <= end && !(haveFmt && haveData)) {
    const uint8_t* chunk = image + pos;
    size_t length = ReadU32(chunk + 4);
    size_t body = pos + 8;
    size_t avail = end - body;
    if (!haveFmt && std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16 || length > avail) return kSoundErrWaveFmt;
      format->formatTag = ReadU16(image + body);
      format->channels = ReadU16(image + body + 2);
      format->samplesPerSec = ReadU32(image + body + 4);
      format->avgBytesPerSec = ReadU32(image + body + 8);
      format->blockAlign = ReadU16(image + body + 12);
      format->bitsPerSample = ReadU16(image + body + 14);
      format->extraSize = length >= 18 ? ReadU16(image + body + 16) : 0;
      haveFmt = true;
    } else if (!haveData && std::memcmp(chunk, "data", 4) == 0) {
      *data = image + body;
      *dataSize = static_cast<uint32_t>(std::min(length, avail));
      haveData = true;
    }
    if (length > avail) break;
    pos = body + length + (length & 1);
  }
  if (!haveFmt) return kSoundErrWaveFmt;
  if (!haveData) return kSoundErrWaveData;
  return 0;
}

int32_t SoundWaveOpen(const uint8_t* image, size_t size, SoundWave* wave) {
  WaveFormat fmt{};
  const uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  int32_t r = WaveFindChunks(image, size, &fmt, &data, &dataSize);
  if (r != 0) return r;
  if (fmt.channels == 0 || fmt.samplesPerSec < kRateMin || fmt.samplesPerSec > kRateMax)
    return kSoundErrWaveFmt;
  bool direct = fmt.formatTag == 1 && (fmt.channels == 1 || fmt.channels == 2) &&
                (fmt.bitsPerSample == 8 || fmt.bitsPerSample == 16);
  int32_t channels, rate, bits;
  if (direct) {
    channels = fmt.channels;
    rate = static_cast<int32_t>(fmt.samplesPerSec);
    bits = fmt.bitsPerSample;
    wave->converted.clear();
    wave->data = data;
    wave->dataSize = dataSize;
  } else {
    // A "fact" chunk announces the decoded length, and the decoder allocates by it: a length no
    // encoding of these data bytes could give (16 output bytes per input byte at most) is a lie.
    for (size_t pos = 12; pos + 12 <= size;) {
      uint32_t length = ReadU32(image + pos + 4);
      if (std::memcmp(image + pos, "fact", 4) == 0) {
        uint64_t frames = ReadU32(image + pos + 8);
        if (frames * fmt.channels * 2 > uint64_t{dataSize} * 16 + 65536)
          return kSoundErrWaveConvert;
        break;
      }
      pos += 8 + static_cast<size_t>(length) + (length & 1);
    }
    // The decoder trusts the chunk sizes: it gets a copy whose RIFF and "data" sizes say what
    // the image really holds.
    std::vector<uint8_t> clean;
    try {
      clean.assign(image, image + size);
    } catch (const std::bad_alloc&) {
      return kSoundErrWaveConvert;
    }
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) clean[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(4, static_cast<uint32_t>(std::min<size_t>(ReadU32(image + 4), size - 8)));
    put32(static_cast<size_t>(data - image) - 4, dataSize);
    PlatformAudioFormat pf{};
    std::vector<uint8_t> pcm;
    if (PlatformAudioWavDecode(clean.data(), clean.size(), &pf, &pcm) != 0)
      return kSoundErrWaveConvert;
    channels = pf.channels;
    rate = pf.rate;
    bits = pf.bitsPerSample;
    wave->converted = std::move(pcm);
    wave->data = wave->converted.data();
    wave->dataSize = static_cast<uint32_t>(std::min<size_t>(wave->converted.size(), UINT32_MAX));
  }
  int32_t align = channels * bits / 8;
  wave->dataSize -= wave->dataSize % static_cast<uint32_t>(align);
  wave->format = SoundPcmFormat{channels, rate, bits, align, static_cast<int64_t>(align) * rate};
  wave->lengthMs = static_cast<int64_t>(wave->dataSize) * 1000 / wave->format.bytesPerSecond;
  return 0;
}

// --- Ogg ---------------------------------------------------------------------------------------

int32_t SoundOggProbe(const uint8_t* image, size_t size, SoundOggInfo* info,
                      std::vector<uint8_t>* clean) {
  if (!image) return kSoundErrOggNotOgg;
  int32_t r = OggPagesClean(image, size, clean);
  if (r != 0) return r;
  if (!clean->empty()) {
    image = clean->data();
    size = clean->size();
  }
  SoundOggReader reader{};
  reader.mem = OggMem{image, size, 0};
  if (ov_open_callbacks(&reader.mem, &reader.file, nullptr, 0, kOggMemCallbacks) != 0)
    return kSoundErrOggNotOgg;
  vorbis_info* vi = nullptr;
  if (!ov_seekable(&reader.file)) {
    r = kSoundErrOggNotSeekable;
  } else if (ov_streams(&reader.file) != 1) {
    r = kSoundErrOggChained;
  } else if (!(vi = ov_info(&reader.file, -1)) || vi->channels < 1 || vi->channels > 2 ||
             vi->rate < static_cast<long>(kRateMin) || vi->rate > static_cast<long>(kRateMax)) {
    r = kSoundErrOggNoInfo;
  } else {
    int32_t channels = vi->channels, rate = static_cast<int32_t>(vi->rate);
    info->format = SoundPcmFormat{channels, rate, 16, channels * 2, int64_t{channels} * 2 * rate};
    // The length in whole milliseconds from the frame count: the stream's time in seconds as a
    // double times 1000 can land just below a whole millisecond and lose it.
    ogg_int64_t frames = ov_pcm_total(&reader.file, -1);
    info->totalFrames = frames > 0 ? frames : 0;
    // A granule position far beyond any sound (more ms than 32 bits hold) is damage.
    if (info->totalFrames / rate > INT32_MAX / 1000)
      r = kSoundErrOggNoInfo;
    else
      info->lengthMs = info->totalFrames * 1000 / rate;
  }
  ov_clear(&reader.file);
  return r;
}

int32_t SoundOggReaderOpen(const uint8_t* image, size_t size, int64_t frame, SoundOggReader** out) {
  *out = nullptr;
  SoundOggReader* reader = new (std::nothrow) SoundOggReader{};
  if (!reader) return kSoundErrOggFillOpen;
  reader->mem = OggMem{image, image ? size : 0, 0};
  if (ov_open_callbacks(&reader->mem, &reader->file, nullptr, 0, kOggMemCallbacks) != 0) {
    delete reader;
    return kSoundErrOggFillOpen;
  }
  if (frame > 0 && ov_pcm_seek(&reader->file, frame) != 0) {
    SoundOggReaderClose(reader);
    return kSoundErrOggFillSeek;
  }
  *out = reader;
  return 0;
}

void SoundOggReaderClose(SoundOggReader* reader) {
  if (!reader) return;
  ov_clear(&reader->file);
  delete reader;
}

int32_t SoundOggReaderRead(SoundOggReader* reader, uint8_t* out, int32_t bytes) {
  int bitstream = 0;
  long n = ov_read(&reader->file, reinterpret_cast<char*>(out), bytes, 0, 2, 1, &bitstream);
  if (n >= 0) return static_cast<int32_t>(std::min<long>(n, bytes));
  if (n == OV_EBADLINK) return kSoundErrOggBadLink;
  return kSoundErrOggHole;  // a hole in the data or any other decoding failure
}

int32_t SoundOggReaderSeekFrame(SoundOggReader* reader, int64_t frame) {
  return ov_pcm_seek(&reader->file, std::max<int64_t>(frame, 0)) == 0 ? 0 : kSoundErrOggSeek;
}

int64_t SoundOggReaderTell(SoundOggReader* reader) {
  ogg_int64_t t = ov_pcm_tell(&reader->file);
  return t > 0 ? t : 0;
}
