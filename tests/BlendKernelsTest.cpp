// Blend kernels and pixel primitives against a reference model written from the formulas.
//
// The model below computes every mode and variant per byte with plain integer maths (no engine
// table). Every primitive set this processor can run (plain, SSE2, AVX2) is installed in turn and
// every kernel and primitive must equal the model byte for byte: over all (s, d) pairs for the
// per-byte members and all (source alpha, destination alpha) pairs for the per-pixel ones, at
// opacities 0, 1, 127, 128, 129, 255, 256, and over row lengths 0..67 at misaligned starts with
// the row ending at the end of its heap block (so the address sanitizer sees any overread).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/Cpu.h"
#include "graphics/PixelOps.h"
#include "core/Workers.h"
#include "graphics/Blend.h"

namespace {

// --- reference model -----------------------------------------------------------------------------

int FloorShift(int64_t v, int bits) {  // floor(v / 2^bits), written without relying on >>
  const int64_t q = int64_t{1} << bits;
  return static_cast<int>(v >= 0 ? v / q : -((-v + q - 1) / q));
}
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

int RefSoftLight(int s, int d) {
  const double r = std::sqrt(static_cast<double>(256 - d));
  int v;
  if (s < 128) v = d + FloorShift((s - 128) * static_cast<int64_t>(std::trunc(16384.0 - r)), 15);
  else if (d <= 32) v = d + FloorShift((s - 128) * static_cast<int64_t>(std::trunc(16384.0 - r * (768 - 8 * d))), 15);
  else v = d + FloorShift((s - 128) * static_cast<int64_t>(std::trunc(16384.0 - r)), 16);
  return Clamp(v, 0, 255);
}

int RefOp(int mode, int s, int d) {
  switch (mode) {
    case 1: return std::min(s + d, 255);
    case 2: return std::max(s - d, 0);
    case 3: return s * d / 255;
    case 4: return d == 0 ? (s ? 255 : 0) : std::min(s * 255 / d, 255);
    case 5: return s + d - d * s / 255;
    case 6: return std::max(s, d);
    case 7: return std::min(s, d);
    case 8: return std::abs(s - d);
    case 9: return s + d - 2 * (s * d / 255);
    case 10: return d < 128 ? 2 * d * s / 255 : d == 128 ? s : (s * (512 - 2 * d) / 255 + 2 * d - 257) & 255;
    case 11: return std::min(d * 256 / (256 - s), 255);
    case 12: return std::max(255 - (255 - d) * 256 / (s + 1), 0);
    case 13: return Clamp(s + d - 255, 0, 255);
    case 14: return s < 128 ? 2 * s * d / 255 : s == 128 ? d : (d * (512 - 2 * s) / 255 + 2 * s - 257) & 255;
    case 15: return RefSoftLight(s, d);
    case 16:
      if (s == 0) return 0;
      if (s == 255) return 255;
      if (s <= 127) return std::max(255 * (2 * s + d - 255) / (2 * s), 0);
      return std::min(255 * d / (510 - 2 * s), 255);
    case 17: return Clamp(2 * s + d - 256, 0, 255);
    case 18: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    default: return s;
  }
}

int Toward(int d, int op, int64_t w, int bits) { return d + FloorShift((op - d) * w, bits); }

enum Variant { kFull, kOpacity, kAlpha, kAlphaOpacity, kRule, kRuleFull, kRuleAlpha };

// Expected destination after one kernel call over a whole row.
void RefKernel(Variant v, int mode, int o, std::vector<uint8_t>& dst, const uint8_t* src,
               const uint8_t* mask) {
  const size_t n = dst.size() & ~size_t{3};
  for (size_t i = 0; i < n; i += 4) {
    const int a = src[i + 3];
    int t = RuleTable[mask ? mask[i] : 0];
    t = std::min(t, 256);
    for (size_t c = i; c < i + 4; ++c) {
      const int d = dst[c], s = src[c];
      const bool colour = c < i + 3;
      const int op = RefOp(mode, s, d);
      int r = d;
      switch (v) {
        case kFull: r = mode == 3 ? (d * (s + 1)) / 256 : op; break;
        case kOpacity:
          if (mode == 0 && o == 128) r = (s >> 1) + (d >> 1);
          else if (mode == 8) r = d + (o * (op - d)) / 256;  // truncated toward zero
          else r = Toward(d, op, o, 8);
          break;
        case kAlpha:
          if (colour || mode == 0) r = Toward(d, op, a + 1, 8);
          break;
        case kAlphaOpacity:
          if (!colour) break;
          if (mode == 0) {
            const int a2 = (o * a) / 256;
            r = (d * (256 - a2)) / 256 + (s * (a2 + 1)) / 256;
          } else {
            r = Toward(d, op, (o * (a + 1)) / 256, 8);
          }
          break;
        case kRule:
          if (colour && t > 1) r = Toward(d, op, t, 8);
          break;
        case kRuleFull:  // c - floor((c - s) * t / 256)
          if (colour && t > 1) r = d - FloorShift(static_cast<int64_t>(d - s) * t, 8);
          break;
        case kRuleAlpha:
          if (colour && t > 1) r = Toward(d, op, static_cast<int64_t>(t) * (mode == 0 ? a : a + 1), 16);
          break;
      }
      dst[c] = static_cast<uint8_t>(r);
    }
  }
}

// --- inputs --------------------------------------------------------------------------------------

constexpr size_t kPixels = 65536;

// Pixel k: alpha bytes (source k >> 8, destination k & 255), so every alpha pair occurs once;
// colour byte c takes pair (3k + c) mod 65536, so every (s, d) pair occurs in each colour lane
// position about three times. Mask grey = k mod 256.
struct PairRows {
  std::vector<uint8_t> src, dst, mask;
  PairRows() : src(kPixels * 4), dst(kPixels * 4), mask(kPixels * 4) {
    for (size_t k = 0; k < kPixels; ++k) {
      for (size_t c = 0; c < 3; ++c) {
        const size_t pair = (3 * k + c + (k >> 14)) & 0xFFFF;
        src[4 * k + c] = static_cast<uint8_t>(pair >> 8);
        dst[4 * k + c] = static_cast<uint8_t>(pair);
      }
      src[4 * k + 3] = static_cast<uint8_t>(k >> 8);
      dst[4 * k + 3] = static_cast<uint8_t>(k);
      mask[4 * k] = static_cast<uint8_t>(k * 7);
    }
  }
};

// Weights that exercise every rule branch: skipped (<= 1, negative), small, ramp, 256, above 256.
void RuleTableFillForTest() {
  for (int i = 0; i < 256; ++i) RuleTable[i] = (i % 5 == 0) ? 256 : i - 3;
  RuleTable[7] = -100000;
  RuleTable[9] = 1;
  RuleTable[11] = 2;
  RuleTable[13] = 300;
}

std::vector<PixelOpIsa> AvailableSets() {
  std::vector<PixelOpIsa> sets;
  for (PixelOpIsa isa : {kPixelOpIsaPlain, kPixelOpIsaSse2, kPixelOpIsaAvx2})
    if (PixelOpsIsaAvailable(isa)) sets.push_back(isa);
  return sets;
}

const char* IsaName(PixelOpIsa isa) { return isa == 0 ? "plain" : isa == 1 ? "sse2" : "avx2"; }

void InstallSet(PixelOpIsa isa) {
  PixelOpsInstall(isa);
  BlendTablesInit();
}

class BlendKernels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CpuFeaturesDetect();
    BlendMulTablesInit();
    InstallSet(kPixelOpIsaPlain);
  }
  void TearDown() override { InstallSet(kPixelOpIsaPlain); }
};

