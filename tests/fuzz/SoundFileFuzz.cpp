// Sound files from any bytes: the first byte picks the format (Ogg or WAV) and loop points; the
// rest is the file. It is opened, sought and streamed for a few half buffers: a failure code or
// PCM, never a crash, an overread or a hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/SoundStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> image(data + 1, data + size);  // exactly the file's bytes
  SoundStream s;
  const uint8_t format = (mode & 1) ? kSoundFormatOgg : kSoundFormatWave;
  if (SoundStreamOpen(&s, format, image.data(), image.size()) != 0) return 0;
  s.passesLeft = (mode >> 1) & 3;
  s.loopStart = static_cast<int32_t>(s.lengthMs * ((mode >> 3) & 3) / 4);
  s.loopEnd = static_cast<int32_t>(s.lengthMs * (4 - ((mode >> 5) & 3)) / 4);
  if (SoundStreamSeekMs(&s, (mode & 0x80) ? -50 : 0) != 0) return 0;
  for (int i = 0; i < 6; ++i)
    if (SoundStreamDecodeHalf(&s) != 0) break;
  return 0;
}
