#include "rules/validators.h"

#include "rules/check_groups.h"

namespace zemo {

std::span<const Check> field_checks(std::size_t index) {
  return identification_checks(index);
}

Verdict validate_field(std::size_t index, const Record& record, const CodeLists& lists,
                       const RunSettings& settings) {
  if (index >= kFieldCount) {
    return {};
  }
  const CheckContext context{record, lists, index};
  return run_checks(field_checks(index), context, ignored_rules(settings));
}

Verdict validate_field(std::size_t /*index*/, const Record& /*record*/,
                       const RunSettings& /*settings*/) {
  return {};
}

}  // namespace zemo
