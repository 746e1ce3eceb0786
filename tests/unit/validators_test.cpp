// The compiled validators give exactly what the check runner gives over the same check tables,
// for every field of every record of the coverage fixture, with and without ignored rules.
#include "rules/validators.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "record/field_table.h"
#include "rules_test_support.h"

namespace zemo {
namespace {

using testing::comma_record;
using testing::TestCodeLists;

// The fixture's code lists as the validators' own: loaded from its reference files.
const TestCodeLists& fixture_lists() {
  static const TestCodeLists lists(std::filesystem::path(ZEMO_SOURCE_DIR) /
                                   "tests/fixtures/rule_coverage");
  return lists;
}

// The fixture's code lists in sets of their own, read with a plain split (its rows have no
// quotes): lists whose loaded_lists() is null.
class FixtureLists final : public CodeLists {
 public:
  FixtureLists() {
    std::ifstream in(std::string(ZEMO_SOURCE_DIR) + "/tests/fixtures/rule_coverage/57204va.csv");
    for (std::string row; std::getline(in, row);) add(row, false);
    std::ifstream postcodes(std::string(ZEMO_SOURCE_DIR) +
                            "/tests/fixtures/rule_coverage/postcode.csv");
    for (std::string row; std::getline(postcodes, row);) add(row, true);
  }
  bool field_has_code(std::size_t field, std::string_view text) const override {
    return codes_[field].contains(text);
  }
  bool is_postcode_outward_part(std::string_view text) const override {
    return postcodes_.contains(text);
  }

 private:
  void add(const std::string& row, bool postcode) {
    const std::size_t first = row.find(',');
    const std::size_t second = row.find(',', first + 1);
    if (first == std::string::npos || second == std::string::npos) return;
    const std::string code = row.substr(first + 1, second - first - 1);
    if (postcode) {
      postcodes_.insert(code);
    } else {
      codes_[field_index_by_name(row.substr(0, first))].insert(code);
    }
  }
  std::array<std::set<std::string, std::less<>>, kFieldCount> codes_;
  std::set<std::string, std::less<>> postcodes_;
};

// The records of the rule-coverage fixture and a record with every field blank.
std::vector<std::string> fixture_lines() {
  std::ifstream in(std::string(ZEMO_SOURCE_DIR) + "/tests/fixtures/rule_coverage/data.csv");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  lines.push_back("");
  return lines;
}

TEST(Validators, CompiledTablesAnswerAsTheRunner) {
  const CodeLists& lists = fixture_lists();
  const std::vector<std::string> lines = fixture_lines();
  ASSERT_GT(lines.size(), 1u);

  std::size_t hits = 0;
  for (const std::string& line : lines) {
    const Record record = comma_record(line);
    for (std::size_t index = 0; index < kFieldCount; ++index) {
      const CheckContext context{record, lists, index, record_facts(record)};
      RunSettings settings;
      const Verdict plain = validate_field(index, record, lists, settings);
      const Verdict expected = run_checks(field_checks(index), context, {});
      ASSERT_EQ(plain.rule, expected.rule) << line << " field " << index + 1;
      ASSERT_EQ(plain.severity, expected.severity);
      ASSERT_EQ(plain.english, expected.english);
      if (plain.rule == 0) continue;
      ++hits;
      // With the reported rule ignored, the next failing check (or none) is reported.
      settings.ignored_rules[0] = plain.rule;
      settings.ignored_rule_count = 1;
      const std::uint32_t ignored[] = {plain.rule};
      EXPECT_EQ(validate_field(index, record, lists, settings).rule,
                run_checks(field_checks(index), context, ignored).rule)
          << line << " field " << index + 1;
    }
  }
  EXPECT_GT(hits, lines.size());  // the fixture breaks rules throughout
}

// The whole-record path: the group validators together give every field's verdict, with and
// without the record's own hits ignored.
TEST(Validators, GroupValidatorsAnswerAsTheRunner) {
  const CodeLists& lists = fixture_lists();
  const std::vector<std::string> lines = fixture_lines();
  ASSERT_GT(lines.size(), 1u);

  for (const std::string& line : lines) {
    const Record record = comma_record(line);
    std::vector<std::uint32_t> own_hits;
    for (const bool ignore_own_hits : {false, true}) {
      const std::span<const std::uint32_t> ignored = ignore_own_hits
                                                         ? std::span<const std::uint32_t>(own_hits)
                                                         : std::span<const std::uint32_t>();
      RecordVerdicts found;
      validate_record(record, lists, ignored, found);
      for (std::size_t index = 0; index < kFieldCount; ++index) {
        const Verdict expected = run_checks(
            field_checks(index), CheckContext{record, lists, index, record_facts(record)}, ignored);
        const bool failed = (found.failed >> index) & 1u;
        ASSERT_EQ(failed, expected.rule != 0) << line << " field " << index + 1;
        if (!failed) continue;
        const Verdict verdict = found.verdict(index);
        EXPECT_EQ(verdict.rule, expected.rule) << line << " field " << index + 1;
        EXPECT_EQ(verdict.severity, expected.severity);
        EXPECT_EQ(verdict.english, expected.english);
        if (!ignore_own_hits) own_hits.push_back(expected.rule);
      }
    }
  }
}

// The group validators for loaded code lists, given lists that answer only through
// field_has_code, fall back to the other form: the same verdicts.
TEST(Validators, LoadedFormFallsBackForOtherLists) {
  const FixtureLists lists;
  ASSERT_EQ(lists.loaded_lists(), nullptr);
  for (const std::string& line : fixture_lines()) {
    const Record record = comma_record(line);
    const RecordFacts facts = record_facts(record);
    RecordVerdicts loaded_form;
    RecordVerdicts other_form;
    for (const GroupValidator validate_group : group_validators(true)) {
      validate_group(record, facts, lists, {}, loaded_form);
    }
    for (const GroupValidator validate_group : group_validators(false)) {
      validate_group(record, facts, lists, {}, other_form);
    }
    ASSERT_EQ(loaded_form.failed, other_form.failed) << line;
    for (std::uint64_t failed = other_form.failed; failed != 0; failed &= failed - 1) {
      const auto f = static_cast<std::size_t>(std::countr_zero(failed));
      EXPECT_EQ(loaded_form.failing[f], other_form.failing[f]) << line << " field " << f + 1;
    }
  }
}

}  // namespace
}  // namespace zemo
