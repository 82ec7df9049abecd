// Settings files: see Settings.h.
#include "core/Settings.h"

#include <cstdio>

#include "core/EngineState.h"
#include "platform/PlatformText.h"
#include "platform/PlatformUser.h"

EngineSettingsRecord EngineSettings;

namespace {

// Entry i of a settings block: little-endian, 0 past the end of the data.
uint32_t Entry(const uint8_t* data, size_t size, size_t i) {
  uint32_t v = 0;
  for (size_t b = 0; b < 4; ++b) {
    // Entry i is bytes 4i..4i+3, low byte first, and bytes at or past size read as 0. For example,
    // bytes 01 00 00 00 give entry 0 the value 1.
    size_t at = i * 4 + b;
    if (data && at < size) v |= uint32_t{data[at]} << (8 * b);
  }
  return v;
}

// A settings file in the game folder.
std::string GameFolderFile(const char* name) { return EngineProcess.ExeFolderReal + name; }

// Reads up to 128 bytes; false when the file does not open.
bool ReadBlock(const char* path, uint8_t* block, size_t* size) {
  *size = 0;
  if (!path) return false;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  *size = std::fread(block, 1, kSettingsEntries * 4, f);
  std::fclose(f);
  // A file that opens but holds no bytes still returns true, with size 0.
  return true;
}

}  // namespace

// Only the EngineRun values that vtcfg.dat can set are reset here; every other EngineRun field
// keeps its value.
void SettingsDefaultsApply() {
  EngineSettings = EngineSettingsRecord{};
  EngineRun.WorkerLimit = 4;
  EngineRun.FullscreenResolutionChange = 1;
  EngineRun.RenderMode = 0;
  EngineRun.SmoothScaling = 1;
  EngineRun.D3dPresentMode = 0;
  EngineRun.D3dLayerMode = 0;
  EngineRun.DesktopCompositionOff = 0;
}

void SettingsApplyConfig(const uint8_t* data, size_t size) {
  EngineSettingsRecord& s = EngineSettings;
  auto e = [&](size_t i) { return Entry(data, size, i); };
  if (e(0) <= 1) s.MovieBackend = static_cast<uint8_t>(e(0));
  if (e(22) <= 1) EngineRun.DesktopCompositionOff = static_cast<uint8_t>(e(22));
  if (e(1) <= 1) s.Entry1 = static_cast<uint8_t>(e(1));
  if (e(2) <= 1) s.AllowSse = static_cast<uint8_t>(e(2));
  if (e(3) <= 1) s.AllowSse2 = static_cast<uint8_t>(e(3));
  // Entry 4 can only lower WorkerLimit to 1; any nonzero value keeps the current limit.
  if (e(4) == 0) EngineRun.WorkerLimit = 1;
  if (e(5) <= 1) s.Entry5 = static_cast<uint8_t>(e(5));
  // Entry 6 is inverted: 0 turns resolution change on and 1 turns it off.
  if (e(6) <= 1) EngineRun.FullscreenResolutionChange = static_cast<uint8_t>(1 - e(6));
  // Entry 7 is rotated by one. For example, 2 gives (2+1)&3 = 3, and 3 gives 0.
  if (e(7) <= 3) s.FullScreenScaleMode = static_cast<uint8_t>((e(7) + 1) & 3);
  // Entry 8 picks one of four renderer presets. Cases 0 and 1 leave D3dLayerMode as it was, and
  // values above 3 change nothing.
  switch (e(8)) {
    case 0:
      EngineRun.RenderMode = 3;
      EngineRun.SmoothScaling = 1;
      EngineRun.D3dPresentMode = 1;
      break;
    case 1:
      EngineRun.RenderMode = 2;
      EngineRun.SmoothScaling = 1;
      EngineRun.D3dPresentMode = 1;
      break;
    case 2:
      EngineRun.RenderMode = 1;
      EngineRun.SmoothScaling = 1;
      EngineRun.D3dPresentMode = 0;
      EngineRun.D3dLayerMode = 0;
      break;
    case 3:
      EngineRun.RenderMode = 0;
      EngineRun.SmoothScaling = 0;
      EngineRun.D3dPresentMode = 0;
      EngineRun.D3dLayerMode = 0;
      break;
    default: break;
  }
  if (e(9) <= 1) s.CaptionDoubleClickMaximize = static_cast<uint8_t>(e(9));
  if (e(10) <= 1) s.ScriptSwitch = static_cast<uint8_t>(e(10));
  if (e(12) <= 1) s.D3dSkipHardwareVertex = static_cast<uint8_t>(e(12));
  // Entry 13 sets the format and bit depth together; values above 1 keep both.
  if (e(13) == 1) {
    s.TextureFormat = 26;
    s.TextureBits = 16;
  } else if (e(13) == 0) {
    s.TextureFormat = 21;
    s.TextureBits = 32;
  }
  if (e(14) <= 1) s.TextureDither = static_cast<uint8_t>(e(14));
  if (e(15) <= 2) s.Entry15 = static_cast<uint8_t>(e(15));
  // These limits are set on every call, whatever the entries hold.
  s.D3dMaxTextureWidth = 512;
  s.D3dMaxTextureHeight = 256;
}

