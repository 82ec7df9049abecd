// The expression evaluator: arithmetic, conversions, texts, variables and subscripts, errors,
// and the load-mode table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "core/Error.h"
#include "script/Expr.h"
#include "script/ScriptData.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VarShape.h"
#include "tools/lib/ScriptAsm.h"

namespace {

// Variables 1000 int 42, 1001 double 2.5, 1002 text "hey", 1003 int [3][4] holding 10 * index,
// 1004 one-dimensional int [5], 1005 int 3 (a subscript of 1004); numbers 50 and 70 take element
// references.
struct Vars {
  std::vector<VarRecord> records = std::vector<VarRecord>(1100);
  int64_t scalar = 42;
  double real = 2.5;
  char text[4] = "hey";
  char* texts[1] = {text};
  int64_t grid[12];
  int64_t line[5] = {0, 0, 0, 0, 0};
  int64_t index = 3;
  Vars() {
    for (int i = 0; i < 12; ++i) grid[i] = 10 * i;
    Set(1000, 1, &scalar, nullptr, nullptr, {});
    Set(1001, 2, nullptr, &real, nullptr, {});
    Set(1002, 3, nullptr, nullptr, texts, {});
    Set(1003, 1, grid, nullptr, nullptr, {3, 4});
    Set(1004, 1, line, nullptr, nullptr, {5});
    Set(1005, 1, &index, nullptr, nullptr, {});
    records[50].type = 1;
    records[70].type = 1;
  }
  // Makes these the engine's variables (until the engine is reset).
  void Install() {
    VarRecords = records.data();
    VarRecordCount = 1100;
  }
  void Set(int n, uint8_t type, int64_t* ints, double* doubles, char** t,
           std::initializer_list<int32_t> dims) {
    VarRecord& r = records[static_cast<size_t>(n)];
    VarShape(r, type, dims);
    r.ints = ints;
    r.doubles = doubles;
    r.texts = t;
  }
};

class Expr : public ::testing::Test {
 protected:
  Vars vars;
  void SetUp() override {
    TestEngineReset();
    vars.Install();
    ExprOpTableInit(1);
  }
  void TearDown() override { TestEngineReset(); }
  static uint32_t Len(const VtExpr& e) { return static_cast<uint32_t>(e.code.size()); }
  int64_t Int(const VtExpr& e) { return ExprEvalInt(e.code.data(), Len(e)); }
  int64_t IntF(const VtExpr& e) { return ExprEvalIntFromFloat(e.code.data(), Len(e)); }
  double Dbl(const VtExpr& e) { return ExprEvalDouble(e.code.data(), Len(e)); }
  std::string Text(const VtExpr& e, bool floatArith = false) {
    char out[kExprTextCapacity];
    int32_t n = floatArith ? ExprEvalToBufferFloat(out, e.code.data(), Len(e))
                           : ExprEvalToBuffer(out, e.code.data(), Len(e));
    EXPECT_EQ(static_cast<size_t>(n), std::string(out).size());
    return out;
  }
  // The code of the last report, 0 when none.
  static uint32_t Reported() { return ErrorReportCount() ? ErrorLastReport().code : 0; }
};

VtExpr Quoted(const std::string& body) {
  std::string quoted = '"' + body + '"';
  std::vector<uint8_t> p(quoted.begin(), quoted.end());
  return ExRecord('M', p);
}

}  // namespace

TEST_F(Expr, IntegerArithmeticTable) {
  struct Case {
    VtExpr e;
    int64_t want;
  };
  const Case cases[] = {
      {ExInt(10) / ExInt(0), 0},
      {ExInt(7) % ExInt(0), 0},
      {ExInt(-7) / ExInt(2), -3},
      {ExInt(-7) % ExInt(2), -1},
      {ExNeg(ExInt(7)) % ExInt(2), -1},
      {ExInt64(INT64_MIN) / ExInt(-1), INT64_MIN},
      {ExInt64(INT64_MIN) % ExInt(-1), 0},
      {ExInt64(INT64_MAX) + ExInt(1), INT64_MIN},
      {ExInt64(INT64_MIN) - ExInt(1), INT64_MAX},
      {ExInt64(INT64_MAX) * ExInt(2), -2},
      {ExNeg(ExInt64(INT64_MIN)), INT64_MIN},
      {ExFloat(2.9), 2},
      {ExFloat(-2.9), -2},
      {ExFloat(1e300), INT64_MIN},
      {ExBitAnd(ExInt(12), ExInt(10)), 8},
      {ExBitOr(ExInt(12), ExInt(10)), 14},
      {ExBitXor(ExInt(12), ExInt(10)), 6},
      {ExAnd(ExInt(3), ExInt(0)), 0},
      {ExOr(ExInt(3), ExInt(0)), 1},
      {ExGe(ExInt(-1), ExInt(-1)), 1},
      {ExLe(ExInt(0), ExInt(-1)), 0},
      {ExInt(-1) < ExInt(0), 1},
      {ExInt(2) > ExInt(3), 0},
      {ExInt(5) == ExInt(5), 1},
      {ExInt(5) != ExInt(5), 0},
      {ExToNumber(ExText("0x1F")), 31},
      {ExToNumber(ExText("0xFFFFFFFFFFFFFFFF")), -1},
      {ExToNumber(ExText("1.5")), 1},
      {ExToNumber(ExText("-12")), -12},
      {ExText("ab") + ExText("c") == ExText("abc"), 1},
      {ExText("ab") != ExText("abc"), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Int(c.e)) << ::testing::PrintToString(c.e.code);
  }
  EXPECT_EQ(0u, Reported());
}

