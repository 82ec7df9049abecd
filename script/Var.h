// Variables and system values: the readers the expression evaluator and the commands use.
//
// Variable numbers below 1000 are system values (time, input counters, folders, ...), read
// through the Operand* readers; numbers from 1000 are the script's own variables (VarRecords,
// script/ScriptData.h). An element index outside a variable reads as 0, 0.0 or the empty text.
#pragma once

#include <cstdint>

int64_t VarIntAt(int64_t variable, int64_t element);
double VarGetDouble(int64_t variable, int64_t element);
// A pointer to one text element (never null; the empty text when there is none). A system value
// below 1000 is regenerated first into a buffer that the next call may reuse.
const char* VarStringAt(int64_t variable, int64_t element);

// System-value readers (numbers below 1000).
int64_t OperandAsInt64(int64_t number, int64_t index);
double OperandAsDouble(int64_t number, int64_t index);
const char* OperandAsText(int64_t number, int64_t index);
