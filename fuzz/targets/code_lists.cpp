// libFuzzer entry point of the code_lists target; the body and its checks are in fuzz_code_lists.
#include "entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zemo::fuzz_entry(zemo::fuzz_code_lists, data, size);
}
