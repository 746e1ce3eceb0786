// libFuzzer entry point of the ini target; the body and its checks are in fuzz_ini.
#include "entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zemo::fuzz_entry(zemo::fuzz_ini, data, size);
}
