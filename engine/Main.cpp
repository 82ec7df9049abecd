// The engine executable's entry point: the modules are wired into the core's step tables, then
// the whole run is WinMain's.
#include "core/ExeData.h"
#include "engine/EngineModules.h"
#include "engine/MainLoop.h"

// The executable's own size, written in after linking (core/ExeData.h): only the engine
// executable has it, so data appended to this file is told from the file itself.
extern "C" __attribute__((section(".vt_res"), used))
const volatile uint8_t VtResExeSize[kExeSizeRecordSize] = {
    'V', 'T', '_', 'R', 'E', 'S', ' ', '2', '0', '1', 0, 0, 0, 0, 0, 0};

int main(int argc, char** argv) {
  EngineModulesInstall();
  return WinMain(argc, argv);
}
