// The maths command (61) and the array formula (62) run by the real runner: elementary
// functions, copies, random numbers against std::mt19937, CRC-32 against zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/Random.h"
#include "script/CmdGeneral.h"
#include "tests/support/VarFlowFixture.h"

namespace {

ScriptAsm& Stop(ScriptAsm& a) {
  a.Label("STOP").Cmd(52);
  return a.Jump("STOP");
}

ScriptAsm Main() {
  ScriptAsm a(0, "main.txt");
  a.Label("SYSTEM_START");
  return a;
}

// A run with the maths, text and information commands bound.
struct MathRun : VarFlowRun {
  explicit MathRun(const VtGame& game) : VarFlowRun((CmdGeneralBind(), game)) {}
};

// The operands x and y (keywords 1 and 2) are declared with the kind under test: a number (the
// decoder evaluates them) or raw (the command evaluates them itself). Results must not differ.
class CmdMathKinds : public ::testing::TestWithParam<uint8_t> {
 protected:
  VtGame Game(std::vector<ScriptAsm> scripts, std::vector<VtVarDef> vars) const {
    VtGame game = VarFlowGame(std::move(scripts), std::move(vars));
    VtKeywordKindsSet(&game.commands, {{61, 1, GetParam()}, {61, 2, GetParam()}});
    return game;
  }
};
INSTANTIATE_TEST_SUITE_P(OperandKinds, CmdMathKinds, ::testing::Values(uint8_t{0}, uint8_t{2}),
                         [](const auto& info) { return info.param == 0 ? "Number" : "Raw"; });

TEST_P(CmdMathKinds, FunctionsCopiesAndOperandTypes) {
  struct Case {
    uint8_t flag;
    double x, y;
    double want;
  } cases[] = {
      {4, 0.5, 0, std::sin(0.5)},    {7, 0.5, 0, std::cos(0.5)},
      {10, 0.5, 0, std::tan(0.5)},   {5, 0.5, 0, std::asin(0.5)},
      {8, 0.5, 0, std::acos(0.5)},   {6, 0.5, 0, std::sinh(0.5)},
      {9, 0.5, 0, std::cosh(0.5)},   {13, 0.5, 0, std::tanh(0.5)},
      {11, 0.5, 0, std::atan(0.5)},  {12, 1.0, 2.0, std::atan2(1.0, 2.0)},
      {14, 2.75, 0, 2.75},           {16, 1.5, 0, std::exp(1.5)},
      {17, 10.0, 0, std::log(10.0)}, {18, 1000.0, 0, 3.0},
      {19, 2.0, 10.0, 1024.0},
  };
  ScriptAsm a = Main();
  int k = 0;
  for (const Case& c : cases) {
    a.Cmd(61)
        .Arg(0, ExElem(1001, {ExInt(k++)}))
        .Arg(1, ExFloat(c.x), kOpSet, kValueFloat)
        .Arg(2, ExFloat(c.y), kOpSet, kValueFloat)
        .Arg(c.flag, ExInt(1));
  }
  // The first flag in the fixed order acts alone: sin before pow.
  a.Cmd(61)
      .Arg(0, ExElem(1001, {ExInt(k)}))
      .Arg(1, ExFloat(0.5), kOpSet, kValueFloat)
      .Arg(2, ExFloat(3), kOpSet, kValueFloat)
      .Arg(19, ExInt(1))
      .Arg(4, ExInt(1));
  // sin reads an integer-typed operand through the double evaluator: 7 / 2 is 3.5.
  a.Cmd(61).Arg(0, ExElem(1001, {ExInt(k + 1)})).Arg(1, ExInt(7) / ExInt(2)).Arg(4, ExInt(1));
  // Keyword 15 keeps the operand's kind: an integer expression stays an integer.
  a.Cmd(61).Arg(0, ExVar(1002)).Arg(1, ExInt(7) / ExInt(2)).Arg(15, ExInt(1));
  a.Cmd(61)
      .Arg(0, ExElem(1001, {ExInt(k + 2)}))
      .Arg(1, ExInt(7) / ExInt(2), kOpSet, kValueFloat)
      .Arg(15, ExInt(1));
  // An integer copy keeps all 64 bits, and an integer operand copied into a double element is
  // the integer's value.
  a.Cmd(61).Arg(0, ExElem(1002, {ExInt(1)})).Arg(1, ExInt64(9007199254740993)).Arg(15, ExInt(1));
  a.Cmd(61).Arg(0, ExElem(1001, {ExInt(k + 3)})).Arg(1, ExInt(7) / ExInt(2)).Arg(15, ExInt(1));
  Stop(a);
  MathRun run(Game({a}, {VarFlowDef(1001, 2, {32}), VarFlowDef(1002, 1, {2})}));
  run.Run();
  EXPECT_EQ(0u, run.Error());
  k = 0;
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(c.want, VarGetDouble(1001, k++)) << "flag " << int(c.flag);
  EXPECT_DOUBLE_EQ(std::sin(0.5), VarGetDouble(1001, k));
  EXPECT_DOUBLE_EQ(std::sin(3.5), VarGetDouble(1001, k + 1));
  EXPECT_EQ(3, VarIntAt(1002, 0));
  EXPECT_DOUBLE_EQ(3.5, VarGetDouble(1001, k + 2));
  EXPECT_EQ(9007199254740993, VarIntAt(1002, 1));
  EXPECT_DOUBLE_EQ(3.0, VarGetDouble(1001, k + 3));
}

TEST_P(CmdMathKinds, RandomNumbersFollowTheGeneratorThroughTheRange) {
  struct Case {
    int64_t x, y;
  } cases[] = {
      {5, 5},
      {10, 1},
      {1, 10},
      {-3, 3},
      {0, 0xFFFFFFFFLL * 3},
      {INT64_MIN, INT64_MAX},  // the full 64-bit span
      {INT64_MAX, INT64_MIN + 1},
      {-1, INT64_MAX},
  };
  constexpr int kDraws = 40;
  ScriptAsm a = Main();
  int k = 0;
  for (const Case& c : cases)
    for (int i = 0; i < kDraws; ++i)
      a.Cmd(61)
          .Arg(0, ExElem(1000, {ExInt(k++)}))
          .Arg(1, ExInt64(c.x))
          .Arg(2, ExInt64(c.y))
          .Arg(20, ExInt(1));
  Stop(a);
  MathRun run(Game({a}, {VarFlowDef(1000, 1, {400})}));
  RandomSeed(20241);
  run.Run();
  EXPECT_EQ(0u, run.Error());
  std::mt19937 mt(20241);
  k = 0;
  for (const Case& c : cases) {
    const int64_t lo = std::min(c.x, c.y), hi = std::max(c.x, c.y);
    for (int i = 0; i < kDraws; ++i) {
      const uint32_t r = static_cast<uint32_t>(mt());
      const int64_t got = VarIntAt(1000, k++);
      EXPECT_GE(got, lo);
      EXPECT_LE(got, hi);
      const unsigned __int128 span =
          static_cast<unsigned __int128>(static_cast<__int128>(hi) - static_cast<__int128>(lo)) + 1;
      const int64_t want =
          static_cast<int64_t>(static_cast<__int128>(lo) + static_cast<__int128>(r % span));
      EXPECT_EQ(want, got) << c.x << ".." << c.y << " draw " << i;
      if (c.x == c.y) {
        EXPECT_EQ(c.x, got);
      }
    }
  }
}

TEST(CmdMath, Crc32MatchesZlib) {
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "123456789",
                                          "The quick brown fox jumps over the lazy dog",
                                          "\x82\xA0\x82\xA2\x82\xA4\x8A\xBF\x8E\x9A",
                                          std::string(4000, 'z')};
  ScriptAsm a = Main();
  int k = 0;
  for (const std::string& t : texts)
    a.Cmd(61)
        .Arg(0, ExElem(1000, {ExInt(k++)}))
        .Arg(3, ExText(t), kOpSet, kValueText)
        .Arg(21, ExInt(1));
  Stop(a);
  MathRun run(VarFlowGame({a}, {VarFlowDef(1000, 1, {8})}));
  run.Run();
  EXPECT_EQ(0u, run.Error());
  k = 0;
  for (const std::string& t : texts) {
    const uLong want =
        crc32(0L, reinterpret_cast<const Bytef*>(t.data()), static_cast<uInt>(t.size()));
    EXPECT_EQ(static_cast<int64_t>(want), VarIntAt(1000, k++)) << t.substr(0, 20);
  }
  EXPECT_EQ(0, VarIntAt(1000, 0));
  EXPECT_EQ(0xCBF43926, VarIntAt(1000, 2));
}

