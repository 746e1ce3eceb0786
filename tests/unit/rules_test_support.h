// Helpers of the rule tests: records built from a line the way the reader and the split
// leave them, and code lists loaded the way a run loads them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/errors.h"
#include "base/message.h"
#include "base/settings.h"
#include "record/line_prep.h"
#include "record/record.h"
#include "refdata/code_lists.h"
#include "report/rule_table.h"
#include "rules/check_runner.h"
#include "rules/validators.h"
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

// Real code lists for the rule tests, built the way a run loads its reference files: each
// field's codes and each outward part of a postcode go through add_code into a ReferenceData,
// as the loader adds the rows of a file, every list that got codes is finished with
// shrink_code_list, and the validators read them through the run's own code lists over that
// data. Neither copied nor moved: the code lists refer to the data held here.
class TestCodeLists {
 public:
  using FieldCodes = std::pair<std::size_t, std::vector<std::string_view>>;

  TestCodeLists(std::initializer_list<FieldCodes> field_codes,
                const std::vector<std::string_view>& outward_parts)
      : data_(built(field_codes, outward_parts)), lists_(data_) {}
  // The reference files of folder (57204va.csv, postcode.csv and vurncode.csv), loaded with
  // load_reference_data as a run loads them.
  explicit TestCodeLists(const std::filesystem::path& folder)
      : data_(loaded(folder)), lists_(data_) {}
  TestCodeLists(const TestCodeLists&) = delete;
  TestCodeLists& operator=(const TestCodeLists&) = delete;

  // Where the validators take code lists.
  operator const CodeLists&() const { return lists_; }

 private:
  static ReferenceData built(std::initializer_list<FieldCodes> field_codes,
                             const std::vector<std::string_view>& outward_parts) {
    ReferenceData data;
    RunSettings settings;
    settings.database_mode = true;  // loads without the console messages of a run
    const Console console;
    MessageBuffer message;
    ReferenceLoad load(data, settings, console, message);
    for (const auto& [field, codes] : field_codes) {
      for (const std::string_view code : codes) add_code(load, data.field_codes.at(field), code);
    }
    for (const std::string_view outward : outward_parts) add_code(load, data.postcodes, outward);
    for (CodeList& list : data.field_codes) {
      if (list.count() != 0) shrink_code_list(load, list);
    }
    if (data.postcodes.count() != 0) shrink_code_list(load, data.postcodes);
    return data;
  }

  static ReferenceData loaded(const std::filesystem::path& folder) {
    ReferenceData data;
    RunSettings settings;
    settings.database_mode = true;
    const Console console;
    MessageBuffer message;
    // The permitted codes are read from the current folder only.
    const std::filesystem::path start = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    try {
      load_reference_data(data, settings, console, message);
    } catch (const InternalErrorRaised&) {
      ADD_FAILURE() << "the reference files of " << folder << " do not load";
    }
    std::filesystem::current_path(start);
    return data;
  }

  ReferenceData data_;
  CodeLists lists_;
};

// The verdict of field index (0 to 55) in the validation of the whole record, with the lists
// and the ignore list given. It must be the verdict of run_checks over field_checks(index),
// the reference form, with the same record, lists and ignore list; the test fails where it is
// not.
inline Verdict field_verdict(std::size_t index, const Record& record, const CodeLists& lists,
                             std::span<const std::uint32_t> ignored = {}) {
  RecordVerdicts found;
  validate_record(record, lists, ignored, found);
  const bool failed = index < kFieldCount && ((found.failed >> index) & 1) != 0;
  const Verdict verdict = failed ? found.verdict(index) : Verdict{};
  const Verdict reference = run_checks(
      field_checks(index), CheckContext{record, lists, index, record_facts(record)}, ignored);
  EXPECT_EQ(verdict.rule, reference.rule) << "field " << index + 1 << ": run_checks differs";
  EXPECT_EQ(verdict.severity, reference.severity) << "field " << index + 1;
  EXPECT_EQ(verdict.english, reference.english) << "field " << index + 1;
  return verdict;
}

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
