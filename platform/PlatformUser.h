// The user's environment: environment variables and the user's own folders.
//
// The folders follow the XDG rules that desktop programs share, written once here so that every
// part of the engine (save folders, the folders scripts read) names the same place:
//
//   home       $HOME when set and not empty, else the home folder of the user's entry in the
//              password database.
//   data       $XDG_DATA_HOME when it is absolute (a relative value is ignored, as the XDG rule
//              says), else <home>/.local/share.
//   documents  what `xdg-user-dir DOCUMENTS` answers: XDG_DOCUMENTS_DIR of the file
//              user-dirs.dirs in $XDG_CONFIG_HOME (when absolute, else <home>/.config), else
//              <home>/Documents. The file is the only authority; an environment variable of
//              that name is not consulted.
//
// user-dirs.dirs is a shell fragment of lines `XDG_DOCUMENTS_DIR="$HOME/Documents"`. A value is
// "$HOME", "$HOME/..." or an absolute path, in double quotes (with the shell's backslash escapes)
// or bare; as when the shell reads the file, a later line replaces an earlier one. Lines of other
// forms (comments, relative paths, other variables) are skipped.
//
// Folders are UTF-8 system paths without a trailing '/' (the root stays "/"); a folder that
// cannot be named (no home folder at all) is the empty string.
#pragma once

#include <string>

// The value of an environment variable, or null when it is not set.
const char* PlatformEnv(const char* name);

std::string PlatformUserHomeFolder();
std::string PlatformUserDataFolder();
std::string PlatformUserDocumentsFolder();
