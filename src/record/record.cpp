#include "record/record.h"

#include <algorithm>
#include <cstring>

#include "record/field_table.h"

namespace zemo {

namespace {

using LineBuffer = decltype(Record::line);

// The text from start up to the first NUL, at most limit characters. The scan never leaves
// the buffer, whatever the start.
std::string_view text_at(const LineBuffer& line, std::uint32_t start, std::size_t limit) {
  if (start >= kLineBufferSize) {
    return {};
  }
  const char* begin = line.data() + start;
  const std::size_t room = std::min(limit, kLineBufferSize - start);
  // Fields are mostly a few characters long: a plain loop is cheaper than a library call.
  std::size_t length = 0;
  while (length < room && begin[length] != '\0') ++length;
  return {begin, length};
}

std::size_t field_width(std::size_t index) {
  return static_cast<std::size_t>(kFieldTable[index].width);
}

}  // namespace

FieldStarts fixed_field_starts() {
  FieldStarts starts{};
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    starts[index] = static_cast<std::uint32_t>(kFieldTable[index].start);
  }
  return starts;
}

void index_fields(Record& record) {
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    // Fixed-length fields end at their width (or at a NUL within it); delimited fields end at
    // the NUL the split left.
    const std::size_t limit =
        record.mode == InputMode::kFixed ? field_width(index) : kMaxDelimitedFieldText;
    // A start beyond the buffer (set by hand) is one of no field: the texts begin at their
    // starts, which must lie in the buffer.
    std::uint32_t& start = record.starts[index];
    if (start >= kLineBufferSize) start = kNoFieldStart;
    const auto length = static_cast<std::uint32_t>(text_at(record.line, start, limit).size());
    record.text_lengths[index] = length;
    // Eight bytes can be read from every start: the buffer has spare bytes past its limit.
    static_assert(kLineSpareBytes >= sizeof(std::uint64_t));
    record.packed_texts[index] = packed_text_with_room(record.line.data() + start, length);
  }
}

std::string_view Record::width_limited_field_text(std::size_t index) const {
  // Every field's width is far below the delimited limit, so the width-limited text is the
  // start of the field text.
  return field_text(index).substr(0, index < kFieldCount ? field_width(index) : 0);
}

void Record::clear() {
  // Nothing beyond the line and its terminator is ever written, so clearing those bytes
  // restores the all-NUL buffer. The last byte is never touched.
  const std::size_t used = std::min<std::size_t>(std::size_t{length} + 1, kLineBufferSize - 1);
  std::memset(line.data(), 0, used);
  length = 0;
}

}  // namespace zemo
