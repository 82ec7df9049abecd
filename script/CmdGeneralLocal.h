// Internals shared by the maths, text and information commands.
#pragma once

#include <cstdint>

// The double value of decoding slot s (0: 0.0), evaluated again by the double evaluator of the
// slot's value type, or of forcedType when it is 0 or more.
double CmdSlotDouble(uint32_t s, int32_t forcedType);
// Whether slot s holds a value type that evaluates in float arithmetic.
bool CmdSlotIsFloat(uint32_t s);
