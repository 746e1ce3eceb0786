// libFuzzer entry point of the switches target; the body and its checks are in fuzz_switches.
#include "entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zemo::fuzz_entry(zemo::fuzz_switches, data, size);
}