struct Case {
  BlendGroup group;
  int slotBit;  // opacity >> 8
  Variant Of(int mode) const {
    switch (group) {
      case kBlendGroupPlain: return slotBit ? kFull : kOpacity;
      case kBlendGroupAlpha: return slotBit ? kAlpha : kAlphaOpacity;
      case kBlendGroupRule: return (slotBit && mode == 0) ? kRuleFull : kRule;
      default: return kRuleAlpha;
    }
  }
};

void CallKernel(BlendGroup group, int mode, int o, uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                int32_t len) {
  const int slot = 2 * mode + (o >> 8);
  switch (group) {
    case kBlendGroupPlain: BlendKernelTable.plain[slot](dst, src, o, len); break;
    case kBlendGroupAlpha: BlendKernelTable.alpha[slot](dst, src, o, len); break;
    case kBlendGroupRule: BlendKernelTable.rule[slot](dst, src, mask, 77, 88, len); break;
    default: BlendKernelTable.ruleAlpha[2 * mode](dst, src, mask, 77, 88, len); break;
  }
}

std::vector<int> OpacitiesFor(BlendGroup g) {
  if (g == kBlendGroupPlain || g == kBlendGroupAlpha) return {0, 1, 127, 128, 129, 255, 256};
  if (g == kBlendGroupRule) return {128, 256};
  return {128};
}