TEST_F(Expr, FloatArithmeticTable) {
  struct Case {
    VtExpr e;
    double want;
  };
  const Case cases[] = {
      {ExFloat(10.0) / ExFloat(0.0), 0.0},
      {ExFloat(7.5) % ExFloat(2.0), 7.5},  // remainder does nothing under float arithmetic
      {ExBitAnd(ExFloat(7.5), ExInt(2)), 7.5},
      {ExInt(7) / ExInt(2), 3.5},
      {ExNeg(ExFloat(1.25)), -1.25},
      {ExToNumber(ExText("1.5")), 1.5},
      {ExToNumber(ExText("12")), 12.0},
      {ExFloat(1.5) > ExFloat(1.0), 1.0},
      {ExText("x") == ExText("x"), 1.0},
      {ExVar(1001) * ExInt(2), 5.0},
      // Subscripts are integers even in a float expression: 3 / 2 * 2 selects row 2.
      {ExElem(1003, {ExInt(3) / ExInt(2) * ExInt(2), ExInt(3)}), 110.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, Dbl(c.e)) << ::testing::PrintToString(c.e.code);
  }
  EXPECT_EQ(0u, Reported());
  EXPECT_EQ(INT64_MIN, IntF(ExFloat(std::nan(""))));
  EXPECT_EQ(-2, IntF(ExFloat(-2.5)));
}

TEST_F(Expr, TextsEscapesAndConversions) {
  EXPECT_EQ("aqb", Text(Quoted("a\\qb")));
  EXPECT_EQ("a\nb\t\\", Text(Quoted("a\\nb\\t\\\\")));
  // A double-byte character whose trail byte is a backslash stays one character.
  EXPECT_EQ("\x95\x5C" "x", Text(Quoted("\x95\x5C" "x")));
  EXPECT_EQ("abc", Text(ExText("ab") + ExText("c")));
  EXPECT_EQ("-12", Text(ExToText(ExInt(-12))));
  EXPECT_EQ("1.500000", Text(ExToText(ExFloat(1.5)), true));
  EXPECT_EQ("hey!", Text(ExVar(1002) + ExText("!")));
  EXPECT_EQ("", Text(ExInt(5)));  // a number leaves the empty text
  EXPECT_EQ(0u, Reported());
}

TEST_F(Expr, JoinsStayWithin4095Bytes) {
  const std::string half(2000, 'a');
  EXPECT_EQ(4095u, Text(ExText(half) + ExText(std::string(2095, 'b'))).size());
  EXPECT_EQ(0u, Reported());
  Text(ExText(half) + ExText(std::string(2096, 'b')));
  EXPECT_EQ(kExprErrorTextTooLong, Reported());
  // A literal longer than a buffer is cut, never split inside a double-byte character.
  std::string wide;
  for (int i = 0; i < 2100; ++i) wide += "\x82\xA0";
  EXPECT_EQ(4094u, Text(ExText(wide)).size());
}

