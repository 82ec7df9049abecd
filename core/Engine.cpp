/*
 * Defines the quit flag, starting at 0, and the recursive engine lock.
 */
#include "core/Engine.h"

std::atomic<uint8_t> QuitRequested{0};
std::recursive_mutex EngineLock;
