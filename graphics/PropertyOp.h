// The operator code a script argument carries: how a keyword's value is applied to the stored
// property or variable (a zero divisor leaves the value as it was).
#pragma once

#include <cstdint>

enum PropertyOp : uint8_t { kOpSet = 0, kOpAdd = 1, kOpSub = 2, kOpMul = 3, kOpDiv = 4 };
