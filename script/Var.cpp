// Variable readers over the loaded variable records. System values read as zero until the
// system-value table is built.
#include "script/Var.h"

#include "script/ScriptData.h"

namespace {

const VarRecord* VarFind(int64_t variable, int64_t element) {
  if (variable < 1000 || !VarRecords || variable >= static_cast<int64_t>(VarRecordCount)) return nullptr;
  const VarRecord* v = &VarRecords[variable];
  if (element < 0 || element >= v->elementCount) return nullptr;
  return v;
}

}  // namespace

int64_t VarIntAt(int64_t variable, int64_t element) {
  if (variable >= 0 && variable < 1000) return OperandAsInt64(variable, element);
  const VarRecord* v = VarFind(variable, element);
  if (!v) return 0;
  if (v->type == 1 && v->ints) return v->ints[element];
  if (v->type == 2 && v->doubles) {
    double d = v->doubles[element];
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
  }
  return 0;
}

double VarGetDouble(int64_t variable, int64_t element) {
  if (variable >= 0 && variable < 1000) return OperandAsDouble(variable, element);
  const VarRecord* v = VarFind(variable, element);
  if (!v) return 0.0;
  if (v->type == 2 && v->doubles) return v->doubles[element];
  if (v->type == 1 && v->ints) return static_cast<double>(v->ints[element]);
  return 0.0;
}

const char* VarStringAt(int64_t variable, int64_t element) {
  if (variable >= 0 && variable < 1000) return OperandAsText(variable, element);
  const VarRecord* v = VarFind(variable, element);
  if (!v || v->type != 3 || !v->texts || !v->texts[element]) return "";
  return v->texts[element];
}

int64_t OperandAsInt64(int64_t, int64_t) { return 0; }
double OperandAsDouble(int64_t, int64_t) { return 0.0; }
const char* OperandAsText(int64_t, int64_t) { return ""; }
