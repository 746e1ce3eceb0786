#include "rules/validators.h"

namespace zemo {

// The rules of the fields are not in force yet: every field passes.
Verdict validate_field(std::size_t /*index*/, const Record& /*record*/,
                       const RunSettings& /*settings*/) {
  return {};
}

}  // namespace zemo
