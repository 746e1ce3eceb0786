// Field validators: one per field, each a table of checks run by the rule-check convention.
// A validator returns the first rule its field breaks; it writes nothing.
#pragma once

#include <cstddef>
#include <span>

#include "base/settings.h"
#include "record/record.h"
#include "refdata/code_lists.h"
#include "rules/check_runner.h"
#include "rules/value_tests.h"

namespace zemo {

// The checks of field index (0 to 55) in check order; empty for a field whose rules are not
// in force yet, which therefore always passes.
std::span<const Check> field_checks(std::size_t index);

// The compiled validator of each field, by field index.
const std::array<FieldValidator, kFieldCount>& field_validators();

// The whole-record validation that every path takes: the record's facts, then the validator
// of each group of fields in field order, into verdicts (whose failed set starts empty).
void validate_record(const Record& record, const CodeLists& lists,
                     std::span<const std::uint32_t> ignored, RecordVerdicts& verdicts);

// Runs the validator of field index (0 to 55) on the current record, with the run's code
// lists and ignore list.
Verdict validate_field(std::size_t index, const Record& record, const CodeLists& lists,
                       const RunSettings& settings);

}  // namespace zemo
