// The check tables of the groups of fields, one source per group. field_checks in
// validators.cpp gathers them by field index.
#pragma once

#include <cstddef>
#include <span>

#include "rules/check_runner.h"

namespace zemo {

// Fields 1 to 6 (indexes 0 to 5): RECID, INSTID, ZUSID, METHOD, EMPCIR, MODSTUDY. An index
// outside the group gives no checks.
std::span<const Check> identification_checks(std::size_t index);

}  // namespace zemo