// First differing byte as a readable message, or empty.
std::string FirstDiff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                      const PairRows* in) {
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      std::string m = "byte " + std::to_string(i) + " got " + std::to_string(got[i]) + " want " +
                      std::to_string(want[i]);
      if (in) m += " (s " + std::to_string(in->src[i]) + " d " + std::to_string(in->dst[i]) + " sa " +
                   std::to_string(in->src[i | 3]) + " mask " + std::to_string(in->mask[i & ~size_t{3}]) + ")";
      return m;
    }
  }
  return {};
}

TEST_F(BlendKernels, TablesMatchTheFormulas) {
  for (int mode = 3; mode < kBlendModeCount; ++mode)
    for (int s = 0; s < 256; ++s)
      for (int d = 0; d < 256; ++d)
        ASSERT_EQ(BlendOp(mode, uint8_t(s), uint8_t(d)), RefOp(mode, s, d)) << mode << " " << s << " " << d;
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) {
      ASSERT_EQ(SatAddTable[s + d], RefOp(1, s, d));
      ASSERT_EQ(SatSubTable[255 + s - d], RefOp(2, s, d));
      ASSERT_EQ(MulDiv255Table[s][d], s * d / 255);
      ASSERT_EQ(RecipTable16[s][d], s == 0 ? 0 : d * 256 / s);
    }
  for (int v = 0; v <= 256; ++v)
    for (int j = 0; j < 512; ++j) {
      ASSERT_EQ(MulTable16[v][j], v * (j - 255) / 256);
      ASSERT_EQ(MulDiv255Table16[v][j], v * (j - 255) / 255);
    }
}

TEST_F(BlendKernels, EveryKernelOfEverySetEqualsTheModelOverAllPairs) {
  const PairRows in;
  RuleTableFillForTest();
  const std::vector<PixelOpIsa> sets = AvailableSets();
  std::vector<uint8_t> want, got;
  for (BlendGroup g : {kBlendGroupPlain, kBlendGroupAlpha, kBlendGroupRule, kBlendGroupRuleAlpha}) {
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      for (int o : OpacitiesFor(g)) {
        want = in.dst;
        RefKernel(Case{g, o >> 8}.Of(mode), mode, o, want, in.src.data(), in.mask.data());
        for (PixelOpIsa isa : sets) {
          InstallSet(isa);
          got = in.dst;
          CallKernel(g, mode, o, got.data(), in.src.data(), in.mask.data(), int32_t(got.size()));
          ASSERT_EQ(FirstDiff(got, want, &in), "")
              << IsaName(isa) << " group " << int(g) << " mode " << mode << " opacity " << o;
        }
      }
    }
  }
}

TEST_F(BlendKernels, ShortMisalignedRowsEndingAtTheBlockEnd) {
  RuleTableFillForTest();
  const std::vector<PixelOpIsa> sets = AvailableSets();
  uint32_t seed = 12345;
  auto rnd = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  SCOPED_TRACE("seed 12345");
  for (BlendGroup g : {kBlendGroupPlain, kBlendGroupAlpha, kBlendGroupRule, kBlendGroupRuleAlpha}) {
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      for (int o : OpacitiesFor(g)) {
        for (int px = 0; px <= 67; ++px) {
          const int skew = px & 3;  // start 0..3 bytes past an aligned address
          const size_t bytes = size_t(px) * 4;
          std::vector<uint8_t> s0(bytes), d0(bytes), m0(bytes);
          for (size_t i = 0; i < bytes; ++i) s0[i] = uint8_t(rnd()), d0[i] = uint8_t(rnd()), m0[i] = uint8_t(rnd());
          std::vector<uint8_t> want = d0;
          RefKernel(Case{g, o >> 8}.Of(mode), mode, o, want, s0.data(), m0.data());
          for (PixelOpIsa isa : sets) {
            InstallSet(isa);
            std::unique_ptr<uint8_t[]> sb(new uint8_t[bytes + skew]), db(new uint8_t[bytes + skew]),
                mb(new uint8_t[bytes + skew]);
            std::copy(s0.begin(), s0.end(), sb.get() + skew);
            std::copy(d0.begin(), d0.end(), db.get() + skew);
            std::copy(m0.begin(), m0.end(), mb.get() + skew);
            CallKernel(g, mode, o, db.get() + skew, sb.get() + skew, mb.get() + skew, int32_t(bytes));
            std::vector<uint8_t> got(db.get() + skew, db.get() + skew + bytes);
            ASSERT_EQ(FirstDiff(got, want, nullptr), "")
                << IsaName(isa) << " group " << int(g) << " mode " << mode << " opacity " << o << " pixels " << px;
          }
        }
      }
    }
  }
}

