#include "kernels/kernels.h"

namespace zemo {

namespace {

KernelForm find_machine_kernel_form() {
#if defined(ZEMO_AVX2_KERNELS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt") &&
      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("pclmul")) {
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
