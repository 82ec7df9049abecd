// Games of the size real games have, built with the compiled-data builder and run by the whole
// engine (start-up, the frame function, every module): calls to hundreds of labels with
// arguments and return values, loops longer than their script's expression bytes, answers into
// elements named through references, conversions that are no numbers, declarations without an
// initial value, tasks restarted at a label from inside a call, slots that a command table
// decodes differently, the memory the variables may take, and the system values that the core's
// records answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/EngineState.h"
#include "core/ObjectTree.h"
#include "core/Settings.h"
#include "platform/PlatformText.h"
#include "script/ScriptData.h"
#include "script/SysValue.h"
#include "script/Task.h"
#include "script/Var.h"
#include "tests/EngineGameRun.h"

namespace {

constexpr int kRoutines = 150;  // routines per script: with SYSTEM_START and the idle labels,
                                // the label indices run from 0 past 300

// "F12", "G7": the routines' label names.
std::string Routine(char script, int k) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%d", script, k);
  return name;
}

VtExpr Ref(uint16_t variable, int64_t element) {
  return ExElem(variable, {ExInt(element)}, '#');  // (variable << 32) + element
}

// Two scripts of 150 routines each. Routine "Fk" (main.txt) returns its int argument 1 plus k;
// "Gk" (sub.txt) also returns its double argument 1 doubled and its text argument 1. SYSTEM_START
// calls every "Fk" by its literal name (resolved at load) and every "Gk" by a name computed in a
// loop, and keeps what they returned.
TEST(ScriptGame, CallsReachEveryLabelOfAGameWithHundredsOfLabels) {
  ScriptAsm main(0, "main.txt");
  ScriptAsm sub(1, "sub.txt");
  main.Label("SYSTEM_START");
  for (int k = 0; k < kRoutines; ++k) {
    main.Call(Routine('F', k), {.ints = {ExInt(1000 * k)}, .doubles = {}, .texts = {}});
    main.Assign(ExElem(1000, {ExInt(k)}), ExElem(60, {ExInt(1)}));
  }
  main.Assign(ExVar(1002), ExInt(0));
  main.Loop(ExInt(kRoutines));
  main.CallExpr(ExText("G") + ExToText(ExVar(1002)),
                {.ints = {ExVar(1002)}, .doubles = {ExFloat(0.25)}, .texts = {ExText("t")}});
  main.Assign(ExElem(1001, {ExVar(1002)}),
              ExElem(60, {ExInt(1)}) + ExElem(61, {ExInt(1)}) * ExFloat(8.0) +
                  (ExElem(62, {ExInt(1)}) == ExText("t")) * ExInt(1000),
              0, kValueFloat);
  main.Assign(ExVar(1002), ExInt(1), 1);
  main.End();
  GameIdle(main);
  for (int k = 0; k < kRoutines; ++k) {
    main.Label(Routine('F', k));
    main.Return({.ints = {ExElem(53, {ExInt(1)}) + ExInt(k)}, .doubles = {}, .texts = {}});
    sub.Label(Routine('G', k));
    sub.Return({.ints = {ExElem(53, {ExInt(1)}) + ExInt(k)},
                .doubles = {ExElem(54, {ExInt(1)}) * ExFloat(2.0)},
                .texts = {ExElem(55, {ExInt(1)})}});
  }
  GameIdle(sub);
  EngineGameRun run(GameOf({main, sub}, {GameVar(1000, 1, {kRoutines}),
                                         GameVar(1001, 1, {kRoutines}), GameVar(1002, 1)}));
  ASSERT_TRUE(run.Started()) << run.Error();
  ASSERT_GT(LabelTable.count, 300u);
  run.Frames(1);
  EXPECT_EQ(0u, run.Error()) << ErrorLastReport().text;
  for (int k = 0; k < kRoutines; ++k) {
    ASSERT_EQ(1001 * k, VarIntAt(1000, k)) << "F" << k;
    ASSERT_EQ(2 * k + 4 + 1000, VarIntAt(1001, k)) << "G" << k;  // ints, 0.5 * 8, the text
  }
}

