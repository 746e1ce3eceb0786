// The groups of micro-benchmarks, registered by main once the inputs are loaded, so that
// every benchmark reads the same inputs and no global holds them.
#pragma once

#include "inputs.h"

namespace zemo::bench {

// prepare_line on a comma-separated, a quoted and a fixed-length record; split_comma_line
// alone on the first two.
void register_line_benchmarks(const BenchInputs& inputs);

// in_code_list on the bundled lists: hits and misses of 1-, 2-, 4- and 8-character codes.
void register_code_list_benchmarks(const BenchInputs& inputs);

// validate_record on a clean and a faulty record, and the error lines of the faulty one.
void register_record_benchmarks(const BenchInputs& inputs);

}  // namespace zemo::bench
