// Variables: allocation limits, the assignment operators, definitions, setters and readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/FileSource.h"
#include "script/ScriptData.h"
#include "script/Var.h"
#include "tests/support/TestSupport.h"
#include "tools/lib/VtBuild.h"

namespace {

// Every test gets a fresh engine with variable records up to number 1100 loaded from generated
// slot bytes.
class Var : public ::testing::Test {
 protected:
  void SetUp() override {
    TestEngineReset();
    VarModuleInit();
    VtBytes slots = VtVariableSlotsBytes(1100);
    ASSERT_EQ(0, LoadVariableSlotsBytes(slots.data(), slots.size()));
  }
  void TearDown() override { TestEngineReset(); }

  // Writes the dimensions straight into the record, clearing all dimension slots first; the alloc
  // functions then size the variable from them. An empty list gives one element.
  static void Shape(int64_t variable, std::vector<int32_t> dims) {
    VarRecord* v = VarRecordFind(variable);
    v->dimensionCount = static_cast<int8_t>(dims.size());
    std::memset(v->dimensions, 0, sizeof v->dimensions);
    for (size_t i = 0; i < dims.size(); ++i) v->dimensions[i] = dims[i];
  }
  // Returns the code of the last reported error, or 0 when none was reported.
  static uint32_t LastCode() { return ErrorReportCount() ? ErrorLastReport().code : 0; }
};

// The same element is reset to a before each case. Op 2 wraps INT64_MIN - 1 to INT64_MAX, and op 3
// wraps INT64_MAX * 2 to -2.
TEST_F(Var, IntegerOperatorsWrapAndSkipZeroDivisors) {
  struct Case {
    uint8_t op;
    int64_t a, b, want;
  } cases[] = {
      {0, 5, -9, -9},
      {1, INT64_MAX, 1, INT64_MIN},
      {2, INT64_MIN, 1, INT64_MAX},
      {3, INT64_MAX, 2, -2},
      {4, -7, 2, -3},
      {4, 9, 0, 9},
      {4, INT64_MIN, -1, INT64_MIN},
      {5, -7, 2, -1},
      {5, 9, 0, 9},
      {5, INT64_MIN, -1, 0},
      {6, 0b1100, 0b1010, 0b1000},
      {7, 0b1100, 0b1010, 0b1110},
      {8, 0b1100, 0b1010, 0b0110},
  };
  Shape(1000, {1});
  ASSERT_EQ(0, VarAllocInt(1000, 0));
  for (const Case& c : cases) {
    VarSetNumber(1000, 0, c.a);
    VarAssignOpTable.ints[c.op](1000, 0, c.b);
    EXPECT_EQ(c.want, VarIntAt(1000, 0)) << "op " << int(c.op) << " a " << c.a << " b " << c.b;
  }
  // Elements outside the variable and variables of the other type are left alone.
  VarAssignOpTable.ints[0](1000, 1, 42);
  VarAssignOpTable.doubles[0](1000, 0, 42.0);
  EXPECT_EQ(0b0110, VarIntAt(1000, 0));
  EXPECT_EQ(0u, ErrorReportCount());
}

// The remainder truncates toward zero: -7.9 % 2.0 becomes -7 % 2 = -1.
TEST_F(Var, DoubleOperatorsComputeBitsAndRemainderInIntegers) {
  struct Case {
    uint8_t op;
    double a, b, want;
  } cases[] = {
      {0, 1.5, -2.25, -2.25}, {1, 1.5, 2.25, 3.75}, {2, 1.5, 2.25, -0.75},
      {3, 1.5, 2.0, 3.0},     {4, 7.0, 2.0, 3.5},   {4, 7.0, 0.0, 7.0},
      {5, 7.9, 2.5, 1.0},     {5, 7.9, 0.5, 7.9},   {5, -7.9, 2.0, -1.0},
      {6, 5.9, 3.2, 1.0},     {7, 5.9, 2.1, 7.0},   {8, 5.9, 3.9, 6.0},
      // Beyond int64 the operand counts as INT64_MIN.
      {5, 1e300, 3.0, static_cast<double>(INT64_MIN % 3)},
  };
  Shape(1001, {});
  ASSERT_EQ(0, VarAllocFloat(1001, 0.0));
  for (const Case& c : cases) {
    VarSetFloat(1001, 0, c.a);
    VarAssignOpTable.doubles[c.op](1001, 0, c.b);
    EXPECT_DOUBLE_EQ(c.want, VarGetDouble(1001, 0)) << "op " << int(c.op) << " a " << c.a;
  }
}

// Each case reshapes 1002 and reallocates it. For example, eight dimensions of 2 give 256
// elements, and an accepted shape fills its last element with 7.
TEST_F(Var, ElementCountLimits) {
  struct Case {
    std::vector<int32_t> dims;
    uint32_t code;  // 0 accepted
  } cases[] = {
      {{}, 0},
      {{2000, 2000}, 0},
      {{2001, 2000}, 101100},
      {{0}, 101110},
      {{5, 0, 5}, 101110},
      {{-2, -3}, 101110},  // two negatives would multiply into range
      {{-1}, 101110},
      {{65536, 65536, 65536}, 101100},  // would wrap in 32 bits
      {{2, 2, 2, 2, 2, 2, 2, 2}, 0},
  };
  for (const Case& c : cases) {
    ErrorReportsReset();
    Shape(1002, c.dims);
    // A refused shape returns -1 and reports its code; an accepted one reports nothing, so
    // LastCode stays 0.
    int32_t r = VarAllocInt(1002, 7);
    EXPECT_EQ(c.code == 0 ? 0 : -1, r);
    EXPECT_EQ(c.code, LastCode());
    if (c.code == 0) {
      int64_t want = 1;
      for (int32_t d : c.dims) want *= d;
      EXPECT_EQ(want, VarRecordFind(1002)->elementCount);
      EXPECT_EQ(7, VarIntAt(1002, want - 1));
    }
  }
}

// An integer variable redeclared as 20 × 2 texts has 40 elements of "abc". Reading it as an
// integer gives 0, and reading element 5 of the 5-double variable gives 0.0.
TEST_F(Var, RedeclarationReplacesTypeAndSize) {
  Shape(1003, {10});
  ASSERT_EQ(0, VarAllocInt(1003, 3));
  Shape(1003, {20, 2});
  ASSERT_EQ(0, VarAllocString(1003, "abc", 0));
  EXPECT_EQ(40, VarRecordFind(1003)->elementCount);
  EXPECT_STREQ("abc", VarStringAt(1003, 39));
  EXPECT_EQ(0, VarIntAt(1003, 0));
  Shape(1003, {5});
  ASSERT_EQ(0, VarAllocFloat(1003, 2.5));
  EXPECT_EQ(5, VarRecordFind(1003)->elementCount);
  EXPECT_DOUBLE_EQ(2.5, VarGetDouble(1003, 4));
  EXPECT_DOUBLE_EQ(0.0, VarGetDouble(1003, 5));
  EXPECT_STREQ("", VarStringAt(1003, 0));
  // A refused size keeps the old elements.
  Shape(1003, {0});
  EXPECT_EQ(-1, VarAllocInt(1003, 1));
  EXPECT_DOUBLE_EQ(2.5, VarGetDouble(1003, 4));
}

TEST_F(Var, SettersConvertCheckTypeAndIgnoreOutsideElements) {
  Shape(1004, {3});
  Shape(1005, {3});
  Shape(1006, {3});
  ASSERT_EQ(0, VarAllocInt(1004, 0));
  ASSERT_EQ(0, VarAllocFloat(1005, 0));
  ASSERT_EQ(0, VarAllocString(1006, "", 0));

  // Setting a double into an integer element truncates toward zero, so -2.9 becomes -2, and NaN
  // becomes INT64_MIN.
  EXPECT_EQ(0, VarSetFloat(1004, 1, -2.9));
  EXPECT_EQ(-2, VarIntAt(1004, 1));
  EXPECT_EQ(0, VarSetFloat(1004, 2, std::nan("")));
  EXPECT_EQ(INT64_MIN, VarIntAt(1004, 2));
  EXPECT_EQ(0, VarSetNumber(1005, 1, 7));
  EXPECT_DOUBLE_EQ(7.0, VarGetDouble(1005, 1));
  // Out-of-range indexes and a missing record return -1 without any error report. A type mismatch,
  // by contrast, reports 101140.
  EXPECT_EQ(-1, VarSetNumber(1004, 3, 1));
  EXPECT_EQ(-1, VarSetNumber(1004, -1, 1));
  EXPECT_EQ(-1, VarSetString(1006, 3, "x"));
  EXPECT_EQ(-1, VarSetNumber(60000, 0, 1));  // no such record
  EXPECT_EQ(0u, ErrorReportCount());

  EXPECT_EQ(-1, VarSetNumber(1006, 0, 1));
  EXPECT_EQ(101140u, LastCode());
  ErrorReportsReset();
  EXPECT_EQ(-1, VarSetString(1004, 0, "x"));
  EXPECT_EQ(101140u, LastCode());

  // Texts grow past 16-bit capacities; the N form stores exactly its bytes.
  std::string big(70000, 'q');
  // The element's capacity grows to 70001, the text plus its terminator, and a shorter text later
  // keeps that capacity.
  EXPECT_EQ(0, VarSetString(1006, 0, big.c_str()));
  EXPECT_EQ(big, VarStringAt(1006, 0));
  EXPECT_EQ(70001u, VarRecordFind(1006)->textCapacities[0]);
  EXPECT_EQ(0, VarSetString(1006, 0, "short"));
  EXPECT_EQ(70001u, VarRecordFind(1006)->textCapacities[0]);
  EXPECT_EQ(0, VarSetStringN(1006, 1, "abcdef", 3));
  EXPECT_STREQ("abc", VarStringAt(1006, 1));
  // Appending extends "abc" to "abcde", and appending to the empty element 2 just stores "fresh".
  EXPECT_EQ(0, VarAppendString(1006, 1, "de"));
  EXPECT_EQ(0, VarAppendString(1006, 2, "fresh"));
  EXPECT_STREQ("abcde", VarStringAt(1006, 1));
  EXPECT_STREQ("fresh", VarStringAt(1006, 2));
}

// Every test starts and ends with a fresh engine.
class VarDefs : public ::testing::Test {
 protected:
  void SetUp() override { TestEngineReset(); }
  void TearDown() override { TestEngineReset(); }
};

// The game's definitions include a 3 × 4 integer array of -12, a double, and a two-element text
// built from a join. A local integer belongs to script 1 and has no elements until that script
// loads.
TEST_F(VarDefs, GlobalAndLocalDefinitionsApplyWhenLoaded) {
  VtGame game;
  VtVarDef ints;
  ints.number = 1000;
  ints.dims = {3, 4};
  ints.intValue = -12;
  VtVarDef dbl;
  dbl.number = 1001;
  dbl.type = 2;
  dbl.doubleValue = 0.25;
  VtVarDef text;
  text.number = 1002;
  text.type = 3;
  text.dims = {2};
  text.textValue = ExText("ab") + ExText("\x82\xa0");  // a join, with a double-byte character
  VtVarDef local;
  local.scope = 2;
  local.script = 1;
  local.number = 1003;
  local.intValue = 9;
  game.variables.insert(game.variables.end(), {ints, dbl, text, local});
  ScriptAsm main(0, "main.txt");
  main.Label("SYSTEM_START");
  main.Cmd(9);
  ScriptAsm other(1, "other.txt");
  other.Label("OTHER");
  other.Cmd(9);
  game.scripts = {main, other};

  TempFolder dir;
  std::string error;
  // The game is written to a temporary folder that LoadScriptData then reads, so the definitions
  // go through the real loader.
  ASSERT_TRUE(VtGameWriteFolder(game, dir.path, &error)) << error;
  VarModuleInit();
  FileSourceConfig.gameFolder = dir.path;
  ASSERT_EQ(0, LoadScriptData()) << ErrorLastReport().code;

  EXPECT_EQ(12, VarRecordFind(1000)->elementCount);
  EXPECT_EQ(-12, VarIntAt(1000, 11));
  EXPECT_DOUBLE_EQ(0.25, VarGetDouble(1001, 0));
  EXPECT_STREQ("ab\x82\xa0", VarStringAt(1002, 1));
  EXPECT_EQ(0, VarRecordFind(1003)->elementCount);  // local: not yet
  // Loading script 1 applies its local definition, giving variable 1003 the value 9.
  ASSERT_EQ(1, ScriptFileLoad(1));
  EXPECT_EQ(9, VarIntAt(1003, 0));
  // System values defined by the game keep their records (subscript ranges).
  EXPECT_EQ(1024, VarRecordFind(144)->elementCount);
}

}  // namespace
