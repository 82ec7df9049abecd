// The command line: see CommandLine.h.
#include "core/CommandLine.h"

#include "core/EngineState.h"
#include "core/Error.h"
#include "core/Probe.h"
#include "platform/PlatformText.h"

EngineArgsRecord EngineArgs = {0, {}};

namespace {

// "設定ツール VTSetup を起動できませんでした。"
const char kSetupFailedText[] =
    "\x90\xdd\x92\xe8\x83"
    "c\x81[\x83\x8b VTSetup \x82\xf0\x8bN\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82"
    "\xc5\x82\xb5\x82\xbd\x81"
    "B";
// "エラー"
const char kErrorTitle[] = "\x83G\x83\x89\x81[";

}  // namespace

// Clears every slot first, so a repeated call keeps no stale argument. A non-positive argc or a
// null argv leaves the count at 0. The count is min(argc - 1, 8): argc 12 keeps 8 arguments, and a
// null argument becomes an empty slot.
int32_t CopyCommandLineArgs(int argc, const char* const* argv) {
  EngineArgs.count = 0;
  for (std::string& s : EngineArgs.slots) s.clear();
  if (argc <= 0 || !argv) return 0;
  if (argv[0]) EngineArgs.slots[0] = PlatformUtf8ToCp932(argv[0]);
  int32_t count = argc - 1 < 8 ? argc - 1 : 8;
  for (int32_t i = 1; i <= count; ++i) EngineArgs.slots[i] = argv[i] ? PlatformUtf8ToCp932(argv[i]) : "";
  EngineArgs.count = count;
  return 0;
}

void CommandLineArgsStep(int argc, char** argv) { CopyCommandLineArgs(argc, argv); }

std::vector<std::string> SettingsToolCommand(const std::string& gameFolder) {
  // An empty folder gives "./VTSetup"; both "game" and "game/" give "game/VTSetup".
  std::string folder = gameFolder.empty() ? "." : gameFolder;
  if (folder.back() != '/') folder += '/';
  return {folder + "VTSetup", "/vtcfg"};
}

int32_t SettingsToolStartIn(const std::string& gameFolder) {
  std::vector<std::string> argv = SettingsToolCommand(gameFolder);
  // The tool is started only when it is found, and either failure shows the same message box.
  if (ProgramFindOnPath(argv[0].c_str(), nullptr) && ProgramStart(argv) == 0) return 0;
  ErrorBox(kErrorTitle, kSetupFailedText);
  return -1;
}

int32_t SettingsToolStart() { return SettingsToolStartIn(EngineProcess.ExeFolderReal); }

void LicenseTitleSet() { ErrorDialogSetTitle("License Information"); }

void CommandLineReset() { EngineArgs = EngineArgsRecord{0, {}}; }