TEST_F(Expr, ErrorsAreReportedFatally) {
  struct Case {
    VtExpr e;
    uint32_t code;
  };
  const Case cases[] = {
      {ExToNumber(ExText("12a")), 108210},
      {ExText("a") + ExInt(1), 160010},
      {ExInt(1) + ExText("a"), 160010},
      {ExText("a") == ExInt(1), 160010},
      {ExElem(1003, {ExText("x")}), 160010},
      {ExVar(1050), 108010},  // declared nowhere
      {ExTarget(1099), 108010},
      {ExElem(1003, {ExInt(3), ExInt(0)}), 107010},
      {ExElem(1003, {ExInt(0), ExInt(4)}), 107010},
      {ExRecord('?'), 900030},
      {ExInt(1) + ExRecord('+'), kExprErrorMalformed},  // one operand only
      {ExRecord(')'), kExprErrorMalformed},             // closes nothing
  };
  for (const Case& c : cases) {
    ErrorReportsReset();
    EngineRun.QuitRequested.store(0);
    Int(c.e);
    EXPECT_EQ(c.code, Reported()) << ::testing::PrintToString(c.e.code);
    EXPECT_TRUE(QuitIsRequested());
    EXPECT_EQ(1, ExprLastFailed);
  }
  // "0x" with no digits (or too many) fails without a report.
  ErrorReportsReset();
  Int(ExToNumber(ExText("0x")));
  Int(ExToNumber(ExText("0x11112222333344445")));
  EXPECT_EQ(0u, Reported());
}

TEST_F(Expr, VariablesReferencesAndTheLastReference) {
  EXPECT_EQ(42, Int(ExVar(1000)));
  EXPECT_EQ(2, Int(ExVar(1001)));
  EXPECT_EQ(60, Int(ExElem(1003, {ExInt(1), ExInt(2)})));
  EXPECT_EQ(1003, ExprLastRef.variable);
  EXPECT_EQ(6, ExprLastRef.element);
  EXPECT_EQ(0, ExprLastRef.target);
  // A prefix makes the value a reference: (number << 32) + element.
  EXPECT_EQ((int64_t{1003} << 32) + 5, Int(ExElem(1003, {ExInt(1), ExInt(1)}, '`')));
  EXPECT_EQ(int64_t{1000} << 32, Int(ExVar(1000, '#')));
  EXPECT_EQ(0, Int(ExVar(70, '`')));  // a system value has no reference
  Int(ExTarget(1000));
  EXPECT_EQ(1, ExprLastRef.target);
  // Element references of the system values: one subscript as given; two address a
  // one-dimensional variable whose number stands in the first's high half.
  const int64_t ref1004 = int64_t{1004} << 32;
  Int(ExElem(70, {ExInt64(ref1004 + 2)}));
  EXPECT_EQ(ref1004 + 2, ExprLastRef.element);
  // Reading 50 or 52 names the referenced variable and element as the last reference, so an
  // answering command writes there.
  Int(ExElem(50, {ExInt64(ref1004), ExInt(3)}));
  EXPECT_EQ(1004, ExprLastRef.variable);
  EXPECT_EQ(3, ExprLastRef.element);
  EXPECT_EQ(50, ExprLastRef.through);
  Int(ExElem(50, {ExInt64(ref1004 + 9), ExInt(3)}));  // low half beyond: taken as given
  EXPECT_EQ(1004, ExprLastRef.variable);
  EXPECT_EQ(3, ExprLastRef.element);
  EXPECT_EQ(50, ExprLastRef.through);
  const int64_t ref1003 = int64_t{1003} << 32;
  Int(ExElem(50, {ExInt64(ref1003), ExInt(2), ExInt(1)}));
  EXPECT_EQ(1003, ExprLastRef.variable);
  EXPECT_EQ(9, ExprLastRef.element);
  EXPECT_EQ(0u, Reported());
  Int(ExElem(50, {ExInt64(ref1003), ExInt(2), ExInt(1), ExInt(0)}));
  EXPECT_EQ(107020u, Reported());
}

