// Helpers shared by the test binaries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A fresh empty folder below the system's temporary folder, removed by the destructor.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path;  // without a trailing '/'
  std::string Join(const std::string& name) const { return path + "/" + name; }
};

// Writes dir/fonts.conf, a fontconfig configuration that lists only the given font folders (none:
// no fonts at all), with its cache inside dir; returns its path (for PlatformFontConfigFileSet).
std::string FontConfigWrite(const TempFolder& dir, std::initializer_list<std::string> fontDirs);

// Whether a mapping of this process (a line of /proc/self/maps) names `name`, e.g. a library.
bool MappedInThisProcess(const char* name);

// Puts the whole engine back to a fresh process: every module's reset in the lifetime table
// (installed on the first call), then the core's records. Every test case starts from here.
void TestEngineReset();

// Keeps environment variables and puts them back (or removes them again) when it goes.
struct EnvKeep {
  explicit EnvKeep(std::initializer_list<const char*> names);
  ~EnvKeep();
  EnvKeep(const EnvKeep&) = delete;
  EnvKeep& operator=(const EnvKeep&) = delete;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Whether a program is on PATH (tests that compare with an outside tool skip without it).
bool ToolPresent(const char* name);

// The whole file's bytes (empty when it cannot be read).
std::vector<uint8_t> FileBytes(const std::string& path);

// The prefix of a command run under an X server of its own. "xvfb-run -a" picks a free display
// number, and two started at the same moment may pick the same one, so every run holds a lock
// while it lasts; the lock is not handed down (-o), so a server left behind by a run that timed
// out never keeps it. The outer time limit lies well past a run's own patience.
inline const std::string kXvfbRun = "flock -o /tmp/vantir-xvfb-tests.lock timeout 120 xvfb-run -a ";
