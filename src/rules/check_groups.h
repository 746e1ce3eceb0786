// The check tables of the groups of fields, one source per group. field_checks in
// validators.cpp gathers them by field index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "rules/check_runner.h"

namespace zemo {

// The four checks a field of one-character codes starts with (career plans, previous
// employment and several employment details): blank, code list, METHOD 8 or 9 and EMPCIR
// 10-14 or 16-17 each needing "X"; with the field's rule numbers and its code-list text.
constexpr std::array<Check, 4> code_field_checks(const std::array<std::uint32_t, 4>& rules,
                                                 std::string_view code_list_text) {
  return {{
      {rules[0], kSeverityError, kMustBeCompleted, field_is_blank},
      {rules[1], kSeverityError, code_list_text, field_not_in_code_list},
      {rules[2], kSeverityError, kMustBeXIfMethod8Or9, method_8_or_9_and_field_not_x},
      {rules[3], kSeverityError, kMustBeXIfEmpcirGroupA, empcir_group_a_and_field_not_x},
  }};
}

// A field's checks: the first ones (as code_field_checks gives them) followed by those the
// field adds, in check order.
template <std::size_t N, std::size_t M>
constexpr std::array<Check, N + M> followed_by(const std::array<Check, N>& first,
                                               const std::array<Check, M>& more) {
  std::array<Check, N + M> checks{};
  for (std::size_t i = 0; i < N; ++i) checks[i] = first[i];
  for (std::size_t i = 0; i < M; ++i) checks[N + i] = more[i];
  return checks;
}

// The validator of each whole group (run_compiled_group), in field order: every field of the
// group into verdicts, for the record whose record_facts are facts.
void validate_identification_group(const Record& record, const RecordFacts& facts,
                                   const CodeLists& lists, std::span<const std::uint32_t> ignored,
                                   RecordVerdicts& verdicts);
void validate_employment_group(const Record& record, const RecordFacts& facts,
                               const CodeLists& lists, std::span<const std::uint32_t> ignored,
                               RecordVerdicts& verdicts);
void validate_career_group(const Record& record, const RecordFacts& facts, const CodeLists& lists,
                           std::span<const std::uint32_t> ignored, RecordVerdicts& verdicts);
void validate_further_study_group(const Record& record, const RecordFacts& facts,
                                  const CodeLists& lists, std::span<const std::uint32_t> ignored,
                                  RecordVerdicts& verdicts);
void validate_teaching_group(const Record& record, const RecordFacts& facts, const CodeLists& lists,
                             std::span<const std::uint32_t> ignored, RecordVerdicts& verdicts);

// Fields 1 to 6 (indexes 0 to 5): RECID, INSTID, ZUSID, METHOD, EMPCIR, MODSTUDY. An index
// outside the group gives no checks.
std::span<const Check> identification_checks(std::size_t index);

// Fields 7 to 16 (indexes 6 to 15): MAKEDO to EMPIMP.
std::span<const Check> employment_checks(std::size_t index);

// Fields 17 to 32 (indexes 16 to 31): CAREER1-8, JOBFND, PREVEMP, PREVCAT1-6.
std::span<const Check> career_checks(std::size_t index);

// Fields 33 to 44 (indexes 32 to 43): NATSTUDY to SECINT8.
std::span<const Check> further_study_checks(std::size_t index);

// Fields 45 to 56 (indexes 44 to 55): EMPPAID to EMSPNS5.
std::span<const Check> teaching_checks(std::size_t index);

}  // namespace zemo
