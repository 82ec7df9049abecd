// Wiring of the engine's modules into the start-up, shutdown and frame step tables.
//
// The core reaches every other module through StartupStepTable and FrameStepTable (core/Startup.h,
// core/MainLoop.h), so each module can be tested alone with the steps it needs. The engine
// executable installs the whole set once, before WinMain, with EngineModulesInstall.
#pragma once

void EngineModulesInstall();
