// Environment variables and the user's folders (see PlatformUser.h).
#include "platform/PlatformUser.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// Drops trailing '/' but keeps the root.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// folder + "/" + tail, without doubling the separator after the root.
std::string FolderJoin(const std::string& folder, const char* tail) {
  return folder == "/" ? folder + tail : folder + "/" + tail;
}

// An environment value that names an absolute folder, else "".
std::string EnvAbsoluteFolder(const char* name) {
  const char* v = PlatformEnv(name);
  return v && v[0] == '/' ? WithoutTrailingSlash(v) : std::string();
}

// The home folder of the password database's entry of the real user ("" when there is none).
std::string PasswordHomeFolder() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd entry;
    passwd* found = nullptr;
    int r = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (r == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (r != 0 || !found || !found->pw_dir) return std::string();
    return found->pw_dir;
  }
}

// The value of one `XDG_DOCUMENTS_DIR=...` line after the '=': a double-quoted text with the
// shell's escapes inside quotes (\" \\ \$ \` stand for the second character), or a bare word.
// False when the quotes are not closed.
bool UserDirsValue(const std::string& line, size_t at, std::string* value) {
  value->clear();
  if (at < line.size() && line[at] == '"') {
    for (size_t i = at + 1; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') return true;
      if (c == '\\' && i + 1 < line.size()) {
        char n = line[i + 1];
        if (n == '"' || n == '\\' || n == '$' || n == '`') {
          *value += n;
          ++i;
          continue;
        }
      }
      *value += c;
    }
    return false;
  }
  size_t end = line.find_first_of(" \t\r#", at);
  *value = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return true;
}

// XDG_DOCUMENTS_DIR of a user-dirs.dirs file with $HOME replaced by home; "" when the file does
// not name it in a usable form.
std::string UserDirsDocuments(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  std::string line, found;
  static const char kKey[] = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, sizeof kKey - 1, kKey) != 0) continue;
    std::string value;
    if (!UserDirsValue(line, at + sizeof kKey - 1, &value)) continue;
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) continue;
      value = home == "/" && value.size() > 5 ? value.substr(5) : home + value.substr(5);
    }
    if (!value.empty() && value[0] == '/') found = WithoutTrailingSlash(value);
  }
  return found;
}

}  // namespace

const char* PlatformEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

std::string PlatformUserHomeFolder() {
  const char* home = PlatformEnv("HOME");
  if (home && *home) return WithoutTrailingSlash(home);
  return WithoutTrailingSlash(PasswordHomeFolder());
}

std::string PlatformUserDataFolder() {
  std::string data = EnvAbsoluteFolder("XDG_DATA_HOME");
  if (!data.empty()) return data;
  std::string home = PlatformUserHomeFolder();
  return home.empty() ? std::string() : FolderJoin(home, ".local/share");
}

std::string PlatformUserDocumentsFolder() {
  std::string home = PlatformUserHomeFolder();
  std::string config = EnvAbsoluteFolder("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = FolderJoin(home, ".config");
  if (!config.empty()) {
    std::string found = UserDirsDocuments(FolderJoin(config, "user-dirs.dirs"), home);
    if (!found.empty()) return found;
  }
  return home.empty() ? std::string() : FolderJoin(home, "Documents");
}
