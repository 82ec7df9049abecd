// Sound files from any bytes: the first byte picks the format (Ogg or WAV) and loop points, the
// second how the file is played and whether Ogg page checksums are made right first (so that
// mutated pages reach the page checks and vorbisfile instead of stopping at the checksum); the
// rest is the file. It is opened, sought and streamed for a few half buffers, played again from
// another place as a resumed sound is, and looped: a failure code or PCM, never a crash, an
// overread or a hang.
#include <ogg/ogg.h>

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
  const uint8_t format = (mode & 1) ? kSoundFormatOgg : kSoundFormatWave;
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
