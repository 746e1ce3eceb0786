// Validators of the identification, method and circumstances fields: RECID, INSTID, ZUSID,
// METHOD, EMPCIR and MODSTUDY. They read only field texts of the record and the field's own
// code list.
#include <array>

#include "rules/check_groups.h"

namespace zemo {

namespace {

constexpr std::string_view kValidCodeFromManual =
    "This field must contain a valid code as detailed in the coding manual.";

// RECID has no code list: it must be the record-type code itself.
constexpr std::array kRecidChecks = {
    Check{31154, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31376, kSeverityError, "The value in this field must be 57204.",
          [](const CheckContext& c) { return !is_literal(c.text(), "57204"); }},
};

constexpr std::array kInstidChecks = {
    Check{31155, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31156, kSeverityError, kValidCodeFromManual, field_not_in_code_list},
};

// Thirteen zeros have a right check digit, so the zeros check comes first and reports them.
// The zeros check compares the whole text; the check digit looks at the first 13 characters.
constexpr std::array kZusidChecks = {
    Check{31157, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31158, kSeverityError, "This field must not contain all zeros.",
          [](const CheckContext& c) { return is_literal(c.text(), "0000000000000"); }},
    Check{31163, kSeverityError,
          "This field must pass the checksum test given in the student record coding manual.",
          [](const CheckContext& c) {
            return !has_valid_check_digit_in_line(c.width_limited_text());
          }},
};

constexpr std::array kMethodChecks = {
    Check{31159, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31160, kSeverityError, "This field must contain a valid code (1 - 9).",
          field_not_in_code_list},
};

// A blank METHOD is neither "8", "9" nor 1 to 7, so it passes both METHOD checks.
constexpr std::array kEmpcirChecks = {
    Check{31161, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31162, kSeverityError, "This field must contain a valid code (01-03 or 10-17 or XX).",
          field_not_in_code_list},
    Check{31164, kSeverityError, "If METHOD is coded (8 or 9) this field must be coded XX.",
          [](const CheckContext& c) { return method_is_8_or_9(c) && !is_literal(c.text(), "XX"); }},
    Check{31165, kSeverityError, "If METHOD is coded (1 - 7) this field must NOT be coded XX.",
          [](const CheckContext& c) { return method_is_1_to_7(c) && is_literal(c.text(), "XX"); }},
};

// The EMPCIR check is exact: "1" is not "01".
constexpr std::array kModstudyChecks = {
    Check{31166, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31167, kSeverityError, "This field must contain a valid code (1 - 3 or X).",
          field_not_in_code_list},
    Check{31168, kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
    Check{31169, kSeverityError, "If METHOD is coded (1 - 7) this field must NOT be coded X.",
          [](const CheckContext& c) { return method_is_1_to_7(c) && is_literal(c.text(), "X"); }},
    Check{31325, kSeverityWarning, "If EMPCIR is coded 01 this field should NOT be coded 1.",
          [](const CheckContext& c) {
            return is_literal(c.text_of(kEmpcirField), "01") && is_literal(c.text(), "1");
          }},
};

constexpr std::array<std::span<const Check>, 6> kIdentificationChecks = {
    kRecidChecks, kInstidChecks, kZusidChecks, kMethodChecks, kEmpcirChecks, kModstudyChecks,
};

}  // namespace

void validate_identification_group(const Record& record, const RecordFacts& facts,
                                   const CodeLists& lists, std::span<const std::uint32_t> ignored,
                                   RecordVerdicts& verdicts) {
  run_compiled_group<kIdentificationChecks, 0>(record, facts, lists, ignored, verdicts);
}

std::span<const Check> identification_checks(std::size_t index) {
  return index < kIdentificationChecks.size() ? kIdentificationChecks[index]
                                              : std::span<const Check>{};
}

}  // namespace zemo