// --- the primitives not reached through a kernel -------------------------------------------------

void RefOver(std::vector<uint8_t>& dst, const uint8_t* src, int scale, int o, int kind) {
  for (size_t i = 0; i + 4 <= dst.size(); i += 4) {
    uint8_t* d = &dst[i];
    const uint8_t* s = src + i;
    const int sa = s[3];
    int da = d[3];
    if (kind == 2 || kind == 3) da = da * scale / 256;
    const int p = da * sa / 255;
    if (kind == 0 || kind == 2) {
      const int a = da + sa - p;
      const int w = a ? sa * 256 / a : 0;
      for (int c = 0; c < 3; ++c) d[c] = uint8_t(Toward(d[c], s[c], w, 8));
      d[3] = uint8_t(a);
    } else if (kind == 1) {
      const int a = da + FloorShift(int64_t(sa - p) * o, 8);
      const int64_t w = int64_t(a ? sa * 256 / a : 0) * o;
      for (int c = 0; c < 3; ++c) d[c] = uint8_t(Clamp(Toward(d[c], s[c], w, 16), 0, 255));
      d[3] = uint8_t(a);
    } else {
      const int a = da + FloorShift(int64_t(sa - FloorShift(int64_t(sa + 1) * da, 8)) * o, 8);
      for (int c = 0; c < 3; ++c) {
        const int step = FloorShift(int64_t(s[c] - d[c]) * o, 8) * sa / (a + 1);
        d[c] = uint8_t(Clamp(d[c] + step, 0, 255));
      }
      d[3] = uint8_t(a);
    }
  }
}

// Runs every primitive that no kernel forwards to, in every set, against the model.
void CheckOtherPrimitives(const PixelOpTableRecord& t, const uint8_t* s, const uint8_t* d, size_t n,
                          const char* isa) {
  std::vector<uint8_t> got, want;
  for (int o : {0, 1, 127, 128, 129, 255, 256}) {
    want.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
      want[i] = uint8_t(o == 128 ? (s[i] >> 1) + (d[i] >> 1) : Toward(s[i], d[i], o, 8));
    got.assign(n, 0xEE);
    t.PixLerp3(got.data(), s, d, o, n);
    ASSERT_EQ(FirstDiff(got, want, nullptr), "") << isa << " PixLerp3 " << o;
    for (int kind = 0; kind < 4; ++kind) {
      want.assign(d, d + n);
      RefOver(want, s, o, kind == 1 ? o : 255 - o / 2, kind);
      got.assign(d, d + n);
      if (kind == 0) t.PixOver(got.data(), s, n);
      if (kind == 1) t.PixOverOpacity(got.data(), s, o, n);
      if (kind == 2) t.PixOverDstScale(got.data(), s, o, n);
      if (kind == 3) t.PixOverBoth(got.data(), s, o, 255 - o / 2, n);
      ASSERT_EQ(FirstDiff(got, want, nullptr), "") << isa << " Over kind " << kind << " " << o;
    }
  }
  got.assign(d, d + n);
  t.MemFill8(got.data(), n, 0x5A);
  ASSERT_EQ(FirstDiff(got, std::vector<uint8_t>(n, 0x5A), nullptr), "") << isa;
  got.assign(d, d + n);
  t.MemFill32(got.data(), n, 0x11223344u);
  want.assign(d, d + n);
  for (size_t i = 0; i + 4 <= n; i += 4) want[i] = 0x44, want[i + 1] = 0x33, want[i + 2] = 0x22, want[i + 3] = 0x11;
  ASSERT_EQ(FirstDiff(got, want, nullptr), "") << isa << " MemFill32";
  t.MemZero(got.data(), n);
  ASSERT_EQ(FirstDiff(got, std::vector<uint8_t>(n, 0), nullptr), "") << isa;
  // Halve: n bytes of source as two rows of n / 8 pixels each -> n / 8 output pixels... keep it
  // within the block: rows of r pixels, r = n / 8, output r / 2 pixels.
  const size_t r = n / 8;
  want.assign(r / 2 * 4, 0);
  for (size_t i = 0; i < r / 2; ++i)
    for (size_t c = 0; c < 4; ++c) {
      const size_t k = i * 8 + c;
      want[i * 4 + c] = uint8_t((s[k] + s[k + 4] + s[r * 4 + k] + s[r * 4 + k + 4]) / 4);
    }
  got.assign(r / 2 * 4, 0);
  t.PixHalve2x2(got.data(), s, r, r / 2);
  ASSERT_EQ(FirstDiff(got, want, nullptr), "") << isa << " PixHalve2x2";
}

