// Fuzzes the compiled-script loader with label pre-resolution, in the engine's own set-up
// (tests/fuzz/ScriptFuzz.h: the engine's label evaluator and expression forms, the default
// command table), over a list of 2 scripts and their labels. An input whose first byte has bit 7
// set is a whole file, scrambled from offset 32 on so that the fuzzer's bytes are the plain
// instruction and descriptor areas; with bit 6 set it describes changes to a valid assembled
// script (VtMutate; the scramble is an XOR, so changes to the scrambled file are the same changes
// to the plain one); any other input gets a consistent header made from its first three bytes
// (instruction count, descriptor count, expression size) and its remaining bytes as the plain
// areas, so that the fuzzer reaches the instruction checks and the pre-resolution.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/ScriptFuzz.h"
#include "tools/lib/VtBuildMutate.h"

static int32_t ScriptFileLoadBytesAt0(const uint8_t* data, size_t size) {
  // A fresh list each run, so script 0 is loaded again.
  static const VtBytes l = VtScriptListBytes({{0, "a"}, {1, "b"}});
  LoadScriptFileListBytes(l.data(), l.size());
  return ScriptFileLoadBytes(0, data, size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (!ScriptFuzzEngineInit()) return false;
    VtBytes l = VtScriptListBytes({{0, "a"}, {1, "b"}});
    VtBytes b = VtLabelTableBytes({{"a", 0, 0}, {"SYSTEM_START", 1, 1}, {"x", 2, 0}});
    return LoadScriptFileListBytes(l.data(), l.size()) == 0 &&
           LoadLabelTableBytes(b.data(), b.size()) == 0;
  }();
  if (!ready) return 0;
  std::vector<uint8_t> copy(data, data + size);  // exact size, so overreads are seen
  if (size >= 1 && (data[0] & 0xC0) == 0x40) {
    static const VtBytes valid = [] {
      ScriptAsm a(0, "a.txt");
      a.Label("a").If(ExVar(1000) > ExInt(2)).Loop(ExInt(3)).Break().End().ElseIf(ExInt(1));
      a.Jump("x").Call("SYSTEM_START", {.ints = {ExInt(1)}, .doubles = {ExFloat(2)}, .texts = {}});
      a.Else().JumpExpr(ExText("a") + ExToText(ExVar(1000))).End();
      a.Cmd(87).ArgText(0, ExText("s")).Arg(10, ExInt(5), 1).Cmd(106).Arg(0, ExText("t"));
      a.Assign(ExElem(1000, {ExInt(1)}), ExInt(2), 1);
      a.Return({.ints = {}, .doubles = {}, .texts = {ExText("r")}});
      return a.Bytes(ScriptXorKey);
    }();
    copy = VtMutate(valid, data, size);
  } else if (size >= 3 && !(data[0] & 0x80)) {
    uint32_t areas[4] = {4u * (data[0] & 15), 12u * data[1], data[2], 4u * (data[0] & 15)};
    std::vector<uint8_t> body(data + 3, data + size);
    body.resize(areas[0] + areas[1] + areas[2] + areas[3]);
    copy.assign(32, 0);
    copy[8] = data[0] & 15;
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) copy[12 + 4 * a + b] = static_cast<uint8_t>(areas[a] >> (8 * b));
    size_t at = 0;
    for (uint32_t area : areas) {
      ScriptUnscramble(body.data() + at, area, ScriptXorKey);
      at += area;
    }
    copy.insert(copy.end(), body.begin(), body.end());
    copy.shrink_to_fit();
  } else if (copy.size() > 32) {
    ScriptUnscramble(copy.data() + 32, copy.size() - 32, ScriptXorKey);
  }
  ScriptFileLoadBytesAt0(copy.data(), copy.size());
  EngineRun.QuitRequested.store(0);
  return 0;
}
