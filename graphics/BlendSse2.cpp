// Vector kernels (SSE2): placeholder until the vector set is written.
#include "graphics/BlendLocal.h"

void BlendKernelSetupSse2(BlendKernelTableRecord*) {}
