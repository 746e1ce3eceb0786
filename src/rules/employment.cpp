// Validators of the employment detail fields MAKEDO to EMPIMP. Their rules are not in force yet:
// every field of the group passes.
#include "rules/check_groups.h"

namespace zemo {

std::span<const Check> employment_checks(std::size_t /*index*/) {
  return {};
}

}  // namespace zemo
