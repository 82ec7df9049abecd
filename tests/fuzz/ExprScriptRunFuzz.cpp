// Fuzzes the script engine as it runs: mutated assembled scripts (VtMutate over a valid script;
// the scramble is an XOR, so changes to the scrambled file are the same changes to the plain
// one) run for three frames from "SYSTEM_START" with every command handler the engine binds,
// the default command table and the module set-up of the program (tests/fuzz/ScriptFuzz.h).
//
// The input's first byte chooses the valid script (VtMutate reads from the second byte on):
//   0  tasks, option bytes, texts and the state text of command 95 given back to command 93;
//   1  a game of over 300 labels in two scripts: calls by literal (resolved at load) and by
//      computed names, with int, double and text arguments and return values;
//   2  long loops (bodies longer than the script's expression bytes), nested blocks with break,
//      continue, leave and repeat, declarations, element references, conversions and jumps.
// The second script of a game is loaded as it is; only script 0 is mutated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fuzz/ScriptFuzz.h"
#include "tools/lib/VtBuildMutate.h"

namespace {

struct Seed {
  VtBytes main;    // script 0, scrambled
  VtBytes sub;     // script 1, scrambled (empty: none)
  VtBytes labels;  // the label table of both
};

std::string Name(char c, int k) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%d", c, k);
  return name;
}

Seed Make(ScriptAsm& main, ScriptAsm* sub) {
  std::vector<VtLabel> labels = main.labels;
  if (sub) labels.insert(labels.end(), sub->labels.begin(), sub->labels.end());
  return Seed{main.Bytes(ScriptXorKey), sub ? sub->Bytes(ScriptXorKey) : VtBytes{},
              VtLabelTableBytes(labels)};
}

