// Validators of the further-study fields NATSTUDY, PROFSOCT, INSTPROV, TYPEQUAL and the eight
// flags SECINT1 to SECINT8. They read field texts of the record, the field's own code list and,
// for INSTPROV, the code list of INSTID.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "rules/check_groups.h"

namespace zemo {

namespace {

constexpr std::size_t kNatstudyField = field_index_of("NATSTUDY");
constexpr std::size_t kInstidField = field_index_of("INSTID");
constexpr std::size_t kSecint1Field = field_index_of("SECINT1");
constexpr std::size_t kSecint8Field = field_index_of("SECINT8");

constexpr std::string_view kModstudy3MustBeX = "If MODSTUDY is coded 3 this field must be coded X.";
constexpr std::string_view kSecintValidCode = "This field must contain a valid code (0, 1 or X).";

constexpr LiteralSet kModstudy1Or2 = {"1", "2"};

bool modstudy_is_1_or_2(const CheckContext& c) {
  return is_one_of<kModstudy1Or2>(c.text_of(kModstudyField));
}

bool modstudy_is_3(const CheckContext& c) {
  return is_literal(c.text_of(kModstudyField), "3");
}

bool method_is_1_2_or_5(const CheckContext& c) {
  return c.facts.method_1_2_or_5;
}

bool modstudy_3_and_not_x(const CheckContext& c) {
  return modstudy_is_3(c) && !field_is_x(c);
}

// The group check: with METHOD 3, 4, 6 or 7 a flag must be "X" when another of SECINT1 to
// SECINT8 is. The member being validated is skipped by its index, so one condition serves all
// eight.
bool another_secint_is_x(const CheckContext& c) {
  for (std::size_t index = kSecint1Field; index <= kSecint8Field; ++index) {
    if (index != c.field && is_literal(c.text_of(index), "X")) return true;
  }
  return false;
}

bool group_check_fails(const CheckContext& c) {
  // The cheap tests first: a member that is "X" passes without a look at the others.
  return c.facts.method_3_4_6_or_7 && !field_is_x(c) && another_secint_is_x(c);
}

constexpr std::array kNatstudyChecks = {
    Check{31230, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31231, kSeverityError, "This field must contain a valid code (1-4 or X)",
          field_not_in_code_list},
    Check{31232, kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
    Check{31233, kSeverityError, "If MODSTUDY is coded (1 or 2) this field must NOT be coded X.",
          [](const CheckContext& c) { return modstudy_is_1_or_2(c) && field_is_x(c); }},
    Check{31234, kSeverityError, kModstudy3MustBeX, modstudy_3_and_not_x},
};

// The filler "XXXXX" passes the code-list check whatever the list holds.
constexpr std::array kProfsoctChecks = {
    Check{31235, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{
        31236, kSeverityError, "This field must contain a valid code (see coding manual) or XXXXX.",
        [](const CheckContext& c) { return !c.in_code_list() && !is_literal(c.text(), "XXXXX"); }},
    Check{31237, kSeverityError, "If METHOD is coded (8 or 9) this field must be coded XXXXX.",
          [](const CheckContext& c) {
            return method_is_8_or_9(c) && !is_literal(c.text(), "XXXXX");
          }},
    Check{31238, kSeverityError, "If MODSTUDY is coded 3 this field must be coded XXXXX.",
          [](const CheckContext& c) { return modstudy_is_3(c) && !is_literal(c.text(), "XXXXX"); }},
};

// A code of either list passes the code-list check: the field's own list is searched with the
// whole text, INSTID's list with the text cut to four characters. "XXXX" has no exception here.
constexpr std::array kInstprovChecks = {
    Check{31239, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31240, kSeverityError,
          "This field must contain a valid code (see coding manual), 4921, 4001, 4002, 4003, 4004 "
          "or XXXX.",
          [](const CheckContext& c) {
            return !c.in_code_list() &&
                   !c.lists.field_has_code(kInstidField, c.width_limited_text());
          }},
    Check{
        31241, kSeverityError, "If METHOD is coded (8 or 9) this field must be coded XXXX.",
        [](const CheckContext& c) { return method_is_8_or_9(c) && !is_literal(c.text(), "XXXX"); }},
    Check{31242, kSeverityError, "If MODSTUDY is coded 3 this field must be coded XXXX.",
          [](const CheckContext& c) { return modstudy_is_3(c) && !is_literal(c.text(), "XXXX"); }},
};

constexpr std::array kTypequalChecks = {
    Check{31243, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31244, kSeverityError, "This field must contain a valid code (01 - 07, 98, or XX).",
          field_not_in_code_list},
    Check{31245, kSeverityError, "If METHOD is coded (8 or 9) this field must be coded XX.",
          [](const CheckContext& c) { return method_is_8_or_9(c) && !is_literal(c.text(), "XX"); }},
    Check{
        31246, kSeverityError, "If MODSTUDY is coded (1 or 2) this field must NOT be coded XX.",
        [](const CheckContext& c) { return modstudy_is_1_or_2(c) && is_literal(c.text(), "XX"); }},
    Check{31247, kSeverityError, "If MODSTUDY is coded 3 this field must be coded XX.",
          [](const CheckContext& c) { return modstudy_is_3(c) && !is_literal(c.text(), "XX"); }},
};

// SECINT1 alone has an EMPCIR check, and its "must NOT be X" check is a warning that also
// needs EMPCIR. The two blanks before "and EMPCIR" belong to the text.
constexpr std::array kSecint1Checks = {
    Check{31248, kSeverityError, kMustBeCompleted, field_is_blank},
    Check{31249, kSeverityError, kSecintValidCode, field_not_in_code_list},
    Check{31250, kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
    Check{31383, kSeverityError, "If EMPCIR is coded (10-14 or 16-17) this field must be coded X",
          empcir_group_a_and_field_not_x},
    Check{31384, kSeverityError, kModstudy3MustBeX, modstudy_3_and_not_x},
    Check{31385, kSeverityError,
          "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of SECINT2, "
          "SECINT3, SECINT4, SECINT5, SECINT6, SECINT7 or SECINT8 are coded X.",
          group_check_fails},
    Check{31386, kSeverityWarning,
          "If MODSTUDY is coded (1 or 2) and METHOD is coded (1, 2 or 5)  and EMPCIR is coded "
          "(01-03 or 15) this field should NOT be coded X.",
          [](const CheckContext& c) {
            return modstudy_is_1_or_2(c) && method_is_1_2_or_5(c) && c.facts.empcir_group_b &&
                   field_is_x(c);
          }},
};

// One member of the SECINT2 to SECINT8 family: the rule numbers of its six checks and the text
// of its group check, which names the other seven flags.
struct SecintMember {
  std::uint32_t blank_rule;
  std::uint32_t code_rule;
  std::uint32_t method_rule;
  std::uint32_t modstudy_rule;
  std::uint32_t not_x_rule;
  std::uint32_t group_rule;
  std::string_view group_english;
};

constexpr std::array<SecintMember, 7> kSecintMembers = {{
    {31251, 31252, 31253, 31254, 31355, 31362,
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of SECINT1, SECINT3, "
     "SECINT4, SECINT5, SECINT6, SECINT7 or SECINT8 are coded X."},
    {31255, 31256, 31257, 31258, 31356, 31363,
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of SECINT1, SECINT2, "
     "SECINT4, SECINT5, SECINT6, SECINT7 or SECINT8 are coded X."},
    {31259, 31260, 31261, 31262, 31357, 31364,
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of SECINT1, SECINT2, "
     "SECINT3, SECINT5, SECINT6, SECINT7 or SECINT8 are coded X."},
    {31263, 31264, 31265, 31266, 31358, 31365,
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of SECINT1, SECINT2, "
     "SECINT3, SECINT4, SECINT6, SECINT7 or SECINT8 are coded X."},
    {31267, 31268, 31269, 31270, 31359, 31366,
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of SECINT1, SECINT2, "
     "SECINT3, SECINT4, SECINT5, SECINT7 or SECINT8 are coded X."},
    {31271, 31272, 31273, 31274, 31360, 31367,
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of SECINT1, SECINT2, "
     "SECINT3, SECINT4, SECINT5, SECINT6 or SECINT8 are coded X."},
    {31275, 31276, 31277, 31278, 31361, 31368,
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of SECINT1, SECINT2, "
     "SECINT3, SECINT4, SECINT5, SECINT6 or SECINT7 are coded X."},
}};

// The family's one shape, filled in with a member's rule numbers and group text.
constexpr std::array<Check, 6> secint_member_checks(const SecintMember& m) {
  return {{
      {m.blank_rule, kSeverityError, kMustBeCompleted, field_is_blank},
      {m.code_rule, kSeverityError, kSecintValidCode, field_not_in_code_list},
      {m.method_rule, kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
      {m.modstudy_rule, kSeverityError, kModstudy3MustBeX, modstudy_3_and_not_x},
      {m.not_x_rule, kSeverityError,
       "If MODSTUDY is coded (1 or 2) and METHOD is coded (1, 2 or 5) this field must NOT be "
       "coded X.",
       [](const CheckContext& c) {
         return modstudy_is_1_or_2(c) && method_is_1_2_or_5(c) && field_is_x(c);
       }},
      {m.group_rule, kSeverityError, m.group_english, group_check_fails},
  }};
}

constexpr std::array<std::array<Check, 6>, 7> kSecintFamilyChecks = [] {
  std::array<std::array<Check, 6>, 7> tables{};
  for (std::size_t i = 0; i < kSecintMembers.size(); ++i) {
    tables[i] = secint_member_checks(kSecintMembers[i]);
  }
  return tables;
}();

constexpr std::array<std::span<const Check>, 12> kFurtherStudyChecks = {
    kNatstudyChecks,        kProfsoctChecks,        kInstprovChecks,        kTypequalChecks,
    kSecint1Checks,         kSecintFamilyChecks[0], kSecintFamilyChecks[1], kSecintFamilyChecks[2],
    kSecintFamilyChecks[3], kSecintFamilyChecks[4], kSecintFamilyChecks[5], kSecintFamilyChecks[6],
};

static_assert(kNatstudyField + kFurtherStudyChecks.size() == kSecint8Field + 1,
              "one check table per field from NATSTUDY to SECINT8");

// The tables of NATSTUDY to TYPEQUAL, and of the SECINT flags, each validated as a group.
constexpr std::size_t kSecintCount = kSecint8Field - kSecint1Field + 1;
constexpr std::array<std::span<const Check>, kSecint1Field - kNatstudyField> kFurtherStudyHead = {
    kNatstudyChecks, kProfsoctChecks, kInstprovChecks, kTypequalChecks};
constexpr std::array<std::span<const Check>, kSecintCount> kSecintChecks = {
    kSecint1Checks,         kSecintFamilyChecks[0], kSecintFamilyChecks[1], kSecintFamilyChecks[2],
    kSecintFamilyChecks[3], kSecintFamilyChecks[4], kSecintFamilyChecks[5], kSecintFamilyChecks[6],
};
static_assert(fused_prefix_length(kSecint1Checks) == 4);
static_assert(all_fuse<3>(kSecintFamilyChecks));

// True when no SECINT flag breaks a rule, found from FusedPrefixFlags without a branch per
// field: SECINT1 passes its first four checks and the others their first three, so that "X" is
// a flag's text exactly where its flags say. Then with MODSTUDY 3 every flag is "X"; with
// MODSTUDY 1 or 2 and METHOD 1, 2 or 5 none of SECINT2 to SECINT8 is, nor SECINT1 where EMPCIR
// is in group B as well; and with METHOD 3, 4, 6 or 7 they are all "X" or none is. False
// means only that the checks must run one by one.
bool secint_flags_pass(const Record& record, const RecordFacts& facts, const CodeLists& lists) {
  using Flags = FusedPrefixFlags<kSecint1Field, kSecintCount>;
  static_assert(Flags::kWords == 1);
  constexpr std::uint64_t kAll = Flags::x_mask(0, kSecint1Field, kSecint8Field);
  constexpr std::uint64_t kSecint1 = Flags::x_mask(0, kSecint1Field, kSecint1Field);
  const Flags flags(record, lists);
  const std::uint64_t x = flags.words[0] & kAll;
  const FieldText modstudy = {record.field_text(kModstudyField),
                              record.packed_field_text(kModstudyField)};
  const bool modstudy_3 = is_literal(modstudy, "3");
  const bool modstudy_1_or_2 = is_one_of<kModstudy1Or2>(modstudy);
  const std::uint64_t not_x = modstudy_1_or_2 && facts.method_1_2_or_5
                                  ? (facts.empcir_group_b ? kAll : kAll & ~kSecint1)
                                  : 0;
  return flags.all_pass(facts.single_needed_with_method, 0,
                        facts.single_needed_with_method_or_empcir) &&
         (!modstudy_3 || x == kAll) && (x & not_x) == 0 &&
         (!facts.method_3_4_6_or_7 || x == 0 || x == kAll);
}

}  // namespace

void validate_further_study_group(const Record& record, const RecordFacts& facts,
                                  const CodeLists& lists, std::span<const std::uint32_t> ignored,
                                  RecordVerdicts& verdicts) {
  run_compiled_group<kFurtherStudyHead, kNatstudyField>(record, facts, lists, ignored, verdicts);
  if (secint_flags_pass(record, facts, lists)) return;
  run_compiled_group<kSecintChecks, kSecint1Field>(record, facts, lists, ignored, verdicts);
}

std::span<const Check> further_study_checks(std::size_t index) {
  if (index < kNatstudyField || index - kNatstudyField >= kFurtherStudyChecks.size()) {
    return {};
  }
  return kFurtherStudyChecks[index - kNatstudyField];
}

}  // namespace zemo