TEST_F(BlendKernels, OtherPrimitivesOfEverySetEqualTheModel) {
  const PairRows in;
  for (PixelOpIsa isa : AvailableSets()) {
    PixelOpTableRecord t;
    PixelOpsSetFill(isa, &t);
    CheckOtherPrimitives(t, in.src.data(), in.dst.data(), in.src.size(), IsaName(isa));
    for (size_t px = 0; px <= 67; ++px) {
      const size_t bytes = px * 4 + (px & 3);  // odd byte counts too for the per-byte slots
      std::unique_ptr<uint8_t[]> sb(new uint8_t[bytes + 1]), db(new uint8_t[bytes + 1]);
      for (size_t i = 0; i < bytes; ++i) sb[i + 1] = uint8_t(i * 37 + px), db[i + 1] = uint8_t(i * 91 + 3);
      CheckOtherPrimitives(t, sb.get() + 1, db.get() + 1, bytes, IsaName(isa));
    }
  }
}

// A band whose rows lie end to end in memory is drawn in fewer kernel calls; the bytes equal one
// call per row, for odd and even row lengths alike (the halving lerp of Normal at opacity 128
// treats every byte the same wherever a call starts). A mask row of another length keeps the rule
// bands row by row.
TEST_F(BlendKernels, BandsOfRowsEndToEndEqualOneCallPerRow) {
  RuleTableFillForTest();
  const int h = 9;
  for (PixelOpIsa isa : AvailableSets()) {
    InstallSet(isa);
    for (int w : {5, 6}) {
      std::vector<uint8_t> src(size_t(w) * h * 4), mask(src.size() * 2), dst0(src.size());
      for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + 7), dst0[i] = uint8_t(i * 17 + 3);
      for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i * 29);
      for (BlendGroup g : {kBlendGroupPlain, kBlendGroupAlpha, kBlendGroupRule, kBlendGroupRuleAlpha}) {
        for (int mode : {0, 4, 10}) {
          for (int o : {128, 256}) {
            for (int maskRow : {w, 2 * w}) {
              std::vector<uint8_t> want = dst0, got = dst0;
              for (int y = 0; y < h; ++y)
                CallKernel(g, mode, o, want.data() + size_t(y) * w * 4, src.data() + size_t(y) * w * 4,
                           mask.data() + size_t(y) * maskRow * 4, w * 4);
              WorkerJob job{};
              job.type = g == kBlendGroupPlain   ? kCompositeBandPlain
                         : g == kBlendGroupAlpha ? kCompositeBandAlpha
                         : g == kBlendGroupRule  ? kCompositeBandRule
                                                 : kCompositeBandRuleAlpha;
              job.width = job.srcRowPixels = job.dstRowPixels = w;
              job.maskRowPixels = maskRow;
              job.srcPixels = src.data();
              job.dstPixels = got.data();
              job.maskPixels = mask.data();
              job.opacity = o;
              job.blendMode = mode;
              WorkerRunBands(&job, 0, h);
              ASSERT_EQ(FirstDiff(got, want, nullptr), "") << IsaName(isa) << " width " << w << " group " << int(g)
                                                          << " mode " << mode << " opacity " << o << " mask row " << maskRow;
            }
          }
        }
      }
    }
  }
}

