// Line preparation as the record loop does it for each line: the line arrives in the record's
// buffer, prepare_line checks and splits it (or counts its full fields), and the buffer is
// cleared for the next line.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "benchmarks.h"

namespace zemo::bench {

namespace {

void bm_prepare_line(benchmark::State& state, std::string_view text, InputMode mode) {
  // One preparation before timing: the record must have all 56 fields, or the figures would
  // be those of a short line.
  if (prepared_record(text, mode).field_count != static_cast<int>(kFieldCount)) {
    state.SkipWithError("the record does not have 56 fields");
    return;
  }
  Record record;
  record.mode = mode;
  MessageBuffer message;
  AbortOnStructureError handler;
  std::uint8_t checksum = 0;
  const LineReader::Line line{static_cast<std::uint32_t>(text.size()), true, false};
  LineNumber line_number = 1;
  for (auto _ : state) {
    // The reader's copy into the buffer: the split cuts the line in place, so each pass
    // needs it anew, as each line of a file does.
    std::memcpy(record.line.data(), text.data(), text.size());
    prepare_line(record, line, line_number++, LineNeeds::kTexts, checksum, message, handler);
    benchmark::DoNotOptimize(record.field_text(kFieldCount - 1));
    record.clear();
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The split alone, without the character check, the checksum and the field index.
void bm_split_comma_line(benchmark::State& state, std::string_view text) {
  std::array<char, kLineBufferSize> buffer{};
  FieldStarts starts{};
  for (auto _ : state) {
    std::memcpy(buffer.data(), text.data(), text.size());
    const int fields = split_comma_line(buffer.data(), starts);
    benchmark::DoNotOptimize(fields);
    benchmark::DoNotOptimize(starts.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

}  // namespace

void register_line_benchmarks(const BenchInputs& inputs) {
  const std::string_view clean = inputs.clean_line;
  const std::string_view quoted = inputs.quoted_line;
  const std::string_view fixed = inputs.fixed_line;
  benchmark::RegisterBenchmark("prepare_line/comma", bm_prepare_line, clean, InputMode::kComma);
  benchmark::RegisterBenchmark("prepare_line/quoted", bm_prepare_line, quoted, InputMode::kComma);
  benchmark::RegisterBenchmark("prepare_line/fixed", bm_prepare_line, fixed, InputMode::kFixed);
  benchmark::RegisterBenchmark("split_comma_line/comma", bm_split_comma_line, clean);
  benchmark::RegisterBenchmark("split_comma_line/quoted", bm_split_comma_line, quoted);
}

}  // namespace zemo::bench
