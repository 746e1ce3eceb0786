#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "record/field_table.h"
#include "report/rule_table.h"
#include "rules/check_groups.h"
#include "rules/validators.h"
#include "rules_test_support.h"

namespace zemo {
namespace {

using testing::comma_record;
using testing::TestCodeLists;

constexpr std::size_t kMethod = field_index_of("METHOD");
constexpr std::size_t kEmpcir = field_index_of("EMPCIR");
constexpr std::size_t kCareer1 = field_index_of("CAREER1");
constexpr std::size_t kCareer3 = field_index_of("CAREER3");
constexpr std::size_t kCareer4 = field_index_of("CAREER4");
constexpr std::size_t kCareer6 = field_index_of("CAREER6");
constexpr std::size_t kCareer8 = field_index_of("CAREER8");
constexpr std::size_t kJobfnd = field_index_of("JOBFND");
constexpr std::size_t kPrevemp = field_index_of("PREVEMP");
constexpr std::size_t kPrevcat1 = field_index_of("PREVCAT1");
constexpr std::size_t kPrevcat4 = field_index_of("PREVCAT4");
constexpr std::size_t kPrevcat6 = field_index_of("PREVCAT6");

const TestCodeLists& career_lists() {
  static const TestCodeLists lists(
      {
          {kMethod, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
          {kEmpcir, {"01", "02", "03", "10", "11", "12", "13", "14", "15", "16", "17", "XX"}},
          {field_index_of("CAREER1"), {"0", "1", "X"}},
          {field_index_of("CAREER2"), {"0", "1", "X"}},
          {field_index_of("CAREER3"), {"0", "1", "X"}},
          {field_index_of("CAREER4"), {"0", "1", "X"}},
          {field_index_of("CAREER5"), {"0", "1", "X"}},
          {field_index_of("CAREER6"), {"0", "1", "X"}},
          {field_index_of("CAREER7"), {"0", "1", "X"}},
          {field_index_of("CAREER8"), {"0", "1", "X"}},
          {kJobfnd, {"1", "2", "3", "4", "5", "6", "7", "8", "X"}},
          {kPrevemp, {"1", "2", "3", "4", "X"}},
          {field_index_of("PREVCAT1"), {"0", "1", "X"}},
          {field_index_of("PREVCAT2"), {"0", "1", "X"}},
          {field_index_of("PREVCAT3"), {"0", "1", "X"}},
          {field_index_of("PREVCAT4"), {"0", "1", "X"}},
          {field_index_of("PREVCAT5"), {"0", "1", "X"}},
          {field_index_of("PREVCAT6"), {"0", "1", "X"}},
      },
      {});
  return lists;
}

// A comma-separated record with METHOD, EMPCIR and the sixteen fields CAREER1 to PREVCAT6
// given; block holds the sixteen values comma-separated, in field order.
Record career_record(std::string_view method, std::string_view empcir, std::string_view block) {
  std::string line = "57204,0001,1234567890128,";
  line.append(method).append(",").append(empcir).append(",1");
  line.append(kCareer1 - field_index_of("MODSTUDY"), ',');
  line.append(block);
  return comma_record(line);
}

Verdict validate(std::size_t field, const Record& record,
                 const std::vector<std::uint32_t>& ignored = {}) {
  return testing::field_verdict(field, record, career_lists(), ignored);
}

// The text of a family's group check names the other members in field order, the last two
// joined by "or".
std::string group_text(std::size_t first, std::size_t last, std::size_t member) {
  std::vector<std::string_view> others;
  for (std::size_t i = first; i <= last; ++i) {
    if (i != member) others.push_back(kFieldTable[i].name);
  }
  std::string text = "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of ";
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (i > 0) text += i + 1 == others.size() ? " or " : ", ";
    text += others[i];
  }
  return text + " are coded X.";
}

const std::array<std::string_view, 5> kCareerTexts = {
    "This field must be completed.",
    "This field must contain a valid code (0, 1 or X)",
    "If METHOD is coded (8 or 9) this field must be coded X.",
    "If EMPCIR is coded (10-14 or 16-17) this field must be coded X.",
    "If EMPCIR is coded (01 - 03 or 15) and METHOD is coded (1,2 or 5) this field must NOT be "
    "coded X.",
};

// One member of a family: its field and its rule numbers in check order.
struct Member {
  std::size_t field;
  std::array<std::uint32_t, 6> rules;
};

const Member kMembers[] = {
    {field_index_of("CAREER1"), {31142, 31143, 31144, 31145, 31332, 31333}},
    {field_index_of("CAREER2"), {31146, 31147, 31148, 31149, 31335, 31336}},
    {field_index_of("CAREER3"), {31150, 31151, 31152, 31153, 31334, 31337}},
    {field_index_of("CAREER4"), {31178, 31179, 31180, 31181, 31338, 31339}},
    {field_index_of("CAREER5"), {31182, 31183, 31184, 31185, 31340, 31341}},
    {field_index_of("CAREER6"), {31186, 31187, 31188, 31189, 31342, 31343}},
    {field_index_of("CAREER7"), {31190, 31191, 31192, 31193, 31344, 31345}},
    {field_index_of("CAREER8"), {31194, 31195, 31196, 31197, 31346, 31347}},
    {field_index_of("PREVCAT1"), {31206, 31207, 31208, 31209, 31349, 31377}},
    {field_index_of("PREVCAT2"), {31210, 31211, 31212, 31213, 31350, 31378}},
    {field_index_of("PREVCAT3"), {31214, 31215, 31216, 31217, 31351, 31379}},
    {field_index_of("PREVCAT4"), {31218, 31219, 31220, 31221, 31352, 31380}},
    {field_index_of("PREVCAT5"), {31222, 31223, 31224, 31225, 31353, 31381}},
    {field_index_of("PREVCAT6"), {31226, 31227, 31228, 31229, 31354, 31382}},
};

// The English text a rule of fields 17 to 32 is reported with.
std::string expected_english(std::uint32_t rule) {
  static const std::map<std::uint32_t, std::string_view> kOther = {
      {31198, "This field must be completed."},
      {31199, "This field must contain a valid code (1 - 8, or X)"},
      {31200, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31201, "If EMPCIR is coded (10-14 or 16-17) this field must be coded X."},
      {31202, "This field must be completed."},
      {31203, "This field must contain a valid code (1 - 4, or X)"},
      {31204, "If METHOD is coded (8 or 9) this field must be coded X."},
      {31205, "If EMPCIR is coded (10-14 or 16-17) this field must be coded X."},
      {31348,
       "If EMPCIR is coded (01 - 03 or 15) and METHOD is coded (1, 2 or 5) this field should NOT "
       "be coded X."},
  };
  if (const auto found = kOther.find(rule); found != kOther.end())
    return std::string(found->second);
  for (const Member& m : kMembers) {
    const bool career = m.field <= kCareer8;
    for (std::size_t check = 0; check < m.rules.size(); ++check) {
      if (m.rules[check] != rule) continue;
      if (check == 5) {
        return career ? group_text(kCareer1, kCareer8, m.field)
                      : group_text(kPrevcat1, kPrevcat6, m.field);
      }
      if (check == 4 && !career) {
        return "If EMPCIR is coded (01 - 03 or 15) and METHOD is coded (1, 2 or 5) this field "
               "must NOT be coded X.";
      }
      return std::string(kCareerTexts[check]);
    }
  }
  return "no such rule";
}

struct Case {
  std::size_t field;
  std::string_view method;
  std::string_view empcir;
  std::string_view block;  // CAREER1-8, JOBFND, PREVEMP, PREVCAT1-6
  std::vector<std::uint32_t> ignored;
  std::uint32_t rule;
  unsigned severity;
};

const Case kCases[] = {
    // A clean record: every field passes.
    {kCareer1, "1", "01", "0,1,0,0,0,0,0,0,1,1,0,0,1,0,0,0", {}, 0, 0},
    {kJobfnd, "1", "01", "0,1,0,0,0,0,0,0,1,1,0,0,1,0,0,0", {}, 0, 0},
    {kPrevemp, "1", "01", "0,1,0,0,0,0,0,0,1,1,0,0,1,0,0,0", {}, 0, 0},
    {kPrevcat6, "1", "01", "0,1,0,0,0,0,0,0,1,1,0,0,1,0,0,0", {}, 0, 0},
    // Blank first; an ignored rule passes on to the next check, which sees the empty text.
    {kCareer1, "1", "01", ",0,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {}, 31142, 99},
    {kCareer1, "1", "01", ",0,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {31142}, 31143, 99},
    {kCareer1, "1", "01", ",0,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {31142, 31143}, 0, 0},
    {kPrevemp, "1", "01", "0,0,0,0,0,0,0,0,1,,0,0,0,0,0,0", {}, 31202, 99},
    // The code lists are exact and case-sensitive.
    {kCareer1, "7", "01", "x,0,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {}, 31143, 99},
    {kCareer1, "7", "01", "X ,0,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {}, 31143, 99},
    {kJobfnd, "1", "01", "0,0,0,0,0,0,0,0,9,1,0,0,0,0,0,0", {}, 31199, 99},
    {kPrevemp, "1", "01", "0,0,0,0,0,0,0,0,1,5,0,0,0,0,0,0", {}, 31203, 99},
    // METHOD 8 or 9 wants X; then checks 4 to 6 decide.
    {kCareer1, "8", "XX", "0,0,0,0,0,0,0,0,X,X,X,X,X,X,X,X", {}, 31144, 99},
    {kCareer1, "8", "XX", "X,0,0,0,0,0,0,0,X,X,X,X,X,X,X,X", {}, 0, 0},
    {kCareer1, "8", "12", "X,0,0,0,0,0,0,0,X,X,X,X,X,X,X,X", {}, 0, 0},
    {kJobfnd, "9", "XX", "X,X,X,X,X,X,X,X,1,X,X,X,X,X,X,X", {}, 31200, 99},
    {kPrevemp, "8", "XX", "X,X,X,X,X,X,X,X,X,1,X,X,X,X,X,X", {}, 31204, 99},
    // First failing check wins; ignoring it reports the next.
    {kPrevcat4, "9", "01", "X,X,X,X,X,X,X,X,X,X,X,X,X,,X,X", {}, 31218, 99},
    {kPrevcat4, "9", "01", "X,X,X,X,X,X,X,X,X,X,X,X,X,,X,X", {31218}, 31219, 99},
    {kPrevcat4, "9", "01", "X,X,X,X,X,X,X,X,X,X,X,X,X,,X,X", {31218, 31219}, 31220, 99},
    {kCareer1, "8", "12", "0,0,0,0,0,0,0,0,X,X,X,X,X,X,X,X", {31144}, 31145, 99},
    {kCareer1, "8", "12", "0,0,0,0,0,0,0,0,X,X,X,X,X,X,X,X", {31144, 31145}, 0, 0},
    // EMPCIR 10 to 14 and 16 to 17 want X; 15 does not, and "1" is not "01".
    {kJobfnd, "1", "12", "X,X,X,X,X,X,X,X,3,X,X,X,X,X,X,X", {}, 31201, 99},
    {kJobfnd, "1", "15", "0,0,0,0,0,0,0,0,3,1,0,0,0,0,0,0", {}, 0, 0},
    {kPrevemp, "2", "17", "X,X,X,X,X,X,X,X,X,2,X,X,X,X,X,X", {}, 31205, 99},
    {kCareer1, "1", "1", "X,0,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {}, 0, 0},
    // EMPCIR 01 to 03 or 15 with METHOD 1, 2 or 5 forbids X; PREVEMP only warns.
    {kCareer3, "5", "02", "0,0,X,0,0,0,0,0,1,X,0,0,0,0,0,0", {}, 31334, 99},
    {kPrevemp, "5", "02", "0,0,X,0,0,0,0,0,1,X,0,0,0,0,0,0", {}, 31348, 9},
    {kPrevemp, "5", "02", "0,0,X,0,0,0,0,0,1,X,0,0,0,0,0,0", {31348}, 0, 0},
    {kPrevcat1, "2", "15", "0,0,0,0,0,0,0,0,1,1,X,0,0,0,0,0", {}, 31349, 99},
    {kCareer1, "4", "02", "X,0,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {}, 0, 0},
    // The group check: METHOD 3, 4, 6 or 7 and another member "X" want X.
    {kCareer1, "3", "01", "0,0,0,0,0,X,0,0,1,1,0,0,0,0,0,0", {}, 31333, 99},
    {kCareer6, "3", "01", "0,0,0,0,0,X,0,0,1,1,0,0,0,0,0,0", {}, 0, 0},
    {kCareer1, "3", "01", "0,0,0,0,0,X,0,0,1,1,0,0,0,0,0,0", {31333}, 0, 0},
    {kCareer1, "5", "10", "X,0,0,0,0,X,0,0,X,X,X,X,X,X,X,X", {}, 0, 0},
    {kCareer8, "6", "01", "X,0,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {}, 31347, 99},
    {kPrevcat1, "3", "01", "0,0,0,0,0,0,0,0,1,1,1,X,0,0,0,0", {}, 31377, 99},
    // The two families do not see each other, nor do JOBFND and PREVEMP count.
    {kPrevcat1, "3", "01", "X,X,X,X,X,X,X,X,X,X,1,0,0,0,0,0", {}, 0, 0},
    {kCareer8, "3", "01", "0,0,0,0,0,0,0,0,X,X,X,X,X,X,X,X", {}, 0, 0},
    {kJobfnd, "3", "01", "X,X,X,X,X,X,X,X,1,X,X,X,X,X,X,X", {}, 0, 0},
    // All members "X" or none "X" pass; a lower-case "x" elsewhere is not "X".
    {kCareer4, "7", "01", "X,X,X,X,X,X,X,X,1,1,0,0,0,0,0,0", {}, 0, 0},
    {kCareer4, "7", "01", "0,0,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {}, 0, 0},
    {kCareer1, "3", "01", "0,x,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {}, 0, 0},
    {kCareer1, "3", "01", "0,X ,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {}, 0, 0},
    {kPrevcat6, "4", "01", "0,0,0,0,0,0,0,0,1,1,x,0,0,0,0,0", {}, 0, 0},
    // METHOD is tested exactly: "03" is not "3".
    {kCareer1, "03", "01", "0,X,0,0,0,0,0,0,1,1,0,0,0,0,0,0", {}, 0, 0},
};

TEST(CareerFields, ChecksInOrderWithIgnoreList) {
  for (const Case& c : kCases) {
    const std::string where = std::string(kFieldTable[c.field].name) + " METHOD \"" +
                              std::string(c.method) + "\" EMPCIR \"" + std::string(c.empcir) +
                              "\" \"" + std::string(c.block) + '"';
    SCOPED_TRACE(where);
    const Verdict verdict =
        validate(c.field, career_record(c.method, c.empcir, c.block), c.ignored);
    EXPECT_EQ(verdict.rule, c.rule);
    EXPECT_EQ(verdict.severity, c.severity);
    EXPECT_EQ(verdict.english, c.rule == 0 ? std::string() : expected_english(c.rule));
  }
}

// Each member reports its own rule numbers and names the other members in its group text;
// the member alone being "X" does not make its own group check fail.
TEST(CareerFields, EveryMemberReportsItsOwnRules) {
  for (const Member& m : kMembers) {
    const std::size_t first = m.field <= kCareer8 ? kCareer1 : kPrevcat1;
    const std::size_t last = m.field <= kCareer8 ? kCareer8 : kPrevcat6;
    const std::string name(kFieldTable[m.field].name);
    // Each failure: the value of the member, of the other members of its family and of every
    // other field of the group, METHOD and EMPCIR, and the check expected to fail (6: none).
    struct Failure {
      std::string_view self;
      std::string_view others;
      std::string_view rest;
      std::string_view method;
      std::string_view empcir;
      std::size_t check;
    };
    const Failure failures[] = {
        {"", "0", "1", "1", "01", 0},  {"2", "0", "1", "1", "01", 1}, {"0", "X", "X", "9", "XX", 2},
        {"0", "X", "X", "1", "13", 3}, {"X", "0", "1", "2", "03", 4}, {"0", "X", "1", "6", "01", 5},
        {"X", "0", "1", "6", "01", 6}, {"X", "X", "1", "6", "01", 6}, {"1", "1", "1", "6", "01", 6},
        {"0", "0", "X", "6", "01", 6},
    };
    for (const Failure& f : failures) {
      std::string block;
      for (std::size_t i = kCareer1; i <= kPrevcat6; ++i) {
        if (i > kCareer1) block += ',';
        block += i == m.field ? f.self : i >= first && i <= last ? f.others : f.rest;
      }
      const Verdict verdict = validate(m.field, career_record(f.method, f.empcir, block));
      const std::uint32_t rule = f.check < m.rules.size() ? m.rules[f.check] : 0;
      EXPECT_EQ(verdict.rule, rule) << name << " check " << f.check + 1;
      EXPECT_EQ(verdict.severity, rule == 0 ? 0U : 99U) << name << " check " << f.check + 1;
      EXPECT_EQ(verdict.english, rule == 0 ? std::string() : expected_english(rule))
          << name << " check " << f.check + 1;
    }
  }
}

// Every rule the tables of fields 17 to 32 can report is declared under its own field with
// its severity, and every rule declared for those fields is reported by exactly one check.
TEST(CareerFields, ChecksAgreeWithTheRuleTable) {
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    const auto checks = career_checks(index);
    const bool in_group = index >= kCareer1 && index <= kPrevcat6;
    EXPECT_EQ(checks.empty(), !in_group) << index;
    if (!in_group) continue;
    testing::expect_checks_agree_with_rule_table(index, checks);
    for (const Check& check : checks) {
      EXPECT_EQ(check.english, expected_english(check.rule)) << check.rule;
    }
  }
  EXPECT_EQ(career_checks(kJobfnd).size(), 4U);
  EXPECT_EQ(career_checks(kPrevemp).size(), 5U);
}

}  // namespace
}  // namespace zemo
