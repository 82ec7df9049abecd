// Fuzzes the task state text as command 93 restores it (keyword 35): the text (a whole input, or
// changes to a valid text: VtFuzzFile) is restored into a task of a script that stands in IF
// blocks, loops and calls. A restored task then runs two frames, so every record the text gave
// is used by the block, loop and call commands that follow (leave, repeat, break, continue, loop
// end, return, jumps from inside a routine).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/ScriptFuzz.h"
#include "tools/lib/VtBuildMutate.h"

namespace {

struct Game {
  VtBytes script;
  VtBytes labels;
  uint32_t inner = 0;  // an instruction inside the blocks
};

Game MakeGame() {
  ScriptAsm a(0, "a.txt");
  a.Label("SYSTEM_START").Cmd(102).Arg(0, ExInt(1)).Jump("SYSTEM_START");
  a.If(ExVar(1000) < ExInt(30)).Loop(ExInt(3));
  a.Label("TL");
  Game g;
  g.inner = a.Here();
  a.Assign(ExVar(1000), ExInt(1), 1);
  a.If(ExVar(48) == ExInt(2)).Continue().ElseIf(ExVar(1000) > ExInt(20)).Break().End();
  a.Call("SUB").If(ExVar(1000) == ExInt(5)).IfLeave(2).End();
  a.End();
  a.IfRepeat();
  a.End();
  a.Jump("TL");
  a.Label("SUB").Jump("TL2");
  a.Label("TL2").Assign(ExVar(1000), ExInt(1), 1).Return();
  g.script = a.Bytes(ScriptXorKey);
  g.labels = VtLabelTableBytes(a.labels);
  return g;
}

void Put(std::string& out, uint32_t v, int letters) {
  for (int k = letters - 1; k >= 0; --k) out += static_cast<char>('a' + ((v >> (4 * k)) & 15));
}

// A state with one IF, one call and one loop level inside the script's blocks.
VtBytes ValidText(uint32_t inner) {
  std::string t = "\x01\x02\x03\x04\x05\x06\x07\x08";
  Put(t, 1, 2);  // IF depth, then loop depth, IF position and end of its record
  Put(t, 0, 2);
  Put(t, inner - 2, 8);
  Put(t, inner + 20, 8);
  Put(t, 1, 2);  // call depth, then IF depth, loop depth, return position, 0, caller script
  Put(t, 1, 2);
  Put(t, 1, 2);
  Put(t, inner + 5, 8);
  Put(t, 0, 4);
  Put(t, 0, 4);
  Put(t, 1, 2);  // loop depth, then IF depth, start, end, counter, limit
  Put(t, 1, 2);
  Put(t, inner, 8);
  Put(t, inner + 18, 8);
  Put(t, 1, 8);
  Put(t, 3, 8);
  Put(t, 0, 8);  // the block value, the pc, the script name
  Put(t, inner, 8);
  Put(t, 5, 8);
  t += "a.txt";
  return VtBytes(t.begin(), t.end());
}

const VtBytes kList = VtScriptListBytes({{0, "a.txt"}, {1, "b.txt"}});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = ScriptFuzzEngineInit();
  if (!ready) __builtin_trap();
  static const Game game = MakeGame();
  static const VtBytes valid = ValidText(game.inner);
  VtBytes text = VtFuzzFile(valid, data, size);
  text.push_back(0);
  ScriptFuzzInputBegin();
  LoadScriptFileListBytes(kList.data(), kList.size());
  LoadLabelTableBytes(game.labels.data(), game.labels.size());
  if (ScriptFileLoadBytes(0, game.script.data(), game.script.size()) == 0 &&
      ScriptSystemStartFind() == 0 && TaskSystemStart()) {
    ObjectNode* node = ObjectNodeCreate(ObjectTrees[kObjectTreeTasks].root, "T", false, 1);
    TaskContext* t = node ? TaskContextAttach(node) : nullptr;
    if (t && TaskStateRestore(reinterpret_cast<const char*>(text.data()), t) >= 0) {
      EngineRun.QuitRequested.store(0);
      for (int frame = 0; frame < 2 && !QuitIsRequested(); ++frame) ScriptRunFrame();
    }
  }
  ScriptFuzzInputEnd();
  return 0;
}