TEST(CmdMath, ArrayFormulaBranches) {
  // N[7] chooses the short form; otherwise N[1] == N[2], N[4] == 0 or not choose the exponent.
  // F[30] + F[5] = 100 makes P(...) a power of two where the other terms are zero.
  struct Case {
    int64_t n1, n2, n4, n7;
    double want31, want32, want33, want34;
  };
  // Fixed inputs (unset elements read 0): see the comment on each expected value.
  const double f[31] = {0,  0,  0, 1, 2, 100, 7, 9, 0, 3, 4, 5, 6, 10, 3, 100,
                        50, 25, 4, 2, 2, 3,   1, 2, 0, 1, 1, 0, 1, 1,  0};
  // P(t) = 2^(t/100); a = F30 + F5 = 100; E1 = P(F27 - F8 + a) = 2; E2 = P(0 - 100 + 100) = 1;
  // E3 = P(0 - 0 + 100) = 2.
  const double e1 = 2, e2 = 1, e3 = 2;
  const double n5 = 8, n6 = 6;
  const double base1 = n5 * 0.5 + f[11] * f[20] + (f[6] - f[9] - f[20] * (f[3] + f[28])) * e1;
  const double base2 = n6 * 0.5 + f[12] * f[21] + (f[7] - f[10] - f[21] * (f[4] + f[29])) * e1;
  const Case cases[] = {
      {1, 1, 0, 1, 10 - 4 * 50 / 100.0, 3 - 2 * 25 / 100.0, 50, 25},
      {1, 1, 0, 0, base1 + 50 * 4 * e2 / 100, base2 + 75 * 2 * e2 / 100, 50 * e2, 25 * e2},
      {1, 2, 0, 0, base1 + 3 * e1 + (10 * 2 - 4) * e2 + 50 * 4 * e2 / 100,
       base2 + 4 * e1 + (3 * 3 - 2) * e2 + 75 * 2 * e2 / 100, 50 * e2, 25 * e2},
      {1, 2, 5, 0, base1 + 3 * e1 + ((10 + 1) * 2 - 4 - 1) * e3 + 50 * 4 * e3 / 100,
       base2 + 4 * e1 + ((3 + 2) * 3 - 2 - 1) * e3 + 75 * 2 * e3 / 100, 50 * e3, 25 * e3},
  };
  for (const Case& c : cases) {
    ScriptAsm a = Main();
    const int64_t n[8] = {0, c.n1, c.n2, 0, c.n4, 8, 6, c.n7};
    for (int i = 0; i < 8; ++i) a.Assign(ExElem(1000, {ExInt(i)}), ExInt64(n[i]));
    for (int i = 0; i < 31; ++i)
      a.Assign(ExElem(1001, {ExInt(i)}), ExFloat(f[i]), kOpSet, kValueFloat);
    a.Cmd(62).Arg(0, ExVar(1000)).Arg(1, ExVar(1001));
    Stop(a);
    MathRun run(VarFlowGame({a}, {VarFlowDef(1000, 1, {8}), VarFlowDef(1001, 2, {40})}));
    run.Run();
    EXPECT_EQ(0u, run.Error());
    EXPECT_DOUBLE_EQ(c.want31, VarGetDouble(1001, 31)) << c.n2 << c.n4 << c.n7;
    EXPECT_DOUBLE_EQ(c.want32, VarGetDouble(1001, 32)) << c.n2 << c.n4 << c.n7;
    EXPECT_DOUBLE_EQ(c.want33, VarGetDouble(1001, 33));
    EXPECT_DOUBLE_EQ(c.want34, VarGetDouble(1001, 34));
    EXPECT_DOUBLE_EQ(0.0, VarGetDouble(1001, 35));  // no other element changes
    EXPECT_DOUBLE_EQ(f[16], VarGetDouble(1001, 16));
  }
  // An array too short for the answers: the reads beyond it give 0, the writes are dropped.
  ScriptAsm a = Main();
  a.Assign(ExElem(1000, {ExInt(7)}), ExInt(1));
  a.Cmd(62).Arg(0, ExVar(1000)).Arg(1, ExVar(1001));
  Stop(a);
  MathRun run(VarFlowGame({a}, {VarFlowDef(1000, 1, {8}), VarFlowDef(1001, 2, {20})}));
  run.Run();
  EXPECT_EQ(0u, run.Error());
  EXPECT_EQ(20, VarRecordFind(1001)->elementCount);
}

}  // namespace
