// Micro-benchmarks of the hot pieces of the record loop: line preparation and split, code-list
// look-up, a record's validation and its error lines. The inputs come from the bundled data
// of the source tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

#include "benchmarks.h"
#include "inputs.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Loaded before any benchmark is registered; the benchmarks hold references to it.
  zemo::bench::BenchInputs inputs;
  try {
    zemo::bench::load_bench_inputs(inputs, ZEMO_SOURCE_DIR);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zemo_micro_bench: %s\n", e.what());
    return 1;
  }
  zemo::bench::register_line_benchmarks(inputs);
  zemo::bench::register_code_list_benchmarks(inputs);
  zemo::bench::register_record_benchmarks(inputs);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
