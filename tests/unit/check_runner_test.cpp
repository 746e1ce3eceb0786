/*
 * Runs run_checks over a small table of made-up checks and compares the verdict's rule, severity
 * and text with the entry that should have been chosen. Each made-up check fails on one letter, so
 * the field text alone decides which of them fail, while the ignore list decides which failures
 * are passed over. A second group of tests puts sample codes into METHOD and EMPCIR in turn and
 * compares the flags from record_facts with direct tests of the same text.
 */
#include "rules/check_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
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

// The text "abc" fails all three checks, so ignoring {1} moves the verdict on to rule 2, and
// ignoring {2, 1} moves it to rule 3 whatever the order of the list. Ignoring 7, which no check
// carries, changes nothing.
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
    const Verdict verdict =
        run_checks(kChecks, {record, lists, 0, record_facts(record)}, c.ignored);
    EXPECT_EQ(verdict.rule, c.rule) << c.text;
    if (c.rule == 0) {
      EXPECT_EQ(verdict.severity, 0U) << c.text;
      EXPECT_TRUE(verdict.english.empty()) << c.text;
      continue;
    }
    // Rules are numbered from 1 in table order, so rule 2 is kChecks[1]; rule 0 must have left the
    // loop body before this subtraction.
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
  const Verdict verdict = run_checks({}, {record, lists, 0, record_facts(record)}, {});
  EXPECT_EQ(verdict.rule, 0U);
  EXPECT_EQ(verdict.severity, 0U);
}

}  // namespace
}  // namespace zemo

namespace zemo {
namespace {

// The record facts are the literal and numeric tests the rules name, found once.
TEST(RecordFacts, AnswerAsTheTestsTheyStandFor) {
  // Near misses such as "1 ", " 1", "x" and "18" sit beside the real codes to show that padding,
  // case and neighbouring numbers matter.
  const std::vector<std::string> texts = {"",   "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",
                                          "8",  "9",  "X",  "01", "02", "03", "10", "13", "14",
                                          "15", "16", "17", "18", " 1", "1 ", "x",  "11"};
  const auto in = [](const std::string& text, std::initializer_list<std::string_view> codes) {
    return std::find(codes.begin(), codes.end(), text) != codes.end();
  };
  for (const std::string& text : texts) {
    const RecordFacts method = record_facts(testing::record_with_field(kMethodField, text));
    EXPECT_EQ(method.method_8_or_9, in(text, {"8", "9"})) << text;
    // The expected value comes from the numeric test, not a list of literals, so "01" and " 1"
    // must be answered just as is_number_in_range answers them.
    EXPECT_EQ(method.method_1_to_7, is_number_in_range(text, 1, 1, 7)) << text;
    EXPECT_EQ(method.method_1_2_or_5, in(text, {"1", "2", "5"})) << text;
    EXPECT_EQ(method.method_3_or_4, in(text, {"3", "4"})) << text;
    EXPECT_EQ(method.method_3_4_6_or_7, in(text, {"3", "4", "6", "7"})) << text;
    const RecordFacts empcir = record_facts(testing::record_with_field(kEmpcirField, text));
    EXPECT_EQ(empcir.empcir_group_a, in(text, {"10", "11", "12", "13", "14", "16", "17"})) << text;
    EXPECT_EQ(empcir.empcir_group_b, in(text, {"01", "02", "03", "15"})) << text;
  }
}

}  // namespace
}  // namespace zemo
