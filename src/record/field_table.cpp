#include "record/field_table.h"

namespace zemo {

std::size_t field_index_by_name(std::string_view name) {
  for (std::size_t index = 0; index < kFieldTable.size(); ++index) {
    if (kFieldTable[index].name == name) {
      return index;
    }
  }
  // A name no field has gives RECID's index, the same as "RECID" itself.
  return 0;
}

}  // namespace zemo
