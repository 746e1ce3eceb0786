/*
 * Looks up a field's checks by index and runs whole records through the five field groups. The two
 * paths are separate: validate_record calls the group validators directly and never reads the
 * gathered table, so a new group has to be added to both.
 */
#include "rules/validators.h"

#include "rules/check_groups.h"

namespace zemo {

namespace {

std::span<const Check> group_checks(std::size_t index) {
  // Each test gives only an upper bound, so the order of the lines matters: TEACHSCT falls past
  // all four and reaches teaching_checks, which subtracts its own first index.
  if (index <= field_index_of("MODSTUDY")) return identification_checks(index);
  if (index <= field_index_of("EMPIMP")) return employment_checks(index);
  if (index <= field_index_of("PREVCAT6")) return career_checks(index);
  if (index <= field_index_of("SECINT8")) return further_study_checks(index);
  return teaching_checks(index);
}

// The check tables by field index, gathered from the groups once.
const std::array<std::span<const Check>, kFieldCount>& all_field_checks() {
  // Built on the first call; initialization of a local static is thread-safe.
  static const auto kChecks = [] {
    std::array<std::span<const Check>, kFieldCount> checks{};
    for (std::size_t index = 0; index < kFieldCount; ++index) checks[index] = group_checks(index);
    return checks;
  }();
  return kChecks;
}

}  // namespace

std::span<const Check> field_checks(std::size_t index) {
  // Index 56 is already past the end and gives an empty span.
  return index < kFieldCount ? all_field_checks()[index] : std::span<const Check>{};
}

void validate_record(const Record& record, const CodeLists& lists,
                     std::span<const std::uint32_t> ignored, RecordVerdicts& verdicts) {
  // Computed once, before the groups that share it.
  const RecordFacts facts = record_facts(record);
  validate_identification_group(record, facts, lists, ignored, verdicts);
  validate_employment_group(record, facts, lists, ignored, verdicts);
  validate_career_group(record, facts, lists, ignored, verdicts);
  validate_further_study_group(record, facts, lists, ignored, verdicts);
  validate_teaching_group(record, facts, lists, ignored, verdicts);
}

}  // namespace zemo
