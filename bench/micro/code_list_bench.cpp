// Code-list look-ups on the bundled lists, by code length: the set keeps one-character codes
// as bits, codes of 2 to 7 characters as packed numbers and longer codes as texts, so each
// length takes its own path. Each benchmark cycles through several texts, so that its figure is
// not that of one text's hash slot alone.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "benchmarks.h"
#include "record/field_table.h"

namespace zemo::bench {

namespace {

// A field's list and the texts looked up in it.
struct LookupCase {
  std::string_view field;           // the field whose list is searched
  std::size_t length;               // the code length of the case
  std::vector<std::string> misses;  // texts of that length that are not in the list
};

void bm_in_code_list(benchmark::State& state, const CodeList& list, std::vector<std::string> texts,
                     bool expected) {
  if (texts.empty()) {
    state.SkipWithError("no text to look up");
    return;
  }
  for (const std::string& text : texts) {
    if (in_code_list(list, text) != expected) {
      state.SkipWithError(
          ("a probe is not a " + std::string(expected ? "hit" : "miss") + ": " + text).c_str());
      return;
    }
  }
  const std::vector<std::string_view> probes(texts.begin(), texts.end());
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(in_code_list(list, probes[next]));
    next = next + 1 == probes.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["codes"] = static_cast<double>(list.count());
}

// Every code of the list with the given length.
std::vector<std::string> codes_of_length(const CodeList& list, std::size_t length) {
  std::vector<std::string> codes;
  for (const std::string_view code : list.codes()) {
    if (code.size() == length) codes.emplace_back(code);
  }
  return codes;
}

}  // namespace

void register_code_list_benchmarks(const BenchInputs& inputs) {
  // The misses are values a data file may well hold: codes of a neighbouring range, the
  // not-applicable code of other fields, and for LOCEMP full postcodes, which that field takes
  // besides its codes, and a near miss of its not-applicable code.
  const LookupCase cases[] = {
      {"METHOD", 1, {"0", "X", "A"}},
      {"EMPCIR", 2, {"00", "04", "18", "X1"}},
      {"INSTID", 4, {"0013", "0100", "1001", "9999"}},
      {"LOCEMP", 8, {"SW1A 1AA", "EC1A 1BB", "BT48 6DQ", "XXXXXXX0"}},
  };
  for (const LookupCase& c : cases) {
    const CodeList& list = inputs.reference.field_codes[field_index_by_name(c.field)];
    const std::string name =
        "in_code_list/" + std::to_string(c.length) + "char/" + std::string(c.field) + "/";
    benchmark::RegisterBenchmark((name + "hit").c_str(), bm_in_code_list, std::cref(list),
                                 codes_of_length(list, c.length), true);
    benchmark::RegisterBenchmark((name + "miss").c_str(), bm_in_code_list, std::cref(list),
                                 c.misses, false);
  }
}

}  // namespace zemo::bench
