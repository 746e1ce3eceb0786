#include "report/rule_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "rules/validators.h"
#include "rules_test_support.h"

namespace zemo {
namespace {

TEST(RuleTable, DeclaredShape) {
  const auto rules = declared_rules();
  ASSERT_EQ(rules.size(), 274U);
  EXPECT_EQ(std::count_if(rules.begin(), rules.end(),
                          [](const DeclaredRule& r) { return r.severity == 99; }),
            264);
  EXPECT_EQ(std::count_if(rules.begin(), rules.end(),
                          [](const DeclaredRule& r) { return r.severity == 9; }),
            10);

  std::set<std::uint32_t> numbers;
  std::set<std::uint32_t> fields;
  std::uint32_t previous_field = 1;
  for (const DeclaredRule& r : rules) {
    EXPECT_TRUE(numbers.insert(r.rule).second) << "duplicate " << r.rule;
    EXPECT_GE(r.rule, 31115U) << r.rule;
    EXPECT_LE(r.rule, 33283U) << r.rule;
    EXPECT_GE(r.field, previous_field) << r.rule;  // grouped, ascending
    previous_field = r.field;
    fields.insert(r.field);
  }
  EXPECT_EQ(fields.size(), kFieldCount);
  EXPECT_EQ(*fields.begin(), 1U);
  EXPECT_EQ(*fields.rbegin(), 56U);
}

// The index gives what a search from the first entry gives, for rules in the table, between
// them and outside their range.
TEST(RuleTable, IndexMatchesFirstMatchSearch) {
  const auto rules = declared_rules();
  const auto linear = [&rules](std::uint32_t rule) {
    const auto found = std::find_if(rules.begin(), rules.end(),
                                    [rule](const DeclaredRule& r) { return r.rule == rule; });
    return static_cast<std::size_t>(found - rules.begin());
  };
  std::vector<std::uint32_t> probes = {0, 1, 31114, 33284,
                                       std::numeric_limits<std::uint32_t>::max()};
  for (std::uint32_t rule = 31100; rule <= 33300; ++rule) probes.push_back(rule);
  for (std::uint32_t rule : probes) {
    EXPECT_EQ(rule_position(rule), linear(rule)) << rule;
  }
}

// Every field has checks; every rule the check tables can report is declared under the
// check's own field with the check's severity, and each declared rule is reported by exactly
// one check of its field.
TEST(RuleTable, CheckTablesAgreeWithTheTable) {
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    const auto checks = field_checks(index);
    EXPECT_FALSE(checks.empty()) << "field " << index + 1 << " has no checks";
    testing::expect_checks_agree_with_rule_table(index, checks);
  }
}

TEST(RuleTable, CountsHitsPerRun) {
  RuleTable table;
  const auto rules = declared_rules();
  for (std::size_t position = 0; position < RuleTable::size(); ++position) {
    const RuleTableEntry entry = table.entry(position);
    EXPECT_EQ(entry.field, rules[position].field);
    EXPECT_EQ(entry.rule, rules[position].rule);
    EXPECT_EQ(entry.severity, rules[position].severity);
    EXPECT_EQ(entry.hits, 0U);
  }

  EXPECT_TRUE(table.count_hit(31162, 99));
  EXPECT_TRUE(table.count_hit(31162, 99));
  EXPECT_TRUE(table.count_hit(31325, 9));
  EXPECT_TRUE(table.count_hit(31376, 9));  // a hit's severity replaces the declared one
  EXPECT_FALSE(table.count_hit(12345, 99));

  for (std::size_t position = 0; position < RuleTable::size(); ++position) {
    const RuleTableEntry entry = table.entry(position);
    const std::uint32_t hits = entry.rule == 31162   ? 2
                               : entry.rule == 31325 ? 1
                               : entry.rule == 31376 ? 1
                                                     : 0;
    EXPECT_EQ(entry.hits, hits) << entry.rule;
    EXPECT_EQ(entry.severity, entry.rule == 31376 ? 9 : rules[position].severity) << entry.rule;
  }

  // Each run has its own counts.
  EXPECT_EQ(RuleTable().entry(rule_position(31162)).hits, 0U);
}

}  // namespace
}  // namespace zemo
