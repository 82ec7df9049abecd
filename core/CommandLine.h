// The command line: up to 8 arguments kept for the scripts, and what the two start-up options do.
//
// Start-up compares the first argument with "/vtcfg" (any letter case: the settings tool VTSetup
// in the game folder is started with the argument "/vtcfg", and start-up ends) and "/info" (the
// error dialog, titled "License Information", shows the library notices, and start-up ends).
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
// No arguments kept (EngineReset of the process).
void CommandLineReset();

// Keeps argv[0] and the first 8 arguments (UTF-8 from the system, kept as Shift-JIS). Returns 0.
int32_t CopyCommandLineArgs(int argc, const char* const* argv);
// Start-up step 1 (StartupStepTable.copyCommandLineArgs).
void CommandLineArgsStep(int argc, char** argv);

// The settings tool's command: "<game folder>/VTSetup /vtcfg" (game folder UTF-8; empty means
// the working directory).
std::vector<std::string> SettingsToolCommand(const std::string& gameFolder);
// Starts the settings tool of a game folder; a tool that is missing or does not start is
// reported in a message box. Returns 0 when it was started, -1 otherwise.
int32_t SettingsToolStartIn(const std::string& gameFolder);
// Start-up step 7 (StartupStepTable.settingsToolStart): the tool of EngineProcess.ExeFolderReal.
int32_t SettingsToolStart();
// Start-up step 8 (StartupStepTable.licenseTitleSet): the error dialog's title for the notices.
void LicenseTitleSet();
