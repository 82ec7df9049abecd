// Window drawing and presentation: what the module's own files share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/Layer.h"
#include "graphics/PixelOps.h"

// Clears n bytes with the pixel primitive (plain memset before the primitives are installed).
inline void DisplayZero(void* p, size_t n) {
  if (n == 0) return;
  if (PixelOpTable.MemZero != nullptr)
    PixelOpTable.MemZero(p, n);
  else
    std::memset(p, 0, n);
}

// Whether a window shows its root: the window and the root are shown, and the root has a canvas
// of a size a window can present. Any other window counts as hidden (it is blanked once).
inline bool WindowRootVisible(uint8_t windowShown, const LayerImage* root) {
  return windowShown != 0 && root != nullptr && root->shown != 0 && root->pixels != nullptr &&
         root->width >= 1 && root->width <= 8192 && root->height >= 1 &&
         uint64_t{root->width} * root->height <= (uint64_t{1} << 29);
}

// Builds the sharpening curves and registers the scaler jobs with the worker pool (once).
void ScaleInit();
// Registers the compositor's list band job with the worker pool.
void CompositeInit();
