// libFuzzer entry point of the long_rule_texts target; the body and its checks are in
// fuzz_long_rule_texts.
#include "entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zemo::fuzz_entry(zemo::fuzz_long_rule_texts, data, size);
}
