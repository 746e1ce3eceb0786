// Validators of the teaching and employer-support fields EMPPAID to EMSPNS5. Their rules are not in
// force yet: every field of the group passes.
#include "rules/check_groups.h"

namespace zemo {

std::span<const Check> teaching_checks(std::size_t /*index*/) {
  return {};
}

}  // namespace zemo
