/*
 * Runs the validators of twelve record fields, EMPPAID to EMSPNS5, and checks which rule each one
 * reports. A test names only the values that differ from a clean record. These are written into a
 * comma-separated or a fixed-length line, parsed into a record and validated, and the verdict is
 * compared with a table of expected rules, severities and texts. That same table is also held
 * against the check lists the validators publish, so a changed number or wording shows up in both
 * places. The tables are constant and each verdict gets a newly built record, so the tests do not
 * depend on their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "record/field_table.h"
#include "report/rule_table.h"
#include "rules/check_groups.h"
#include "rules/validators.h"
#include "rules_test_support.h"

namespace zemo {
namespace {

using testing::comma_record;
using testing::field_verdict;
using testing::fixed_record;
using testing::TestCodeLists;

// Indexes are looked up by field name at compile time, so they are ready before the tables below
// are initialised. METHOD, MODSTUDY and LOCEMP are not validated in this group; the cases set them
// because checks of the other fields read them.
constexpr std::size_t kMethod = field_index_of("METHOD");
constexpr std::size_t kModstudy = field_index_of("MODSTUDY");
constexpr std::size_t kLocemp = field_index_of("LOCEMP");
// First field of the group. Several tests loop from this index up to kFieldCount, which works only
// while the twelve fields stand together at the end of the field table.
constexpr std::size_t kEmppaid = field_index_of("EMPPAID");
constexpr std::size_t kFundstdy = field_index_of("FUNDSTDY");
constexpr std::size_t kTchemp = field_index_of("TCHEMP");
constexpr std::size_t kTeachsct = field_index_of("TEACHSCT");
constexpr std::size_t kTeachphs = field_index_of("TEACHPHS");
constexpr std::size_t kIntent = field_index_of("INTENT");
constexpr std::size_t kEmpcrse = field_index_of("EMPCRSE");
// Position n holds EMSPNS(n+1), so kEmspns[2] is EMSPNS3. Keep this order, because the case rows
// pair positions with the rule numbers of that member.
constexpr std::array<std::size_t, 5> kEmspns = {
    field_index_of("EMSPNS1"), field_index_of("EMSPNS2"), field_index_of("EMSPNS3"),
    field_index_of("EMSPNS4"), field_index_of("EMSPNS5"),
};

// The codes the collection expects. EMPPAID gets a code "1" to show that its validator
// does not look at a code list.
const TestCodeLists& teaching_lists() {
  // Built on the first call and shared by all later ones. Codes are listed per field as exact
  // text, so a lower-case "x" is not covered by "X", and the cases expect the valid-code check to
  // report it.
  static const TestCodeLists lists(
      {
          {kEmppaid, {"1"}},
          {kFundstdy, {"1", "2", "4", "5", "8", "X"}},
          {kTchemp, {"1", "2", "3", "9", "X"}},
          {kTeachsct, {"1", "2", "3", "4", "X"}},
          {kTeachphs, {"1", "2", "3", "4", "X"}},
          {kIntent, {"1", "2", "3", "9", "X"}},
          {kEmpcrse, {"0", "1", "X"}},
          {kEmspns[0], {"0", "1", "X"}},
          {kEmspns[1], {"0", "1", "X"}},
          {kEmspns[2], {"0", "1", "X"}},
          {kEmspns[3], {"0", "1", "X"}},
          {kEmspns[4], {"0", "1", "X"}},
      },
      {});
  return lists;
}

// One row of the expected table. The text is a view of a string literal, which lives as long as
// the program, so rows can be copied freely; a view of a temporary string would dangle.
struct ExpectedCheck {
  std::uint32_t rule;
  unsigned severity;
  std::string_view english;
};

// Every check of the twelve fields in check order, with the texts as the error lines show
// them (two blanks in 31291, no full stop after 31370).
const std::map<std::size_t, std::vector<ExpectedCheck>> kExpectedChecks = {
    {kEmppaid, {{31279, 99, "This field must be completed with an X."}}},
    {kFundstdy,
     {{31280, 99, "This field must be completed."},
      {31281, 99, "This field must contain a valid code (1, 2, 4, 5, 8 or X)."},
      {31282, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31283, 99, "If MODSTUDY is coded 3 this field must be coded X."}}},
    {kTchemp,
     {{31284, 99, "This field must be completed."},
      {31285, 99, "This field must contain a valid code (1, 2, 3, 9 or X)."},
      {31286, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31369, 99, "If METHOD is coded (1-7) this field must NOT be coded X."}}},
    {kTeachsct,
     {{31287, 99, "This field must be completed."},
      {31288, 99, "This field must contain a valid code (1-4 or X)."},
      {31289, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31290, 99,
       "If TCHEMP is coded 3 this field must NOT be coded X, except where LOCEMP is in Northern "
       "Ireland."},
      {31291, 99, "If TCHEMP is coded (1, 2,  9 or X) this field must be coded X."}}},
    {kTeachphs,
     {{31292, 99, "This field must be completed."},
      {31293, 99, "This field must contain a valid code (1-4 or X)."},
      {31294, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31295, 99, "If TCHEMP is coded 3 this field must NOT be coded X."},
      {31296, 99, "If TCHEMP is coded (1, 2, 9 or X) this field must be coded X."}}},
    {kIntent,
     {{31297, 99, "This field must be completed."},
      {31298, 99, "This field must contain a valid code (1-3, 9 or X)."},
      {31299, 99, "If METHOD is coded (8 or 9) this field must be coded X."}}},
    {kEmpcrse,
     {{31300, 99, "This field must be completed."},
      {31301, 99, "This field must contain a valid code (0, 1 or X)."},
      {31302, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31370, 9, "If METHOD is coded (3 or 4) this field should be coded X"}}},
    {kEmspns[0],
     {{31303, 99, "This field must be completed."},
      {31304, 99, "This field must contain a valid code (0, 1 or X)."},
      {31305, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31371, 99,
       "If METHOD is coded (1-7) this field must be coded X if any of EMSPNS2, EMSPNS3, EMSPNS4, "
       "EMSPNS5 are coded X."}}},
    {kEmspns[1],
     {{31306, 99, "This field must be completed."},
      {31307, 99, "This field must contain a valid code (0, 1 or X)."},
      {31308, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31372, 99,
       "If METHOD is coded (1-7) this field must be coded X if any of EMSPNS1, EMSPNS3, EMSPNS4, "
       "EMSPNS5 are coded X."}}},
    {kEmspns[2],
     {{31309, 99, "This field must be completed."},
      {31310, 99, "This field must contain a valid code (0, 1 or X)."},
      {31311, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31373, 99,
       "If METHOD is coded (1-7) this field must be coded X if any of EMSPNS1, EMSPNS2, EMSPNS4, "
       "EMSPNS5 are coded X."}}},
    {kEmspns[3],
     {{31312, 99, "This field must be completed."},
      {31313, 99, "This field must contain a valid code (0, 1 or X)."},
      {31314, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31374, 99,
       "If METHOD is coded (1-7) this field must be coded X if any of EMSPNS1, EMSPNS2, EMSPNS3, "
       "EMSPNS5 are coded X."}}},
    {kEmspns[4],
     {{31315, 99, "This field must be completed."},
      {31316, 99, "This field must contain a valid code (0, 1 or X)."},
      {31317, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31375, 99,
       "If METHOD is coded (1-7) this field must be coded X if any of EMSPNS1, EMSPNS2, EMSPNS3, "
       "EMSPNS4 are coded X."}}},
};

// The expected check of rule in field's table.
const ExpectedCheck& expected_check(std::size_t field, std::uint32_t rule) {
  // A field outside the twelve has no entry, and at() then throws instead of adding an empty one.
  const auto& checks = kExpectedChecks.at(field);
  const auto found = std::find_if(checks.begin(), checks.end(),
                                  [rule](const ExpectedCheck& c) { return c.rule == rule; });
  // A case that names a rule of another field ends its test with this exception. For example,
  // 31300 belongs to EMPCRSE, so asking for it under EMPPAID throws rather than comparing against
  // a wrong row.
  if (found == checks.end()) throw std::out_of_range("no such rule in the field");
  return *found;
}

using Values = std::vector<std::pair<std::size_t, std::string_view>>;

// A record in which every field of the group passes; the cases change some of its fields.
const Values kCleanValues = {
    {kMethod, "1"},    {kModstudy, "1"},  {kLocemp, "AB1 2CD"}, {kEmppaid, "X"},
    {kFundstdy, "1"},  {kTchemp, "3"},    {kTeachsct, "1"},     {kTeachphs, "1"},
    {kIntent, "1"},    {kEmpcrse, "1"},   {kEmspns[0], "0"},    {kEmspns[1], "0"},
    {kEmspns[2], "0"}, {kEmspns[3], "0"}, {kEmspns[4], "0"},
};

// Some values mean different things in the two line forms. A trailing blank survives in a
// comma-separated line but merges with the padding of a fixed-length one, so such cases are
// limited to one form or expect a different rule in each.
enum class Modes { kBoth, kCommaOnly, kFixedOnly };

// The record of the clean values with changes, as a comma-separated or a fixed-length line.
Record make_record(const Values& changes, bool fixed) {
  // Fields that neither list names stay empty: nothing between two commas, or only blanks in the
  // fixed-length form.
  std::array<std::string, kFieldCount> values;
  for (const auto& [field, text] : kCleanValues) values[field] = text;
  // Applied after the clean values so that a change wins over them. If changes names a field
  // twice, the later entry stands.
  for (const auto& [field, text] : changes) values[field] = text;
  std::string line;
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    if (fixed) {
      // Pads on the right to the field's width so that the next field starts at its proper column.
      // "8826" and "8826 " in LOCEMP therefore give the same line, which is why the fixed-length
      // case with the blank passes while the comma case reports 31290.
      const auto width = static_cast<std::size_t>(kFieldTable[index].width);
      // Must come before the padding is computed: both sizes are unsigned, so a value that is too
      // wide would make the subtraction wrap to a huge count. It also exposes a case that should
      // have been marked kCommaOnly.
      if (values[index].size() > width) throw std::length_error("value wider than its field");
      line += values[index] + std::string(width - values[index].size(), ' ');
    } else {
      // The separator goes before each field except the first, so the line has no trailing comma.
      // Values are inserted without quoting, so a value in a case must not contain a comma itself,
      // or the fields after it would shift.
      line += (index == 0 ? "" : ",") + values[index];
    }
  }
  return fixed ? fixed_record(line) : comma_record(line);
}

// Builds the label that identifies a failing case, since many cases share one assertion. TCHEMP
// with METHOD 5 in the comma form reads: TCHEMP comma: TCHEMP="X" METHOD="5". The quotes make
// empty values and trailing blanks visible.
std::string describe(std::size_t field, const Values& changes, bool fixed) {
  std::string text = std::string(kFieldTable[field].name) + (fixed ? " fixed:" : " comma:");
  for (const auto& [index, value] : changes) {
    text += " " + std::string(kFieldTable[index].name) + "=\"" + std::string(value) + '"';
  }
  return text;
}

// Validates field in the record and compares with the expected rule (0: passes), taking
// severity and text from the expected checks.
void expect_verdict(std::size_t field, const Values& changes, bool fixed,
                    const std::vector<std::uint32_t>& ignored, std::uint32_t rule) {
  // Attaches the label to each failure reported until this function returns. Without it a failure
  // in a loop would show the rule numbers but not the record that caused them.
  SCOPED_TRACE(describe(field, changes, fixed));
  const Verdict verdict =
      field_verdict(field, make_record(changes, fixed), teaching_lists(), ignored);
  // The comparisons here do not stop the test, so one run can report several failing cases.
  EXPECT_EQ(verdict.rule, rule);
  // Rule 0 has no row in the expected table, so a pass must be handled apart from the lookup,
  // which would throw. A passing verdict has to carry severity 0 and an empty text as well, so
  // that nothing of an ignored check is left in it.
  if (rule == 0) {
    EXPECT_EQ(verdict.severity, 0U);
    EXPECT_EQ(verdict.english, std::string_view{});
  } else {
    EXPECT_EQ(verdict.severity, expected_check(field, rule).severity);
    EXPECT_EQ(verdict.english, expected_check(field, rule).english);
  }
}

// One row of the case table: the field to validate, the record to validate it in and the result
// expected.
struct Case {
  std::size_t field;
  // Laid over the clean values, so a row lists just what matters to it. Fields left out keep
  // values that satisfy their own checks, such as TCHEMP 3 together with TEACHSCT 1.
  Values changes;
  // Rules to be skipped, in no particular order. Rules of other fields may appear too: EMPPAID "x"
  // with 31300 and 31279 ignored passes, because its single check is among them.
  std::vector<std::uint32_t> ignored;
  std::uint32_t rule;  // 0 when the field passes
  // Kept last with a default, so that rows valid in both line forms can leave it out.
  Modes modes = Modes::kBoth;
};

// Rows pin down the order of the checks, not just their conditions. FUNDSTDY "1" with METHOD 9 and
// MODSTUDY 3 breaks both 31282 and 31283, and the earlier one, 31282, is expected. EMSPNS4 left
// empty beside an X in EMSPNS1 yields 31312; with that ignored 31313, and with both ignored 31374.
// Other rows show that comparisons are exact: METHOD "07" or "8 " matches none of the coded
// values, so the METHOD checks stay silent.
const Case kCases[] = {
    // EMPPAID: X only, whatever its code list holds; nothing else is looked at.
    {kEmppaid, {{kEmppaid, ""}}, {}, 31279},
    {kEmppaid, {{kEmppaid, "x"}}, {}, 31279},
    {kEmppaid, {{kEmppaid, "1"}}, {}, 31279},
    {kEmppaid, {{kEmppaid, "X "}}, {}, 31279, Modes::kCommaOnly},
    {kEmppaid, {{kEmppaid, "XX"}}, {}, 31279, Modes::kCommaOnly},
    {kEmppaid, {{kEmppaid, "X"}, {kMethod, "8"}}, {}, 0},
    {kEmppaid, {{kEmppaid, ""}}, {31279}, 0},
    {kEmppaid, {{kEmppaid, "x"}}, {31300, 31279}, 0},
    // FUNDSTDY: each ignored check hands on to the next.
    {kFundstdy, {{kFundstdy, ""}, {kMethod, "8"}, {kModstudy, "3"}}, {}, 31280},
    {kFundstdy, {{kFundstdy, ""}, {kMethod, "8"}, {kModstudy, "3"}}, {31280}, 31281},
    {kFundstdy, {{kFundstdy, ""}, {kMethod, "8"}, {kModstudy, "3"}}, {31281, 31280}, 31282},
    {kFundstdy, {{kFundstdy, ""}, {kMethod, "8"}, {kModstudy, "3"}}, {31280, 31281, 31282}, 31283},
    {kFundstdy,
     {{kFundstdy, ""}, {kMethod, "8"}, {kModstudy, "3"}},
     {31280, 31281, 31282, 31283},
     0},
    {kFundstdy, {{kFundstdy, "3"}}, {}, 31281},
    {kFundstdy, {{kFundstdy, "x"}, {kMethod, "9"}}, {}, 31281},
    {kFundstdy, {{kFundstdy, "x"}, {kMethod, "9"}}, {31281}, 31282},
    {kFundstdy, {{kFundstdy, "1"}, {kMethod, "9"}, {kModstudy, "3"}}, {}, 31282},
    {kFundstdy, {{kFundstdy, "X"}, {kMethod, "9"}, {kModstudy, "3"}}, {}, 0},
    {kFundstdy, {{kFundstdy, "8"}, {kMethod, "8 "}}, {}, 0, Modes::kCommaOnly},
    {kFundstdy, {{kFundstdy, "2"}, {kModstudy, "3"}}, {}, 31283},
    {kFundstdy, {{kFundstdy, "2"}, {kModstudy, "3 "}}, {}, 0, Modes::kCommaOnly},
    // TCHEMP
    {kTchemp, {{kTchemp, ""}}, {}, 31284},
    {kTchemp, {{kTchemp, "4"}}, {}, 31285},
    {kTchemp, {{kTchemp, "1"}, {kMethod, "9"}}, {}, 31286},
    {kTchemp, {{kTchemp, "9"}, {kMethod, "8"}}, {31286}, 0},
    {kTchemp, {{kTchemp, "X"}, {kMethod, "5"}}, {}, 31369},
    {kTchemp, {{kTchemp, "X"}, {kMethod, "1"}}, {}, 31369},
    {kTchemp, {{kTchemp, "X"}, {kMethod, "7"}}, {}, 31369},
    {kTchemp, {{kTchemp, "X"}, {kMethod, "5"}}, {31369}, 0},
    {kTchemp, {{kTchemp, "X"}, {kMethod, "8"}}, {}, 0},
    {kTchemp, {{kTchemp, "X"}, {kMethod, ""}}, {}, 0},
    {kTchemp, {{kTchemp, "X"}, {kMethod, "0"}}, {}, 0},
    {kTchemp, {{kTchemp, "X"}, {kMethod, "07"}}, {}, 0, Modes::kCommaOnly},
    // TEACHSCT: with TCHEMP 3 an X is allowed only where LOCEMP is in Northern Ireland.
    {kTeachsct, {{kTeachsct, ""}}, {}, 31287},
    {kTeachsct, {{kTeachsct, "5"}}, {}, 31288},
    {kTeachsct, {{kTeachsct, "x"}, {kTchemp, "3"}}, {}, 31288},
    {kTeachsct, {{kTeachsct, "1"}, {kMethod, "8"}, {kTchemp, "9"}}, {}, 31289},
    {kTeachsct, {{kTeachsct, "1"}, {kMethod, "8"}, {kTchemp, "9"}}, {31289}, 31291},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "8826"}}, {}, 0},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "BT1 1AA"}}, {}, 0},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "BT"}}, {}, 0},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "BTX"}, {kMethod, "8"}}, {}, 0},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "AB1 2CD"}}, {}, 31290},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, ""}}, {}, 31290},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "bt1 1AA"}}, {}, 31290},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "Bt1 1AA"}}, {}, 31290},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, " BT1"}}, {}, 31290},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "88261"}}, {}, 31290},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "826"}}, {}, 31290},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "8826 "}}, {}, 31290, Modes::kCommaOnly},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "8826 "}}, {}, 0, Modes::kFixedOnly},
    {kTeachsct, {{kTeachsct, "X"}, {kLocemp, "AB1 2CD"}}, {31290}, 0},
    {kTeachsct, {{kTeachsct, "X"}, {kTchemp, "2"}}, {}, 0},
    {kTeachsct, {{kTeachsct, "1"}, {kTchemp, "X"}}, {}, 31291},
    {kTeachsct, {{kTeachsct, "4"}, {kTchemp, "1"}}, {}, 31291},
    {kTeachsct, {{kTeachsct, "2"}, {kTchemp, "2"}}, {}, 31291},
    {kTeachsct, {{kTeachsct, "3"}, {kTchemp, "9"}}, {}, 31291},
    {kTeachsct, {{kTeachsct, "1"}, {kTchemp, "3"}, {kLocemp, "BT1 1AA"}}, {}, 0},
    {kTeachsct, {{kTeachsct, "1"}, {kTchemp, "3"}, {kLocemp, "bt1"}}, {}, 0},
    {kTeachsct, {{kTeachsct, "1"}, {kTchemp, "x"}}, {}, 0},
    {kTeachsct, {{kTeachsct, "1"}, {kTchemp, ""}}, {}, 0},
    // TEACHPHS: no exception for Northern Ireland.
    {kTeachphs, {{kTeachphs, ""}}, {}, 31292},
    {kTeachphs, {{kTeachphs, "0"}}, {}, 31293},
    {kTeachphs, {{kTeachphs, "4"}, {kMethod, "9"}}, {}, 31294},
    {kTeachphs, {{kTeachphs, "X"}, {kLocemp, "8826"}}, {}, 31295},
    {kTeachphs, {{kTeachphs, "X"}, {kLocemp, "BT1 1AA"}}, {}, 31295},
    {kTeachphs, {{kTeachphs, "X"}, {kLocemp, "AB1 2CD"}}, {}, 31295},
    {kTeachphs, {{kTeachphs, "X"}, {kLocemp, "8826"}}, {31295}, 0},
    {kTeachphs, {{kTeachphs, "1"}, {kTchemp, "2"}}, {}, 31296},
    {kTeachphs, {{kTeachphs, "1"}, {kTchemp, "X"}}, {31296}, 0},
    {kTeachphs, {{kTeachphs, "X"}, {kTchemp, "9"}}, {}, 0},
    // INTENT
    {kIntent, {{kIntent, ""}}, {}, 31297},
    {kIntent, {{kIntent, ""}}, {31297}, 31298},
    {kIntent, {{kIntent, "4"}}, {}, 31298},
    {kIntent, {{kIntent, "2"}, {kMethod, "9"}}, {}, 31299},
    {kIntent, {{kIntent, "X"}, {kMethod, "8"}}, {}, 0},
    {kIntent, {{kIntent, "X"}, {kMethod, "2"}}, {}, 0},
    // EMPCRSE: the METHOD 3 or 4 check is a warning.
    {kEmpcrse, {{kEmpcrse, ""}}, {}, 31300},
    {kEmpcrse, {{kEmpcrse, "2"}}, {}, 31301},
    {kEmpcrse, {{kEmpcrse, "1"}, {kMethod, "8"}}, {}, 31302},
    {kEmpcrse, {{kEmpcrse, "1"}, {kMethod, "8"}}, {31302}, 0},
    {kEmpcrse, {{kEmpcrse, "1"}, {kMethod, "3"}}, {}, 31370},
    {kEmpcrse, {{kEmpcrse, "0"}, {kMethod, "4"}}, {}, 31370},
    {kEmpcrse, {{kEmpcrse, "1"}, {kMethod, "3"}}, {31370}, 0},
    {kEmpcrse, {{kEmpcrse, "X"}, {kMethod, "3"}}, {}, 0},
    {kEmpcrse, {{kEmpcrse, "1"}, {kMethod, "5"}}, {}, 0},
    // EMSPNS1 to EMSPNS5: the METHOD 8 or 9 check comes before the group check.
    {kEmspns[2], {{kMethod, "7"}, {kEmspns[4], "X"}}, {}, 31373},
    {kEmspns[2], {{kMethod, "8"}, {kEmspns[4], "X"}}, {}, 31311},
    {kEmspns[4], {{kMethod, "2"}, {kEmspns[4], "1"}, {kEmspns[0], "X"}}, {}, 31375},
    {kEmspns[3], {{kEmspns[3], ""}, {kEmspns[0], "X"}}, {}, 31312},
    {kEmspns[3], {{kEmspns[3], ""}, {kEmspns[0], "X"}}, {31312}, 31313},
    {kEmspns[3], {{kEmspns[3], ""}, {kEmspns[0], "X"}}, {31312, 31313}, 31374},
    {kEmspns[3], {{kEmspns[3], "2"}}, {}, 31313},
    {kEmspns[1], {{kEmspns[1], "X "}, {kEmspns[0], "X"}}, {}, 31307, Modes::kCommaOnly},
    {kEmspns[1], {{kEmspns[1], "X "}, {kEmspns[0], "X"}}, {31307}, 31372, Modes::kCommaOnly},
    {kEmspns[0], {{kEmspns[1], "x"}}, {}, 0},
    {kEmspns[0], {{kEmspns[1], "X "}}, {}, 0, Modes::kCommaOnly},
    {kEmspns[1], {{kEmspns[3], "X"}, {kMethod, ""}}, {}, 0},
    {kEmspns[1], {{kEmspns[3], "X"}, {kMethod, "0"}}, {}, 0},
    {kEmspns[0], {{kEmpcrse, "X"}, {kTeachphs, "X"}, {kTchemp, "X"}}, {}, 0},
};

// Each case runs in the comma form, then in the fixed-length form, unless its mode rules one of
// them out.
TEST(TeachingFields, FirstFailingCheckNotIgnored) {
  for (const Case& c : kCases) {
    if (c.modes != Modes::kFixedOnly) expect_verdict(c.field, c.changes, false, c.ignored, c.rule);
    if (c.modes != Modes::kCommaOnly) expect_verdict(c.field, c.changes, true, c.ignored, c.rule);
  }
}

// One member X and the others "0": every other member reports its group check, the X member
// passes. With all five X every member passes, whatever METHOD is.
TEST(TeachingFields, EmspnsGroupIsTheOtherFourMembers) {
  for (const bool fixed : {false, true}) {
    // Goes through all 25 pairs of X member and validated member. METHOD keeps its clean value 1,
    // which lies in the range 1-7 where the group check applies.
    for (std::size_t x_member = 0; x_member < kEmspns.size(); ++x_member) {
      for (std::size_t member = 0; member < kEmspns.size(); ++member) {
        // The group check is the fourth entry for each EMSPNS field, after the completed,
        // valid-code and METHOD 8 or 9 checks. Inserting a check before it in the expected table
        // would make this index pick the wrong rule.
        const std::uint32_t group_rule = kExpectedChecks.at(kEmspns[member])[3].rule;
        // With X in EMSPNS1, validating EMSPNS2 expects 31372, while EMSPNS1 itself passes because
        // the other four hold "0". A member that wrongly counted itself, or missed one of the
        // others, would fail here.
        expect_verdict(kEmspns[member], {{kEmspns[x_member], "X"}}, fixed, {},
                       member == x_member ? 0 : group_rule);
      }
    }
    // Takes both ends of the range 1-7, where the group check applies, and both codes that demand
    // an X by themselves.
    for (const std::string_view method : {"1", "7", "8", "9"}) {
      const Values all_x = {{kMethod, method}, {kEmspns[0], "X"}, {kEmspns[1], "X"},
                            {kEmspns[2], "X"}, {kEmspns[3], "X"}, {kEmspns[4], "X"}};
      for (const std::size_t member : kEmspns) expect_verdict(member, all_x, fixed, {}, 0);
    }
  }
}

// Guards the baseline of the other tests: if a clean value stopped passing, cases that leave it
// unchanged could fail for a reason they do not show.
TEST(TeachingFields, CleanRecordPassesEveryField) {
  for (const bool fixed : {false, true}) {
    for (std::size_t index = kEmppaid; index < kFieldCount; ++index) {
      expect_verdict(index, {}, fixed, {}, 0);
    }
  }
}

// Compares the published checks directly, without a record. This also reaches wording or severity
// that the verdict cases would miss if no case reported that rule.
TEST(TeachingFields, ChecksInOrderWithTheirTexts) {
  for (std::size_t index = kEmppaid; index < kFieldCount; ++index) {
    SCOPED_TRACE(kFieldTable[index].name);
    const auto checks = teaching_checks(index);
    // A field at or after EMPPAID without an expected entry makes at() throw, so a field added at
    // the end of the field table has to be entered there as well.
    const auto& expected = kExpectedChecks.at(index);
    // Stops the test when the counts differ, because the loop below uses one index for both lists
    // and could run past the end of the expected one. Fields after this one are then not compared.
    ASSERT_EQ(checks.size(), expected.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
      EXPECT_EQ(checks[i].rule, expected[i].rule);
      // The rule number is added to the message, since the severity alone would not tell which
      // check differs.
      EXPECT_EQ(checks[i].severity, expected[i].severity) << checks[i].rule;
      EXPECT_EQ(checks[i].english, expected[i].english) << checks[i].rule;
    }
  }
}

TEST(TeachingFields, NoChecksOutsideTheGroup) {
  // Covers the first field, a field the checks read but do not own, the neighbour just before the
  // group, and indexes past the last field. The largest value would expose an offset calculation
  // that wraps around. The explicit type on 0 is needed because the elements of the list must
  // share one type.
  for (const std::size_t index : {std::size_t{0}, kMethod, kEmppaid - 1, kFieldCount,
                                  kFieldCount + 1, std::numeric_limits<std::size_t>::max()}) {
    EXPECT_TRUE(teaching_checks(index).empty()) << index;
  }
}

// Every rule of the tables is declared under its own field with its severity, and every
// rule declared for fields 45 to 56 is reported by exactly one check.
TEST(TeachingFields, RulesAgreeWithTheRuleTable) {
  // The lookup in the rule table is made per field, so a rule filed under a neighbouring field is
  // noticed even if its number and text are right.
  for (std::size_t index = kEmppaid; index < kFieldCount; ++index) {
    testing::expect_checks_agree_with_rule_table(index, teaching_checks(index));
  }
}

}  // namespace
}  // namespace zemo
