// The compiled game configuration: window size and caption, start-up switches, the extension
// search orders and the window option bytes.
#include "script/GameConfig.h"

#include <cstring>

#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "core/FileSource.h"
#include "script/ScriptDataLocal.h"

GameConfigRecord GameConfig;
GameConfigDesktopSizeFn GameConfigDesktopSize = nullptr;

namespace {
const char kFileConfig[] = "vtbin\\vtcfg.vbn";
// Taken for a 0 x 0 configuration when start-up has not said how large the desktop is.
constexpr int32_t kFallbackWidth = 640;
constexpr int32_t kFallbackHeight = 480;
}  // namespace

// Returns the smallest power of two from 256 to 2048 that is at least n; any n above 2048 gets
// 4096. For example, n = 640 passes over 256 and 512 and returns 1024.
int32_t GameConfigTextureSize(int32_t n) {
  for (int32_t s = 256; s <= 2048; s *= 2)
    if (s >= n) return s;
  return 4096;
}

int32_t LoadGameConfigBytes(const uint8_t* data, size_t size) {
  // The reader starts at offset 16, so the seven option words that follow the fixed fields begin
  // at offset 44.
  ScriptDataReader r = ScriptDataReaderAt(data, size, 16);
  int32_t width = static_cast<int32_t>(r.U32());
  int32_t height = static_cast<int32_t>(r.U32());
  uint32_t firstShow = r.U32();
  const uint8_t* imageExt = r.Bytes(8);
  const uint8_t* soundExt = r.Bytes(4);
  uint32_t threaded = r.U32();
  uint8_t bytes[7];
  // Each option is stored as a 32-bit word, and only its low byte is kept.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(r.U32());  // offsets 44 .. 68
  r.Skip(4);
  uint32_t captionLength = r.U16();
  // A short file is rejected here, before any field is validated.
  if (r.failed) return ScriptDataMalformed(kFileConfig);
  if (threaded > 1) return ScriptDataMalformed(kFileConfig);
  // A 0 x 0 size means the desktop size is used. Any other pair must be in range, so 640 x 0 is
  // rejected because its height is below 16.
  if (width != 0 || height != 0) {
    if (width < 128 || width > 8192 || height < 16 || height > 8192) {
      ReportError(kErrConfigWindowSize, 1);
      return -1;
    }
  }
  // The length is checked before the caption bytes are read or copied.
  if (captionLength > kGameCaptionMax) {
    ReportError(kErrConfigCaption, 1);
    return -1;
  }
  const uint8_t* caption = r.Bytes(captionLength);
  if (r.failed) return ScriptDataMalformed(kFileConfig);

  if (width == 0 && height == 0) {
    width = kFallbackWidth;
    height = kFallbackHeight;
    // The hook may replace the 640 x 480 fallback. Without a hook, the fallback stays.
    if (GameConfigDesktopSize) GameConfigDesktopSize(&width, &height);
  }
  GameConfigRecord& g = GameConfig;
  g.width = width;
  g.height = height;
  g.firstShow = static_cast<uint8_t>(firstShow);
  std::memcpy(g.imageExtOrder, imageExt, 8);
  std::memcpy(g.soundExtOrder, soundExt, 4);
  // The resource name resolution searches extensions in the game's order.
  std::memcpy(ResourceExtOrder.image, imageExt, 8);
  std::memcpy(ResourceExtOrder.sound, soundExt, 4);
  g.threadedGameLoop = static_cast<uint8_t>(threaded);
  g.debugMode = bytes[0];
  g.sound = bytes[1];
  g.displayModeSwitch = bytes[2];
  g.windowFrameFlag = bytes[3];
  std::memcpy(g.keptOptions, bytes + 4, 3);
  std::memcpy(g.caption, caption, captionLength);
  g.caption[captionLength] = 0;
  // An empty caption becomes a single space.
  if (g.caption[0] == 0) std::strcpy(g.caption, " ");
  // Texture sizes are computed only while they are still 0. GameConfigReset clears them, so the
  // next load recomputes them.
  if (g.textureWidth == 0) g.textureWidth = GameConfigTextureSize(width);
  if (g.textureHeight == 0) g.textureHeight = GameConfigTextureSize(height);
  return 0;
}

int32_t LoadGameConfig() { return ScriptDataLoadWith(kFileConfig, LoadGameConfigBytes); }

void GameConfigReset() { GameConfig = GameConfigRecord{}; }
