// Fuzzes the runner, the argument decoder and the task commands on mutated assembled scripts
// (VtMutate over a valid script; the scramble is an XOR, so changes to the scrambled file are the
// same changes to the plain one). Each input loads as script 0 and runs three frames from
// "SYSTEM_START". Only command 93 moves a task backwards here (its label, its state text), so
// the harness counts its calls and stops a run that loops.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/EngineState.h"
#include "core/Pack.h"
#include "core/ObjectTree.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "tools/lib/VtBuild.h"
#include "tools/lib/VtBuildMutate.h"

namespace {

int g_starts = 0;
int32_t CountedTaskStart() {
  if (++g_starts > 1000) QuitRequestSet();
  return TaskStartCommand();
}

VtBytes ValidScript() {
  ScriptAsm a(0, "a.txt");
  a.Label("SYSTEM_START").Cmd(15).Arg(2, ExInt(0)).Arg(40, ExInt(300));
  a.Cmd(0).Arg(3, ExText("x") + ExToText(ExInt(5) * ExInt(-3))).Arg(4, ExFloat(1.5), 0, 2);
  a.Cmd(93).ArgText(0, ExText("T")).ArgText(34, ExText("L")).Arg(3, ExInt(4), 1).Arg(37, ExInt(1));
  a.Cmd(95).Arg(1, ExElem(1001, {ExInt(1), ExInt(2)})).Arg(19, ExInt(1));
  a.Cmd(93).ArgText(35, ExText("\x01\x02\x03\x04\x05\x06\x07\x08" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaafa.txt"));
  a.Cmd(94).ArgText(0, ExText("T")).Cmd(16).Arg(9, ExVar(1000) + ExInt(1));
  a.Label("L").Cmd(95).Arg(1, ExVar(1000)).Arg(8, ExInt(1)).Cmd(94);
  return a.Bytes(ScriptXorKey);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    ScrambleTablesInit();
    RunnerInit();
    CommandHandlerBind(93, CountedTaskStart);
    VtBytes c = VtCommandTableBytes(VtDefaultCommandTable());
    VtBytes s = VtVariableSlotsBytes(1999);
    VtBytes l = VtScriptListBytes({{0, "a.txt"}});
    VtBytes b = VtLabelTableBytes({{"SYSTEM_START", 0, 0}, {"L", 7, 0}});
    return LoadCommandTableBytes(c.data(), c.size()) == 0 &&
           LoadVariableSlotsBytes(s.data(), s.size()) == 0 &&
           LoadScriptFileListBytes(l.data(), l.size()) == 0 &&
           LoadLabelTableBytes(b.data(), b.size()) == 0;
  }();
  if (!ready) __builtin_trap();
  static const VtBytes valid = ValidScript();
  static const VtBytes list = VtScriptListBytes({{0, "a.txt"}});
  VtBytes copy = VtMutate(valid, data, size);
  LoadScriptFileListBytes(list.data(), list.size());
  if (ScriptFileLoadBytes(0, copy.data(), copy.size()) == 0 && ScriptSystemStartFind() == 0) {
    VarRecords[1000].type = 1;
    VarRecords[1001].type = 1;
    VarRecords[1001].dimensionCount = 2;
    VarRecords[1001].dimensions[0] = 2;
    VarRecords[1001].dimensions[1] = 3;
    g_starts = 0;
    if (TaskSystemStart())
      for (int frame = 0; frame < 3 && !QuitIsRequested(); ++frame) ScriptRunFrame();
  }
  TaskEndedFree();
  ObjectTreesReset();
  EngineRun.QuitRequested.store(0);
  return 0;
}
