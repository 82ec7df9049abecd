// Helpers shared by the test binaries.
#pragma once

#include <string>

// A fresh empty folder below the system's temporary folder, removed by the destructor.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path;  // without a trailing '/'
  std::string Join(const std::string& name) const { return path + "/" + name; }
};

// Puts the whole engine back to a fresh process: every module's reset in the lifetime table
// (installed on the first call), then the core's records. Every test case starts from here.
void TestEngineReset();
