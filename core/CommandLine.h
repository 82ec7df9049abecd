// The command line: up to 8 arguments kept for the scripts, and the two start-up options.
//
// "/vtcfg" as the first argument (either option in any letter case) starts the settings tool VTSetup from the
// game folder with the argument "/vtcfg" and ends start-up; "/info" shows the library notices in
// the error dialog (titled "License Information") and ends start-up. No other option exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Written once by CopyCommandLineArgs at the start of start-up; read by scripts. Slot 0 is the
// program path as given, slots 1..count the arguments (Shift-JIS), the rest empty. Capacity 8
// arguments; later ones are dropped.
struct EngineArgsRecord {
  int32_t count;
  std::string slots[9];
};
extern EngineArgsRecord EngineArgs;

// Start-up step 1: keeps argv[0] and the first 8 arguments (UTF-8 from the system, kept as
// Shift-JIS). Returns 0.
int32_t CopyCommandLineArgs(int argc, const char* const* argv);

enum CommandLineOptionKind : uint8_t { kOptionNone = 0, kOptionSettingsTool = 1, kOptionInfo = 2 };
// The option that the first argument names.
CommandLineOptionKind CommandLineOption();

// The settings tool's command: "<game folder>/VTSetup /vtcfg" (game folder UTF-8; empty means
// the working directory).
std::vector<std::string> SettingsToolCommand(const std::string& gameFolder);

// Start-up steps 7 and 8: runs the option of the first argument. Returns 0 when there is none
// (start-up goes on) and -1 when an option was handled (start-up ends). A settings tool that is
// missing or does not start is reported in a message box.
int32_t CommandLineOptionsRun(const std::string& gameFolder);
