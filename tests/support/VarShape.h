// Gives a variable record a type and dimensions (the element count follows), for tests and fuzz
// targets that stand variables up without the variables module.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "script/ScriptData.h"

inline void VarShape(VarRecord& r, uint8_t type, std::initializer_list<int32_t> dims) {
  r.type = type;
  r.dimensionCount = static_cast<int8_t>(dims.size());
  r.elementCount = 1;
  int k = 0;
  for (int32_t d : dims) {
    r.dimensions[k++] = d;
    r.elementCount *= d;
  }
}
