// The events of one record, as validation yields them and every output consumes them in file
// order: the verdicts of the fields that have one (a hit, or in verbose output every selected
// field), in field order. The value of a verdict is the field's text in the record it was
// found in; data structure errors arrive before the record's verdicts, through line
// preparation's handler.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/settings.h"
#include "rules/check_runner.h"

namespace zemo {

struct RecordEvents {
  LineNumber line = 0;
  // Bit f is set when field f has a verdict; only those entries of verdicts are set.
  std::uint64_t fields = 0;
  std::array<Verdict, kFieldCount> verdicts;

  void clear() { fields = 0; }
  void add(std::size_t field, const Verdict& verdict) {
    fields |= std::uint64_t{1} << field;
    verdicts[field] = verdict;
  }
  // Calls visit(field, verdict) for each field with a verdict, in field order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (std::uint64_t rest = fields; rest != 0; rest &= rest - 1) {
      const auto f = static_cast<std::size_t>(std::countr_zero(rest));
      visit(f, verdicts[f]);
    }
  }
};
static_assert(kFieldCount <= 64);

}  // namespace zemo
