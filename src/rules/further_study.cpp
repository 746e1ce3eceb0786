// Validators of the further-study fields NATSTUDY to SECINT8. Their rules are not in force yet:
// every field of the group passes.
#include "rules/check_groups.h"

namespace zemo {

std::span<const Check> further_study_checks(std::size_t /*index*/) {
  return {};
}

}  // namespace zemo