int32_t LoadSettingsFileFrom(const char* path) {
  uint8_t block[kSettingsEntries * 4] = {};
  size_t size = 0;
  SettingsDefaultsApply();
  // The zero-filled 128-byte block is passed, not the count read. A short file's missing entries
  // therefore apply as 0: a missing entry 8, for example, selects render mode 3.
  if (ReadBlock(path, block, &size)) SettingsApplyConfig(block, sizeof block);
  return 0;
}

int32_t LoadSettingsFile() { return LoadSettingsFileFrom(GameFolderFile("vtcfg.dat").c_str()); }

uint8_t SettingsSaveFolderMode(const uint8_t* data, size_t size, uint8_t current) {
  // A mode outside 0..3 keeps current. For example, 7 returns current unchanged.
  uint32_t mode = Entry(data, size, 21);
  return mode <= 3 ? static_cast<uint8_t>(mode) : current;
}

std::string SaveFolderBuild(uint8_t mode, const std::string& dataHome, const std::string& documents) {
  std::string base;
  if (mode == 1) base = dataHome;
  if (mode == 2 || mode == 3) base = documents;
  // Mode 0, a mode above 3, or an empty base (no home folder) all give the relative "save/".
  if (base.empty() || mode == 0 || mode > 3) return "save/";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Trailing '/' were trimmed above, so the suffix is joined by exactly one separator. For
  // example, "/d/" with mode 3 gives "/d/My Games/HALVERN_SaveData/toskald/save/".
  if (mode == 3) base += "/My Games";
  // Only the UTF-8 base needs converting to Shift-JIS; the appended suffix is plain ASCII.
  return PlatformUtf8ToCp932(base) + "/HALVERN_SaveData/toskald/save/";
}

std::string SettingsXdgDataHome() { return PlatformUserDataFolder(); }

std::string SettingsXdgDocuments() { return PlatformUserDocumentsFolder(); }

int32_t LoadSaveFolderSettingsFrom(const char* path) {
  uint8_t block[kSettingsEntries * 4] = {};
  size_t size = 0;
  // Without vtsfs.dat the current SaveFolderMode is kept, but SaveFolder is still rebuilt from it.
  if (ReadBlock(path, block, &size))
    EngineRun.SaveFolderMode =
        SettingsSaveFolderMode(block, sizeof block, EngineRun.SaveFolderMode);
  EngineRun.SaveFolder =
      SaveFolderBuild(EngineRun.SaveFolderMode, SettingsXdgDataHome(), SettingsXdgDocuments());
  return 0;
}

int32_t LoadSaveFolderSettings() {
  return LoadSaveFolderSettingsFrom(GameFolderFile("vtsfs.dat").c_str());
}

void SettingsLoadStep() {
  LoadSettingsFile();
  LoadSaveFolderSettings();
}

// Unlike SettingsDefaultsApply, this leaves every EngineRun value untouched.
void SettingsReset() { EngineSettings = EngineSettingsRecord{}; }
