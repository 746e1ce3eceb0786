#include "rules/validators.h"

#include "rules/check_groups.h"

namespace zemo {

std::span<const Check> field_checks(std::size_t index) {
  if (index <= field_index_of("MODSTUDY")) return identification_checks(index);
  if (index <= field_index_of("EMPIMP")) return employment_checks(index);
  if (index <= field_index_of("PREVCAT6")) return career_checks(index);
  if (index <= field_index_of("SECINT8")) return further_study_checks(index);
  return teaching_checks(index);
}

Verdict validate_field(std::size_t index, const Record& record, const CodeLists& lists,
                       const RunSettings& settings) {
  if (index >= kFieldCount) {
    return {};
  }
  const CheckContext context{record, lists, index};
  return run_checks(field_checks(index), context, ignored_rules(settings));
}

bool LoadedCodeLists::field_has_code(std::size_t field_index, std::string_view text) const {
  return field_index < kFieldCount && in_code_list(data_.field_codes[field_index], text);
}

bool LoadedCodeLists::is_postcode_outward_part(std::string_view text) const {
  return in_code_list(data_.postcodes, text);
}

}  // namespace zemo
