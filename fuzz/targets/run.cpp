// libFuzzer entry point of the run target; the body and its checks are in fuzz_run.
#include "entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zemo::fuzz_entry(zemo::fuzz_run, data, size);
}