// The compositor redraws only a dirty rectangle, so a row of a layer is blended in pieces that
// start and end anywhere; every piece must give the bytes of the whole row blended at once, or a
// partly redrawn layer would differ from the same layer redrawn whole.
TEST_F(BlendKernels, ARowBlendedInPiecesEqualsTheRowBlendedWhole) {
  RuleTableFillForTest();
  const int n = 45;  // pixels: odd, longer than every vector step
  std::vector<uint8_t> src(n * 4), dst0(n * 4), mask(n * 4);
  for (size_t i = 0; i < src.size(); ++i) {
    src[i] = uint8_t(i * 157 + 11);
    dst0[i] = uint8_t(i * 73 + 5);
    mask[i] = uint8_t(i * 29);
  }
  for (PixelOpIsa isa : AvailableSets()) {
    InstallSet(isa);
    for (BlendGroup g :
         {kBlendGroupPlain, kBlendGroupAlpha, kBlendGroupRule, kBlendGroupRuleAlpha}) {
      for (int mode = 0; mode < kBlendModeCount; ++mode) {
        for (int o : OpacitiesFor(g)) {
          std::vector<uint8_t> whole = dst0;
          CallKernel(g, mode, o, whole.data(), src.data(), mask.data(), n * 4);
          for (int from = 0; from < n; from += 3) {
            for (int to : {from + 1, from + 2, from + 9, n}) {
              if (to > n) continue;
              std::vector<uint8_t> part = dst0;
              CallKernel(g, mode, o, part.data() + from * 4, src.data() + from * 4,
                         mask.data() + from * 4, (to - from) * 4);
              for (int i = from * 4; i < to * 4; ++i)
                ASSERT_EQ(part[i], whole[i])
                    << IsaName(isa) << " group " << int(g) << " mode " << mode << " opacity " << o
                    << " pixels " << from << ".." << to << " byte " << i;
            }
          }
        }
      }
    }
  }
}

// --- the behaviours callers rely on ---------------------------------------------------------------

TEST_F(BlendKernels, ModeAndOpacityAreSanitisedWhereTheKernelIsChosen) {
  BlendKernelChoice k;
  EXPECT_FALSE(BlendKernelChoose(kBlendGroupPlain, 3, 0, &k));
  EXPECT_FALSE(BlendKernelChoose(kBlendGroupAlpha, 3, -5, &k));
  ASSERT_TRUE(BlendKernelChoose(kBlendGroupPlain, 3, 256, &k));
  EXPECT_EQ(k.row, BlendKernelTable.plain[7]);
  ASSERT_TRUE(BlendKernelChoose(kBlendGroupPlain, 3, 255, &k));
  EXPECT_EQ(k.row, BlendKernelTable.plain[6]);
  ASSERT_TRUE(BlendKernelChoose(kBlendGroupAlpha, 5, 100000, &k));
  EXPECT_EQ(k.row, BlendKernelTable.alpha[11]);
  EXPECT_EQ(k.opacity, 256);
  for (int64_t bad : {int64_t{19}, int64_t{127}, int64_t{-1}, int64_t{-128}, int64_t{1} << 40}) {
    ASSERT_TRUE(BlendKernelChoose(kBlendGroupPlain, bad, 256, &k));
    EXPECT_EQ(k.row, BlendKernelTable.plain[1]) << bad;
    ASSERT_TRUE(BlendKernelChoose(kBlendGroupRuleAlpha, bad, 256, &k));
    EXPECT_EQ(k.rule, BlendKernelTable.ruleAlpha[0]) << bad;
  }
  ASSERT_TRUE(BlendKernelChoose(kBlendGroupRule, 0, 256, &k));
  EXPECT_EQ(k.rule, BlendKernelTable.rule[1]);
  for (int slot : {38, 39}) {
    EXPECT_TRUE(BlendKernelTable.plain[slot] == nullptr && BlendKernelTable.rule[slot] == nullptr);
  }
  for (int mode = 0; mode < kBlendModeCount; ++mode) EXPECT_EQ(BlendKernelTable.ruleAlpha[2 * mode + 1], nullptr);
}

