// The variable commands run by the real runner: declarations and their limits, the assignment
// operators on elements, whole variables and system values, the input switches and the label
// test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/test/PlatformTest.h"
#include "script/SysValue.h"
#include "tests/support/VarFlowFixture.h"

namespace {

using Values = std::vector<int64_t>;

// Emits command 29 with the expression as its one argument; these calls produce the values each
// test compares against run.Values().
ScriptAsm& Trace(ScriptAsm& a, const VtExpr& v) { return a.Cmd(29).Arg(0, v); }
// Ends a script with command 52 followed by a jump back to its own label, so execution never runs
// past the last command.
ScriptAsm& Stop(ScriptAsm& a) {
  a.Label("STOP").Cmd(52);
  return a.Jump("STOP");
}
// Declarations: command 51 (int), 26 (double), 90 (text) with the subscripts as dimensions.
ScriptAsm& Declare(ScriptAsm& a, uint8_t command, uint16_t variable,
                   std::initializer_list<VtExpr> dims, const VtExpr& value,
                   uint8_t valueType = kValueInt) {
  // With no subscripts the target is the whole variable; otherwise it is an element whose
  // subscripts become the declared dimensions.
  VtExpr target = dims.size() ? ExElem(variable, dims) : ExVar(variable);
  // The initial value travels as argument 1 with the set operator and the given value type.
  return a.Cmd(command).Arg(0, target).Arg(1, value, kOpSet, valueType);
}

// Each integer case writes a into element k, then applies operator op with b. For example, op 1
// wraps INT64_MAX + 1 to INT64_MIN, op 4 with divisor 0 leaves 9, op 5 gives -7 % 2 = -1, and ops
// 6 to 8 give 12&10=8, 12|10=14 and 12^10=6.
TEST(VarScript, AssignmentOperatorsOnIntegerDoubleAndTextElements) {
  struct IntCase {
    uint8_t op;
    int64_t a, b, want;
  } ints[] = {
      {0, 1, -5, -5},  {1, INT64_MAX, 1, INT64_MIN}, {2, 3, 5, -2},
      {3, 1 << 20, 1 << 20, int64_t{1} << 40},      {4, -7, 2, -3},
      {4, 9, 0, 9},    {4, INT64_MIN, -1, INT64_MIN}, {5, -7, 2, -1},
      {5, 9, 0, 9},    {5, INT64_MIN, -1, 0},         {6, 12, 10, 8},
      {7, 12, 10, 14}, {8, 12, 10, 6},
  };
  // For doubles, ops 5 to 8 work on truncated integers: 7.9 % 2.5 becomes 7 % 2 = 1, and 0.5
  // truncates to 0, so 7.9 is left unchanged. Likewise 5&3=1, 5|2=7 and 5^3=6.
  struct FloatCase {
    uint8_t op;
    double a, b, want;
  } doubles[] = {
      {0, 1, 2.5, 2.5}, {1, 1.25, 2.5, 3.75}, {2, 1, 2.5, -1.5}, {3, 1.5, 3, 4.5},
      {4, 7, 2, 3.5},   {4, 7, 0, 7},         {5, 7.9, 2.5, 1},   {5, 7.9, 0.5, 7.9},
      {6, 5.9, 3.2, 1}, {7, 5.9, 2.1, 7},     {8, 5.9, 3.9, 6},
  };
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  // k picks a separate element for each case; the 32-element definitions below hold the 13 integer
  // cases and the 11 double cases plus the extra 7/2 element.
  int k = 0;
  for (const IntCase& c : ints) {
    a.Assign(ExElem(1000, {ExInt(k)}), ExInt64(c.a));
    a.Assign(ExElem(1000, {ExInt(k)}), ExInt64(c.b), c.op);
    ++k;
  }
  k = 0;
  for (const FloatCase& c : doubles) {
    a.Assign(ExElem(1001, {ExInt(k)}), ExFloat(c.a), 0, kValueFloat);
    a.Assign(ExElem(1001, {ExInt(k)}), ExFloat(c.b), c.op, kValueFloat);
    ++k;
  }
  // An integer value into a double element is evaluated in float arithmetic.
  a.Assign(ExElem(1001, {ExInt(k)}), ExInt(7) / ExInt(2));
  a.Assign(ExVar(1002), ExText("ab"));
  a.Assign(ExVar(1002), ExText("cd"), 1);
  // Operator 1 on text appends, giving "abcd"; operator 2 raises error 101140 and stops the run.
  a.Assign(ExVar(1002), ExText("x"), 2);  // no other operator on texts
  // This -1 would be traced only if the run went on after the error; the empty Values() below
  // shows it did not.
  Trace(a, ExInt(-1));
  Stop(a);
  // Variable 1000 is an integer array, 1001 a double array, each with 32 elements, and 1002 is a
  // single text.
  VarFlowRun run(VarFlowGame(
      {a}, {VarFlowDef(1000, 1, {32}), VarFlowDef(1001, 2, {32}), VarFlowDef(1002, 3)}));
  run.Run();
  k = 0;
  for (const IntCase& c : ints)
    EXPECT_EQ(c.want, VarIntAt(1000, k++)) << "op " << int(c.op) << " " << c.a << ", " << c.b;
  k = 0;
  for (const FloatCase& c : doubles)
    EXPECT_DOUBLE_EQ(c.want, VarGetDouble(1001, k++)) << "op " << int(c.op) << " " << c.a;
  // The extra element holds 7/2 computed in float arithmetic, so 3.5 rather than 3.
  EXPECT_DOUBLE_EQ(3.5, VarGetDouble(1001, k));
  EXPECT_STREQ("abcd", VarStringAt(1002, 0));
  EXPECT_EQ(101140u, run.Error());
  EXPECT_TRUE(run.Values().empty());
}

TEST(VarScript, WholeVariablesAndMalformedAssignments) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Assign(ExTarget(1000), ExInt(4));  // every element
  a.Assign(ExTarget(1001), ExText("t"), 0, kValueText);
  Trace(a, ExElem(1000, {ExInt(2)}));
  Trace(a, ExElem(1001, {ExInt(1)}) == ExText("t"));
  a.Assign(ExTarget(10), ExInt(4));  // a system value as target: nothing
  // Operator 9 is past the 0 to 8 range used above; it raises 101140, so only the two earlier
  // traces, 4 and 1, appear.
  a.Cmd(54).Arg(0, ExVar(1000), 9).Arg(1, ExInt(1));  // operator 9
  Trace(a, ExInt(-1));
  Stop(a);
  VarFlowRun run(
      VarFlowGame({a}, {VarFlowDef(1000, 1, {3}), VarFlowDef(1001, 3, {2})}));
  run.Run();
  EXPECT_EQ(run.Values(), (Values{4, 1}));
  EXPECT_EQ(101140u, run.Error());