TEST_F(Expr, ShortIntegerRunsAgreeWithTheFullPath) {
  // Every binary operation on literals and integer variables, as an integer and through the
  // full path (a text conversion turns the run into one the full path alone evaluates).
  const VtExpr operands[] = {ExInt(-7), ExInt64(INT64_MIN), ExInt(-1), ExInt(0), ExVar(1000),
                             ExElem(1004, {ExInt(1)}), ExElem(1004, {ExVar(1005)})};
  const uint8_t ops[] = {'+', '-', '*', '/', '%', 'A', 'O', '^', '&', '|',
                         '=', '!', '>', '<', 'Z', 'S'};
  for (const VtExpr& a : operands) {
    for (const VtExpr& b : operands) {
      for (uint8_t op : ops) {
        const VtExpr e = ExBinary(a, b, op);
        const std::string full = Text(ExToText(e));
        const ExprVarRef fullRef = ExprLastRef;
        const uint32_t fullSubscripts = ExprSubscriptCount;
        const int64_t fullSubscript = ExprSubscripts[0];
        const int64_t value = Int(e);
        EXPECT_EQ(full, std::to_string(value)) << ::testing::PrintToString(e.code);
        EXPECT_EQ(fullRef.variable, ExprLastRef.variable);
        EXPECT_EQ(fullRef.element, ExprLastRef.element);
        EXPECT_EQ(0, ExprLastFailed);
        // The pre-decoded form computes the same, with the same last reference.
        ScriptExprForm form;
        const bool made = ExprFormMake(e.code.data(), Len(e), &form);
        int64_t formValue = 0;
        ExprLastRef = ExprVarRef{1, 2, 3, 4};
        ExprSubscriptCount = 9;
        if (made && ExprFormEvalInt(form, &formValue)) {
          EXPECT_EQ(value, formValue);
          EXPECT_EQ(fullRef.variable, ExprLastRef.variable);
          EXPECT_EQ(fullRef.element, ExprLastRef.element);
          EXPECT_EQ(0, ExprLastRef.target);
          EXPECT_EQ(fullSubscripts, ExprSubscriptCount);
          if (fullSubscripts == 1) {
            EXPECT_EQ(fullSubscript, ExprSubscripts[0]);
          }
        } else {
          EXPECT_EQ(1, ExprLastRef.variable);  // declined without effects
        }
        // A cut run fails as the full path does.
        ErrorReportsReset();
        ExprRun(e.code.data(), Len(e) - 1, 1, nullptr);
        const uint32_t fullError = Reported();
        ErrorReportsReset();
        Int(VtExpr{std::vector<uint8_t>(e.code.begin(), e.code.end() - 1)});
        EXPECT_EQ(fullError, Reported());
        ErrorReportsReset();
      }
    }
  }
  EXPECT_EQ(42, Int(ExVar(1000)));
  EXPECT_EQ(1000, ExprLastRef.variable);
  EXPECT_EQ(-7, Int(ExInt(-7)));
  EXPECT_EQ(0, ExprLastRef.variable);
  EXPECT_EQ(-7, Int(ExBinary(ExInt(-7), ExVar(1000), ',')));  // not an operation: the first
  // A form declines once its variable holds no integers any more, and for other runs.
  ScriptExprForm form;
  const VtExpr read = ExVar(1000) + ExInt(1);
  ASSERT_TRUE(ExprFormMake(read.code.data(), Len(read), &form));
  int64_t x = 0;
  EXPECT_TRUE(ExprFormEvalInt(form, &x));
  EXPECT_EQ(43, x);
  vars.records[1000].type = 2;
  EXPECT_FALSE(ExprFormEvalInt(form, &x));
  vars.records[1000].type = 1;
  for (const VtExpr& e : {ExVar(1001, '#'), ExText("a"), ExVar(70) + ExInt(1), ExFloat(1.0),
                          ExInt(1) + ExInt(2) + ExVar(1000), ExVar(1000) * (ExInt(2) + ExInt(3))}) {
    EXPECT_FALSE(ExprFormMake(e.code.data(), Len(e), &form));
    EXPECT_EQ(0, form.kind);
    EXPECT_FALSE(ExprFormEvalInt(form, &x));
  }
  // Other variables still report as before.
  Int(ExVar(1050) + ExInt(1));
  EXPECT_EQ(108010u, Reported());
  EXPECT_EQ(1, ExprLastFailed);
}

TEST_F(Expr, ShortChainsAgreeWithTheFullPath) {
  // (a op b) op2 literal: every second operation after a sample of first ones, on literals and
  // integer variables, as an integer and through the full path.
  const VtExpr operands[] = {ExInt(-7), ExInt64(INT64_MIN), ExInt(0), ExVar(1000)};
  const uint8_t ops[] = {'+', '-', '*', '/', '%', 'A', 'O', '^',
                         '&', '|', '=', '!', '>', '<', 'Z', 'S'};
  for (const VtExpr& a : operands)
    for (const VtExpr& b : operands)
      for (uint8_t op : {uint8_t('+'), uint8_t('%'), uint8_t('<'), uint8_t('/')})
        for (uint8_t op2 : ops)
          for (int64_t c : {int64_t{0}, int64_t{-1}, int64_t{3}}) {
            const VtExpr e = ExBinary(ExBinary(a, b, op), ExInt(c), op2);
            const std::string full = Text(ExToText(e));
            const ExprVarRef fullRef = ExprLastRef;
            ScriptExprForm form;
            ASSERT_TRUE(ExprFormMake(e.code.data(), Len(e), &form))
                << ::testing::PrintToString(e.code);
            int64_t formValue = 0;
            ExprLastRef = ExprVarRef{1, 2, 3, 4};
            ASSERT_TRUE(ExprFormEvalInt(form, &formValue));
            EXPECT_EQ(full, std::to_string(formValue)) << ::testing::PrintToString(e.code);
            EXPECT_EQ(fullRef.variable, ExprLastRef.variable);
            EXPECT_EQ(fullRef.element, ExprLastRef.element);
            EXPECT_EQ(std::to_string(Int(e)), full);
          }
}

