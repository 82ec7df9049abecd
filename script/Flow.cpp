// Control flow: call frames, IF and loop records and their command handlers.
#include "script/Flow.h"

#include <cstdlib>
#include <cstring>

#include "core/Error.h"

int32_t CallArgStringCopy(CallValues* values, int32_t index, const char* text) {
  if (index < 0 || index >= kCallValueSlots) return -1;
  if (!text) {
    if (values->texts[index]) values->texts[index][0] = '\0';
    return 0;
  }
  size_t length = std::strlen(text);
  if (length >= UINT32_MAX) {
    ReportError(100010, 1);
    return -1;
  }
  uint32_t need = static_cast<uint32_t>(length) + 1;
  if (values->textCapacities[index] < need) {
    char* grown = static_cast<char*>(std::realloc(values->texts[index], need));
    if (!grown) {
      ReportError(100010, 1);
      return -1;
    }
    values->texts[index] = grown;
    values->textCapacities[index] = need;
  }
  std::memcpy(values->texts[index], text, need);
  return 0;
}

void CallFrameFree(CallFrame* frame) {
  if (!frame) return;
  for (CallValues* v : {&frame->args, &frame->returns}) {
    for (int i = 0; i < kCallValueSlots; ++i) {
      std::free(v->texts[i]);
      v->texts[i] = nullptr;
      v->textCapacities[i] = 0;
    }
  }
}

// The runner's task context is not reachable yet: no task runs.
CallFrame* FlowCallFrameCurrent() { return nullptr; }
int64_t FlowLoopCounter() { return 0; }
int64_t FlowTaskArgInt(int64_t) { return 0; }
double FlowTaskArgDouble(int64_t) { return 0.0; }
const char* FlowTaskArgText(int64_t) { return ""; }

void FlowCommandsBind() {}
