// The save writer's test games: a script around variable 1000 (`elements` numbers) and the
// write-error text, and values for it that do not compress.
#pragma once

#include <cstdint>
#include <random>

#include "core/ErrorCodes.h"
#include "script/Var.h"
#include "tools/lib/VtBuild.h"

inline VtGame SaveTestGame(const ScriptAsm& script, int32_t elements) {
  VtGame game;
  VtVarDef d;
  d.number = 1000;
  d.type = 1;
  d.dims = {elements};
  game.variables.push_back(d);
  game.errors.push_back({kErrSaveWrite, "[%s] %s: error %d (%s)"});
  game.scripts.push_back(script);
  return game;
}

// Values that do not compress, different per pattern.
inline void SaveTestFill(uint64_t pattern, int32_t elements) {
  std::mt19937_64 g(pattern);
  for (int32_t i = 0; i < elements; ++i) VarSetNumber(1000, i, static_cast<int64_t>(g()));
}
