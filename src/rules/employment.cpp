// Validators of the employment detail fields MAKEDO, SIC, LOCEMP, JOBTITLE, SOCKARV, EMPSIZE,
// DURATION, SALARY, QUALREQ and EMPIMP. Besides the field itself they read METHOD and EMPCIR of
// the same record: with METHOD "8" or "9", or EMPCIR in group A, a field must hold its X code,
// the run of capital X that each field fixes.
#include <algorithm>
#include <array>

#include "rules/check_groups.h"

namespace zemo {

namespace {

// The X codes of the fields.
constexpr std::string_view kX4 = "XXXX";
constexpr std::string_view kX5 = "XXXXX";
constexpr std::string_view kX6 = "XXXXXX";
constexpr std::string_view kX8 = "XXXXXXXX";

constexpr LiteralSet kEmpcir01Or02 = {"01", "02"};
constexpr LiteralSet kSalaryNoneOrX = {"000000", kX6};
constexpr std::size_t kSalaryWidth = 6;
static_assert(kFieldTable[field_index_of("SALARY")].width == kSalaryWidth);

// EMPCIR coded 10-14 or 16-17.
bool empcir_in_group_a(const CheckContext& c) {
  return c.facts.empcir_group_a;
}

// EMPCIR coded 01-03 or 15.
bool empcir_in_group_b(const CheckContext& c) {
  return c.facts.empcir_group_b;
}

// The conditions that the fields share, for the field's X code kX.
template <const std::string_view& kX>
bool field_is_not(const CheckContext& c) {
  return !is_literal(c.text(), kX);
}

template <const std::string_view& kX>
bool not_printable_text_and_not(const CheckContext& c) {
  return !is_printable_text(c.text(), c.record.printable) && field_is_not<kX>(c);
}

template <const std::string_view& kX>
bool not_in_code_list_and_not(const CheckContext& c) {
  return field_not_in_code_list(c) && field_is_not<kX>(c);
}

template <const std::string_view& kX>
bool method_8_or_9_and_not(const CheckContext& c) {
  return method_is_8_or_9(c) && field_is_not<kX>(c);
}

template <const std::string_view& kX>
bool group_a_and_not(const CheckContext& c) {
  return empcir_in_group_a(c) && field_is_not<kX>(c);
}

template <const std::string_view& kX>
bool group_b_and_is(const CheckContext& c) {
  return empcir_in_group_b(c) && is_literal(c.text(), kX);
}

// Characters first to last (1-based) of text, fewer or none when the text is shorter.
constexpr std::string_view characters(std::string_view text, std::size_t first, std::size_t last) {
  const std::size_t from = std::min(first - 1, text.size());
  return text.substr(from, last - first + 1);
}

// The text comparisons of SALARY are byte by byte as unsigned characters, the end of the
// shorter text lower than any character: std::string_view's ordering, since
// std::char_traits<char> compares as unsigned char.
static_assert(std::string_view("\x80") > std::string_view("1"));
static_assert(std::string_view("") < std::string_view("1000"));

constexpr std::array kMakedoChecks = {
    Check{31170, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31171, kSeverityError,
          "This field must be an alphanumeric of between 1 and 60 characters or XXXX.",
          not_printable_text_and_not<kX4>},
    Check{31172, kSeverityError, "If METHOD is coded (8 or 9) this field must be coded XXXX.",
          method_8_or_9_and_not<kX4>},
    Check{31326, kSeverityError,
          "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXX.",
          group_a_and_not<kX4>},
    Check{31327, kSeverityWarning,
          "If EMPCIR is coded (01-03 or 15) this field should NOT be coded XXXX.",
          group_b_and_is<kX4>},
};

// The code list alone decides check 2: "XXXX" passes it only if the list holds it.
constexpr std::array kSicChecks = {
    Check{31173, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31174, kSeverityError,
          "This field must contain a valid code (see coding manual), or XXXX.",
          field_not_in_code_list},
    Check{31175, kSeverityError, "If METHOD is coded (8 or 9) this field must be coded XXXX.",
          method_8_or_9_and_not<kX4>},
    Check{31176, kSeverityError,
          "If EMPCIR is coded (01 - 03 or 15) this field must NOT be coded XXXX.",
          group_b_and_is<kX4>},
    Check{31177, kSeverityError,
          "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXX.",
          group_a_and_not<kX4>},
};

// Check 2 matches the whole text against the code list first; only a value not in it goes to
// the postcode test, on the first 8 characters. "XXXXXXXX" has no exception there.
constexpr std::array kLocempChecks = {
    Check{31115, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31116, kSeverityError,
          "This field must contain a postcode or country code left justified (see coding "
          "manual), or XXXXXXXX. If a postcode is supplied the outward (first) part must be "
          "valid. If there is an inward (second) part of the postcode, it must be a number "
          "followed by 2 letters.",
          [](const CheckContext& c) {
            return field_not_in_code_list(c) && !is_postcode(c.width_limited_text(), c.lists);
          }},
    Check{31322, kSeverityError, "If METHOD is coded (8 or 9) this field must be coded XXXXXXXX.",
          method_8_or_9_and_not<kX8>},
    Check{31323, kSeverityError,
          "If EMPCIR is coded (01 - 03 or 15) this field must NOT be coded XXXXXXXX.",
          group_b_and_is<kX8>},
    Check{31324, kSeverityError,
          "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXXXXXX.",
          group_a_and_not<kX8>},
};

// As MAKEDO, with "(01 - 03 or 15)" in the warning.
constexpr std::array kJobtitleChecks = {
    Check{31117, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31118, kSeverityError,
          "This field must be an alphanumeric of between 1 and 60 characters or XXXX.",
          not_printable_text_and_not<kX4>},
    Check{31119, kSeverityError, "If METHOD is coded (8 or 9) this field must be coded XXXX.",
          method_8_or_9_and_not<kX4>},
    Check{31120, kSeverityError,
          "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXX.",
          group_a_and_not<kX4>},
    Check{31328, kSeverityWarning,
          "If EMPCIR is coded (01 - 03 or 15) this field should NOT be coded XXXX.",
          group_b_and_is<kX4>},
};

// Unlike SIC, check 2 accepts "XXXXX" whatever the code list holds.
constexpr std::array kSockarvChecks = {
    Check{31121, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31122, kSeverityError,
          "This field must contain a valid code (see coding manual) or XXXXX.",
          not_in_code_list_and_not<kX5>},
    Check{31123, kSeverityError, "If METHOD is coded (8 or 9) this field must be coded XXXXX.",
          method_8_or_9_and_not<kX5>},
    Check{31124, kSeverityError,
          "If EMPCIR is coded (01 - 03 or 15) this field must NOT be coded XXXXX.",
          group_b_and_is<kX5>},
    Check{31125, kSeverityError,
          "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXXX.",
          group_a_and_not<kX5>},
};

// EMPSIZE, DURATION, QUALREQ and EMPIMP are fields of one-character codes; their code-list
// texts end without a full stop.
constexpr std::array<Check, 4> kEmpsizeChecks = code_field_checks(
    {31126, 31127, 31128, 31129}, "This field must contain a valid code (1,2,3,8 or X)");

constexpr std::array<Check, 4> kDurationChecks = code_field_checks(
    {31130, 31131, 31132, 31133}, "This field must contain a valid code (1 - 6, 8 or X)");

// The salary is six digits with leading zeros. Checks 5, 7 and 8 compare texts, not numbers:
// check 5 characters 3 to 6 with "1000", check 7 the first 6 characters with "075000", check 8
// characters 4 to 6 with "000". Checks 7 and 8 apply whatever EMPCIR is.
constexpr std::array kSalaryChecks = {
    Check{31318, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31319, kSeverityError, "This field must contain a numeric value or XXXXXX.",
          [](const CheckContext& c) {
            return !c.number_in_range(c.field, 0, 999999) && field_is_not<kX6>(c);
          }},
    Check{31320, kSeverityError, "If METHOD is coded (8 or 9) this field must be coded XXXXXX.",
          method_8_or_9_and_not<kX6>},
    Check{31321, kSeverityError,
          "If EMPCIR is coded (10-14 or 16-17) this field must be coded XXXXXX.",
          group_a_and_not<kX6>},
    Check{31329, kSeverityError,
          "If EMPCIR is coded 01 or 02 this field must NOT be less than 001000.",
          [](const CheckContext& c) {
            return is_one_of<kEmpcir01Or02>(c.text_of(kEmpcirField)) &&
                   characters(c.text(), 1, 2) == "00" && characters(c.text(), 3, 6) < "1000";
          }},
    Check{31330, kSeverityWarning, "If EMPCIR is coded 15 this field should be 000000 or XXXXXX.",
          [](const CheckContext& c) {
            return is_literal(c.text_of(kEmpcirField), "15") &&
                   !is_one_of<kSalaryNoneOrX>(c.text());
          }},
    Check{33282, kSeverityWarning,
          "If this field is greater than 075000 per annum, please check if genuine.",
          [](const CheckContext& c) {
            return field_is_not<kX6>(c) &&
                   width_limited_is_greater(c.text(), kSalaryWidth, "075000");
          }},
    Check{33283, kSeverityWarning, "This field should be rounded to the nearest 001000.",
          [](const CheckContext& c) {
            return field_is_not<kX6>(c) && characters(c.text(), 4, 6) != "000";
          }},
};

constexpr std::array<Check, 4> kQualreqChecks = code_field_checks(
    {31134, 31135, 31136, 31137}, "This field must contain a valid code (1 - 4, 8 or X)");

// EMPIMP adds a warning.
constexpr std::array<Check, 5> kEmpimpChecks = followed_by(
    code_field_checks({31138, 31139, 31140, 31141},
                      "This field must contain a valid code (1 - 3, 8 or X)"),
    std::array{
        Check{31331, kSeverityWarning, "If METHOD is coded (3 or 4) this field should be coded X.",
              [](const CheckContext& c) { return c.facts.method_3_or_4 && !field_is_x(c); }},
    });

constexpr std::size_t kFirstField = field_index_of("MAKEDO");

constexpr std::array<std::span<const Check>, 10> kEmploymentChecks = {
    kMakedoChecks,  kSicChecks,      kLocempChecks, kJobtitleChecks, kSockarvChecks,
    kEmpsizeChecks, kDurationChecks, kSalaryChecks, kQualreqChecks,  kEmpimpChecks,
};
static_assert(kFirstField + kEmploymentChecks.size() - 1 == field_index_of("EMPIMP"));

}  // namespace

void validate_employment_group(const Record& record, const RecordFacts& facts,
                               const CodeLists& lists, std::span<const std::uint32_t> ignored,
                               RecordVerdicts& verdicts) {
  run_compiled_group<kEmploymentChecks, kFirstField>(record, facts, lists, ignored, verdicts);
}

std::span<const Check> employment_checks(std::size_t index) {
  return index >= kFirstField && index - kFirstField < kEmploymentChecks.size()
             ? kEmploymentChecks[index - kFirstField]
             : std::span<const Check>{};
}

}  // namespace zemo
