// Processor feature detection over CPUID (see Cpu.h).
#include "base/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VT_CPU_X86 1
#endif

CpuFeatureFlags CpuFeatures;

bool CpuidSupported() {
#if defined(__x86_64__)
  return true;
#elif defined(__i386__)
  // Toggle the ID bit (21) of EFLAGS: it sticks only when CPUID exists.
  uint32_t before, after;
  __asm__ volatile(
      "pushfl\n\tpopl %0\n\tmovl %0, %1\n\txorl $0x200000, %1\n\t"
      "pushl %1\n\tpopfl\n\tpushfl\n\tpopl %1\n\tpushl %0\n\tpopfl"
      : "=&r"(before), "=&r"(after));
  return ((before ^ after) & 0x200000u) != 0;
#else
  return false;
#endif
}

namespace {

inline uint8_t Bit(uint32_t reg, int bit) { return static_cast<uint8_t>((reg >> bit) & 1u); }

}  // namespace

void CpuFeaturesDetect() {
  CpuFeatures = CpuFeatureFlags{};
  if (!CpuidSupported()) return;
#ifdef VT_CPU_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  const unsigned maxLeaf = a;
  if (maxLeaf > 0) {
    __cpuid(1, a, b, c, d);
    CpuFeatures.mmx = Bit(d, 23);
    CpuFeatures.sse = Bit(d, 25);
    CpuFeatures.sse2 = Bit(d, 26);
    CpuFeatures.sse3 = Bit(c, 0);
    CpuFeatures.ssse3 = Bit(c, 9);
    CpuFeatures.sse41 = Bit(c, 19);
    CpuFeatures.sse42 = Bit(c, 20);
  }
  __cpuid(0x80000000u, a, b, c, d);
  if (a > 0x80000000u) {
    __cpuid(0x80000001u, a, b, c, d);
    CpuFeatures.now3d = Bit(d, 31);
    CpuFeatures.now3dExt = Bit(d, 30);
    CpuFeatures.sse4a = Bit(c, 6);
    CpuFeatures.xop = Bit(c, 11);
  }
  // The compiler's probe also checks that the operating system saves the 256-bit registers.
  __builtin_cpu_init();
  CpuFeatures.avx2 = __builtin_cpu_supports("avx2") ? 1 : 0;
#endif
}
