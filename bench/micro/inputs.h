// The realistic inputs of the micro-benchmarks: records taken from the bundled data, and the
// bundled reference lists loaded the way a run loads them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/message.h"
#include "record/line_prep.h"
#include "record/record.h"
#include "refdata/code_lists.h"

namespace zemo::bench {

// A line of the coverage fixture that breaks several rules: contradicting further-study
// answers, so the SECINT fields and EMPCRSE report hits (errors and a warning).
inline constexpr std::size_t kFaultyFixtureLine = 248;

struct BenchInputs {
  std::string clean_line;   // the first line of data/sample.csv, a clean record
  std::string quoted_line;  // the same record with every field in double quotes
  std::string fixed_line;   // the same record in the fixed-length layout
  std::string faulty_line;  // line kFaultyFixtureLine of tests/fixtures/rule_coverage/data.csv
  ReferenceData reference;  // data/57204va.csv, postcode.csv and vurncode.csv
};

// Reads the lines and loads the reference lists from the source tree at source_dir. The
// reference files are copied into a temporary folder, as the loader reads them from the
// current directory. Throws std::runtime_error when a file is missing or cannot be loaded.
void load_bench_inputs(BenchInputs& inputs, const std::filesystem::path& source_dir);

// Line preparation must meet no data structure error on these records: one ends the process
// with the message, as a benchmark of a failing path would measure something else.
class AbortOnStructureError final : public StructureErrorHandler {
 public:
  void structure_error(const MessageBuffer& message) override;
};

// A record of line in the given input mode, prepared as the record loop prepares it.
Record prepared_record(std::string_view line, InputMode mode);

}  // namespace zemo::bench