TEST_F(BlendKernels, EdgeCasesOfTheModes) {
  EXPECT_EQ(BlendOp(kBlendSubtract, 40, 200), 0);
  for (int s = 1; s < 256; ++s) EXPECT_EQ(BlendOp(kBlendDivide, uint8_t(s), 0), 255);
  EXPECT_EQ(BlendOp(kBlendDivide, 0, 0), 0);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(BlendOp(kBlendOverlay, uint8_t(v), 128), v);
    EXPECT_EQ(BlendOp(kBlendHardLight, 128, uint8_t(v)), v);
    EXPECT_EQ(BlendOp(kBlendVividLight, 0, uint8_t(v)), 0);
    EXPECT_EQ(BlendOp(kBlendVividLight, 255, uint8_t(v)), 255);
  }
  // Normal at opacity 0 through the Opacity kernel, and any kernel with length 0, change nothing.
  uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8}, s[8] = {200, 200, 200, 200, 9, 9, 9, 9};
  BlendKernelTable.plain[0](d, s, 0, 8);
  EXPECT_EQ(d[0], 1);
  for (int mode = 0; mode < kBlendModeCount; ++mode) {
    BlendKernelTable.plain[2 * mode + 1](d, s, 256, 0);
    BlendKernelTable.alpha[2 * mode](d, s, 100, -4);
  }
  EXPECT_EQ(std::memcmp(d, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
  // Normal with alpha copies the colour at source alpha 255 and, blending alpha as a byte like the
  // others, leaves 255 there; at source alpha 0 a colour byte above the source's drops by one.
  uint8_t dst[4] = {100, 10, 50, 30}, opaque[4] = {7, 8, 9, 255}, clear[4] = {20, 20, 20, 0};
  PixelOpTable.PixBlendAlpha(dst, opaque, 4);
  EXPECT_EQ(std::memcmp(dst, "\x07\x08\x09\xff", 4), 0);
  uint8_t dst2[4] = {100, 10, 20, 30};
  PixelOpTable.PixBlendAlpha(dst2, clear, 4);
  EXPECT_EQ(std::memcmp(dst2, "\x63\x0a\x14\x1d", 4), 0);
  // Half-transparent black over transparent white at opacity 127: the source weight exceeds 1
  // there (coverage 63 < source alpha 128); the colour lands on black instead of wrapping to white.
  for (PixelOpIsa isa : AvailableSets()) {
    InstallSet(isa);
    uint8_t white[8] = {255, 255, 255, 0, 255, 255, 255, 0}, black[8] = {0, 0, 0, 128, 0, 0, 0, 128};
    PixelOpTable.PixOverOpacity(white, black, 127, 8);
    EXPECT_EQ(std::memcmp(white, "\0\0\0\x3f\0\0\0\x3f", 8), 0) << IsaName(isa);
  }
}

// Each mode's variants agree where their weights meet: Alpha with every source alpha 255, Opacity
// at 256 and Rule at weight 256 all equal the table value on blue, green and red; Rule keeps
// alpha. Full equals the table value too, except Multiply, whose Full member is the primitive
// that rounds d * (s + 1) / 256.
TEST_F(BlendKernels, VariantsOfAModeAgreeAtFullWeight) {
  PairRows in;
  for (size_t k = 0; k < kPixels; ++k) in.src[4 * k + 3] = 255;
  for (int i = 0; i < 256; ++i) RuleTable[i] = 256;
  const int32_t len = int32_t(in.dst.size());
  for (PixelOpIsa isa : AvailableSets()) {
    InstallSet(isa);
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      std::vector<uint8_t> full = in.dst, alpha = in.dst, opacity = in.dst, rule = in.dst, rule2 = in.dst;
      BlendKernelTable.plain[2 * mode + 1](full.data(), in.src.data(), 256, len);
      BlendKernelTable.alpha[2 * mode + 1](alpha.data(), in.src.data(), 256, len);
      BlendKernelTable.plain[2 * mode](opacity.data(), in.src.data(), 256, len);
      BlendKernelTable.rule[2 * mode](rule.data(), in.src.data(), in.mask.data(), 0, 0, len);
      BlendKernelTable.rule[2 * mode + 1](rule2.data(), in.src.data(), in.mask.data(), 0, 0, len);
      for (size_t i = 0; i < in.dst.size(); ++i) {
        const int op = BlendOp(mode, in.src[i], in.dst[i]);
        if ((i & 3) == 3) {
          ASSERT_EQ(rule[i], in.dst[i]) << mode;
          ASSERT_EQ(rule2[i], in.dst[i]) << mode;
          continue;
        }
        ASSERT_EQ(alpha[i], op) << IsaName(isa) << " mode " << mode << " byte " << i;
        ASSERT_EQ(opacity[i], op) << IsaName(isa) << " mode " << mode << " byte " << i;
        ASSERT_EQ(rule[i], op) << IsaName(isa) << " mode " << mode << " byte " << i;
        ASSERT_EQ(rule2[i], op) << IsaName(isa) << " mode " << mode << " byte " << i;
        if (mode != kBlendMultiply) {
          ASSERT_EQ(full[i], op) << IsaName(isa) << " mode " << mode;
        }
      }
    }
  }
}