  ScriptAsm b(0, "main.txt");
  b.Label("SYSTEM_START");
  // A third argument to command 54 is refused with the same code before anything is traced.
  b.Cmd(54).Arg(0, ExVar(1000)).Arg(1, ExInt(1)).Arg(1, ExInt(2));  // three arguments
  Trace(b, ExInt(-1));
  VarFlowRun again(VarFlowGame({b}, {VarFlowDef(1000, 1)}));
  again.Run();
  EXPECT_EQ(101140u, again.Error());
  EXPECT_TRUE(again.Values().empty());
}

TEST(VarScript, PlainIntegerAssignmentsFollowTheVariablesAsTheyAreNow) {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  a.Assign(ExVar(1000), ExInt(5));
  // The right side is read before the add: 5 + 5 * 2 = 15.
  a.Assign(ExVar(1000), ExVar(1000) * ExInt(2), kOpAdd);
  Trace(a, ExVar(1000));
  a.Assign(ExVar(1000), ExInt(7) % ExInt(2), kOpSet, kValueFloat);  // float arithmetic keeps 7
  Trace(a, ExVar(1000));
  // Redeclaring 1000 as a double changes how the later assignments treat it: 1.5 + 2 = 3.5.
  Declare(a, 26, 1000, {}, ExFloat(1.5), kValueFloat);  // now a double
  a.Assign(ExVar(1000), ExInt(2), kOpAdd);
  Trace(a, ExVar(1000) * ExInt(2));  // read truncated: 3 * 2
  // 1000 is read as the integer 3, so 1001 becomes 4.
  a.Assign(ExVar(1001), ExVar(1000) + ExInt(1));
  Trace(a, ExVar(1001));
  Stop(a);
  VarFlowRun run(VarFlowGame({a}, {VarFlowDef(1000, 1), VarFlowDef(1001, 1)}));
  run.Run();
  EXPECT_EQ(run.Values(), (Values{15, 7, 6, 4}));
  EXPECT_EQ(0u, run.Error());
}