// The loop's end position (its second descriptor's length field) lies far past the few bytes
// of expressions its script has.
TEST(ScriptGame, LoopLongerThanItsScriptsExpressionsRuns) {
  ScriptAsm main(0, "main.txt");
  main.Label("SYSTEM_START").Call("LOOPS");
  main.Assign(ExVar(1001), ExInt(1));
  GameIdle(main);
  ScriptAsm loops(1, "loops.txt");
  loops.Label("LOOPS").Loop(ExInt(3));
  loops.Assign(ExVar(1000), ExInt(1), 1);
  for (int k = 0; k < 400; ++k) loops.Cmd(9);  // instructions without arguments
  loops.End().Return();
  ASSERT_LT(loops.expressions.size(), 400u);
  EngineGameRun run(GameOf({main, loops}, {GameVar(1000, 1), GameVar(1001, 1)}));
  ASSERT_TRUE(run.Started()) << run.Error();
  run.Frames(1);
  EXPECT_EQ(0u, run.Error()) << ErrorLastReport().text;
  EXPECT_EQ(3, VarIntAt(1000, 0));
  EXPECT_EQ(1, VarIntAt(1001, 0));
}

// Commands that answer into a variable element write into the element that "50[ref]" (numbers)
// or "52[ref]" (texts) names.
TEST(ScriptGame, AnswersIntoElementReferencesReachTheReferencedElements) {
  struct Case {
    const char* what;
    int64_t element;  // of 1010 (numbers) or 1011 (texts)
    bool text;
    int64_t number;  // the answer expected
    const char* textAnswer;
  };
  const Case cases[] = {
      {"label test (53)", 1, false, 1, nullptr},
      {"task query, active (95)", 2, false, 1, nullptr},
      {"graphics query, width (4)", 3, false, 640, nullptr},
      {"task query, script name (95)", 1, true, 0, "main.txt"},
      {"graphics query, rule mask (4)", 2, true, 0, ""},
  };
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(53).ArgText(0, ExText("SYSTEM_START")).Arg(1, ExElem(50, {Ref(1010, 1)})).Arg(2, ExInt(1));
  a.Cmd(95).Arg(1, ExElem(50, {Ref(1010, 2)})).Arg(3, ExInt(1));
  a.Cmd(4).ArgText(0, ExText(":/W0/")).Arg(13, ExInt(1)).Arg(30, ExElem(50, {Ref(1010, 3)}));
  a.Cmd(95).Arg(1, ExElem(52, {Ref(1011, 1)})).Arg(6, ExInt(1));
  a.Cmd(4).ArgText(0, ExText(":/W0/")).Arg(10, ExInt(1)).Arg(30, ExElem(52, {Ref(1011, 2)}));
  // Assignment through the references stores as before.
  a.Assign(ExElem(50, {Ref(1010, 4)}), ExInt(7));
  a.Assign(ExElem(52, {Ref(1011, 4)}), ExText("set"), 0, kValueText);
  GameIdle(a);
  VtVarDef numbers = GameVar(1010, 1, {5});
  numbers.intValue = -1;
  VtVarDef texts = GameVar(1011, 3, {5});
  texts.textValue = ExText("old");
  EngineGameRun run(GameOf({a}, {numbers, texts}));
  ASSERT_TRUE(run.Started()) << run.Error();
  run.Frames(1);
  EXPECT_EQ(0u, run.Error()) << ErrorLastReport().text;
  for (const Case& c : cases) {
    if (c.text)
      EXPECT_STREQ(c.textAnswer, VarStringAt(1011, c.element)) << c.what;
    else
      EXPECT_EQ(c.number, VarIntAt(1010, c.element)) << c.what;
  }
  EXPECT_EQ(7, VarIntAt(1010, 4));
  EXPECT_STREQ("set", VarStringAt(1011, 4));
  EXPECT_EQ(-1, VarIntAt(1010, 0));  // nothing else was written
  EXPECT_STREQ("old", VarStringAt(1011, 0));
}

