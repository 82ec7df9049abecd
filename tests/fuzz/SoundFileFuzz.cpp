// Sound files from any bytes: the first byte picks the format (Ogg or WAV) and loop points, the
// second how the file is played, whether Ogg page checksums are made right first (so that
// mutated pages reach the page checks and vorbisfile instead of stopping at the checksum) and
// whether the rest is the file itself or a list of byte changes to a real Ogg Vorbis file (one
// that libvorbisenc makes at start, so that every run reaches the decoder without a corpus). It is opened, sought and streamed for a few half buffers, played again from
// another place as a resumed sound is, and looped: a failure code or PCM, never a crash, an
// overread or a hang.
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/SoundStream.h"

// vorbisfile loses memory of its own on some damaged headers: 8 bytes when ov_open_callbacks
// fails, and a stream's codec set-up (allocated in libvorbis) when the open gives up after the
// headers were read. Those leaks are the libraries', not the engine's: reported, they would end
// every run at the first such input. The libraries are built without frame pointers, so each
// such allocation's stack ends inside them, and the suppressions name the libraries. A decoder
// the engine itself failed to close would still show: its own record is allocated by the engine.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbisfile.so\nleak:libvorbis.so\n";
}

namespace {

// A second of seeded stereo noise at 11025 Hz in Ogg Vorbis, one page per packet: many pages and
// granule positions for the page checks and the seeks.
std::vector<uint8_t> SeedOgg() {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, 11025, 0.0f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  ogg_page og;
  auto flush = [&] {
    while (ogg_stream_flush(&os, &og)) {
      out.insert(out.end(), og.header, og.header + og.header_len);
      out.insert(out.end(), og.body, og.body + og.body_len);
    }
  };
  ogg_packet id, comment, books;
  vorbis_analysis_headerout(&vd, &vc, &id, &comment, &books);
  ogg_stream_packetin(&os, &id);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &books);
  flush();
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        flush();
      }
    }
  };
  uint32_t x = 1;
  for (int block = 0; block < 11; ++block) {
    float** buffer = vorbis_analysis_buffer(&vd, 1024);
    for (int i = 0; i < 1024; ++i) {
      x = x * 1664525u + 1013904223u;
      buffer[0][i] = static_cast<float>(static_cast<int32_t>(x) >> 8) / 16777216.0f;
      buffer[1][i] = static_cast<float>(i % 64) / 64.0f - 0.5f;
    }
    vorbis_analysis_wrote(&vd, 1024);
    drain();
  }
  vorbis_analysis_wrote(&vd, 0);
  drain();
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

const std::vector<uint8_t>& Seed() {
  static const std::vector<uint8_t> seed = SeedOgg();
  return seed;
}

// Sets the checksum of every page whose header and body fit in the image.
void OggChecksumsSet(std::vector<uint8_t>* image) {
  uint8_t* p = image->data();
  const size_t size = image->size();
  for (size_t pos = 0; pos + 27 <= size; ++pos) {
    if (std::memcmp(p + pos, "OggS", 4) != 0) continue;
    const size_t segments = p[pos + 26];
    if (pos + 27 + segments > size) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += p[pos + 27 + i];
    if (pos + 27 + segments + body > size) continue;
    ogg_page page{p + pos, static_cast<long>(27 + segments), p + pos + 27 + segments,
                  static_cast<long>(body)};
    ogg_page_checksum_set(&page);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mode = data[0], play = data[1];
  std::vector<uint8_t> image(data + 2, data + size);  // exactly the file's bytes
  uint8_t format = (mode & 1) ? kSoundFormatOgg : kSoundFormatWave;
  if ((play & 0x80) && !Seed().empty()) {
    // Changes to the seed, three bytes each: where (16 bits, wrapped) and the new byte; a
    // trailing byte cuts the file at that fraction of its length.
    std::vector<uint8_t> changed = Seed();
    size_t i = 2;
    for (; i + 3 <= size; i += 3)
      changed[(data[i] | (data[i + 1] << 8)) * 7 % changed.size()] = data[i + 2];
    if (i < size) changed.resize(changed.size() * (data[i] + 1) / 256);
    image = std::move(changed);
    format = kSoundFormatOgg;
  }
  if (format == kSoundFormatOgg && !(play & 1)) OggChecksumsSet(&image);
  SoundStream s;
  if (SoundStreamOpen(&s, format, image.data(), image.size()) != 0) return 0;
  s.passesLeft = (mode >> 1) & 3;
  s.loopStart = static_cast<int32_t>(s.lengthMs * ((mode >> 3) & 3) / 4);
  s.loopEnd = static_cast<int32_t>(s.lengthMs * (4 - ((mode >> 5) & 3)) / 4);
  if (SoundStreamSeekMs(&s, (mode & 0x80) ? -50 : 0) != 0) return 0;
  for (int i = 0; i < 6; ++i)
    if (SoundStreamDecodeHalf(&s) != 0) break;
  // Halted and resumed elsewhere: the decoder is dropped, opened again and sought.
  SoundStreamPlaybackEnd(&s);
  s.ended = false;
  if (SoundStreamSeekMs(&s, s.lengthMs * ((play >> 1) & 7) / 8) != 0) return 0;
  for (int i = 0; i < 1 + ((play >> 4) & 7); ++i)
    if (SoundStreamDecodeHalf(&s) != 0) break;
  return 0;
}
