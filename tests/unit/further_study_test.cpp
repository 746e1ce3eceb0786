/*
 * Tests the validation checks of the twelve fields from NATSTUDY to SECINT8 against a separately
 * written list of rule numbers, severities and texts. The first tests compare the check tables
 * with that list and with the declared rules. The others build a single input line, parse it as a
 * comma-separated or fixed-length record, and compare the verdict for one field under chosen code
 * lists and ignored rules. expected_checks() is the shared reference: the table test walks it in
 * order, the case test looks up severity and text in it, and the group test takes rule numbers
 * from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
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
using testing::fixed_record;
using testing::TestCodeLists;

// These are positions in kFieldTable, found by field name at compile time, so the cases below can
// name fields instead of numbers.
constexpr std::size_t kInstid = field_index_of("INSTID");
constexpr std::size_t kMethod = field_index_of("METHOD");
constexpr std::size_t kEmpcir = field_index_of("EMPCIR");
constexpr std::size_t kModstudy = field_index_of("MODSTUDY");
constexpr std::size_t kNatstudy = field_index_of("NATSTUDY");
constexpr std::size_t kProfsoct = field_index_of("PROFSOCT");
constexpr std::size_t kInstprov = field_index_of("INSTPROV");
constexpr std::size_t kTypequal = field_index_of("TYPEQUAL");
// The loops below step from kSecint1 to kSecint8 by adding one, so the eight flags must stay next
// to each other in the field table, in this order.
constexpr std::size_t kSecint1 = field_index_of("SECINT1");
constexpr std::size_t kSecint2 = field_index_of("SECINT2");
constexpr std::size_t kSecint3 = field_index_of("SECINT3");
constexpr std::size_t kSecint4 = field_index_of("SECINT4");
constexpr std::size_t kSecint5 = field_index_of("SECINT5");
constexpr std::size_t kSecint6 = field_index_of("SECINT6");
constexpr std::size_t kSecint7 = field_index_of("SECINT7");
constexpr std::size_t kSecint8 = field_index_of("SECINT8");

// The code lists a case runs with: the codes the collection expects, none at all, or lists
// holding the odd codes that the literal tests must still tell apart.
enum class Lists { kUsual, kEmpty, kOdd };

// The lists are function statics: each is built once, on first use, and outlives the tests, so the
// returned reference stays valid for every case.
const CodeLists& lists_of(Lists which) {
  static const TestCodeLists usual(
      {
          {kInstid, {"0001", "0002"}},
          {kNatstudy, {"1", "2", "3", "4", "X"}},
          {kProfsoct, {"12345", "23120"}},
          {kInstprov, {"4921", "4001", "4002", "4003", "4004"}},
          {kTypequal, {"01", "02", "03", "04", "05", "06", "07", "98", "XX"}},
          {kSecint1, {"0", "1", "X"}},
          {kSecint2, {"0", "1", "X"}},
          {kSecint3, {"0", "1", "X"}},
          {kSecint4, {"0", "1", "X"}},
          {kSecint5, {"0", "1", "X"}},
          {kSecint6, {"0", "1", "X"}},
          {kSecint7, {"0", "1", "X"}},
          {kSecint8, {"0", "1", "X"}},
      },
      {});
  // With no codes at all, a value can pass a code check only through a literal comparison in the
  // check itself. XXXXX in PROFSOCT does so, while XXXX in INSTPROV fails with 31240.
  static const TestCodeLists empty({}, {});
  // Lower-case codes get past the code check and so reach the later literal tests, which must not
  // take x for X. With NATSTUDY x, METHOD 9 gives 31232 because the value is not X, and MODSTUDY 1
  // gives no error for the same reason. INSTPROV holds upper-case XXXX instead, because the usual
  // lists lack it and its later checks could not otherwise be reached with that value.
  static const TestCodeLists odd(
      {
          {kNatstudy, {"x"}},
          {kProfsoct, {"xxxxx"}},
          {kInstprov, {"XXXX"}},
          {kTypequal, {"xx"}},
          {kSecint7, {"x"}},
      },
      {});
  switch (which) {
    case Lists::kEmpty:
      return empty;
    case Lists::kOdd:
      return odd;
    case Lists::kUsual:
      break;
  }
  return usual;
}

using Fields = std::vector<std::pair<std::size_t, std::string_view>>;

// A comma-separated line of all 56 fields: the given fields hold their texts, the others
// are empty.
std::string comma_line(const Fields& fields) {
  // Fields that are not given stay empty views and add nothing but their comma, so a line without
  // any texts is 55 commas. If an index occurs twice, the last text wins; the group test below
  // repeats an index, with the same text both times.
  std::array<std::string_view, kFieldCount> texts{};
  for (const auto& [index, text] : fields) texts[index] = text;
  std::string line;
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    if (index > 0) line += ',';
    line += texts[index];
  }
  return line;
}

// A fixed-length line of spaces with the given texts (each at most its field's width) at
// their fields' starts.
std::string fixed_line(const Fields& fields) {
  std::string line(kFixedRecordLength, ' ');
  for (const auto& [index, text] : fields) {
    // The copy does not check widths: a longer text would run into the next field, or past the end
    // of the line for the last one. A shorter text keeps the blanks behind it.
    std::copy(text.begin(), text.end(), line.begin() + kFieldTable[index].start);
  }
  return line;
}

// One check as it must appear in the table under test. The texts are compared character for
// character, so double blanks and missing full stops in them count.
struct ExpectedCheck {
  std::uint32_t rule;
  unsigned severity;
  std::string english;
};

// The group text of a SECINT flag names the other seven flags in field order.
std::string group_text(std::size_t member) {
  // The names come from the field table and keep its order. For SECINT1 the list reads SECINT2,
  // SECINT3, SECINT4, SECINT5, SECINT6, SECINT7 or SECINT8.
  std::vector<std::string> others;
  for (std::size_t index = kSecint1; index <= kSecint8; ++index) {
    if (index != member) others.emplace_back(kFieldTable[index].name);
  }
  std::string names;
  for (std::size_t i = 0; i < others.size(); ++i) {
    // Nothing goes before the first name, " or " before the last, and a comma with a blank before
    // those between.
    names += i == 0 ? "" : (i + 1 == others.size() ? " or " : ", ");
    names += others[i];
  }
  return "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of " + names +
         " are coded X.";
}

// Every field's checks in check order, as the error lines must show them.
const std::map<std::size_t, std::vector<ExpectedCheck>>& expected_checks() {
  // The map is built once by this lambda and kept as a static, so references to its entries, such
  // as those expected_check returns, remain valid after the call.
  static const auto tables = [] {
    const std::string completed = "This field must be completed.";
    const std::string flag_code = "This field must contain a valid code (0, 1 or X).";
    const std::string method_x = "If METHOD is coded (8 or 9) this field must be coded X.";
    const std::string modstudy_x = "If MODSTUDY is coded 3 this field must be coded X.";
    std::map<std::size_t, std::vector<ExpectedCheck>> t;
    // The order within each list matters: the tables are compared position by position, and a
    // record that breaks several rules is given the first one that is not ignored. A record with
    // METHOD 8, MODSTUDY 3 and NATSTUDY 1 breaks both 31232 and 31234, and gets 31232.
    t[kNatstudy] = {
        {31230, 99, completed},
        {31231, 99, "This field must contain a valid code (1-4 or X)"},
        {31232, 99, method_x},
        {31233, 99, "If MODSTUDY is coded (1 or 2) this field must NOT be coded X."},
        {31234, 99, modstudy_x},
    };
    t[kProfsoct] = {
        {31235, 99, completed},
        {31236, 99, "This field must contain a valid code (see coding manual) or XXXXX."},
        {31237, 99, "If METHOD is coded (8 or 9) this field must be coded XXXXX."},
        {31238, 99, "If MODSTUDY is coded 3 this field must be coded XXXXX."},
    };
    t[kInstprov] = {
        {31239, 99, completed},
        {31240, 99,
         "This field must contain a valid code (see coding manual), 4921, 4001, 4002, 4003, "
         "4004 or XXXX."},
        {31241, 99, "If METHOD is coded (8 or 9) this field must be coded XXXX."},
        {31242, 99, "If MODSTUDY is coded 3 this field must be coded XXXX."},
    };
    t[kTypequal] = {
        {31243, 99, completed},
        {31244, 99, "This field must contain a valid code (01 - 07, 98, or XX)."},
        {31245, 99, "If METHOD is coded (8 or 9) this field must be coded XX."},
        {31246, 99, "If MODSTUDY is coded (1 or 2) this field must NOT be coded XX."},
        {31247, 99, "If MODSTUDY is coded 3 this field must be coded XX."},
    };
    // SECINT1 has seven checks where the other flags have six, since it alone has a rule that
    // demands X for certain EMPCIR codes. Its last check has severity 9 instead of 99. The group
    // check must stay at index 5 here and in the lists of the other flags, because the group test
    // picks it by that index.
    t[kSecint1] = {
        {31248, 99, completed},
        {31249, 99, flag_code},
        {31250, 99, method_x},
        {31383, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded X"},
        {31384, 99, modstudy_x},
        {31385, 99, group_text(kSecint1)},
        {31386, 9,
         "If MODSTUDY is coded (1 or 2) and METHOD is coded (1, 2 or 5)  and EMPCIR is coded "
         "(01-03 or 15) this field should NOT be coded X."},
    };
    // SECINT2 to SECINT8: four rules in steps of four from 31251, then 31355 and 31362 on.
    for (std::size_t member = kSecint2; member <= kSecint8; ++member) {
      // k runs from 0 for SECINT2 to 6 for SECINT8. For SECINT5 it is 3, which gives 31263 to
      // 31266 for the first four rules, then 31358 and 31365.
      const auto k = static_cast<std::uint32_t>(member - kSecint2);
      t[member] = {
          {31251 + 4 * k, 99, completed},
          {31252 + 4 * k, 99, flag_code},
          {31253 + 4 * k, 99, method_x},
          {31254 + 4 * k, 99, modstudy_x},
          {31355 + k, 99,
           "If MODSTUDY is coded (1 or 2) and METHOD is coded (1, 2 or 5) this field must NOT "
           "be coded X."},
          {31362 + k, 99, group_text(member)},
      };
    }
    return t;
  }();
  return tables;
}

// A field without a list makes at() throw, and a rule missing from the field's list throws below.
// A mistyped case therefore fails with an exception instead of being compared with some other
// rule.
const ExpectedCheck& expected_check(std::size_t field, std::uint32_t rule) {
  for (const ExpectedCheck& check : expected_checks().at(field)) {
    if (check.rule == rule) return check;
  }
  throw std::out_of_range("no such rule for the field");
}

TEST(FurtherStudyFields, CheckTablesInOrder) {
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    const auto checks = further_study_checks(index);
    const auto found = expected_checks().find(index);
    // A field outside the expected map must have no checks here, so a check attached to the wrong
    // field is noticed as well as a missing one.
    if (found == expected_checks().end()) {
      EXPECT_TRUE(checks.empty()) << index;
      continue;
    }
    const auto& expected = found->second;
    // This has to be an ASSERT: with different sizes, the loop below could index past the end of
    // the expected list.
    ASSERT_EQ(checks.size(), expected.size()) << index;
    for (std::size_t i = 0; i < checks.size(); ++i) {
      EXPECT_EQ(checks[i].rule, expected[i].rule) << index << " check " << i + 1;
      EXPECT_EQ(checks[i].severity, expected[i].severity) << expected[i].rule;
      EXPECT_EQ(checks[i].english, expected[i].english) << expected[i].rule;
    }
  }
}

// Every rule number of the tables is declared under its own field with the check's severity,
// and every rule declared for fields 33 to 44 is reported by exactly one check.
TEST(FurtherStudyFields, RulesAreDeclaredUnderTheirField) {
  for (std::size_t index = kNatstudy; index <= kSecint8; ++index) {
    testing::expect_checks_agree_with_rule_table(index, further_study_checks(index));
  }
}

// A rule of 0 means that the field passes. The ignored rules may come in any order. The last two
// members have defaults, so most cases leave them out, but a fixed-length case must spell out its
// lists to reach the final flag.
struct Case {
  std::size_t field;
  Fields fields;
  std::vector<std::uint32_t> ignored;
  std::uint32_t rule;
  Lists lists = Lists::kUsual;
  bool fixed = false;
};

// Two cases traced: NATSTUDY X with METHOD 8 and MODSTUDY 2 is a listed code and satisfies the
// METHOD rule, so once 31233 is ignored nothing is left to fail and the result is 0. INSTPROV
// 00017 is not in its own list, but its first four characters, 0001, are in the list of INSTID, so
// it passes. 49215 fails with 31240, because its own list is matched with the whole text and the
// list of INSTID has no 4921.
const Case kCases[] = {
    // NATSTUDY: first failing check wins; ignored rules hand over to the next check.
    {kNatstudy, {{kNatstudy, "2"}, {kMethod, "1"}, {kModstudy, "1"}}, {}, 0},
    {kNatstudy, {{kNatstudy, "X"}, {kModstudy, "1"}}, {}, 31233},
    {kNatstudy, {{kNatstudy, "X"}, {kModstudy, "3"}}, {}, 0},
    {kNatstudy, {{kNatstudy, "1"}, {kModstudy, "3"}}, {}, 31234},
    {kNatstudy, {{kNatstudy, "1"}, {kMethod, "8"}, {kModstudy, "3"}}, {}, 31232},
    {kNatstudy, {{kNatstudy, "1"}, {kMethod, "8"}, {kModstudy, "3"}}, {31232}, 31234},
    {kNatstudy, {{kNatstudy, "X"}, {kMethod, "8"}, {kModstudy, "2"}}, {31233}, 0},
    {kNatstudy, {{kMethod, "8"}, {kModstudy, "3"}}, {}, 31230},
    {kNatstudy, {{kMethod, "8"}, {kModstudy, "3"}}, {31230}, 31231},
    {kNatstudy, {{kMethod, "8"}, {kModstudy, "3"}}, {31231, 31230}, 31232},
    {kNatstudy, {{kMethod, "8"}, {kModstudy, "3"}}, {31230, 31231, 31232}, 31234},
    {kNatstudy, {{kNatstudy, "x"}}, {}, 31231},
    {kNatstudy, {{kNatstudy, "x"}, {kMethod, "9"}}, {}, 31232, Lists::kOdd},
    {kNatstudy, {{kNatstudy, "x"}, {kModstudy, "1"}}, {}, 0, Lists::kOdd},
    // PROFSOCT: "XXXXX" passes the code-list check whatever the list holds; nothing else does.
    {kProfsoct, {{kProfsoct, "12345"}, {kMethod, "1"}, {kModstudy, "1"}}, {}, 0},
    {kProfsoct, {{kProfsoct, "XXXXX"}}, {}, 0, Lists::kEmpty},
    {kProfsoct, {{kProfsoct, "XXXXX"}, {kMethod, "8"}, {kModstudy, "3"}}, {}, 0},
    {kProfsoct, {{kProfsoct, "xxxxx"}}, {}, 31236},
    {kProfsoct, {{kProfsoct, "xxxxx"}}, {}, 0, Lists::kOdd},
    {kProfsoct, {{kProfsoct, "xxxxx"}, {kMethod, "8"}}, {}, 31237, Lists::kOdd},
    {kProfsoct, {{kProfsoct, "XXXX"}}, {}, 31236},
    {kProfsoct, {{kProfsoct, "XXXXXX"}}, {}, 31236},
    {kProfsoct, {{kProfsoct, "XXXXX "}}, {}, 31236},
    {kProfsoct, {{kProfsoct, "12345"}, {kMethod, "8"}}, {}, 31237},
    {kProfsoct, {{kProfsoct, "12345"}, {kModstudy, "3"}}, {}, 31238},
    {kProfsoct, {{kProfsoct, "12345"}, {kMethod, "9"}, {kModstudy, "3"}}, {31237}, 31238},
    {kProfsoct, {}, {}, 31235},
    {kProfsoct, {{kProfsoct, "XXXXX"}, {kMethod, "8"}}, {}, 0, Lists::kEmpty, true},
    {kProfsoct, {{kProfsoct, "1234"}}, {}, 31236, Lists::kUsual, true},
    {kProfsoct, {}, {}, 31235, Lists::kUsual, true},
    // INSTPROV: its own list with the whole text, else INSTID's list with the first four
    // characters; "XXXX" passes only when a list holds it.
    {kInstprov, {{kInstprov, "4921"}, {kMethod, "1"}, {kModstudy, "1"}}, {}, 0},
    {kInstprov, {{kInstprov, "0001"}}, {}, 0},
    {kInstprov, {{kInstprov, "00017"}}, {}, 0},
    {kInstprov, {{kInstprov, "0002 "}}, {}, 0},
    {kInstprov, {{kInstprov, "49215"}}, {}, 31240},
    {kInstprov, {{kInstprov, "000"}}, {}, 31240},
    {kInstprov, {{kInstprov, "0003"}, {kInstid, "0003"}}, {}, 31240},
    {kInstprov, {{kInstprov, "XXXX"}, {kMethod, "8"}}, {}, 31240},
    {kInstprov, {{kInstprov, "XXXX"}, {kMethod, "8"}}, {}, 31240, Lists::kEmpty},
    {kInstprov, {{kInstprov, "XXXX"}, {kMethod, "8"}}, {}, 0, Lists::kOdd},
    {kInstprov, {{kInstprov, "XXXX"}, {kMethod, "8"}, {kModstudy, "3"}}, {31240}, 0},
    {kInstprov, {{kInstprov, "xxxx"}}, {}, 31240, Lists::kOdd},
    {kInstprov, {{kInstprov, "4921"}, {kMethod, "9"}}, {}, 31241},
    {kInstprov, {{kInstprov, "0001"}, {kModstudy, "3"}}, {}, 31242},
    {kInstprov, {{kInstprov, "4921"}, {kMethod, "8"}, {kModstudy, "3"}}, {31241}, 31242},
    {kInstprov, {}, {}, 31239},
    {kInstprov, {}, {31239}, 31240},
    {kInstprov, {{kInstprov, "0002"}}, {}, 0, Lists::kUsual, true},
    {kInstprov, {}, {}, 31239, Lists::kUsual, true},
    // TYPEQUAL
    {kTypequal, {{kTypequal, "98"}, {kMethod, "1"}, {kModstudy, "1"}}, {}, 0},
    {kTypequal, {{kTypequal, "XX"}, {kMethod, "8"}, {kModstudy, "3"}}, {}, 0},
    {kTypequal, {{kTypequal, "XX"}, {kModstudy, "2"}}, {}, 31246},
    {kTypequal, {{kTypequal, "01"}, {kMethod, "1"}, {kModstudy, "3"}}, {}, 31247},
    {kTypequal, {{kTypequal, "07"}, {kMethod, "8"}}, {}, 31245},
    {kTypequal, {{kTypequal, "07"}, {kMethod, "8"}, {kModstudy, "3"}}, {31245}, 31247},
    {kTypequal, {{kTypequal, "xx"}}, {}, 31244},
    {kTypequal, {{kTypequal, "xx"}, {kMethod, "8"}}, {}, 31245, Lists::kOdd},
    {kTypequal, {{kTypequal, "xx"}, {kModstudy, "1"}}, {}, 0, Lists::kOdd},
    {kTypequal, {{kTypequal, "7"}}, {}, 31244},
    {kTypequal, {}, {}, 31243},
    {kTypequal, {{kTypequal, "X"}}, {}, 31244, Lists::kUsual, true},
    {kTypequal, {{kTypequal, "XX"}, {kModstudy, "1"}}, {}, 31246, Lists::kUsual, true},
    // SECINT1: its own EMPCIR checks, and the "must NOT be X" check is a warning.
    {kSecint1, {{kSecint1, "X"}, {kModstudy, "1"}, {kMethod, "2"}, {kEmpcir, "01"}}, {}, 31386},
    {kSecint1, {{kSecint1, "X"}, {kModstudy, "1"}, {kMethod, "2"}, {kEmpcir, "01"}}, {31386}, 0},
    {kSecint1, {{kSecint1, "X"}, {kModstudy, "1"}, {kMethod, "2"}, {kEmpcir, "05"}}, {}, 0},
    {kSecint1, {{kSecint1, "X"}, {kModstudy, "2"}, {kMethod, "3"}, {kEmpcir, "15"}}, {}, 0},
    {kSecint1, {{kSecint1, "0"}, {kMethod, "1"}, {kModstudy, "1"}, {kEmpcir, "12"}}, {}, 31383},
    {kSecint1, {{kSecint1, "0"}, {kMethod, "1"}, {kModstudy, "1"}, {kEmpcir, "15"}}, {}, 0},
    {kSecint1,
     {{kSecint1, "0"}, {kMethod, "4"}, {kEmpcir, "01"}, {kModstudy, "3"}, {kSecint2, "X"}},
     {},
     31384},
    {kSecint1,
     {{kSecint1, "0"}, {kMethod, "4"}, {kEmpcir, "01"}, {kModstudy, "3"}, {kSecint2, "X"}},
     {31384},
     31385},
    {kSecint1, {{kSecint1, "1"}, {kMethod, "9"}, {kEmpcir, "10"}}, {}, 31250},
    {kSecint1, {{kSecint1, "1"}, {kMethod, "9"}, {kEmpcir, "10"}}, {31250}, 31383},
    {kSecint1, {{kSecint1, "0"}, {kMethod, "3"}, {kSecint4, "x"}}, {}, 0},
    {kSecint1, {{kSecint1, "x"}}, {}, 31249},
    {kSecint1, {}, {}, 31248},
    // SECINT2 to SECINT8: no EMPCIR condition anywhere.
    {kSecint2, {{kSecint2, "X"}, {kModstudy, "1"}, {kMethod, "2"}, {kEmpcir, "01"}}, {}, 31355},
    {kSecint2, {{kSecint2, "X"}, {kModstudy, "1"}, {kMethod, "2"}, {kEmpcir, "05"}}, {}, 31355},
    {kSecint2, {{kSecint2, "X"}, {kModstudy, "2"}, {kMethod, "3"}}, {}, 0},
    {kSecint3, {{kSecint3, "0"}, {kMethod, "1"}, {kModstudy, "1"}, {kEmpcir, "12"}}, {}, 0},
    {kSecint5, {{kSecint5, "1"}, {kMethod, "6"}, {kModstudy, "1"}, {kSecint1, "X"}}, {}, 31365},
    {kSecint5, {{kSecint5, "X"}, {kMethod, "6"}, {kModstudy, "1"}, {kSecint1, "X"}}, {}, 0},
    {kSecint5, {{kSecint5, "1"}, {kMethod, "5"}, {kModstudy, "1"}, {kSecint1, "X"}}, {}, 0},
    {kSecint6, {{kSecint6, "0"}, {kMethod, "8"}, {kModstudy, "3"}}, {}, 31269},
    {kSecint6, {{kSecint6, "0"}, {kMethod, "8"}, {kModstudy, "3"}}, {31269}, 31270},
    {kSecint6, {{kSecint6, "0"}, {kMethod, "8"}, {kModstudy, "3"}}, {31270, 31269}, 0},
    {kSecint7, {{kSecint7, "x"}, {kMethod, "8"}}, {}, 31272},
    {kSecint7, {{kSecint7, "x"}, {kMethod, "8"}}, {}, 31273, Lists::kOdd},
    {kSecint7, {{kSecint7, "x"}, {kMethod, "7"}, {kSecint1, "X"}}, {}, 31367, Lists::kOdd},
    {kSecint4, {}, {}, 31259},
    {kSecint8, {}, {31275}, 31276},
    {kSecint8, {{kSecint8, "1"}}, {}, 0, Lists::kUsual, true},
};

// Both record tests go through here. Only the named field is judged, so the many empty fields of a
// test line do not disturb the result, though the fields that its conditions refer to are read
// from the same record.
Verdict run_case(std::size_t field, const std::string& line, bool fixed, Lists lists,
                 const std::vector<std::uint32_t>& ignored) {
  const Record record = fixed ? fixed_record(line) : comma_record(line);
  return testing::field_verdict(field, record, lists_of(lists), ignored);
}

TEST(FurtherStudyFields, FirstFailingCheckNotIgnored) {
  for (const Case& c : kCases) {
    const std::string line = c.fixed ? fixed_line(c.fields) : comma_line(c.fields);
    const std::string where = std::string(kFieldTable[c.field].name) + " \"" + line + '"';
    // All cases share one test body, so the trace adds the field name and the full line to any
    // failure message.
    SCOPED_TRACE(where);
    const Verdict verdict = run_case(c.field, line, c.fixed, c.lists, c.ignored);
    EXPECT_EQ(verdict.rule, c.rule);
    // A pass has no entry among the expected checks, and looking up rule 0 would throw, so these
    // cases stop after confirming that the severity is 0 too.
    if (c.rule == 0) {
      EXPECT_EQ(verdict.severity, 0U);
      continue;
    }
    const ExpectedCheck& expected = expected_check(c.field, c.rule);
    EXPECT_EQ(verdict.severity, expected.severity);
    EXPECT_EQ(verdict.english, expected.english);
  }
}

// Each flag's group check sees an "X" in any of the other seven flags and in no field next to
// the group. A flag that is itself "X" passes; whether its own text were read is not visible,
// since an "X" flag never fails the check.
TEST(FurtherStudyFields, GroupCheckReadsTheOtherSevenFlags) {
  for (std::size_t member = kSecint1; member <= kSecint8; ++member) {
    // Index 5 is the group check for every flag: 31385 for SECINT1, and 31362 to 31368 for SECINT2
    // to SECINT8.
    const std::uint32_t group_rule = expected_checks().at(member)[5].rule;
    // The range goes one field beyond the group on each side, starting at TYPEQUAL, to catch a
    // check that reads too far.
    for (std::size_t other = kSecint1 - 1; other <= kSecint8 + 1; ++other) {
      const bool in_group = other >= kSecint1 && other <= kSecint8 && other != member;
      // METHOD 3 switches the group check on without touching the rule for 8 or 9, and MODSTUDY
      // and EMPCIR stay empty, so no other rule can hide the result. With SECINT3 as member and
      // SECINT1 as other, the line gives 31363. When other is the member itself, both entries
      // write X and the flag passes.
      const std::string line =
          comma_line({{kMethod, "3"}, {member, other == member ? "X" : "0"}, {other, "X"}});
      const Verdict verdict = run_case(member, line, false, Lists::kUsual, {});
      EXPECT_EQ(verdict.rule, in_group ? group_rule : 0U) << line;
    }
    // All eight "X", or none: no flag fails.
    for (const std::string_view flag : {"X", "0"}) {
      // METHOD 7 also switches the group check on, so a pass here comes from the flags alone: with
      // all X the member already has the demanded code, and with all 0 there is no X to demand it.
      Fields fields = {{kMethod, "7"}};
      for (std::size_t index = kSecint1; index <= kSecint8; ++index) {
        fields.emplace_back(index, flag);
      }
      const std::string line = comma_line(fields);
      EXPECT_EQ(run_case(member, line, false, Lists::kUsual, {}).rule, 0U) << line;
    }
  }
}

}  // namespace
}  // namespace zemo