// A "0x" text that holds no hexadecimal number converts without a report, and the command that
// evaluates it runs.
TEST(ScriptGame, HexTextsThatAreNoNumbersStillRunTheirCommand) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {
      {"0x1F", 31}, {"0xffffffffffffffff", -1}, {"0x", 0}, {"0xZZ", 0}, {"0x11112222333344445", 0},
  };
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  int k = 0;
  for (const Case& c : cases) {
    a.Assign(ExElem(1000, {ExInt(k)}), ExToNumber(ExText(c.text)) + ExInt(5));
    a.If(ExToNumber(ExText(c.text)) == ExInt(c.value));
    a.Assign(ExElem(1001, {ExInt(k)}), ExInt(1));
    a.End();
    ++k;
  }
  GameIdle(a);
  VtVarDef values = GameVar(1000, 1, {k});
  values.intValue = -100;
  EngineGameRun run(GameOf({a}, {values, GameVar(1001, 1, {k})}));
  ASSERT_TRUE(run.Started()) << run.Error();
  run.Frames(1);
  EXPECT_EQ(0u, run.Error()) << ErrorLastReport().text;
  k = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int64_t>(static_cast<uint64_t>(c.value) + 5), VarIntAt(1000, k))
        << c.text;
    EXPECT_EQ(1, VarIntAt(1001, k)) << c.text;
    ++k;
  }
}

// Declarations with only the variable (and its dimensions) give the type's empty value.
TEST(ScriptGame, DeclarationsWithoutAnInitialValue) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(51).Arg(0, ExElem(1000, {ExInt(4)}));
  a.Cmd(26).Arg(0, ExElem(1001, {ExInt(2), ExInt(3)}));
  a.Cmd(90).Arg(0, ExVar(1002));
  a.Assign(ExElem(1000, {ExInt(3)}), ExInt(9), 1);
  a.Assign(ExVar(1002), ExText("x"), 1, kValueText);
  a.Assign(ExVar(1003), ExInt(1));
  GameIdle(a);
  EngineGameRun run(GameOf({a}, {GameVar(1003, 1)}));
  ASSERT_TRUE(run.Started()) << run.Error();
  run.Frames(1);
  EXPECT_EQ(0u, run.Error()) << ErrorLastReport().text;
  ASSERT_EQ(4, VarRecordFind(1000)->elementCount);
  EXPECT_EQ(9, VarIntAt(1000, 3));
  EXPECT_EQ(0, VarIntAt(1000, 0));
  ASSERT_EQ(2, VarRecordFind(1001)->type);
  EXPECT_EQ(6, VarRecordFind(1001)->elementCount);
  EXPECT_DOUBLE_EQ(0.0, VarGetDouble(1001, 5));
  EXPECT_STREQ("x", VarStringAt(1002, 0));
  EXPECT_EQ(1, VarIntAt(1003, 0));
}

// Command 93 with a label on the task that runs it, from inside a call: the task starts afresh
// at the label, so the RETURN there ends the task instead of going back into the old caller.
TEST(ScriptGame, TaskRestartedAtALabelFromInsideACallLeavesTheCall) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(93).ArgText(0, ExText("T")).ArgText(34, ExText("TA"));
  GameIdle(a);
  a.Label("TA").Call("SUB");
  a.Assign(ExVar(1001), ExInt(99));  // the old caller: never reached again
  a.Cmd(102).Arg(0, ExInt(1));
  a.Label("SUB").Cmd(93).ArgText(34, ExText("TB"));
  a.Label("TB").Assign(ExVar(1000), ExVar(1000) + ExInt(1));
  a.Cmd(95).Arg(1, ExVar(1002)).Arg(17, ExInt(1));  // call depth here
  a.Return();
  EngineGameRun run(GameOf({a}, {GameVar(1000, 1), GameVar(1001, 1), GameVar(1002, 1)}));
  ASSERT_TRUE(run.Started()) << run.Error();
  run.Frames(3);
  EXPECT_EQ(0u, run.Error()) << ErrorLastReport().text;
  EXPECT_EQ(1, VarIntAt(1000, 0));
  EXPECT_EQ(0, VarIntAt(1001, 0));
  EXPECT_EQ(0, VarIntAt(1002, 0));
  // The return at depth 0 ended the task.
  EXPECT_EQ(nullptr, ObjectNodeFind(ObjectTrees[kObjectTreeTasks].root, "T", kObjectFindLeaf));
}

