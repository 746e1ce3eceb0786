// A whole record's validation: the group validators of the record loop, the 56 validate_field
// calls of the field-by-field path, and the error lines that check_field writes for a record
// with hits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "benchmarks.h"
#include "refdata/rule_texts.h"
#include "report/report.h"
#include "rules/validators.h"

namespace zemo::bench {

namespace {

// The fields of the record for which a validator reports a rule.
std::vector<std::size_t> fields_with_hits(const Record& record, const CodeLists& lists,
                                          const RunSettings& settings) {
  std::vector<std::size_t> fields;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (validate_field(f, record, lists, settings).rule != 0) fields.push_back(f);
  }
  return fields;
}

void bm_validate_record(benchmark::State& state, const BenchInputs& inputs, std::string_view line,
                        bool expect_hits) {
  const Record record = prepared_record(line, InputMode::kComma);
  const CodeLists lists(inputs.reference);
  const RunSettings settings;
  const std::size_t hits = fields_with_hits(record, lists, settings).size();
  if ((hits != 0) != expect_hits) {
    state.SkipWithError(expect_hits ? "the faulty record has no hit" : "the clean record has hits");
    return;
  }
  for (auto _ : state) {
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      benchmark::DoNotOptimize(validate_field(f, record, lists, settings));
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["fields/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFieldCount, benchmark::Counter::kIsRate);
}

// The whole-record path of the record loop: the group validators, with the record's facts.
void bm_validate_groups(benchmark::State& state, const BenchInputs& inputs, std::string_view line) {
  const Record record = prepared_record(line, InputMode::kComma);
  const CodeLists lists(inputs.reference);
  const RunSettings settings;
  const std::span<const std::uint32_t> ignored = ignored_rules(settings);
  for (auto _ : state) {
    RecordVerdicts found;
    validate_record(record, lists, ignored, found);
    benchmark::DoNotOptimize(found.failed);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// What check_field writes for one pass over fields: error lines and bytes, written once to a
// temporary file and counted there.
struct WrittenLines {
  std::int64_t lines = 0;
  std::int64_t bytes = 0;
};

WrittenLines measure_written(const Record& record, const CodeLists& lists,
                             const std::vector<std::size_t>& fields, const RunSettings& settings) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
  if (!file) return {};
  Report report;
  report.error_file.borrow(file.get());
  RuleTextIndex rule_texts;
  for (const std::size_t f : fields) check_field(f, record, lists, rule_texts, 1, settings, report);
  report.error_file.close();  // flushes; the borrowed file stays open
  WrittenLines written;
  written.bytes = std::ftell(file.get());
  std::rewind(file.get());
  for (int c; (c = std::fgetc(file.get())) != EOF;) written.lines += c == '\n' ? 1 : 0;
  return written;
}

// check_field in the default plain layout, the error file on /dev/null. With all_fields the
// record loop's 56 calls, validation included; otherwise only the fields with hits, so that
// the line formatting dominates.
void bm_check_field(benchmark::State& state, const BenchInputs& inputs, std::string_view line,
                    bool all_fields) {
  const Record record = prepared_record(line, InputMode::kComma);
  const CodeLists lists(inputs.reference);
  const RunSettings settings;
  std::vector<std::size_t> fields = fields_with_hits(record, lists, settings);
  if (all_fields) {
    fields.resize(kFieldCount);
    for (std::size_t f = 0; f < kFieldCount; ++f) fields[f] = f;
  }
  const WrittenLines written = measure_written(record, lists, fields, settings);
  if (written.lines == 0) {
    state.SkipWithError("the record writes no error line");
    return;
  }
  Report report;
  if (!report.error_file.open("/dev/null")) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  RuleTextIndex rule_texts;  // explain is off: no rule text is read
  LineNumber line_number = 1;
  for (auto _ : state) {
    for (const std::size_t f : fields) {
      benchmark::DoNotOptimize(
          check_field(f, record, lists, rule_texts, line_number, settings, report));
    }
    ++line_number;
  }
  report.error_file.close();
  if (report.error_file.failed()) state.SkipWithError("writing to /dev/null failed");
  // Items are error lines written.
  state.SetItemsProcessed(state.iterations() * written.lines);
  state.SetBytesProcessed(state.iterations() * written.bytes);
  state.counters["lines"] = static_cast<double>(written.lines);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

void register_record_benchmarks(const BenchInputs& inputs) {
  const std::string_view clean = inputs.clean_line;
  const std::string_view faulty = inputs.faulty_line;
  benchmark::RegisterBenchmark("validate_record/clean", bm_validate_record, std::cref(inputs),
                               clean, false);
  benchmark::RegisterBenchmark("validate_groups/clean", bm_validate_groups, std::cref(inputs),
                               inputs.clean_line);
  benchmark::RegisterBenchmark("validate_groups/faulty", bm_validate_groups, std::cref(inputs),
                               inputs.faulty_line);
  benchmark::RegisterBenchmark("validate_record/faulty", bm_validate_record, std::cref(inputs),
                               faulty, true);
  benchmark::RegisterBenchmark("check_field/plain/all_fields", bm_check_field, std::cref(inputs),
                               faulty, true);
  benchmark::RegisterBenchmark("check_field/plain/hit_fields", bm_check_field, std::cref(inputs),
                               faulty, false);
}

}  // namespace zemo::bench