Seed TasksSeed() {
  ScriptAsm a(0, "a.txt");
  a.Label("SYSTEM_START").Cmd(15).Arg(2, ExInt(0)).Arg(40, ExInt(300));
  a.Cmd(0).Arg(3, ExText("x") + ExToText(ExInt(5) * ExInt(-3))).Arg(4, ExFloat(1.5), 0, 2);
  a.Cmd(93).ArgText(0, ExText("T")).ArgText(34, ExText("L")).Arg(3, ExInt(4), 1).Arg(37, ExInt(1));
  a.Cmd(95).Arg(1, ExElem(1003, {ExInt(1)})).ArgText(0, ExText("T")).Arg(19, ExInt(1));
  a.Cmd(93).ArgText(0, ExText("U")).ArgText(34, ExText("L")).ArgText(35, ExElem(1003, {ExInt(1)}));
  a.Cmd(93).ArgText(35, ExText("\x01\x02\x03\x04\x05\x06\x07\x08"
                               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaafa.txt"));
  a.Cmd(94).ArgText(0, ExText("T")).Cmd(16).Arg(9, ExVar(1000) + ExInt(1));
  a.Label("L").Cmd(95).Arg(1, ExVar(1000)).Arg(8, ExInt(1)).Cmd(94);
  return Make(a, nullptr);
}

Seed LabelsSeed() {
  constexpr int kRoutines = 150;
  ScriptAsm a(0, "a.txt");
  ScriptAsm b(1, "b.txt");
  a.Label("SYSTEM_START");
  for (int k = 0; k < kRoutines; k += 7)
    a.Call(Name('F', k), {.ints = {ExInt(k)}, .doubles = {ExFloat(0.5)}, .texts = {ExText("t")}})
        .Assign(ExElem(1002, {ExInt(k)}), ExElem(60, {ExInt(1)}));
  a.Assign(ExVar(1000), ExInt(0));
  a.Loop(ExInt(kRoutines));
  a.CallExpr(ExText("G") + ExToText(ExVar(1000)),
             {.ints = {ExVar(1000)}, .doubles = {}, .texts = {}});
  a.Assign(ExElem(1002, {ExVar(1000)}), ExElem(60, {ExInt(1)}) + ExElem(1002, {ExVar(1000)}));
  a.Assign(ExVar(1000), ExInt(1), 1);
  a.End();
  a.Cmd(102).Arg(0, ExInt(1)).Jump("SYSTEM_START");
  for (int k = 0; k < kRoutines; ++k) {
    a.Label(Name('F', k));
    a.Return({.ints = {ExElem(53, {ExInt(1)}) + ExInt(k)},
              .doubles = {ExElem(54, {ExInt(1)})},
              .texts = {ExElem(55, {ExInt(1)})}});
    b.Label(Name('G', k));
    if (k % 10 == 0) b.Call(Name('F', k));
    b.Return({.ints = {ExElem(53, {ExInt(1)}) * ExInt(2)}, .doubles = {}, .texts = {}});
  }
  return Make(a, &b);
}

Seed LoopsSeed() {
  ScriptAsm a(0, "a.txt");
  a.Label("SYSTEM_START");
  a.Assign(ExVar(1000), ExInt(0));
  a.Loop(ExInt(5));
  a.If(ExVar(48) == ExInt(2)).Continue().End();
  a.Loop(ExInt(3));
  for (int k = 0; k < 300; ++k) a.Cmd(9);
  a.Assign(ExElem(1002, {ExVar(48)}), ExInt(1), 1);
  a.If(ExVar(1000) > ExInt(7)).Break(2).ElseIf(ExVar(1000) == ExInt(3)).IfLeave().Else();
  a.Assign(ExVar(1000), ExInt(1), 1).End();
  a.End();
  a.End();
  a.Label("AGAIN").If(ExVar(1000) < ExInt(20)).Assign(ExVar(1000), ExInt(1), 1).IfRepeat().End();
  a.Cmd(51).Arg(0, ExElem(1005, {ExInt(3)}));
  a.Cmd(90).Arg(0, ExElem(1006, {ExInt(2)})).Arg(1, ExText("u"), 0, kValueText);
  a.Cmd(26).Arg(0, ExVar(1007)).Arg(1, ExFloat(2.5), 0, kValueFloat);
  a.Assign(ExElem(50, {ExElem(1002, {ExInt(1)}, '#')}), ExInt(5), 1);
  a.Cmd(53)
      .ArgText(0, ExText("AGAIN"))
      .Arg(1, ExElem(50, {ExElem(1002, {ExInt(2)}, '#')}))
      .Arg(2, ExInt(1));
  a.Cmd(95).Arg(1, ExElem(52, {ExElem(1003, {ExInt(3)}, '#')})).Arg(19, ExInt(1));
  a.Assign(ExVar(1000), ExToNumber(ExText("0x1F")) + ExToNumber(ExText("0xZZ")));
  a.Assign(ExElem(1003, {ExInt(0)}), ExText("ab"), 1, kValueText);
  a.Assign(ExElem(1004, {ExInt(1)}), ExFloat(7.9), 5, kValueFloat);
  a.Cmd(93).ArgText(0, ExText("T")).ArgText(34, ExText("TL")).Arg(37, ExInt(1));
  a.Cmd(102).Arg(0, ExInt(1)).Jump("SYSTEM_START");
  a.Label("TL").Call("SUB").Cmd(94);
  a.Label("SUB").Cmd(93).ArgText(34, ExText("TM"));
  a.Label("TM").Return();
  return Make(a, nullptr);
}

const VtBytes kList = VtScriptListBytes({{0, "a.txt"}, {1, "b.txt"}});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = ScriptFuzzEngineInit();
  if (!ready) __builtin_trap();
  static const Seed seeds[] = {TasksSeed(), LabelsSeed(), LoopsSeed()};
  const Seed& seed = seeds[size ? data[0] % 3 : 0];
  ScriptFuzzInputBegin();
  LoadScriptFileListBytes(kList.data(), kList.size());
  LoadLabelTableBytes(seed.labels.data(), seed.labels.size());
  if (!seed.sub.empty()) ScriptFileLoadBytes(1, seed.sub.data(), seed.sub.size());
  VtBytes copy = VtMutate(seed.main, data, size);
  if (ScriptFileLoadBytes(0, copy.data(), copy.size()) == 0 && ScriptSystemStartFind() == 0 &&
      TaskSystemStart())
    for (int frame = 0; frame < 3 && !QuitIsRequested(); ++frame) ScriptRunFrame();
  ScriptFuzzInputEnd();
  return 0;
}
