// Field validators: one per field, each a table of checks run by the rule-check convention.
// A validator returns the first rule its field breaks; it writes nothing.
#pragma once

#include <cstddef>
#include <span>

#include "base/settings.h"
#include "record/record.h"
#include "rules/check_runner.h"
#include "rules/value_tests.h"

namespace zemo {

// The checks of field index (0 to 55) in check order; empty for a field whose rules are not
// in force yet, which therefore always passes.
std::span<const Check> field_checks(std::size_t index);

// Runs the validator of field index (0 to 55) on the current record, with the run's code
// lists and ignore list.
Verdict validate_field(std::size_t index, const Record& record, const CodeLists& lists,
                       const RunSettings& settings);

// The dispatcher's form until the run holds the code lists: every field passes. It goes once
// the dispatcher passes the run's code lists to the form above.
Verdict validate_field(std::size_t index, const Record& record, const RunSettings& settings);

}  // namespace zemo
