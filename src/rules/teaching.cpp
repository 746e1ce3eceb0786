// Validators of the teaching and employer-support fields: EMPPAID, FUNDSTDY, TCHEMP,
// TEACHSCT, TEACHPHS, INTENT, EMPCRSE and the flags EMSPNS1 to EMSPNS5. They read only field
// texts of the record and the field's own code list.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "rules/check_groups.h"

namespace zemo {

namespace {

constexpr std::size_t kFirstTeachingField = field_index_of("EMPPAID");
constexpr std::size_t kTchempField = field_index_of("TCHEMP");
constexpr std::size_t kLocempField = field_index_of("LOCEMP");
constexpr std::size_t kFirstEmspnsField = field_index_of("EMSPNS1");
constexpr std::size_t kEmspnsCount = 5;
static_assert(field_index_of("EMSPNS5") == kFirstEmspnsField + kEmspnsCount - 1);

constexpr std::string_view kValidCode1To4OrX = "This field must contain a valid code (1-4 or X).";
constexpr std::string_view kValidCode0To1OrX = "This field must contain a valid code (0, 1 or X).";

constexpr LiteralSet kTchemp1Or2Or9OrX = {"1", "2", "9", "X"};

// TCHEMP 1, 2, 9 or X leaves nothing to say about the teaching sector or phase.
bool tchemp_1_2_9_or_x_and_field_not_x(const CheckContext& c) {
  return is_one_of<kTchemp1Or2Or9OrX>(c.text_of(kTchempField)) && !field_is_x(c);
}

// Decided from the LOCEMP text alone: exactly "8826", or beginning with upper-case "BT".
bool locemp_is_in_northern_ireland(const CheckContext& c) {
  const std::string_view locemp = c.text_of(kLocempField);
  return is_literal(locemp, "8826") || locemp.starts_with("BT");
}

// EMPPAID has no code list: X is the only value it accepts.
constexpr std::array kEmppaidChecks = {
    Check{31279, kSeverityError, "This field must be completed with an X.",
          [](const CheckContext& c) { return !field_is_x(c); }},
};

constexpr std::array kFundstdyChecks = {
    Check{31280, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31281, kSeverityError, "This field must contain a valid code (1, 2, 4, 5, 8 or X).",
          field_not_in_code_list},
    Check{31282, kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
    Check{31283, kSeverityError, "If MODSTUDY is coded 3 this field must be coded X.",
          [](const CheckContext& c) {
            return is_literal(c.text_of(kModstudyField), "3") && !field_is_x(c);
          }},
};

// METHOD 1 to 7 is the shared numeric test: METHOD is one character wide, so it holds for
// exactly the texts "1" to "7".
constexpr std::array kTchempChecks = {
    Check{31284, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31285, kSeverityError, "This field must contain a valid code (1, 2, 3, 9 or X).",
          field_not_in_code_list},
    Check{31286, kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
    Check{31369, kSeverityError, "If METHOD is coded (1-7) this field must NOT be coded X.",
          [](const CheckContext& c) { return method_is_1_to_7(c) && field_is_x(c); }},
};

// The text of 31291 has two blanks before "9", as the rule is worded.
constexpr std::array kTeachsctChecks = {
    Check{31287, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31288, kSeverityError, kValidCode1To4OrX, field_not_in_code_list},
    Check{31289, kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
    Check{31290, kSeverityError,
          "If TCHEMP is coded 3 this field must NOT be coded X, except where LOCEMP is in "
          "Northern Ireland.",
          [](const CheckContext& c) {
            return is_literal(c.text_of(kTchempField), "3") && !locemp_is_in_northern_ireland(c) &&
                   field_is_x(c);
          }},
    Check{31291, kSeverityError, "If TCHEMP is coded (1, 2,  9 or X) this field must be coded X.",
          tchemp_1_2_9_or_x_and_field_not_x},
};

// The shape of TEACHSCT, but TCHEMP 3 forbids X wherever the employment is.
constexpr std::array kTeachphsChecks = {
    Check{31292, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31293, kSeverityError, kValidCode1To4OrX, field_not_in_code_list},
    Check{31294, kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
    Check{31295, kSeverityError, "If TCHEMP is coded 3 this field must NOT be coded X.",
          [](const CheckContext& c) {
            return is_literal(c.text_of(kTchempField), "3") && field_is_x(c);
          }},
    Check{31296, kSeverityError, "If TCHEMP is coded (1, 2, 9 or X) this field must be coded X.",
          tchemp_1_2_9_or_x_and_field_not_x},
};

constexpr std::array kIntentChecks = {
    Check{31297, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31298, kSeverityError, "This field must contain a valid code (1-3, 9 or X).",
          field_not_in_code_list},
    Check{31299, kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
};

// Check 31370 is a warning, and its text has no full stop.
constexpr std::array kEmpcrseChecks = {
    Check{31300, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31301, kSeverityError, kValidCode0To1OrX, field_not_in_code_list},
    Check{31302, kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
    Check{31370, kSeverityWarning, "If METHOD is coded (3 or 4) this field should be coded X",
          [](const CheckContext& c) { return c.facts.method_3_or_4 && !field_is_x(c); }},
};

// True when a member of EMSPNS1 to EMSPNS5 other than the field being validated is X. The
// member is known by the context's field index, so one condition serves all five.
bool other_emspns_is_x(const CheckContext& c) {
  for (std::size_t index = kFirstEmspnsField; index < kFirstEmspnsField + kEmspnsCount; ++index) {
    if (index != c.field && is_literal(c.text_of(index), "X")) return true;
  }
  return false;
}

// What sets one member of the EMSPNS family apart: its four rule numbers in check order and
// the text of its group check, which names the other four members.
struct EmspnsMember {
  std::array<std::uint32_t, 4> rules;
  std::string_view group_english;
};

constexpr std::array<EmspnsMember, kEmspnsCount> kEmspnsMembers = {{
    {{31303, 31304, 31305, 31371},
     "If METHOD is coded (1-7) this field must be coded X if any of EMSPNS2, EMSPNS3, EMSPNS4, "
     "EMSPNS5 are coded X."},
    {{31306, 31307, 31308, 31372},
     "If METHOD is coded (1-7) this field must be coded X if any of EMSPNS1, EMSPNS3, EMSPNS4, "
     "EMSPNS5 are coded X."},
    {{31309, 31310, 31311, 31373},
     "If METHOD is coded (1-7) this field must be coded X if any of EMSPNS1, EMSPNS2, EMSPNS4, "
     "EMSPNS5 are coded X."},
    {{31312, 31313, 31314, 31374},
     "If METHOD is coded (1-7) this field must be coded X if any of EMSPNS1, EMSPNS2, EMSPNS3, "
     "EMSPNS5 are coded X."},
    {{31315, 31316, 31317, 31375},
     "If METHOD is coded (1-7) this field must be coded X if any of EMSPNS1, EMSPNS2, EMSPNS3, "
     "EMSPNS4 are coded X."},
}};

// The one shape of the EMSPNS family, filled with a member's rule numbers and group text.
constexpr std::array<Check, 4> emspns_checks(const EmspnsMember& member) {
  return {{
      {member.rules[0], kSeverityError, kMustBeCompleted, field_is_blank},
      {member.rules[1], kSeverityError, kValidCode0To1OrX, field_not_in_code_list},
      {member.rules[2], kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
      {member.rules[3], kSeverityError, member.group_english,
       [](const CheckContext& c) {
         return method_is_1_to_7(c) && other_emspns_is_x(c) && !field_is_x(c);
       }},
  }};
}

constexpr std::array<std::array<Check, 4>, kEmspnsCount> kEmspnsChecks = {
    emspns_checks(kEmspnsMembers[0]), emspns_checks(kEmspnsMembers[1]),
    emspns_checks(kEmspnsMembers[2]), emspns_checks(kEmspnsMembers[3]),
    emspns_checks(kEmspnsMembers[4]),
};

// The tables in field order, EMPPAID to EMSPNS5, the last field of the record.
constexpr std::array<std::span<const Check>, kFieldCount - kFirstTeachingField> kTeachingChecks = {
    kEmppaidChecks,   kFundstdyChecks,  kTchempChecks,    kTeachsctChecks,
    kTeachphsChecks,  kIntentChecks,    kEmpcrseChecks,   kEmspnsChecks[0],
    kEmspnsChecks[1], kEmspnsChecks[2], kEmspnsChecks[3], kEmspnsChecks[4],
};
// The EMSPNS tables follow the seven tables before them.
static_assert(kFirstEmspnsField - kFirstTeachingField == 7);

constexpr std::size_t kFundstdyField = field_index_of("FUNDSTDY");
constexpr std::size_t kTeachsctField = field_index_of("TEACHSCT");
constexpr std::size_t kTeachphsField = field_index_of("TEACHPHS");
constexpr std::size_t kEmpcrseField = field_index_of("EMPCRSE");

// Every field after EMPPAID starts with the three fused checks.
static_assert(all_fuse<3>(std::span(kTeachingChecks).subspan(1)));

// True when no field of the group breaks a rule, found from FusedPrefixFlags without a branch
// per field: EMPPAID is "X" and every other field passes its first three checks, so that "X" is
// its text exactly where its flags say. Then each further check passes by what its condition
// asks of that "X": FUNDSTDY is "X" with MODSTUDY 3, TCHEMP is not "X" with METHOD 1 to 7,
// TEACHSCT and TEACHPHS are not "X" with TCHEMP 3 (TEACHSCT's exception for Northern Ireland
// is left to the checks) and are "X" with TCHEMP 1, 2, 9 or X, EMPCRSE is "X" with METHOD 3
// or 4, and with METHOD 1 to 7 the EMSPNS flags are all "X" or none is. False means only that
// the checks must run one by one.
bool teaching_group_passes(const Record& record, const RecordFacts& facts, const CodeLists& lists) {
  // The flags from EMPPAID on, so that the lengths are read in the groups of four that a
  // fixed-length line's preparation stores; EMPPAID's byte asks for nothing (it has no code
  // list: it is tested as "X" below).
  using Flags = FusedPrefixFlags<kFirstTeachingField, kFieldCount - kFirstTeachingField>;
  static_assert(Flags::kWords == 2 && kFundstdyField == kFirstTeachingField + 1);
  const Flags flags(record, lists);
  constexpr std::uint64_t kEmspnsLow = Flags::x_mask(0, kFirstEmspnsField, kFieldCount - 1);
  constexpr std::uint64_t kEmspnsHigh = Flags::x_mask(1, kFirstEmspnsField, kFieldCount - 1);
  const std::uint64_t emspns_low = flags.words[0] & kEmspnsLow;
  const std::uint64_t emspns_high = flags.words[1] & kEmspnsHigh;
  const FieldText tchemp = {record.field_text(kTchempField),
                            record.packed_field_text(kTchempField)};
  const bool tchemp_3 = is_literal(tchemp, "3");
  const bool tchemp_1_2_9_or_x = is_one_of<kTchemp1Or2Or9OrX>(tchemp);
  const bool modstudy_3 = is_literal(
      FieldText{record.field_text(kModstudyField), record.packed_field_text(kModstudyField)}, "3");
  const bool emppaid_x = is_literal(FieldText{record.field_text(kFirstTeachingField),
                                              record.packed_field_text(kFirstTeachingField)},
                                    "X");
  const bool sector_and_phase_pass =
      (!tchemp_3 || (!flags.is_x(kTeachsctField) && !flags.is_x(kTeachphsField))) &&
      (!tchemp_1_2_9_or_x || (flags.is_x(kTeachsctField) && flags.is_x(kTeachphsField)));
  const bool emspns_pass = !facts.method_1_to_7 || (emspns_low == 0 && emspns_high == 0) ||
                           (emspns_low == kEmspnsLow && emspns_high == kEmspnsHigh);
  return emppaid_x && flags.all_pass(facts.single_needed_with_method, 0, 0) &&
         (!modstudy_3 || flags.is_x(kFundstdyField)) &&
         (!facts.method_1_to_7 || !flags.is_x(kTchempField)) && sector_and_phase_pass &&
         (!facts.method_3_or_4 || flags.is_x(kEmpcrseField)) && emspns_pass;
}

}  // namespace

void validate_teaching_group(const Record& record, const RecordFacts& facts, const CodeLists& lists,
                             std::span<const std::uint32_t> ignored, RecordVerdicts& verdicts) {
  if (teaching_group_passes(record, facts, lists)) return;
  run_compiled_group<kTeachingChecks, kFirstTeachingField>(record, facts, lists, ignored, verdicts);
}

std::span<const Check> teaching_checks(std::size_t index) {
  return index >= kFirstTeachingField && index - kFirstTeachingField < kTeachingChecks.size()
             ? kTeachingChecks[index - kFirstTeachingField]
             : std::span<const Check>{};
}

}  // namespace zemo
