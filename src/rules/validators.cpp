#include "rules/validators.h"

#include "rules/check_groups.h"

namespace zemo {

namespace {

std::span<const Check> group_checks(std::size_t index) {
  if (index <= field_index_of("MODSTUDY")) return identification_checks(index);
  if (index <= field_index_of("EMPIMP")) return employment_checks(index);
  if (index <= field_index_of("PREVCAT6")) return career_checks(index);
  if (index <= field_index_of("SECINT8")) return further_study_checks(index);
  return teaching_checks(index);
}

// The check tables by field index, gathered from the groups once.
const std::array<std::span<const Check>, kFieldCount>& all_field_checks() {
  static const auto kChecks = [] {
    std::array<std::span<const Check>, kFieldCount> checks{};
    for (std::size_t index = 0; index < kFieldCount; ++index) checks[index] = group_checks(index);
    return checks;
  }();
  return kChecks;
}

}  // namespace

std::span<const Check> field_checks(std::size_t index) {
  return index < kFieldCount ? all_field_checks()[index] : std::span<const Check>{};
}

namespace {

// The compiled validators by field index, gathered from the groups once.
const std::array<FieldValidator, kFieldCount>& all_field_validators() {
  static const auto kValidators = [] {
    std::array<FieldValidator, kFieldCount> validators{};
    std::size_t next = 0;
    for (const auto group :
         {identification_validators(), employment_validators(), career_validators(),
          further_study_validators(), teaching_validators()}) {
      for (const FieldValidator validator : group) validators[next++] = validator;
    }
    return validators;
  }();
  return kValidators;
}

}  // namespace

Verdict validate_field(std::size_t index, const Record& record, const CodeLists& lists,
                       const RunSettings& settings) {
  if (index >= kFieldCount) {
    return {};
  }
  const CheckContext context{record, lists, index};
  return all_field_validators()[index](context, ignored_rules(settings));
}

void VerdictMemo::begin_record(const Record& record, const Record* previous,
                               std::uint32_t line_number) {
  line_number_ = line_number;
  if (previous == nullptr) {
    changed_ = ~std::uint64_t{0};
    return;
  }
  std::uint64_t changed = 0;
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    if (!is_literal(record.field_text(index), previous->field_text(index))) {
      changed |= std::uint64_t{1} << index;
    }
  }
  changed_ = changed;
}

Verdict VerdictMemo::validate(std::size_t index, const Record& record, std::uint32_t line_number,
                              const CodeLists& lists, const RunSettings& settings) {
  if (index >= kFieldCount) return {};
  Entry& entry = entries_[index];
  const bool known = line_number == line_number_ && entry.line_number != 0 &&
                     entry.line_number + 1 == line_number && (entry.reads & changed_) == 0;
  if (!known) {
    std::uint64_t reads = 0;
    const CheckContext context{record, lists, index, &reads};
    entry.verdict = all_field_validators()[index](context, ignored_rules(settings));
    entry.reads = reads;
  }
  entry.line_number = line_number;
  return entry.verdict;
}

bool LoadedCodeLists::field_has_code(std::size_t field_index, std::string_view text) const {
  return field_index < kFieldCount && in_code_list(data_.field_codes[field_index], text);
}

bool LoadedCodeLists::is_postcode_outward_part(std::string_view text) const {
  return in_code_list(data_.postcodes, text);
}

}  // namespace zemo
