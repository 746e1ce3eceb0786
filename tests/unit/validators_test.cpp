// The whole-record validation gives exactly what the check runner gives over the same check
// tables, for every field of every record of the coverage fixture, with and without ignored
// rules.
#include "rules/validators.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/message.h"
#include "record/field_table.h"
#include "refdata/code_lists.h"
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

// The records of the rule-coverage fixture and a record with every field blank.
std::vector<std::string> fixture_lines() {
  std::ifstream in(std::string(ZEMO_SOURCE_DIR) + "/tests/fixtures/rule_coverage/data.csv");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  lines.push_back("");
  return lines;
}

// Ignoring the rule a field reports lets its next failing check (or none) speak: the whole
// record's verdict of that field is still run_checks's, for each hit of the fixture alone.
TEST(Validators, EachHitIgnoredAloneAnswersAsTheRunner) {
  const CodeLists& lists = fixture_lists();
  const std::vector<std::string> lines = fixture_lines();
  ASSERT_GT(lines.size(), 1u);

  std::size_t hits = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const Record record = comma_record(line);
    RecordVerdicts found;
    validate_record(record, lists, {}, found);
    for (std::uint64_t failed = found.failed; failed != 0; failed &= failed - 1) {
      const auto index = static_cast<std::size_t>(std::countr_zero(failed));
      const std::uint32_t ignored[] = {found.verdict(index).rule};
      ++hits;
      EXPECT_NE(testing::field_verdict(index, record, lists, ignored).rule, ignored[0])
          << "field " << index + 1;
    }
  }
  EXPECT_GT(hits, lines.size());  // the fixture breaks rules throughout
}

// The whole-record validation gives every field run_checks's verdict, with and without the
// record's own hits ignored.
TEST(Validators, WholeRecordAnswersAsTheRunner) {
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

// A field whose table starts with the blank and code-list checks (and the "X" checks of
// METHOD 8 or 9 and EMPCIR group A) passes them with one look-up when its text is one
// character. Every verdict is still run_checks's: with and without "X" in the list, under a
// METHOD and an EMPCIR that ask for "X" and ones that do not, for texts of no, one and two
// characters, and with the rule each field reports ignored.
TEST(Validators, FirstChecksPassedByOneLookUpAnswerAsTheRunner) {
  constexpr std::size_t kMethod = field_index_of("METHOD");
  constexpr std::size_t kEmpcir = field_index_of("EMPCIR");
  // One field for each number of first checks taken together.
  const std::array<std::size_t, 3> fields = {7, field_index_of("NATSTUDY"),
                                             field_index_of("CAREER1")};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    ASSERT_EQ(fused_prefix_length(field_checks(fields[i])), i + 2) << "field " << fields[i] + 1;
  }
  for (const bool list_has_x : {false, true}) {
    std::vector<std::string_view> codes = {"0", "1", "11"};
    if (list_has_x) codes.push_back("X");
    const TestCodeLists lists({{fields[0], codes}, {fields[1], codes}, {fields[2], codes}}, {});
    for (const char* method : {"1", "8", ""}) {
      for (const char* empcir : {"01", "10"}) {
        for (const char* text : {"", "1", "X", "Y", "11", "1X"}) {
          std::vector<std::string> values(kFieldCount);
          values[kMethod] = method;
          values[kEmpcir] = empcir;
          for (const std::size_t field : fields) values[field] = text;
          std::string line;
          for (const std::string& value : values) line += value + ",";
          line.pop_back();
          const Record record = comma_record(line);
          for (const std::size_t field : fields) {
            SCOPED_TRACE(line + " field " + std::to_string(field + 1));
            const Verdict verdict = testing::field_verdict(field, record, lists);
            const std::uint32_t ignored[] = {verdict.rule};
            if (verdict.rule != 0) testing::field_verdict(field, record, lists, ignored);
          }
        }
      }
    }
  }
}