// A command table that decodes the call's double arguments as numbers (not raw expressions):
// the slot that held a raw argument in the instruction before holds none now.
TEST(ScriptGame, SlotsKeepNoRawExpressionOfAnEarlierInstruction) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Cmd(51).Arg(0, ExVar(1000)).Arg(1, ExInt(77));                    // slot 2: a raw argument
  a.Call("R", {.ints = {}, .doubles = {ExFloat(2.5)}, .texts = {}});  // slot 2: a number
  a.Assign(ExVar(1001), ExElem(61, {ExInt(1)}) * ExFloat(100.0), 0, kValueFloat);
  GameIdle(a);
  a.Label("R").Return({.ints = {}, .doubles = {ExElem(54, {ExInt(1)})}, .texts = {}});
  VtGame game = GameOf({a}, {GameVar(1001, 2)});
  for (VtKeywordDef& k : game.commands.commands[44].keywords)
    if (k.kind == 2) k.kind = 0;
  EngineGameRun run(game);
  ASSERT_TRUE(run.Started()) << run.Error();
  run.Frames(1);
  EXPECT_EQ(0u, run.Error()) << ErrorLastReport().text;
  EXPECT_EQ(77, VarIntAt(1000, 0));
  // The call evaluates its doubles itself, declared numbers or raw: 2.5, not the 77 of the
  // earlier instruction's slot.
  EXPECT_DOUBLE_EQ(250.0, VarGetDouble(1001, 0));
}

// Text arrays at the element limit, many of them: the definitions ask for far more than the
// variables may hold. Start-up ends with the out-of-memory report before the allocation that
// would pass the budget; the arrays already made hold only their pointers.
TEST(ScriptGame, DefinitionsBeyondTheMemoryBudgetEndStartUpWithAReport) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  GameIdle(a);
  std::vector<VtVarDef> vars;
  for (uint16_t k = 0; k < 64; ++k) {
    VtVarDef d = GameVar(static_cast<uint16_t>(1000 + k), 3, {2000, 2000});
    d.textValue = ExText(std::string(40, 'x'));
    vars.push_back(d);
  }
  ASSERT_LE(VtVarDefsBytes(vars).size(), 4096u);
  EngineGameRun run(GameOf({a}, vars));
  EXPECT_NE(0, run.startup);
  EXPECT_EQ(kErrMemory, run.Error());
  EXPECT_LE(VarMemoryHeld(), kVarMemoryLimit);
  EXPECT_GT(VarMemoryHeld(), kVarMemoryLimit / 2);
  EXPECT_STREQ(std::string(40, 'x').c_str(), VarStringAt(1000, 3999999));
}

// A script that declares text arrays at the element limit, one after another, without initial
// values: the declaration that would pass the budget is refused with the out-of-memory report
// before it allocates; the arrays declared before it stay.
TEST(ScriptGame, DeclarationsBeyondTheMemoryBudgetAreRefused) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  for (uint16_t k = 0; k < 40; ++k) {
    a.Cmd(90).Arg(0, ExElem(static_cast<uint16_t>(1002 + k), {ExInt(2000), ExInt(2000)}));
    a.Assign(ExVar(1000), ExInt(1), 1);
  }
  GameIdle(a);
  EngineGameRun run(GameOf({a}, {GameVar(1000, 1)}));
  ASSERT_TRUE(run.Started()) << run.Error();
  run.Frames(1);
  EXPECT_EQ(kErrMemory, run.Error());
  const int64_t made = VarIntAt(1000, 0);
  ASSERT_GT(made, 10);
  ASSERT_LT(made, 40);
  EXPECT_LE(VarMemoryHeld(), kVarMemoryLimit);
  EXPECT_EQ(4000000, VarRecordFind(1002 + made - 1)->elementCount);
  EXPECT_STREQ("", VarStringAt(1002 + made - 1, 3999999));
  EXPECT_EQ(0, VarRecordFind(1002 + made)->elementCount);
}

