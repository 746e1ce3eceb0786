// Validators of the career-plan and previous-employment fields CAREER1 to PREVCAT6. Their rules are
// not in force yet: every field of the group passes.
#include "rules/check_groups.h"

namespace zemo {

std::span<const Check> career_checks(std::size_t /*index*/) {
  return {};
}

}  // namespace zemo
