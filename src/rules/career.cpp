// Validators of the career-plan and previous-employment fields CAREER1 to PREVCAT6. They read
// only field texts of the record and the field's own code list.
//
// All sixteen fields start with the same four checks (blank, code list, METHOD 8 or 9, EMPCIR
// 10 to 14 or 16 to 17). JOBFND stops there and PREVEMP adds a warning. The two families
// CAREER1-8 and PREVCAT1-6 add a check on EMPCIR and METHOD and a group check over the other
// members of the family; each member is the one shape filled from its own row of rule numbers
// and group text.
#include <array>
#include <cstdint>
#include <string_view>

#include "rules/check_groups.h"

namespace zemo {

namespace {

constexpr std::size_t kCareer1Field = field_index_of("CAREER1");
constexpr std::size_t kCareer8Field = field_index_of("CAREER8");
constexpr std::size_t kJobfndField = field_index_of("JOBFND");
constexpr std::size_t kPrevempField = field_index_of("PREVEMP");
constexpr std::size_t kPrevcat1Field = field_index_of("PREVCAT1");
constexpr std::size_t kPrevcat6Field = field_index_of("PREVCAT6");

constexpr std::string_view kValidCode01X = "This field must contain a valid code (0, 1 or X)";
// The CAREER family writes "(1,2 or 5)" without a blank; PREVCAT and PREVEMP have one.
constexpr std::string_view kCareerMustNotBeX =
    "If EMPCIR is coded (01 - 03 or 15) and METHOD is coded (1,2 or 5) this field must NOT be "
    "coded X.";
constexpr std::string_view kPrevcatMustNotBeX =
    "If EMPCIR is coded (01 - 03 or 15) and METHOD is coded (1, 2 or 5) this field must NOT be "
    "coded X.";
constexpr std::string_view kPrevempShouldNotBeX =
    "If EMPCIR is coded (01 - 03 or 15) and METHOD is coded (1, 2 or 5) this field should NOT be "
    "coded X.";

bool empcir_01_to_03_or_15_method_1_2_5_and_field_x(const CheckContext& c) {
  return c.facts.empcir_group_b && c.facts.method_1_2_or_5 && field_is_x(c);
}

// The group check of a family whose members are the fields first to last: METHOD is 3, 4, 6
// or 7, another member is "X" and the field is not. The loop skips the member being validated
// (c.field), as the rule names only the others; a member that is "X" has passed already.
bool group_check_fails(const CheckContext& c, std::size_t first, std::size_t last) {
  if (!c.facts.method_3_4_6_or_7 || field_is_x(c)) return false;
  for (std::size_t member = first; member <= last; ++member) {
    if (member != c.field && is_literal(c.text_of(member), "X")) return true;
  }
  return false;
}

// One member of a family: its rule numbers in check order and the text of its group check,
// which names the other members.
struct MemberRow {
  std::array<std::uint32_t, 6> rules;
  std::string_view group_text;
};

// What differs between the two families: the text of check 5 and the group condition.
struct FamilyShape {
  std::string_view must_not_be_x_text;
  CheckFails group_fails;
};

constexpr std::array<Check, 6> member_checks(const MemberRow& row, const FamilyShape& shape) {
  return followed_by(
      code_field_checks({row.rules[0], row.rules[1], row.rules[2], row.rules[3]}, kValidCode01X),
      std::array{
          Check{row.rules[4], kSeverityError, shape.must_not_be_x_text,
                empcir_01_to_03_or_15_method_1_2_5_and_field_x},
          Check{row.rules[5], kSeverityError, row.group_text, shape.group_fails},
      });
}

template <std::size_t N>
constexpr std::array<std::array<Check, 6>, N> family_checks(const std::array<MemberRow, N>& rows,
                                                            const FamilyShape& shape) {
  std::array<std::array<Check, 6>, N> tables{};
  for (std::size_t i = 0; i < N; ++i) tables[i] = member_checks(rows[i], shape);
  return tables;
}

constexpr std::array<MemberRow, 8> kCareerRows = {{
    {{31142, 31143, 31144, 31145, 31332, 31333},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of CAREER2, CAREER3, "
     "CAREER4, CAREER5, CAREER6, CAREER7 or CAREER8 are coded X."},
    {{31146, 31147, 31148, 31149, 31335, 31336},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of CAREER1, CAREER3, "
     "CAREER4, CAREER5, CAREER6, CAREER7 or CAREER8 are coded X."},
    {{31150, 31151, 31152, 31153, 31334, 31337},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of CAREER1, CAREER2, "
     "CAREER4, CAREER5, CAREER6, CAREER7 or CAREER8 are coded X."},
    {{31178, 31179, 31180, 31181, 31338, 31339},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of CAREER1, CAREER2, "
     "CAREER3, CAREER5, CAREER6, CAREER7 or CAREER8 are coded X."},
    {{31182, 31183, 31184, 31185, 31340, 31341},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of CAREER1, CAREER2, "
     "CAREER3, CAREER4, CAREER6, CAREER7 or CAREER8 are coded X."},
    {{31186, 31187, 31188, 31189, 31342, 31343},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of CAREER1, CAREER2, "
     "CAREER3, CAREER4, CAREER5, CAREER7 or CAREER8 are coded X."},
    {{31190, 31191, 31192, 31193, 31344, 31345},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of CAREER1, CAREER2, "
     "CAREER3, CAREER4, CAREER5, CAREER6 or CAREER8 are coded X."},
    {{31194, 31195, 31196, 31197, 31346, 31347},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of CAREER1, CAREER2, "
     "CAREER3, CAREER4, CAREER5, CAREER6 or CAREER7 are coded X."},
}};
static_assert(kCareerRows.size() == kCareer8Field - kCareer1Field + 1);

constexpr std::array<MemberRow, 6> kPrevcatRows = {{
    {{31206, 31207, 31208, 31209, 31349, 31377},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of PREVCAT2, PREVCAT3, "
     "PREVCAT4, PREVCAT5 or PREVCAT6 are coded X."},
    {{31210, 31211, 31212, 31213, 31350, 31378},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of PREVCAT1, PREVCAT3, "
     "PREVCAT4, PREVCAT5 or PREVCAT6 are coded X."},
    {{31214, 31215, 31216, 31217, 31351, 31379},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of PREVCAT1, PREVCAT2, "
     "PREVCAT4, PREVCAT5 or PREVCAT6 are coded X."},
    {{31218, 31219, 31220, 31221, 31352, 31380},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of PREVCAT1, PREVCAT2, "
     "PREVCAT3, PREVCAT5 or PREVCAT6 are coded X."},
    {{31222, 31223, 31224, 31225, 31353, 31381},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of PREVCAT1, PREVCAT2, "
     "PREVCAT3, PREVCAT4 or PREVCAT6 are coded X."},
    {{31226, 31227, 31228, 31229, 31354, 31382},
     "If METHOD is coded (3, 4, 6 or 7) this field must be coded X if any of PREVCAT1, PREVCAT2, "
     "PREVCAT3, PREVCAT4 or PREVCAT5 are coded X."},
}};
static_assert(kPrevcatRows.size() == kPrevcat6Field - kPrevcat1Field + 1);

// The PREVCAT group looks at the PREVCAT members only, never at the CAREER fields.
constexpr FamilyShape kCareerShape = {
    kCareerMustNotBeX,
    [](const CheckContext& c) { return group_check_fails(c, kCareer1Field, kCareer8Field); },
};
constexpr FamilyShape kPrevcatShape = {
    kPrevcatMustNotBeX,
    [](const CheckContext& c) { return group_check_fails(c, kPrevcat1Field, kPrevcat6Field); },
};

constexpr auto kCareerChecks = family_checks(kCareerRows, kCareerShape);
constexpr auto kPrevcatChecks = family_checks(kPrevcatRows, kPrevcatShape);

constexpr std::array<Check, 4> kJobfndChecks = code_field_checks(
    {31198, 31199, 31200, 31201}, "This field must contain a valid code (1 - 8, or X)");

// PREVEMP has the condition of the families' check 5, but only warns.
constexpr std::array<Check, 5> kPrevempChecks =
    followed_by(code_field_checks({31202, 31203, 31204, 31205},
                                  "This field must contain a valid code (1 - 4, or X)"),
                std::array{Check{31348, kSeverityWarning, kPrevempShouldNotBeX,
                                 empcir_01_to_03_or_15_method_1_2_5_and_field_x}});

// The tables of the group in field order, CAREER1 to PREVCAT6.
constexpr std::array<std::span<const Check>, kPrevcat6Field - kCareer1Field + 1> kCareerGroup = [] {
  std::array<std::span<const Check>, kPrevcat6Field - kCareer1Field + 1> group{};
  for (std::size_t i = 0; i < kCareerChecks.size(); ++i) group[i] = kCareerChecks[i];
  group[kJobfndField - kCareer1Field] = kJobfndChecks;
  group[kPrevempField - kCareer1Field] = kPrevempChecks;
  for (std::size_t i = 0; i < kPrevcatChecks.size(); ++i) {
    group[kPrevcat1Field - kCareer1Field + i] = kPrevcatChecks[i];
  }
  return group;
}();

}  // namespace

std::span<const Check> career_checks(std::size_t index) {
  return index >= kCareer1Field && index <= kPrevcat6Field ? kCareerGroup[index - kCareer1Field]
                                                           : std::span<const Check>{};
}

// Every field of the group starts with the four fused checks.
static_assert(all_fuse<4>(kCareerGroup));

// True when no field of the group breaks a rule, found from FusedPrefixFlags without a branch
// per field: every field passes its first four checks, so that "X" is its text exactly where
// its flags say; then check 5 of the families and PREVEMP's warning fail only for an "X" where
// EMPCIR is in group B and METHOD 1, 2 or 5, and with METHOD 3, 4, 6 or 7 a family's group
// check passes for all its members exactly when they are all "X" or none is. False means only
// that the checks must run one by one.
bool career_group_passes(const Record& record, const RecordFacts& facts, const CodeLists& lists) {
  using Flags = FusedPrefixFlags<kCareer1Field, kPrevcat6Field - kCareer1Field + 1>;
  // CAREER1-8 are the first word's bytes, JOBFND to PREVCAT6 the second's.
  static_assert(Flags::kWords == 2 && kCareer8Field - kCareer1Field == 7);
  constexpr std::uint64_t kCareer = Flags::x_mask(0, kCareer1Field, kCareer8Field);
  constexpr std::uint64_t kPrevcat = Flags::x_mask(1, kPrevcat1Field, kPrevcat6Field);
  constexpr std::uint64_t kPrevempToPrevcat = Flags::x_mask(1, kPrevempField, kPrevcat6Field);
  const Flags flags(record, lists);
  const std::uint64_t career_x = flags.words[0] & kCareer;
  const std::uint64_t prevcat_x = flags.words[1] & kPrevcat;
  const bool not_x_passes = !(facts.empcir_group_b && facts.method_1_2_or_5) ||
                            (career_x | (flags.words[1] & kPrevempToPrevcat)) == 0;
  const bool groups_pass = !facts.method_3_4_6_or_7 || ((career_x == 0 || career_x == kCareer) &&
                                                        (prevcat_x == 0 || prevcat_x == kPrevcat));
  return flags.all_pass(facts.single_needed_with_method_or_empcir) && not_x_passes && groups_pass;
}

void validate_career_group(const Record& record, const RecordFacts& facts, const CodeLists& lists,
                           std::span<const std::uint32_t> ignored, RecordVerdicts& verdicts) {
  if (career_group_passes(record, facts, lists)) return;
  run_compiled_group<kCareerGroup, kCareer1Field>(record, facts, lists, ignored, verdicts);
}

}  // namespace zemo
