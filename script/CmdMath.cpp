// Command 61 (elementary functions, random numbers, CRC-32) and command 62 (the array formula).
#include <cmath>
#include <cstring>

#include "base/Hash.h"
#include "base/Random.h"
#include "core/Error.h"
#include "core/ErrorCodes.h"
#include "script/CmdArgs.h"
#include "script/CmdGeneral.h"
#include "script/CommandNumbers.h"
#include "script/Expr.h"
#include "script/Runner.h"
#include "script/ScriptData.h"
#include "script/Task.h"
#include "script/Var.h"

namespace {

// (command numbers: script/CommandNumbers.h)

// The operation flags of command 61 in the order they are tested; the first given acts alone.
enum MathOp : int32_t {
  // Each value is the index of that flag's keyword in command 61's table. The order in which the
  // flags are tested is set by kMathOrder, not by these numbers.
  kMathSin = 4,
  kMathAsin = 5,
  kMathSinh = 6,
  kMathCos = 7,
  kMathAcos = 8,
  kMathCosh = 9,
  kMathTan = 10,
  kMathAtan = 11,
  kMathAtan2 = 12,
  kMathTanh = 13,
  kMathCopyFloat = 14,
  kMathCopy = 15,
  kMathExp = 16,
  kMathLog = 17,
  kMathLog10 = 18,
  kMathPow = 19,
  kMathRandom = 20,
  kMathCrc = 21,
};
// This order decides between flags given together. With sin (keyword 4) and cos (keyword 7) both
// given, sin acts. With asin (5) and cos (7) both given, cos acts, because cos comes before asin
// here.
constexpr int32_t kMathOrder[] = {kMathSin,       kMathCos,    kMathTan,  kMathAsin, kMathAcos,
                                  kMathSinh,      kMathCosh,   kMathTanh, kMathAtan, kMathAtan2,
                                  kMathCopyFloat, kMathCopy,   kMathExp,  kMathLog,  kMathLog10,
                                  kMathPow,       kMathRandom, kMathCrc};

}  // namespace

// Takes its bounds in either order. Example: x = 5, y = 2 gives lo 2, hi 5 and span 4, so r = 10
// gives offset 10 mod 4 = 2 and the result 4.
int64_t CmdMathRandomRange(int64_t x, int64_t y, uint32_t r) {
  const int64_t lo = x < y ? x : y, hi = x < y ? y : x;
  // hi - lo + 1 in unsigned arithmetic: the full 64-bit span wraps to 0 and takes r itself.
  const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
  const uint64_t offset = span == 0 ? r : r % span;
  // The sum is done in unsigned arithmetic and wraps back into lo..hi, so a negative lo with a
  // large offset needs no signed overflow. Example: lo = -3, offset 5 gives 2.
  return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
}

// Decodes the arguments, picks the first given flag in kMathOrder, and writes its result into
// keyword 0's element. When no flag is given, nothing is computed and the result is 0.
int32_t CmdMath() {
  if (CmdDecodeArgs(kCmdMath) != 0) return -1;
  int32_t op = 0;
  for (int32_t k : kMathOrder)
    if (CmdArgGiven(k)) {
      op = k;
      break;
    }
  if (op == 0) return 0;
  const uint32_t rs = CmdArgSlotOf(0);
  // Without keyword 0 the operation still runs and only the stores are skipped. The random
  // operation therefore still takes an MT19937 output and advances the generator.
  const int64_t var = rs ? CmdArgSlots[rs].refVariable : -1;
  const int64_t element = rs ? CmdArgSlots[rs].refElement : 0;
  const uint32_t xs = CmdArgSlotOf(1), ys = CmdArgSlotOf(2);
  // x and y by their own value type's evaluators, whether the table declares them raw or numbers.
  if (op == kMathRandom) {
    const int64_t r = CmdMathRandomRange(CmdSlotInt(xs), CmdSlotInt(ys), MtGenrandInt32());
    if (rs) VarSetNumber(var, element, r);
    return 0;
  }
  if (op == kMathCrc) {
    const char* text = CmdArgText(3);
    // The CRC covers the text's bytes up to its terminator. An absent text stores 0.
    const uint32_t crc = text ? Crc32(text, std::strlen(text)) : 0;
    if (rs) VarSetNumber(var, element, static_cast<int64_t>(crc));
    return 0;
  }
  if (op == kMathCopy) {
    if (!rs) return 0;
    // The copy keeps an integer value as an integer. It goes through the float setter only when
    // x's own value type evaluates in float arithmetic.
    if (CmdSlotIsFloat(xs))
      VarSetFloat(var, element, CmdSlotDouble(xs, -1));
    else
      VarSetNumber(var, element, CmdSlotInt(xs));
    return 0;
  }
  // sin and cos read x through the double evaluator whatever its value type.
  const double x = CmdSlotDouble(xs, op == kMathSin || op == kMathCos ? 2 : -1);
  double result = 0.0;
  switch (op) {
    case kMathSin: result = std::sin(x); break;
    case kMathCos: result = std::cos(x); break;
    case kMathTan: result = std::tan(x); break;
    case kMathAsin: result = std::asin(x); break;
    case kMathAcos: result = std::acos(x); break;
    case kMathSinh: result = std::sinh(x); break;
    case kMathCosh: result = std::cosh(x); break;
    case kMathTanh: result = std::tanh(x); break;
    case kMathAtan: result = std::atan(x); break;
    // x is the first argument of atan2 and y the second.
    case kMathAtan2: result = std::atan2(x, CmdSlotDouble(ys, -1)); break;
    case kMathCopyFloat: result = x; break;
    case kMathExp: result = std::exp(x); break;
    case kMathLog: result = std::log(x); break;
    case kMathLog10: result = std::log10(x); break;
    case kMathPow: result = std::pow(x, CmdSlotDouble(ys, -1)); break;
    default: break;
  }
  // Every operation that reaches this point stores through the float setter, whatever x's type
  // was.
  if (rs) VarSetFloat(var, element, result);
  return 0;
}

