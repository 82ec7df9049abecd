// The engine executable's entry point: the whole run is WinMain's.
#include "core/MainLoop.h"

int main(int argc, char** argv) { return WinMain(argc, argv); }
