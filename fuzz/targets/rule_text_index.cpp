// libFuzzer entry point of the rule_text_index target; the body and its checks are in
// fuzz_rule_text_index.
#include "entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zemo::fuzz_entry(zemo::fuzz_rule_text_index, data, size);
}
