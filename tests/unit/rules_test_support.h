// Helpers of the rule tests: records built from a line the way the reader and the split
// leave them, and code lists held in small in-memory sets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "record/line_prep.h"
#include "record/record.h"
#include "report/rule_table.h"
#include "rules/check_runner.h"
#include "rules/value_tests.h"

namespace zemo::testing {

// A record of a comma-separated line, split in place; fields the line does not reach are empty.
inline Record comma_record(std::string_view line) {
  Record record;
  record.mode = InputMode::kComma;
  std::memcpy(record.line.data(), line.data(), line.size());
  record.length = static_cast<std::uint32_t>(line.size());
  std::fill(record.starts.begin() + 1, record.starts.end(), kNoFieldStart);
  record.field_count = split_comma_line(record.line.data(), record.starts);
  index_fields(record);
  return record;
}

// A comma-separated record whose field index holds text and whose earlier fields are empty.
inline Record record_with_field(std::size_t index, std::string_view text) {
  return comma_record(std::string(index, ',') + std::string(text));
}

// A record of a fixed-length line, with the trailing white space of each full field made NUL.
inline Record fixed_record(std::string_view line) {
  Record record;
  record.mode = InputMode::kFixed;
  std::memcpy(record.line.data(), line.data(), line.size());
  record.length = static_cast<std::uint32_t>(line.size());
  record.field_count = count_full_fields(record);
  index_fields(record);
  return record;
}

class TestCodeLists final : public CodeLists {
 public:
  using Codes = std::set<std::string, std::less<>>;

  TestCodeLists(std::initializer_list<std::pair<std::size_t, Codes>> field_codes,
                Codes outward_parts)
      : outward_parts_(std::move(outward_parts)) {
    for (const auto& [index, codes] : field_codes) codes_[index] = codes;
  }

  bool field_has_code(std::size_t field_index, std::string_view text) const override {
    return codes_[field_index].contains(text);
  }
  bool is_postcode_outward_part(std::string_view text) const override {
    return outward_parts_.contains(text);
  }

 private:
  std::array<Codes, kFieldCount> codes_;
  Codes outward_parts_;
};

// Field index's checks report only rules declared under the field, with the declared
// severity, and every rule declared for the field exactly once.
inline void expect_checks_agree_with_rule_table(std::size_t index, std::span<const Check> checks) {
  const auto rules = declared_rules();
  const auto field = static_cast<std::uint32_t>(index + 1);
  std::set<std::uint32_t> checked;
  for (const Check& check : checks) {
    const std::size_t position = rule_position(check.rule);
    ASSERT_LT(position, kRuleCount) << check.rule;
    EXPECT_EQ(rules[position].field, field) << check.rule;
    EXPECT_EQ(rules[position].severity, check.severity) << check.rule;
    EXPECT_TRUE(checked.insert(check.rule).second) << "checked twice " << check.rule;
  }
  std::set<std::uint32_t> declared;
  for (const DeclaredRule& r : rules) {
    if (r.field == field) declared.insert(r.rule);
  }
  EXPECT_EQ(checked, declared) << "field " << field;
}

}  // namespace zemo::testing