// 2000 × 2000 = 4,000,000 elements is accepted, while 2001 × 2000 is refused with 101100. A zero
// or negative dimension gives 101110, and a 2^32 dimension also gets 101100.
TEST(VarScript, DeclarationLimitsAndRedeclaration) {
  struct Case {
    std::vector<int64_t> dims;
    uint32_t code;
  } cases[] = {
      {{2000, 2000}, 0},     {{2001, 2000}, 101100}, {{0}, 101110},
      {{-3, -4}, 101110},    {{int64_t{1} << 32, 1}, 101100},
  };
  for (const Case& c : cases) {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    std::vector<VtExpr> subs;
    for (int64_t d : c.dims) subs.push_back(ExInt64(d));
    // Build the subscript list by hand: 'V' 1000, the dimensions, ')'.
    VtExpr target = ExRecord('V', {0, 0xE8, 0x03});
    for (const VtExpr& s : subs) target.code.insert(target.code.end(), s.code.begin(), s.code.end());
    VtExpr close = ExRecord(')');
    target.code.insert(target.code.end(), close.code.begin(), close.code.end());
    // Command 51 declares an integer variable with value 5; on success every element, including
    // the last one at index 3999999, holds 5.
    a.Cmd(51).Arg(0, target).Arg(1, ExInt(5));
    Trace(a, ExInt(1));
    Stop(a);
    VarFlowRun run(VarFlowGame({a}));
    run.Run();
    EXPECT_EQ(c.code, run.Error()) << c.dims[0];
    if (c.code == 0) {
      EXPECT_EQ(4000000, VarRecordFind(1000)->elementCount);
      EXPECT_EQ(5, VarIntAt(1000, 3999999));
    }
  }

  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  // 1000 starts as three integers; the later redeclarations replace its type and size, first with
  // 20 doubles of 0.5, then with 2 texts of "s".
  Declare(a, 51, 1000, {ExInt(3)}, ExInt(1));
  a.Assign(ExElem(1000, {ExInt(2)}), ExInt(9));
  Declare(a, 26, 1000, {ExInt(10), ExInt(2)}, ExFloat(0.5), kValueFloat);  // larger
  Trace(a, ExElem(1000, {ExInt(9), ExInt(1)}) * ExInt(4));
  Declare(a, 90, 1000, {ExInt(2)}, ExText("s"), kValueText);  // smaller, text
  Trace(a, ExElem(1000, {ExInt(1)}) == ExText("s"));
  // A plain variable with no dimensions is declared as one element, so the trace reads -8.
  Declare(a, 51, 1001, {}, ExInt(-8));  // no dimensions: one element
  Trace(a, ExVar(1001));
  Stop(a);
  VarFlowRun run(VarFlowGame({a}));
  run.Run();
  EXPECT_EQ(run.Values(), (Values{0, 1, -8}));  // 0.5 * 4 traced through integers: 0
  EXPECT_EQ(0u, run.Error());
  EXPECT_EQ(2, VarRecordFind(1000)->elementCount);
  EXPECT_EQ(1, VarRecordFind(1001)->elementCount);
}

// Declarations read their variable and value themselves: the same results whether the table
// declares both raw (the default) or numbers (text for the text declaration's value).
TEST(VarScript, DeclarationsUnderEveryKindOfTable) {
  // In both passes the traces and element counts must match, whatever kinds the keyword table
  // gives the declaration arguments.
  for (bool numbers : {false, true}) {
    ScriptAsm a(0, "main.txt");
    a.Label("SYSTEM_START");
    Declare(a, 51, 1000, {ExInt(3)}, ExInt(4) + ExInt(3));
    Trace(a, ExElem(1000, {ExInt(2)}));
    // 5/2 in float arithmetic fills all 20 elements with 2.5; the trace reads it as 2, so 2 * 4 =
    // 8.
    Declare(a, 26, 1001, {ExInt(10), ExInt(2)}, ExInt(5) / ExInt(2), kValueFloat);
    Trace(a, ExElem(1001, {ExInt(9), ExInt(1)}) * ExInt(4));
    Declare(a, 90, 1002, {ExInt(2)}, ExText("s"), kValueText);
    Trace(a, ExElem(1002, {ExInt(1)}) == ExText("s"));
    Stop(a);
    VtGame game = VarFlowGame({a});
    if (numbers)
      VtKeywordKindsSet(&game.commands, {{51, 0, 0}, {51, 1, 0}, {26, 0, 0}, {26, 1, 0},
                                          {90, 0, 0}, {90, 1, 1}});
    VarFlowRun run(game);
    run.Run();
    EXPECT_EQ(run.Values(), (Values{7, 8, 1})) << numbers;  // 2.5 read as an integer
    EXPECT_EQ(0u, run.Error()) << numbers;
    EXPECT_EQ(3, VarRecordFind(1000)->elementCount) << numbers;
    EXPECT_EQ(20, VarRecordFind(1001)->elementCount) << numbers;
  }
}

