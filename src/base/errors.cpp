/*
 * Looks up an error code's name by position; code 0 wraps to a huge index and gets an empty view.
 */
#include "base/errors.h"

#include <array>

namespace zemo {

std::string_view internal_error_name(InternalError code) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "IERR_USAGE", "IERR_MINPUT", "IERR_SWITCH", "IERR_FINPUT", "IERR_FOUTPUT", "IERR_MEMORY"};
  const auto index = static_cast<unsigned>(code) - 1;
  return index < kNames.size() ? kNames[index] : std::string_view{};
}

}  // namespace zemo
