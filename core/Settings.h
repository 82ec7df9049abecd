// The two settings files beside the executable, written by the settings tool VTSetup and only
// read by the engine, once, at the start of start-up.
//
// vtcfg.dat: 32 little-endian 32-bit entries (128 bytes). A missing file keeps every default, a
// short file leaves the missing entries 0, bytes past 128 are ignored; a value outside an
// entry's listed values leaves its setting unchanged. vtsfs.dat: the same layout, entry 21 is the
// save-folder mode 0..3.
//
// The renderer switches, the worker limit and the desktop-composition switch are start-up's
// engine-wide values (core/Startup.h); the loader writes them there and keeps the rest here.
//
// Save folders (Shift-JIS inside the engine, '/' separators): mode 0 "save/" in the game folder
// (the working directory); 1 below $XDG_DATA_HOME (default ~/.local/share); 2 below the XDG
// documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, default ~/Documents); 3 below that
// folder's "My Games"; modes 1-3 end in "/HALVERN_SaveData/toskald/save/". The folders follow
// the one rule of platform/PlatformUser.h that the script's folder values use too. Without a home
// folder the modes 1-3 fall back to mode 0's folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Engine-wide settings. Written by LoadSettingsFile at start-up; read by every subsystem.
// Defaults are those of a missing file. Entry 4 sets WorkerLimit, entry 6
// FullscreenResolutionChange, entry 8 RenderMode, SmoothScaling, D3dPresentMode and D3dLayerMode,
// entry 22 DesktopCompositionOff (all in core/Startup.h).
struct EngineSettingsRecord {
  uint8_t MovieBackend = 1;            // entry 0: 1 DirectShow-style player, 0 MCI-style
  uint8_t Entry1 = 1;                  // entry 1: stored only
  uint8_t AllowSse = 1;                // entry 2
  uint8_t AllowSse2 = 1;               // entry 3
  uint8_t Entry5 = 0;                  // entry 5: stored only
  uint8_t FullScreenScaleMode = 1;     // entry 7: 0->1, 1->2, 2->3, 3->0
  uint8_t CaptionDoubleClickMaximize = 0;  // entry 9
  uint8_t ScriptSwitch = 0;            // entry 10: read by scripts as a system value
  uint8_t D3dSkipHardwareVertex = 0;   // entry 12
  uint32_t TextureFormat = 21;         // entry 13: 21 A8R8G8B8 or 26 A4R4G4B4
  uint8_t TextureBits = 32;            // 32 or 16
  uint8_t TextureDither = 1;           // entry 14: error diffusion when 16-bit textures are filled
  uint8_t Entry15 = 0;                 // entry 15: stored only
  int32_t D3dMaxTextureWidth = 512;    // set again whenever the file was read
  int32_t D3dMaxTextureHeight = 256;
};
extern EngineSettingsRecord EngineSettings;
// The settings back to their defaults, as without a settings file (EngineReset).
void SettingsReset();

constexpr size_t kSettingsEntries = 32;

// Puts every value vtcfg.dat sets back to its default (the values without the file).
void SettingsDefaultsApply();
// Applies the bytes of a vtcfg.dat (any length; missing entries read 0) over the current values.
void SettingsApplyConfig(const uint8_t* data, size_t size);
// The defaults, then vtcfg.dat from path when it opens. Returns 0.
int32_t LoadSettingsFileFrom(const char* path);
// vtcfg.dat in the game folder (ExeFolderReal; the working directory before it is known).
// Returns 0.
int32_t LoadSettingsFile();

// The save-folder mode a vtsfs.dat gives (any length): entry 21 when it is 0..3, else current.
uint8_t SettingsSaveFolderMode(const uint8_t* data, size_t size, uint8_t current);
// The folder of a mode, from the XDG data folder and the documents folder (UTF-8; empty when
// unknown). The result is Shift-JIS and ends in '/'.
std::string SaveFolderBuild(uint8_t mode, const std::string& dataHome, const std::string& documents);
// The XDG data and documents folders of platform/PlatformUser.h (UTF-8, no trailing '/'; empty
// when the user has no home folder).
std::string SettingsXdgDataHome();
std::string SettingsXdgDocuments();
// Reads vtsfs.dat from path (when present) and builds SaveFolder. Returns 0.
int32_t LoadSaveFolderSettingsFrom(const char* path);
// vtsfs.dat in the game folder, as LoadSettingsFile. Returns 0.
int32_t LoadSaveFolderSettings();

// Start-up step 2 (StartupStepTable.loadSettings): both files.
void SettingsLoadStep();
