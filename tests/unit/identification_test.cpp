/*
 * Runs the checks of six identification fields over a table of written-out records and compares
 * the outcome with the expected rule. For each row, the line becomes a record, field_verdict
 * judges one field of it against fixed code lists, and the verdict's rule number, severity and
 * English text are compared. Rules in a row's ignore list are passed over, so the next failing
 * check shows and the order of the checks is pinned down. A second test finds where the group of
 * checks ends and ties it to the general lookup by field index.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "record/field_table.h"
#include "rules/check_groups.h"
#include "rules/validators.h"
#include "rules_test_support.h"

namespace zemo {
namespace {

using testing::comma_record;
using testing::field_verdict;
using testing::fixed_record;
using testing::TestCodeLists;

constexpr std::size_t kRecid = field_index_of("RECID");
constexpr std::size_t kInstid = field_index_of("INSTID");
constexpr std::size_t kZusid = field_index_of("ZUSID");
constexpr std::size_t kMethod = field_index_of("METHOD");
constexpr std::size_t kEmpcir = field_index_of("EMPCIR");
// Serves as the upper bound of the group as well: the second test treats index > kModstudy as
// outside, which works only while the six fields stand first in the field table.
constexpr std::size_t kModstudy = field_index_of("MODSTUDY");

// The lists decide which codes count as valid here, so rows and lists must change together: INSTID
// 0002 fails with 31156 only because 0001 is the single entry, and METHOD 10 fails with 31160
// because the list stops at 9.
const TestCodeLists& identification_lists() {
  // A function-local static is built on the first call and then reused, so the rows share one set
  // of lists.
  static const TestCodeLists lists(
      {
          {kInstid, {"0001"}},
          {kMethod, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
          {kEmpcir, {"01", "02", "03", "10", "11", "12", "13", "14", "15", "16", "17", "XX"}},
          {kModstudy, {"1", "2", "3", "X"}},
      },
      {});
  return lists;
}

// The English text of every rule of the six fields, as the error lines show it.
const std::map<std::uint32_t, std::string_view> kEnglish = {
    {31154, "This field must be completed."},
    {31376, "The value in this field must be 57204."},
    {31155, "This field must be completed."},
    {31156, "This field must contain a valid code as detailed in the coding manual."},
    {31157, "This field must be completed."},
    {31158, "This field must not contain all zeros."},
    {31163, "This field must pass the checksum test given in the student record coding manual."},
    {31159, "This field must be completed."},
    {31160, "This field must contain a valid code (1 - 9)."},
    {31161, "This field must be completed."},
    {31162, "This field must contain a valid code (01-03 or 10-17 or XX)."},
    {31164, "If METHOD is coded (8 or 9) this field must be coded XX."},
    {31165, "If METHOD is coded (1 - 7) this field must NOT be coded XX."},
    {31166, "This field must be completed."},
    {31167, "This field must contain a valid code (1 - 3 or X)."},
    {31168, "If METHOD is coded (8 or 9) this field must be coded X."},
    {31169, "If METHOD is coded (1 - 7) this field must NOT be coded X."},
    {31325, "If EMPCIR is coded 01 this field should NOT be coded 1."},
};

// One row of the table: the record, the field to judge and the verdict expected. A row tests a
// single field, so other fields of the same line may be wrong without affecting it.
struct Case {
  std::size_t field;
  std::string_view line;  // comma-separated unless fixed
  // Rule numbers to pass over. An empty RECID gives 31154; with 31154 ignored, the same line gives
  // 31376, which proves that the second check follows the first.
  std::vector<std::uint32_t> ignored;
  // 0 stands for no rule reported; such rows also expect severity 0 and an empty text.
  std::uint32_t rule;
  // 99 in the failing rows, except for rule 31325, which has 9. With METHOD 9, EMPCIR 01 and
  // MODSTUDY 1, ignoring 31168 lets that milder rule through.
  unsigned severity;
  bool fixed = false;
};

// Fixed-length lines show a "|" between the fields (RECID 5, INSTID 4, ZUSID 13, METHOD 1,
// EMPCIR 2 and MODSTUDY 1 characters); the "|" is not part of the record.
const Case kCases[] = {
    // RECID
    {kRecid, "57204,0001,1234567890128,1,01,2", {}, 0, 0},
    {kRecid, ",0001,1234567890128,1,01,2", {}, 31154, 99},
    {kRecid, ",0001,1234567890128,1,01,2", {31154}, 31376, 99},
    {kRecid, "5720,0001,1234567890128,1,01,2", {}, 31376, 99},
    {kRecid, "57204 ,0001,1234567890128,1,01,2", {}, 31376, 99},
    {kRecid, "57205,0001,1234567890128,1,01,2", {}, 31376, 99},
    {kRecid, "57204|0001|1234567890128|1|01|2", {}, 0, 0, true},
    {kRecid, "5720 |0001|1234567890128|1|01|2", {}, 31376, 99, true},
    {kRecid, "     |0001|1234567890128|1|01|2", {}, 31154, 99, true},
    // INSTID
    {kInstid, "57204,0001,1234567890128,1,01,2", {}, 0, 0},
    {kInstid, "57204,,1234567890128,1,01,2", {}, 31155, 99},
    {kInstid, "57204,,1234567890128,1,01,2", {31155}, 31156, 99},
    {kInstid, "57204,,1234567890128,1,01,2", {31155, 31156}, 0, 0},
    {kInstid, "57204,0002,1234567890128,1,01,2", {}, 31156, 99},
    {kInstid, "57204,0001 ,1234567890128,1,01,2", {}, 31156, 99},
    // ZUSID
    {kZusid, "57204,0001,1234567890128,1,01,2", {}, 0, 0},
    {kZusid, "57204,0001,XX34567890125,1,01,2", {}, 0, 0},
    {kZusid, "57204,0001,0000000000000,1,01,2", {}, 31158, 99},
    {kZusid, "57204,0001,0000000000000,1,01,2", {31158}, 0, 0},
    {kZusid, "57204,0001,,1,01,2", {}, 31157, 99},
    {kZusid, "57204,0001,,1,01,2", {31157}, 31163, 99},
    {kZusid, "57204,0001,1234567890127,1,01,2", {}, 31163, 99},
    {kZusid, "57204,0001,12345678901289,1,01,2", {}, 0, 0},
    {kZusid, "57204,0001,00000000000000,1,01,2", {}, 0, 0},
    {kZusid, "57204|0001|             |1|01|2", {}, 31157, 99, true},
    // METHOD
    {kMethod, "57204,0001,1234567890128,1,01,2", {}, 0, 0},
    {kMethod, "57204,0001,1234567890128,,01,2", {}, 31159, 99},
    {kMethod, "57204,0001,1234567890128,,01,2", {31159}, 31160, 99},
    {kMethod, "57204,0001,1234567890128,0,01,2", {}, 31160, 99},
    {kMethod, "57204,0001,1234567890128,10,01,2", {}, 31160, 99},
    // EMPCIR
    {kEmpcir, "57204,0001,1234567890128,1,01,2", {}, 0, 0},
    {kEmpcir, "57204,0001,1234567890128,8,XX,X", {}, 0, 0},
    {kEmpcir, "57204,0001,1234567890128,9,XX,X", {}, 0, 0},
    {kEmpcir, "57204,0001,1234567890128,,XX,X", {}, 0, 0},
    {kEmpcir, "57204,0001,1234567890128,0,XX,X", {}, 0, 0},
    {kEmpcir, "57204,0001,1234567890128,1,XX,X", {}, 31165, 99},
    {kEmpcir, "57204,0001,1234567890128,9,01,X", {}, 31164, 99},
    {kEmpcir, "57204,0001,1234567890128,8,,X", {}, 31161, 99},
    {kEmpcir, "57204,0001,1234567890128,1,1,2", {}, 31162, 99},
    {kEmpcir, "57204,0001,1234567890128,9,1,X", {31162}, 31164, 99},
    {kEmpcir, "57204|0001|1234567890128|8|X |X", {}, 31162, 99, true},
    // MODSTUDY
    {kModstudy, "57204,0001,1234567890128,1,01,1", {}, 31325, 9},
    {kModstudy, "57204,0001,1234567890128,1,01,1", {31325}, 0, 0},
    {kModstudy, "57204,0001,1234567890128,1,1,1", {}, 0, 0},
    {kModstudy, "57204,0001,1234567890128,1,01,2", {}, 0, 0},
    {kModstudy, "57204,0001,1234567890128,8,XX,X", {}, 0, 0},
    {kModstudy, "57204,0001,1234567890128,8,XX,1", {}, 31168, 99},
    {kModstudy, "57204,0001,1234567890128,3,02,X", {}, 31169, 99},
    {kModstudy, "57204,0001,1234567890128,1,01,", {}, 31166, 99},
    {kModstudy, "57204,0001,1234567890128,1,01,4", {}, 31167, 99},
    {kModstudy, "57204,0001,1234567890128,9,01,1", {31168}, 31325, 9},
    {kModstudy, "57204|0001|1234567890128|1|01|1", {}, 31325, 9, true},
};

// Failures do not stop the loop, so one run reports every row that differs. The rows for EMPCIR
// also show that a bad METHOD does not spill over: with METHOD empty or 0, the code XX passes, as
// neither 31164 nor 31165 applies.
TEST(IdentificationFields, ChecksInOrderWithIgnoreList) {
  for (const Case& c : kCases) {
    std::string line(c.line);
    // Leaves a line of 5 + 4 + 13 + 1 + 2 + 1 = 26 characters, where blanks still count as part of
    // their field.
    if (c.fixed) std::erase(line, '|');
    const Record record = c.fixed ? fixed_record(line) : comma_record(line);
    SCOPED_TRACE(line);
    const Verdict verdict = field_verdict(c.field, record, identification_lists(), c.ignored);
    EXPECT_EQ(verdict.rule, c.rule) << c.field << " \"" << c.line << '"';
    EXPECT_EQ(verdict.severity, c.severity) << c.field << " \"" << c.line << '"';
    // Rule 0 has no entry in kEnglish and at() would throw for it, so the empty text is chosen
    // first. A new rule in the table needs its text in the map for the same reason.
    EXPECT_EQ(verdict.english, c.rule == 0 ? std::string_view{} : kEnglish.at(c.rule))
        << c.field << " \"" << c.line << '"';
  }
}

// The group holds the checks of fields 1 to 6 and no others; each of the six reports a rule
// in an empty record.
TEST(IdentificationFields, GroupHoldsFieldsOneToSix) {
  const Record record = comma_record("");
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    // Tests both sides of the boundary: a check list must exist up to kModstudy and be absent
    // after it.
    EXPECT_EQ(identification_checks(index).empty(), index > kModstudy) << index;
    if (index > kModstudy) continue;
    // Compares addresses, not contents: the general lookup must hand out the group's own array,
    // and an equal copy would fail.
    EXPECT_EQ(field_checks(index).data(), identification_checks(index).data()) << index;
    EXPECT_NE(field_verdict(index, record, identification_lists()).rule, 0U) << index;
  }
}

}  // namespace
}  // namespace zemo
