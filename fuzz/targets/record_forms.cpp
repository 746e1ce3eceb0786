// libFuzzer entry point of the record_forms target; the body and its checks are in
// fuzz_record_forms.
#include "entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zemo::fuzz_entry(zemo::fuzz_record_forms, data, size);
}
