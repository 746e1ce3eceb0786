// A whole record's validation, as every run validates it, and the error lines written for a
// record with hits: the record's whole path (validation, events and lines) and the lines of its
// verdicts alone.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "benchmarks.h"
#include "refdata/rule_texts.h"
#include "report/report.h"
#include "rules/validators.h"

namespace zemo::bench {

namespace {

// The verdicts of the record with the run's ignore list.
RecordVerdicts verdicts_of(const Record& record, const CodeLists& lists,
                           const RunSettings& settings) {
  RecordVerdicts found;
  validate_record(record, lists, ignored_rules(settings), found);
  return found;
}

// validate_record: the record's facts and the five group validators.
void bm_validate_record(benchmark::State& state, const BenchInputs& inputs, std::string_view line,
                        bool expect_hits) {
  const Record record = prepared_record(line, InputMode::kComma);
  const CodeLists lists(inputs.reference);
  const RunSettings settings;
  const std::uint64_t failed = verdicts_of(record, lists, settings).failed;
  if ((failed != 0) != expect_hits) {
    state.SkipWithError(expect_hits ? "the faulty record has no hit" : "the clean record has hits");
    return;
  }
  const std::span<const std::uint32_t> ignored = ignored_rules(settings);
  for (auto _ : state) {
    RecordVerdicts found;
    validate_record(record, lists, ignored, found);
    benchmark::DoNotOptimize(found.failed);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
  state.counters["hits"] = static_cast<double>(std::popcount(failed));
  state.counters["fields/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFieldCount, benchmark::Counter::kIsRate);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// What one pass writes: error lines and bytes, written once to a temporary file and counted
// there.
struct WrittenLines {
  std::int64_t lines = 0;
  std::int64_t bytes = 0;
};

template <typename Write>
WrittenLines measure_written(const Write& write) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
  if (!file) return {};
  Report report;
  report.error_file.borrow(file.get());
  RuleTextIndex rule_texts;
  write(rule_texts, report);
  report.error_file.close();  // flushes; the borrowed file stays open
  WrittenLines written;
  written.bytes = std::ftell(file.get());
  std::rewind(file.get());
  for (int c; (c = std::fgetc(file.get())) != EOF;) written.lines += c == '\n' ? 1 : 0;
  return written;
}

// The error lines of the record in the default plain layout, the error file on /dev/null.
// With whole_path the record loop's step (check_record: validation, the record's events and
// their lines); otherwise report_verdict on the verdicts found once, so that the line
// formatting dominates.
void bm_error_lines(benchmark::State& state, const BenchInputs& inputs, std::string_view line,
                    bool whole_path) {
  const Record record = prepared_record(line, InputMode::kComma);
  const CodeLists lists(inputs.reference);
  const RunSettings settings;
  const RecordVerdicts found = verdicts_of(record, lists, settings);
  const auto write = [&](RuleTextIndex& rule_texts, Report& report, LineNumber line_number) {
    if (whole_path) {
      check_record(record, lists, rule_texts, line_number, settings, report);
      return;
    }
    for (std::uint64_t failed = found.failed; failed != 0; failed &= failed - 1) {
      const auto f = static_cast<std::size_t>(std::countr_zero(failed));
      benchmark::DoNotOptimize(
          report_verdict(f, found.verdict(f), record, rule_texts, line_number, settings, report));
    }
  };
  const WrittenLines written = measure_written(
      [&](RuleTextIndex& rule_texts, Report& report) { write(rule_texts, report, 1); });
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
    write(rule_texts, report, line_number);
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
  benchmark::RegisterBenchmark("validate_record/faulty", bm_validate_record, std::cref(inputs),
                               faulty, true);
  benchmark::RegisterBenchmark("check_record/plain", bm_error_lines, std::cref(inputs), faulty,
                               true);
  benchmark::RegisterBenchmark("report_verdict/plain/hit_fields", bm_error_lines, std::cref(inputs),
                               faulty, false);
}

}  // namespace zemo::bench