// Keyword 0 names an integer source N and keyword 1 a float array F. Both must be variable
// references, else kErrArgVarMismatch. F elements 0..30 are read, and the results go to elements
// 31..34.
int32_t CmdArrayCalc() {
  if (CmdDecodeArgs(kCmdArrayCalc) != 0) return -1;
  const uint32_t ns = CmdArgSlotOf(0), fs = CmdArgSlotOf(1);
  if (!ns || !fs) {
    ReportScriptError(kErrArgVarMismatch, 1);
    return -1;
  }
  const int64_t nv = CmdArgSlots[ns].refVariable, fv = CmdArgSlots[fs].refVariable;
  // Elements beyond a variable read 0 (the readers answer so); system values read through theirs.
  auto N = [nv](int64_t i) { return VarIntAt(nv, i); };
  // All 31 inputs are read before any store. Writing elements 31..34 therefore cannot change an
  // input of the same call.
  double F[31];
  for (int i = 0; i < 31; ++i) F[i] = VarGetDouble(fv, i);
  const int64_t n1 = N(1), n2 = N(2), n4 = N(4), n5 = N(5), n6 = N(6), n7 = N(7);
  double f31, f32, f33, f34;
  // A nonzero N[7] selects the direct form. Example: F[13] = 100, F[18] = 50 and F[16] = 20 give
  // f31 = 100 - 50 * 20 / 100 = 90. In this form f33 and f34 are F[16] and F[17] unscaled.
  if (n7 != 0) {
    f31 = F[13] - F[18] * F[16] / 100;
    f32 = F[14] - F[19] * F[17] / 100;
    f33 = F[16];
    f34 = F[17];
  } else {
    // P(t) is 2 to the power t/100. For example, t = 100 doubles, t = -100 halves and t = 0 gives
    // 1.
    auto P = [](double t) { return std::pow(2.0, t / 100); };
    const double a = F[30] + F[5];
    // The three factors share the offset a. e1 scales both base terms; e2 or e3, chosen below,
    // scales the remaining terms.
    const double e1 = P(F[27] - F[8] + a), e2 = P(F[27] - F[15] + a), e3 = P(F[27] - F[24] + a);
    const double base1 =
        static_cast<double>(n5) * 0.5 + F[11] * F[20] + (F[6] - F[9] - F[20] * (F[3] + F[28])) * e1;
    const double base2 = static_cast<double>(n6) * 0.5 + F[12] * F[21] +
                         (F[7] - F[10] - F[21] * (F[4] + F[29])) * e1;
    double e;
    // Equal N[1] and N[2] leave out the F[9]/F[10] and F[13]/F[14] terms. Otherwise a nonzero N[4]
    // switches to e3 and adds the F[22]..F[26] terms.
    if (n1 == n2) {
      e = e2;
      f31 = base1 + (100 - F[16]) * F[18] * e / 100;
      f32 = base2 + (100 - F[17]) * F[19] * e / 100;
    } else if (n4 == 0) {
      e = e2;
      f31 = base1 + F[9] * e1 + (F[13] * F[20] - F[18]) * e + (100 - F[16]) * F[18] * e / 100;
      f32 = base2 + F[10] * e1 + (F[14] * F[21] - F[19]) * e + (100 - F[17]) * F[19] * e / 100;
    } else {
      e = e3;
      f31 = base1 + F[9] * e1 + ((F[13] + F[22]) * F[20] - F[18] - F[25]) * e +
            (100 - F[16]) * F[18] * e / 100;
      f32 = base2 + F[10] * e1 + ((F[14] + F[23]) * F[21] - F[19] - F[26]) * e +
            (100 - F[17]) * F[19] * e / 100;
    }
    // Unlike the direct form, f33 and f34 are scaled by the chosen factor e.
    f33 = F[16] * e;
    f34 = F[17] * e;
  }
  VarSetFloat(fv, 31, f31);
  VarSetFloat(fv, 32, f32);
  VarSetFloat(fv, 33, f33);
  VarSetFloat(fv, 34, f34);
  return 0;
}

// Binds commands 61, 62, 100 and 101 to their handlers.
void CmdGeneralBind() {
  CommandHandlerBind(kCmdMath, CmdMath);
  CommandHandlerBind(kCmdArrayCalc, CmdArrayCalc);
  CommandHandlerBind(kCmdVarString, VarStringCommand);
  CommandHandlerBind(kCmdVarInfo, VarInfoCommand);
}