TEST_F(Expr, PlainGameVariableAgreesWithARunAndDeclinesTheRest) {
  // Taken: a plain record of a declared game variable of any type, with or without a prefix.
  for (const VtExpr& e : {ExVar(1000), ExVar(1001), ExVar(1002), ExVar(1003, '#')}) {
    Int(ExInt(7));  // leaves no last reference behind
    ExprLastFailed = 1;
    ASSERT_TRUE(ExprPlainGameVariable(e.code.data(), Len(e)));
    const ExprVarRef taken = ExprLastRef;
    EXPECT_EQ(0, ExprLastFailed);
    Int(e);
    EXPECT_EQ(ExprLastRef.variable, taken.variable);
    EXPECT_EQ(ExprLastRef.element, taken.element);
    EXPECT_EQ(ExprLastRef.prefix, taken.prefix);
    EXPECT_EQ(ExprLastRef.target, taken.target);
  }
  // Declined, nothing changed: system values (their reads may act), undeclared or unknown
  // numbers, targets, subscripts, longer runs, cut records and the load-mode table.
  Int(ExInt(5));
  const std::vector<VtExpr> others = {ExVar(70),      ExVar(1050),  ExVar(4000),
                                      ExTarget(1000), ExElem(1004, {ExInt(1)}),
                                      ExVar(1000) + ExInt(0)};
  for (const VtExpr& e : others) {
    EXPECT_FALSE(ExprPlainGameVariable(e.code.data(), Len(e)));
    EXPECT_FALSE(ExprPlainGameVariable(e.code.data(), Len(e) - 1));
  }
  EXPECT_EQ(0, ExprLastRef.variable);
  VtExpr plain = ExVar(1000);
  ExprOpTableInit(0);
  EXPECT_FALSE(ExprPlainGameVariable(plain.code.data(), Len(plain)));
  ExprOpTableInit(1);
  EXPECT_EQ(0u, Reported());
}

TEST_F(Expr, DeclarationModeKeepsTheSubscriptsAsDimensions) {
  ExprDeclarationMode = 1;
  Int(ExElem(1050, {ExInt(3), ExInt(4) + ExInt(1)}));
  ExprDeclarationMode = 0;
  EXPECT_EQ(0u, Reported());
  EXPECT_EQ(1050, ExprLastRef.variable);
  ASSERT_EQ(2u, ExprSubscriptCount);
  EXPECT_EQ(3, ExprSubscripts[0]);
  EXPECT_EQ(5, ExprSubscripts[1]);
}

TEST_F(Expr, LoadModeRefusesVariables) {
  char out[kExprTextCapacity];
  VtExpr fixed = ExText("L") + ExToText(ExInt(12));
  EXPECT_EQ(3, ExprLabelText(fixed.code.data(), Len(fixed), out, sizeof out));
  EXPECT_STREQ("L12", out);
  VtExpr varying = ExText("L") + ExToText(ExVar(1000));
  EXPECT_EQ(-1, ExprLabelText(varying.code.data(), Len(varying), out, sizeof out));
  EXPECT_EQ(1, ExprVarSeen);
  EXPECT_EQ(0u, Reported());
  // The table is back in run mode afterwards.
  EXPECT_EQ(42, Int(ExVar(1000)));
}

TEST_F(Expr, ValueStackAndBuffersAreBounded) {
  VtExpr deep = ExInt(1);
  for (int i = 0; i < 1100; ++i) deep.code.insert(deep.code.end(), {'B', 1, 0, 1});
  Int(deep);
  EXPECT_EQ(kExprErrorMalformed, Reported());
  ErrorReportsReset();
  VtExpr texts = ExText("a");
  for (int i = 0; i < 1100; ++i) texts = texts + ExText("b");
  EXPECT_EQ(std::string(1, 'a') + std::string(1100, 'b'), Text(texts));
  EXPECT_EQ(0u, Reported());
}
