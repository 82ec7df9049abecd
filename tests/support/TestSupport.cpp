/*
 * Implements the shared test helpers: a temporary folder that is created on construction and
 * removed on destruction, a check of this process's mappings, a fontconfig file writer, the engine
 * reset, saving and restoring environment variables, a PATH lookup and a whole-file reader.
 */
#include "tests/support/TestSupport.h"

#include "core/EngineState.h"
#include "engine/EngineModules.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantir-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer itself, so path gets the name it actually created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // This overload takes an error_code, so a failed removal never throws out of the destructor.
  std::filesystem::remove_all(path, ec);
}

bool MappedInThisProcess(const char* name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // This is a plain substring match, so a name that is part of a longer path also counts.
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

std::string FontConfigWrite(const TempFolder& dir, std::initializer_list<std::string> fontDirs) {
  const std::string path = dir.Join("fonts.conf");
  std::ofstream f(path);
  f << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const std::string& d : fontDirs) f << "  <dir>" << d << "</dir>\n";
  f << "  <cachedir>" << dir.Join("cache") << "</cachedir>\n</fontconfig>\n";
  return path;
}

void TestEngineReset() {
  EngineResetInstall();
  EngineReset(kLifetimeProcess);
}

EnvKeep::EnvKeep(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    const char* v = std::getenv(n);
    // An unset variable is kept as nullopt, so the destructor unsets it instead of setting it to
    // empty.
    saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
  }
}

EnvKeep::~EnvKeep() {
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

bool ToolPresent(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  // The shell exits with 0 only when "command -v" finds the program.
  return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
