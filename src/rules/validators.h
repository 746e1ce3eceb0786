// The field validators: each field's table of checks in check order, and the validation of a
// whole record, which gives every field the first rule it breaks, exactly as run_checks over
// the field's table does; it writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "record/record.h"
#include "rules/check_runner.h"
#include "rules/value_tests.h"

namespace zemo {

// The checks of field index (0 to 55) in check order; empty for a field whose rules are not
// in force yet, which therefore always passes.
std::span<const Check> field_checks(std::size_t index);

// The whole-record validation that every path takes: the record's facts, then the validator
// of each group of fields in field order, into verdicts (whose failed set starts empty).
void validate_record(const Record& record, const CodeLists& lists,
                     std::span<const std::uint32_t> ignored, RecordVerdicts& verdicts);

}  // namespace zemo