// Backing arrays and flags that SysValueSources is pointed at: per-key state, hold and press
// counts, the two polling flags, and a log of cursor-visibility calls.
int64_t gHold[1024], gPress[1024];
uint8_t gState[1024];
uint8_t gKeyboard = 1, gJoystick = 1;
std::vector<int> gCursor;

TEST(VarScript, SystemValuesThroughScripts) {
  std::memset(gHold, 0, sizeof gHold);
  std::memset(gState, 0, sizeof gState);
  gCursor.clear();
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  // The first trace, 0, shows the -5 was not stored; the second, 6, shows the later assignment
  // was.
  a.Assign(ExVar(150), ExInt(-5));  // key 3: down, so a negative count is refused
  Trace(a, ExVar(150));
  a.Assign(ExVar(150), ExInt(6));
  Trace(a, ExVar(150));
  a.Assign(ExElem(144, {ExInt(2000)}), ExInt(1));  // subscript beyond the table: 107010
  Trace(a, ExInt(-1));
  a.Label("MORE");
  Trace(a, ExVar(49));
  Trace(a, ExVar(108));
  Trace(a, ExElem(1, {ExInt(0)}));
  // After command 50 with 0, 0x100 and 0, both polling flags read 0 (0x100 stored as its low byte
  // 0), and the cursor callback receives 0.
  a.Cmd(50).Arg(0, ExInt(0)).Arg(1, ExInt(0x100)).Arg(2, ExInt(0));
  // Command 53 stores 1 for an existing label and 0 for a missing one. Without keyword 2, element
  // 2 keeps the 77 set before the run.
  a.Cmd(53).ArgText(0, ExText("MORE")).Arg(1, ExElem(1000, {ExInt(0)})).Arg(2, ExInt(1));
  a.Cmd(53).ArgText(0, ExText("NONE")).Arg(1, ExElem(1000, {ExInt(1)})).Arg(2, ExInt(1));
  a.Cmd(53).ArgText(0, ExText("MORE")).Arg(1, ExElem(1000, {ExInt(2)}));  // no keyword 2
  Trace(a, ExElem(1000, {ExInt(0)}));
  Trace(a, ExElem(1000, {ExInt(1)}));
  Trace(a, ExElem(1000, {ExInt(2)}));
  // Value 50 reads and assigns the element a reference names.
  VtExpr ref = ExElem(50, {ExElem(1000, {ExInt(1)}, '#')});
  // Operator 1 adds 5 through the reference, and reading the same reference then traces 5.
  a.Assign(ref, ExInt(5), 1);
  Trace(a, ref);
  Trace(a, ExVar(125) == ExText("SYSTEM"));  // the current task's name
  Stop(a);
  VtGame game = VarFlowGame({a}, {VarFlowDef(1000, 1, {3})});
  // Input key 3 maps to index 40, where the test marks the key down (state 2) with a hold count of
  // 3.
  game.commands.inputKeyMap[3] = 40;
  game.variables.front().intValue = 0;
  VarFlowRun run(game);
  // The sources are filled after the run object is built and before Run, and are reset at the end
  // of the test.
  SysValueSources = SysValueSourceTable{};
  SysValueSources.keyState = gState;
  SysValueSources.keyHold = gHold;
  SysValueSources.keyPress = gPress;
  SysValueSources.keyCount = 1024;
  SysValueSources.keyboardPolling = &gKeyboard;
  SysValueSources.joystickPolling = &gJoystick;
  SysValueSources.cursorVisibleSet = [](uint8_t v) { gCursor.push_back(v); };
  gState[40] = 2;
  gHold[40] = 3;
  PlatformTestClockSet(4321);
  // Element 2 is preset so the label test that has no keyword 2 can be seen to leave it alone.
  VarRecordFind(1000)->ints[2] = 77;
  run.Run();
  EXPECT_EQ(run.Values(), (Values{0, 6}));
  // The out-of-range subscript stops the first run after the two traces.
  EXPECT_EQ(107010u, run.Error());
  // The rest, from the label on.
  ErrorReportsReset();
  EngineRun.QuitRequested.store(0);
  TaskContext* t = run.Task("SYSTEM");
  t->pc = LabelTable.labels[LabelFind("MORE")].position;
  run.Run();
  // 4321 is the test clock set above. The following 1, 0 and 77 are the three label-test elements,
  // then come 5 from the reference and 1 from the task-name test.
  EXPECT_EQ(run.Values(), (Values{999, 481, 4321, 1, 0, 77, 5, 1}));
  EXPECT_EQ(0u, run.Error());
  EXPECT_EQ(0, gKeyboard);
  EXPECT_EQ(0, gJoystick);  // the low byte
  EXPECT_EQ(gCursor, std::vector<int>{0});
  SysValueSources = SysValueSourceTable{};
}

}  // namespace
