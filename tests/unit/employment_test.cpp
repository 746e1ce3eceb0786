/*
 * Table-driven tests for the validation of ten employment fields. One table gives the checks of
 * those fields with rule number, severity and English text; a second gives records with the
 * outcome each must have. For each record a line is built, a set of code lists is picked, the
 * field is validated, and the verdict is compared with the row, its text being looked up in the
 * first table by rule number. The first table is also compared, check by check, with the tables
 * the validators use, and those in turn with the rule table. A changed rule therefore has to be
 * changed in the validators, the rule table and here together.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
using testing::field_verdict;
using testing::fixed_record;
using testing::TestCodeLists;

// METHOD and EMPCIR are inputs of the checks rather than fields under test: a row sets them to
// switch the conditional checks of another field on or off.
constexpr std::size_t kMethod = field_index_of("METHOD");
constexpr std::size_t kEmpcir = field_index_of("EMPCIR");
// MAKEDO and EMPIMP are the two ends of the range the later tests walk, so the ten fields have to
// stand side by side in the field table, with MAKEDO first and EMPIMP last.
constexpr std::size_t kMakedo = field_index_of("MAKEDO");
constexpr std::size_t kSic = field_index_of("SIC");
// The postcode test of LOCEMP sees the first 8 characters and splits them at the blank. "AB1 2CD
// X" is cut to "AB1 2CD " and passes, while "AB1 2CDX" fits whole, has the four-character inward
// part "2CDX" and gives 31116. "AB1" alone passes because the inward part may be absent.
constexpr std::size_t kLocemp = field_index_of("LOCEMP");
constexpr std::size_t kJobtitle = field_index_of("JOBTITLE");
constexpr std::size_t kSockarv = field_index_of("SOCKARV");
constexpr std::size_t kEmpsize = field_index_of("EMPSIZE");
constexpr std::size_t kDuration = field_index_of("DURATION");
constexpr std::size_t kSalary = field_index_of("SALARY");
constexpr std::size_t kQualreq = field_index_of("QUALREQ");
constexpr std::size_t kEmpimp = field_index_of("EMPIMP");

// The checks of the ten fields as the rules give them, in check order.
struct ExpectedCheck {
  std::size_t field;
  // Must be unique in the whole table, not just within its field, because the text is looked up by
  // this number alone.
  std::uint32_t rule;
  unsigned severity;
  // Compared character for character with the validators' text, so even spacing counts: 31327 has
  // "(01-03 or 15)" but 31176 has "(01 - 03 or 15)".
  std::string_view english;
};

// Within one field the rows must stand in the order the checks run, since they are compared by
// position. The order decides which rule is reported when several fail: MAKEDO "Audit" with METHOD
// 8 and EMPCIR 10 breaks both 31172 and 31326, and 31172 is the verdict.
const ExpectedCheck kExpectedChecks[] = {
    {kMakedo, 31170, 99, "This field must be completed."},
    {kMakedo, 31171, 99,
     "This field must be an alphanumeric of between 1 and 60 characters or XXXX."},
    {kMakedo, 31172, 99, "If METHOD is coded (8 or 9) this field must be coded XXXX."},
    {kMakedo, 31326, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXX."},
    {kMakedo, 31327, 9, "If EMPCIR is coded (01-03 or 15) this field should NOT be coded XXXX."},
    {kSic, 31173, 99, "This field must be completed."},
    {kSic, 31174, 99, "This field must contain a valid code (see coding manual), or XXXX."},
    {kSic, 31175, 99, "If METHOD is coded (8 or 9) this field must be coded XXXX."},
    {kSic, 31176, 99, "If EMPCIR is coded (01 - 03 or 15) this field must NOT be coded XXXX."},
    {kSic, 31177, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXX."},
    {kLocemp, 31115, 99, "This field must be completed."},
    {kLocemp, 31116, 99,
     "This field must contain a postcode or country code left justified (see coding manual), or "
     "XXXXXXXX. If a postcode is supplied the outward (first) part must be valid. If there is an "
     "inward (second) part of the postcode, it must be a number followed by 2 letters."},
    {kLocemp, 31322, 99, "If METHOD is coded (8 or 9) this field must be coded XXXXXXXX."},
    {kLocemp, 31323, 99,
     "If EMPCIR is coded (01 - 03 or 15) this field must NOT be coded XXXXXXXX."},
    {kLocemp, 31324, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXXXXXX."},
    {kJobtitle, 31117, 99, "This field must be completed."},
    {kJobtitle, 31118, 99,
     "This field must be an alphanumeric of between 1 and 60 characters or XXXX."},
    {kJobtitle, 31119, 99, "If METHOD is coded (8 or 9) this field must be coded XXXX."},
    {kJobtitle, 31120, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXX."},
    {kJobtitle, 31328, 9,
     "If EMPCIR is coded (01 - 03 or 15) this field should NOT be coded XXXX."},
    {kSockarv, 31121, 99, "This field must be completed."},
    {kSockarv, 31122, 99, "This field must contain a valid code (see coding manual) or XXXXX."},
    {kSockarv, 31123, 99, "If METHOD is coded (8 or 9) this field must be coded XXXXX."},
    {kSockarv, 31124, 99, "If EMPCIR is coded (01 - 03 or 15) this field must NOT be coded XXXXX."},
    {kSockarv, 31125, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXXX."},
    {kEmpsize, 31126, 99, "This field must be completed."},
    {kEmpsize, 31127, 99, "This field must contain a valid code (1,2,3,8 or X)"},
    {kEmpsize, 31128, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
    {kEmpsize, 31129, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded X."},
    {kDuration, 31130, 99, "This field must be completed."},
    {kDuration, 31131, 99, "This field must contain a valid code (1 - 6, 8 or X)"},
    {kDuration, 31132, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
    {kDuration, 31133, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded X."},
    {kSalary, 31318, 99, "This field must be completed."},
    {kSalary, 31319, 99, "This field must contain a numeric value or XXXXXX."},
    {kSalary, 31320, 99, "If METHOD is coded (8 or 9) this field must be coded XXXXXX."},
    {kSalary, 31321, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXXXX."},
    {kSalary, 31329, 99, "If EMPCIR is coded 01 or 02 this field must NOT be less than 001000."},
    {kSalary, 31330, 9, "If EMPCIR is coded 15 this field should be 000000 or XXXXXX."},
    {kSalary, 33282, 9, "If this field is greater than 075000 per annum, please check if genuine."},
    {kSalary, 33283, 9, "This field should be rounded to the nearest 001000."},
    {kQualreq, 31134, 99, "This field must be completed."},
    {kQualreq, 31135, 99, "This field must contain a valid code (1 - 4, 8 or X)"},
    {kQualreq, 31136, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
    {kQualreq, 31137, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded X."},
    {kEmpimp, 31138, 99, "This field must be completed."},
    {kEmpimp, 31139, 99, "This field must contain a valid code (1 - 3, 8 or X)"},
    {kEmpimp, 31140, 99, "If METHOD is coded (8 or 9) this field must be coded X."},
    {kEmpimp, 31141, 99, "If EMPCIR is coded (10-14 or 16-17) this field must be coded X."},
    {kEmpimp, 31331, 9, "If METHOD is coded (3 or 4) this field should be coded X."},
};

// Finds the expected text of a rule by a linear search. Rule 0, the outcome of a passing field,
// has no row and so gives an empty view, which is what a passing verdict must carry too. The views
// point at string literals and stay valid for the whole run.
std::string_view english_of(std::uint32_t rule) {
  const auto found = std::find_if(std::begin(kExpectedChecks), std::end(kExpectedChecks),
                                  [rule](const ExpectedCheck& e) { return e.rule == rule; });
  return found == std::end(kExpectedChecks) ? std::string_view{} : found->english;
}

// The code lists of most cases: SIC without "XXXX", SOCKARV without "XXXXX", LOCEMP with some
// country codes and one value that is no postcode, and a postcode list of outward parts.
const TestCodeLists& standard_lists() {
  // What is left out here matters as much as what is listed. SIC "XXXX" is refused with 31174
  // because the list lacks it, whereas SOCKARV "XXXXX" passes though it is not listed, so that
  // check accepts it by itself. "AB1-2CD" passes through the LOCEMP list alone: without that entry
  // it gives 31116.
  static const TestCodeLists lists(
      {
          {kSic, {"4771", "6201"}},
          {kLocemp, {"FRANCE", "NORTHERN IRELAND", "AB1-2CD", "XXXXXXXX"}},
          {kSockarv, {"23120", "21190"}},
          {kEmpsize, {"1", "2", "3", "8", "X"}},
          {kDuration, {"1", "2", "3", "4", "5", "6", "8", "X"}},
          {kQualreq, {"1", "2", "3", "4", "8", "X"}},
          {kEmpimp, {"1", "2", "3", "8", "X"}},
      },
      {"AB1", "LS2", "M13"});
  return lists;
}

// SIC's code list holds "XXXX"; the postcode list holds an empty outward part.
const TestCodeLists& x_listed_lists() {
  // With "XXXX" listed, a SIC row gets past 31174 and can reach the EMPCIR checks behind it. The
  // empty outward part serves LOCEMP " 1AB": the leading blank splits it into "" and "1AB", a
  // number and two letters, so it passes here and gives 31116 with the standard lists. The other
  // fields have no list here, so rows for them need another set.
  static const TestCodeLists lists({{kSic, {"4771", "XXXX"}}}, {"", "AB1"});
  return lists;
}

// Shows which values depend on a list: with none, EMPSIZE "X" gives 31127 and LOCEMP "AB1 2CD"
// gives 31116, but SOCKARV "XXXXX" still passes.
const TestCodeLists& empty_lists() {
  static const TestCodeLists lists({}, {});
  return lists;
}

// Names a set of lists in a table row. The set itself is built when the first row that needs it is
// run, and is then shared by later rows.
enum class Lists { kStandard, kXListed, kEmpty };

const TestCodeLists& lists_of(Lists lists) {
  switch (lists) {
    case Lists::kXListed:
      return x_listed_lists();
    case Lists::kEmpty:
      return empty_lists();
    // Takes kStandard and whatever has no case of its own, so a new enumerator needs a case above
    // or its rows run against the standard lists.
    default:
      return standard_lists();
  }
}

// One record and the verdict it must give. The last two members have defaults and may be left off,
// but they are filled by position: a row for a fixed-length record has to spell out its lists
// before the final true.
struct Case {
  std::size_t field;
  // "8" and "9" switch on the checks that demand X in the field, and "3" and "4" switch on warning
  // 31331 of EMPIMP. Rows that want neither use "1" or "5".
  std::string_view method;
  // The table's comments speak of two groups of codes. Group A is 10-14 and 16-17, where the field
  // must be X-filled; group B is 01-03 and 15, where several fields must not or should not be.
  // "XX" is in neither group, nor is "1", which is not taken for "01".
  std::string_view empcir;
  std::string_view value;  // the text of the field validated
  // Rules to pass over, which lets a row reach a check hidden behind an earlier failure. Blank
  // MAKEDO gives 31170; with 31170 ignored it gives 31171; with both ignored nothing else applies
  // and the field passes.
  std::vector<std::uint32_t> ignored;
  // The first failing rule that is not ignored, or 0 with severity 0 when the field passes.
  std::uint32_t rule;
  unsigned severity;
  Lists lists = Lists::kStandard;
  bool fixed = false;  // a fixed-length record instead of a comma-separated one
};

// A record with METHOD, EMPCIR and the field's value; every other field is empty (blank).
Record record_of(const Case& c) {
  // Builds the record in one of two layouts. They differ for short values: a comma-separated field
  // is exactly as long as its text, while a fixed-length one keeps blanks behind it.
  if (c.fixed) {
    // Starting from a line of blanks makes each field that is not written blank, and gives the
    // line its full length whichever field is tested.
    std::string line(kFixedRecordLength, ' ');
    const auto put = [&line](std::size_t index, std::string_view text) {
      // Copies without checking the width, so the text must fit its field: a longer one would run
      // into the next field, or past the end of the line for the last.
      std::copy(text.begin(), text.end(), line.begin() + kFieldTable[index].start);
    };
    put(kMethod, c.method);
    put(kEmpcir, c.empcir);
    put(c.field, c.value);
    return fixed_record(line);
  }
  // The line stops at the field under test. METHOD and EMPCIR must have lower indexes than that
  // field, as the assignments below write to them without a bounds check.
  std::vector<std::string> fields(c.field + 1);
  fields[kMethod] = c.method;
  fields[kEmpcir] = c.empcir;
  fields[c.field] = c.value;
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Puts a comma before each field but the first, so the field of index n has n commas ahead of
    // it and empty fields keep their places. Nothing is quoted: a value holding a comma would be
    // split in two and shift what follows.
    if (i > 0) line += ',';
    line += fields[i];
  }
  return comma_record(line);
}

// These strings must be defined above the case table. Objects at namespace scope in one file are
// initialized in order, and the rows keep views of the characters, so the strings have to exist
// first and stay unchanged. Sixty letters is the longest text MAKEDO accepts, and 61 the first
// length refused.
const std::string k60Letters(60, 'a');
const std::string k61Letters(61, 'a');
// Sixty blanks in a comma-separated record are a text of 60 characters and pass, while an empty
// field gives 31170 or 31117.
const std::string k60Spaces(60, ' ');

// SALARY is compared as text, not as a number, which explains its odd rows. "00999" with 31319
// ignored starts with "00", but its rest "999" is not lower than "1000" since '9' follows '1', so
// 31329 stays quiet. It is not above "075000" either, and characters 4 to 6 are "99", not "000",
// hence 33283. In the same way "25000" gives 33282, because '2' follows '0'. Bytes from 0x80 up
// rank above the digits.
const Case kCases[] = {
    // MAKEDO
    {kMakedo, "1", "01", "Audit and tax advice", {}, 0, 0},
    {kMakedo, "1", "01", "", {}, 31170, 99},
    {kMakedo, "1", "01", "", {31170}, 31171, 99},
    {kMakedo, "1", "01", "", {31170, 31171}, 0, 0},
    {kMakedo, "1", "01", k60Letters, {}, 0, 0},
    {kMakedo, "1", "01", k61Letters, {}, 31171, 99},
    {kMakedo, "1", "01", k60Spaces, {}, 0, 0},
    {kMakedo, "1", "01", "tab\there", {}, 31171, 99},
    {kMakedo, "1", "01", "caf\xe9", {}, 31171, 99},
    {kMakedo, "1", "01", "del\x7f", {}, 0, 0},
    {kMakedo, "1", "01", "XXXX", {}, 31327, 9},
    {kMakedo, "8", "01", "XXXX", {}, 31327, 9},
    {kMakedo, "1", "15", "XXXX", {}, 31327, 9},
    {kMakedo, "1", "03", "XXXX", {31327}, 0, 0},
    {kMakedo, "1", "1", "XXXX", {}, 0, 0},  // "1" is not "01"
    {kMakedo, "1", "10", "XXXX", {}, 0, 0},
    {kMakedo, "9", "XX", "XXXX", {}, 0, 0},
    {kMakedo, "8", "10", "xxxx", {}, 31172, 99},
    {kMakedo, "8", "XX", "XXXX ", {}, 31172, 99},
    {kMakedo, "9", "01", "Audit", {}, 31172, 99},
    {kMakedo, "9", "01", "Audit", {31172}, 0, 0},
    {kMakedo, "8", "10", "Audit", {31172}, 31326, 99},
    {kMakedo, "1", "10", "Audit", {}, 31326, 99},
    {kMakedo, "1", "17", "Audit", {}, 31326, 99},
    {kMakedo, "1", "15", "Audit", {}, 0, 0},
    {kMakedo, "1", "01", "XXXX", {}, 31327, 9, Lists::kStandard, true},
    {kMakedo, "1", "01", "  Audit", {}, 0, 0, Lists::kStandard, true},
    {kMakedo, "1", "01", "", {}, 31170, 99, Lists::kStandard, true},
    // SIC
    {kSic, "1", "01", "4771", {}, 0, 0},
    {kSic, "1", "01", "", {}, 31173, 99},
    {kSic, "1", "01", "", {31173}, 31174, 99},
    {kSic, "1", "01", "477", {}, 31174, 99},
    {kSic, "1", "01", "4771 ", {}, 31174, 99},
    {kSic, "9", "XX", "XXXX", {}, 31174, 99},
    {kSic, "9", "XX", "XXXX", {}, 0, 0, Lists::kXListed},
    {kSic, "9", "XX", "xxxx", {}, 31174, 99, Lists::kXListed},
    {kSic, "1", "01", "XXXX", {}, 31176, 99, Lists::kXListed},
    {kSic, "1", "15", "XXXX", {}, 31176, 99, Lists::kXListed},
    {kSic, "1", "12", "XXXX", {}, 0, 0, Lists::kXListed},
    {kSic, "8", "01", "4771", {}, 31175, 99},
    {kSic, "8", "12", "4771", {31175}, 31177, 99},
    {kSic, "1", "12", "4771", {}, 31177, 99},
    {kSic, "1", "12", "4771", {31177}, 0, 0},
    {kSic, "1", "01", "4771", {}, 0, 0, Lists::kStandard, true},
    // LOCEMP
    {kLocemp, "1", "01", "LS2 9JT", {}, 0, 0},
    {kLocemp, "1", "01", "AB1 2CD", {}, 0, 0},
    {kLocemp, "1", "01", "AB1 2CD", {}, 0, 0, Lists::kXListed},
    {kLocemp, "1", "01", "AB1 2CD", {}, 31116, 99, Lists::kEmpty},
    {kLocemp, "1", "01", "AB1", {}, 0, 0},
    {kLocemp, "1", "01", "AB1 2CD ", {}, 0, 0},
    {kLocemp, "1", "01", "AB1 2C", {}, 31116, 99},
    {kLocemp, "1", "01", "AB1-2CD", {}, 0, 0},  // in the code list
    {kLocemp, "1", "01", "AB1-2CD", {}, 31116, 99, Lists::kXListed},
    {kLocemp, "1", "01", "AB1-2CE", {}, 31116, 99},
    {kLocemp, "1", "01", "AB1  2CD", {}, 31116, 99},
    {kLocemp, "1", "01", "AB12CD", {}, 31116, 99},
    {kLocemp, "1", "01", "AB1 22D", {}, 31116, 99},
    {kLocemp, "1", "01", "ZZ1 2CD", {}, 31116, 99},
    {kLocemp, "1", "01", "FRANCE", {}, 0, 0},
    {kLocemp, "1", "01", "france", {}, 31116, 99},
    // The code list matches the whole text, the postcode test the first 8 characters.
    {kLocemp, "1", "01", "NORTHERN IRELAND", {}, 0, 0},
    {kLocemp, "1", "01", "AB1 2CD X", {}, 0, 0},
    {kLocemp, "1", "01", "AB1 2CDX", {}, 31116, 99},
    // A leading blank leaves an empty outward part.
    {kLocemp, "1", "01", " 1AB", {}, 31116, 99},
    {kLocemp, "1", "01", " 1AB", {}, 0, 0, Lists::kXListed},
    {kLocemp, "1", "01", "", {}, 31115, 99},
    {kLocemp, "1", "01", "", {31115}, 31116, 99},
    {kLocemp, "1", "01", "", {31115, 31116}, 0, 0},
    {kLocemp, "1", "02", "XXXXXXXX", {}, 31323, 99},
    {kLocemp, "1", "11", "XXXXXXXX", {}, 0, 0},
    {kLocemp, "9", "XX", "XXXXXXXX", {}, 0, 0},
    {kLocemp, "9", "XX", "XXXXXXXX", {}, 31116, 99, Lists::kEmpty},
    {kLocemp, "9", "XX", "XXXXXXX", {}, 31116, 99},
    {kLocemp, "8", "01", "LS2 9JT", {}, 31322, 99},
    {kLocemp, "8", "13", "LS2 9JT", {31322}, 31324, 99},
    {kLocemp, "1", "13", "LS2 9JT", {}, 31324, 99},
    {kLocemp, "1", "01", "AB1 2CD", {}, 0, 0, Lists::kStandard, true},
    {kLocemp, "1", "01", "AB1 2C", {}, 31116, 99, Lists::kStandard, true},
    // JOBTITLE
    {kJobtitle, "1", "01", "Trainee accountant", {}, 0, 0},
    {kJobtitle, "1", "01", "", {}, 31117, 99},
    {kJobtitle, "1", "01", "", {31117}, 31118, 99},
    {kJobtitle, "1", "01", k61Letters, {}, 31118, 99},
    {kJobtitle, "1", "01", "tab\there", {}, 31118, 99},
    {kJobtitle, "1", "01", "\x80", {}, 31118, 99},
    {kJobtitle, "1", "01", k60Spaces, {}, 0, 0},
    {kJobtitle, "1", "02", "XXXX", {}, 31328, 9},
    {kJobtitle, "8", "02", "XXXX", {}, 31328, 9},
    {kJobtitle, "1", "02", "XXXX", {31328}, 0, 0},
    {kJobtitle, "9", "01", "Trainee", {}, 31119, 99},
    {kJobtitle, "9", "16", "Trainee", {31119}, 31120, 99},
    {kJobtitle, "1", "16", "Trainee", {}, 31120, 99},
    {kJobtitle, "1", "16", "XXXX", {}, 0, 0},
    {kJobtitle, "1", "16", "XXXXX", {}, 31120, 99},
    // SOCKARV
    {kSockarv, "1", "01", "23120", {}, 0, 0},
    {kSockarv, "1", "01", "", {}, 31121, 99},
    {kSockarv, "1", "01", "", {31121}, 31122, 99},
    {kSockarv, "1", "01", "2312", {}, 31122, 99},
    {kSockarv, "1", "01", "xxxxx", {}, 31122, 99},
    {kSockarv, "9", "XX", "XXXX", {}, 31122, 99},
    {kSockarv, "9", "XX", "XXXXX", {}, 0, 0},
    {kSockarv, "9", "XX", "XXXXX", {}, 0, 0, Lists::kEmpty},
    {kSockarv, "1", "01", "XXXXX", {}, 31124, 99, Lists::kEmpty},
    {kSockarv, "1", "15", "XXXXX", {}, 31124, 99},
    {kSockarv, "1", "12", "XXXXX", {}, 0, 0},
    {kSockarv, "8", "01", "23120", {}, 31123, 99},
    {kSockarv, "8", "14", "23120", {31123}, 31125, 99},
    {kSockarv, "1", "14", "23120", {}, 31125, 99},
    {kSockarv, "1", "14", "23120", {31125}, 0, 0},
    {kSockarv, "9", "XX", "XXXXX", {}, 0, 0, Lists::kEmpty, true},
    // EMPSIZE
    {kEmpsize, "1", "01", "1", {}, 0, 0},
    {kEmpsize, "1", "01", "", {}, 31126, 99},
    {kEmpsize, "1", "01", "", {31126}, 31127, 99},
    {kEmpsize, "1", "01", "4", {}, 31127, 99},
    {kEmpsize, "1", "01", "x", {}, 31127, 99},
    {kEmpsize, "1", "01", "1 ", {}, 31127, 99},
    {kEmpsize, "8", "XX", "1", {}, 31128, 99},
    {kEmpsize, "8", "XX", "X", {}, 0, 0},
    {kEmpsize, "1", "16", "1", {}, 31129, 99},
    {kEmpsize, "8", "16", "1", {31128}, 31129, 99},
    {kEmpsize, "1", "01", "X", {}, 0, 0},  // no check forbids "X" in group B
    {kEmpsize, "1", "01", "X", {}, 31127, 99, Lists::kEmpty},
    {kEmpsize, "8", "XX", "X", {}, 0, 0, Lists::kStandard, true},
    // DURATION
    {kDuration, "1", "01", "6", {}, 0, 0},
    {kDuration, "1", "01", "", {}, 31130, 99},
    {kDuration, "1", "01", "7", {}, 31131, 99},
    {kDuration, "9", "XX", "X", {}, 0, 0},
    {kDuration, "9", "11", "3", {}, 31132, 99},
    {kDuration, "9", "11", "3", {31132}, 31133, 99},
    {kDuration, "9", "11", "3", {31132, 31133}, 0, 0},
    {kDuration, "1", "03", "X", {}, 0, 0},
    // QUALREQ
    {kQualreq, "1", "01", "4", {}, 0, 0},
    {kQualreq, "1", "01", "", {}, 31134, 99},
    {kQualreq, "1", "01", "5", {}, 31135, 99},
    {kQualreq, "8", "XX", "1", {}, 31136, 99},
    {kQualreq, "1", "10", "1", {}, 31137, 99},
    {kQualreq, "1", "10", "X", {}, 0, 0},
    {kQualreq, "1", "15", "X", {}, 0, 0},
    // EMPIMP
    {kEmpimp, "1", "01", "3", {}, 0, 0},
    {kEmpimp, "1", "01", "", {}, 31138, 99},
    {kEmpimp, "1", "01", "4", {}, 31139, 99},
    {kEmpimp, "3", "01", "1", {}, 31331, 9},
    {kEmpimp, "4", "15", "1", {}, 31331, 9},
    {kEmpimp, "3", "01", "1", {31331}, 0, 0},
    {kEmpimp, "3", "01", "X", {}, 0, 0},
    {kEmpimp, "5", "01", "1", {}, 0, 0},
    {kEmpimp, "8", "01", "1", {}, 31140, 99},
    {kEmpimp, "3", "12", "1", {}, 31141, 99},
    {kEmpimp, "3", "12", "1", {31141}, 31331, 9},
    {kEmpimp, "3", "01", "1", {}, 31331, 9, Lists::kStandard, true},
    // SALARY: blank, numeric test, METHOD and group A
    {kSalary, "1", "01", "", {}, 31318, 99},
    {kSalary, "1", "01", "", {31318}, 31319, 99},
    {kSalary, "1", "01", "25000", {}, 31319, 99},
    {kSalary, "1", "01", "1234567", {}, 31319, 99},
    {kSalary, "1", "01", "-12345", {}, 31319, 99},
    {kSalary, "1", "01", "02500 ", {}, 31319, 99},
    {kSalary, "1", "01", "xxxxxx", {}, 31319, 99},
    {kSalary, "1", "01", "XXXXX", {}, 31319, 99},
    {kSalary, "1", "03", "025000", {}, 0, 0},
    {kSalary, "1", "03", " 25000", {}, 31319, 99, Lists::kStandard, true},
    {kSalary, "1", "03", "25000", {}, 31319, 99, Lists::kStandard, true},
    {kSalary, "1", "03", "025000", {}, 0, 0, Lists::kStandard, true},
    {kSalary, "8", "XX", "XXXXXX", {}, 0, 0},
    {kSalary, "8", "01", "025000", {}, 31320, 99},
    {kSalary, "8", "10", "025000", {31320}, 31321, 99},
    {kSalary, "1", "10", "025000", {}, 31321, 99},
    {kSalary, "1", "10", "XXXXXX", {}, 0, 0},
    // SALARY check 5: EMPCIR "01" or "02", "00" and characters 3 to 6 lower than "1000"
    {kSalary, "1", "01", "000500", {}, 31329, 99},
    {kSalary, "1", "01", "000999", {}, 31329, 99},
    {kSalary, "1", "02", "000999", {}, 31329, 99},
    {kSalary, "1", "01", "000000", {}, 31329, 99},
    {kSalary, "1", "01", "001000", {}, 0, 0},
    {kSalary, "1", "01", "001500", {}, 33283, 9},
    {kSalary, "1", "01", "010000", {}, 0, 0},
    {kSalary, "1", "01", "XXXXXX", {}, 0, 0},
    {kSalary, "1", "03", "000999", {}, 33283, 9},
    {kSalary, "1", "03", "000000", {}, 0, 0},
    {kSalary, "1", "1", "000999", {}, 33283, 9},
    {kSalary, "1", "01", "000999", {31329}, 33283, 9},
    {kSalary, "1", "01", "000000", {31329}, 0, 0},
    // ... on texts shorter or longer than six characters (the numeric test ignored)
    {kSalary, "1", "01", "00", {31319}, 31329, 99},
    {kSalary, "1", "01", "001", {31319}, 31329, 99},
    {kSalary, "1", "01", "0010", {31319}, 31329, 99},
    {kSalary, "1", "01", "00999", {31319}, 33283, 9},  // "999" is not lower than "1000"
    {kSalary, "1", "01", "0", {31319}, 33283, 9},
    {kSalary, "1", "01", "0010000", {31319}, 0, 0},
    {kSalary, "1", "01", "00\x80", {31319}, 33283, 9},  // bytes compare as unsigned
    // SALARY check 6: EMPCIR "15"
    {kSalary, "1", "15", "000000", {}, 0, 0},
    {kSalary, "1", "15", "XXXXXX", {}, 0, 0},
    {kSalary, "1", "15", "025000", {}, 31330, 9},
    {kSalary, "1", "15", "100000", {}, 31330, 9},
    {kSalary, "1", "15", "025000", {31330}, 0, 0},
    {kSalary, "1", "15", "025500", {31330}, 33283, 9},
    // SALARY check 7: the first 6 characters greater than "075000"
    {kSalary, "1", "03", "075000", {}, 0, 0},
    {kSalary, "1", "03", "075001", {}, 33282, 9},
    {kSalary, "1", "03", "080000", {}, 33282, 9},
    {kSalary, "1", "03", "999999", {}, 33282, 9},
    {kSalary, "1", "01", "080000", {}, 33282, 9},
    {kSalary, "1", "03", "074999", {}, 33283, 9},
    {kSalary, "1", "03", "075500", {33282}, 33283, 9},
    {kSalary, "1", "03", "080000", {33282}, 0, 0},
    {kSalary, "1", "03", "0750001", {31319}, 0, 0},
    {kSalary, "1", "03", "0750010", {31319}, 33282, 9},
    {kSalary, "1", "03", "XXXXXXY", {31319}, 33282, 9},
    {kSalary, "1", "03", "\x80\x30\x30\x30\x30\x30", {31319}, 33282, 9},  // 0x80, "00000"
    // SALARY check 8: characters 4 to 6 not "000"
    {kSalary, "1", "03", "25000", {31319}, 33282, 9},
    {kSalary, "1", "03", "25000", {31319, 33282}, 33283, 9},
    {kSalary, "1", "03", "5", {31319, 33282}, 33283, 9},
    {kSalary, "1", "03", "02500", {31319}, 33283, 9},
    {kSalary, "1", "03", "002000", {}, 0, 0},
    {kSalary, "1", "03", "002001", {}, 33283, 9},
    {kSalary, "1", "03", "002001", {33283}, 0, 0},
};

// Runs all rows in one test. The comparisons are EXPECTs, so a failing row is reported and the
// rows after it still run.
TEST(EmploymentFields, ChecksInOrderWithIgnoreList) {
  for (const Case& c : kCases) {
    const Record record = record_of(c);
    const std::string where = std::string(kFieldTable[c.field].name) + " \"" +
                              std::string(c.value) + "\" METHOD \"" + std::string(c.method) +
                              "\" EMPCIR \"" + std::string(c.empcir) + '"' +
                              (c.fixed ? " fixed" : "");
    // Adds the row's field, value and codes to each failure reported until the end of this pass of
    // the loop, so it has to come before the comparisons. Without it a failure would show just the
    // numbers, with no hint of the row.
    SCOPED_TRACE(where);
    const Verdict verdict = field_verdict(c.field, record, lists_of(c.lists), c.ignored);
    EXPECT_EQ(verdict.rule, c.rule);
    EXPECT_EQ(verdict.severity, c.severity);
    // For a passing row both sides must be empty, so a verdict that carries a text without a rule
    // is caught as well.
    EXPECT_EQ(verdict.english, english_of(c.rule));
  }
}

// Every check of the ten fields, in order, with the rule number, severity and English text of
// the rules; no checks for other indexes.
TEST(EmploymentFields, CheckTablesAsTheRulesGiveThem) {
  // Goes two indexes past the last field, to kFieldCount + 1, to show that an index outside the
  // table gives no checks. For that reason failures print the bare index instead of reading a name
  // from kFieldTable.
  for (std::size_t index = 0; index < kFieldCount + 2; ++index) {
    std::vector<const ExpectedCheck*> expected;
    for (const ExpectedCheck& e : kExpectedChecks) {
      // Keeps table order, so position i here is the check that must run in place i. The pointers
      // refer to the constant array and stay valid.
      if (e.field == index) expected.push_back(&e);
    }
    const auto checks = employment_checks(index);
    // An ASSERT, unlike the comparisons below, because the loop uses one size to index both
    // sequences: with fewer expected rows it would read past their end.
    ASSERT_EQ(checks.size(), expected.size()) << index;
    // Requires checks for each index from MAKEDO to EMPIMP and none outside, which also proves
    // that no unrelated field lies in that range.
    EXPECT_EQ(checks.empty(), index < kMakedo || index > kEmpimp) << index;
    for (std::size_t i = 0; i < checks.size(); ++i) {
      // The number printed counts from 1, as the comments in the case table do: "SALARY check 5"
      // is the fifth SALARY row, 31329.
      EXPECT_EQ(checks[i].rule, expected[i]->rule) << index << " check " << i + 1;
      EXPECT_EQ(checks[i].severity, expected[i]->severity) << checks[i].rule;
      EXPECT_EQ(checks[i].english, expected[i]->english) << checks[i].rule;
    }
    if (index >= kMakedo && index <= kEmpimp) {
      // Compares addresses, not contents: the general lookup must hand out the very same array for
      // these fields, so an equal copy would fail.
      EXPECT_EQ(field_checks(index).data(), checks.data()) << index;
    }
  }
}

// Every rule the tables return is declared in the rule table under its own field with the
// declared severity, and every rule declared for the ten fields has a check.
TEST(EmploymentFields, RulesAreInTheRuleTable) {
  // Both ends are included. The range holds exactly the ten fields only while they stay adjacent
  // in the field table, which the test above checks.
  for (std::size_t index = kMakedo; index <= kEmpimp; ++index) {
    SCOPED_TRACE(kFieldTable[index].name);
    testing::expect_checks_agree_with_rule_table(index, employment_checks(index));
  }
}

}  // namespace
}  // namespace zemo
