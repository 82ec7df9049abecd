// Wiring of the engine's modules into the start-up, shutdown and frame step tables, the window
// and cursor hooks, and the lifetime resets.
//
// The program reaches every other module through StartupStepTable and FrameStepTable
// (engine/Startup.h, engine/MainLoop.h), WindowHookTable and CursorHookTable; each entry is a
// named function, a stand-in until the wiring installs the module's own. The engine executable
// installs the whole set once, before WinMain, with EngineModulesInstall; a test starts from the
// stand-ins and replaces the entries it needs.
#pragma once

// Every module's reset in the lifetime table of core/EngineState.h (once; later calls add
// nothing).
void EngineResetInstall();
// The resets, then every table back to its stand-ins, then every built module's entries.
void EngineModulesInstall();
// Whether every hook that a module below the engine declares and the engine answers is set
// (each empty one is named on standard error). Start-up stops when one is empty.
bool EngineHooksComplete();
