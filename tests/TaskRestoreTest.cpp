// Task state texts restored by command 93 (keyword 35) in a game run by the whole engine: a text
// whose record bytes disagree with its depths is refused before anything changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ObjectTree.h"
#include "script/Task.h"
#include "tests/EngineGameRun.h"

namespace {

// A task state text, field by field (the layout command 95 writes with keyword 19).
struct StateText {
  struct If {
    uint32_t loopDepth, ifPc, endPc;
  };
  struct Call {
    uint32_t ifDepth, loopDepth, returnPc, script;
  };
  struct Loop {
    uint32_t ifDepth, startPc, endPc, counter, limit;
  };
  std::vector<If> ifs;
  std::vector<Call> calls;
  std::vector<Loop> loops;
  uint32_t pc = 0;
  std::string name = "main.txt";

  // Each number as hexadecimal digits written 'a' + digit, most significant first.
  static void Put(std::string& out, uint32_t v, int letters) {
    for (int k = letters - 1; k >= 0; --k) out += static_cast<char>('a' + ((v >> (4 * k)) & 15));
  }
  std::string Text() const {
    std::string t = "\x01\x02\x03\x04\x05\x06\x07\x08";
    Put(t, static_cast<uint32_t>(ifs.size()), 2);
    for (const If& r : ifs) {
      Put(t, r.loopDepth, 2);
      Put(t, r.ifPc, 8);
      Put(t, r.endPc, 8);
    }
    Put(t, static_cast<uint32_t>(calls.size()), 2);
    for (const Call& r : calls) {
      Put(t, r.ifDepth, 2);
      Put(t, r.loopDepth, 2);
      Put(t, r.returnPc, 8);
      Put(t, 0, 4);
      Put(t, r.script, 4);
    }
    Put(t, static_cast<uint32_t>(loops.size()), 2);
    for (const Loop& r : loops) {
      Put(t, r.ifDepth, 2);
      Put(t, r.startPc, 8);
      Put(t, r.endPc, 8);
      Put(t, r.counter, 8);
      Put(t, r.limit, 8);
    }
    Put(t, 0, 8);
    Put(t, pc, 8);
    Put(t, static_cast<uint32_t>(name.size()), 8);
    return t + name;
  }
};

// One IF, one call and one loop level, all consistent: the texts below change one byte of it.
StateText Consistent() {
  StateText s;
  s.ifs = {{1, 3, 9}};
  s.calls = {{1, 1, 4, 0}};
  s.loops = {{1, 4, 8, 1, 2}};
  s.pc = 5;
  return s;
}

// "SYSTEM" starts task "T" inactive at a label inside an IF and a loop, waits a frame, then gives
// T the state text.
VtGame RestoreGame(const std::string& text) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(93).ArgText(0, ExText("T")).ArgText(34, ExText("TL")).Arg(1, ExInt(0));
  a.Cmd(102).Arg(0, ExInt(1));
  a.Cmd(93).ArgText(0, ExText("T")).ArgText(35, ExText(text));
  GameIdle(a);
  a.If(ExInt(0)).Loop(ExInt(1));
  a.Label("TL").Cmd(102).Arg(0, ExInt(1));
  a.End().End();
  return GameOf({a});
}

TaskContext* TaskT() {
  return TaskContextOf(ObjectNodeFind(ObjectTrees[kObjectTreeTasks].root, "T", kObjectFindLeaf));
}

std::string Encoded(const TaskContext* t) {
  static char text[kTaskStateTextMax];
  return TaskStateEncode(text, sizeof text, t) >= 0 ? std::string(text) : std::string();
}

TEST(TaskRestore, ConsistentTextIsRestored) {
  EngineGameRun run(RestoreGame(Consistent().Text()));
  ASSERT_TRUE(run.Started()) << run.Error();
  run.Frames(2);
  EXPECT_EQ(0u, run.Error()) << ErrorLastReport().text;
  const TaskContext* t = TaskT();
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(Consistent().Text(), Encoded(t));
  EXPECT_EQ(1, t->callDepth);
  EXPECT_EQ(5u, t->pc);
}

TEST(TaskRestore, RecordBytesBeyondTheDepthsAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    void (*change)(StateText&);
  };
  const Case cases[] = {
      {"IF record's loop depth above the loop depth", [](StateText& s) { s.ifs[0].loopDepth = 2; }},
      {"IF record's loop depth negative as a byte", [](StateText& s) { s.ifs[0].loopDepth = 200; }},
      {"loop record's IF depth above the IF depth", [](StateText& s) { s.loops[0].ifDepth = 3; }},
      {"loop record's IF depth 255", [](StateText& s) { s.loops[0].ifDepth = 255; }},
      {"call frame's IF depth above the IF depth", [](StateText& s) { s.calls[0].ifDepth = 2; }},
      {"call frame's loop depth 64", [](StateText& s) { s.calls[0].loopDepth = 64; }},
      {"call frame's script beyond the list", [](StateText& s) { s.calls[0].script = 7; }},
      {"IF depth 64", [](StateText& s) { s.ifs.resize(64, s.ifs[0]); }},
  };
  for (const Case& c : cases) {
    StateText s = Consistent();
    c.change(s);
    EngineGameRun run(RestoreGame(s.Text()));
    ASSERT_TRUE(run.Started()) << run.Error();
    run.Frames(1);
    const TaskContext* t = TaskT();
    ASSERT_NE(nullptr, t) << c.what;
    const std::string before = Encoded(t);
    const int8_t ifDepth = t->ifDepth, callDepth = t->callDepth, loopDepth = t->loopDepth;
    run.Frames(1);
    EXPECT_EQ(kErrTaskStateMalformed, run.Error()) << c.what;
    ASSERT_EQ(t, TaskT()) << c.what;
    EXPECT_EQ(before, Encoded(t)) << c.what;
    EXPECT_EQ(ifDepth, t->ifDepth) << c.what;
    EXPECT_EQ(callDepth, t->callDepth) << c.what;
    EXPECT_EQ(loopDepth, t->loopDepth) << c.what;
  }
}

}  // namespace
