// Field validators: one per field, each returning the first rule its field breaks.
#pragma once

#include <cstddef>

#include "base/settings.h"
#include "record/record.h"
#include "rules/check_runner.h"

namespace zemo {

// Runs the validator of field index (0 to 55) on the current record.
Verdict validate_field(std::size_t index, const Record& record, const RunSettings& settings);

}  // namespace zemo
