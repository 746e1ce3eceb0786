// libFuzzer entry point of the line_prep target; the body and its checks are in fuzz_line_prep.
#include "entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zemo::fuzz_entry(zemo::fuzz_line_prep, data, size);
}
