#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "record/field_table.h"
#include "report/report.h"
#include "rules_test_support.h"
#include "test_files.h"

namespace zemo {
namespace {

using testing::comma_record;
using testing::TestCodeLists;

constexpr std::size_t kRecid = field_index_of("RECID");
constexpr std::size_t kInstid = field_index_of("INSTID");
constexpr std::size_t kModstudy = field_index_of("MODSTUDY");

// RECID blank: error 31154. EMPCIR 01 with MODSTUDY 1: warning 31325. INSTID passes.
constexpr std::string_view kLine = ",0001,1234567890128,1,01,1";

const TestCodeLists& lists() {
  static const TestCodeLists kLists(
      {{kInstid, {"0001"}},
       {field_index_of("METHOD"), {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
       {field_index_of("EMPCIR"), {"01", "02", "03", "XX"}},
       {kModstudy, {"1", "2", "3", "X"}}},
      {});
  return kLists;
}

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ReportField : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "zemo-dispatch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
    ASSERT_TRUE(report_.error_file.open(dir_ + "err.txt"));
    ASSERT_TRUE(report_.errors.open(dir_ + "errors.txt"));
    ASSERT_TRUE(report_.warnings.open(dir_ + "warnings.txt"));
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The record's events as the run finds them (-i and -n choose the fields); the verdict of
  // field alone is reported. Result: report_verdict's, 0 when the field has no event.
  std::uint32_t check(std::size_t field) {
    RecordEvents events;
    find_record_events(record_, lists(), 1, settings_, events);
    std::uint32_t result = 0;
    events.for_each([&](std::size_t f, const Verdict& verdict) {
      if (f == field) result = report_verdict(f, verdict, record_, texts_, 1, settings_, report_);
    });
    return result;
  }
  // Closes the files and gives what one of them holds.
  std::string written(const char* name) {
    report_.error_file.close();
    report_.errors.close();
    report_.warnings.close();
    return read_file(dir_ + name);
  }

  std::string dir_;
  Record record_ = comma_record(kLine);
  RunSettings settings_;
  RuleTextIndex texts_;
  Report report_;
};

// Whether a hit writes its line: every layout writes a hit whose severity is at least the
// warning level, except -h, which needs it strictly above.
struct WriteCase {
  const char* name;
  std::function<void(RunSettings&)> set;
  std::size_t field;
  bool written;
};

class WriteCondition : public ReportField, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteCondition, HitIsWrittenOnlyWhenTheLayoutSaysSo) {
  GetParam().set(settings_);
  check(GetParam().field);
  EXPECT_EQ(line_count(written("err.txt")), GetParam().written ? 1u : 0u);
}

auto level(int n) {
  return [n](RunSettings& s) { s.warning_level = n; };
}
auto hundred(int n) {
  return [n](RunSettings& s) {
    s.warning_level = n;
    s.hundred_columns = true;
  };
}
auto format(OutputFormat f, int n) {
  return [f, n](RunSettings& s) {
    s.warning_level = n;
    s.output_format = f;
  };
}

INSTANTIATE_TEST_SUITE_P(
    ReportField, WriteCondition,
    ::testing::Values(
        WriteCase{"PlainError", level(10), kRecid, true},
        WriteCase{"PlainWarningBelowLevel", level(10), kModstudy, false},
        WriteCase{"PlainWarningAtLevel", level(9), kModstudy, true},
        WriteCase{"PlainErrorAtLevel99", level(99), kRecid, true},
        WriteCase{"PlainErrorBelowLevel100", level(100), kRecid, false},
        WriteCase{"HundredWarningAtLevel", hundred(9), kModstudy, false},
        WriteCase{"HundredWarningAboveLevel", hundred(8), kModstudy, true},
        WriteCase{"HundredErrorAtLevel99", hundred(99), kRecid, false},
        WriteCase{"RawWarningAtLevel",
                  [](RunSettings& s) {
                    s.warning_level = 9;
                    s.raw_output = true;
                  },
                  kModstudy, true},
        WriteCase{"FixedWarningAtLevel", format(OutputFormat::kFixed, 9), kModstudy, true},
        WriteCase{"CommaWarningAtLevel", format(OutputFormat::kComma, 9), kModstudy, true},
        WriteCase{"CommaWarningBelowLevel", format(OutputFormat::kComma, 10), kModstudy, false},
        WriteCase{"PassingFieldWritesNothing", level(0), kInstid, false},
        WriteCase{"VerbosePassingField", [](RunSettings& s) { s.verbose = true; }, kInstid, true},
        WriteCase{"VerboseRawPassingField",
                  [](RunSettings& s) {
                    s.verbose = true;
                    s.raw_output = true;
                  },
                  kInstid, true}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(ReportField, ErrorCountsAndIsTheResultWarningCountsOnlyFromTheLevel) {
  EXPECT_EQ(check(kRecid), 31154u);
  EXPECT_EQ(check(kModstudy), 0u);  // a warning below the level: the rule table only
  EXPECT_EQ(report_.error_total, 1u);
  EXPECT_EQ(report_.warning_total, 0u);
  settings_.warning_level = 9;
  EXPECT_EQ(check(kModstudy), 0u);
  EXPECT_EQ(report_.warning_total, 1u);
  EXPECT_EQ(check(kInstid), 0u);

  const RuleTable& rules = report_.rules;
  EXPECT_EQ(rules.entry(rule_position(31154)).hits, 1u);
  EXPECT_EQ(rules.entry(rule_position(31325)).hits, 2u);
  EXPECT_EQ(rules.entry(rule_position(31325)).severity, 9u);
}

TEST_F(ReportField, MarkedFieldsAreSkippedOrAloneValidated) {
  settings_.field_marks[kRecid] = true;
  EXPECT_EQ(check(kRecid), 0u);  // -i: not validated, not counted
  EXPECT_EQ(report_.rules.entry(rule_position(31154)).hits, 0u);
  settings_.only_marked_fields = true;
  EXPECT_EQ(check(kRecid), 31154u);  // -n: only the marked field
  settings_.warning_level = 0;
  EXPECT_EQ(check(kModstudy), 0u);
  EXPECT_EQ(report_.warning_total, 0u);
  EXPECT_EQ(line_count(written("err.txt")), 1u);
}

// Database mode: every hit on the error stream; errors in ERRORS; the warnings up to the
// maximum in WARNINGS, and the notice at the first hit after the total reached it.
TEST_F(ReportField, DatabaseWarningsStopAtTheMaximumWithOneNotice) {
  settings_.database_mode = true;
  settings_.explain = true;
  settings_.max_warnings = 2;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(check(kModstudy), 0u);
  EXPECT_EQ(check(kRecid), 31154u);
  EXPECT_EQ(report_.warning_total, 4u);
  const std::string warnings = written("warnings.txt");
  EXPECT_EQ(line_count(warnings), 2u + 2u);  // two lines, then "\nNo of Warnings ...\n "
  EXPECT_NE(warnings.find("\nNo of Warnings has reached 2\n "), std::string::npos);
  EXPECT_EQ(warnings.find("reached", warnings.find("reached") + 1), std::string::npos);
  EXPECT_EQ(line_count(read_file(dir_ + "errors.txt")), 1u);
  EXPECT_EQ(line_count(read_file(dir_ + "err.txt")), 5u);
}

TEST_F(ReportField, DatabaseMaximumOfZeroLimitsNoWarnings) {
  settings_.database_mode = true;
  settings_.max_warnings = 0;
  for (int i = 0; i < 3; ++i) check(kModstudy);
  const std::string warnings = written("warnings.txt");
  EXPECT_EQ(line_count(warnings), 3u);
  EXPECT_EQ(warnings.find("No of Warnings"), std::string::npos);
}

// The lines built apart from the run (write_plain_line_rest with room for the line number),
// numbered and written: the same bytes as report_verdict writes, for a line number of eight
// digits and for a wider one.
TEST_F(ReportField, BuiltLinesNumberedAreTheLinesOfTheReport) {
  settings_.warning_level = 0;  // the warning too
  RecordEvents events;
  find_record_events(record_, lists(), 0, settings_, events);
  ASSERT_TRUE(plain_lines_suffice(settings_));
  for (const LineNumber line : {LineNumber{7}, LineNumber{99999999}, LineNumber{123456789}}) {
    std::string built;
    std::vector<std::uint32_t> starts;
    events.for_each([&](std::size_t f, const Verdict& verdict) {
      starts.push_back(static_cast<std::uint32_t>(built.size()));
      built.append(kLineNumberRoom, '#');
      ASSERT_TRUE(write_plain_line_rest(f, verdict, record_, settings_, built));
    });
    Report by_verdict;
    Report numbered;
    ASSERT_TRUE(by_verdict.error_file.open(dir_ + "by_verdict.txt"));
    ASSERT_TRUE(numbered.error_file.open(dir_ + "numbered.txt"));
    events.for_each([&](std::size_t f, const Verdict& verdict) {
      report_verdict(f, verdict, record_, texts_, line, settings_, by_verdict);
    });
    write_numbered_lines(numbered.error_file, line, built, starts);
    by_verdict.error_file.close();
    numbered.error_file.close();
    const std::string expected = read_file(dir_ + "by_verdict.txt");
    EXPECT_GT(starts.size(), 1u);
    EXPECT_EQ(line_count(expected), starts.size());
    EXPECT_EQ(read_file(dir_ + "numbered.txt"), expected) << line;
  }
}

}  // namespace
}  // namespace zemo
