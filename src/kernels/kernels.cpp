#include "kernels/kernels.h"

#if defined(ZEMO_AVX2_KERNELS) && defined(__clang__)
#include <cpuid.h>
#endif

namespace zemo {

namespace {

#if defined(ZEMO_AVX2_KERNELS)
// LZCNT. GCC's __builtin_cpu_supports names it; Clang's (which builds the fuzz targets) does
// not, so there it is read from the processor's extended feature bits.
bool has_lzcnt() {
#if defined(__clang__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
#else
  return __builtin_cpu_supports("lzcnt");
#endif
}
#endif

KernelForm find_machine_kernel_form() {
#if defined(ZEMO_AVX2_KERNELS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && has_lzcnt() && __builtin_cpu_supports("popcnt") &&
      __builtin_cpu_supports("pclmul")) {
    return KernelForm::kAvx2;
  }
#endif
#if defined(ZEMO_SSE2_KERNELS)
  return KernelForm::kSse2;
#else
  return KernelForm::kPortable;
#endif
}

}  // namespace

KernelForm machine_kernel_form() {
  // Read off the processor once; the same for the whole run.
  static const KernelForm form = find_machine_kernel_form();
  return form;
}

bool kernel_form_runs(KernelForm form) {
  switch (form) {
    case KernelForm::kPortable:
      return true;
    case KernelForm::kSse2:
#if defined(ZEMO_SSE2_KERNELS)
      return true;
#else
      return false;
#endif
    case KernelForm::kAvx2:
      return machine_kernel_form() == KernelForm::kAvx2;
  }
  return false;
}

}  // namespace zemo
