// Field validators: one per field, each returning the first rule its field breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/settings.h"
#include "record/record.h"

namespace zemo {

// Severities of the rules.
inline constexpr unsigned kSeverityError = 99;
inline constexpr unsigned kSeverityWarning = 9;
// A hit of this severity or more counts as an error.
inline constexpr unsigned kErrorSeverityThreshold = 10;

// What a validator found: rule 0 and severity 0 when the field passes; otherwise the rule
// number, its severity and the rule's English text.
struct Verdict {
  std::uint32_t rule = 0;
  unsigned severity = 0;
  std::string_view english;
};

// Runs the validator of field index (0 to 55) on the current record.
Verdict validate_field(std::size_t index, const Record& record, const RunSettings& settings);

}  // namespace zemo