TEST(RuleTable, BuildsHardAndSoftEdges) {
  struct {
    int32_t p, s;
    int at0, at127, at128, at255;
  } cases[] = {
      {0, 256, 0, 0, 0, 0},         {256, 256, 256, 256, 256, 256}, {128, 256, 0, 0, 256, 256},
      {-5, 256, 0, 0, 0, 0},        {9999, 256, 256, 256, 256, 256}, {100, 0, 101, 101, 101, 101},
      {300, 0, 256, 256, 256, 256}, {0, 0, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    RuleTableBuild(c.p, c.s);
    EXPECT_EQ(RuleTable[0], c.at0) << c.p << " " << c.s;
    EXPECT_EQ(RuleTable[127], c.at127) << c.p << " " << c.s;
    EXPECT_EQ(RuleTable[128], c.at128) << c.p << " " << c.s;
    EXPECT_EQ(RuleTable[255], c.at255) << c.p << " " << c.s;
  }
  // A soft ramp follows the formula, unbounded below, and extreme inputs do not overflow.
  RuleTableBuild(100, 64);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(RuleTable[i], std::min((i * 64) / 2 + 32 * 100 - 128 * 64 + 100, 255) + 1);
  RuleTableBuild(INT32_MIN, INT32_MAX);
  EXPECT_LE(RuleTable[0], 1);
  RuleTableBuild(INT32_MAX, INT32_MIN);
  for (int i = 0; i < 256; ++i) EXPECT_LE(RuleTable[i], 256);
  RuleTableBuild(INT64_MAX, INT64_MIN);  // script values reach here unchecked
  for (int i = 0; i < 256; ++i) EXPECT_LE(RuleTable[i], 256);
  RuleTableBuild(INT64_MIN, 256);
  EXPECT_EQ(RuleTable[255], 0);
  RuleTableBuild(INT64_MAX, 256);
  EXPECT_EQ(RuleTable[0], 256);
}

TEST(Saturation, LevelsKeepAlphaAndStayInRange) {
  uint8_t row[12] = {10, 200, 90, 77, 255, 0, 128, 1, 30, 30, 30, 200};
  const uint8_t orig[12] = {10, 200, 90, 77, 255, 0, 128, 1, 30, 30, 30, 200};
  SaturationLevel = 128;
  PixelRowSaturation(row, 12);
  EXPECT_EQ(std::memcmp(row, orig, 12), 0);
  SaturationLevel = 0;
  PixelRowSaturation(row, 12);
  const uint8_t grey[12] = {100, 100, 100, 77, 127, 127, 127, 1, 30, 30, 30, 200};
  EXPECT_EQ(std::memcmp(row, grey, 12), 0);
  // Full saturation pushes the channels apart, but the factor is cut so none leaves 0..255.
  std::memcpy(row, orig, 12);
  SaturationLevel = 255;
  PixelRowSaturation(row, 12);
  EXPECT_EQ(row[3], 77);
  EXPECT_LT(row[0], 10);
  EXPECT_GT(row[1], 200);
  EXPECT_EQ(row[4], 255);
  EXPECT_EQ(row[5], 0);
  EXPECT_EQ(std::memcmp(row + 8, orig + 8, 4), 0);
  SaturationLevel = 128;
}

TEST(PixelOpsSelection, ModeFollowsTheProcessorAndTheSettings) {
  CpuFeatureFlags none{}, sse{}, both{};
  sse.sse = 1;
  both.sse = both.sse2 = 1;
  CpuFeatureFlags sse2Only{};
  sse2Only.sse2 = 1;
  EXPECT_EQ(PixelOpsModePick(none, true, true), 1);
  EXPECT_EQ(PixelOpsModePick(sse, true, true), 2);  // AllowSse2 without SSE2
  EXPECT_EQ(PixelOpsModePick(sse, false, true), 1);
  EXPECT_EQ(PixelOpsModePick(both, false, true), 3);  // whatever the SSE result
  EXPECT_EQ(PixelOpsModePick(both, true, false), 2);
  EXPECT_EQ(PixelOpsModePick(sse2Only, true, false), 1);
  EXPECT_EQ(PixelOpsInit(false, false), 1);
  EXPECT_EQ(PixelOpsIsa, kPixelOpIsaPlain);
  uint8_t* p = static_cast<uint8_t*>(MemAllocZeroed(1000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, std::vector<uint8_t>(1000, 0).data(), 1000), 0);
  std::free(p);
#if defined(__x86_64__)
  EXPECT_EQ(PixelOpsInit(true, true), 3);
  EXPECT_NE(PixelOpsIsa, kPixelOpIsaPlain);
#endif
  PixelOpsInstall(kPixelOpIsaPlain);
}

}  // namespace
