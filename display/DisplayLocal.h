// Window drawing and presentation: what the module's own files share.
#pragma once

#include <cstddef>
#include <cstring>

#include "graphics/PixelOps.h"

// Clears n bytes with the pixel primitive (plain memset before the primitives are installed).
inline void DisplayZero(void* p, size_t n) {
  if (n == 0) return;
  if (PixelOpTable.MemZero != nullptr)
    PixelOpTable.MemZero(p, n);
  else
    std::memset(p, 0, n);
}

// Builds the sharpening curves and registers the scaler jobs with the worker pool (once).
void ScaleInit();