// Records that vary the fields a group can be passed by as a whole (the one-character fields
// and the METHOD, EMPCIR, MODSTUDY and TCHEMP they depend on) around a record of the fixture:
// every field's verdict is run_checks's, with no rule ignored and with the rule the field
// reports ignored.
TEST(Validators, VariedOneCharacterFieldsAnswerAsTheRunner) {
  const CodeLists& lists = fixture_lists();
  std::vector<std::string> base;
  {
    std::string field;
    for (const char c : fixture_lines().front() + ",") {
      if (c == ',') {
        base.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
  }
  ASSERT_EQ(base.size(), kFieldCount);
  const std::vector<std::string> codes = {"", "0", "1", "2", "3", "4", "X", "Y", "XX"};
  const std::vector<std::string> methods = {"1", "2", "3", "4", "5", "6", "7", "8", "9", ""};
  const std::vector<std::string> empcirs = {"01", "02", "03", "10", "15", "16", "05", ""};
  const std::vector<std::string> tchemps = {"1", "2", "3", "9", "X", ""};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::size_t bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 16) % bound);
  };
  for (int round = 0; round < 10000; ++round) {
    std::vector<std::string> values = base;
    if (next(2) == 0) values[field_index_of("METHOD")] = methods[next(methods.size())];
    if (next(2) == 0) values[field_index_of("EMPCIR")] = empcirs[next(empcirs.size())];
    if (next(2) == 0) values[field_index_of("MODSTUDY")] = codes[next(codes.size())];
    if (next(2) == 0) values[field_index_of("TCHEMP")] = tchemps[next(tchemps.size())];
    // A few fields change a record: a group is passed as a whole only when all of it passes.
    for (std::size_t changes = next(4); changes > 0; --changes) {
      const std::size_t index = next(kFieldCount);
      if (values[index].size() <= 1) values[index] = codes[next(codes.size())];
    }
    // Families all "X" or all blank now and then, as with METHOD 3, 4, 6 or 7.
    if (next(4) == 0) {
      const std::string family_value = next(2) == 0 ? "X" : "0";
      for (std::size_t index = field_index_of("CAREER1"); index <= field_index_of("PREVCAT6");
           ++index) {
        values[index] = family_value;
      }
    }
    std::string line;
    for (const std::string& value : values) line += value + ",";
    line.pop_back();
    const Record record = comma_record(line);
    for (std::size_t index = 0; index < kFieldCount; ++index) {
      SCOPED_TRACE(line + " field " + std::to_string(index + 1));
      const Verdict verdict = testing::field_verdict(index, record, lists);
      const std::uint32_t ignored[] = {verdict.rule};
      if (verdict.rule != 0) testing::field_verdict(index, record, lists, ignored);
      if (HasFailure()) return;
    }
  }
}

// The validators read each field's look-up set directly, which answers only once the list is
// loaded to its end: code lists over a list still being filled are refused, while lists
// without codes and lists finished by the loader are taken.
TEST(Validators, CodeListsTakeOnlyListsLoadedToTheirEnd) {
  ReferenceData data;
  RunSettings settings;
  settings.database_mode = true;
  const Console console;
  MessageBuffer message;
  ReferenceLoad load(data, settings, console, message);
  EXPECT_NO_THROW(CodeLists{data});
  CodeList& method = data.field_codes[field_index_of("METHOD")];
  add_code(load, method, "1");
  EXPECT_THROW(CodeLists{data}, std::invalid_argument);
  shrink_code_list(load, method);
  const CodeLists lists(data);
  EXPECT_TRUE(lists.field_has_code(field_index_of("METHOD"), "1"));
  EXPECT_FALSE(lists.field_has_code(field_index_of("METHOD"), "2"));
  EXPECT_FALSE(lists.field_has_code(kFieldCount, "1"));
  // The postcode list is searched code by code until it is finished, with the same answers.
  add_code(load, data.postcodes, "AB1");
  EXPECT_TRUE(lists.is_postcode_outward_part("AB1"));
  EXPECT_FALSE(lists.is_postcode_outward_part("AB"));
}

}  // namespace
}  // namespace zemo
