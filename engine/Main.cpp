// The engine executable's entry point: the modules are wired into the core's step tables, then
// the whole run is WinMain's.
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"

int main(int argc, char** argv) {
  EngineModulesInstall();
  return WinMain(argc, argv);
}
