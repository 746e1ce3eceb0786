#include "rules/check_runner.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "rules_test_support.h"

namespace zemo {
namespace {

using testing::record_with_field;
using testing::TestCodeLists;

bool text_has(const CheckContext& context, char c) {
  return context.text().find(c) != std::string_view::npos;
}

// Three checks that fail when the field text holds an 'a', a 'b' or a 'c'.
constexpr std::array kChecks = {
    Check{1, kSeverityError, "first", [](const CheckContext& c) { return text_has(c, 'a'); }},
    Check{2, kSeverityWarning, "second", [](const CheckContext& c) { return text_has(c, 'b'); }},
    Check{3, kSeverityError, "third", [](const CheckContext& c) { return text_has(c, 'c'); }},
};

TEST(RunChecks, FirstFailingCheckNotIgnored) {
  const struct {
    std::string_view text;
    std::vector<std::uint32_t> ignored;
    std::uint32_t rule;
  } cases[] = {
      {"abc", {}, 1}, {"abc", {1}, 2}, {"abc", {2, 1}, 3}, {"abc", {1, 2, 3}, 0}, {"bc", {}, 2},
      {"c", {2}, 3},  {"abc", {7}, 1}, {"", {}, 0},        {"ac", {1, 3}, 0},
  };
  const TestCodeLists lists({}, {});
  for (const auto& c : cases) {
    const Record record = record_with_field(0, c.text);
    const Verdict verdict = run_checks(kChecks, {record, lists, 0}, c.ignored);
    EXPECT_EQ(verdict.rule, c.rule) << c.text;
    if (c.rule == 0) {
      EXPECT_EQ(verdict.severity, 0U) << c.text;
      EXPECT_TRUE(verdict.english.empty()) << c.text;
      continue;
    }
    const Check& check = kChecks[c.rule - 1];
    EXPECT_EQ(verdict.severity, check.severity) << c.text;
    // The English text is the check's own static text, not a copy.
    EXPECT_EQ(verdict.english.data(), check.english.data()) << c.text;
    EXPECT_EQ(verdict.english.size(), check.english.size()) << c.text;
  }
}

TEST(RunChecks, NoChecksPass) {
  const TestCodeLists lists({}, {});
  const Record record = record_with_field(0, "abc");
  const Verdict verdict = run_checks({}, {record, lists, 0}, {});
  EXPECT_EQ(verdict.rule, 0U);
  EXPECT_EQ(verdict.severity, 0U);
}

}  // namespace
}  // namespace zemo
