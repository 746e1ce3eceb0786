// What every libFuzzer entry point does: run the target's body and abort when one of its
// checks failed, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_targets.h"

namespace zemo {

inline int fuzz_entry(int (*body)(const std::uint8_t*, std::size_t), const std::uint8_t* data,
                      std::size_t size) {
  if (body(data, size) != 0) std::abort();
  return 0;
}

}  // namespace zemo