// The system values whose sources are the core's records, read by the script of a game that the
// engine started with two arguments and a settings file (entry 1 cleared, entry 10 set: both the
// reverse of their defaults).
TEST(ScriptGame, SystemValuesOfTheCoreReadThroughTheStartedEngine) {
  const int kNumbers[] = {2,   3,   4,   9,   11,  13,  108, 109, 110, 112, 113, 115, 116,
                          121, 124, 126, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142};
  constexpr int kCount = sizeof kNumbers / sizeof kNumbers[0];
  const int kTexts[] = {103, 104, 105};
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  for (int i = 0; i < kCount; ++i)
    a.Assign(ExElem(1000, {ExInt(i)}), ExVar(static_cast<uint16_t>(kNumbers[i])));
  for (int i = 0; i < 4; ++i)
    a.Assign(ExElem(1001, {ExInt(i)}), ExElem(12, {ExInt(i)}), 0, kValueText);
  for (int i = 0; i < 3; ++i)
    a.Assign(ExElem(1001, {ExInt(4 + i)}), ExVar(static_cast<uint16_t>(kTexts[i])), 0, kValueText);
  GameIdle(a);
  VtGame game = GameOf({a}, {GameVar(1000, 1, {kCount}), GameVar(1001, 3, {7})});
  game.slotsValue = 4242;
  game.config.debug = 1;
  VtBytes settings(128, 0);
  settings[10 * 4] = 1;  // entry 10: the scripts' switch; entry 1 (default 1) is 0
  const std::string second = "\xE4\xBA\x8C";  // "二" as the system gives it (UTF-8)
  EngineGameRun run(game, {"one", second}, settings);
  ASSERT_TRUE(run.Started()) << run.Error();
  run.Frames(1);
  EXPECT_EQ(0u, run.Error()) << ErrorLastReport().text;

  auto window = [](int index, bool height) {
    const GameWindow* w = EngineRun.GameWindowTable[index];
    return w ? static_cast<int64_t>(height ? w->height : w->width) : 0;
  };
  const int64_t want[kCount] = {
      255,  // the OS code of a build the start-up table does not list
      0,    // no DirectX
      EngineRun.ConfigSoundByte != 0,
      EngineProcess.FolderNotWritable,
      1,  // debug mode
      2,  // two arguments
      481,
      1,
      1,  // the version, the frame counter and the pass counter in the first frame
      0,  // settings entry 1
      EngineRun.D3dLayerMode,
      EngineProcess.DesktopWidth,
      EngineProcess.DesktopHeight,
      1,  // settings entry 10
      4242,
      ObjectTrees[kObjectTreeTasks].root->childCount,
      640,
      640,
      window(1, false),
      window(2, false),
      window(3, false),
      480,
      480,
      window(1, true),
      window(2, true),
      window(3, true)};
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(want[i], VarIntAt(1000, i)) << kNumbers[i];
  EXPECT_GT(EngineProcess.DesktopWidth, 0);
  EXPECT_EQ(PlatformUtf8ToCp932(run.args[0]), VarStringAt(1001, 0));
  EXPECT_STREQ("one", VarStringAt(1001, 1));
  EXPECT_STREQ("\x93\xF1", VarStringAt(1001, 2));  // kept in Shift-JIS
  EXPECT_STREQ("", VarStringAt(1001, 3));
  const std::string folder = SysValueFolderText(run.dir.path);
  EXPECT_EQ(folder, VarStringAt(1001, 4));
  EXPECT_EQ(folder, VarStringAt(1001, 5));
  EXPECT_EQ(folder + "save\\", VarStringAt(1001, 6));
}

}  // namespace
